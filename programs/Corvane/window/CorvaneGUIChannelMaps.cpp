// CorvaneGUI: channel maps. From a processor's menu in the network tree the
// user loads a map file onto the processor (a failure offers "Try Again") or
// clears its map (without a question); the map editor, opened from the same
// menu, hands a whole map over on its apply, always for processor 1, and is
// reset while open whenever a stream-enable tree is regenerated. Parsing, sending and verifying belong to
// the cache; the window refreshes the tree and the stream trees after every
// change. GUI thread only; the clearing loops block it for up to 2 s or 3 s
// while the server writes the acknowledgements on its own threads.
#include "CorvaneGUI.h"

#include <QAbstractButton>
#include <QDir>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QThread>

#include "CorvaneConfigureMapping.h"
#include "CorvanePrompt.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"
#include "VexaServer.h"
#include "VexaSignalSelectionTree.h"

namespace
{
constexpr int kClearPollMsec = 20;
constexpr int kTreeClearMsec = 2000;
constexpr int kEditorClearMsec = 3000;
constexpr quint8 kEditorProcessor = 1;
}  // namespace

void CorvaneGUI::ClearChannelMapWaiting(quint8 proc, int msec, const char* where)
{
    QElapsedTimer clock;
    clock.start();
    do {
        mServer->ProcClearChannelMap(proc);
        QThread::msleep(kClearPollMsec);
        if (!mServer->ProcHasMappedChannels(proc))
            break;
    } while (clock.elapsed() < msec);
    if (mServer->ProcHasMappedChannels(proc))
        VexaLogger::Log(gAppID, VexaLogger::LOG_WARNING, QStringLiteral("Could not clear channel map"),
                        QLatin1String(where), false);
}

void CorvaneGUI::RefreshAfterMapChange()
{
    NetBrowserGenView(mServer);
    UpdateStreamEnableUIs();
    if (VexaSignalSelectionTree* tree = FileSaveSignalTree())
        tree->Update(true);
}

void CorvaneGUI::OnNetBrowserLoadMapFile()
{
    QObject* from = sender();
    if (!from || !mServer)
        return;
    const quint8 proc = quint8(from->property("ProcessorID").toUInt() & 0xFF);
    if (!mServer->EntityExists(proc))
        return;
    if (mServer->ProcHasMappedChannels(proc))
        ClearChannelMapWaiting(proc, kTreeClearMsec, "void CorvaneGUI::OnNetBrowserLoadMapFile()");
    else
        NetworkPromptUserLoadMap(proc);
    RefreshAfterMapChange();
}

bool CorvaneGUI::NetworkPromptUserLoadMap(quint8 proc)
{
    // Reports its own failure; the dialog opens all the same.
    CorvaneConfigureMapping::CreateMapFolder();
    bool loaded = false;
    bool again = false;
    do {
        QMessageBox box;
        box.setWindowTitle(QStringLiteral("Channel Map Status"));
        box.setIconPixmap(QPixmap(QStringLiteral(":/corvane_global/gfx-common-prog-error.png")));
        QStringList errors;
        QStringList warnings;
        QString message;
        QAbstractButton* tryAgain = nullptr;

        const QString file = CorvanePrompt::Current()->OpenFileName(
            this, QStringLiteral("Select a Map File"), mLastMapDir, QStringLiteral("Instrument Map Files (*.map)"));
        if (!file.isEmpty()) {
            mLastMapDir = QStringLiteral("%1/Corvane/mapFiles").arg(QDir::homePath());
            loaded = mServer && mServer->ProcLoadChannelMap(proc, file, errors, warnings);
            if (!loaded) {
                message = QStringLiteral("Map File FAILED to load.");
                tryAgain = box.addButton(QStringLiteral("Try Again"), QMessageBox::AcceptRole);
                box.setDefaultButton(box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole));
            }
        }
        QAbstractButton* chosen = nullptr;
        if (!message.isEmpty()) {
            box.setText(message);
            QString detail;
            if (!errors.isEmpty())
                detail += QStringLiteral("ERRORS:\n%1\n\n").arg(errors.join(QLatin1Char('\n')));
            if (!warnings.isEmpty())
                detail += QStringLiteral("WARNINGS:\n%1").arg(warnings.join(QLatin1Char('\n')));
            if (!detail.isEmpty())
                box.setDetailedText(detail);
            CorvanePrompt::Current()->Exec(&box);
            chosen = box.clickedButton();
        }
        again = !loaded && !file.isEmpty() && tryAgain && chosen == tryAgain;
    } while (again);
    return loaded;
}

