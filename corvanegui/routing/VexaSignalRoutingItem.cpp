/*
 * Keeps one output's controls in step with a local copy of its connection property and emits a
 * request when the user's choice differs from that copy. The poll and the user's slots lead to
 * UpdateSignalCombo, which rebuilds the signal list from the picked source, and to
 * UpdatePropertyToMatchControls, which compares the selected entry with the copy. A change of the
 * copy takes the opposite way, through HandleRoutingChange into the controls. These updates
 * disconnect the enable, picker and list slots around their own changes, so that showing a routing
 * is not taken for a user's choice.
 */
#include "VexaSignalRoutingItem.h"

#include "ChannelCombo.h"
#include "CorvaneComboPopup.h"
#include "CorvaneException.h"
#include "VexaCache.h"
#include "VexaLogger.h"
#include "VexaPropertyRecords.h"
#include "VexaSignalMetadata.h"
#include "VexaSignalSet.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QLabel>

#include <cstddef>
#include <cstring>

// HandleRoutingChange recognises this placeholder by the part "-no", which the text therefore has
// to keep.
const char* const VexaSignalRoutingItem::NoSignalsText = "-no signals-";

namespace {

const char kWhere[] =
    "VexaSignalRoutingItem::VexaSignalRoutingItem(const VexaCache *, VexaSignalSet *, QString, quint32, QObject *)";

// Module byte (value byte 0 of a module descriptor) of a processor's own
// analog and digital I/O modules.
constexpr quint8 kAnalogIoModule = 33;
// Both bytes count only under the combined front end label, which does not tell the two kinds
// apart; a label naming one kind decides without them.
constexpr quint8 kDigitalIoModule = 34;

// Flag of a source descriptor that keeps it out of the picker.
constexpr quint16 kInactiveSource = 0x0004;
// Module types whose signals feed no output: digital inputs, and for a
// digital output also analog inputs.
constexpr quint16 kDigitalInputModules = 5;
constexpr quint16 kAnalogInputModules = 4;

// Packet bytes of the input connection's fields.
constexpr int kExpectedTypeAt = kVexaValueOffset;
constexpr int kSourceAt = kVexaPropertyOffset + int(offsetof(VexaInputConnectionDesc, sourceProcessor));
constexpr int kSignalIndexAt = kVexaPropertyOffset + int(offsetof(VexaInputConnectionDesc, sourceNetwork));
// First byte past the two-byte signal index. A shorter copy has no complete source.
constexpr int kSourceEnd = kSignalIndexAt + 2;

// Logs the messages as one text and throws them as a list. Because it never returns, OutputTypeOf
// can end in a call to it without a return value.
[[noreturn]] void Fail(const QStringList& messages)
{
    VexaLogger::LogError(messages.join(QLatin1Char('\n')), QLatin1String(kWhere), false);
    throw CorvaneException(messages, QLatin1String(kWhere));
}

// Clearing the low 16 bits of the output's GUID gives the GUID of its module descriptor:
// 0x02051003 becomes 0x02050000. The module's label then settles the type.
VexaSignalRoutingItem::OutputType OutputTypeOf(const VexaCache* cache, quint32 outputGUID)
{
    const VexaConfigPacket* md = cache->PropPktSHMEM(outputGUID & 0xFFFF0000u);
    if (!md)
        Fail({QStringLiteral("Could not determine output hardware type!")});
    const QString label =
        VexaCache::PktText(md, kVexaPropertyOffset + int(offsetof(VexaModuleDesc, moduleLabel)), kVexaLabelLen);
    // -1 stands for a packet that ends before its first value byte. It equals neither module byte,
    // so a combined label then ends in Fail.
    const int moduleByte = VexaPacketBytes(&md->header) > kVexaValueOffset ? md->value[0] : -1;
    const bool combined = label.contains(QLatin1String("analog+digital io front end"));
    if (label.contains(QLatin1String("analog IO front end")) || (combined && moduleByte == kAnalogIoModule))
        return VexaSignalRoutingItem::AnalogOutput;
    // The comparison must respect case: "analog+digital io front end" would otherwise contain
    // "digital IO front end", and a combined module with a byte such as 40 would pass as digital
    // instead of failing.
    if (label.contains(QLatin1String("digital IO front end")) || (combined && moduleByte == kDigitalIoModule))
        return VexaSignalRoutingItem::DigitalOutput;
    Fail({QStringLiteral("Could not determine output type!")});
}

} // namespace

