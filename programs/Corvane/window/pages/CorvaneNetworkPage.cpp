/*
 * Fills the network page's form from the host's server, core and metrics, and turns its buttons
 * into requests. BuildForm creates the form and must run before Prepare and the refreshes, which
 * use its widgets without a null check. Server, core and metrics are fetched from the host on each
 * call and may be null. Counters go from the atomic metrics to labels, while resets travel back as
 * requests on the same record. Settings flow from the core into the combo boxes and leave through
 * SettingsApplied, so this page never writes the core itself.
 */
#include "CorvaneNetworkPage.h"

#include <algorithm>

#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QStandardItemModel>

#include "CorvaneCore.h"
#include "CorvaneMainStyle.h"
#include "CorvaneRateIndicator.h"
#include "Ui_NetworkPage.h"
#include "VexaNetTypes.h"
#include "VexaNetUtil.h"
#include "VexaNetworkMetrics.h"
#include "VexaServer.h"

namespace
{
// Keeps the upper 24 bits, so addresses that differ only in their last number count as one subnet.
constexpr quint32 kSubnetMask = 0xFFFFFF00u;
constexpr quint32 kLocalhost = 0x7F000001u;  // 127.0.0.1
constexpr quint8 kLatencyModule = 34;
}  // namespace

CorvaneNetworkPage::~CorvaneNetworkPage()
{
    // Frees only the struct of pointers; the widgets belong to their Qt parents. If the page was
    // never set up this is null, and deleting null does nothing.
    delete mUi;
}

void CorvaneNetworkPage::BuildForm()
{
    mUi = new Ui_NetworkPage;
    mUi->setupUi(mWidget);
    connect(mUi->btn_ResetDataIn, &QPushButton::clicked, this, &CorvaneNetworkPage::ResetDataIn);
    connect(mUi->btn_ResetCfgIn, &QPushButton::clicked, this, &CorvaneNetworkPage::ResetCfgIn);
    connect(mUi->btn_ResetCfgOut, &QPushButton::clicked, this, &CorvaneNetworkPage::ResetCfgOut);
    connect(mUi->pushButton_InstrumentNetworkResetDroppedUdpPacketCount, &QPushButton::clicked, this,
            &CorvaneNetworkPage::ResetUdpCounts);
    connect(mUi->button_LatencyTestToggle, &QPushButton::clicked, this, &CorvaneNetworkPage::ToggleLatencyTest);
    connect(mUi->btn_NetCfgReset, &QPushButton::clicked, this, &CorvaneNetworkPage::RefreshSettings);
    connect(mUi->btn_NetCfgApply, &QPushButton::clicked, this, &CorvaneNetworkPage::ApplySettings);
}

void CorvaneNetworkPage::Retranslate()
{
    if (mUi)
        mUi->retranslateUi(mWidget);
}

