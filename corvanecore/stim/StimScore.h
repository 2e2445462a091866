// The sequence of patterns that a score plays on each channel, in list
// order. It holds a bank's handles and never deletes them; it only answers
// for patterns the configuration reader made for it because the bank did
// not hold them. GUI thread only; the player reads it when asked to
// validate or play it.
#pragma once

#include "StimContainer.h"

class StimScore : public StimContainer
{
    Q_OBJECT
public:
    StimScore(VexaCache* cache, QMap<QString, float>& stepSizes, QObject* parent = nullptr,
              QMap<QString, QVariant> options = QMap<QString, QVariant>());
    ~StimScore() override;

    // The longest channel in ms: the sum of cycles x period over each
    // channel's finite trains, channels in skip left out. With an endless
    // train, FLT_MAX when continuousAsMax, else the longest finite channel.
    // -1, with the first invalid entry named in errors, for a null handle
    // or pattern.
    float Duration(QStringList& errors, QList<unsigned int> skip = QList<unsigned int>(),
                   bool continuousAsMax = true) const;
};