VexaSignalRoutingItem::VexaSignalRoutingItem(const VexaCache* cache, VexaSignalSet* set, QString label,
                                             quint32 propGUID, QObject* parent)
    : QObject(parent), mCache(cache), mSignalSet(set), mOutputGUID(propGUID)
{
    // Both null arguments are collected before failing, so one exception names them both.
    QStringList missing;
    if (!cache)
        missing << QStringLiteral("VexaCache was NULL!");
    if (!set)
        missing << QStringLiteral("VexaSignalSet was NULL!");
    if (!missing.isEmpty())
        Fail(missing);
    // Checked before any control exists, so that a refused row leaves
    // nothing behind.
    if (!UpdateConnectionProperty())
        Fail({QStringLiteral("property [%1] is invalid!").arg(propGUID)});
    mOutputType = OutputTypeOf(cache, propGUID);

    mEnableBox = new QCheckBox;
    mOutputLabel = new QLabel(label);
    mTrackingBox = new QCheckBox;
    mSourcePicker = new ChannelCombo(cache, set, false);
    mSignalCombo = new QComboBox;
    mListView = mSignalCombo->view();
    CorvaneComboPopup::FitToItems(mSignalCombo);

    mSourcePicker->SetStreamExclusionFlags(kInactiveSource);
    mSourcePicker->SetShowSrcLabel(false);
    if (mOutputType == DigitalOutput) {
        mSourcePicker->AddStreamTypeRequirement(Vexa::StreamSpike);
        mSourcePicker->AddStreamTypeRequirement(Vexa::StreamNevLegacy);
    }
    // The table's set: these hold for every row of the table.
    set->SetModTypeFilterMode(VexaSignalSet::FilterExclude);
    set->AddModTypeFilter(kDigitalInputModules);
    if (mOutputType == DigitalOutput)
        set->AddModTypeFilter(kAnalogInputModules);
    set->SetModuleLabelFilterMode(VexaSignalSet::FilterExclude);
    set->AddModuleLabelFilter(QStringLiteral("vond-32 front end"));
    set->AddModuleLabelFilter(QStringLiteral("Vond-32 Processing Module"));

    InitCtrls();
    // The low 24 bits hold module, stream and index. A source of 0x02000000 names a processor
    // alone and leaves the row off, while 0x02050311 switches it on if the picker has the signal's
    // source. A request emitted in here reaches no listener, as the table connects after
    // construction; the poll repeats it while the difference lasts.
    if ((OutputSignal() & 0x00FFFFFFu) == 0)
        UpdateControls();
    else
        HandleRoutingChange();
    Connect();
}

VexaSignalRoutingItem::~VexaSignalRoutingItem()
{
    // A grid may have taken (and already deleted) the controls.
    delete mEnableBox.data();
    delete mOutputLabel.data();
    delete mTrackingBox.data();
    delete mSourcePicker.data();
    delete mSignalCombo.data();
}

// ---------------------------------------------------------------------------
// The property copy

int VexaSignalRoutingItem::CopyBytes() const
{
    // Limits the length stated by the header to the buffer, so the offset checks built on it also
    // bound the reads of mPkt.
    return qMin(VexaPacketBytes(reinterpret_cast<const VexaPacketHeader*>(mPkt)), kVexaMaxPacketBytes);
}

quint32 VexaSignalRoutingItem::CopyTime() const
{
    return reinterpret_cast<const VexaPacketHeader*>(mPkt)->time;
}

// Reads into a local buffer and overwrites mPkt only after the type check, so a failed read keeps
// the last good copy and with it the signal the row compares against.
bool VexaSignalRoutingItem::UpdateConnectionProperty()
{
    alignas(4) quint8 pkt[kVexaMaxPacketBytes];
    if (!mCache->PropPkt(mOutputGUID, pkt) ||
        reinterpret_cast<const VexaConfigPacket*>(pkt)->property.type != Vexa::TypeInputConnectionDesc)
        return false;
    std::memcpy(mPkt, pkt, sizeof pkt);
    return true;
}

