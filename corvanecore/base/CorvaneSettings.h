// The keys under which the main program and its panels keep their settings,
// and the two default settings files of the main program. Each key text is a
// group name, a slash and a key name; the texts are what the INI files hold,
// so they never change.
#pragma once

class QSettings;

class CorvaneSettings
{
public:
    // New objects on the default INI files of user scope, organisation
    // "Velmar": the main settings file (application "Corvane") and the config
    // settings file ("Corvane_config"). No parent; the caller owns them.
    static QSettings* Defaults();
    static QSettings* ConfigDefaults();

    static const char* const Organisation;         // "Velmar"
    static const char* const Application;          // "Corvane"
    static const char* const ConfigApplication;    // "Corvane_config"
    static const char* const MetaApplication;      // "Corvane_MetaSettings"

    // Recording panel.
    static const char* const FileSaveAutoIncr_KEY;
    static const char* const FileSaveAutoSegEnabled_KEY;
    static const char* const FileSaveAutoSegIncr_KEY;
    static const char* const FileSaveAutoSegUnits_KEY;
    static const char* const FileSaveAutoStop_KEY;
    static const char* const FileSaveAutoStopTime_KEY;
    static const char* const FileSaveAutoStopBaseIdx_KEY;
    static const char* const FileSaveComments_KEY;
    static const char* const FileSaveDisableStopAfter_KEY;
    static const char* const FileEDFAValue_KEY;
    static const char* const FileEDFSaveType_KEY;
    static const char* const FileEDFYMinValue_KEY;
    static const char* const FileEnableNotifications_KEY;
    static const char* const FileSaveFormat_KEY;
    static const char* const FileSaveMuteHwErrorSound_KEY;
    static const char* const FileSaveFileName_KEY;
    static const char* const FileSaveFileNumber_KEY;
    static const char* const FileSavePlayTone_KEY;
    static const char* const FileSaveRemoteCtrl_KEY;
    static const char* const FileSaveShowSyncForm_KEY;
    static const char* const FileSaveSigSlctnTreeWidth_KEY;
    static const char* const FileSaveSyncVideoFile_KEY;

    // Filter and configuration panels.
    static const char* const SelectOfSameType_KEY;
    static const char* const SetAllFeBitDepth_KEY;

    // Instruments page.
    static const char* const NetBrowserWidth_KEY;
    static const char* const InstrumentConfigUISettings_KEY;
    static const char* const InstDetailsWidth_KEY;
    static const char* const NetworkMapFileDir_KEY;
    static const char* const RecordingRestorePrompt_KEY;
    static const char* const TrackingRestorePrompt_KEY;
    static const char* const RecordingRestore_KEY;
    static const char* const TrackingRestore_KEY;

    // Main window.
    static const char* const MainGuiColorScheme_KEY;
    static const char* const MainGuiTopLeft_KEY;
    static const char* const MainGuiPageSizes_KEY;

    // Config settings file: the ports.
    static const char* const VexaAckFwdPort_KEY;
    static const char* const VexaLoggerPort_KEY;
    static const char* const VexaNetCRR_KEY;
    static const char* const VexaNetDACAR_KEY;
    static const char* const VexaReqFwdPort_KEY;

    // Meta settings file: where the other two files lie.
    static const char* const ConfigSettingsFilePath_KEY;
    static const char* const SettingsFilePath_KEY;
};
