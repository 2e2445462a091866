// Watches one battery of the first processor (its internal battery, or the
// external one it reports) through the property cache and shows a
// BatteryWidget in the host's horizontal layout while that battery is
// present. Warns the user once with a modal box whenever the charge drops
// below LowPercent, and again only after it has risen above it.
//
// Both the main program (with its cache server) and the application
// programs (with their cache client) create one indicator per battery; the
// host owns the indicator and deletes it before or with its window.
#pragma once

#include "BatteryWidget.h"

#include <QHBoxLayout>
#include <QObject>
#include <QPointer>
#include <QString>

class QTimer;
class VexaCache;
class VexaClient;
class VexaServer;

class BatteryIndicator : public QObject
{
    Q_OBJECT
public:
    static constexpr int LowPercent = 20;
    // The part numbers of the processors that carry a battery, in test order.
    static const char* const BatteryPartNumbers[];

    BatteryIndicator(VexaServer* cache, QHBoxLayout* layout, unsigned int pollMsec, bool external, float scale);
    BatteryIndicator(VexaClient* cache, QHBoxLayout* layout, unsigned int pollMsec, bool external, float scale);
    // Stops polling; the gauge stays with the host's widget.
    ~BatteryIndicator() override;

    // Makes the timer and the gauge when there is none yet, then Update().
    void Create();
    // Processor 1 is one of the models with a battery.
    bool HasBattery() const;
    // Shows, hides, warns and repaints from the last poll.
    void Update();
    // "Internal"/"External" in full, "Int."/"Ext." short.
    QString GetName(bool full) const;

    BatteryWidget* Gauge() const { return mGauge; }
    int Percent() const { return mPercent; }
    bool Shown() const { return mShown; }
    bool Warned() const { return mWarned; }
    bool IsExternal() const { return mExternal; }
    QTimer* Timer() const { return mTimer; }

public slots:
    // One poll: presence and charge from the cache, then Update().
    void OnTimerChange();

private:
    BatteryIndicator(VexaCache* cache, VexaServer* server, VexaClient* client, QHBoxLayout* layout,
                     unsigned int pollMsec, bool external, float scale);
    // The property behind the first module-scope descriptor whose label holds
    // text, when it has the given type; null otherwise.
    const quint8* FindValue(const QString& label, quint8 type) const;
    void MakeGauge();

    VexaCache* mCache;
    VexaServer* mServer;
    VexaClient* mClient;
    // Guarded: the host may delete its window (layout and gauge) first.
    QPointer<QHBoxLayout> mLayout;
    unsigned int mPollMsec;
    bool mExternal;
    float mScale;
    bool mWarned = false;
    bool mShown = false;
    int mPercent = -1;
    QPointer<BatteryWidget> mGauge;
    QTimer* mTimer = nullptr;

    static constexpr quint8 kProc = 1;
    static constexpr quint8 kModule = 0;
};
