/*
 * Fills the applications list from the core's description documents and turns what the user does
 * with it into launch and close requests for the window. Each list item carries its whole document
 * as XML text in Qt::UserRole, and showing or launching an application parses that text again.
 * BuildForm makes the widgets and Start wires them, so functions that can run earlier either store
 * their input, return, or call SetUp before they touch mUi. The camera panel follows another path:
 * the constructor makes and connects it, and Start only places it in the form.
 */
#include "CorvaneApplicationsPage.h"

#include <QAction>
#include <QBoxLayout>
#include <QCoreApplication>
#include <QFileInfo>
#include <QIcon>
#include <QListWidget>
#include <QMap>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyle>
#include <QTableWidget>

#include <algorithm>

#include "CameraManager.h"
#include "CameraRecorder.h"
#include "CamerasWidget.h"
#include "CorvaneAppDescriptions.h"
#include "CorvaneAppTable.h"
#include "CorvaneCore.h"
#include "CorvaneException.h"
#include "CorvaneMainStyle.h"
#include "CorvanePrompt.h"
#include "Ui_ApplicationsPage.h"
#include "VexaLogger.h"

namespace {

// The tag is read as Latin-1, so callers can pass plain literals.
QString Field(const QDomDocument& doc, const char* tag)
{
    return CorvaneAppDescriptions::ElementText(doc, QLatin1String(tag));
}

// The size of an application's cell: its icon above its name.
constexpr QSize kItemSize(120, 70);

// The item type of the running table's cells.
constexpr int kRunningAppItemType = 1001;

// The first selected cell of the running table; null without rows or selection.
QTableWidgetItem* FirstSelectedRunningItem(const QTableWidget* table)
{
    if (table->rowCount() == 0)
        return nullptr;
    const QList<QTableWidgetItem*> selected = table->selectedItems();
    return selected.isEmpty() ? nullptr : selected.first();
}

} // namespace

// No form exists yet, so nothing here may touch mUi. The early return after a catalog failure
// leaves mCameras null, and the destructor, Start and Update each check for that.
CorvaneApplicationsPage::CorvaneApplicationsPage(CorvanePageHost* host, QWidget* widget, QObject* parent)
    : CorvanePage(host, widget, parent)
{
    // The camera panel is made with the window: a panel made sets every
    // camera's rate to its own choice, which must not undo a rate chosen
    // before the page first showed.
    try {
        mCameras = new CamerasWidget(CamerasWidget::Table, nullptr);
    } catch (const CorvaneException&) {
        // Logged by the catalog; the page goes on without cameras.
        return;
    }
    CamerasWidget* cams = mCameras;
    CorvaneCore* core = host->PageCore();
    CameraManager* manager = core->CamManager();
    // The first four connections carry the user's choices from the panel to the camera objects;
    // the other five bring search progress and errors back to it.
    connect(cams, &CamerasWidget::CamUpdateRequested, manager, &CameraManager::SearchForCams);
    connect(cams, &CamerasWidget::CamSelectedFpsChanged, manager, &CameraManager::NewFpsSelected);
    connect(cams, &CamerasWidget::CamToggleRequested, manager, &CameraManager::TogglConnection);
    connect(cams, &CamerasWidget::CamSelectedFormatChanged, core->CamRecorder(), &CameraRecorder::SetVideoFormat);
    connect(manager, &CameraManager::SearchStarted, cams, &CamerasWidget::OnSearchStarted);
    connect(manager, &CameraManager::SearchUpdated, cams, &CamerasWidget::OnSearchUpdated);
    connect(manager, &CameraManager::SearchEnded, cams, &CamerasWidget::OnSearchEnded);
    connect(manager, &CameraManager::CameraInitError, cams, &CamerasWidget::OnCameraInitError);
    connect(manager, &CameraManager::CameraReadError, cams, &CamerasWidget::OnCameraReadFrameError);
}

CorvaneApplicationsPage::~CorvaneApplicationsPage()
{
    // A camera panel never placed on the page has no parent.
    if (mCameras && !mCameras->parent())
        delete mCameras;
    // Deleting null does nothing, so a page that was never set up needs no check here.
    delete mUi;
}

// ---- Set-up -------------------------------------------------------------------

void CorvaneApplicationsPage::BuildForm()
{
    // Retranslate and the users of Form() take a non-null mUi as the sign that the widgets exist.
    mUi = new Ui_ApplicationsPage;
    mUi->setupUi(mWidget);
}

