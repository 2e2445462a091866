/*
 * Lists the available cameras in a table or a flat tree and turns the user's actions on them into
 * catalog entries and signals. The catalog is the shared state: a refresh reads it and brings the
 * cells and lines up to date, while a click, a tick or an edited label writes to it, and the
 * display follows at a later refresh. Widgets and items carry the id of their camera, which the
 * handlers read back. What a refresh writes into the table must not return as a user's edit, so
 * cellChanged is disconnected meanwhile. A running search holds refreshes back.
 */
#include "CamerasWidget.h"

#include "CorvanePrompt.h"
#include "VexaLogger.h"
#include "ui_CamerasWidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QTreeWidget>

namespace {

// Dynamic property in which a row's combo box, button and check box keep their camera id for
// SenderDeviceId.
const char kDeviceId[] = "deviceID";

QString SizeText(int width, int height)
{
    // The form has to stay as in "640x480": getResolutionFromText splits it at the x, and
    // SetResolutionCombo finds the current entry by this text.
    return QStringLiteral("%1x%2").arg(width).arg(height);
}

// A frame-rate entry's rate ("15 FPS": 15).
bool FpsOfText(QString text, int* fps)
{
    bool ok = false;
    *fps = text.remove(QStringLiteral(" FPS")).toInt(&ok, 10);
    return ok;
}

// The widget that is the first item of the layout of a cell's widget.
template <typename W>
W* FirstInCell(QTableWidget* table, int row, int col)
{
    // Null for an empty cell, a widget without a filled layout or a first widget of another type.
    // The setters of the table take null as the sign to build the cell's widget.
    QWidget* cell = table->cellWidget(row, col);
    if (!cell || !cell->layout() || cell->layout()->count() == 0)
        return nullptr;
    return qobject_cast<W*>(cell->layout()->itemAt(0)->widget());
}

// A plain container whose horizontal layout holds the widget, centred.
void PutCentred(QTableWidget* table, int row, int col, QWidget* widget)
{
    // The table owns the container and the layout makes the widget the container's child, so
    // removing the cell widget or the row removes both.
    auto* cell = new QWidget;
    auto* layout = new QHBoxLayout(cell);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->insertWidget(0, widget, 0, Qt::AlignCenter);
    table->setCellWidget(row, col, cell);
}

} // namespace

CamerasWidget::CamerasWidget(ViewStyle style, QWidget* parent) : QWidget(parent), mStyle(style)
{
    mCatalog = new CameraCatalog(true);
    QElapsedTimer started;
    started.start();
    mClockStart = started.msecsSinceReference();
    mUi = new Ui_CamerasWidget;
    mUi->setupUi(this);

    // Needs the form; the Update after it also needs the catalog and the clock start, so all three
    // are made above.
    Setup();
    Update();

    connect(mUi->btn_Search, &QPushButton::clicked, this, &CamerasWidget::OnUpdateClicked);
    QComboBox* fps = mUi->fps_comboBox;
    connect(fps, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this, fps](int index) { SelectedFpsChanged(fps->itemText(index)); });
    // The last rate in the list is the default. The signal is connected by now, so a change of
    // index here already runs SelectedFpsChanged and puts the rate into the catalog.
    mUi->fps_comboBox->setCurrentIndex(mUi->fps_comboBox->count() - 1);

    QComboBox* format = mUi->video_format_comboBox;
    format->addItem(QStringLiteral("AVI (highest quality - larger file size)"), QStringLiteral("avi"));
    format->addItem(QStringLiteral("MP4 (good quality - smaller file size)"), QStringLiteral("mp4"));
    connect(format, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &CamerasWidget::VideoFormatChanged);
    // The recorder's format stays its own: the choice is hidden.
    mUi->video_format_label->hide();
    format->hide();
    // Found by the stored short name, so the visible wording can change freely.
    format->setCurrentIndex(format->findData(QStringLiteral("mp4")));
}

CamerasWidget::~CamerasWidget()
{
    delete mUi;
    delete mCatalog;
}

void CamerasWidget::SetClock(Clock clock)
{
    mClock = std::move(clock);
}

qint64 CamerasWidget::Now() const
{
    if (mClock)
        return mClock();
    QElapsedTimer now;
    now.start();
    return now.msecsSinceReference() - mClockStart;
}

