/*
 * Binds a set of filter descriptions, shows their common stages, and turns typed text into config
 * requests. A binding (SetFiltProps, or SetFiltPropsFromCombos ahead of it) resets the panel and
 * fills mFiltProps, mStageLimit and mLabel. From there OnEdit opens the one-cell editor, OnLoad
 * parses its text into mPending, and OnApply passes mPending to RequestFltChng, the one place that
 * sends. Nothing typed reaches the instrument before that last step, and OnCancel simply binds the
 * same list again. The number of table cells doubles as state: a 1 x 1 table is the one that can
 * hold the editor.
 */
#include "CustomFiltControl.h"

#include "CorvanePrompt.h"
#include "FilterPackets.h"
#include "NumberFieldGuard.h"
#include "VexaCache.h"
#include "VexaLogger.h"
#include "VexaPropertyRecords.h"
#include "ui_CustomFiltControl.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QToolTip>

#include <cstddef>
#include <cstring>
#include <limits>

namespace {

const char kWarnIcon[] = ":/corvane_global/gfx-common-prog-warn.png";
// Used in two ways: SetFiltPropsFromCombos looks for it anywhere in an item label and ignores
// case, while OnLabelApply compares it with the whole label, case included.
const char kCustom[] = "Custom";
const char kCustomSuffix[] = "[Custom]";
const char kInvitation[] = "Click Here To Enter Filter Coefficients";

// Packet bytes of the description's fields.
constexpr int kLabelAt = kVexaValueOffset;
// These offsets count from the first byte of the packet, not of the property, so they can be added
// to constData() and compared with packet sizes directly.
constexpr int kStagesAt = kVexaPropertyOffset + int(offsetof(VexaSosFilterDesc, stages));
constexpr int kStageBytes = int(sizeof(SosStage));
constexpr int kSelectorLabelAt = kVexaPropertyOffset + int(offsetof(VexaComboBox, label));
constexpr int kItemLabelAt = kVexaPropertyOffset + int(offsetof(VexaComboBoxItem, label));

// Checks neither size nor type: pass only a non-empty copy from FilterPackets::Copy. The pointer
// refers into the byte array and lasts no longer than that array's data.
const VexaSosFilterDesc* Record(const QByteArray& pkt)
{
    return reinterpret_cast<const VexaSosFilterDesc*>(pkt.constData() + kVexaPropertyOffset);
}

const VexaConfigPacket* Packet(const QByteArray& pkt)
{
    return FilterPackets::Packet(pkt);
}

// Stage slots that lie inside a packet of this size.
int SlotsIn(int packetBytes)
{
    // The division drops a partly contained stage, and qMax turns a packet that ends before the
    // stages into 0. With 16-byte stages, 100 bytes after kStagesAt would give 6 slots.
    return qMax(0, (packetBytes - kStagesAt) / kStageBytes);
}

// The stages in effect that lie inside the packet.
int StagesInPacket(const QByteArray& pkt)
{
    // stageCount comes from the instrument and may exceed what the packet holds. A count of 12 in
    // a packet with 8 slots yields 8, so StageValues never reads past the end.
    return qMin(int(Record(pkt)->stageCount), SlotsIn(pkt.size()));
}

// The caller must pass a stage count that fits the packet, such as the result of StagesInPacket,
// because nothing is checked here.
QVector<float> StageValues(const QByteArray& pkt, int stages)
{
    QVector<float> values(stages * CustomFiltControl::CoeffsPerStage);
    // Copying bytes asks no float alignment of the packet data, and a filter with no stages leaves
    // the vector empty and skips the copy.
    if (!values.isEmpty())
        std::memcpy(values.data(), pkt.constData() + kStagesAt, size_t(values.size()) * sizeof(float));
    return values;
}

} // namespace

// The order matters: setupUi creates the widgets that all later calls use, and SetFiltProps comes
// last because it already fills the table and the label bar.
CustomFiltControl::CustomFiltControl(VexaCache* cache, QList<quint32> props, QWidget* parent,
                                     QMap<QString, QVariant> settings)
    : CorvaneWidget(cache, parent, settings), mUi(new Ui_CustomFiltControl)
{
    // Qt needs the type registered by this name to carry the coefficient list of
    // CustomFilterWritten through a queued connection.
    qRegisterMetaType<QList<float>>("QList<float>");
    mUi->setupUi(this);
    mUi->btn_Help->setToolTip(HelpText());
    SetBarButtons(false, false, false, false, false);
    mUi->widget_FltLabelBar->hide();
    SetupCornerGuards();
    Connect();
    SetFiltProps(props);
}

