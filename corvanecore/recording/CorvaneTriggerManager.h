// Owns the stream monitors of a process by id and passes on every trigger
// they fire; the core process updates it from its loop.
#pragma once

#include <QMap>
#include <QObject>

class CorvaneStreamMonitor;

class CorvaneTriggerManager : public QObject
{
    Q_OBJECT
public:
    explicit CorvaneTriggerManager(QObject* parent = nullptr);
    ~CorvaneTriggerManager() override;

    // Deletes every monitor.
    void Clear();
    // Takes ownership; false for a null monitor or an id in use.
    bool AddMonitor(quint32 id, CorvaneStreamMonitor* monitor);
    CorvaneStreamMonitor* GetMonitor(quint32 id) const;
    // Removes the entry; the monitor is neither deleted nor disconnected.
    bool RemoveMonitor(quint32 id);

public slots:
    // Every monitor's update, in ascending id order.
    void Update();
    void HandleTriggerFired(int action, quint32 netTime, quint16 trigPropID);

signals:
    void Triggered(int action, quint32 netTime, quint16 trigPropID);

private:
    QMap<quint32, CorvaneStreamMonitor*> mMonitors;
};
