// Feeds pattern lines, as stored in stimulation configuration files, to the
// biphasic pattern's reader. The first byte picks the amplitude step and the
// channel's word budget; the rest is the line. Whatever the line, reading
// must not crash, the words must stay within one request, and an accepted
// line must write back to text that reads again.
#include "RizavPattern.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static const float steps[] = {1.0f, 0.5f, 2.0f, 10.0f, 0.1f, 0.0f, 1.0e-30f, 3.3f};
    static const int budgets[] = {248, 1, 4, 1024};
    const float step = steps[data[0] & 7];
    const int maxCmds = budgets[(data[0] >> 3) & 3];
    const std::string line(reinterpret_cast<const char*>(data) + 1, size - 1);

    RizavPattern p(maxCmds, 33.333332f, 33.333332f, 1.0417f, step, 1, 127.0f * step);
    std::vector<std::string> errors, warnings;
    const bool ok = p.FromString(line, step, errors, warnings);
    if (ok && !errors.empty())
        std::abort();  // applied, yet an error was reported

    std::vector<uint32_t> words(StimPattern::MaxRequestWords + 8, 0xA5A5A5A5u);
    const int n = p.WordArray(words.data());
    if (n > p.MaxCmds() + 1 || p.WordCount() > StimPattern::MaxRequestWords)
        std::abort();
    for (size_t i = StimPattern::MaxRequestWords; i < words.size(); ++i)
        if (words[i] != 0xA5A5A5A5u)
            std::abort();  // written past one request

    if (ok) {
        RizavPattern q(maxCmds, 33.333332f, 33.333332f, 1.0417f, step, p.BalanceMode(),
                       127.0f * step);
        std::vector<std::string> errors2, warnings2;
        q.FromString("Bi-Phasic:" + p.ToString(), step, errors2, warnings2);
        q.Update();
    }
    return 0;
}
