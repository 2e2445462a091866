// CorvaneTones: finds the alert tones. A tone file in the Resources folder
// beside the installed program ("<program folder>/../Resources/<name>")
// wins, so that a site can replace a tone; otherwise the bundle's own copy
// is used, so a tone is always there even when nothing was installed
// beside the program.
#pragma once

#include <QString>
#include <QUrl>

class CorvaneTones
{
public:
    // The tones the suite plays.
    static const char StartTone[];    // "750Hz_250msec.wav": recording started, alerts
    static const char StopTone[];     // "500Hz_250msec.wav": recording stopped
    static const char SilentTone[];   // "Silent_250msec.wav": keeps the audio device awake

    // Path of the tone: the installed file when it exists, else the bundle
    // path ":/corvane_global/<name>", else an empty text. Only plain file
    // names are looked up: a name with a folder part gives an empty text.
    static QString Path(const QString& name);
    // The same as a URL for players that take one (file: or qrc:).
    static QUrl Url(const QString& name);
    // The folder searched beside the program (for messages and tests).
    static QString InstalledDir();
};
