#include "ImpedanceViewer.h"

#include "CapViewer.h"
#include "CorvaneException.h"
#include "ElectrodeMap.h"
#include "ImpedanceColor.h"
#include "ImpedanceTestSet.h"
#include "MyTableWidgetItem.h"
#include "QSNetworkInfo.h"
#include "VexaCache.h"
#include "VexaClient.h"
#include "VexaHardwareAddress.h"
#include "ui_ImpedanceViewer.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QStyleOptionViewItem>
#include <QThread>

#include <algorithm>

namespace {

const QString kConstructorWhere = QStringLiteral(
    "ImpedanceViewer::ImpedanceViewer(VexaCache *, QWidget *, QMap<QString, QVariant>, VexaClient *, CapViewer *)");

constexpr quint8 kMapProcessor = 1;
constexpr int kLogError = 1;
constexpr int kHeaderPointSize = 9;
const QSize kFirstHeaderSize(100, 24);
// Room a narrowed title keeps beyond its widest word, and around its two
// lines.
constexpr int kTitleSlack = 4;
constexpr int kTitleLinePadding = 8;

const QString kNone = QStringLiteral("-");
const QString kNotAvailable = QStringLiteral("-NA-");
const QString kVond = QStringLiteral("vond-32 front end");

QString Header(ImpedanceViewer::Column column)
{
    using C = ImpedanceViewer::Column;
    switch (column) {
    case C::MapIndex: return QStringLiteral("Map Index");
    case C::MapGroup: return QStringLiteral("Map Group");
    case C::MapName: return QStringLiteral("Map Name");
    case C::Pin: return QStringLiteral("Pin");
    case C::Frequency: return QStringLiteral("Frequency (Hz)");
    case C::Current: return QStringLiteral("Current (nA)");
    case C::Cycles: return QStringLiteral("Cycles");
    case C::Magnitude: return QStringLiteral("Magnitude (kOhms)");
    case C::Phase: return QStringLiteral("Phase");
    }
    return QString();
}

MyTableWidgetItem* Cell(const QString& text)
{
    auto* cell = new MyTableWidgetItem(text);
    cell->setTextAlignment(Qt::AlignCenter);
    return cell;
}

// A map cell: its text is its sort key, compared number-aware.
MyTableWidgetItem* MapCell(const QString& text)
{
    MyTableWidgetItem* cell = Cell(text);
    cell->setData(MyTableWidgetItem::SortKeyRole, text);
    cell->setData(MyTableWidgetItem::TextKeyRole, true);
    return cell;
}

// The widest of the words of a header text, in the header's font.
int WidestWord(const QFontMetrics& metrics, const QString& text)
{
    int widest = 0;
    for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        widest = std::max(widest, metrics.horizontalAdvance(word));
    return widest;
}

} // namespace

// Keeps the columns inside the table's viewport: every resize of the
// viewport fits them again.
class ImpedanceViewer::ColumnFitter : public QObject
{
public:
    explicit ColumnFitter(ImpedanceViewer* viewer) : QObject(viewer), mViewer(viewer) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize)
            mViewer->FitColumns({});
        return QObject::eventFilter(watched, event);
    }

private:
    ImpedanceViewer* mViewer;
};

// The front end's type and label texts, read once per front end within one
// rebuild or refresh (each query walks the shared memory).
class ImpedanceViewer::FrontEndTexts
{
public:
    explicit FrontEndTexts(const QSNetworkInfo* info) : mInfo(info) {}

    const QString& Type(quint32 pin)
    {
        const quint32 frontEnd = pin & ~0xFFu;
        auto it = mTypes.constFind(frontEnd);
        if (it == mTypes.constEnd())
            it = mTypes.insert(frontEnd, mInfo->FrontEndType(pin));
        return *it;
    }
    bool PhaseNotAvailable(quint32 pin)
    {
        const quint32 frontEnd = pin & ~0xFFu;
        auto it = mNoPhase.constFind(frontEnd);
        if (it == mNoPhase.constEnd())
            it = mNoPhase.insert(frontEnd, mInfo->FrontEndLabel(pin, false).contains(kVond));
        return *it;
    }

private:
    const QSNetworkInfo* mInfo;
    QHash<quint32, QString> mTypes;
    QHash<quint32, bool> mNoPhase;
};

