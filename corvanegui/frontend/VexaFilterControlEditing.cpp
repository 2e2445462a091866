// VexaFilterControl: the user's filter choices, which become config requests
// (for every row of the same type and stream when "same type" is on), and
// the refresh that shows the instrument's selections again.
#include "VexaFilterControl.h"

#include "FilterPackets.h"
#include "VexaCache.h"
#include "VexaLogger.h"
#include "VexaPropertyRecords.h"
#include "ui_VexaFilterControl.h"

#include <QComboBox>
#include <QTableWidget>

#include <cstddef>

namespace {

// Turns choices in the combos into config requests and redraws the rows from the cache.
// OnFltComboIdxChng hands the High-Pass and Low-Pass combos to the two Modify functions, which
// send through SetPropByItem, and the notch combo to SetPropFromCombo. Update goes the other way:
// it maps each selector's current item to combo entries through the groups and notch items
// recorded for the row. The mUpdating flag separates the two directions. The pointer returned here
// points into the copy, which must not be empty and must outlive it.
const VexaComboBox* Selector(const QByteArray& copy)
{
    return reinterpret_cast<const VexaComboBox*>(&FilterPackets::Packet(copy)->property);
}

} // namespace

// ---------------------------------------------------------------------------
// Refresh

bool VexaFilterControl::Update(bool)
{
    // Changing a combo's entries or index can emit change signals. While this flag is set
    // OnFltComboIdxChng returns at once, so a redraw is not taken for a user's choice and sent
    // back as a request.
    mUpdating = true;
    for (int r = 0; r < mRows.size(); ++r) {
        if (mCellGuids.contains(CellKey(r, ColHighPass)))
            UpdateHighLowPassSelection(r);
        if (mCellGuids.contains(CellKey(r, ColNotch)) && !mRows[r].notchItems.guids.isEmpty())
            UpdateNotchCell(r);
    }
    mUpdating = false;
    return true;
}

// Leaves the cell as it is when the selector or its current item cannot be read from the cache.
void VexaFilterControl::UpdateNotchCell(int row)
{
    const quint32 guid = mCellGuids.value(CellKey(row, ColNotch));
    const VexaConfigPacket* pkt = FilterPackets::InPlace(mCache, guid, Vexa::TypeComboBox);
    if (!pkt)
        return;
    const auto* selector = reinterpret_cast<const VexaComboBox*>(&pkt->property);
    const quint16 first = selector->firstItemPropId;
    const quint16 current = selector->currentItem;
    // An item shares the upper 16 bits of its selector's GUID and counts on from firstItemPropId
    // in the lower 16. For selector 0x00020010 with a first item of 0x0100, item 3 is 0x00020103.
    // The quint16 cast below keeps the sum from carrying into the upper half.
    const quint32 module = guid & 0xFFFF0000u;
    // Through rec the caller can tell an item that cannot be read (null) from one whose label is
    // empty; the returned text is empty in both cases.
    const auto itemLabel = [this, module, first](quint32 item, const VexaComboBoxItem** rec) {
        const VexaConfigPacket* p =
            FilterPackets::InPlace(mCache, module | quint16(first + item), Vexa::TypeComboBoxItem);
        if (rec)
            *rec = p ? reinterpret_cast<const VexaComboBoxItem*>(&p->property) : nullptr;
        return p ? VexaCache::PktText(p, kVexaPropertyOffset + int(offsetof(VexaComboBoxItem, label)), kVexaLabelLen)
                 : QString();
    };
    const VexaComboBoxItem* currentItem = nullptr;
    const QString text = itemLabel(current, &currentItem);
    if (!currentItem)
        return;
    // An empty string here means that there is no custom text to show, and the item's own label is
    // used instead.
    const QString custom =
        text.contains(QLatin1String("Custom")) ? CustomFltLabel(module | currentItem->refPropId) : QString();
    SetCellText(row, ColNotch, custom.isEmpty() ? text : custom);

    // Entry i stands for the selector's item notchItems.items[i]: a
    // selector may have items that are no filter.
    QComboBox* combo = mCellCombos.value(CellKey(row, ColNotch), nullptr);
    if (!combo)
        return;
    const FilterControlGuids& notch = mRows[row].notchItems;
    for (int i = 0; i < combo->count() && i < notch.items.size(); ++i) {
        if (combo->itemText(i).contains(QLatin1String("Custom"))) {
            if (!custom.isEmpty())
                combo->setItemText(i, custom);
        } else {
            const VexaComboBoxItem* rec = nullptr;
            const QString label = itemLabel(notch.items[i], &rec);
            if (rec && combo->itemText(i) != label)
                combo->setItemText(i, label);
        }
    }
    // With notch items 0, 2 and 3, current item 2 is entry 1. An item that is no filter gives -1,
    // which shows no entry. A combo with the focus is not moved, so a refresh does not change the
    // entry under the user's hands.
    const int entry = notch.items.indexOf(current);
    if (!combo->hasFocus() && combo->currentIndex() != entry)
        combo->setCurrentIndex(entry);
}

