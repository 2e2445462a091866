// The network page of the instrument details, in its own form: the network
// status strip, the traffic counters with the data rate chart, the network
// settings and the advanced options. It shows at start, so the window sets
// it up with its own form; the rest of its set-up (Prepare) waits for the
// window's styles, since the counter captions take their font from them.
//
// GUI thread only.
#pragma once

#include "CorvanePage.h"

#include <QList>

class CorvaneRateIndicator;
class QLabel;
struct VexaResetReq;
class QStandardItem;
class QColor;
class Ui_NetworkPage;

class CorvaneNetworkPage : public CorvanePage
{
    Q_OBJECT
public:
    using CorvanePage::CorvanePage;
    ~CorvaneNetworkPage() override;

    // Null until the page is set up.
    Ui_NetworkPage* Form() const { return mUi; }
    void Retranslate() override;

    // The set-up after the window's styles: the rate chart, the captions'
    // column, the settings' choices and which boxes show.
    void Prepare();
    // The chart (a child of the page), made by Prepare.
    CorvaneRateIndicator* RateIndicator() const { return mRateIndicator; }

    // The status strip, the counters, both with the latency switch.
    void Refresh();
    void RefreshStatus();
    void RefreshStatistics();
    // The scheme's styles of the boxes and the strip, and the status word
    // anew in the scheme's colour.
    void ApplyStyle();
    // The network boxes, which never collapse.
    bool IsFixedBox(QObject* object) const;

    void ResetDataIn();
    void ResetCfgIn();
    void ResetCfgOut();
    void ResetUdpCounts();
    void ToggleLatencyTest();

    // The network settings from the core, unless one of them has the focus.
    void RefreshSettings();
    void ShowAddress(quint32 ip4);
    void ApplySettings();
    void SetAdvancedSettingsVisible(bool open);

signals:
    // The settings chosen: an IPv4 address of the subnet and the mode.
    void SettingsApplied(quint32 address, int mode);

protected:
    void BuildForm() override;

private:
    // The boxes that never collapse, with their contents.
    QList<QWidget*> FixedBoxes() const;
    // Asks the network thread to reset a counter and shows it reset.
    void ResetCounter(VexaResetReq VexaNetworkMetrics::*request, QLabel* packets, QLabel* rate);
    void FillSettingsChoices();
    static void DisableItems(QList<QStandardItem*> items, const QColor& color);

    Ui_NetworkPage* mUi = nullptr;
    CorvaneRateIndicator* mRateIndicator = nullptr;
};
