#include "StimPatternBank.h"

#include "RizavPattern.h"
#include "StimPattern.h"

StimPatternBank::StimPatternBank(VexaCache* cache, QMap<QString, float>& stepSizes, QObject* parent,
                                 QMap<QString, QVariant> options)
    : StimContainer(cache, stepSizes, parent, options)
{
}

StimPatternBank::~StimPatternBank()
{
    disconnect(this, nullptr, nullptr, nullptr);
    Clear(true);
}

StimPattern** StimPatternBank::New(unsigned int channel, Stim::Type, bool notify)
{
    StimPattern* pattern = NewDefaultPattern(mCache, channel, StepSize(channel));
    if (!pattern)
        return nullptr;
    auto** handle = new StimPattern*(pattern);
    AppendHandle(channel, handle);
    Adopt(handle);
    if (notify)
        emit Modified();
    return handle;
}

bool StimPatternBank::Change(unsigned int channel, StimPattern** handle, int type, bool notify)
{
    if (!handle)
        return false;
    StimPattern* replacement = nullptr;
    if (type == Stim::TypeBiPhasic) {
        replacement = NewDefaultPattern(mCache, channel, StepSize(channel));
        if (!replacement)
            return false;
    } else if (!(StepSize(channel) > 0.0f) || CommandCapacity(mCache, channel) < 1) {
        return false;
    }
    delete *handle;
    *handle = replacement;
    if (notify)
        emit Modified();
    return true;
}

bool StimPatternBank::Delete(unsigned int channel, bool notify)
{
    const QList<StimPattern**> handles = Patterns(channel);
    if (handles.isEmpty())
        return false;
    bool deleted = false;
    for (StimPattern** handle : handles) {
        if (handle) {
            DestroyHandle(handle);
            deleted = true;
        } else {
            TakeFromChannel(channel, handle);
        }
    }
    if (notify && deleted)
        emit Modified();
    return deleted;
}

bool StimPatternBank::Delete(StimPattern** handle, bool notify)
{
    if (!handle || Channel(handle) == 0)
        return false;
    DestroyHandle(handle);
    if (notify)
        emit Modified();
    return true;
}

void StimPatternBank::Clear(bool notify)
{
    const bool held = ChannelCount() > 0;
    DestroyAll();
    if (notify && held)
        emit Modified();
}

int StimPatternBank::DeleteTemps(QList<unsigned int> keep, bool notify)
{
    int deleted = 0;
    const QList<unsigned int> channels = Channels();
    for (unsigned int channel : channels) {
        if (keep.contains(channel))
            continue;
        const QList<StimPattern**> handles = Patterns(channel);
        for (StimPattern** handle : handles) {
            if (!handle || !*handle || (*handle)->ChangeCount() != 0)
                continue;
            DestroyHandle(handle);
            ++deleted;
        }
    }
    if (notify && deleted > 0)
        emit Modified();
    return deleted;
}

StimPattern** StimPatternBank::LatestPattern(unsigned int channel, bool create, bool notify)
{
    if (!Contains(channel) && create) {
        StimPattern** handle = New(channel, Stim::TypeBiPhasic, false);
        if (notify)
            emit Modified();
        return handle;
    }
    const QList<StimPattern**> handles = Patterns(channel);
    return handles.isEmpty() ? nullptr : handles.last();
}

QMap<unsigned int, StimPattern**> StimPatternBank::LatestPatterns(QList<unsigned int> channels, bool create,
                                                                  bool notify)
{
    QMap<unsigned int, StimPattern**> latest;
    bool attempted = false;
    for (unsigned int channel : channels) {
        attempted |= create && !Contains(channel);
        latest.insert(channel, LatestPattern(channel, create, false));
    }
    if (notify && attempted)
        emit Modified();
    return latest;
}