quint32 VexaSignalRoutingItem::OutputSignal() const
{
    // A copy too short for the source fields names no signal.
    if (CopyBytes() < kSourceEnd)
        return 0;
    // Processor 2, module 5, stream 3 and index 17 combine to 0x02050311.
    quint16 index = 0;
    std::memcpy(&index, mPkt + kSignalIndexAt, sizeof index);
    return quint32(mPkt[kSourceAt]) << 24 | quint32(mPkt[kSourceAt + 1]) << 16 | quint32(mPkt[kSourceAt + 2]) << 8 |
           index;
}

quint8 VexaSignalRoutingItem::ExpectedStreamType() const
{
    // For a result of 0 IsListed accepts no stream, so such a row lists no signals.
    return CopyBytes() > kExpectedTypeAt ? mPkt[kExpectedTypeAt] : 0;
}

quint32 VexaSignalRoutingItem::SignalSource(quint32 signalGUID) const
{
    // value() yields a null pointer for an unknown GUID, so a routed signal that the set lacks has
    // source 0.
    const VexaSignalMetadata* md = mSignalSet->Signals().value(signalGUID);
    return md ? md->mSourceGUID : 0;
}

// 0 means no choice: either nothing is selected or the entry is the placeholder, whose missing
// item data converts to 0.
quint32 VexaSignalRoutingItem::CurrentEntrySignal() const
{
    return mSignalCombo->currentIndex() < 0 ? 0 : mSignalCombo->currentData().toUInt();
}

// ---------------------------------------------------------------------------
// Connections

void VexaSignalRoutingItem::SetEnableConnected(bool connected)
{
    // The calls are not counted: one call with false disconnects however often true was passed,
    // and Qt::UniqueConnection keeps repeated calls with true from running the slot twice per
    // click.
    if (connected)
        connect(mEnableBox, &QCheckBox::toggled, this, &VexaSignalRoutingItem::OnRoutingEnableClicked,
                Qt::UniqueConnection);
    else
        disconnect(mEnableBox, &QCheckBox::toggled, this, &VexaSignalRoutingItem::OnRoutingEnableClicked);
}

void VexaSignalRoutingItem::SetPickerConnected(bool connected)
{
    if (connected)
        connect(mSourcePicker, &ChannelCombo::ChannelChanged, this, &VexaSignalRoutingItem::OnChannelChanged,
                Qt::UniqueConnection);
    else
        disconnect(mSourcePicker, &ChannelCombo::ChannelChanged, this, &VexaSignalRoutingItem::OnChannelChanged);
}

void VexaSignalRoutingItem::SetSignalComboConnected(bool connected)
{
    const auto changed = QOverload<int>::of(&QComboBox::currentIndexChanged);
    if (connected)
        connect(mSignalCombo, changed, this, &VexaSignalRoutingItem::OnSigChanged, Qt::UniqueConnection);
    else
        disconnect(mSignalCombo, changed, this, &VexaSignalRoutingItem::OnSigChanged);
}

// The tracking box is connected here and stays connected, so unchecking it from
// HandleRoutingChange or Update also runs OnTrackingEnableClicked.
void VexaSignalRoutingItem::Connect()
{
    SetEnableConnected(true);
    connect(mTrackingBox, &QCheckBox::toggled, this, &VexaSignalRoutingItem::OnTrackingEnableClicked,
            Qt::UniqueConnection);
    SetPickerConnected(true);
    SetSignalComboConnected(true);
}

// Has to run before Connect, so that setting the boxes calls no slot. The filter on the list view
// is what keeps mListClosed current.
void VexaSignalRoutingItem::InitCtrls()
{
    mEnableBox->setChecked(false);
    mTrackingBox->setEnabled(false);
    mTrackingBox->setChecked(false);
    mSourcePicker->setEnabled(false);
    mSignalCombo->setEnabled(false);
    mSourcePicker->setAttribute(Qt::WA_MacShowFocusRect, false);
    mSignalCombo->installEventFilter(this);
    mListView->installEventFilter(this);
}

// ---------------------------------------------------------------------------
// Showing the acknowledged routing