bool CorvaneGUI::OnApplyMapData(QHash<quint32, QString>& mappedChans)
{
    if (!mServer || !mServer->EntityExists(kEditorProcessor))
        return false;
    // The editor's map replaces whatever the processor carries.
    ClearChannelMapWaiting(kEditorProcessor, kEditorClearMsec,
                           "bool CorvaneGUI::OnApplyMapData(QHash<quint32, QString> &)");
    RefreshAfterMapChange();
    QStringList errors;
    QStringList warnings;
    const bool applied = mServer->ProcApplyChannelMap(kEditorProcessor, mappedChans, errors, warnings);
    RefreshAfterMapChange();
    return applied;
}

// ---------------------------------------------------------------------------
// The map editor

void CorvaneGUI::OnEnterMapEditor()
{
    if (mMapEditor)
        return;
    mMapEditor = new CorvaneConfigureMapping(this, mServer, true, false);
    UpdateConfigureMappingUiStyle();
    connect(mMapEditor, &CorvaneConfigureMapping::ConfigureMappingClosing, this,
            &CorvaneGUI::OnConfigureMappingClosing);
    connect(mMapEditor, &CorvaneConfigureMapping::ApplyMapData, this, &CorvaneGUI::OnApplyMapData);
    connect(this, &CorvaneGUI::ForceResetMap, mMapEditor, &CorvaneConfigureMapping::ForceResetMap);
}

void CorvaneGUI::OnConfigureMappingClosing(int)
{
    // The dialog stays a child of the window; only the link goes.
    if (mMapEditor) {
        disconnect(mMapEditor, &CorvaneConfigureMapping::ConfigureMappingClosing, this,
                   &CorvaneGUI::OnConfigureMappingClosing);
        disconnect(mMapEditor, &CorvaneConfigureMapping::ApplyMapData, this, &CorvaneGUI::OnApplyMapData);
        disconnect(this, &CorvaneGUI::ForceResetMap, mMapEditor, &CorvaneConfigureMapping::ForceResetMap);
    }
    mMapEditor = nullptr;
}

void CorvaneGUI::UpdateConfigureMappingUiStyle()
{
    // Set once when the editor opens; a later scheme change leaves it.
    if (!mMapEditor)
        return;
    const bool light = mColorScheme == 1;
    const QString text = light ? QStringLiteral("rgb(40,40,40)") : QStringLiteral("rgb(245,245,245)");
    const QString border = light ? QStringLiteral("rgb(130,130,130)") : QStringLiteral("rgb(160,160,160)");
    const QString header = light ? QStringLiteral("rgb(170,170,170)") : QStringLiteral("rgb(90,90,90)");
    const QString grid = light ? QStringLiteral("rgb(140,140,140)") : QStringLiteral("rgb(90,90,90)");
    const QString table =
        QStringLiteral("QTableView {  background-color: transparent;   color: %1;   gridline-color: %4;   font: 9px;   "
                       "selection-background-color: rgb(120,120,120);   border: 0px; }QHeaderView {   "
                       "background-color: transparent;} QHeaderView::section {   spacing: 10px;   "
                       "background-color: %3;   color: %1;   border: 1px solid %2;   padding: 6px;   font-size: 11px "
                       ";}QTableCornerButton::section {   background-color: transparent; } ")
            .arg(text, border, header, grid);
    const QString second =
        QStringLiteral("QTableView {  background-color: transparent;   color: %1;   gridline-color: rgb(100,100,100);   "
                       "font: 9px;   border: 0px;  selection-background-color: rgb(140,140,140); }")
            .arg(text);
    const QString third =
        QStringLiteral("QTableView {  background-color: transparent;   color: %1;   gridline-color: rgb(70,70,70);   "
                       "font: 9px;   border: 0px;  selection-background-color: rgb(100,100,100); }")
            .arg(text);
    const QString fourth =
        QStringLiteral("QPushButton {   font-size: 10px;   color: rgb(40,40,40); } QLabel {  color: %1;   "
                       "font-size: 10px; } ")
            .arg(text);
    mMapEditor->ConfigureStyleSheets(table, second, third, fourth);
}