// Field 0 is the low cut-off and field 1 the high one, the same indices that mCornerTexts,
// mCornerGuards and CornerGuard() use. The text from the form is the first one remembered, so a
// refusal before any accepted entry returns to it.
void CustomFiltControl::SetupCornerGuards()
{
    QLineEdit* fields[2] = {mUi->lineEdit_buttLowCutOff, mUi->lineEdit_buttHighCutOff};
    for (int i = 0; i < 2; ++i) {
        QLineEdit* field = fields[i];
        mCornerTexts[i] = field->text();
        // A design input: the text stays until the designer's button reads
        // it; a refused entry puts back the one taken last.
        mCornerGuards[i] = new NumberFieldGuard(field, NumberEntry::Real, NumberFieldGuard::FocusOutKeeps,
                                                [this, field, i] { field->setText(mCornerTexts[i]); }, this);
        mCornerGuards[i]->SetKept([this, i] {
            return mCornerTexts[i].isEmpty() ? QStringLiteral(" The field is empty again.")
                                             : QStringLiteral(" %1 Hz is kept.").arg(mCornerTexts[i]);
        });
        // Remembers the text once editing finishes; the refusal lambda above reads this copy when
        // it restores the field.
        connect(field, &QLineEdit::editingFinished, this, [this, field, i] { mCornerTexts[i] = field->text(); });
    }
    UpdateCornerRules();
}

// Runs at construction and again whenever a selector label supplies a rate, so the limits follow
// mSampleRate. Both ends are excluded: at 2000 Hz the top is 1000, so 999.9 is accepted and 1000
// is refused.
void CustomFiltControl::UpdateCornerRules()
{
    NumberEntry::Rule corner;
    corner.aboveBottom = true;
    // Without a sampling rate nothing can be designed, whatever is typed.
    corner.top = mSampleRate > 0 ? mSampleRate / 2.0 : std::numeric_limits<double>::infinity();
    corner.belowTop = true;
    for (NumberFieldGuard* guard : mCornerGuards)
        guard->SetRule(corner);
}

CustomFiltControl::~CustomFiltControl()
{
    // Must precede the delete: the child widgets live on until the QWidget base destroys them, and
    // a signal from one of them, such as the line edit finishing its editing, would reach a slot
    // that reads mUi.
    DisconnectChildren();
    delete mUi;
}

QString CustomFiltControl::HelpText()
{
    return QStringLiteral(
        "<p>The Quellspan processor uses IIR filters implemented as a series of second order stages. Each second "
        "order stage is specified by 4 coefficients in the cannonical form {b0, b1, a1, a2}. (Note, for an IIR "
        "filter in the cannonical form the b0 and b2 coefficients must be equal).</p>"
        "<p>For a detailed description of how to configure custom filters, see the processor's user manual or "
        "ask Quellspan support.</p>");
}

// Call it once per panel, as the constructor does: these connections are not unique, so a second
// call would run every slot twice per click.
void CustomFiltControl::Connect()
{
    connect(mUi->btn_Edit, &QPushButton::clicked, this, &CustomFiltControl::OnEdit);
    connect(mUi->btn_Clear, &QPushButton::clicked, this, &CustomFiltControl::OnClear);
    connect(mUi->btn_Load, &QPushButton::clicked, this, &CustomFiltControl::OnLoad);
    connect(mUi->btn_Cancel, &QPushButton::clicked, this, &CustomFiltControl::OnCancel);
    connect(mUi->btn_Apply, &QPushButton::clicked, this, &CustomFiltControl::OnApply);
    connect(mUi->btn_Help, &QPushButton::clicked, this, &CustomFiltControl::OnHelpClicked);
    connect(mUi->btn_EditLbl, &QPushButton::clicked, this, &CustomFiltControl::OnLabelEdit);
    // The button and the line edit below share a slot. Clicking the button can first take the
    // focus from the line edit, which writes the label and clears mLabelBarEditing; the click that
    // follows then returns at once.
    connect(mUi->btn_ApplyLbl, &QPushButton::clicked, this, &CustomFiltControl::OnLabelApply);
    connect(mUi->lineEdit_Label, &QLineEdit::editingFinished, this, &CustomFiltControl::OnLabelApply);
    connect(mUi->button_buttApply, &QPushButton::clicked, this, &CustomFiltControl::OnButtFiltApply);
}

