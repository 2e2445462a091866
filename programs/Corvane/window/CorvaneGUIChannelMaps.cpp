// CorvaneGUI: channel maps. From a processor's menu in the network tree the
// user loads a map file onto the processor (a failure offers "Try Again") or
// clears its map (without a question); the map editor's apply hands a whole
// map over, always for processor 1. Parsing, sending and verifying belong to
// the cache; the window refreshes the tree and the stream trees after every
// change. GUI thread only; the clearing loops block it for up to 2 s or 3 s
// while the server writes the acknowledgements on its own threads.
#include "CorvaneGUI.h"

#include <QAbstractButton>
#include <QDir>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPixmap>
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
    if (mFileSaveSigTree)
        mFileSaveSigTree->Update(true);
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
