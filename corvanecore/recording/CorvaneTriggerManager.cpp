/*
 * Keeps monitors by id, updates them and relays their signals as its own. AddMonitor makes the
 * connection, so a match found during Update reaches this object's listeners through
 * HandleTriggerFired.
 */
#include "CorvaneTriggerManager.h"

#include "CorvaneStreamMonitor.h"

CorvaneTriggerManager::CorvaneTriggerManager(QObject* parent) : QObject(parent) {}

CorvaneTriggerManager::~CorvaneTriggerManager()
{
    Clear();
}

void CorvaneTriggerManager::Clear()
{
    qDeleteAll(mMonitors);
    mMonitors.clear();
}

bool CorvaneTriggerManager::AddMonitor(quint32 id, CorvaneStreamMonitor* monitor)
{
    if (!monitor || mMonitors.contains(id))
        return false;
    mMonitors.insert(id, monitor);
    connect(monitor, &CorvaneStreamMonitor::Triggered, this, &CorvaneTriggerManager::HandleTriggerFired);
    return true;
}

CorvaneStreamMonitor* CorvaneTriggerManager::GetMonitor(quint32 id) const
{
    return mMonitors.value(id);
}

bool CorvaneTriggerManager::RemoveMonitor(quint32 id)
{
    return mMonitors.remove(id) > 0;
}

void CorvaneTriggerManager::Update()
{
    // The loop runs over a copied list, so a handler that adds or removes a map entry does not
    // upset it; a monitor just removed still gets its turn.
    const QList<CorvaneStreamMonitor*> monitors = mMonitors.values();
    for (CorvaneStreamMonitor* m : monitors)
        m->Update();
}

void CorvaneTriggerManager::HandleTriggerFired(int action, quint32 netTime, quint16 trigPropID)
{
    emit Triggered(action, netTime, trigPropID);
}
