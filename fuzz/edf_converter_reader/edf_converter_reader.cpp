// The offline converter's EDF+ reader over arbitrary file contents: the
// headers, every record, the first record's time stamp, and the NEV merge
// that copies the file with an enlarged annotation signal.
#include "NevNxxConvert.h"
#include "Nxx2EDFPlusEntity.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {
bool WriteFile(const std::string& path, const void* data, size_t size)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* tmp = getenv("TMPDIR");
    const std::string base = std::string(tmp ? tmp : "/tmp") + "/edf_fuzz_" + std::to_string(getpid());
    if (!WriteFile(base + ".edf", data, size))
        return 0;
    {
        Nxx2EDF::EDFPlusEntity rd(base + ".edf");
        if (rd.ReadHeaderData() > 0)
            while (rd.ReadNextDataRecord() > 0) {
            }
    }
    // A NEV file of one spike event, merged into the file.
    unsigned char nev[336 + 112] = {};
    std::memcpy(nev, "NEURALEV", 8);
    const quint32 headerBytes = 336, packetBytes = 112;
    std::memcpy(nev + 12, &headerBytes, 4);
    std::memcpy(nev + 16, &packetBytes, 4);
    const quint32 t = 10;
    const quint16 id = 3;
    std::memcpy(nev + 336, &t, 4);
    std::memcpy(nev + 340, &id, 2);
    if (WriteFile(base + ".nev", nev, sizeof(nev))) {
        NevNxxConvert cv;
        cv.PerformPostProcessNevMerge(base, 1);
    }
    for (const char* ext : {".edf", ".nev", ".ano", "Merged.edf"})
        std::remove((base + ext).c_str());
    return 0;
}
