// The store of editable stimulation patterns: makes a default pattern for a
// channel, replaces and deletes patterns, and drops patterns that were made
// but never used (change counter still 0). It owns every pattern and handle
// it holds, including those the configuration reader makes for it; a score
// holds the bank's handles, so whoever holds both removes a handle from the
// score before the bank deletes it. GUI thread only.
#pragma once

#include "StimContainer.h"
#include "StimTypes.h"

class StimPatternBank : public StimContainer
{
    Q_OBJECT
public:
    StimPatternBank(VexaCache* cache, QMap<QString, float>& stepSizes, QObject* parent = nullptr,
                    QMap<QString, QVariant> options = QMap<QString, QVariant>());
    // Disconnects its receivers, then deletes every pattern and handle.
    ~StimPatternBank() override;

    // A new handle with the default biphasic pattern at the end of the
    // channel's list; null when the front end has no step or the channel no
    // command capacity. The kind is not consulted.
    StimPattern** New(unsigned int channel, Stim::Type type = Stim::TypeBiPhasic, bool notify = true);
    // Puts a new default pattern (type 1) or none (any other type) into the
    // handle. False, with the handle and its pattern as they were, when no
    // new pattern can be made.
    bool Change(unsigned int channel, StimPattern** handle, int type, bool notify = true);
    bool Delete(unsigned int channel, bool notify = true);
    bool Delete(StimPattern** handle, bool notify = true);
    void Clear(bool notify = true);
    // Deletes the untouched patterns of every channel not in keep; returns
    // how many.
    int DeleteTemps(QList<unsigned int> keep, bool notify = true);
    // The channel's newest handle; with create, a new one for a channel
    // that holds none.
    StimPattern** LatestPattern(unsigned int channel, bool create, bool notify = true);
    QMap<unsigned int, StimPattern**> LatestPatterns(QList<unsigned int> channels, bool create,
                                                     bool notify = true);
};