// Runs once the form exists. The choices are filled before RefreshSettings, because selecting an
// index in an empty combo box has no effect.
void CorvaneNetworkPage::Prepare()
{
    // The chart's GL context waits for the window's first paint.
    mRateIndicator = new CorvaneRateIndicator(nullptr, CorvaneRateIndicator::PlotCreation::AfterFirstPaint);
    mRateIndicator->SetTitle(QStringLiteral("Data Rate (Mbps)"));
    mRateIndicator->SetMaxRate(500.0);
    mRateIndicator->SetPlotRange(600.0);
    mRateIndicator->SetMsecPerRateUpdate(100);
    if (QLayout* layout = mUi->widget_InstrumentsNetworkRateIndicatorContainer->layout()) {
        // takeAt hands over the layout item but leaves its widget a child of the container, so
        // both are deleted. A spacer item has no widget, and deleting the null is harmless.
        while (QLayoutItem* item = layout->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        layout->addWidget(mRateIndicator);
    } else {
        // The indicator is made without a parent; here it gets one directly, where addWidget would
        // otherwise have given it one.
        mRateIndicator->setParent(mUi->widget_InstrumentsNetworkRateIndicatorContainer);
    }
    // The counter captions share a 120 px column; a wider system font would
    // cut the longest and run it into its value, so the column grows to fit.
    const QList<QLabel*> captions{mUi->label_9, mUi->label_16, mUi->label_12,
                                  mUi->label_20, mUi->label_34, mUi->label_35};
    int captionWidth = 120;
    for (QLabel* caption : captions) {
        caption->ensurePolished();  // the 10 px font comes from the style sheet
        // The 6 px are slack past the text. If the widest caption measures 131 px, all six become
        // 137 px wide; if it measures 100 px, 106 is below the minimum and they stay at 120.
        captionWidth = qMax(captionWidth, caption->fontMetrics().horizontalAdvance(caption->text()) + 6);
    }
    for (QLabel* caption : captions)
        caption->setFixedWidth(captionWidth);

    RefreshStatus();
    RefreshStatistics();

    for (QWidget* w : FixedBoxes())
        mHost->WatchPagePresses(w);

    mUi->pushButton_InstrumentNetworkRefresh->hide();
    FillSettingsChoices();
    RefreshSettings();
    mUi->widget_InstAdapterAddr->setEnabled(false);

    mUi->widget_NetOpts->hide();
    // isHidden reports the widget's own state. isVisible would also be false while a parent is not
    // shown, and the box would be styled as closed.
    mHost->StylePageBox(mUi->grpBx_NetOpts, !mUi->widget_NetOpts->isHidden());
    mUi->widget_NetTraffic->show();
    mHost->StylePageBox(mUi->grpBx_NetTraffic, !mUi->widget_NetTraffic->isHidden());
    mUi->widget_NetOptsUnused->hide();
    mUi->grpBx_NetInfo->hide();
    mUi->widget_InstrumentNetworkDiagnostics->hide();
}

void CorvaneNetworkPage::Refresh()
{
    RefreshStatus();
    RefreshStatistics();
    VexaServer* server = mHost->PageServer();
    // Without a server, or while it reports no such entity on processor 1, the latency controls
    // stay hidden.
    mUi->widget_NetLatencyTest->setVisible(server && server->EntityExists(1, kLatencyModule));
}

// Searching takes precedence over running processors, and the count is then shown as 0 even if
// some run. Scheme 1 gets the colours for a light background; any other value gets the dark set.
void CorvaneNetworkPage::RefreshStatus()
{
    VexaServer* server = mHost->PageServer();
    const bool dark = mHost->PageColorScheme() != 1;
    QString status;
    QString color;
    int count = 0;
    if (server && server->IsDiscoveringProc()) {
        status = QStringLiteral("Searching");
        color = dark ? QStringLiteral("rgb(255, 170, 0)") : QStringLiteral("rgb(220,120,20)");
    } else if (!server || server->ProcsRunningCount() < 1) {
        status = QStringLiteral("Unavailable");
        color = dark ? QStringLiteral("rgb(180,30,30)") : QStringLiteral("rgb(255, 50, 50)");
    } else {
        status = QStringLiteral("Active");
        color = dark ? QStringLiteral("rgb(50, 255, 50)") : QStringLiteral("rgb(0, 170, 0)");
        count = server->ProcsRunningCount();
    }
    // The singular needs exactly one running processor; 0 and 2 both read "Instruments Online".
    mUi->label_InstOnline->setText(status == QLatin1String("Active") && count == 1 ? QStringLiteral("Instrument Online")
                                                                                : QStringLiteral("Instruments Online"));
    mUi->label_ActiveInstruments->setText(QString::number(count));
    // The style sheet is rebuilt only when the word changes, which spares a restyle on each
    // refresh. A change of colour scheme alone is not noticed here, so ApplyStyle clears the label
    // first.
    if (mUi->label_NetStatus->text() != status) {
        mUi->label_NetStatus->setText(status);
        mUi->label_NetStatus->setStyleSheet(
            QStringLiteral("QLabel \n{ \n  font-size: 12px; \n  font-weight: bold; \n  color: %1; \n} \n").arg(color));
    }
}

void CorvaneNetworkPage::RefreshStatistics()
{
    // Asked each time: the window's metrics record may be replaced.
    const VexaNetworkMetrics* metrics = mHost->PageNetMetrics();
    if (!metrics)
        return;
    const VexaNetworkMetrics& m = *metrics;
    // %L1 formats by the default locale, so 1234567 can appear as 1,234,567. The network counters
    // are atomics, hence the load.
    const auto count = [](const std::atomic<quint64>& v) { return QStringLiteral("%L1").arg(v.load()); };
    const auto rate = [](double v) { return QStringLiteral("%1").arg(v, 0, 'f', 2); };
    const auto ms = [](const std::atomic<float>& v) { return QStringLiteral("%1 ms").arg(double(v.load()), 0, 'f', 1); };
    mUi->label_NetRcvdDataPkts->setText(count(m.mDataPktsIn));
    // The incoming data rate is the host's smoothed value, while both configuration rates come
    // straight from the record.
    mUi->label_NetRcvdDataRate->setText(rate(mHost->PageSmoothedRate()));
    mUi->label_NetRcvdCfgPkts->setText(count(m.mCfgPktsIn));
    mUi->label_NetRcvdCfgRate->setText(rate(double(m.mCfgInMbps.load())));
    mUi->label_NetSentCfgPkts->setText(count(m.mCfgPktsOut));
    mUi->label_NetSentCfgRate->setText(rate(double(m.mCfgOutMbps.load())));
    mUi->label_NetUdpDrpCnt->setText(count(m.mUdpDrops));
    mUi->label_LatencyVal->setText(ms(m.mLatencyMs));
    mUi->label_LatencyMax->setText(ms(m.mLatencyMaxMs));
}

void CorvaneNetworkPage::ApplyStyle()
{
    const CorvaneMainStyle::Roles r = CorvaneMainStyle::RolesFor(mHost->PageColorScheme());
    // A box's open or closed state lives in its title mark ("[-]" open).
    for (QGroupBox* box : {mUi->grpBx_NetInfo, mUi->grpBx_NetTraffic, mUi->grpBx_NetOpts})
        mHost->StylePageBox(box, box->title().contains(QLatin1Char('-')));
    mUi->widget_NetStatus->setStyleSheet(CorvaneMainStyle::NetStatus(r));
    // The status colour follows the scheme: cleared, the word is set anew.
    mUi->label_NetStatus->clear();
    RefreshStatus();
}

QList<QWidget*> CorvaneNetworkPage::FixedBoxes() const
{
    return {mUi->grpBx_NetInfo, mUi->widget_NetInfo, mUi->grpBx_NetOpts,
            mUi->widget_NetOpts, mUi->grpBx_NetTraffic, mUi->widget_NetTraffic};
}

// Compares pointers only and never dereferences object, so an event filter may pass whatever it
// receives. The form must exist.
bool CorvaneNetworkPage::IsFixedBox(QObject* object) const
{
    const QList<QWidget*> boxes = FixedBoxes();
    return std::any_of(boxes.begin(), boxes.end(), [object](QWidget* w) { return w == object; });
}

// ---------------------------------------------------------------------------
// Statistics resets and the latency switch

void CorvaneNetworkPage::ResetDataIn()
{
    ResetCounter(&VexaNetworkMetrics::mResetDataIn, mUi->label_NetRcvdDataPkts, mUi->label_NetRcvdDataRate);
}

void CorvaneNetworkPage::ResetCfgIn()
{
    ResetCounter(&VexaNetworkMetrics::mResetCfgIn, mUi->label_NetRcvdCfgPkts, mUi->label_NetRcvdCfgRate);
}

void CorvaneNetworkPage::ResetCfgOut()
{
    ResetCounter(&VexaNetworkMetrics::mResetCfgOut, mUi->label_NetSentCfgPkts, mUi->label_NetSentCfgRate);
}

// The pointer to member picks which request to raise, so one body serves three buttons. The labels
// go to zero at once, even without metrics, and the next RefreshStatistics overwrites them with
// the record's values. "0.00" matches the two decimals used there.
void CorvaneNetworkPage::ResetCounter(VexaResetReq VexaNetworkMetrics::*request, QLabel* packets, QLabel* rate)
{
    if (VexaNetworkMetrics* metrics = mHost->PageNetMetrics())
        (metrics->*request).Request();
    packets->setText(QStringLiteral("0"));
    rate->setText(QStringLiteral("0.00"));
}

// One button raises three requests. No label is touched here, so the drop count changes only when
// RefreshStatistics next reads it.
void CorvaneNetworkPage::ResetUdpCounts()
{
    VexaNetworkMetrics* metrics = mHost->PageNetMetrics();
    if (!metrics)
        return;
    metrics->mResetUdpIn.Request();
    metrics->mResetUdpOut.Request();
    metrics->mResetUdpDrops.Request();
}

void CorvaneNetworkPage::ToggleLatencyTest()
{
    VexaServer* server = mHost->PageServer();
    if (!server)
        return;
    // The caption names what the next click does: with the test off, a click shows "Stop" and
    // turns it on.
    const bool was = server->mLatencyTest.load();
    mUi->button_LatencyTestToggle->setText(was ? QStringLiteral("Start") : QStringLiteral("Stop"));
    server->mLatencyTest.store(!was);
}

// ---------------------------------------------------------------------------
// Network settings

void CorvaneNetworkPage::RefreshSettings()
{
    CorvaneCore* core = mHost->PageCore();
    // A focused control means the user may be choosing, and a refresh would overwrite the choice.
    if (!core || mUi->cbx_NetIP4->hasFocus() || mUi->cbx_NetMode->hasFocus() || mUi->btn_NetCfgApply->hasFocus())
        return;
    ShowAddress(core->NetAddress());
    mUi->cbx_NetMode->setCurrentIndex(core->NetMode());
}

void CorvaneNetworkPage::ApplySettings()
{
    quint32 address = 0;
    // The cases follow the row order set in FillSettingsChoices. With no row selected the index is
    // -1, and nothing is emitted.
    switch (mUi->cbx_NetIP4->currentIndex()) {
    case 0:
        address = VexaWiredSubnet();
        break;
    case 1:
        address = VexaWirelessSubnet();
        break;
    case 2:
        address = kLocalhost;
        break;
    default:
        return;
    }
    emit SettingsApplied(address, mUi->cbx_NetMode->currentIndex());
    // While this button has the focus RefreshSettings returns early, so dropping it lets later
    // refreshes show the core's settings again.
    mUi->btn_NetCfgApply->clearFocus();
}

// Row numbers carry meaning: ShowAddress and ApplySettings rely on the address order, and a mode's
// row is the mode number itself. Mode 2 is listed but cannot be picked by the user.
void CorvaneNetworkPage::FillSettingsChoices()
{
    mUi->cbx_NetIP4->clear();
    mUi->cbx_NetIP4->addItems({QStringLiteral("Wired"), QStringLiteral("Wireless"), QStringLiteral("Localhost")});
    mUi->cbx_NetMode->clear();
    for (quint32 mode = 0; mode < 3; ++mode)
        mUi->cbx_NetMode->addItem(Vexa::IP4ModeLabel(mode));
    if (auto* model = qobject_cast<QStandardItemModel*>(mUi->cbx_NetMode->model()))
        DisableItems({model->item(2)}, mUi->cbx_NetIP4->palette().color(QPalette::Disabled, QPalette::Text));
}

void CorvaneNetworkPage::ShowAddress(quint32 ip4)
{
    const quint32 subnet = ip4 & kSubnetMask;
    // An address on neither subnet shows as Localhost. For 0x7F000001 the four fields below read
    // 127, 0, 0 and 1.
    mUi->cbx_NetIP4->setCurrentIndex(subnet == VexaWiredSubnet() ? 0 : subnet == VexaWirelessSubnet() ? 1 : 2);
    mUi->edit_NetIP4_A->setText(QString::number(ip4 >> 24));
    mUi->edit_NetIP4_B->setText(QString::number((ip4 >> 16) & 0xFF));
    mUi->edit_NetIP4_C->setText(QString::number((ip4 >> 8) & 0xFF));
    mUi->edit_NetIP4_D->setText(QString::number(ip4 & 0xFF));
    auto* model = qobject_cast<QStandardItemModel*>(mUi->cbx_NetIP4->model());
    if (!model)
        return;
    const QColor grey = mUi->cbx_NetIP4->palette().color(QPalette::Disabled, QPalette::Text);
    // A result of 0 means no local interface lies on that subnet, so its row is greyed out.
    if (FindIP4Interface(VexaWiredSubnet(), kSubnetMask) == 0)
        DisableItems({model->item(0)}, grey);
    if (FindIP4Interface(VexaWirelessSubnet(), kSubnetMask) == 0)
        DisableItems({model->item(1)}, grey);
}

void CorvaneNetworkPage::DisableItems(QList<QStandardItem*> items, const QColor& color)
{
    for (QStandardItem* item : items) {
        // QStandardItemModel::item returns null for a row that does not exist, so callers can pass
        // its result unchecked.
        if (!item)
            continue;
        item->setFlags(item->flags() & ~(Qt::ItemIsSelectable | Qt::ItemIsEnabled));
        item->setData(color, Qt::ForegroundRole);
    }
}

void CorvaneNetworkPage::SetAdvancedSettingsVisible(bool open)
{
    // Its own state, not the box's: the box itself stays hidden.
    if (!mUi->widget_NetInfo->isHidden() == open)
        return;
    QGroupBox* box = mUi->grpBx_NetInfo;
    QString title = box->title();
    if (open) {
        // Only opening asks the host for more width; closing does not ask for less.
        mHost->PageWidenDetails(700);
        title.replace(QLatin1Char('+'), QLatin1Char('-'));
    } else {
        title.replace(QLatin1Char('-'), QLatin1Char('+'));
    }
    // ApplyStyle reads the open state back from this title, so the mark has to change together
    // with the visibility.
    box->setTitle(title);
    mUi->widget_NetInfo->setVisible(open);
    box->setSizePolicy(QSizePolicy::Preferred, open ? QSizePolicy::Expanding : QSizePolicy::Preferred);
    // Box and spacer trade the spare height: the open box expands, and when it is closed the
    // spacer takes the room.
    mUi->verticalSpacer_211->changeSize(10, 0, QSizePolicy::Fixed, open ? QSizePolicy::Fixed : QSizePolicy::Expanding);
}