ImpedanceViewer::ImpedanceViewer(VexaCache* cache, QWidget* parent, QMap<QString, QVariant> settings,
                                 VexaClient* client, CapViewer* capViewer)
    : CorvaneControl(cache, parent, settings), mUi(new Ui_ImpedanceViewer), mClient(client), mCapViewer(capViewer)
{
    if (mClient && mCapViewer && mClient->ProcHasMappedChannels(kMapProcessor))
        mCapViewer->setVisible(true);
    mUi->setupUi(this);
    try {
        mNetInfo = new QSNetworkInfo(mCache, nullptr, QMap<QString, QVariant>());
    } catch (const CorvaneException&) {
        delete mUi;
        const QString message = QStringLiteral("Could not initialize QSNetwork");
        VexaCache::RLog(kLogError, message, kConstructorWhere);
        throw CorvaneException(message, kConstructorWhere);
    }
    SetupTable();
    UpdateUI();
    mFitter = new ColumnFitter(this);
    mUi->tableWidget->viewport()->installEventFilter(mFitter);
}

ImpedanceViewer::~ImpedanceViewer()
{
    // No fitting while the table goes with the viewer's children.
    delete mFitter;
    DisconnectChildren();
    delete mNetInfo;
    delete mUi;
}

QTableWidget* ImpedanceViewer::Table() const
{
    return mUi->tableWidget;
}

int ImpedanceViewer::ColumnIndex(Column column) const
{
    return mColumns.indexOf(column);
}

// ---------------------------------------------------------------------------
// What is shown

bool ImpedanceViewer::ShowTestSet(ImpedanceTestSet* set)
{
    Follow(false);
    mTestSet = set;
    Follow(true);
    UpdateUI();
    return true;
}

bool ImpedanceViewer::ClearView()
{
    Follow(false);
    mTestSet = nullptr;
    return true;
}

void ImpedanceViewer::Follow(bool follow)
{
    if (!mTestSet)
        return;
    if (follow)
        connect(mTestSet, &ImpedanceTestSet::Modified, this, &ImpedanceViewer::OnTestSetModified);
    else
        disconnect(mTestSet, &ImpedanceTestSet::Modified, this, &ImpedanceViewer::OnTestSetModified);
}

void ImpedanceViewer::SetElectrodeMap(const ElectrodeMap* map)
{
    mElecMap = map;
    if (mCapViewer) {
        mCapViewer->ClearStatus();
        mCapViewer->ReloadMapData();
    }
    UpdateUI();
}

void ImpedanceViewer::SetTestParamsVisible(bool visible)
{
    if (visible == mTestParamsVisible)
        return;
    mTestParamsVisible = visible;
    UpdateUI();
}

void ImpedanceViewer::SetTestParamsEditable(bool editable)
{
    if (editable == mTestParamsEditable)
        return;
    mTestParamsEditable = editable;
    UpdateUI();
}

void ImpedanceViewer::OnTestSetModified()
{
    UpdateUI();
}

void ImpedanceViewer::OnNewTestsResults()
{
    UpdateResultFields();
}

// ---------------------------------------------------------------------------
// Result texts

QString ImpedanceViewer::MagnitudeText(float magnitude)
{
    const QString code = ImpedanceCodes::Text(magnitude);
    return code.isNull() ? QString::number(magnitude / 1000.0f, 'f', 2) : code;
}

QString ImpedanceViewer::PhaseText(float magnitude, float phase, bool phaseNotAvailable)
{
    if (ImpedanceCodes::IsCode(magnitude))
        return MagnitudeText(magnitude);
    return phaseNotAvailable ? kNotAvailable : QString::number(phase, 'f', 0);
}

float ImpedanceViewer::CapValue(float magnitude)
{
    return ImpedanceColor::IsTooLow(magnitude) || ImpedanceColor::IsTooHigh(magnitude) ? magnitude
                                                                                       : magnitude / 1000.0f;
}

// ---------------------------------------------------------------------------
// The table

