// An EDF+ file opened read-only by EDFlib, the reference reader the
// recording-file tests hold our EDF+ files against.
#pragma once

#include <QString>
#include <QtGlobal>

#include <edflib.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

struct EdfLibFile
{
    edf_hdr_struct hdr{};
    int handle = -1;
    explicit EdfLibFile(const QString& path)
    {
        if (edfopen_file_readonly(path.toLocal8Bit().constData(), &hdr, EDFLIB_READ_ALL_ANNOTATIONS) == 0)
            handle = hdr.handle;
    }
    ~EdfLibFile()
    {
        if (handle >= 0)
            edfclose_file(handle);
    }
    EdfLibFile(const EdfLibFile&) = delete;
    EdfLibFile& operator=(const EdfLibFile&) = delete;

    std::vector<int> Digital(int signal, int n)
    {
        std::vector<int> v(size_t(n), 0);
        const int got = edfread_digital_samples(handle, signal, n, v.data());
        v.resize(size_t(qMax(got, 0)));
        return v;
    }
    // Onsets (100 ns units) and texts of the annotations other than the
    // start-offset one.
    std::vector<std::pair<long long, std::string>> Events()
    {
        std::vector<std::pair<long long, std::string>> out;
        for (long long i = 0; i < hdr.annotations_in_file; ++i) {
            edf_annotation_struct a{};
            if (edf_get_annotation(handle, int(i), &a) == 0 && !std::strstr(a.annotation, "MS offset"))
                out.emplace_back(a.onset, a.annotation);
        }
        return out;
    }
};