QTableWidget* CustomFiltControl::Table() const
{
    return mUi->table;
}

// ---------------------------------------------------------------------------
// Binding

bool CustomFiltControl::SetFiltProps(QList<quint32> props)
{
    // Everything from the previous binding goes before the first read, so a failure further down
    // leaves an unbound panel. The list is taken by value, which lets OnCancel pass mFiltProps
    // itself although it is cleared here.
    mFiltProps.clear();
    mCopies.clear();
    EmptyTable();
    mActiveCount = 0;
    mStageLimit = 0;
    mLabel.clear();
    mPending.clear();

    SetBarButtons(false, false, false, false, false);
    SetDesignerShown(false, false);
    mUi->widget_FltLabelBar->show();

    if (props.isEmpty()) {
        UpdateLabelBar(false, true);
        UpdateSummaryTxt();
        return false;
    }

    bool allEqual = true;
    // The smallest capacity wins because one coefficient set goes to all descriptions: slots of 8
    // and 6 give a limit of 6.
    int limit = 255;
    int active = 0;
    QString label;
    bool failed = false;
    for (const quint32 guid : props) {
        const QByteArray copy = FilterPackets::Copy(mCache, guid, Vexa::TypeSosFilterDesc);
        if (copy.isEmpty()) {
            failed = true;
            break;
        }
        limit = qMin(limit, FilterPackets::StageSlots(Packet(copy)));
        // Comparing with the previous copy alone is enough, since equality carries along the
        // chain. Once allEqual is false it stays false and the comparison is skipped. Labels take
        // no part in it.
        if (!mCopies.isEmpty() && allEqual) {
            const QByteArray& prev = mCopies.last();
            const int n = StagesInPacket(copy);
            allEqual = Record(copy)->maxStages == Record(prev)->maxStages &&
                       Record(copy)->stageCount == Record(prev)->stageCount && n == StagesInPacket(prev) &&
                       StageValues(copy, n) == StageValues(prev, n);
        }
        if (Record(copy)->stageCount != 0)
            ++active;
        // While the stages agree, the label of the description read last is kept; the first
        // disagreement empties it for good.
        label = allEqual ? VexaCache::PktText(Packet(copy), kLabelAt, kVexaLabelLen) : QString();
        mCopies << copy;
    }

    // A description that could not be read binds nothing: writing to the
    // others alone would leave the front ends filtering differently.
    if (!failed) {
        mFiltProps = props;
        mStageLimit = limit;
        mActiveCount = active;
        mLabel = label;
        // Agreeing filters are shown read-only with Edit on offer. Differing ones have no common
        // stages to show, so the panel goes straight to the entry cell, where loaded values would
        // replace them all.
        if (allEqual) {
            mUi->label_R->clear();
            QVector<float> shown = StageValues(mCopies.first(), StagesInPacket(mCopies.first()));
            PopulateTable(shown.size(), shown.data());
            mUi->widget_Edit->show();
        } else {
            ClearTableForEntry();
        }
    }
    UpdateLabelBar(false, true);
    UpdateSummaryTxt();
    return !failed;
}

