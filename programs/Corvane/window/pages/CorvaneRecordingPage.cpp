/*
 * Runs the recording page: a file-save panel, a tree for choosing the signals to record and a
 * camera list, each of which may be absent. The camera list is made in the constructor, while
 * Update makes the panel and the signal tree on first need, one automatic attempt each. The tree
 * shows the selection of the saver the panel is bound to, so whichever of the two comes second
 * triggers BindSaver. From then on OnSelectionPropsChanged hands fresh packets to the tree and
 * then tells the panel.
 */
#include "CorvaneRecordingPage.h"

#include <QBoxLayout>
#include <QEvent>
#include <QLayout>
#include <QSettings>
#include <QSplitter>
#include <QTreeWidget>

#include "CameraManager.h"
#include "CamerasWidget.h"
#include "CorvaneCore.h"
#include "CorvaneException.h"
#include "CorvaneFileSaveManager.h"
#include "CorvaneSettings.h"
#include "FileSaveUI.h"
#include "FileSaver.h"
#include "FileSaverRecords.h"
#include "Ui_RecordingPage.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"
#include "VexaServer.h"
#include "VexaSignalSelectionTree.h"

namespace {

void LogAt(int level, const QString& text, const char* where)
{
    VexaLogger::Log(int(gAppID), level, text, QLatin1String(where), false);
}

} // namespace

CorvaneRecordingPage::CorvaneRecordingPage(CorvanePageHost* host, QWidget* widget, CorvaneFileSaveManager* saves,
                                           QObject* parent)
    : CorvanePage(host, widget, parent), mSaves(saves)
{
    // The camera panel is made with the window, as the applications page's
    // is: a panel made sets every camera's rate to its own choice, which
    // must not undo a rate the user chose before the page first showed.
    try {
        mCameras = new CamerasWidget(CamerasWidget::Tree, nullptr);
    } catch (const CorvaneException&) {
        // Logged by the catalog; the page goes on without cameras.
        return;
    }
    CamerasWidget* cams = mCameras;
    cams->SetHasCheckboxes(true);
    cams->SetTitleVisible(false);
    cams->SetUpdateVisible(false);
    // Searches and connections only: the rate, format and errors belong
    // to the applications page's panel.
    CameraManager* manager = host->PageCore()->CamManager();
    // Requests go from the list to the manager and search progress comes back. With no list, the
    // early return above leaves out all five connections.
    connect(cams, &CamerasWidget::CamUpdateRequested, manager, &CameraManager::SearchForCams);
    connect(cams, &CamerasWidget::CamToggleRequested, manager, &CameraManager::TogglConnection);
    connect(manager, &CameraManager::SearchStarted, cams, &CamerasWidget::OnSearchStarted);
    connect(manager, &CameraManager::SearchUpdated, cams, &CamerasWidget::OnSearchUpdated);
    connect(manager, &CameraManager::SearchEnded, cams, &CamerasWidget::OnSearchEnded);
}

CorvaneRecordingPage::~CorvaneRecordingPage()
{
    // The form's widgets outlive the page: they keep no filter of it.
    if (mUi) {
        mUi->widget_FileSaveSettingsAndControls->removeEventFilter(this);
        mUi->splitter_FileSave->removeEventFilter(this);
    }
    // Only the panel's outgoing signals are cut here; the panel itself sits in the form's layout
    // and goes with the form's widgets.
    if (mPanel)
        mPanel->disconnect();
    // The signal tree before the tree widget it fills.
    if (mSigTree)
        mSigTree->disconnect();
    delete mSigTree;
    mSigTree = nullptr;
    // A camera panel never placed on the page has no parent.
    if (mCameras && !mCameras->parent())
        delete mCameras;
    delete mUi;
}

// ---- Set-up and lazy creation -----------------------------------------------

void CorvaneRecordingPage::BuildForm()
{
    mUi = new Ui_RecordingPage;
    mUi->setupUi(mWidget);
}

// Needs the form from BuildForm, as it uses mUi unchecked.
void CorvaneRecordingPage::Start()
{
    mUi->widget_FileSaveSettingsAndControls->installEventFilter(this);
    mUi->splitter_FileSave->installEventFilter(this);

    // Clicks belong to the signal tree, not to the view's own selection.
    QTreeWidget* tree = mUi->treeWidget_FileSaveSigSelections;
    tree->clear();
    tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    tree->setSelectionMode(QAbstractItemView::NoSelection);

    if (!mCameras)
        return;
    auto* layout = qobject_cast<QBoxLayout*>(mUi->widget_CameraTreeFileSave->layout());
    // Inserting the list gives it a parent, which then owns it; the destructor sees that parent
    // and leaves the list alone.
    layout->insertWidget(0, mCameras);
    layout->setStretch(0, 1);
}

