// Page switching of the main window: the main menu with its per-page
// colours, the remembered size of each root page, the menu bar, the top-bar
// buttons, the window's event filter, retranslation and the about and
// OpenGL boxes.
#include "CorvaneGUI.h"
#include "CorvaneNetworkPage.h"
#include "CorvaneInstrumentsPage.h"
#include "CorvaneRecordingPage.h"
#include "CorvaneApplicationsPage.h"

#include <QAction>
#include <QEvent>
#include <QGroupBox>
#include <QKeySequence>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QStackedWidget>
#include <QTimer>

#include "AboutDialog.h"
#include "CorvaneFunctions.h"
#include "CorvaneRateGLPlot.h"
#include "CorvaneRateIndicator.h"
#include "DialogCorvaneHelp.h"
#include "CorvaneTonePlayer.h"  // StandardDialog.h needs the complete type
#include "StandardDialog.h"
#include "Ui_CorvaneGUI.h"
#include "VexaConfigManager.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"

QString CorvaneGUI::MainMenuColor(int row)
{
    // The page colour, not the scheme's: each root page keeps its own.
    const char* rgb = "255,238,225";
    if (row == PageInstruments)
        rgb = "221,234,255";
    else if (row == PageApplications)
        rgb = "222,255,222";
    return QStringLiteral("%1,%2").arg(QLatin1String(rgb)).arg(255);
}

QString CorvaneGUI::ReplaceMarkedSpan(QString text, const QString& start, const QString& end,
                                      const QString& replacement)
{
    const int from = text.indexOf(start);
    if (from < 0)
        return text;
    const int to = text.indexOf(end, from);
    if (to < 0)
        return text;
    return text.replace(from, to + end.size() - from, replacement);
}

void CorvaneGUI::OnMainMenuItemSelected(QListWidgetItem* item)
{
    if (!item || !(item->flags() & Qt::ItemIsEnabled))
        return;
    QListWidget* list = mUi->listView_MainMenu;
    const int row = list->row(item);
    const QString color = MainMenuColor(row);
    const QString background = QStringLiteral(" background-color: rgba(%1); ").arg(color);

    QString sheet = list->styleSheet();
    sheet = ReplaceMarkedSpan(sheet, QStringLiteral("/*START1*/"), QStringLiteral("/*END1*/"),
                              QStringLiteral("/*START1*/%1/*END1*/").arg(background));
    sheet = ReplaceMarkedSpan(sheet, QStringLiteral("/*START2*/"), QStringLiteral("/*END2*/"),
                              QStringLiteral("/*START2*/%1/*END2*/").arg(background));
    list->setStyleSheet(sheet);

    mUi->widget_MainMenuRightBorder->setStyleSheet(
        QStringLiteral("QWidget {   background-color: rgba(%1);   border-right: 1px solid rgb(200,200,200); }")
            .arg(color));

    ChangeTopLevelPage(row);
}

void CorvaneGUI::ChangeTopLevelPage(int index)
{
    if (index < 0 || index >= mPages.size())
        return;
    SavePageSizes();

    // A page is set up before it first shows.
    if (index == PageRecording)
        mRecording->SetUp();
    if (index == PageApplications)
        mApplications->SetUp();
    QStackedWidget* stack = mUi->stackedWidget_AllRootPages;
    if (QWidget* leaving = stack->widget(0))
        stack->removeWidget(leaving);
    stack->addWidget(mPages.at(index));

    // The window keeps the size the user gave it: no page has a size of its
    // own, and one that shrank or grew the window at each switch undid the
    // user's choice. The list still records each page's last size.
    mCurrentPage = index;
    if (index == PageRecording) {
        UpdateRecordingPage(false);
        OnFileSaveShown();
        // A report already up moves off the controls that now show.
        KeepReportsClearOfRecordingControls();
    }
}

void CorvaneGUI::UpdateMainMenu()
{
    if (mMainMenuSelected || !mUi->listView_MainMenu->isVisible())
        return;
    InitMainMenu();
    mMainMenuSelected = true;
}

void CorvaneGUI::InitMainMenu()
{
    QListWidgetItem* first = mUi->listView_MainMenu->item(0);
    if (!first)
        return;
    if (first->listWidget())
        first->setSelected(true);
    OnMainMenuItemSelected(first);
}

void CorvaneGUI::OnTopBarMainIconClicked()
{
    ShowAbout();
}

void CorvaneGUI::ShowAbout()
{
    if (!mAboutDlg) {
        mAboutDlg = new AboutDialog(QStringLiteral("Corvane"), CorvaneVersion(),
                                    QIcon(QStringLiteral(":/corvane_global/gfx-main-corvane-119x150.png")), this);
        const QPoint topLeft = geometry().topLeft() + QPoint(50, 50);
        mAboutDlg->setGeometry(topLeft.x(), topLeft.y(), 650, 400);
        UpdateDialogStyle(mAboutDlg);
    }
    mAboutDlg->setVisible(true);
}

