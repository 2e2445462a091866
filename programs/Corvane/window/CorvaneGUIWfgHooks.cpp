// The main window's sections of instrument configuration files: after the
// core has written a file (a saved configuration or a recording's .wfg) the
// window appends the Tracking connections of its two output-routing
// sections; when a saved configuration is loaded it reads every section
// back, offers to restore the Tracking connections and the recording
// settings (remembering "Always" and "Never"), and restores what the user
// accepts. GUI thread only; the core writes the file on its own thread and
// reports WroteToWFG queued, after it has closed the file.
#include "CorvaneGUI.h"
#include "CorvaneProcConfigPage.h"

#include <QFile>
#include <QMessageBox>
#include <QPushButton>

#include "CorvanePrompt.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"
#include "VexaNetworkConfigHelper.h"
#include "VexaSignalRoutingWidget.h"

namespace {

const char kWriteWhere[] = "void CorvaneGUI::WriteSettingsToWFG(QString)";
const char kRoutingWhere[] = "bool CorvaneGUI::HandleOutputRoutingInfoFromWFG(QString, QString)";

// The names of the sections read back, in the order a line is tried.
const char* const kSectionNames[] = {"AnlgRouting", "DigRouting", "FileSaveProps", "FileSaveSelection",
                                     "FileSaveOptions"};
constexpr int kSectionCount = int(sizeof(kSectionNames) / sizeof(kSectionNames[0]));

// " g1  g2 ": each GUID in decimal between blanks.
QString TrackingText(const QList<quint32>& guids)
{
    QString text;
    for (quint32 guid : guids)
        text += QStringLiteral(" %1 ").arg(guid);
    return text;
}

QList<quint32> TrackingGuids(const QString& text)
{
    QList<quint32> guids;
    for (const QString& piece : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // A piece that is not a number reads as zero and is dropped.
        const quint32 guid = piece.toUInt();
        if (guid != 0)
            guids.append(guid);
    }
    return guids;
}

// Appends one routing section when the widget tracks outputs; a failed
// write leaves the file as it was.
void AppendRouting(const QString& path, const QString& name, const VexaSignalRoutingWidget* widget)
{
    if (!widget)
        return;
    const QList<quint32> guids = widget->TrackingConnections();
    if (guids.isEmpty())
        return;
    if (!VexaNetworkConfigHelper::AppendSection(path, name, TrackingText(guids), true))
        VexaLogger::Log(int(gAppID), VexaLogger::LOG_ERROR,
                        QStringLiteral("Could not append [%1] to WFG file [%2]").arg(name, path),
                        QLatin1String(kWriteWhere), false);
}

// The four-answer restore prompt; "Always" and "Never" are remembered in
// the restore and prompt flags. Whether to restore.
bool AskRestore(const QString& text, bool* restore, bool* prompt)
{
    QMessageBox box;
    box.setText(text);
    QPushButton* always = box.addButton(QStringLiteral("Always"), QMessageBox::AcceptRole);
    QPushButton* never = box.addButton(QStringLiteral("Never"), QMessageBox::RejectRole);
    QPushButton* no = box.addButton(QStringLiteral("No"), QMessageBox::RejectRole);
    QPushButton* yes = box.addButton(QStringLiteral("Yes"), QMessageBox::AcceptRole);
    box.setDefaultButton(yes);
    // Closing the box without an answer restores nothing and remembers nothing.
    box.setEscapeButton(no);
    const int code = CorvanePrompt::Current()->Exec(&box);
    QAbstractButton* chosen = box.clickedButton();
    if (!chosen)
        chosen = CorvanePrompt::Chosen(box, code, {always, never, no, yes});
    if (chosen == always || chosen == never) {
        *restore = chosen == always;
        *prompt = false;
    }
    return chosen == always || chosen == yes;
}

} // namespace