void ImpedanceViewer::SetupTable()
{
    QTableWidget* table = mUi->tableWidget;
    // Every cell and header cell goes; the row count stays.
    table->clear();
    if (mCapViewer)
        mCapViewer->ClearStatus();

    mColumns.clear();
    if (mElecMap)
        mColumns << Column::MapIndex << Column::MapGroup << Column::MapName;
    mColumns << Column::Pin;
    if (mTestParamsVisible)
        mColumns << Column::Frequency << Column::Current << Column::Cycles;
    mColumns << Column::Magnitude << Column::Phase;

    table->setColumnCount(mColumns.size());
    for (int c = 0; c < mColumns.size(); ++c) {
        auto* header = new MyTableWidgetItem(Header(mColumns[c]));
        QFont font = header->font();
        font.setPointSize(kHeaderPointSize);
        header->setFont(font);
        if (c == 0)
            header->setSizeHint(kFirstHeaderSize);
        header->setTextAlignment(Qt::AlignCenter);
        table->setHorizontalHeaderItem(c, header);
    }
}

void ImpedanceViewer::UpdateUI()
{
    QTableWidget* table = mUi->tableWidget;
    SetupTable();
    if (mTestSet && mTestSet->Lock(RebuildLockMs)) {
        table->setSortingEnabled(false);
        // A run's results stay in sight when the selection changes after it
        // (a map arriving unchecks every pin): the rows that a saved record
        // fills are the rows shown.
        QList<unsigned int> pins = mTestSet->EnabledOrMeasuredPins();
        std::sort(pins.begin(), pins.end());
        table->setRowCount(pins.size());
        FrontEndTexts frontEnds(mNetInfo);
        for (int row = 0; row < pins.size(); ++row) {
            // A pin without a test keeps an empty row, which the refresh skips.
            if (const ImpedanceTest* test = mTestSet->Test(pins[row]))
                FillRow(row, *test, frontEnds);
        }
        mTestSet->UnLock();
    }
    SortRows();
    FitColumns(mColumns);
    table->horizontalHeader()->setStretchLastSection(true);
}

void ImpedanceViewer::FitColumns(const QVector<Column>& measure)
{
    // Each column as wide as its cells and its title on one line, when the
    // viewport holds them all; else narrowed toward its cells and the
    // widest word of its title (which then wraps), just as far as needed.
    // With an electrode map the table has nine columns, and titled as the
    // titles are they would not fit beside the option panel otherwise.
    QTableWidget* table = mUi->tableWidget;
    QHeaderView* header = table->horizontalHeader();
    const int columns = table->columnCount();
    if (columns == 0)
        return;
    QStyleOptionViewItem option;
    option.initFrom(table->viewport());
    option.font = table->font();
    option.fontMetrics = table->fontMetrics();
    const QAbstractItemDelegate* delegate = table->itemDelegate();

    // A title's margins and sort indicator, from the titles sized by their
    // text (the first one has a size of its own).
    struct Title
    {
        int oneLine = 0;  // the section's size hint
        int text = 0;     // the whole text, one line
        int word = 0;     // its widest word
        bool sized = false;
    };
    QVector<Title> titles(columns);
    int margin = 0;
    int lineHeight = 0;
    for (int c = 0; c < columns; ++c) {
        const QTableWidgetItem* item = table->horizontalHeaderItem(c);
        const QString text = item ? item->text() : QString();
        const QFontMetrics metrics(item ? item->font() : header->font());
        lineHeight = std::max(lineHeight, metrics.height());
        Title& t = titles[c];
        t.oneLine = header->sectionSizeHint(c);
        t.text = metrics.horizontalAdvance(text);
        t.word = WidestWord(metrics, text);
        t.sized = item && item->data(Qt::SizeHintRole).isValid();
        if (!t.sized)
            margin = std::max(margin, t.oneLine - t.text);
    }

    QVector<int> full(columns), compact(columns);
    qint64 fullSum = 0, compactSum = 0;
    const QFontMetrics cellMetrics = table->fontMetrics();
    mCellWidths.resize(columns);
    for (int c = 0; c < columns; ++c) {
        if (!measure.contains(mColumns.value(c)))
            continue;
        // The widest text by the font, then the delegate's size of that one
        // cell, margins and all.
        int widestRow = -1;
        int widest = 0;
        for (int row = 0; row < table->rowCount(); ++row)
            if (const QTableWidgetItem* item = table->item(row, c)) {
                const int advance = cellMetrics.horizontalAdvance(item->text());
                if (widestRow < 0 || advance > widest) {
                    widest = advance;
                    widestRow = row;
                }
            }
        mCellWidths[c] =
            widestRow < 0 ? 0 : delegate->sizeHint(option, table->model()->index(widestRow, c)).width();
    }
    for (int c = 0; c < columns; ++c) {
        const int cells = mCellWidths[c];
        const Title& t = titles[c];
        full[c] = std::max(t.oneLine, cells);
        compact[c] = std::max(std::min(t.word + margin + kTitleSlack, t.oneLine), cells);
        fullSum += full[c];
        compactSum += compact[c];
    }
    const int room = table->viewport()->width();
    const double share = fullSum <= room      ? 1.0
                         : compactSum >= room ? 0.0
                                              : double(room - compactSum) / double(fullSum - compactSum);
    bool wraps = false;
    for (int c = 0; c < columns; ++c) {
        const int width = compact[c] + int((full[c] - compact[c]) * share);
        header->resizeSection(c, width);
        // A title narrowed below its one line wraps at its blanks.
        const Title& t = titles[c];
        const bool narrowed = width < (t.sized ? std::min(t.oneLine, t.text + margin) : t.oneLine);
        if (QTableWidgetItem* item = table->horizontalHeaderItem(c))
            item->setTextAlignment(narrowed ? int(Qt::AlignCenter | Qt::TextWordWrap) : int(Qt::AlignCenter));
        wraps = wraps || narrowed;
    }
    // Two lines of title where one wraps, one again where none does; the
    // table places its header anew only when asked.
    const int titleHeight = wraps ? 2 * lineHeight + kTitleLinePadding : 0;
    if (header->minimumHeight() != titleHeight) {
        header->setMinimumHeight(titleHeight);
        QMetaObject::invokeMethod(table, "updateGeometries", Qt::DirectConnection);
    }
}

