// The main window's settings files: which files the program opens, and how
// the window carries its state to and from the main settings file and the
// ports to and from the config settings file.

#include "CorvaneGUI.h"
#include "CorvaneRecordingPage.h"

#include "CorvaneConfigureMapping.h"
#include "CorvaneCore.h"
#include "CorvaneSettings.h"
#include "FileSaveUI.h"
#include "CorvaneTonePlayer.h"  // StandardDialog.h needs the complete type
#include "StandardDialog.h"
#include "Ui_CorvaneGUI.h"
#include "Ui_InstrumentsPage.h"
#include "VexaConfigManager.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"

#include <QDialog>
#include <QFileInfo>
#include <QSettings>
#include <QSplitter>
#include <QVariant>

#include <exception>

namespace {

// Meta settings: where the main and config settings files lie; empty when no
// file of the recorded path exists.
QString RecordedSettingsPath(const char* key)
{
    const QSettings meta(QSettings::IniFormat, QSettings::UserScope, QLatin1String(CorvaneSettings::Organisation),
                         QLatin1String(CorvaneSettings::MetaApplication));
    const QString path = meta.value(QLatin1String(key), QString()).toString();
    return (!path.isEmpty() && QFileInfo(path).isFile()) ? path : QString();
}

// The message titles in the order their show flags are loaded and saved.
QStringList MessageTitles()
{
    return {CorvaneGUI::Wrn_InvalidFirmware, CorvaneGUI::Err_GeneralError, CorvaneGUI::Err_NetwrokError,
            CorvaneGUI::Err_StreamError, CorvaneGUI::Inf_NetworkUpdate};
}

} // namespace

QSettings* CorvaneGUI::LastSettings()
{
    const QString path = RecordedSettingsPath(CorvaneSettings::SettingsFilePath_KEY);
    return path.isEmpty() ? CorvaneSettings::Defaults() : new QSettings(path, QSettings::IniFormat);
}

QSettings* CorvaneGUI::LastConfigSettings()
{
    const QString path = RecordedSettingsPath(CorvaneSettings::ConfigSettingsFilePath_KEY);
    return path.isEmpty() ? CorvaneSettings::ConfigDefaults() : new QSettings(path, QSettings::IniFormat);
}

void CorvaneGUI::LoadSettings(QSettings* settings)
{
    mNotificationsEnabled = settings->value(CorvaneSettings::FileEnableNotifications_KEY, false).toBool();

    const unsigned int scheme = settings->value(CorvaneSettings::MainGuiColorScheme_KEY, 1).toUInt();
    if (scheme != mColorScheme) {
        mColorScheme = scheme;
        UpdateColors();
    }

    // Only the prompt flags are read. A prompt answered "Never" leaves the
    // restore flag false and it stays so; the settings dialog's "restore
    // without asking" sets the restore flag itself (OnSettingsChanged).
    mTrackingRestorePrompt = settings->value(CorvaneSettings::TrackingRestorePrompt_KEY, true).toBool();
    mRecordingRestorePrompt = settings->value(CorvaneSettings::RecordingRestorePrompt_KEY, true).toBool();

    for (const QString& title : MessageTitles())
        mMsgDlg->SetShowFlag(title, settings->value(title, true).toBool());

    if (FileSaveUI* panel = FileSavePanel())
        panel->LoadSettings(settings);
    // The saved-configuration manager picks its own options out of every
    // key of the file.
    if (mConfigManager) {
        QMap<QString, QVariant> all;
        for (const QString& key : settings->allKeys())
            all.insert(key, settings->value(key));
        mConfigManager->LoadSettings(all);
    }

    CorvaneConfigureMapping::CreateMapFolder();
    mLastMapDir = settings->value(CorvaneSettings::NetworkMapFileDir_KEY, CorvaneConfigureMapping::mBaseDir).toString();

    mSelectSameType = settings->value(CorvaneSettings::SelectOfSameType_KEY, false).toBool();
    mSetAllBitDepth = settings->value(CorvaneSettings::SetAllFeBitDepth_KEY, false).toBool();
}

