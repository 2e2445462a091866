// The main window's settings dialog: the fixed set of program settings it
// offers, built afresh at every opening from the settings in use. Every
// change takes effect at once through OnSettingsChanged; there is no cancel.
#include "CorvaneGUI.h"

#include "AbstractCorvaneProcess.h"
#include "CorvaneCore.h"
#include "CorvanePrompt.h"
#include "CorvaneSettings.h"
#include "CorvaneTonePlayer.h"  // StandardDialog.h needs the complete type
#include "FileSaver.h"
#include "SettingDesc.h"
#include "SettingsDlg.h"
#include "StandardDialog.h"
#include "VexaLogger.h"
#include "VexaPropertyRecords.h"
#include "VexaServer.h"

#include <QSettings>

namespace {

// The message titles in the order their rows are added.
QStringList MessageTitles()
{
    return {CorvaneGUI::Wrn_InvalidFirmware, CorvaneGUI::Err_GeneralError, CorvaneGUI::Err_NetwrokError,
            CorvaneGUI::Err_StreamError, CorvaneGUI::Inf_NetworkUpdate};
}

} // namespace

QMultiMap<QString, SettingDesc> CorvaneGUI::SettingsDescriptions(const VexaProcessorDesc* proc1)
{
    const QStringList yesNoLabels{tr("Yes"), tr("No")};
    const QList<QVariant> yesNo{true, false};
    const QString boolType = QStringLiteral("bool");
    const QString intType = QStringLiteral("int");

    QList<SettingDesc> network, colors, messages, logging, recording;
    network << SettingDesc(CorvaneCore::Key_IP4ModePrev, tr("IP4 Mode on Restart"), intType, {0, 1},
                           {tr("UDP"), tr("TCP")});
    colors << SettingDesc(QLatin1String(CorvaneSettings::MainGuiColorScheme_KEY), tr("General Color Scheme"),
                          QStringLiteral("uint"), {0u, 1u}, {tr("Light-on-Dark"), tr("Dark-on-Light")});
    messages << SettingDesc(QLatin1String(CorvaneSettings::TrackingRestorePrompt_KEY),
                            tr("When Loading Config File, Prompt Before Restoring Output Tracking Settings"), boolType,
                            yesNo, yesNoLabels);
    messages << SettingDesc(QLatin1String(CorvaneSettings::RecordingRestorePrompt_KEY),
                            tr("When Loading Config File, Prompt Before Restoring File Save Settings"), boolType,
                            yesNo, yesNoLabels);
    for (const QString& title : MessageTitles())
        messages << SettingDesc(title, QStringLiteral("Show message when [%1] event occurs").arg(title), boolType,
                                yesNo, yesNoLabels);
    logging << SettingDesc(AbstractCorvaneProcess::Key_LogThreshold, tr("Logging Level"), intType,
                           VexaLogger::UserLogLevelsQVariant(), VexaLogger::UserLogLevelLabels());
    recording << SettingDesc(FileSaver::FileSaveAutoSegSuffix_KEY, tr("Auto-Segment Suffix"), intType, {0, 1},
                             {tr("Number"), tr("Date")});
    // The synchronisation form only matters for a master (1) or slave (2).
    if (proc1 && proc1->syncRole != 0)
        recording << SettingDesc(QLatin1String(CorvaneSettings::FileSaveShowSyncForm_KEY),
                                 tr("Show Corvane Recording Synchronization Form"), boolType, yesNo, yesNoLabels);

    // Group by group, each in the order added; the map lists the latest
    // insertion of a group first, and the dialog shows them so.
    QMultiMap<QString, SettingDesc> groups;
    const QList<QPair<QString, const QList<SettingDesc>*>> order{{QStringLiteral("Network"), &network},
                                                                {QStringLiteral("Colors"), &colors},
                                                                {QStringLiteral("Messages"), &messages},
                                                                {QStringLiteral("Logging"), &logging},
                                                                {QStringLiteral("Recording"), &recording}};
    for (const auto& group : order)
        for (const SettingDesc& desc : *group.second)
            groups.insert(group.first, desc);
    return groups;
}

void CorvaneGUI::ShowSettings()
{
    // The dialog starts from the values in use.
    SaveSettings();
    // The dialog reads the message show flags from the settings, under
    // their titles, so they go there first.
    for (const QString& title : MessageTitles())
        mSettings->setValue(title, QVariant(mMsgDlg->ShowFlag(title)));

    QMultiMap<QString, SettingDesc> groups = SettingsDescriptions(mServer ? mServer->ProcDescriptorSHMEM(1) : nullptr);
    QMap<QString, QVariant> dialogSettings;
    SettingsDlg dialog(mServer, mSettings, groups, dialogSettings, tr("Corvane Settings"), this);
    connect(&dialog, &SettingsDlg::SettingChanged, this, &CorvaneGUI::OnSettingsChanged);
    if (mCore)
        connect(&dialog, &SettingsDlg::SettingChanged, mCore, QOverload<>::of(&CorvaneCore::OnSettingsChanged));
    UpdateDialogStyle(&dialog);
    CorvanePrompt::Current()->Exec(&dialog);

    // Whatever way the dialog was closed.
    LoadSettings(mSettings);
}