void CorvaneGUI::OnTopBarShowHelp()
{
    HelpDialog()->setVisible(true);
}

void CorvaneGUI::OnHelpDialogHideMe()
{
    if (mHelpDlg)
        mHelpDlg->setVisible(false);
}

void CorvaneGUI::ShowOpenGL()
{
    QString version = QStringLiteral("Unknown");
    if (mRateIndicator && mRateIndicator->Plot())
        version = mRateIndicator->Plot()->GLVersion();
    mMsgDlg->Show(StandardDialog::InformationDialog, QStringLiteral("Open GL Information"),
                  QStringLiteral("GL Version [%1]").arg(version), false, false, false, false, QString(), QString(),
                  -1);
}

void CorvaneGUI::SetupMenu(QMenuBar* bar)
{
    bar->clear();
    QMenu* help = new QMenu(QStringLiteral("&Help"), bar);

    QAction* about = new QAction(QStringLiteral("&About Corvane..."), help);
    QAction* prefs = new QAction(QStringLiteral("&Preferences"), help);
    QAction* gl = new QAction(QStringLiteral("Open&GL Info"), help);
    QAction* quit = new QAction(QStringLiteral("&Quit Corvane Vovazo"), help);
    quit->setShortcut(QKeySequence(Qt::CTRL + Qt::Key_Q));

    help->addAction(about);
    help->addSeparator();
    help->addAction(prefs);
    help->addSeparator();
    help->addAction(gl);
    help->addSeparator();
    help->addAction(quit);

    connect(about, &QAction::triggered, this, &CorvaneGUI::ShowAbout);
    connect(prefs, &QAction::triggered, this, &CorvaneGUI::ShowSettings);
    connect(gl, &QAction::triggered, this, &CorvaneGUI::ShowOpenGL);
    connect(quit, &QAction::triggered, this, &CorvaneGUI::Quit);

    bar->addMenu(help);

    QMenu* tools = new QMenu(QStringLiteral("&Tools"), bar);
    QAction* toEdf = new QAction(QStringLiteral("Convert Nxx/NEV to &EDF+..."), tools);
    QAction* merge = new QAction(QStringLiteral("&Merge NEV Events into EDF+..."), tools);
    tools->addAction(toEdf);
    tools->addAction(merge);
    connect(toEdf, &QAction::triggered, this, &CorvaneGUI::ConvertToEDF);
    connect(merge, &QAction::triggered, this, &CorvaneGUI::PerformPostProcessNevMerge);
    bar->addMenu(tools);
}

void CorvaneGUI::SetupToolBar()
{
    for (QWidget* button : {static_cast<QWidget*>(mUi->pushButton_TopBarCorvaneViewToggle),
                            static_cast<QWidget*>(mUi->pushButton_TopBarNotificationsInstruments),
                            static_cast<QWidget*>(mUi->pushButton_TopBarNotificationsApplications),
                            static_cast<QWidget*>(mUi->pushButton_TopBarNotificationsFileSave),
                            static_cast<QWidget*>(mUi->pushButton_TopBarNotificationsGeneral),
                            static_cast<QWidget*>(mUi->pushButton_TopBarShowHelp)})
        button->hide();
    mUi->label_CorvaneTopBarMainIcon->installEventFilter(this);
    mUi->label_VexaErr->hide();
}

bool CorvaneGUI::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show) {
        // Once the dialog has placed itself (its own show event comes after
        // this filter): from there it moves off the recording controls.
        if (IsReportBox(watched)) {
            auto* box = static_cast<QWidget*>(watched);
            QTimer::singleShot(0, box, [this, box] { KeepClearOfRecordingControls(box); });
        }
        return false;
    }
    if (event->type() != QEvent::MouseButtonPress)
        return false;
    if (watched == mUi->label_CorvaneTopBarMainIcon) {
        ShowAbout();
        return false;
    }
    // The network boxes of the instruments page never collapse.
    if (mNetworkPage->IsFixedBox(watched))
        return true;
    // The configuration page's boxes open and close through their own
    // operations, which also set the columns' spacers and stretch.
    if (IsConfigPageBox(watched))
        return InstrumentsFilterPanelEvents(watched, event);
    if (qstrcmp(watched->metaObject()->className(), "QGroupBox") == 0) {
        OnToggleGroupBox(static_cast<QGroupBox*>(watched));
        return false;
    }
    return InstrumentsFilterPanelEvents(watched, event);
}

void CorvaneGUI::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::LanguageChange && mUi) {
        mUi->retranslateUi(this);
        mInstrumentsPage->Retranslate();
        if (mRecording)
            mRecording->Retranslate();
        if (mApplications)
            mApplications->Retranslate();
        for (CorvanePage* page : mInstrumentsPage->DetailsPages())
            if (page)
                page->Retranslate();
    }
}
