// VexaFilterControl: the side panel under the table and the custom filters.
// The editor edits the custom filters of the selected or focused combo when
// it shows a custom entry; a filter it wrote is carried to the custom
// filters of the rows of the same type and stream.
#include "VexaFilterControl.h"

#include "CustomFiltControl.h"
#include "FilterPackets.h"
#include "VexaCache.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"
#include "VexaProp.h"
#include "ui_VexaFilterControl.h"

#include <QComboBox>
#include <QDebug>
#include <QSplitter>
#include <QTableWidget>

#include <algorithm>

// Decides which custom filters the editor below the table works on, sizes that lower panel, and
// writes the edited filters to the instrument. A selection change first hands the editor the
// selectors found by CustomFltsToEdit and then calls UpdateView, which reads the height of the
// editor's table and so must come second. After the editor has written a filter,
// OnCustomFilterWritten finds the row that owns it and passes the same coefficients and label to
// the matching rows. Each of those writes ends in ModifyCustomFilter, which changes a copy of the
// packet and sends it.
void VexaFilterControl::OnItmSelectionChng()
{
    UpdateCustom();
    UpdateView();
}

// Returns the GUIDs of selectors, not of filter descriptions, for the combos that have the focus
// or sit in the first selected cell and whose text contains "Custom" in upper or lower case. It is
// more than a query: when no combo qualifies it also hides the editor.
QList<quint32> VexaFilterControl::CustomFltsToEdit()
{
    QTableWidget* table = mUi->table_Main;
    // Cell keys start at 0, so -1 matches no cell and the focus alone decides.
    int selectedKey = -1;
    const QList<QTableWidgetItem*> selected = table->selectedItems();
    if (!selected.isEmpty())
        selectedKey = CellKey(selected.first()->row(), selected.first()->column());

    QList<quint32> guids;
    QList<int> keys = mCellCombos.keys();
    // QHash returns its keys in no fixed order. Sorting them lists the filters row by row and left
    // to right: with seven columns, the notch cell of row 0 has key 6 and the High-Pass cell of
    // row 1 has key 11.
    std::sort(keys.begin(), keys.end());
    for (const int key : qAsConst(keys)) {
        QComboBox* combo = mCellCombos.value(key);
        if (!combo->hasFocus() && key != selectedKey)
            continue;
        if (!combo->currentText().contains(QLatin1String("Custom"), Qt::CaseInsensitive))
            continue;
        const int col = combo->property("col").toInt();
        const int row = combo->property("row").toInt();
        // For these two columns mCellGuids holds only the markers 1001 and 1002, so the selector's
        // GUID has to come from the row record.
        if (col == ColHighPass || col == ColLowPass)
            guids << (ValidRow(row) ? mRows[row].filterGuid : 0);
        else
            guids << mCellGuids.value(key, 0);
    }
    if (guids.isEmpty())
        mUi->widget_CustFilt->hide();
    return guids;
}

void VexaFilterControl::UpdateCustom()
{
    mCustomFilt->SetFiltPropsFromCombos(CustomFltsToEdit());
}

void VexaFilterControl::UpdateView()
{
    if (!mShown)
        return;
    const int s = mUi->table_Main->selectedItems().size();
    const int c = CustomFltsToEdit().size();
    mUi->widget_Panel->setVisible(c > 0 || s > 1);
    mUi->table_Select->setVisible(s >= 2);
    mUi->widget_CustFilt->setVisible(c >= 1);
    // An editor table 200 high with three cells selected needs 200 + 24 + 40 = 264, which leaves
    // 536 of a splitter 800 high. With neither part shown, lower is 0 and the main table gets the
    // whole height.
    const int lower = (c >= 1 ? mCustomFilt->Table()->height() + 24 : 0) + (s >= 2 ? 40 : 0);
    mUi->splitter->setSizes({mUi->splitter->height() - lower, lower});
}