void CorvaneGUI::WriteSettingsToWFG(QString filePath)
{
    VexaLogger::Log(int(gAppID), VexaLogger::LOG_DEBUG, QStringLiteral("Starting... with filePath[%1]").arg(filePath),
                    QLatin1String(kWriteWhere), false);
    if (!QFile::exists(filePath))
        return;
    // Each section is one atomic rewrite of the file, the checksum line
    // dropped with it.
    AppendRouting(filePath, QStringLiteral("AnlgRouting"), mProcConfigPage ? mProcConfigPage->AnalogRouting() : nullptr);
    AppendRouting(filePath, QStringLiteral("DigRouting"), mProcConfigPage ? mProcConfigPage->DigitalRouting() : nullptr);
}

void CorvaneGUI::LoadSettingsFromWFG(QString filePath)
{
    if (filePath.isEmpty())
        return;
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return;
    QString sections[kSectionCount];
    while (!file.atEnd()) {
        QByteArray bytes = file.readLine();
        const int nul = bytes.indexOf('\0');
        if (nul >= 0)
            bytes.truncate(nul);
        QString line = QString::fromLatin1(bytes);
        line.remove(QStringLiteral("<!--")).remove(QStringLiteral("-->"));
        line.remove(QLatin1Char('[')).remove(QLatin1Char(']'));
        for (int i = 0; i < kSectionCount; ++i) {
            const QString name = QLatin1String(kSectionNames[i]);
            if (line.contains(name)) {
                sections[i] = line.remove(name);
                break;
            }
        }
    }
    file.close();
    HandleOutputRoutingInfoFromWFG(sections[0], sections[1]);
    HandleRecordingInfoFromWFG(filePath, sections[2], sections[3], sections[4]);
}

bool CorvaneGUI::HandleOutputRoutingInfoFromWFG(QString anlgRouting, QString digRouting)
{
    VexaSignalRoutingWidget* analogTable = mProcConfigPage ? mProcConfigPage->AnalogRouting() : nullptr;
    VexaSignalRoutingWidget* digitalTable = mProcConfigPage ? mProcConfigPage->DigitalRouting() : nullptr;
    const bool analog = !anlgRouting.isEmpty() && analogTable;
    const bool digital = !digRouting.isEmpty() && digitalTable;
    bool restore = mTrackingRestore;
    if ((analog || digital) && mTrackingRestorePrompt) {
        const QString text = QStringLiteral("Restore 'Tracking' settings for %1%2%3 Output Routing?")
                                 .arg(analog ? QStringLiteral("Analog") : QString(),
                                      analog && digital ? QStringLiteral(" and ") : QString(),
                                      digital ? QStringLiteral("Digital") : QString());
        restore = AskRestore(text, &mTrackingRestore, &mTrackingRestorePrompt);
    }
    if (!restore)
        return true;

    bool ok = true;
    const auto restoreSide = [&](bool candidate, VexaSignalRoutingWidget* widget, const QString& text,
                                 const char* side) {
        if (!candidate)
            return;
        const QList<quint32> guids = TrackingGuids(text);
        if (widget->SetTrackingConnections(guids) != guids.size()) {
            VexaLogger::Log(int(gAppID), VexaLogger::LOG_WARNING,
                            QStringLiteral("Could not restore tracking settings for %1 output routing.")
                                .arg(QLatin1String(side)),
                            QLatin1String(kRoutingWhere), false);
            ok = false;
        }
    };
    restoreSide(analog, analogTable, anlgRouting, "analog");
    restoreSide(digital, digitalTable, digRouting, "digital");
    return ok;
}

void CorvaneGUI::HandleRecordingInfoFromWFG(QString filePath, QString recProps, QString recSigs, QString recOpts)
{
    if (recProps.isEmpty() && recSigs.isEmpty() && recOpts.isEmpty())
        return;
    bool restore = mRecordingRestore;
    if (mRecordingRestorePrompt)
        restore = AskRestore(QStringLiteral("Restore File Save settings associated with this configuration?"),
                             &mRecordingRestore, &mRecordingRestorePrompt);
    // The core reads the file's recording section itself.
    if (restore)
        emit LoadFileSaveFromWFG(filePath);
}
