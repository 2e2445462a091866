// Stimulation configuration texts, as stored in .stm files, loaded into a
// pattern bank and then, with the bank as reference, into a score, on the
// front ends of the full demo network (one without a step, two swapped, the
// analog inputs, and one that is not present). Whatever the text, loading
// must not crash or leak, a load reports true exactly when it added a
// pattern, only stimulating pins of mapped front ends hold patterns, and
// every score handle is either the bank's on the same channel or one of the
// score's own, which it writes with index -1.
#include "../ModelHeapCache.h"
#include "StimPattern.h"
#include "StimPatternBank.h"
#include "StimScore.h"
#include "VexaLogger.h"

#include <cstdint>
#include <cstdlib>

namespace {

void Quiet(QtMsgType, const QMessageLogContext&, const QString&)
{
}

// Front ends present now -> front ends of the text.
QMap<unsigned int, unsigned int> FrontEnds()
{
    return {{0x01000000u, 0x01000000u}, {0x01000100u, 0x01000100u}, {0x01010000u, 0x01010100u},
            {0x01010100u, 0x01010000u}, {0x01030000u, 0x01030000u}, {0x01020000u, 0x01020000u},
            {0x01000200u, 0x01000000u}};
}

bool OnlyStimPinsOfMappedFrontEnds(const VexaCache& cache, const StimContainer& c,
                                   const QMap<unsigned int, unsigned int>& map)
{
    for (unsigned int channel : c.Channels()) {
        if (!map.contains(channel & 0xFFFFFF00u))
            return false;
        const quint32 guid = cache.ChannelPhysPropGUID(channel);
        if (!guid || !cache.ChannelHasStim(guid))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static ModelHeapCache* cache = [] {
        qInstallMessageHandler(Quiet);
        VexaLogger::SetThreshold(VexaLogger::LOG_CORE);
        return new ModelHeapCache(QStringLiteral("full"));
    }();
    const QString text = QString::fromLatin1(reinterpret_cast<const char*>(data), int(size));
    const QMap<unsigned int, unsigned int> map = FrontEnds();
    // K70122-0102 (A.2) has no entered step.
    QMap<QString, float> steps{{QStringLiteral("K70116-0101v3.17"), 1.0f},
                               {QStringLiteral("K70179-0103v3.17"), 10.0f},
                               {QStringLiteral("K70146-0104v3.17"), 0.5f}};
    StimPatternBank bank(cache, steps);
    StimScore score(cache, steps);
    QStringList errors;
    QStringList warnings;

    if (bank.LoadConfig(text, map, errors, warnings, nullptr, false) != (bank.PatternCount() > 0))
        std::abort();
    if (score.LoadConfig(text, map, errors, warnings, &bank, false) != (score.PatternCount() > 0))
        std::abort();
    if (!OnlyStimPinsOfMappedFrontEnds(*cache, bank, map) || !OnlyStimPinsOfMappedFrontEnds(*cache, score, map))
        std::abort();
    int own = 0;
    for (const StimItem& item : score.Items()) {
        if (!item.pattern || !*item.pattern)
            std::abort();
        if (!bank.Contains(item)) {
            if (bank.Channel(item.pattern) != 0)
                std::abort();  // a bank handle on another channel
            ++own;
        }
    }
    if (score.ToString(&bank).count(QLatin1String("Pattern[-1]")) != own)
        std::abort();
    bank.ToString();

    // Clear-first drops what the score held, its own patterns included.
    score.LoadConfig(text, map, errors, warnings, &bank, true);
    score.Clear(false);
    return 0;
}
