/*
 * Shows one tree entry per property set to the custom location, with a check box for each front
 * end that can stimulate, and edits the 32-bit mask behind it. SetFsProps() fills the tree, mProps
 * and mMasks in step, and OnConfirm() and OnCancel() rely on equal indices in them. Edits live
 * only in the check boxes until OnConfirm() sends the changed masks, while OnCancel() restores the
 * boxes from mMasks. SetFsFrontEnds() empties the tree, so SetFsProps() has to follow it. Code
 * that changes items detaches the itemChanged handler first, because it would react to those
 * changes as to clicks.
 */
#include "CustomFastSettleControl.h"

#include "VexaCache.h"
#include "VexaPacket.h"
#include "VexaPropertyRecords.h"
#include "ui_CustomFastSettleControl.h"

#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QtEndian>

#include <cstring>
#include <vector>

namespace {

// The first text is also the start of the second, so a search for it matches both labels;
// ReadLocation() narrows the matches to combo boxes.
const QString LocationLabel = QStringLiteral("Fast Settle Stim");
const QString CustomLabel = QStringLiteral("Fast Settle Stim Custom");
constexpr int MaskEnd = kVexaValueOffset + 4;  // packet bytes up to the end of the mask word
constexpr int ComboLabelAt = kVexaValueOffset + 8;
constexpr int ComboLabelMax = kVexaLabelLen;
constexpr quint8 ComboBoxType = 7;

// The label text and current item of a combo-box property, read in place
// within its packet; false when the property is no combo box.
bool ReadLocation(const VexaCache* cache, quint32 guid, QString* label, quint16* current)
{
    const int size = cache->PropPktSize(guid);
    const auto* part = reinterpret_cast<const quint8*>(cache->PropSHMEM(guid));
    // The size counts from the start of the packet. One that ends exactly where the label begins
    // passes, and its label reads as empty.
    if (!part || size < ComboLabelAt || part[1] != ComboBoxType)
        return false;
    // The property part starts 12 bytes into the packet.
    const quint8* packet = part - kVexaPropertyOffset;
    *current = qFromLittleEndian<quint16>(packet + kVexaValueOffset);
    // Limited by the label field and by the end of the packet, so a text without a terminator is
    // not read past either.
    const int len = qMin(ComboLabelMax, size - ComboLabelAt);
    const char* text = reinterpret_cast<const char*>(packet + ComboLabelAt);
    *label = QString::fromLatin1(text, int(qstrnlen(text, uint(len))));
    return true;
}

} // namespace

CustomFastSettleControl::CustomFastSettleControl(VexaCache* cache, QList<unsigned int> props, QWidget* parent,
                                                 QMap<QString, QVariant> settings)
    : CorvaneWidget(cache, parent, settings), mUi(new Ui_CustomFastSettleControl)
{
    mUi->setupUi(this);
    SetupUI();
    Connect();
    SetFsProps(props);
}

CustomFastSettleControl::~CustomFastSettleControl() = default;

void CustomFastSettleControl::SetupUI()
{
    mUi->treeWidget->header()->hide();
    // Transparent and without focus outline, but not through the palette
    // or a style sheet: the check boxes are drawn in the base colour.
    mUi->treeWidget->viewport()->setAutoFillBackground(false);
    mUi->treeWidget->setFrameShape(QFrame::NoFrame);
    mUi->treeWidget->setFocusPolicy(Qt::NoFocus);
    mUi->button_Edit->show();
    mUi->button_Confirm->hide();
    mUi->button_Cancel->hide();
    TreeItemsEnabled(false);
}

void CustomFastSettleControl::Connect()
{
    SetHandlerAttached(true);
    connect(mUi->button_Edit, &QPushButton::clicked, this, &CustomFastSettleControl::OnEdit);
    connect(mUi->button_Confirm, &QPushButton::clicked, this, &CustomFastSettleControl::OnConfirm);
    connect(mUi->button_Cancel, &QPushButton::clicked, this, &CustomFastSettleControl::OnCancel);
}

void CustomFastSettleControl::SetHandlerAttached(bool on)
{
    // mAttached mirrors the connection. Without this test a second connect would run the handler
    // twice for each change. Callers can save the state, detach and restore it, even when one such
    // method calls another.
    if (on == mAttached)
        return;
    mAttached = on;
    if (on)
        connect(mUi->treeWidget, &QTreeWidget::itemChanged, this, &CustomFastSettleControl::OnFrontEndCheckbox);
    else
        disconnect(mUi->treeWidget, &QTreeWidget::itemChanged, this, &CustomFastSettleControl::OnFrontEndCheckbox);
}

QTreeWidget* CustomFastSettleControl::Tree() const
{
    return mUi->treeWidget;
}

bool CustomFastSettleControl::IsEditing() const
{
    // The confirm button doubles as the edit state. isHidden() is asked because isVisible() would
    // also be false while the window itself is not shown.
    return !mUi->button_Confirm->isHidden();
}