void CorvaneRecordingPage::Retranslate()
{
    if (mUi)
        mUi->retranslateUi(mWidget);
}

// Only logs presses on the splitter. It returns false for every event, so the watched widgets
// still handle them all.
bool CorvaneRecordingPage::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress && mUi && watched == mUi->splitter_FileSave)
        VexaLogger::Log(gAppID, VexaLogger::LOG_DEBUG, QStringLiteral("object is ui->splitter_FileSave"),
                        QStringLiteral("virtual bool CorvaneGUI::eventFilter(QObject *, QEvent *)"), false);
    return false;
}

// Makes the panel, puts it in place of the form's placeholder and announces it. UpdatePanel calls
// this only while mPanel is null. On failure mPanel is null again and the placeholder stays.
void CorvaneRecordingPage::InitPanel()
{
    VexaServer* server = mHost->PageServer();
    if (!server)
        return;
    SetUp();
    const char* where = "void CorvaneGUI::InitFileSaveUI()";
    LogAt(VexaLogger::LOG_DEBUG, QStringLiteral("creating FileSaveUI..."), where);
    CorvaneCore* core = mHost->PageCore();
    try {
        // Bound to the core's own saver: the one every recording of this
        // program goes to (empty: the first saver listed).
        FileSaver* main = core ? core->MainFileSaver() : nullptr;
        mPanel = new FileSaveUI(server, main ? main->UUID() : QString(), nullptr);
        // If Init throws, mPanel already points at the new panel, which has no parent yet, so the
        // catch block has to delete it.
        mPanel->Init();
    } catch (const CorvaneException&) {
        LogAt(VexaLogger::LOG_ERROR, QStringLiteral("Failed to creat new FileSaveUI instance"), where);
        delete mPanel;
        mPanel = nullptr;
        return;
    }

    // Emptied only now that the panel exists. The layout holds just items, so each widget is
    // deleted along with its item.
    QLayout* layout = mUi->widget_FileSaveSettingsForm->layout();
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    layout->addWidget(mPanel);

    mPanel->LoadSettings(mHost->PageSettings());
    mPanel->SetColorScheme(mHost->PageColorScheme());
    LogAt(VexaLogger::LOG_DEBUG, QStringLiteral("FileSaveUI created and settings loaded"), where);

    connect(server, &VexaServer::ProcChangedState, mPanel, &FileSaveUI::HandleProcStateChng);
    // Emitted after the settings and colours are loaded, so receivers get a panel that already has
    // them.
    emit PanelMade(mPanel);

    // Covers a signal tree made before the panel; UpdateSignalTree covers the opposite order.
    if (mSigTree)
        BindSaver(mPanel->SaverUUID());
}

// Makes the signal tree, replacing an earlier one. The new tree is not bound to a saver here;
// UpdateSignalTree does that next through BindSaver.
void CorvaneRecordingPage::InitSignalTree()
{
    VexaServer* server = mHost->PageServer();
    if (!server)
        return;
    SetUp();
    // The old tree goes before the new one is made, as both fill the same tree widget. Clearing
    // the pointer matters too: if the constructor throws, the other methods must find null.
    delete mSigTree;
    mSigTree = nullptr;

    QTreeWidget* widget = mUi->treeWidget_FileSaveSigSelections;
    widget->setIconSize(QSize(40, 40));
    try {
        mSigTree = new VexaSignalSelectionTree(server, widget, nullptr, nullptr, QMap<QString, QVariant>());
    } catch (const CorvaneException& e) {
        const QString text = e.Messages().join(QStringLiteral("\n\n"));
        mHost->ShowPageError(text);
        LogAt(VexaLogger::LOG_ERROR, text, "void CorvaneGUI::InitFileSaveSigTree()");
        return;
    }
    connect(mSigTree, &VexaNetworkTree::NetworkTreeRegenRequired, this,
            &CorvaneRecordingPage::SignalTreeRegenRequired);
    connect(mSigTree, &VexaNetworkTree::SelectionChanged, this, &CorvaneRecordingPage::SignalSelectionChanged);

    mSigTree->SetExclusionFlags(12);
    mSigTree->SetBaseFontSize(11);
    mSigTree->setObjectName(QStringLiteral("treeWidget_FileSaveSelectedStreamUI"));
    mHost->StylePage(this);
    widget->setAttribute(Qt::WA_MacShowFocusRect, false);
    mSigTree->SetEnableFilter(Corvane::SignalFilter(1));
    mSigTree->SetChildlessNodes({QStringLiteral("Digital Events")});
    // A recording under way locks the selection from the start.
    mSigTree->SetEnabled(mHost->PageRecordingStopped());
    mSigTree->Update(false);
}