void VexaFilterControl::OnCustomFilterWritten(quint32 prop, QList<float> coeffs, QString label, bool chngCoeffs,
                                              bool chngLbl)
{
    for (int r = 0; r < mRows.size(); ++r) {
        const FilterControlRow& row = mRows[r];
        const auto custom = row.groups.find(LOW_PASS_CUSTOM);
        if (custom != row.groups.end() && custom->second.guids.contains(prop)) {
            // The current entries are the custom ones only while the row
            // shows its custom group.
            if (row.highPassFreq == LOW_PASS_CUSTOM) {
                row.highPassCombo->setItemText(row.highPassCombo->currentIndex(), label);
                row.lowPassCombo->setItemText(row.lowPassCombo->currentIndex(), label);
            }
            if (mSameType)
                UpdateSimilarCustomFilters(r, row.feType, row.stream, coeffs, label, chngCoeffs, chngLbl);
            return;
        }
        if (row.notchItems.guids.contains(prop)) {
            // A row's notch filters are one: they are written whatever the
            // switch says.
            if (UpdateSimilarCustomNotchFilters(r, row.feType, row.stream, coeffs, label, chngCoeffs, chngLbl)) {
                UpdateCustom();
                UpdateView();
            }
            return;
        }
    }
}

bool VexaFilterControl::UpdateSimilarCustomFilters(int row, QString feType, QString stream, QList<float> coeffs,
                                                   QString label, bool chngCoeffs, bool chngLbl)
{
    bool written = false;
    for (int r = 0; r < mRows.size(); ++r) {
        if (r == row || mRows[r].feType != feType || mRows[r].stream != stream)
            continue;
        const auto custom = mRows[r].groups.find(LOW_PASS_CUSTOM);
        if (custom == mRows[r].groups.end())
            continue;
        // The |= operator calls ModifyCustomFilter for every filter of the group; a || would stop
        // at the first one written.
        for (const quint32 guid : custom->second.guids)
            written |= ModifyCustomFilter(guid, coeffs, label, chngCoeffs, chngLbl);
    }
    return written;
}

bool VexaFilterControl::UpdateSimilarCustomNotchFilters(int row, QString feType, QString stream, QList<float> coeffs,
                                                        QString label, bool chngCoeffs, bool chngLbl)
{
    bool written = false;
    for (int r = 0; r < mRows.size(); ++r) {
        if (r == row || mRows[r].feType != feType || mRows[r].stream != stream)
            continue;
        const FilterControlGuids& notch = mRows[r].notchItems;
        // Index i means the same filter in labels, in guids and in the entries of the notch combo.
        for (int i = 0; i < notch.labels.size(); ++i) {
            if (!notch.labels[i].contains(QLatin1String("Custom"), Qt::CaseInsensitive))
                continue;
            written |= ModifyCustomFilter(notch.guids[i], coeffs, label, chngCoeffs, chngLbl);
            SetCellText(r, ColNotch, QStringLiteral("Custom"));
            // Shown only: the selector is not asked to change.
            if (QComboBox* combo = mCellCombos.value(CellKey(r, ColNotch), nullptr))
                combo->setCurrentIndex(i);
        }
    }
    return written;
}

// True means that a request was issued, not that the instrument has accepted it. The cache itself
// is not edited here.
bool VexaFilterControl::ModifyCustomFilter(quint32 prop, QList<float> coeffs, QString label, bool chngCoeffs,
                                           bool chngLbl)
{
    // A plain byte array may start at any address, while the packet struct it is cast to has
    // 32-bit fields that need this alignment.
    alignas(4) quint8 buffer[kVexaMaxPacketBytes];
    if (!mCache->SettledPropPkt(prop, buffer))
        return false;
    auto* pkt = reinterpret_cast<VexaConfigPacket*>(buffer);
    int room = 0;
    if (!FilterPackets::Write(pkt, coeffs, label, chngCoeffs, chngLbl, &room)) {
        // Cutting the stages would run another filter than the user's.
        if (room >= 0)
            VexaLogger::Log(int(gAppID), 2,
                            QStringLiteral("Filter [%1] holds %2 stages; %3 not written")
                                .arg(VexaProp::GuidToStr(prop, QStringLiteral(".")))
                                .arg(room)
                                .arg(coeffs.size() / FilterPackets::CoeffsPerStage),
                            QString::fromLatin1(Q_FUNC_INFO), false);
        return false;
    }
    VexaLogger::Trace(QStringLiteral("SendConfigReq() from ModifyCustomFilter()"));
    VexaCache::SendConfigReq(pkt, Vexa::AddressModeClear);
    return true;
}