void CamerasWidget::Setup()
{
    QTableWidget* table = mUi->tableWidget;
    QTreeWidget* tree = mUi->treeWidget;
    table->setVisible(mStyle == Table);
    tree->setVisible(mStyle == Tree);
    if (mStyle == Table) {
        table->setSelectionMode(QAbstractItemView::NoSelection);
        table->horizontalHeader()->setStretchLastSection(false);
        // Without check boxes column 2 holds the size and column 3 the label, which takes the
        // width left over.
        table->horizontalHeader()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
        table->horizontalHeader()->setSectionResizeMode(3, QHeaderView::Stretch);
        table->verticalHeader()->hide();
    } else {
        tree->setSelectionMode(QAbstractItemView::NoSelection);
        tree->header()->hide();
        // A flat list: no room for branches.
        tree->setRootIsDecorated(false);
    }
}

void CamerasWidget::Update()
{
    // A search whose end never arrives blocks refreshes for 30 s at most.
    if (mSearching && Now() - mSearchStart <= SearchBlockMs)
        return;
    Refresh();
    // Reached with the flag still set only when the wait has run out; clearing it lets the
    // following refreshes through.
    mSearching = false;
    mSearchStart = 0;
}

void CamerasWidget::Refresh()
{
    if (mStyle == Table)
        UpdateTable();
    else
        UpdateTree();
}

void CamerasWidget::SetHasCheckboxes(bool hasCheckboxes)
{
    if (hasCheckboxes == mHasCheckboxes)
        return;
    mHasCheckboxes = hasCheckboxes;
    // While a search blocks Update nothing is redrawn here; the next refresh that runs uses the
    // new flag.
    Update();
}

void CamerasWidget::SetTitleVisible(bool visible)
{
    mUi->label_Title->setVisible(visible);
}

void CamerasWidget::SetUpdateVisible(bool visible)
{
    mUi->settings_widget->setVisible(visible);
}

void CamerasWidget::SetConnectButtonTest(QPushButton* button, CameraConnectionState state)
{
    if (!button)
        return;
    // Both requested states disable the button, so a second click cannot add another request
    // before the catalog's state moves on. A failed connect offers "Connect" again, for another
    // try.
    switch (state) {
    case CameraNotConnected:
    case CameraConnectFailed:
        button->setText(QStringLiteral("Connect"));
        button->setEnabled(true);
        break;
    case CameraConnected:
        button->setText(QStringLiteral("Disconnect"));
        button->setEnabled(true);
        break;
    case CameraDisconnectRequested:
        button->setText(QStringLiteral("Disconnecting..."));
        button->setEnabled(false);
        break;
    case CameraConnectRequested:
        button->setText(QStringLiteral("Connecting..."));
        button->setEnabled(false);
        break;
    }
}

// "1280x720" gives width 1280 and height 720. Both parts must be numbers, or neither is taken:
// "1280" and "1280xabc" return the default resolution. Parts after the second are ignored.
CameraResolution CamerasWidget::getResolutionFromText(QString text)
{
    CameraResolution result;
    const QStringList parts = text.split(QLatin1Char('x'), Qt::KeepEmptyParts, Qt::CaseSensitive);
    if (parts.size() < 2)
        return result;
    bool widthOk = false;
    bool heightOk = false;
    const int width = parts.at(0).toInt(&widthOk, 10);
    const int height = parts.at(1).toInt(&heightOk, 10);
    if (!widthOk || !heightOk)
        return result;
    result.width = width;
    result.height = height;
    return result;
}

// ---- Table ------------------------------------------------------------------

int CamerasWidget::RowCamera(int row) const
{
    const QTableWidgetItem* item = mUi->tableWidget->item(row, mHasCheckboxes ? 1 : 0);
    if (!item)
        return -1;
    // Items store the id plus one: camera 0 is stored as 1 and read back as 0. A missing item or
    // one without data gives -1, which stands for a row that shows no camera yet.
    const QVariant data = item->data(Qt::UserRole);
    return data.isValid() ? data.toInt() - 1 : -1;
}