quint32 CustomFastSettleControl::MaskBit(quint8 port, quint8 slot)
{
    // The mask word has room for ports 0-7 and slots 0-3 only.
    if (port > 7 || slot > 3)
        return 0;
    // Four bits per port, one for each slot: port 2, slot 3 is bit 11, or 0x800. The 0 returned
    // above adds nothing to a mask and tests as unchecked.
    return 1u << (4 * port + slot);
}

quint32 CustomFastSettleControl::ModuleBit(quint8 module) const
{
    return MaskBit(mCache->Port(mProcId, module), mCache->Slot(mProcId, module));
}

quint32 CustomFastSettleControl::CustomMaskGuid(quint8 module) const
{
    // Aligned because the bytes are read through a descriptor struct below.
    alignas(4) quint8 desc[kVexaMaxPacketBytes] = {};
    if (!mCache->ModuleScopedPropDescBySubLabel(mProcId, module, CustomLabel, desc, 0))
        return 0;
    const quint16 id = reinterpret_cast<const VexaModuleScopePropertyDesc*>(desc)->firstItem;
    const quint32 guid = quint32(mProcId) << 24 | quint32(module) << 16 | id;
    // A packet too short for the whole mask word counts as no property, so a non-zero result means
    // the four mask bytes lie within it. The property can still change later, which is why
    // OnConfirm() asks for the size again.
    return mCache->PropPktSize(guid) >= MaskEnd ? guid : 0;
}

bool CustomFastSettleControl::ReadMask(quint8 module, quint32* mask) const
{
    // On failure the caller's mask stays untouched.
    const quint32 guid = CustomMaskGuid(module);
    const auto* part = reinterpret_cast<const quint8*>(guid ? mCache->PropSHMEM(guid) : nullptr);
    if (!part)
        return false;
    *mask = qFromLittleEndian<quint32>(part + (kVexaValueOffset - kVexaPropertyOffset));
    return true;
}

// The tree keeps only names, so this is the way back from an item to its module. It needs distinct
// names: of two equal ones the lower module number is found. An unknown name gives 0.
quint8 CustomFastSettleControl::ModuleByName(const QString& name) const
{
    for (auto it = mFrontEnds.cbegin(); it != mFrontEnds.cend(); ++it)
        if (it.value() == name)
            return it.key();
    return 0;
}

// With four children, none checked gives unchecked, four give checked and one to three give
// partial. An entry without children is unchecked; the first test catches it before 0 of 0 could
// count as all.
void CustomFastSettleControl::SetParentState(QTreeWidgetItem* parent)
{
    const int n = parent->childCount();
    int checked = 0;
    for (int i = 0; i < n; ++i)
        if (parent->child(i)->checkState(0) == Qt::Checked)
            ++checked;
    Qt::CheckState state = Qt::PartiallyChecked;
    if (n == 0 || checked == 0)
        state = Qt::Unchecked;
    else if (checked == n)
        state = Qt::Checked;
    parent->setCheckState(0, state);
}

bool CustomFastSettleControl::SetFsFrontEnds(QMap<unsigned char, QString> frontEnds, unsigned char proc)
{
    // The old mProps and mMasks stay until SetFsProps() runs; the count tests in OnConfirm() and
    // OnCancel() stop a mismatch with the emptied tree.
    const bool attached = mAttached;
    SetHandlerAttached(false);
    mUi->treeWidget->clear();
    SetHandlerAttached(attached);
    mProcId = proc;
    mFrontEnds = frontEnds;
    return true;
}

void CustomFastSettleControl::SetFsProps(QList<unsigned int> props)
{
    mUi->main_widget->setVisible(!props.isEmpty());
    mProps.clear();
    mUi->treeWidget->clear();
    mMasks.clear();
    SetHandlerAttached(false);

    for (unsigned int guid : qAsConst(props)) {
        QString label;
        quint16 current = 0;
        if (!ReadLocation(mCache, guid, &label, &current) || !label.contains(LocationLabel, Qt::CaseSensitive)
            || current != CustomLocationItem)
            continue;
        // Bits 16 to 23 of the property's address: 0x01030010 belongs to module 3.
        const quint8 module = quint8(guid >> 16);
        quint32 mask = 0;
        // A module without a usable mask property has nothing to edit.
        if (!ReadMask(module, &mask))
            continue;
        // Added only after the last test that can skip the property, together with its tree entry,
        // so index i means the same property in all three.
        mProps << guid;
        mMasks << mask;
        auto* entry = new QTreeWidgetItem(mUi->treeWidget, QStringList{mFrontEnds.value(module)});
        for (auto it = mFrontEnds.cbegin(); it != mFrontEnds.cend(); ++it) {
            if (!mCache->ModuleHasStim(mProcId, it.key()))
                continue;
            auto* child = new QTreeWidgetItem(entry, QStringList{it.value()});
            child->setCheckState(0, (mask & ModuleBit(it.key())) ? Qt::Checked : Qt::Unchecked);
        }
        SetParentState(entry);
        entry->setExpanded(true);
    }

    if (!mProps.isEmpty()) {
        SetHandlerAttached(true);
        // Qt creates items enabled, so a refill outside editing has to disable them again, and one
        // during editing keeps them usable.
        TreeItemsEnabled(IsEditing());
    }
}

