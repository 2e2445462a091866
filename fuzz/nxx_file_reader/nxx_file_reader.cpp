// The converter's NSx/NFx reader over arbitrary file contents: headers,
// channel headers and packets, with and without the points.
#include "NxxFileData.h"

#include <cstdio>
#include <string>
#include <unistd.h>

// Writes the input to a temporary file, because the reader takes a path, then reads it twice with
// a fresh reader and queries whatever a successful read left.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* tmp = getenv("TMPDIR");
    // The process id keeps parallel processes from overwriting each other's input.
    const std::string path = std::string(tmp ? tmp : "/tmp") + "/nxx_fuzz_" + std::to_string(getpid()) + ".ns5";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    for (bool headersOnly : {true, false}) {
        NxxFileData rd;
        if (rd.read(path, headersOnly) == 0) {
            std::vector<quint32> ts;
            rd.GetDataPacketTimestamps(ts);
            // Goes one index past the last channel: with 2 channels i is 0, 1 and 2, and with none
            // index 0 is still asked.
            for (quint32 i = 0; i < rd.ChannelCount() + 1; ++i) {
                (void)rd.GetFullElectrodeName(i);
                (void)rd.GetUnits(i);
            }
            if (rd.SetStreamPosition(0)) {
                NxxDataPacketHeader h;
                rd.ReadNextpacketHeader(h);
            }
        }
    }
    std::remove(path.c_str());
    return 0;
}