// Follows selector to item to description through the cache, then hands over to SetFiltProps. The
// old binding is dropped first, so a return of false leaves no description that a write could
// reach.
bool CustomFiltControl::SetFiltPropsFromCombos(QList<quint32> selectors)
{
    mFiltProps.clear();
    EmptyTable();

    QList<quint32> found;
    for (const quint32 selector : selectors) {
        const VexaConfigPacket* pkt = mCache->PropPktSHMEM(selector);
        // The packet is read in place, so presence, type and size are all checked before the cast;
        // a selector that fails is skipped and later makes the counts differ.
        if (!pkt || pkt->property.type != Vexa::TypeComboBox ||
            VexaPacketBytes(&pkt->header) < Vexa::MinPacketBytes(Vexa::TypeComboBox))
            continue;
        const auto* combo = reinterpret_cast<const VexaComboBox*>(&pkt->property);
        const int first = combo->firstItemPropId;
        const int count = combo->itemCount;
        const int rate = ReadSamplingRate(VexaCache::PktText(pkt, kSelectorLabelAt, kVexaLabelLen));
        // Item and description ids are 16-bit numbers within the selector's module, so the upper
        // half of the selector completes them: selector 0x01020010 with refPropId 0x0045 gives
        // 0x01020045.
        const quint32 module = selector & 0xFFFF0000u;
        // The second condition keeps the sum inside the low 16 bits; otherwise it would spill into
        // the module part. With a first id of 0xFFFE and 5 items, only 0xFFFE and 0xFFFF are read.
        for (int i = 0; i < count && first + i <= 0xFFFF; ++i) {
            const VexaConfigPacket* item = mCache->PropPktSHMEM(module | quint32(first + i));
            if (!item || item->property.type != Vexa::TypeComboBoxItem ||
                VexaPacketBytes(&item->header) < Vexa::MinPacketBytes(Vexa::TypeComboBoxItem))
                continue;
            const QString itemLabel = VexaCache::PktText(item, kItemLabelAt, kVexaLabelLen);
            if (!itemLabel.contains(QLatin1String(kCustom), Qt::CaseInsensitive))
                continue;
            const quint32 target = module | reinterpret_cast<const VexaComboBoxItem*>(&item->property)->refPropId;
            if (mCache->PropType(target) != Vexa::TypeSosFilterDesc)
                continue;
            found << target;
            // A label that names no rate leaves the earlier one in force. With several selectors,
            // the last one that yields both a rate and a description decides.
            if (rate != 0) {
                mSampleRate = rate;
                UpdateCornerRules();
            }
        }
    }
    // One description per selector is required, so two selectors with a single match bind nothing
    // and the caller gets false.
    if (selectors.isEmpty() || found.size() != selectors.size()) {
        // Nothing is bound, so nothing to edit or write is offered; the
        // summary keeps its text.
        SetBarButtons(false, false, false, false, false);
        SetDesignerShown(false, false);
        UpdateLabelBar(false, false);
        return false;
    }
    return SetFiltProps(found);
}