// Makes the item on first use and later touches only its text, and that only when it differs. The
// id is written once, at creation, so a row has to lose its items before it shows another camera;
// UpdateTable sees to that.
void CamerasWidget::SetTableCell(int row, int col, int id, const QString& text)
{
    QTableWidget* table = mUi->tableWidget;
    QTableWidgetItem* item = table->item(row, col);
    if (!item) {
        item = new QTableWidgetItem;
        const int base = mHasCheckboxes ? 1 : 0;
        // The label, fourth after the optional check box column, stays editable: column 3 without
        // check boxes, column 4 with them. OnTableCellChanged applies the same offset to recognise
        // it.
        if (col - base != 3)
            item->setFlags(item->flags() & ~(Qt::ItemIsEditable | Qt::ItemIsSelectable));
        item->setTextAlignment(Qt::AlignCenter);
        table->setItem(row, col, item);
        item->setData(Qt::UserRole, id + 1);
    }
    if (item->text() != text)
        item->setText(text);
}

void CamerasWidget::SetResolutionCombo(int row, int col, int id, const CameraSupportedResolution& supported)
{
    QTableWidget* table = mUi->tableWidget;
    // With one size or none there is nothing to choose: a combo box left from before goes, and the
    // cell's own text shows the size.
    if (supported.count <= 1) {
        if (table->cellWidget(row, col))
            table->removeCellWidget(row, col);
        return;
    }
    auto* combo = FirstInCell<QComboBox>(table, row, col);
    if (!combo) {
        combo = new QComboBox;
        PutCentred(table, row, col, combo);
        combo->setProperty(kDeviceId, id);
        for (int i = 0; i < supported.count; ++i)
            combo->addItem(SizeText(supported.resolutions[i].width, supported.resolutions[i].height));
        // Set before the signal is connected, so that showing the catalog's size does not count as
        // a user's choice and write it back. A size missing from the list gives -1, and the
        // selection stays as it was.
        const int current = combo->findText(SizeText(mCatalog->CamWidth(id), mCatalog->CamHeight(id)));
        if (current >= 0)
            combo->setCurrentIndex(current);
        // With this as the context object, sender() inside OnResolutionChanged still returns the
        // combo box, whose property names the camera.
        connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                [this, combo](int index) { OnResolutionChanged(combo->itemText(index)); });
    }
    // Done at each refresh, as the size can be chosen only while the camera is not connected.
    combo->setEnabled(!mCatalog->IsConnected(id));
}

void CamerasWidget::SetConnectButton(int row, int col, int id)
{
    QTableWidget* table = mUi->tableWidget;
    auto* button = FirstInCell<QPushButton>(table, row, col);
    if (!button) {
        button = new QPushButton;
        connect(button, &QPushButton::clicked, this, &CamerasWidget::OnToggleClicked);
        PutCentred(table, row, col, button);
        button->setMinimumSize(80, 28);
        button->setProperty(kDeviceId, id);
    }
    // The button is built once, but its text and state follow the catalog at each refresh; the
    // click handler itself does not touch it.
    SetConnectButtonTest(button, mCatalog->ConnectionState(id));
}