void VexaFilterControl::UpdateHighLowPassSelection(int row)
{
    ShowSelectorItem(row, false);
}

// Finds the key, group position and key index of the selector's current item and redraws both
// combos from them. Without force, a row that already shows all three is not refilled, so a
// refresh does not rebuild unchanged lists.
void VexaFilterControl::ShowSelectorItem(int row, bool force)
{
    if (!ValidRow(row))
        return;
    FilterControlRow& r = mRows[row];
    // A selector being rewritten is read at the next refresh.
    const QByteArray copy = FilterPackets::Copy(mCache, r.filterGuid, Vexa::TypeComboBox);
    if (copy.isEmpty() && !force)
        return;
    float key = 0;
    quint32 pos = 0;
    quint32 keyIdx = 0;
    // The three outputs are written only when a filter is found, so they must not be used before
    // the check below. An unreadable selector gets this far only with force and then counts as
    // having no filter.
    const quint32 filter = copy.isEmpty() ? 0 : FindMatchingSosGuid(Selector(copy)->currentItem, row, &key, &pos, &keyIdx);
    if (!filter) {
        // No entry stands for the instrument's item (one that is no filter,
        // or a selector that cannot be read): show none, rather than an item
        // the instrument does not run.
        r.highPassIdx = -1;
        r.lowPassIdx = -1;
        SetCellText(row, ColHighPass, GetHzString(r.highPassFreq));
        r.lowPassCombo->clear();
        r.highPassCombo->setCurrentIndex(-1);
        return;
    }
    // The position alone would not do, because it counts within one group: position 0 under one
    // key is another filter than position 0 under the next.
    if (!force && r.highPassFreq == key && r.lowPassIdx == int(pos) && r.highPassIdx == int(keyIdx)) {
        SetCombo(row, ColLowPass, LOW_PASS_SELECTOR_ID, r.lowPassCombo);
        return;
    }
    r.highPassIdx = int(keyIdx);
    // The key 9999999 is below 2^24, so a float holds it exactly and comparing with == is
    // reliable.
    if (key == LOW_PASS_CUSTOM) {
        // A custom filter's own cut-off is not its key.
        r.highPassFreq = key;
    } else {
        const QByteArray desc = FilterPackets::Copy(mCache, filter, Vexa::TypeSosFilterDesc);
        if (!desc.isEmpty())
            r.highPassFreq = reinterpret_cast<const VexaSosFilterDesc*>(&FilterPackets::Packet(desc)->property)->lowCutoff;
    }
    SetCellText(row, ColHighPass, GetHzString(r.highPassFreq));
    // This reads highPassFreq, which therefore has to be set first. The index is set afterwards,
    // because clearing the combo drops its current entry.
    FillLowPassCombo(row);
    r.lowPassIdx = int(pos);
    r.lowPassCombo->setCurrentIndex(r.lowPassIdx);
    r.highPassCombo->setCurrentIndex(r.highPassIdx);
}

