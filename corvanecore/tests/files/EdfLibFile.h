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
    // start-offset one ("[T] ms MS offset") and the first record's start
    // tick beside it ("T" at its onset), which a recording writes only when
    // the two fit the record's annotation signal (short times).
    std::vector<std::pair<long long, std::string>> Events()
    {
        std::vector<std::pair<long long, std::string>> all, out;
        std::string startTick;
        long long startOnset = -1;
        for (long long i = 0; i < hdr.annotations_in_file; ++i) {
            edf_annotation_struct a{};
            if (edf_get_annotation(handle, int(i), &a) != 0)
                continue;
            const std::string text = a.annotation;
            if (text.find("MS offset") == std::string::npos) {
                all.emplace_back(a.onset, text);
                continue;
            }
            const size_t open = text.find('['), close = text.find(']');
            if (open == 0 && close != std::string::npos && close > 1) {
                startTick = text.substr(1, close - 1);
                startOnset = a.onset;
            }
        }
        for (const auto& e : all)
            if (startTick.empty() || e.first != startOnset || e.second != startTick)
                out.push_back(e);
        return out;
    }
};
