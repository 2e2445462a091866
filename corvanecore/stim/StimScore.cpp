#include "StimScore.h"

#include "StimPattern.h"
#include "VexaHardwareAddress.h"

#include <cfloat>

StimScore::StimScore(VexaCache* cache, QMap<QString, float>& stepSizes, QObject* parent,
                     QMap<QString, QVariant> options)
    : StimContainer(cache, stepSizes, parent, options)
{
}

StimScore::~StimScore() = default;

float StimScore::Duration(QStringList& errors, QList<unsigned int> skip, bool continuousAsMax) const
{
    float longest = 0.0f;
    bool continuous = false;
    const QList<unsigned int> channels = Channels();
    for (unsigned int channel : channels) {
        if (skip.contains(channel))
            continue;
        const QList<StimPattern**> handles = Patterns(channel);
        float total = 0.0f;
        for (int i = 0; i < handles.size(); ++i) {
            const StimPattern* pattern = handles[i] ? *handles[i] : nullptr;
            if (!pattern) {
                errors.append(QStringLiteral("Pattern [%1] on chan[%2] is invalid")
                                  .arg(i + 1)
                                  .arg(VexaHardwareAddress::ToString(channel, true)));
                return -1.0f;
            }
            if (pattern->CycleCount() == Stim::Continuous)
                continuous = true;
            else
                total += float(pattern->CycleCount()) * pattern->Period();
        }
        if (continuous && continuousAsMax)
            return FLT_MAX;
        longest = qMax(longest, total);
    }
    return longest;
}
