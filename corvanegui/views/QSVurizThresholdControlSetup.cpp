// Set-up of the threshold overlay: the spike channel's three properties
// found through its module's property blocks, one property control for
// each, and the "Thresholding" row they make in the view's tool bar.
#include "QSVurizThresholdControl.h"

#include "CorvaneException.h"
#include "CorvaneVexaBoolControl.h"
#include "CorvaneVexaFloatArrayControl.h"
#include "CorvaneVexaTriggerControl.h"
#include "VexaCache.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"
#include "VexaPropertyRecords.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <cstring>

namespace {

// What EventStreamIdx answers for a GUID it cannot place. InitCtrls stops on it, since adding it
// to a block's first property id would give the id just before the block.
constexpr quint32 kNoChannel = 0xFFFFFFFFu;

// Lookup keys, not display text: they stay out of tr() because a changed character would make
// BlockPropGUID find no block.
const char* const kValuesBlock = "Threshold Values Descriptor Block";
const char* const kMirrorBlock = "Threshold Mirror Descriptor Block";
const char* const kAutoBlock = "Auto Threshold Trigger Descriptor Block";

// Prints the GUID as a signed number, so processor 128 and up comes out negative: 0xC8000000 gives
// -939524096. The message in InitCtrls prints its GUID unsigned.
QString SignedGuid(quint32 guid)
{
    return QString::number(qint32(guid));
}

} // namespace

// Does not return: it logs a warning and then throws. Callers rely on this, as BlockPropGUID uses
// the block pointer straight after its null check.
void QSVurizThresholdControl::Fail(const QString& text, const QString& where)
{
    VexaLogger::Log(int(gAppID), VexaLogger::LOG_WARNING, text, where, false);
    throw CorvaneException(text, where);
}

// Runs before SetupUI, which uses the controls made here without a null check. The first step that
// fails throws, so the later controls are then not created.
void QSVurizThresholdControl::InitCtrls(quint32 spikeSignalGUID)
{
    const quint32 channel = mCache->EventStreamIdx(spikeSignalGUID);
    if (channel == kNoChannel)
        Fail(tr("The spike signal GUID [%1] is invalid").arg(spikeSignalGUID),
             QStringLiteral("void QSVurizThresholdControl::InitCtrls(quint32)"));
    // The top two bytes of the signal GUID are processor and module: 0x02030005 gives 2 and 3, the
    // cast to quint8 dropping the higher bits.
    const quint8 processor = quint8(spikeSignalGUID >> 24);
    const quint8 module = quint8(spikeSignalGUID >> 16);
    InitHiLoCtrls(processor, module, channel);
    InitMirrorCtrls(processor, module, channel);
    InitAutoThreshCtrls(processor, module, channel);
}

// Builds a property GUID from the block's first property id plus the channel: processor 2, module
// 3, first id 100 and channel 5 give 0x02030069. The missingBlock text needs places for channel,
// processor and module in that order.
quint32 QSVurizThresholdControl::BlockPropGUID(quint8 processor, quint8 module, quint32 channel, const char* label,
                                               const QString& missingBlock, const QString& where) const
{
    const VexaPropertyBlockDesc* block = mCache->PropBlockByLabelSHMEM(processor, module, QLatin1String(label));
    if (!block)
        Fail(missingBlock.arg(channel).arg(uint(processor)).arg(uint(module)), where);
    quint16 first;
    // Copied bytewise, so the field need not be aligned for a 16-bit read.
    std::memcpy(&first, &block->firstProp, sizeof(first));
    // The mask lets the sum wrap within 16 bits, as a carry would change the module byte.
    return quint32(processor) << 24 | quint32(module) << 16 | ((quint32(first) + channel) & 0xFFFFu);
}

void QSVurizThresholdControl::InitHiLoCtrls(quint8 processor, quint8 module, quint32 channel)
{
    const QString where = QStringLiteral("void QSVurizThresholdControl::InitHiLoCtrls(quint8, quint8, quint32)");
    const quint32 guid = BlockPropGUID(processor, module, channel, kValuesBlock,
                                       tr("Could not find threshold prop for signal[%1] proc[%2]:mod[%3]"), where);
    const QString missing = tr("Could not find hi threshold prop [propGUID:%1]").arg(SignedGuid(guid));
    try {
        mHiLoCtrl = new CorvaneVexaFloatArrayControl(mCache, guid, this, {});
    } catch (const CorvaneException&) {
        // Replaces the control's own exception by one that is logged and names the property; the
        // mirror and trigger set-ups below do the same.
        Fail(missing, where);
    }
    // A threshold property that is no float array of two values (the
    // instrument's data) would be read past its values: refused like a
    // missing one.
    const auto* pkt = reinterpret_cast<const quint8*>(mHiLoCtrl->Packet());
    if (pkt[kVexaPropertyOffset + int(offsetof(VexaPropertyHeader, type))] != Vexa::TypeFloatArray ||
        mHiLoCtrl->Length() < 2)
        Fail(missing, where);
    mHiLoCtrl->SetItemLabels({QStringLiteral("hi"), QStringLiteral("lo")});
    // The packet's first byte is its length in words. Both buffers get the same bytes, so current
    // and desired values start out equal, and each needs room for up to 255 words.
    const size_t bytes = size_t(pkt[0]) * kVexaWordBytes;
    std::memcpy(mCurrent, pkt, bytes);
    std::memcpy(mDesired, pkt, bytes);
    mLastHigh = DesiredHigh();
    mLastLow = DesiredLow();
}

