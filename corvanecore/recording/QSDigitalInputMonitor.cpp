/*
 * Builds digital-input triggers from configuration packets and files them in the inherited
 * two-level map, by action and then by trigger property id.
 */
#include "QSDigitalInputMonitor.h"

#include "QSDigitalInputTrigger.h"

QSDigitalInputMonitor::QSDigitalInputMonitor(QObject* parent) : CorvaneStreamMonitor(parent) {}

bool QSDigitalInputMonitor::AddTrigger(int action, quint16 trigPropID, VexaConfigPacket* pkt)
{
    if (!pkt)
        return false;
    // Holding the slot by reference puts a newly made map into mTriggers itself.
    QMap<quint16, CorvaneStreamTrigger*>*& byId = mTriggers[action];
    if (!byId)
        byId = new QMap<quint16, CorvaneStreamTrigger*>;
    if (byId->contains(trigPropID))
        return false;
    byId->insert(trigPropID, new QSDigitalInputTrigger(pkt, nullptr));
    return true;
}
