/*
 * Defines the texts behind the settings keys and opens the two INI files that the main program
 * reads and writes by default. A caller takes a QSettings object from one of the two factories and
 * passes it a key constant; nothing here ties a key to its file, so the caller must pair them
 * correctly. The constants are plain pointers to literals, set before any dynamic initialisation,
 * and can therefore be used from the constructors of other static objects.
 */
#include "CorvaneSettings.h"

#include <QSettings>

// The organisation names the folder and the application the file in it: on Linux, by default,
// ~/.config/Velmar/Corvane.ini.
const char* const CorvaneSettings::Organisation = "Velmar";
const char* const CorvaneSettings::Application = "Corvane";
const char* const CorvaneSettings::ConfigApplication = "Corvane_config";
const char* const CorvaneSettings::MetaApplication = "Corvane_MetaSettings";

// QSettings takes the text before the slash as the INI section, so this value is stored as
// AutoIncrement under [FileSave].
const char* const CorvaneSettings::FileSaveAutoIncr_KEY = "FileSave/AutoIncrement";
const char* const CorvaneSettings::FileSaveAutoSegEnabled_KEY = "FileSave/AutoSegEnabled";
const char* const CorvaneSettings::FileSaveAutoSegIncr_KEY = "FileSave/AutoSegIncr";
const char* const CorvaneSettings::FileSaveAutoSegUnits_KEY = "FileSave/AutoSegUnits";
const char* const CorvaneSettings::FileSaveAutoStop_KEY = "FileSave/AutoStopEnable";
const char* const CorvaneSettings::FileSaveAutoStopTime_KEY = "FileSave/AutoStopTime";
const char* const CorvaneSettings::FileSaveAutoStopBaseIdx_KEY = "FileSave/AutoStopTimeBaseIndex";
const char* const CorvaneSettings::FileSaveComments_KEY = "FileSave/Comments";
const char* const CorvaneSettings::FileSaveDisableStopAfter_KEY = "FileSave/DisableStopAfter";
const char* const CorvaneSettings::FileEDFAValue_KEY = "FileSave/EDFAValue";
// The stored name differs from the constant's: look for EDFSaveFormat in the INI file. Renaming
// the constant is harmless, but a changed text would leave the values already saved unread.
const char* const CorvaneSettings::FileEDFSaveType_KEY = "FileSave/EDFSaveFormat";
const char* const CorvaneSettings::FileEDFYMinValue_KEY = "FileSave/EDFYMinValue";
const char* const CorvaneSettings::FileEnableNotifications_KEY = "FileSave/EnableNotifications";
const char* const CorvaneSettings::FileSaveFormat_KEY = "FileSave/Format";
const char* const CorvaneSettings::FileSaveMuteHwErrorSound_KEY = "FileSave/MuteHwErrorSound";
const char* const CorvaneSettings::FileSaveFileName_KEY = "FileSave/Name";
const char* const CorvaneSettings::FileSaveFileNumber_KEY = "FileSave/Number";
const char* const CorvaneSettings::FileSavePlayTone_KEY = "FileSave/PlayToneEnable";
const char* const CorvaneSettings::FileSaveRemoteCtrl_KEY = "FileSave/RemoteControlEnable";
const char* const CorvaneSettings::FileSaveShowSyncForm_KEY = "FileSave/ShowSyncForm";
const char* const CorvaneSettings::FileSaveSigSlctnTreeWidth_KEY = "FileSave/SigSelectionTreeWidth";
const char* const CorvaneSettings::FileSaveSyncVideoFile_KEY = "FileSave/SyncVideoFile";

const char* const CorvaneSettings::SelectOfSameType_KEY = "Filter/SelectOfSameType";
// Stored as SetAllBitDepthOfSameType, beside SelectOfSameType in the same section.
const char* const CorvaneSettings::SetAllFeBitDepth_KEY = "Filter/SetAllBitDepthOfSameType";

const char* const CorvaneSettings::NetBrowserWidth_KEY = "Instruments/BrowserPanelWidth";
const char* const CorvaneSettings::InstrumentConfigUISettings_KEY = "Instruments/ConfigurationUISettings";
const char* const CorvaneSettings::InstDetailsWidth_KEY = "Instruments/DetailsPanelWidth";
const char* const CorvaneSettings::NetworkMapFileDir_KEY = "Instruments/LastMapFileDir";
const char* const CorvaneSettings::RecordingRestorePrompt_KEY = "Instruments/PromptRecordingRestore";
const char* const CorvaneSettings::TrackingRestorePrompt_KEY = "Instruments/PromptTrackingRestore";
const char* const CorvaneSettings::RecordingRestore_KEY = "Instruments/RecordingRestore";
const char* const CorvaneSettings::TrackingRestore_KEY = "Instruments/TrackingRestore";

const char* const CorvaneSettings::MainGuiColorScheme_KEY = "MainWindow/ColorScheme";
const char* const CorvaneSettings::MainGuiTopLeft_KEY = "MainWindow/TopLeft";
// Stored under UserSelectedSizes, in the MainWindow section that the three MainGui constants
// share.
const char* const CorvaneSettings::MainGuiPageSizes_KEY = "MainWindow/UserSelectedSizes";

// The Port keys go with the object from ConfigDefaults, not with the one from Defaults.
const char* const CorvaneSettings::VexaAckFwdPort_KEY = "Port/VexaAcknowledgeForward";
const char* const CorvaneSettings::VexaLoggerPort_KEY = "Port/VexaLogger";
const char* const CorvaneSettings::VexaNetCRR_KEY = "Port/VexaNetCRR";
const char* const CorvaneSettings::VexaNetDACAR_KEY = "Port/VexaNetDACAR";
const char* const CorvaneSettings::VexaReqFwdPort_KEY = "Port/VexaRequestForward";

const char* const CorvaneSettings::ConfigSettingsFilePath_KEY = "Settings/ConfigPath";
const char* const CorvaneSettings::SettingsFilePath_KEY = "Settings/FilePath";

// Each call makes a new object, but QSettings objects on the same file within one process see each
// other's changes at once. Deleting the object writes out what is still pending. A key absent from
// this file is also looked for in the organisation-wide and system-wide settings, since fallbacks
// are on by default.
QSettings* CorvaneSettings::Defaults()
{
    return new QSettings(QSettings::IniFormat, QSettings::UserScope, QLatin1String(Organisation),
                         QLatin1String(Application));
}

// Differs from Defaults only in the application name, which keeps these values in a file of their
// own.
QSettings* CorvaneSettings::ConfigDefaults()
{
    return new QSettings(QSettings::IniFormat, QSettings::UserScope, QLatin1String(Organisation),
                         QLatin1String(ConfigApplication));
}