// Wires the built form, sets its fixed look and then takes in the data that arrived before it.
void CorvaneApplicationsPage::Start()
{
    Ui_ApplicationsPage* ui = mUi;
    connect(ui->listWidget_Apps, &QListWidget::itemActivated, this,
            &CorvaneApplicationsPage::RequestLaunchOfSelected);
    // Both signals lead to a description. currentRowChanged follows the keyboard and changes made
    // by code, while itemClicked covers a click on the item that is already current, which changes
    // no row. A click on another item runs both, with the same result.
    connect(ui->listWidget_Apps, &QListWidget::currentRowChanged, this,
            qOverload<int>(&CorvaneApplicationsPage::ShowDescription));
    connect(ui->listWidget_Apps, &QListWidget::itemClicked, this,
            qOverload<QListWidgetItem*>(&CorvaneApplicationsPage::ShowDescription));
    connect(ui->pushButton_LaunchApplication, &QPushButton::clicked, this,
            &CorvaneApplicationsPage::RequestLaunchOfSelected);
    QTableWidget* table = ui->tableWidget_ApplicationsRunningApps;
    connect(table, &QTableWidget::customContextMenuRequested, this,
            &CorvaneApplicationsPage::ShowRunningContextMenu);
    connect(table, &QTableWidget::itemClicked, this, &CorvaneApplicationsPage::ShowRunningDetails);
    // The check boxes are joined straight to the page's own signals. QCheckBox emits clicked for
    // the user's actions but not for setChecked, so a state set by code is not announced as a
    // choice.
    connect(ui->checkBox_ApplicationsTrackUnresponsiveApps, &QCheckBox::clicked, this,
            &CorvaneApplicationsPage::TrackToggled);
    connect(ui->checkBox_ApplicationsDelayedAppStart, &QCheckBox::clicked, this,
            &CorvaneApplicationsPage::DelayedStartToggled);
    connect(ui->pushButton_ApplicationsShowAppDesktopUI, &QPushButton::clicked, this,
            &CorvaneApplicationsPage::ShowDesktops);
    connect(ui->comboBox_ApplicationsAppSpacesToView, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &CorvaneApplicationsPage::OnAppSpacesToViewChanged);

    ui->listWidget_Apps->setAttribute(Qt::WA_MacShowFocusRect, false);
    table->setAttribute(Qt::WA_MacShowFocusRect, false);
    // Without this policy the table would not emit customContextMenuRequested, and the close menu
    // would not open.
    table->setContextMenuPolicy(Qt::CustomContextMenu);
    // Page 0 shows until something is chosen: ShowDescription switches to page 1 and ShowDesktops
    // to page 2.
    ui->stackedWidget_ApplicationsDetailsPages->setCurrentIndex(0);

    // Applications launch by activating their item; the running table is
    // kept current but not offered, nor are supervision and desktops.
    for (QWidget* w : {static_cast<QWidget*>(ui->widget_ApplicationsShowAppDesktopsSaveLoadUI),
                       static_cast<QWidget*>(ui->pushButton_ApplicationsAppSpacesBrowseDirectory),
                       static_cast<QWidget*>(ui->label_ApplicationsAppSpacesCurrentDirectory),
                       static_cast<QWidget*>(ui->line_ApplicationDebugInfoDivider),
                       static_cast<QWidget*>(ui->checkBox_ApplicationsTrackUnresponsiveApps),
                       static_cast<QWidget*>(ui->checkBox_ApplicationsDelayedAppStart),
                       static_cast<QWidget*>(ui->label_ApplicationVersionValue),
                       static_cast<QWidget*>(ui->label_ApplicationVersionLabel),
                       static_cast<QWidget*>(ui->widget_ApplicationsRunning),
                       static_cast<QWidget*>(ui->pushButton_LaunchApplication)})
        w->hide();

    QSplitter* outer = ui->splitter_ApplicationsRunnableVsRunning;
    // QRect's right() is left() + width() - 1, hence the 1 added: left 0 and right 899 give a
    // width of 900.
    const int width = outer->geometry().right() - outer->geometry().left() + 1;
    outer->setSizes({width, 0});

    // The columns have to exist before their header items are set. The table owns those items from
    // then on.
    table->setColumnCount(3);
    const QStringList headers{QStringLiteral("AppName"), QStringLiteral("App Id"), QString()};
    for (int c = 0; c < headers.size(); ++c) {
        auto* item = new QTableWidgetItem(headers.at(c));
        item->setTextAlignment(Qt::AlignHCenter);
        table->setHorizontalHeaderItem(c, item);
    }

    // The details get 250 and the table the rest, so 900 is split into 650 and 250. QSplitter fits
    // the sizes to the room it really has, which makes them proportions more than exact widths.
    ui->splitter_ApplicationsRunningAllVSDetails->setSizes({width - 250, 250});
    ui->splitter_ApplicationsRunningAllVSDetails->updateGeometry();

    // One action serves each menu that ShowRunningContextMenu builds. The page is its parent, so a
    // menu that goes out of scope does not take the action with it.
    mCloseAction = new QAction(QStringLiteral("Close This App"), this);
    connect(mCloseAction, &QAction::triggered, this, &CorvaneApplicationsPage::RequestCloseOfSelected);

    // Position 0 puts the panel ahead of the form's own controls. The insertion also gives it a
    // parent, which deletes it from then on. The form must use a box layout here, as the cast
    // gives null for other kinds.
    if (mCameras)
        qobject_cast<QBoxLayout*>(ui->widget_AppPageControls->layout())->insertWidget(0, mCameras);

    // What reached the page before: the list read then, the running
    // applications as they are now.
    if (mAppsPending) {
        // A flag of its own marks the earlier read, so one that found no applications still counts
        // as a read.
        mAppsPending = false;
        FillList(mPendingApps);
        mPendingApps.clear();
    }
    UpdateRunningApps();
}