void CorvaneRecordingPage::UpdateSignalTree()
{
    if (!mSigTree && !mSigTreeInitTried) {
        // Marked before the attempt, so a failure is not tried and reported again at every
        // refresh.
        mSigTreeInitTried = true;
        InitSignalTree();
        if (mPanel && mSigTree)
            BindSaver(mPanel->SaverUUID());
    }
    if (mSigTree)
        mSigTree->Update(false);
}

// ---- Refresh ------------------------------------------------------------------

void CorvaneRecordingPage::Update(bool force)
{
    // An unforced refresh costs nothing while the page is hidden or not yet set up. A forced one
    // sets the page up if needed and refreshes it even when hidden.
    if (!force && (!IsSetUp() || !mWidget->isVisible()))
        return;
    SetUp();
    UpdatePanel();
    UpdateSignalTree();
    if (mCameras)
        mCameras->Update();
}

void CorvaneRecordingPage::UpdatePanel()
{
    if (mPanel) {
        mPanel->Update();
        return;
    }
    if (mPanelInitTried)
        return;
    // One attempt only, as with the signal tree: after a failure later refreshes return above.
    mPanelInitTried = true;
    InitPanel();
    if (mPanel)
        mPanel->Update();
}

// Divides the splitter the first time the page is shown. Later calls return at once, so a width
// the user has dragged is kept. With a stored width of 200 and pagesWidth 1000 the parts are asked
// for as 200 and 800.
void CorvaneRecordingPage::OnShown(int pagesWidth)
{
    if (mShown)
        return;
    SetUp();
    const int w = StoredSignalTreeWidth();
    mUi->splitter_FileSave->setSizes({w, pagesWidth - w});
    mShown = true;
}

// Gives the splitter's current first size once the form exists, and the stored width before that.
int CorvaneRecordingPage::SignalTreeWidth() const
{
    if (mUi) {
        const QList<int> sizes = mUi->splitter_FileSave->sizes();
        if (!sizes.isEmpty())
            return sizes.at(0);
    }
    return StoredSignalTreeWidth();
}

int CorvaneRecordingPage::StoredSignalTreeWidth() const
{
    // 200 applies when the settings hold no width yet.
    return mHost->PageSettings()->value(CorvaneSettings::FileSaveSigSlctnTreeWidth_KEY, 200).toInt();
}

// ---- Binding the signal tree --------------------------------------------------

void CorvaneRecordingPage::BindSaver(const QString& uuid)
{
    if (!mPanel || !mSigTree)
        return;
    const char* where = "void CorvaneGUI::OnFileSaverChanged(QString)";
    LogAt(VexaLogger::LOG_DEBUG, QStringLiteral("Starting..."), where);
    // Cleared before the lookup, so that when the new saver has no packets the tree does not go on
    // showing the former saver's selection.
    mSigTree->ClearSelectionProps();
    const QList<VexaConfigPacket*> pkts = mSaves->SelectionDescPkts(uuid);
    if (pkts.isEmpty()) {
        LogAt(VexaLogger::LOG_WARNING, QStringLiteral("Could not find shared memory block for file saver[%1]").arg(uuid),
              where);
        return;
    }
    LogAt(VexaLogger::LOG_DEBUG, QStringLiteral("Setting selection props on File Save signal selection tree..."),
          where);
    mSigTree->SetSelectionProps(pkts, SaverBlockCounter(uuid));
}

const quint32* CorvaneRecordingPage::SaverBlockCounter(const QString& uuid) const
{
    // The core's saver writes its block while the tree copies from it: the
    // copies are taken under the block's change counter.
    FileSaver::PropTable* table = mSaves->PropPkts(uuid);
    // Either step can come up empty: with no table for the saver, or no trial description in it,
    // the result is null and both callers pass that on to the tree.
    const VexaRecordTrialDesc* desc = table ? FileSaver::TrialDesc(mSaves->TrialID(uuid), *table) : nullptr;
    return desc ? FileSaver::CounterOf(desc) : nullptr;
}

// Refreshes the selection of the saver already bound. Unlike BindSaver it does not clear the tree
// first, and an empty packet list is handed on as it is. The tree is updated before the panel is
// told.
void CorvaneRecordingPage::OnSelectionPropsChanged()
{
    if (!mPanel || !mSigTree)
        return;
    const QString uuid = mPanel->SaverUUID();
    mSigTree->SetSelectionProps(mSaves->SelectionDescPkts(uuid), SaverBlockCounter(uuid));
    mPanel->HandleSelectionPropsChng();
}

// Without a tree the call has no effect and is not remembered; InitSignalTree asks the host for
// the recording state instead.
void CorvaneRecordingPage::SetSelectionEnabled(bool enabled)
{
    if (mSigTree)
        mSigTree->SetEnabled(enabled);
}