void VexaSignalRoutingItem::HandleRoutingChange()
{
    const quint32 cur = OutputSignal();
    // Left connected, a picker change would rebuild the list around the new source's default and
    // request that, and a toggled Enable box would send a request of its own, both overriding the
    // routing being shown.
    SetPickerConnected(false);
    SetEnableConnected(false);

    const quint32 src = SignalSource(cur);
    const quint32 prev = mSourcePicker->SelectedChannel();
    // The source may have appeared since the picker was last filled, so the picker is refreshed
    // once before the routing is given up as not showable.
    if (!mSourcePicker->HasChannel(src))
        mSourcePicker->Update(false);
    const bool routed = mSourcePicker->HasChannel(src) && (cur & 0x00FFFFFFu) != 0;

    mSourcePicker->SetEditable(routed);
    if (mEnableBox->isChecked() != routed)
        mEnableBox->setChecked(routed);
    // Has to precede UpdateSignalCombo, which takes its source from the picker's selection.
    if (prev != src)
        mSourcePicker->SelectChannel(src);
    // A routing made elsewhere shows the list as the user's own would.
    mSignalCombo->setVisible(routed);
    UpdateSignalCombo(routed ? cur : 0, true);

    mSourcePicker->setEnabled(routed && !mTrackingBox->isChecked());
    mSignalCombo->setEnabled(routed && mSignalCombo->count() > 0 &&
                             !mSignalCombo->itemText(0).contains(QLatin1String("-no")));
    mTrackingBox->setEnabled(routed);
    if (!routed)
        mTrackingBox->setChecked(false);

    SetPickerConnected(true);
    SetEnableConnected(true);
}

void VexaSignalRoutingItem::UpdateControls()
{
    const bool on = mEnableBox->isChecked();
    const bool editable = on && !mTrackingBox->isChecked();
    mSourcePicker->SetEditable(editable);
    mSourcePicker->setEnabled(editable);
    mSignalCombo->setVisible(on);
    mTrackingBox->setEnabled(on);
    UpdateSignalCombo(0, false);
}

// Rebuilds the entries for the picked source, selects one and requests it if it differs from the
// copy. With matchProperty false the choice is preferredSignal or, for 0, the source's default;
// with true it follows the acknowledged signal.
void VexaSignalRoutingItem::UpdateSignalCombo(quint32 preferredSignal, bool matchProperty)
{
    // Never under an open list.
    if (!mListClosed)
        return;
    const quint32 src = mSourcePicker->SelectedChannel();
    const QList<VexaSignalMetadata*> routable = RoutableSignals(src, mOutputType);

    // Clearing and filling move the current index, and each move would reach OnSigChanged as a
    // choice. The single comparison at the end takes the place of those calls.
    SetSignalComboConnected(false);
    QStringList before;
    for (int i = 0; i < mSignalCombo->count(); ++i)
        before << mSignalCombo->itemText(i);
    const int beforeIdx = mSignalCombo->currentIndex();
    mSignalCombo->clear();

    // The default need not be among the entries, because DefaultSignal asks neither IsRoutable nor
    // IsListed. wantedIdx then stays -1, which clears the selection and requests nothing.
    const quint32 wanted = preferredSignal ? preferredSignal : DefaultSignal(src);
    int wantedIdx = -1;
    const quint8 expected = ExpectedStreamType();
    QStringList texts;
    for (const VexaSignalMetadata* signal : routable) {
        if (!IsListed(*signal, expected, mCache->SignalIsPublished(signal->mGUID)))
            continue;
        if (signal->mGUID == wanted)
            wantedIdx = texts.size();
        texts << EntryText(*signal);
        mSignalCombo->addItem(texts.last(), uint(signal->mGUID));
    }
    const int entries = texts.size();
    const bool same = texts == before;

    // Lists are compared by text, not by GUID, so a channel with the same entries keeps the
    // position: with "LFP" and "Raw" before and after and index 1 chosen, index 1 stays and now
    // means the new channel's raw signal. The wanted signal counts only when the texts differ.
    if (!matchProperty) {
        if (entries == 0)
            mSignalCombo->addItem(QLatin1String(NoSignalsText));
        else
            mSignalCombo->setCurrentIndex(same ? beforeIdx : wantedIdx);
    } else {
        // Looked up among the routable signals, not the listed ones, so an acknowledged signal
        // that IsListed turns down still supplies a text to match.
        QString target;
        const quint32 routedSignal = OutputSignal();
        for (const VexaSignalMetadata* signal : routable) {
            if (signal->mGUID == routedSignal) {
                target = EntryText(*signal);
                break;
            }
        }
        // The last entry containing the target wins; an empty target is in
        // every text.
        for (int i = 0; i < entries; ++i) {
            if (texts[i].contains(target))
                mSignalCombo->setCurrentIndex(i);
        }
    }
    mSignalCombo->setEnabled(mEnableBox->isChecked() && entries > 0);
    SetSignalComboConnected(true);
    UpdatePropertyToMatchControls(false);
}