int CustomFiltControl::ReadSamplingRate(QString label)
{
    static const struct
    {
        const char* text;
        int hz;
    } kRates[] = {{"EMG", 2000}, {"LFP", 1000}, {"HiRes", 2000}, {"HiFreq", 7500}, {"Raw", 30000}, {"Spike", 30000}};
    // The first match in table order wins, not the first in the label: a label containing both
    // "Spike" and "LFP" gives 1000, because LFP stands earlier in the table.
    for (const auto& r : kRates) {
        if (label.contains(QLatin1String(r.text), Qt::CaseInsensitive))
            return r.hz;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Table

void CustomFiltControl::PopulateTable(int count, float* coeffs)
{
    // Refuses a negative count, an incomplete stage or a null array before anything is touched, so
    // the table keeps its content. A count of 0 is valid and needs no array.
    if (count != 0 && (count < 0 || count % CoeffsPerStage != 0 || !coeffs))
        return;
    // The "Filter Disabled" table is also 1 x 1 and so passes IsEntryCell. With the cell signals
    // disconnected, a click on it does not open the editor; OnEdit opens it by a direct call.
    ConnectCells(false);
    DropEditor();
    QTableWidget* table = mUi->table;
    table->clear();
    table->setRowCount(qMax(1, count / CoeffsPerStage));
    table->setColumnCount(count == 0 ? 1 : CoeffsPerStage);
    auto put = [table](int row, int col, const QString& text) {
        auto* item = new QTableWidgetItem(text);
        item->setTextAlignment(Qt::AlignCenter);
        item->setFlags(Qt::NoItemFlags);
        table->setItem(row, col, item);
    };
    if (count == 0)
        put(0, 0, QStringLiteral("Filter Disabled"));
    // Values fill the table row by row, one stage per row: 12 values make 3 rows, and index 6
    // lands in row 1, column 2.
    for (int i = 0; i < count; ++i)
        put(i / CoeffsPerStage, i % CoeffsPerStage, QStringLiteral("%1").arg(double(coeffs[i])));
    ResizeTable();
}

// Also the way back to entry after a parse error or Clear. It drops mPending, so coefficients
// loaded earlier can no longer be applied, and leaves Cancel as the one visible bar button.
void CustomFiltControl::ClearTableForEntry()
{
    DropEditor();
    QTableWidget* table = mUi->table;
    table->clear();
    table->setRowCount(1);
    table->setColumnCount(1);
    auto* item = new QTableWidgetItem(QLatin1String(kInvitation));
    item->setTextAlignment(Qt::AlignCenter);
    table->setItem(0, 0, item);
    ResizeTable();
    ConnectCells(true);
    SetBarButtons(false, true, false, false, false);
    mUi->label_R->clear();
    mPending.clear();
}

void CustomFiltControl::EmptyTable()
{
    DropEditor();
    ConnectCells(false);
    // An empty table has nothing to clear: a clear would still reset the
    // view, and every choice in the filter panel's combos comes here.
    if (mUi->table->rowCount() > 0 || mUi->table->columnCount() > 0)
        mUi->table->clear();
    mUi->table->setRowCount(0);
    mUi->table->setColumnCount(0);
    ResizeTable();
}

void CustomFiltControl::DropEditor()
{
    // The pointer is a QPointer, so an editor already destroyed elsewhere reads as null here. The
    // cell gives up the widget before it is deleted, and the flag is reset in either case.
    if (mEditor) {
        QTableWidget* table = mUi->table;
        if (table->rowCount() > 0 && table->columnCount() > 0 && table->cellWidget(0, 0) == mEditor)
            table->removeCellWidget(0, 0);
        delete mEditor.data();
    }
    mEditor = nullptr;
    mEditing = false;
}

void CustomFiltControl::ConnectCells(bool on)
{
    QTableWidget* table = mUi->table;
    if (on) {
        // UniqueConnection makes repeated calls harmless: ClearTableForEntry may run twice in a
        // row, and a click must still arrive once. Disconnecting what was never connected does
        // nothing.
        connect(table, &QTableWidget::cellClicked, this, &CustomFiltControl::OnCellClicked, Qt::UniqueConnection);
        connect(table, &QTableWidget::cellDoubleClicked, this, &CustomFiltControl::OnCellDoubleClicked,
                Qt::UniqueConnection);
    } else {
        disconnect(table, &QTableWidget::cellClicked, this, &CustomFiltControl::OnCellClicked);
        disconnect(table, &QTableWidget::cellDoubleClicked, this, &CustomFiltControl::OnCellDoubleClicked);
    }
}

bool CustomFiltControl::IsEntryCell() const
{
    return mUi->table->rowCount() == 1 && mUi->table->columnCount() == 1;
}

void CustomFiltControl::ResizeTable()
{
    // Sizes are worked out only once the panel has been shown; showEvent sets the flag and calls
    // again, so earlier changes to the table are caught up there.
    if (!mShown)
        return;
    QTableWidget* table = mUi->table;
    const int rows = table->rowCount();
    const int cols = table->columnCount();
    const int rowHeight = cols == 1 ? 40 : 18;
    for (int r = 0; r < rows; ++r)
        table->setRowHeight(r, rowHeight);
    // A one-cell table stays centred between the spacers.
    if (auto* box = qobject_cast<QBoxLayout*>(layout()))
        box->setStretchFactor(mUi->widget_Main, cols > 1 ? 1 : 0);
    // Sets the width of all columns but the last. The test on cols also comes before the division,
    // so an empty table cannot divide by zero.
    for (int c = 0; cols >= 2 && c < cols - 1; ++c)
        table->setColumnWidth(c, table->width() / cols);
    // The one cell (the invitation, the editor or "Filter Disabled") is as
    // wide as the invitation.
    const int oneCell = table->fontMetrics().horizontalAdvance(QLatin1String(kInvitation)) + 4 * rowHeight;
    table->setMinimumWidth(cols == 1 && rows == 1 ? oneCell : 0);
    // Each row counts one extra pixel, plus one for the table. Three stage rows of 18 pixels give
    // (18 + 1) * 3 + 1 = 58, and an empty table shrinks to 1. Equal minimum and maximum fix the
    // height.
    const int height = (rows > 0 ? (table->rowHeight(0) + 1) * rows : 0) + 1;
    table->setMinimumHeight(height);
    table->setMaximumHeight(height);
}

void CustomFiltControl::showEvent(QShowEvent* event)
{
    mShown = true;
    ResizeTable();
    CorvaneWidget::showEvent(event);
}

void CustomFiltControl::resizeEvent(QResizeEvent* event)
{
    ResizeTable();
    CorvaneWidget::resizeEvent(event);
}

// ---------------------------------------------------------------------------
// Label bar, summary, buttons

void CustomFiltControl::UpdateLabelBar(bool editing, bool enabled)
{
    // Set before the line edit hides: hiding it while it has the focus
    // finishes its editing, which must not write the label again.
    mLabelBarEditing = editing;
    // The two arguments act separately: editing chooses between the plain label and the line edit,
    // enabled decides whether the button beside it shows. OnLoad uses (true, false), so the label
    // can be typed but its own button stays hidden.
    mUi->widget_FltLabelBar->show();
    mUi->label_Label->setText(mLabel);
    mUi->lineEdit_Label->setText(mLabel);
    mUi->label_Label->setVisible(!editing);
    mUi->widget_EditLbl->setVisible(!editing && enabled);
    mUi->lineEdit_Label->setVisible(editing);
    mUi->widget_ApplyLbl->setVisible(editing && enabled);
}

void CustomFiltControl::UpdateSummaryTxt()
{
    const int n = mFiltProps.size();
    mUi->label_Summary->setText(QStringLiteral("%1 filter%2 seleted (%3 active)")
                                    .arg(n)
                                    .arg(n == 1 ? QString() : QStringLiteral("s"))
                                    .arg(mActiveCount));
}

void CustomFiltControl::SetBarButtons(bool edit, bool cancel, bool clear, bool load, bool apply)
{
    mUi->widget_Edit->setVisible(edit);
    mUi->widget_Cancel->setVisible(cancel);
    mUi->widget_Clear->setVisible(clear);
    mUi->widget_Load->setVisible(load);
    mUi->widget_Apply->setVisible(apply);
}

void CustomFiltControl::SetDesignerShown(bool editors, bool values)
{
    mUi->label_butterBandpass->setVisible(editors);
    mUi->button_buttApply->setVisible(editors);
    mUi->lineEdit_buttHighCutOff->setVisible(editors);
    mUi->lineEdit_buttLowCutOff->setVisible(editors);
    mUi->label_buttHighCutOffValue->setVisible(values);
    mUi->label_buttLowCutOffValue->setVisible(values);
}

void CustomFiltControl::SetUpWarning(QMessageBox& box, const QString& text)
{
    box.setIconPixmap(QPixmap(QLatin1String(kWarnIcon)));
    box.setText(text);
}

void CustomFiltControl::Warn(const QString& text, const QString& detailed)
{
    QMessageBox box;
    SetUpWarning(box, text);
    if (!detailed.isEmpty())
        box.setDetailedText(detailed);
    CorvanePrompt::Current()->Exec(&box);
}

// ---------------------------------------------------------------------------
// Entering, loading and applying coefficients

void CustomFiltControl::OnCellClicked(int row, int col)
{
    // A single click counts as a double click on the one-cell table and does nothing on a table of
    // stages.
    if (IsEntryCell())
        OnCellDoubleClicked(row, col);
}

void CustomFiltControl::OnCellDoubleClicked(int row, int col)
{
    // The mEditing test matters because a double click also delivers a single click first; without
    // it the second signal would replace the editor just opened.
    if (!IsEntryCell() || mEditing)
        return;
    auto* editor = new QPlainTextEdit;
    editor->setLineWrapMode(QPlainTextEdit::NoWrap);
    editor->setStyleSheet(QStringLiteral("QPlainTextEdit { border: 1px solid rgb(255,255,255); }"));
    // The table takes ownership of the editor from here on; mEditor only watches it.
    mUi->table->setCellWidget(row, col, editor);
    mEditor = editor;
    mEditing = true;
    mUi->label_R->setText(QStringLiteral("(Enter values and press \"Load\")"));
    SetBarButtons(false, true, false, true, false);
    SetDesignerShown(true, false);
    editor->setFocus();
}

void CustomFiltControl::OnEdit()
{
    // Editing starts from an empty editor, not from the current coefficients: the table is first
    // reduced to one cell, since the call below works on no other shape.
    PopulateTable(0, nullptr);
    OnCellDoubleClicked(0, 0);
    UpdateLabelBar(false, false);
}

void CustomFiltControl::OnLoad()
{
    if (!IsEntryCell() || !mEditor)
        return;
    // The text is copied out before any message box runs, so later steps do not depend on the
    // editor still being there.
    const QString text = mEditor->toPlainText();

    if (mAskBeforeClearing && text.isEmpty()) {
        QMessageBox box;
        SetUpWarning(box, QStringLiteral("Warning: Clearing all coefficients will turn the filter off."));
        QPushButton* cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
        QPushButton* always = box.addButton(QStringLiteral("Always"), QMessageBox::AcceptRole);
        QPushButton* ok = box.addButton(QStringLiteral("Ok"), QMessageBox::AcceptRole);
        box.setDefaultButton(cancel);
        const int code = CorvanePrompt::Current()->Exec(&box);
        QAbstractButton* chosen = CorvanePrompt::Chosen(box, code, {cancel, always, ok});
        // "Always" counts as consent now and stops the question for as long as this panel object
        // lives. Closing the box in any other way than by "Always" or "Ok" counts as a cancel.
        if (chosen == always)
            mAskBeforeClearing = false;
        if (chosen != always && chosen != ok) {
            if (mEditor)
                mEditor->clear();
            UpdateLabelBar(false, false);
            return;
        }
    }

    QStringList errors;
    QList<float> values = ParseInput(text, errors);
    const int stages = values.size() / CoeffsPerStage;
    // With a limit of 6, 28 values make 7 stages and are refused. Parse errors skip this test
    // because they come with an empty list.
    if (errors.isEmpty() && stages > mStageLimit) {
        // Refused before the editor goes, so the text can be trimmed.
        Warn(QStringLiteral("Too many filter stages: the selected filters hold at most %1 stages, and %2 were "
                            "entered.")
                 .arg(mStageLimit)
                 .arg(stages));
        UpdateLabelBar(false, false);
        return;
    }

    DropEditor();
    if (!errors.isEmpty()) {
        Warn(QStringLiteral("Error parsing filter coefficients."), errors.join(QLatin1Char('\n')));
        ClearTableForEntry();
        UpdateLabelBar(false, false);
        return;
    }

    // Empty text arrives here as a list of no values: the table shows "Filter Disabled", mPending
    // is empty, and Apply then writes a filter without stages.
    QVector<float> shown = values.toVector();
    PopulateTable(shown.size(), shown.data());
    SetBarButtons(false, true, true, false, true);
    mUi->label_buttHighCutOffValue->setText(mUi->lineEdit_buttHighCutOff->text());
    mUi->label_buttLowCutOffValue->setText(mUi->lineEdit_buttLowCutOff->text());
    SetDesignerShown(false, true);
    mUi->label_R->setText(QStringLiteral("(Press \"Apply\" to commit changes)"));
    mPending = values;
    UpdateLabelBar(true, false);
}

QList<float> CustomFiltControl::ParseInput(QString text, QStringList& errors)
{
    text.replace(QLatin1Char('\n'), QLatin1Char(' '))
        .replace(QLatin1Char('\t'), QLatin1Char(' '))
        .replace(QLatin1Char('\r'), QLatin1Char(' '));
    const QStringList tokens = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Checked before any conversion, so a wrong count lists every item and stops. Six items give
    // six numbered lines and the count message; eight items pass as two stages.
    if (tokens.size() % CoeffsPerStage != 0) {
        for (int i = 0; i < tokens.size(); ++i)
            errors << QStringLiteral("itm-%1:[%2]").arg(i + 1).arg(tokens[i]);
        errors << QStringLiteral("The number of filter coefficients must be an even multiple of [%1]. You have "
                                 "entered [%2] coefficients")
                      .arg(CoeffsPerStage)
                      .arg(tokens.size());
        return QList<float>();
    }
    QList<float> values;
    bool failed = false;
    for (int i = 0; i < tokens.size(); ++i) {
        // A finite float, judged as every number typed is ("inf" and
        // "nan" convert, but no instrument can run them).
        float v = 0.0f;
        if (!NumberEntry::FloatIn(tokens[i], &v)) {
            errors << QStringLiteral("Could not convert item %1:[%2] into a valid float").arg(i + 1).arg(tokens[i]);
            // The loop goes on after a bad item so that one attempt reports them all; the
            // incomplete result is discarded at the end.
            failed = true;
        }
        values << v;
    }
    return failed ? QList<float>() : values;
}

void CustomFiltControl::OnClear()
{
    ClearTableForEntry();
}

void CustomFiltControl::OnCancel()
{
    SetFiltProps(QList<quint32>(mFiltProps));
}

void CustomFiltControl::OnApply()
{
    // Takes the label as it stands in the line edit, so coefficients and label go out together in
    // one request per description.
    RequestFltChng(mPending, mUi->lineEdit_Label->text(), true, true);
}

void CustomFiltControl::RequestFltChng(QList<float> coeffs, QString label, bool chngCoeffs, bool chngLbl)
{
    const QString method = QString::fromLatin1(Q_FUNC_INFO);
    const int n = coeffs.size() / CoeffsPerStage;
    // The host may bind the panel again, or delete it, from its handler.
    const QList<quint32> props = mFiltProps;
    QPointer<CustomFiltControl> self(this);
    alignas(4) quint8 buffer[kVexaMaxPacketBytes];
    for (const quint32 guid : props) {
        // Each packet is fetched afresh from the cache, not from mCopies, so the request starts
        // from the description's present content. One that cannot be fetched is skipped and the
        // rest still go out.
        if (!mCache->SettledPropPkt(guid, buffer))
            continue;
        auto* pkt = reinterpret_cast<VexaConfigPacket*>(buffer);
        int room = 0;
        if (!FilterPackets::Write(pkt, coeffs, label, chngCoeffs, chngLbl, &room)) {
            // A room of 0 or more tells how many stages the description holds, and the refusal is
            // logged with it. A negative room is passed over without a log entry.
            if (room >= 0)
                VexaLogger::LogError(QStringLiteral("Filter [%1.%2.%3] holds %4 stages; %5 not written")
                                         .arg(guid >> 24)
                                         .arg((guid >> 16) & 0xFF)
                                         .arg(guid & 0xFFFF)
                                         .arg(room)
                                         .arg(n),
                                     method);
            continue;
        }
        VexaCache::SendConfigReq(pkt, Vexa::AddressModeClear);
        emit CustomFilterWritten(guid, coeffs, label, chngCoeffs, chngLbl);
        // A handler of the signal may have deleted the panel, and then no member may be touched,
        // not even to finish the list.
        if (!self)
            return;
    }

    // The same coefficients went to all, so either every bound filter counts as active or none
    // does: three filters and 8 coefficients give 3, an empty list gives 0. A label-only write
    // leaves the count alone.
    if (chngCoeffs)
        mActiveCount = n != 0 ? mFiltProps.size() : 0;
    if (chngLbl)
        mLabel = label;
    UpdateLabelBar(false, true);
    UpdateSummaryTxt();
    mUi->label_R->clear();
    SetBarButtons(true, false, false, false, false);
}

// ---------------------------------------------------------------------------
// The label alone, help

void CustomFiltControl::OnLabelEdit()
{
    UpdateLabelBar(true, true);
}

void CustomFiltControl::OnLabelApply()
{
    // The line edit reports finished editing again when it hides.
    if (!mLabelBarEditing)
        return;
    // A click on a button of the bar takes the focus from the line edit:
    // that button decides, so Apply writes the label with the loaded
    // coefficients instead of the label alone, and Cancel or Clear drop it.
    const QWidget* focus = QApplication::focusWidget();
    if (focus && (focus == mUi->btn_Apply || focus == mUi->btn_Cancel || focus == mUi->btn_Clear))
        return;
    QString text = mUi->lineEdit_Label->text();
    // "Theta" becomes "Theta [Custom]", while "Custom" itself and a label that already holds the
    // suffix stay as typed, so repeated edits do not pile up suffixes.
    if (text != QLatin1String(kCustom) && !text.contains(QLatin1String(kCustomSuffix))) {
        text += QLatin1Char(' ') + QLatin1String(kCustomSuffix);
        mUi->lineEdit_Label->setText(text);
    }
    // The empty list goes with chngCoeffs set to false; with true it would mean a filter without
    // stages.
    RequestFltChng(QList<float>(), text, false, true);
}

void CustomFiltControl::OnHelpClicked()
{
    QPushButton* help = mUi->btn_Help;
    // Shows the help text on click, without the hover delay, at the button's right edge and one
    // button height above its top.
    QToolTip::showText(help->mapToGlobal(QPoint(help->width(), -help->height())), help->toolTip(), help);
}