void CorvaneApplicationsPage::Retranslate()
{
    if (mUi)
        mUi->retranslateUi(mWidget);
}

void CorvaneApplicationsPage::ApplyStyle()
{
    // The roles are looked up at each call and not kept, so a changed colour scheme reaches the
    // menu when this runs again.
    const CorvaneMainStyle::Roles r = CorvaneMainStyle::RolesFor(mHost->PageColorScheme());
    mUi->widget_AppsMenu->setStyleSheet(CorvaneMainStyle::AppsMenu(r, mUi->widget_AppsMenu->objectName()));
}

// ---- The list of runnable applications ----------------------------------------

void CorvaneApplicationsPage::LoadRunnableApps()
{
    const QList<QDomDocument> apps = mHost->PageCore()->RunnableApps();
    VexaLogger::LogCore(QStringLiteral("CorvaneGUI found [%1] runnable apps").arg(apps.size()),
                        QStringLiteral("void CorvaneGUI::LoadRunnableAppsUI()"));
    if (!IsSetUp()) {
        // A second read before the set-up replaces the first, so only the newest list is filled
        // in.
        mPendingApps = apps;
        mAppsPending = true;
        return;
    }
    FillList(apps);
}

// Rebuilds the list from nothing. clear() deletes the old items, so pointers to them must not be
// kept across a call.
void CorvaneApplicationsPage::FillList(const QList<QDomDocument>& apps)
{
    QListWidget* list = mUi->listWidget_Apps;
    list->clear();
    // Categories in ascending order; within one, the core's order reversed.
    QMap<QString, QList<QListWidgetItem*>> byCategory;
    for (const QDomDocument& doc : apps) {
        // Made without a parent list, because the items are grouped first. addItem hands them to
        // the list afterwards.
        auto* item = new QListWidgetItem(Field(doc, "name"));
        // The two fields are joined as they stand, so the separator between folder and file has to
        // come from one of them.
        const QString icon = Field(doc, "res_path") + Field(doc, "app_icon");
        if (QFileInfo(icon).isFile())
            item->setIcon(QIcon(icon));
        item->setSizeHint(kItemSize);
        item->setTextAlignment(Qt::AlignHCenter | Qt::AlignTop);
        item->setData(Qt::UserRole, doc.toString(4));
        // Documents A, B and C of one category are prepended in turn and come out as C, B, A. The
        // map compares category names by character code, so upper-case letters sort before
        // lower-case ones.
        byCategory[Field(doc, "category")].prepend(item);
    }
    for (const QList<QListWidgetItem*>& items : qAsConst(byCategory))
        for (QListWidgetItem* item : items)
            list->addItem(item);
    FitListToNames();
}

