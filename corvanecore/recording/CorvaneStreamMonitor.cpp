/*
 * Drains a packet reader and emits a signal for each trigger that matches a packet. Triggers sit
 * in a map of maps, by action and then by property id; the inner maps and the triggers are heap
 * objects that Clear deletes. Without a reader, Update does nothing.
 */
#include "CorvaneStreamMonitor.h"

#include "CorvaneStreamTrigger.h"
#include "VexaReader.h"

CorvaneStreamMonitor::CorvaneStreamMonitor(QObject* parent) : QObject(parent) {}

CorvaneStreamMonitor::~CorvaneStreamMonitor()
{
    Clear();
}

void CorvaneStreamMonitor::Clear()
{
    for (QMap<quint16, CorvaneStreamTrigger*>* byId : qAsConst(mTriggers)) {
        qDeleteAll(*byId);
        delete byId;
    }
    mTriggers.clear();
}

void CorvaneStreamMonitor::SetReader(quint32 id, VexaReader* reader)
{
    Q_UNUSED(id);
    mReader = reader;
}

void CorvaneStreamMonitor::Update()
{
    if (!mReader)
        return;
    const QList<int> actions = mTriggers.keys();
    // A packet is at most 255 words.
    alignas(4) quint8 buffer[1024];
    for (;;) {
        const int n = int(mReader->ReadNextPkt(buffer));
        if (n == 0)
            return;
        if (n < 0) {
            // Lapped: go on with the oldest packet still in the ring.
            mReader->SeekEarliest(false);
            continue;
        }
        VexaPacket* pkt = reinterpret_cast<VexaPacket*>(buffer);
        for (int action : actions) {
            const QMap<quint16, CorvaneStreamTrigger*>* byId = mTriggers.value(action);
            // A directly connected slot runs inside this loop, so it must not add or clear
            // triggers: the iterator walks the live inner map.
            for (auto it = byId->constBegin(); it != byId->constEnd(); ++it) {
                if (it.value()->Matches(pkt))
                    emit Triggered(action, pkt->header.time, it.key());
            }
        }
    }
}