void CorvaneGUI::SaveSettings()
{
    const QString where = QStringLiteral("void CorvaneGUI::SaveSettings()");
    auto log = [&](const char* text) { VexaLogger::Log(gAppID, VexaLogger::LOG_DEBUG, QLatin1String(text), where, false); };

    log("Saving Core Settings...");
    if (mCore)
        mCore->SaveSettings(mSettings);

    log("Saving File Save Settings...");
    if (FileSaveUI* panel = FileSavePanel())
        panel->SaveSettings(mSettings);

    log("Saving Net Config UI Settings...");
    if (mConfigManager) {
        // Each option at the top level, then the list of their keys, which
        // is how the next start finds them (a map iterates in key order).
        const QMap<QString, QVariant> options = mConfigManager->Settings();
        for (auto it = options.cbegin(); it != options.cend(); ++it)
            mSettings->setValue(it.key(), it.value());
        if (!options.isEmpty())
            mSettings->setValue(QLatin1String(CorvaneSettings::InstrumentConfigUISettings_KEY), QStringList(options.keys()));
    }

    log("Saving GUI Settings...");
    SavePageSizes();
    mSettings->setValue(CorvaneSettings::MainGuiTopLeft_KEY, pos());
    mSettings->setValue(CorvaneSettings::MainGuiColorScheme_KEY, mColorScheme);
    QSplitter* instruments = mInstUi ? mInstUi->splitter_InstrumentsPageMainSplitter : nullptr;
    if (instruments) {
        const QList<int> widths = instruments->sizes();
        if (widths.size() >= 2) {
            mSettings->setValue(CorvaneSettings::NetBrowserWidth_KEY, widths.at(0));
            mSettings->setValue(CorvaneSettings::InstDetailsWidth_KEY, widths.at(1));
        }
    }
    mSettings->setValue(CorvaneSettings::TrackingRestore_KEY, mTrackingRestore);
    mSettings->setValue(CorvaneSettings::TrackingRestorePrompt_KEY, mTrackingRestorePrompt);
    if (mRecording)
        mSettings->setValue(CorvaneSettings::FileSaveSigSlctnTreeWidth_KEY, mRecording->SignalTreeWidth());
    mSettings->setValue(CorvaneSettings::FileEnableNotifications_KEY, mNotificationsEnabled);
    if (instruments)
        instruments->setHandleWidth(3);
    mSettings->setValue(CorvaneSettings::NetworkMapFileDir_KEY, mLastMapDir);
    mSettings->setValue(CorvaneSettings::RecordingRestore_KEY, mRecordingRestore);
    mSettings->setValue(CorvaneSettings::RecordingRestorePrompt_KEY, mRecordingRestorePrompt);
    for (const QString& title : MessageTitles())
        mSettings->setValue(title, mMsgDlg->ShowFlag(title));
    mSettings->setValue(CorvaneSettings::SelectOfSameType_KEY, mSelectSameType);
    mSettings->setValue(CorvaneSettings::SetAllFeBitDepth_KEY, mSetAllBitDepth);

    // The ports in use, so the file keeps whatever start-up took from it.
    mConfigSettings->setValue(CorvaneSettings::VexaLoggerPort_KEY, int(VexaLogger::mBaseClientPort));
    mConfigSettings->setValue(CorvaneSettings::VexaAckFwdPort_KEY, int(Vexa::AckFwdPort));
    mConfigSettings->setValue(CorvaneSettings::VexaReqFwdPort_KEY, int(Vexa::ReqFwdPort));
    mConfigSettings->setValue(CorvaneSettings::VexaNetDACAR_KEY, int(Vexa::NetDACARPort));
    mConfigSettings->setValue(CorvaneSettings::VexaNetCRR_KEY, int(Vexa::NetCRRPort));
}

void CorvaneGUI::SavePageSizes()
{
    // The entry of the page shown is replaced; an index beyond a short list
    // appends (the list is made whole when the window is set up).
    const int page = qBound(0, mCurrentPage, mPageSizes.size());
    if (page < mPageSizes.size())
        mPageSizes.removeAt(page);
    mPageSizes.insert(page, size());
    QVariantList stored;
    for (const QSize& s : qAsConst(mPageSizes))
        stored << s;
    mSettings->setValue(CorvaneSettings::MainGuiPageSizes_KEY, stored);
}

void CorvaneGUI::OnSettingsChanged()
{
    const bool trackingPrompt = mTrackingRestorePrompt;
    const bool recordingPrompt = mRecordingRestorePrompt;
    LoadSettings(mSettings);

    // A prompt switched off in the settings dialog means "restore without
    // asking": the restore flag goes on now and is stored at once, so that a
    // later load (which reads only the prompt flags) keeps it.
    if (trackingPrompt && !mTrackingRestorePrompt) {
        mTrackingRestore = true;
        mSettings->setValue(CorvaneSettings::TrackingRestore_KEY, true);
    }
    if (recordingPrompt && !mRecordingRestorePrompt) {
        mRecordingRestore = true;
        mSettings->setValue(CorvaneSettings::RecordingRestore_KEY, true);
    }

    if (QObject* from = sender()) {
        try {
            UpdateDialogStyle(qobject_cast<QDialog*>(from));
        } catch (const std::exception&) {
            // A dialog that cannot be restyled keeps its look.
        }
    }
    emit SettingsChanged(mSettings);
}