void QSVurizThresholdControl::InitMirrorCtrls(quint8 processor, quint8 module, quint32 channel)
{
    const QString where = QStringLiteral("void QSVurizThresholdControl::InitMirrorCtrls(quint8, quint8, quint32)");
    const quint32 guid = BlockPropGUID(processor, module, channel, kMirrorBlock,
                                       tr("Could not find threshold mirror prop for signal[%1] proc[%2]:mod[%3]"),
                                       where);
    // Members loaded before the control is made, because it is given their addresses.
    mLinkIcon = QIcon(QStringLiteral(":/corvane_global/gfx-common-link.png"));
    mUnlinkIcon = QIcon(QStringLiteral(":/corvane_global/gfx-common-unlink.png"));
    try {
        mMirrorCtrl = new CorvaneVexaBoolControl(mCache, guid, CorvaneVexaBoolControl::ButtonView, tr("On"), tr("Off"),
                                                 tr("Turn threshold mirroring OFF"), tr("Turn threshold mirroring ON"),
                                                 &mLinkIcon, &mUnlinkIcon, this, {});
    } catch (const CorvaneException&) {
        Fail(tr("[%1] - Could not find threshold mirror property [propGUID:%2]").arg(where, SignedGuid(guid)), where);
    }
}

void QSVurizThresholdControl::InitAutoThreshCtrls(quint8 processor, quint8 module, quint32 channel)
{
    const QString where =
        QStringLiteral("void QSVurizThresholdControl::InitAutoThreshCtrls(quint8, quint8, quint32)");
    const quint32 guid = BlockPropGUID(processor, module, channel, kAutoBlock,
                                       tr("Can't find auto threshold trigger prop for signal[%1] proc[%2]:mod[%3]"),
                                       where);
    try {
        mAutoThreshCtrl = new CorvaneVexaTriggerControl(mCache, guid, QString(), tr("Auto Threshold"),
                                                        tr("Auto-threshold this channel"), this, {});
    } catch (const CorvaneException&) {
        Fail(tr("Could not find auto-thresholding trigger property [propGUID:%1]").arg(SignedGuid(guid)), where);
    }
}

// Call once, after InitCtrls: it places the controls made there and installs this widget's layout,
// of which Qt allows one.
void QSVurizThresholdControl::SetupUI()
{
    auto* title = new QWidget(this);
    auto* titleLayout = new QHBoxLayout(title);
    titleLayout->setSpacing(3);
    titleLayout->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(tr("Thresholding"), title);
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    label->setStyleSheet(QStringLiteral("font: 9px;"));
    label->setMinimumHeight(14);
    label->setMaximumHeight(14);
    // Made without a parent; adding it to the layout gives it to title.
    titleLayout->addWidget(CorvaneWidget::NewHLine(nullptr, 0));
    titleLayout->addWidget(label);
    titleLayout->addWidget(CorvaneWidget::NewHLine(nullptr, 0));

    auto* controls = new QWidget(this);
    controls->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    auto* row = new QHBoxLayout(controls);
    row->setSpacing(0);
    row->setContentsMargins(0, 0, 6, 0);
    // This stretch and the equal one at the end share the spare width, which keeps the controls in
    // the middle.
    row->addStretch(1);
    mHiLoCtrl->setMinimumWidth(100);
    row->addWidget(mHiLoCtrl);
    row->addWidget(mMirrorCtrl);
    row->addSpacing(12);
    row->addWidget(CorvaneWidget::NewVLine(this, 40));
    row->addSpacing(8);
    mAutoThreshCtrl->setFixedHeight(20);
    row->addWidget(mAutoThreshCtrl);
    row->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 4, 0, 0);
    layout->addWidget(title);
    layout->addWidget(controls);
    layout->addStretch(1);

    // Registered once: a colour set by the owner before stays.
    const float hi[3] = {1.0f, 0.0f, 0.0f};
    const float lo[3] = {1.0f, 0.4f, 0.4f};
    mColorScheme.Add(HiThreshClrName, hi, false);
    mColorScheme.Add(LoThreshClrName, lo, false);
}

void QSVurizThresholdControl::Connect()
{
    // Needs the controls from InitCtrls. A second call would connect each of them again, and
    // HandlePropertyChanged would then run twice for one change.
    for (CorvaneVexaPropertyControl* c : PropertyControls())
        connect(c, &CorvaneVexaPropertyControl::PropertyChanged, this,
                &QSVurizThresholdControl::HandlePropertyChanged);
}