void ImpedanceViewer::FillRow(int row, const ImpedanceTest& test, FrontEndTexts& frontEnds)
{
    QTableWidget* table = mUi->tableWidget;
    const quint32 pin = test.pin;
    for (int c = 0; c < mColumns.size(); ++c) {
        MyTableWidgetItem* cell = nullptr;
        switch (mColumns[c]) {
        case Column::MapIndex:
            cell = MapCell(mCapViewer ? mCapViewer->GetElectrodeIndex(int(pin)) : kNone);
            break;
        case Column::MapGroup:
            cell = MapCell(mElecMap->ArrayLabel(pin));
            break;
        case Column::MapName:
            cell = MapCell(mElecMap->ElecLabel(pin));
            break;
        case Column::Pin:
            cell = Cell(VexaHardwareAddress::ToString(pin, true));
            cell->setData(MyTableWidgetItem::PinRole, pin);
            break;
        case Column::Frequency:
        case Column::Current:
        case Column::Cycles:
            cell = Cell(ParameterText(mColumns[c], frontEnds.Type(pin), test));
            break;
        case Column::Magnitude:
            cell = Cell(test.hasResult ? MagnitudeText(test.magnitude) : kNone);
            cell->setData(MyTableWidgetItem::SortKeyRole, test.magnitude);
            break;
        case Column::Phase:
            cell = Cell(test.hasResult ? PhaseText(test.magnitude, test.phase, frontEnds.PhaseNotAvailable(pin))
                                       : kNone);
            cell->setData(MyTableWidgetItem::SortKeyRole, test.phase);
            break;
        }
        table->setItem(row, c, cell);
    }
}

QString ImpedanceViewer::ParameterText(Column column, const QString& frontEndType, const ImpedanceTest& test) const
{
    if (frontEndType.contains(kVond))
        return column == Column::Current ? QStringLiteral("vond32") : QStringLiteral("100");
    if (column == Column::Frequency)
        return QString::number(mTestSet->Frequency(test.freqIdx));
    if (column == Column::Cycles)
        return QString::number(test.cycles);
    if (frontEndType.contains(QLatin1String("tovik front end")) ||
        frontEndType.contains(QLatin1String("tovik2 front end")))
        return QStringLiteral("3");
    if (frontEndType.contains(QLatin1String("tovik2+stim front end")) ||
        frontEndType.contains(QLatin1String("tovik2+stim HC front end")) ||
        frontEndType.contains(QLatin1String("tovik2 HV front end")))
        return QStringLiteral("10");
    return QString::number(mTestSet->Current(test.currIdx));
}