void CamerasWidget::UpdateTable()
{
    QTableWidget* table = mUi->tableWidget;
    // Cut until the end of the refresh: otherwise each text written below would reach
    // OnTableCellChanged, which would store the label column's text in the catalog as if the user
    // had typed it.
    disconnect(table, &QTableWidget::cellChanged, this, &CamerasWidget::OnTableCellChanged);

    const QList<int> ids = mCatalog->AvailableCameras();
    if (table->rowCount() != ids.size()) {
        // Going through 0 drops the items and cell widgets of the old rows, so the loop below
        // builds the rows anew instead of reusing some for other cameras.
        table->setRowCount(0);
        table->setRowCount(ids.size());
        mListChangeTime = Now();
    }
    // Ends the "Searching..." text of OnUpdateClicked even when no search reports back, once the
    // number of cameras has held still for longer than the block.
    if (Now() - mListChangeTime > SearchBlockMs)
        mUi->btn_Search->setText(QStringLiteral("Search"));

    // The check boxes take column 0 when shown and move the other columns one to the right; the
    // columns below count from this base.
    const int base = mHasCheckboxes ? 1 : 0;
    bool recording = false;
    for (int row = 0; row < ids.size(); ++row) {
        const int id = ids.at(row);
        // A row that showed another camera starts afresh: its items and
        // widgets carry the camera they act on.
        const int shown = RowCamera(row);
        if (shown >= 0 && shown != id) {
            for (int col = 0; col < table->columnCount(); ++col) {
                table->removeCellWidget(row, col);
                // takeItem hands the item over to the caller, so it is deleted here; an empty cell
                // gives null, which delete accepts.
                delete table->takeItem(row, col);
            }
        }

        const CameraSupportedResolution supported = mCatalog->CamSupportedResolutions(id);
        // Without a list of sizes the catalog's current size is shown, otherwise the first one
        // listed. With several sizes the combo box lies over this text.
        const QString size = supported.count <= 0
                                 ? SizeText(mCatalog->CamWidth(id), mCatalog->CamHeight(id))
                                 : SizeText(supported.resolutions[0].width, supported.resolutions[0].height);
        SetTableCell(row, base, id, QString::number(id));
        SetTableCell(row, base + 1, id, mCatalog->IsConnected(id) ? QStringLiteral("yes") : QStringLiteral("no"));
        SetTableCell(row, base + 2, id, size);
        SetTableCell(row, base + 3, id, mCatalog->CamModel(id));
        SetResolutionCombo(row, base + 2, id, supported);

        if (mHasCheckboxes) {
            // The box is the cell widget itself, without the container that PutCentred makes, so
            // FirstInCell would not find it.
            auto* box = qobject_cast<QCheckBox*>(table->cellWidget(row, 0));
            if (!box) {
                box = new QCheckBox(this);
                connect(box, &QCheckBox::toggled, this, &CamerasWidget::OnTableCheckboxChanged);
                table->setCellWidget(row, 0, box);
            }
            box->setProperty(kDeviceId, id);
        }
        SetConnectButton(row, base + 4, id);
        recording = recording || mCatalog->IsRecording(id);
    }
    // The rate cannot change under a running recording.
    mUi->fps_comboBox->setEnabled(!recording);
    ShowRealRates(ids);

    // Connected again only after the last write, so edits by the user are reported from here on.
    connect(table, &QTableWidget::cellChanged, this, &CamerasWidget::OnTableCellChanged, Qt::UniqueConnection);
}

void CamerasWidget::ShowRealRates(const QList<int>& ids)
{
    // A connected camera takes its frames at the rate the catalog carries
    // for it: the one chosen, or its device's own when that is slower.
    QStringList notes;
    int chosen = 0;
    // With an unreadable choice there is no rate to compare with, and the note stays empty and
    // hidden.
    if (FpsOfText(mUi->fps_comboBox->currentText(), &chosen)) {
        for (int id : ids) {
            const int rate = mCatalog->CamFrameRate(id);
            // With 30 chosen, a connected camera at 15 gets a note, while one at 30 or with no
            // rate yet (0) gets none. QString::arg fills both %2 places with the one rate.
            if (mCatalog->IsConnected(id) && rate > 0 && rate != chosen)
                notes << QStringLiteral("Camera [%1] runs at %2 FPS, not the %3 FPS chosen: its videos are recorded "
                                        "at %2 FPS.")
                             .arg(id)
                             .arg(rate)
                             .arg(chosen);
        }
    }
    QLabel* label = mUi->label_RateNote;
    const QString text = notes.join(QLatin1Char('\n'));
    if (label->text() != text)
        label->setText(text);
    label->setVisible(!notes.isEmpty());
}

// ---- Tree -------------------------------------------------------------------