// The group is found by its float key without any tolerance, so highPassFreq must equal the key
// exactly; otherwise the combo stays empty.
void VexaFilterControl::FillLowPassCombo(int row)
{
    FilterControlRow& r = mRows[row];
    r.lowPassCombo->clear();
    const auto group = r.groups.find(r.highPassFreq);
    if (group == r.groups.end())
        return;
    // Entry p stands for the group's item p: a filter that cannot be read
    // now keeps its entry under the label read at the build.
    for (int p = 0; p < group->second.guids.size(); ++p)
        r.lowPassCombo->addItem(StripLowPassString(FilterLabel(group->second.guids[p], group->second.labels[p])));
}

// ---------------------------------------------------------------------------
// Choices

int VexaFilterControl::RowOfCombo(QObject* obj, int col) const
{
    auto* combo = qobject_cast<QComboBox*>(obj);
    if (!combo)
        return -1;
    // A missing property converts to 0, which would pass for row 0 or column 0; the flags tell the
    // two apart.
    bool rowOk = false;
    bool colOk = false;
    const int row = combo->property("row").toInt(&rowOk);
    const int c = combo->property("col").toInt(&colOk);
    if (!rowOk || !colOk || c != col || !ValidRow(row) || !mUi->table_Main->item(row, c))
        return -1;
    return row;
}

// The row is used as an index without a check, so callers must pass a valid one.
QList<int> VexaFilterControl::Siblings(int row) const
{
    QList<int> rows;
    for (int r = 0; r < mRows.size(); ++r) {
        if (r != row && mRows[r].feType == mRows[row].feType && mRows[r].stream == mRows[row].stream)
            rows << r;
    }
    return rows;
}

void VexaFilterControl::OnFltComboIdxChng(int curr)
{
    auto* combo = qobject_cast<QComboBox*>(sender());
    // An index of -1 means that the combo shows no entry, which is not a choice. Outside a signal
    // sender() is null, and the call does nothing.
    if (mUpdating || !combo || curr < 0)
        return;
    const int col = combo->property("col").toInt();
    if (col == ColHighPass) {
        ModifyHighPassChange(curr, combo, mSameType);
    } else if (col == ColLowPass) {
        ModifyLowPassChange(curr, combo, mSameType);
    } else {
        SetPropFromCombo(combo);
        combo->setFocus(Qt::OtherFocusReason);
        int source = -1;
        // The cell key gives back row and column: key 20 is 20 / 7 = row 2 and 20 % 7 = column 6,
        // the notch column.
        for (auto it = mCellCombos.cbegin(); it != mCellCombos.cend(); ++it) {
            if (it.value() == combo && it.key() % ColumnCount == ColNotch)
                source = it.key() / ColumnCount;
        }
        if (mSameType && source >= 0) {
            const QTableWidgetItem* cell = mUi->table_Main->item(source, ColNotch);
            const QString text = cell ? cell->text() : QString();
            for (const int r : Siblings(source)) {
                QComboBox* sibling = mCellCombos.value(CellKey(r, ColNotch), nullptr);
                // A sibling without that entry is left alone: its own
                // entry would be sent instead.
                if (!sibling || combo->currentIndex() >= sibling->count())
                    continue;
                SetCellText(r, ColNotch, text);
                sibling->setCurrentIndex(combo->currentIndex());
                SetPropFromCombo(sibling);
            }
        }
    }
    UpdateCustom();
    UpdateView();
}