void CustomFastSettleControl::TreeItemsEnabled(bool enabled)
{
    const bool attached = mAttached;
    SetHandlerAttached(false);
    // Only the top-level entries are switched, as Qt disables the children of a disabled item with
    // it. Changing flags also emits itemChanged, hence the detached handler.
    for (int i = 0; i < mUi->treeWidget->topLevelItemCount(); ++i) {
        QTreeWidgetItem* entry = mUi->treeWidget->topLevelItem(i);
        Qt::ItemFlags flags = entry->flags();
        entry->setFlags(enabled ? flags | Qt::ItemIsEnabled : flags & ~Qt::ItemIsEnabled);
    }
    SetHandlerAttached(attached);
}

void CustomFastSettleControl::OnFrontEndCheckbox(QTreeWidgetItem* item, int column)
{
    if (!item)
        return;
    const bool attached = mAttached;
    SetHandlerAttached(false);
    // A changed child only has its entry's state counted again. An entry without children goes
    // back to unchecked. An entry set to checked or unchecked passes that on to all its children,
    // while a partial state is left alone because it has no single value to pass on.
    if (item->childCount() == 0 && item->parent()) {
        SetParentState(item->parent());
    } else if (item->childCount() == 0) {
        item->setCheckState(column, Qt::Unchecked);
    } else if (item->checkState(0) != Qt::PartiallyChecked) {
        const Qt::CheckState state = item->checkState(column);
        for (int i = 0; i < item->childCount(); ++i)
            item->child(i)->setCheckState(column, state);
    }
    SetHandlerAttached(attached);
}

void CustomFastSettleControl::SetEditing(bool on)
{
    mUi->button_Edit->setVisible(!on);
    mUi->button_Confirm->setVisible(on);
    mUi->button_Cancel->setVisible(on);
    TreeItemsEnabled(on);
}

void CustomFastSettleControl::OnEdit()
{
    SetEditing(true);
}

void CustomFastSettleControl::OnConfirm()
{
    QTreeWidget* tree = mUi->treeWidget;
    // Without equal counts, index i would pair an entry with another property's mask.
    if (tree->topLevelItemCount() != mProps.size())
        return;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* entry = tree->topLevelItem(i);
        // Built anew from the checked children: port 0, slot 0 and port 1, slot 1 give 0x01 | 0x20
        // = 0x21.
        quint32 mask = 0;
        for (int c = 0; c < entry->childCount(); ++c)
            if (entry->child(c)->checkState(0) == Qt::Checked)
                mask |= ModuleBit(ModuleByName(entry->child(c)->text(0)));
        // Untouched entries send nothing.
        if (mask == mMasks.at(i))
            continue;
        const quint32 guid = CustomMaskGuid(ModuleByName(entry->text(0)));
        const int size = guid ? mCache->PropPktSize(guid) : 0;
        // A property skipped here or below keeps its old value in mMasks, so the next confirmation
        // still sees a difference and OnCancel() still brings the old boxes back.
        if (size < MaskEnd)
            continue;
        std::vector<quint8> pkt(size_t(kVexaMaxPacketBytes), 0);
        // The request carries a whole packet, so the property's packet is fetched first and only
        // its four mask bytes are replaced.
        if (!mCache->SettledPropPkt(guid, pkt.data()))
            continue;
        qToLittleEndian<quint32>(mask, pkt.data() + kVexaValueOffset);
        VexaCache::SendConfigReq(reinterpret_cast<const VexaConfigPacket*>(pkt.data()), Vexa::AddressModeClear);
        // From now on this mask is the one OnCancel() returns to, and confirming it again sends
        // nothing.
        mMasks[i] = mask;
    }
    SetEditing(false);
}

void CustomFastSettleControl::OnCancel()
{
    QTreeWidget* tree = mUi->treeWidget;
    if (tree->topLevelItemCount() != mMasks.size())
        return;
    SetHandlerAttached(false);
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* entry = tree->topLevelItem(i);
        for (int c = 0; c < entry->childCount(); ++c) {
            QTreeWidgetItem* child = entry->child(c);
            // The reverse of OnConfirm(): 0x21 checks the front ends at port 0, slot 0 and port 1,
            // slot 1 and unchecks the others.
            const bool on = (mMasks.at(i) & ModuleBit(ModuleByName(child->text(0)))) != 0;
            child->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
        }
        // Comes after the loop, since the entry's state is counted from its children.
        SetParentState(entry);
    }
    SetHandlerAttached(true);
    SetEditing(false);
}