// Signal 0 goes out only with always set, which is how switching a row off is requested. Without
// it nothing is sent once the copy names the selected signal, so the poll stops asking after the
// acknowledgement.
void VexaSignalRoutingItem::UpdatePropertyToMatchControls(bool always)
{
    const quint32 sel = mEnableBox->isChecked() ? CurrentEntrySignal() : 0;
    if (sel != 0 && sel != OutputSignal()) {
        emit RoutingChangeRequest(mOutputGUID, sel);
        return;
    }
    if (always)
        emit RoutingChangeRequest(mOutputGUID, sel);
}

// ---------------------------------------------------------------------------
// The user's actions

void VexaSignalRoutingItem::OnRoutingEnableClicked(bool routingEnabled)
{
    UpdateConnectionProperty();
    // The acknowledged routing is shown first. UpdateControls then rebuilds the same texts and so
    // keeps that entry instead of moving to the default.
    if (OutputSignal() != 0 && routingEnabled && mCache->SignalDescPropGUID(OutputSignal()) != 0)
        HandleRoutingChange();
    UpdateControls();
    UpdatePropertyToMatchControls(true);
    if (!routingEnabled)
        mTrackingBox->setEnabled(false);
}

void VexaSignalRoutingItem::OnChannelChanged(quint32)
{
    UpdateSignalCombo(0, false);
}

void VexaSignalRoutingItem::OnSigChanged(int)
{
    UpdatePropertyToMatchControls(false);
}

// A focus of 0 or a source the picker lacks leaves the selection alone. Both callers rebuild the
// signal list afterwards.
void VexaSignalRoutingItem::FollowFocus()
{
    mFocus.Read(mCache);
    const quint32 focused = mFocus.SourceGUID();
    if (focused != 0 && mSourcePicker->HasChannel(focused))
        mSourcePicker->SelectChannel(focused);
}

void VexaSignalRoutingItem::OnTrackingEnableClicked(bool trackingEnabled)
{
    if (trackingEnabled)
        FollowFocus();
    UpdateSignalCombo(0, false);
    // A row that is off keeps its picker disabled.
    mSourcePicker->setEnabled(!trackingEnabled && mEnableBox->isChecked());
}

// ---------------------------------------------------------------------------
// The poll

void VexaSignalRoutingItem::Update()
{
    mSourcePicker->Update(false);
    const quint32 ts = mCache->PropTimeStamp(mOutputGUID);
    // Taken before the copy is refreshed, so a row that HandleRoutingChange switches on below gets
    // its focus and list handling from the next poll.
    const bool on = mEnableBox->isChecked();
    // A row that is off copies its property only when the time stamp moved.
    if (on || ts != CopyTime()) {
        const quint32 before = OutputSignal();
        UpdateConnectionProperty();
        if (OutputSignal() != before)
            HandleRoutingChange();
    }
    if (on && !mSignalCombo->hasMouseTracking()) {
        if (mTrackingBox->isChecked())
            FollowFocus();
        UpdateSignalCombo(0, false);
        // UpdateSignalCombo ends in the same comparison but returns early under an open list; this
        // call repeats a pending choice in that case too.
        UpdatePropertyToMatchControls(false);
    }
    // Reads the box anew, because HandleRoutingChange may have switched the row off in this poll.
    if (!mEnableBox->isChecked())
        mTrackingBox->setChecked(false);
}

bool VexaSignalRoutingItem::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == mListView && mListView) {
        if (event->type() == QEvent::Show) {
            // Has to come before the flag is cleared, or UpdateSignalCombo would return at once
            // and the list would open with old entries. From then until Hide the entries stay as
            // they are.
            UpdateSignalCombo(CurrentEntrySignal(), false);
            mListClosed = false;
        } else if (event->type() == QEvent::Hide) {
            mListClosed = true;
        }
    }
    // The events are only watched; false lets the list handle them as usual.
    return false;
}