// A new cut-off starts at the first filter of its group, so the Low-Pass combo is refilled, set to
// entry 0, and that filter's item is requested. Siblings are called with recurse false; otherwise
// two matching rows would call each other without end.
void VexaFilterControl::ModifyHighPassChange(int curr, QObject* src, bool recurse)
{
    const int row = RowOfCombo(src, ColHighPass);
    if (row < 0 || curr < 0 || curr >= mRows[row].highPassFreqs.size())
        return;
    FilterControlRow& r = mRows[row];
    r.highPassFreq = r.highPassFreqs[curr];
    r.highPassIdx = curr;
    r.highPassCombo->setCurrentIndex(curr);
    r.lowPassIdx = 0;
    FillLowPassCombo(row);
    r.lowPassCombo->setCurrentIndex(0);
    const auto group = r.groups.find(r.highPassFreq);
    // What is sent is the item's number within the selector, not the combo index: for a group
    // holding items 4 and 7, item 4 is requested.
    if (group != r.groups.end() && !group->second.items.isEmpty())
        SetPropByItem(r.filterGuid, int(group->second.items.first()));
    if (mSameType && recurse) {
        for (const int s : Siblings(row))
            ModifyHighPassChange(curr, mRows[s].highPassCombo, false);
    }
    // Each sibling call ends by focusing its own combo, so the focus is taken back last.
    // CustomFltsToEdit depends on it to find the combo the user is working with.
    static_cast<QComboBox*>(src)->setFocus(Qt::OtherFocusReason);
}

void VexaFilterControl::ModifyLowPassChange(int curr, QObject* src, bool recurse)
{
    const int row = RowOfCombo(src, ColLowPass);
    if (row < 0)
        return;
    FilterControlRow& r = mRows[row];
    const auto group = r.groups.find(r.highPassFreq);
    // The index counts within the group of the row's current key, so it is checked against that
    // group rather than against the combo.
    if (group == r.groups.end() || curr < 0 || curr >= group->second.items.size())
        return;
    const int item = int(group->second.items[curr]);
    r.lowPassIdx = curr;
    SetCellText(row, ColLowPass, StripLowPassString(group->second.labels[curr]));
    SetPropByItem(r.filterGuid, item);
    auto* combo = static_cast<QComboBox*>(src);
    r.lowPassCombo->setCurrentIndex(curr);
    combo->setCurrentIndex(curr);
    if (mSameType && recurse) {
        const int h = r.highPassIdx;
        for (const int s : Siblings(row)) {
            // The sibling has to be on the same high-pass entry first, since curr counts within a
            // group. That step resets its low-pass position to 0 and requests the group's first
            // item: with curr 2 a second request follows, with curr 0 none is needed.
            if (mRows[s].highPassIdx != h)
                ModifyHighPassChange(h, mRows[s].highPassCombo, false);
            if (mRows[s].lowPassIdx != curr)
                ModifyLowPassChange(curr, mRows[s].lowPassCombo, false);
        }
    }
    combo->setFocus(Qt::OtherFocusReason);
}

void VexaFilterControl::CopyLowHighPass(int srcRow)
{
    if (!ValidRow(srcRow))
        return;
    // Either index is -1 when the source row shows no filter. The range checks of the Modify
    // functions refuse it, so the siblings keep their own choice.
    const int h = mRows[srcRow].highPassIdx;
    const int l = mRows[srcRow].lowPassIdx;
    for (const int s : Siblings(srcRow)) {
        if (mRows[s].highPassIdx != h)
            ModifyHighPassChange(h, mRows[s].highPassCombo, false);
        if (mRows[s].lowPassIdx != l)
            ModifyLowPassChange(l, mRows[s].lowPassCombo, false);
    }
}

// ---------------------------------------------------------------------------
// Requests

