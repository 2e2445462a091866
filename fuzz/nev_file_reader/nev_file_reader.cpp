// The converter's NEV reader and its annotation writer over arbitrary file
// contents: headers, the electrode table and the .ano files of two
// segments.
#include "NEVFileData.h"

#include <cstdio>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* tmp = getenv("TMPDIR");
    const std::string stem = std::string(tmp ? tmp : "/tmp") + "/nev_fuzz_" + std::to_string(getpid());
    const std::string path = stem + ".nev";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    {
        NEVFileData rd;
        if (rd.read(path, false) == 0) {
            std::vector<quint32> starts = {0, 30000};
            rd.writeAnoFile(60, starts);
        }
    }
    std::remove(path.c_str());
    std::remove((stem + ".ano").c_str());
    std::remove((stem + "_1.ano").c_str());
    return 0;
}
