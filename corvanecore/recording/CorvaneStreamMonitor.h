// Reads one packet stream and tests every packet against its triggers, by
// action and trigger property id in ascending order, emitting Triggered for
// each match. The reader is the caller's; the triggers are owned.
#pragma once

#include <QMap>
#include <QObject>

#include "VexaPacket.h"

class CorvaneStreamTrigger;
class VexaReader;

class CorvaneStreamMonitor : public QObject
{
    Q_OBJECT
public:
    explicit CorvaneStreamMonitor(QObject* parent = nullptr);
    ~CorvaneStreamMonitor() override;

    // Deletes every trigger.
    void Clear();
    // The id is not used.
    void SetReader(quint32 id, VexaReader* reader);
    VexaReader* Reader() const { return mReader; }

    virtual void Update();
    virtual bool AddTrigger(int action, quint16 trigPropID, VexaConfigPacket* pkt) = 0;

signals:
    void Triggered(int action, quint32 netTime, quint16 trigPropID);

protected:
    VexaReader* mReader = nullptr;
    QMap<int, QMap<quint16, CorvaneStreamTrigger*>*> mTriggers;
};