void VexaFilterControl::SetPropByItem(quint32 guid, int item)
{
    alignas(4) quint8 buffer[kVexaMaxPacketBytes];
    if (!mCache->SettledPropPkt(guid, buffer))
        return;
    auto* pkt = reinterpret_cast<VexaConfigPacket*>(buffer);
    // Type and size are checked before the cast, because currentItem is both read and written
    // through it.
    if (pkt->property.type != Vexa::TypeComboBox ||
        VexaPacketBytes(&pkt->header) < Vexa::MinPacketBytes(Vexa::TypeComboBox))
        return;
    auto* selector = reinterpret_cast<VexaComboBox*>(&pkt->property);
    const int current = selector->currentItem;
    if (current == item)
        return;
    // A request is repeated only once the instrument has answered (its
    // acknowledgement moves the time stamp), with that item or another: a
    // later choice of the same item is the user's again.
    const auto pending = mRequestedItems.constFind(guid);
    // Suppose item 3 was requested at stamp 500. While the stamp is still 500, another call for 3
    // returns here, but a call for 5 goes on and replaces the record. Once the stamp has moved,
    // the record is dropped and 3 can be sent again.
    if (pending != mRequestedItems.cend()) {
        if (mCache->PropTimeStamp(guid) != pending->stamp)
            mRequestedItems.remove(guid);
        else if (pending->item == item)
            return;
    }
    // The stamp is taken from the copy made before sending. One read afterwards could already
    // include the answer, and the request would then seem pending until the stamp moved once more.
    const quint32 stamp = pkt->header.time;
    VexaLogger::Trace(QStringLiteral("SetPropByItem() from SetPropByItem() comboprop %1 current %2 item %3")
                          .arg(guid)
                          .arg(current)
                          .arg(item));
    selector->currentItem = quint16(item);
    const bool sent = VexaCache::SendConfigReq(pkt, Vexa::AddressModeClear);
    VexaLogger::Trace(QStringLiteral("result %1").arg(sent ? "true" : "false"));
    if (!sent)
        return;
    alignas(4) quint8 check[kVexaMaxPacketBytes];
    for (int attempt = 0; attempt < 11; ++attempt) {
        const bool isSet = mCache->PropPkt(guid, check);
        VexaLogger::Trace(
            QStringLiteral("isSet %1 newCurrent %2")
                .arg(isSet ? "true" : "false")
                .arg(isSet ? reinterpret_cast<const VexaComboBox*>(check + kVexaPropertyOffset)->currentItem : 0));
        // Any successful read is enough to record the request; whether the cache shows the new
        // item yet is only traced.
        if (isSet) {
            mRequestedItems.insert(guid, Requested{item, stamp});
            break;
        }
    }
}

void VexaFilterControl::SetPropFromCombo(QComboBox* combo)
{
    alignas(4) quint8 buffer[kVexaMaxPacketBytes];
    for (auto it = mCellCombos.cbegin(); it != mCellCombos.cend(); ++it) {
        // The combo is found by its pointer, and the key of its cell then leads to both the
        // selector's GUID and the row.
        if (it.value() != combo || !mCache->SettledPropPkt(mCellGuids.value(it.key()), buffer))
            continue;
        auto* pkt = reinterpret_cast<VexaConfigPacket*>(buffer);
        if (pkt->property.type != Vexa::TypeComboBox ||
            VexaPacketBytes(&pkt->header) < Vexa::MinPacketBytes(Vexa::TypeComboBox))
            continue;
        // A notch entry stands for its item, which need not be its index.
        int item = combo->currentIndex();
        const int row = it.key() / ColumnCount;
        // With notch items 0, 2 and 3, entry 1 requests item 2. An entry outside the list becomes
        // -1, for which nothing is sent.
        if (it.key() % ColumnCount == ColNotch && ValidRow(row)) {
            const QVector<quint32>& items = mRows[row].notchItems.items;
            item = item >= 0 && item < items.size() ? int(items[item]) : -1;
        }
        auto* selector = reinterpret_cast<VexaComboBox*>(&pkt->property);
        if (item >= 0 && selector->currentItem != item) {
            selector->currentItem = quint16(item);
            VexaLogger::Trace(QStringLiteral("SendConfigReq() from SetPropFromCombo()"));
            VexaCache::SendConfigReq(pkt, Vexa::AddressModeClear);
        }
        return;
    }
}