void CorvaneApplicationsPage::FitListToNames()
{
    // Items wider than the list's cells were centred on them and cut by the
    // list's edges ("lse Wright Stati"): every cell is as wide as the widest
    // name needs, and the list as wide as a cell, so each name shows whole.
    QListWidget* list = mUi->listWidget_Apps;
    // Settles the style sheet's font before it is measured; a list that has not shown yet could
    // otherwise report a different one.
    list->ensurePolished();
    const QFontMetrics fm(list->font());
    // The style's text margins on both sides, and a little air.
    const int margins = 2 * (list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1) + 4;
    // The default cell width is the lower limit: if the widest name needs 96 pixels the cells stay
    // at 120, and if it needs 150 every cell becomes 150.
    int width = kItemSize.width();
    for (int i = 0; i < list->count(); ++i)
        width = std::max(width, fm.horizontalAdvance(list->item(i)->text()) + margins);
    const QSize cell(width, kItemSize.height());
    for (int i = 0; i < list->count(); ++i)
        list->item(i)->setSizeHint(cell);
    list->setGridSize(cell);
    // The list's padding and frame, and room for a scroll bar should the
    // page be too short for every item.
    const int scrollBar = list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list);
    const int chrome = list->width() - list->viewport()->width();
    // A cell of 150, a chrome of 4 and a scroll bar of 15 make the menu 169 wide.
    mUi->widget_AppsMenu->setFixedWidth(cell.width() + chrome + scrollBar);
}

void CorvaneApplicationsPage::RequestLaunchOfSelected()
{
    // This can be called before the page has shown, when mUi is still null.
    SetUp();
    const QList<QListWidgetItem*> selected = mUi->listWidget_Apps->selectedItems();
    if (selected.isEmpty())
        return;
    QDomDocument doc;
    // Text that does not parse is logged and ends the request, so no LaunchRequested goes out for
    // it.
    if (!doc.setContent(selected.first()->data(Qt::UserRole).toString())) {
        VexaLogger::LogError(QStringLiteral("XML String associated with CorvaneApplication is not well formed!"),
                             QStringLiteral("void CorvaneGUI::RequestLaunchOfSelectedApp()"));
        return;
    }
    emit LaunchRequested(Field(doc, "name"), Field(doc, "bin_path"));
}

void CorvaneApplicationsPage::ShowDescription(int row)
{
    SetUp();
    // item() gives null for row -1, which currentRowChanged sends when the list loses its current
    // item. The last description then stays on show.
    if (QListWidgetItem* item = mUi->listWidget_Apps->item(row))
        ShowDescription(item);
}

void CorvaneApplicationsPage::ShowDescription(QListWidgetItem* item)
{
    if (!item)
        return;
    const QString xml = item->data(Qt::UserRole).toString();
    if (xml.isEmpty())
        return;
    // The stack is switched only after a successful parse, so an item with missing or broken XML
    // leaves the page as it was.
    QDomDocument doc;
    if (!doc.setContent(xml)) {
        VexaLogger::LogError(QStringLiteral("XML String for launching CorvaneApplication is not well formed!"),
                             QStringLiteral("void CorvaneGUI::OnAppListSelection(QListWidgetItem *)"));
        return;
    }
    SetUp();
    Ui_ApplicationsPage* ui = mUi;
    ui->stackedWidget_ApplicationsDetailsPages->setCurrentIndex(1);
    const QString name = Field(doc, "name");
    // A missing screenshot gives an empty picture.
    const QPixmap shot(Field(doc, "res_path") + Field(doc, "app_screenshot"));
    ui->label_ApplicationName->setText(name);
    // The description itself is the key into the CorvaneGUI translations; translate() returns its
    // source text when no translation is installed.
    ui->label_ApplicationDescriptionValue->setText(
        QCoreApplication::translate("CorvaneGUI", Field(doc, "description").toLatin1().constData()));
    ui->label_ApplicationVendorValue->setText(Field(doc, "vendor"));
    ui->label_ApplicationVersionValue->setText(Field(doc, "version"));
    ui->label_ApplicationScreenshot->setPixmap(shot);
    // The cameras panel belongs with the camera viewer.
    ui->widget_AppPageControls->setVisible(name.contains(QLatin1String("video"), Qt::CaseInsensitive));
}

void CorvaneApplicationsPage::Update()
{
    // Needs no set-up, since the panel exists from the constructor on.
    if (mCameras)
        mCameras->Update();
}

// ---- The running applications ---------------------------------------------------