void CamerasWidget::UpdateTree()
{
    QTreeWidget* tree = mUi->treeWidget;
    const QList<int> ids = mCatalog->AvailableCameras();
    // A changed count rebuilds the whole tree with its signal cut. With an equal count the lines
    // are updated in place and the signal stays connected.
    const bool countChanged = ids.size() != tree->topLevelItemCount();
    if (countChanged) {
        disconnect(tree, &QTreeWidget::itemChanged, this, &CamerasWidget::OnTreeItemChanged);
        tree->clear();
    }

    // The placeholder is made without flags, so it cannot be ticked, and without a camera id, so
    // OnTreeItemChanged passes over it.
    if (ids.isEmpty()) {
        QTreeWidgetItem* item = tree->topLevelItem(0);
        if (!item) {
            item = new QTreeWidgetItem;
            tree->addTopLevelItem(item);
        }
        item->setText(0, QStringLiteral("No Cameras Found"));
        item->setSizeHint(0, QSize(200, 40));
        item->setFlags(Qt::NoItemFlags);
    }
    for (int i = 0; i < ids.size(); ++i) {
        const int id = ids.at(i);
        const bool connected = mCatalog->IsConnected(id);
        const QString text = QStringLiteral("%1: %2").arg(
            mCatalog->CamModel(id), connected ? QStringLiteral("connected") : QStringLiteral("not-connected"));
        // Only a connected camera can be ticked, and one that is not connected shows no tick even
        // if the catalog has recording enabled for it.
        const bool checkable = mHasCheckboxes && connected;
        const Qt::CheckState wanted =
            checkable && mCatalog->IsRecordingEnabled(id) ? Qt::Checked : Qt::Unchecked;

        QTreeWidgetItem* item = tree->topLevelItem(i);
        // The enabled flag records whether the line was built as checkable. When that no longer
        // fits, as after a connect, the line is replaced instead of having its flags changed.
        if (item && item->flags().testFlag(Qt::ItemIsEnabled) != checkable) {
            delete tree->takeTopLevelItem(i);
            item = nullptr;
        }
        if (!item) {
            item = new QTreeWidgetItem(QStringList(text));
            item->setData(0, Qt::UserRole, id);
            Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
            if (checkable)
                flags |= Qt::ItemIsEnabled;
            item->setFlags(flags);
            // Set before the line is in the tree, so it causes no report. It also gives the line a
            // check state from the start, without which no box would be drawn.
            item->setCheckState(0, Qt::Unchecked);
            tree->insertTopLevelItem(i, item);
        }
        if (item->text(0) != text)
            item->setText(0, text);
        // With the signal connected this reaches OnTreeItemChanged, which writes back the same
        // mark that was just read from the catalog.
        if (item->checkState(0) != wanted)
            item->setCheckState(0, wanted);
        // The whole text, also where the line is cut; not a change of the
        // line to report (its report writes the mark).
        if (item->toolTip(0) != text) {
            const QSignalBlocker quiet(tree);
            item->setToolTip(0, text);
        }
    }
    // The lines are shown whole: the tree asks for the width of the
    // longest.
    const int needed = static_cast<QAbstractItemView*>(tree)->sizeHintForColumn(0) + 2 * tree->frameWidth();
    // The minimum width only grows: shorter names later do not narrow the tree again. The needed
    // width includes the frame on both sides.
    if (tree->minimumWidth() < needed)
        tree->setMinimumWidth(needed);

    // Matches the disconnect above. The first filling passes here too, since a new tree has no
    // lines, and that makes the first connection.
    if (countChanged) {
        connect(tree, &QTreeWidget::itemChanged, this, &CamerasWidget::OnTreeItemChanged, Qt::UniqueConnection);
        mListChangeTime = Now();
    }
}

// ---- User actions -------------------------------------------------------------

bool CamerasWidget::SenderDeviceId(int* id) const
{
    // sender() is set only while a slot runs for a signal, so a handler called directly gets false
    // and does nothing.
    const QObject* from = sender();
    if (!from)
        return false;
    const QVariant value = from->property(kDeviceId);
    if (!value.isValid())
        return false;
    *id = value.toInt();
    return true;
}

void CamerasWidget::OnUpdateClicked()
{
    mUi->btn_Search->setText(QStringLiteral("Searching..."));
    mUi->tableWidget->setRowCount(0);
    // Starts the wait after which UpdateTable puts "Search" back. The table was emptied just
    // before, so the next refresh that finds cameras rebuilds the rows and starts the wait again.
    mListChangeTime = Now();
    emit CamUpdateRequested();
}

void CamerasWidget::OnResolutionChanged(QString text)
{
    int id = 0;
    if (!SenderDeviceId(&id))
        return;
    // The catalog refuses 0: an unreadable text writes nothing.
    const CameraResolution size = getResolutionFromText(text);
    mCatalog->SetCamCols(id, size.width);
    mCatalog->SetCamRows(id, size.height);
}