bool ImpedanceViewer::LockForRefresh()
{
    for (int attempt = 0; attempt < RefreshLockTries; ++attempt) {
        if (mTestSet->Lock(RefreshLockMs))
            return true;
        QThread::yieldCurrentThread();
    }
    return false;
}

void ImpedanceViewer::UpdateResultFields()
{
    if (!mTestSet || !LockForRefresh())
        return;
    QTableWidget* table = mUi->tableWidget;
    table->setSortingEnabled(false);
    const int pinColumn = ColumnIndex(Column::Pin);
    FrontEndTexts frontEnds(mNetInfo);
    for (int row = 0; row < table->rowCount(); ++row) {
        // A row without cells (a rebuild that could not lock, a pin without
        // a test) counts as pin 0.
        const QTableWidgetItem* pinCell = table->item(row, pinColumn);
        const quint32 pin = pinCell ? pinCell->data(MyTableWidgetItem::PinRole).toUInt() : 0;
        if (!pin)
            continue;
        const ImpedanceTest* test = mTestSet->Test(pin);
        if (test && test->hasResult)
            WriteResult(row, *test, frontEnds);
    }
    if (mCapViewer)
        mCapViewer->update();
    SortRows();
    mTestSet->UnLock();
    // A result wider than the cells before it (an instrument code) is
    // shown whole; only the result cells changed.
    FitColumns({Column::Magnitude, Column::Phase});
}

void ImpedanceViewer::WriteResult(int row, const ImpedanceTest& test, FrontEndTexts& frontEnds)
{
    QTableWidget* table = mUi->tableWidget;
    QTableWidgetItem* magnitude = table->item(row, ColumnIndex(Column::Magnitude));
    QTableWidgetItem* phase = table->item(row, ColumnIndex(Column::Phase));
    if (!magnitude || !phase)
        return;
    magnitude->setText(MagnitudeText(test.magnitude));
    magnitude->setData(MyTableWidgetItem::SortKeyRole, test.magnitude);
    phase->setText(PhaseText(test.magnitude, test.phase, frontEnds.PhaseNotAvailable(test.pin)));
    phase->setData(MyTableWidgetItem::SortKeyRole, test.phase);
    if (!mCapViewer)
        return;

    // Without a map, the first two cells stand for group and name.
    const int groupColumn = mElecMap ? ColumnIndex(Column::MapGroup) : 0;
    const int nameColumn = mElecMap ? ColumnIndex(Column::MapName) : 1;
    const QTableWidgetItem* groupCell = table->item(row, groupColumn);
    const QTableWidgetItem* nameCell = table->item(row, nameColumn);
    const QString group = groupCell ? groupCell->text() : QString();
    const QString name = nameCell ? nameCell->text() : QString();
    const float value = CapValue(test.magnitude);
    QColor back;
    QColor text;
    if (mCapViewer->GetColor(group, name, value, back, text, false)) {
        magnitude->setBackground(QBrush(back));
        magnitude->setForeground(QBrush(text));
    } else {
        const QPalette palette = table->palette();
        magnitude->setForeground(palette.brush(QPalette::WindowText));
        magnitude->setBackground(QBrush(palette.color(QPalette::Window)));
    }
    mCapViewer->UpdateElectrodeValue(group, name, value);
}

void ImpedanceViewer::SortRows()
{
    QTableWidget* table = mUi->tableWidget;
    // Sorting goes on once, after the cells are written; the indicator shows
    // the order that the sorts below leave, not a click of the user's that
    // they undo.
    table->horizontalHeader()->setSortIndicator(0, Qt::AscendingOrder);
    table->setSortingEnabled(true);
    if (mElecMap)
        table->sortItems(2, Qt::AscendingOrder);
    table->sortItems(1, Qt::AscendingOrder);
    table->sortItems(0, Qt::AscendingOrder);
}