void CorvaneApplicationsPage::UpdateRunningApps()
{
    if (!IsSetUp())
        return;
    QTableWidget* table = mUi->tableWidget_ApplicationsRunningApps;
    // Emptied before the core is asked, so that an answer without applications leaves an empty
    // table. The selection goes with the rows, and closing an application after a refresh takes a
    // new one.
    table->clearContents();
    table->setRowCount(0);
    // The core hands out a copy taken under its table's lock.
    const QMultiMap<QString, CorvaneAppInfo> apps = mHost->PageCore()->ActiveApps();
    if (apps.isEmpty())
        return;
    // values() follows the map's key order, and that becomes the order of the rows.
    const QList<CorvaneAppInfo> rows = apps.values();
    table->setRowCount(rows.size());
    // Filled from the last row up, as the rows were always filled.
    const bool sorting = table->isSortingEnabled();
    // With sorting on, setItem could move a row as soon as its first cell is in place, and the
    // second cell would land in another row. Restoring the setting afterwards sorts the finished
    // rows once.
    table->setSortingEnabled(false);
    for (int i = rows.size() - 1; i >= 0; --i) {
        const CorvaneAppInfo& app = rows.at(i);
        const QString id = QString::number(app.appID);
        const QString texts[] = {QStringLiteral("%1").arg(app.name), QStringLiteral("%1").arg(id)};
        for (int c = 0; c < 2; ++c) {
            auto* cell = new QTableWidgetItem(texts[c], kRunningAppItemType);
            // Both cells of a row carry the id, so either one identifies the application when it
            // is to be closed.
            cell->setData(Qt::UserRole, id);
            table->setItem(i, c, cell);
        }
    }
    table->setSortingEnabled(sorting);
    table->resizeColumnToContents(0);
    table->resizeColumnToContents(1);
}

void CorvaneApplicationsPage::ShowRunningContextMenu(const QPoint& clickPoint)
{
    SetUp();
    QTableWidget* table = mUi->tableWidget_ApplicationsRunningApps;
    QTableWidgetItem* item = FirstSelectedRunningItem(table);
    if (!item)
        return;
    // The menu opens at the click when that cell is selected, and otherwise at the corner of the
    // first selected cell, so it appears beside the row it acts on.
    QTableWidgetItem* under = table->itemAt(clickPoint);
    const QPoint at = under && under->isSelected() ? clickPoint : table->visualItemRect(item).topLeft();
    if (item->type() != kRunningAppItemType)
        return;
    QMenu menu;
    menu.addAction(mCloseAction);
    // The chosen entry is triggered by the prompt, as a click triggers it.
    CorvanePrompt::Current()->Menu(&menu, table->viewport()->mapToGlobal(at));
}

void CorvaneApplicationsPage::RequestCloseOfSelected()
{
    SetUp();
    QTableWidgetItem* item = FirstSelectedRunningItem(mUi->tableWidget_ApplicationsRunningApps);
    if (!item || item->type() != kRunningAppItemType)
        return;
    const QString text = item->data(Qt::UserRole).toString();
    // toInt() gives 0 for text that is no number. The mask keeps the low 16 bits, the width of the
    // id that CloseRequested carries.
    const quint16 appID = quint16(text.toInt() & 0xFFFF);
    // Both bounds are included. An id outside them is logged and no signal is emitted.
    if (appID >= CorvaneAppTable::FirstAppID && appID <= CorvaneAppTable::LastAppID) {
        emit CloseRequested(appID);
        return;
    }
    VexaLogger::LogWarning(QStringLiteral("Application could not be identified from string[%1]").arg(text),
                           QStringLiteral("void CorvaneGUI::OnApplicationCloseMenuOptionClicked()"));
}

void CorvaneApplicationsPage::ShowRunningDetails()
{
    SetUp();
    // The details stack holds one page, which always shows.
    mUi->stackedWidget_ApplicationsRunningAppDetails->setCurrentIndex(0);
}

void CorvaneApplicationsPage::ShowDesktops()
{
    SetUp();
    mUi->stackedWidget_ApplicationsDetailsPages->setCurrentIndex(2);
}

void CorvaneApplicationsPage::OnAppSpacesToViewChanged(int index)
{
    SetUp();
    // Index 0 is the one choice without a directory to show, which matches the hidden state Start
    // gives both widgets.
    mUi->label_ApplicationsAppSpacesCurrentDirectory->setVisible(index != 0);
    mUi->pushButton_ApplicationsAppSpacesBrowseDirectory->setVisible(index != 0);
}