void CamerasWidget::OnToggleClicked()
{
    int id = 0;
    if (!SenderDeviceId(&id))
        return;
    // The request is in the catalog before the signal goes out, so whoever hears the signal can
    // already read there which way the toggle goes.
    mCatalog->SetConnectionState(id, mCatalog->IsConnected(id) ? CameraDisconnectRequested : CameraConnectRequested);
    emit CamToggleRequested(id);
    VexaLogger::LogInfo(QStringLiteral("State toggle requested for camera[%1]").arg(id), QString());
}

void CamerasWidget::OnTableCheckboxChanged(bool isChecked)
{
    int id = 0;
    if (SenderDeviceId(&id))
        mCatalog->SetRecordingEnabled(id, isChecked);
}

void CamerasWidget::OnTreeItemChanged(QTreeWidgetItem* itm, int)
{
    if (!itm)
        return;
    const QVariant data = itm->data(0, Qt::UserRole);
    // Runs for a change of text as well as of the mark; in both cases the line's present mark is
    // written.
    if (data.isValid())
        mCatalog->SetRecordingEnabled(data.toInt(), itm->checkState(0) == Qt::Checked);
}

void CamerasWidget::OnTableCellChanged(int row, int col)
{
    const QTableWidgetItem* item = mUi->tableWidget->item(row, col);
    if (!item)
        return;
    const QVariant data = item->data(Qt::UserRole);
    // Takes edits of the label column alone and undoes the plus one of SetTableCell: stored 3
    // means camera 2.
    if (data.isValid() && col - (mHasCheckboxes ? 1 : 0) == 3)
        mCatalog->SetCamLabel(data.toInt() - 1, item->text());
}

void CamerasWidget::SelectedFpsChanged(QString text)
{
    int fps = 0;
    if (!FpsOfText(text, &fps))
        return;
    // The catalog first: the manager, which hears the choice queued on its
    // own thread, then writes the rate each connected camera takes.
    mCatalog->SetFpsForAllCameras(fps);
    emit CamSelectedFpsChanged(fps);
}

void CamerasWidget::VideoFormatChanged(int index)
{
    // An index of -1, when nothing is selected, has no data and so falls back to "avi".
    QString format = mUi->video_format_comboBox->itemData(index, Qt::UserRole).toString();
    if (format.isEmpty())
        format = QStringLiteral("avi");
    emit CamSelectedFormatChanged(format);
}

// ---- The manager's reports ------------------------------------------------------

void CamerasWidget::OnSearchStarted()
{
    mUi->btn_Search->setEnabled(false);
    mUi->btn_Search->setText(QStringLiteral("Searching..."));
    // From here Update leaves the list as it is until OnSearchEnded or until the block runs out.
    mSearching = true;
    mSearchStart = Now();
}

void CamerasWidget::OnSearchUpdated(int) {}

void CamerasWidget::OnSearchEnded()
{
    mUi->btn_Search->setText(QStringLiteral("Search"));
    mUi->btn_Search->setEnabled(true);
    // Lifts the block but draws nothing itself; the next Update shows what the search found.
    mSearching = false;
    mSearchStart = 0;
}

void CamerasWidget::OnCameraInitError(int deviceID, QStringList errs)
{
    QMessageBox box(this);
    box.setIcon(QMessageBox::Warning);
    box.setWindowTitle(QStringLiteral("Camera Initialization Error"));
    box.setText(QStringLiteral("Could not connect to camera [%1]").arg(deviceID));
    box.setDetailedText(errs.join(QLatin1Char('\n')));
    CorvanePrompt::Current()->Exec(&box);
    // Written once the prompt has returned. The failed state brings the "Connect" button back at
    // the next refresh, where a state left at requested would keep it disabled.
    mCatalog->SetConnectionState(deviceID, CameraConnectFailed);
}

void CamerasWidget::OnCameraReadFrameError(int deviceID)
{
    CorvanePrompt::Current()->Warning(this, QStringLiteral("Camera Communication Error"),
                                      QStringLiteral("Could not read from camera [%1]").arg(deviceID));
    // Read after the warning returns, so the request fits the camera's state at that moment: a
    // camera still connected is asked to disconnect, any other to connect. As in OnToggleClicked,
    // the catalog is written before the signal.
    mCatalog->SetConnectionState(deviceID,
                                 mCatalog->IsConnected(deviceID) ? CameraDisconnectRequested : CameraConnectRequested);
    emit CamToggleRequested(deviceID);
}
