/*
 * Finds the process's tone player and makes a default one when it is first needed. Current prefers
 * the player given to SetCurrent and otherwise uses a default, which CreateDefault takes from the
 * audio plugin or replaces with a silent recorder. Both players are held in QPointers, so one that
 * has been destroyed reads as null and the next call to Current falls back or makes another.
 */
#include "CorvaneTonePlayer.h"

#include "VexaGlobals.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QLibrary>

#include <dlfcn.h>

namespace {
QPointer<CorvaneTonePlayer> gCurrentPlayer;
QPointer<CorvaneTonePlayer> gDefaultPlayer;
}

CorvaneTonePlayer::CorvaneTonePlayer(QObject* parent) : QObject(parent) {}

CorvaneTonePlayer::~CorvaneTonePlayer() = default;

CorvaneTonePlayer* CorvaneTonePlayer::Current()
{
    if (gCurrentPlayer)
        return gCurrentPlayer;
    if (!gDefaultPlayer)
        gDefaultPlayer = CreateDefault(QCoreApplication::instance());
    return gDefaultPlayer;
}

CorvaneTonePlayer* CorvaneTonePlayer::SetCurrent(CorvaneTonePlayer* player)
{
    // This is null when no player was set or the set one has died; the default is not reported.
    // Passing that null back to SetCurrent therefore restores the default.
    CorvaneTonePlayer* before = gCurrentPlayer;
    gCurrentPlayer = player;
    return before;
}

QString CorvaneTonePlayer::AudioPluginPath()
{
    // The plugin is built into the same folder as this library.
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&CorvaneTonePlayer::AudioPluginPath), &info) == 0 || !info.dli_fname)
        return QString();
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath() + QStringLiteral("/libCorvaneAudio.so");
}

CorvaneTonePlayer* CorvaneTonePlayer::CreateDefault(QObject* parent)
{
    using Factory = CorvaneTonePlayer* (*)(QObject*);
    // Loaded once and kept: the player's code lives in it.
    QLibrary plugin(AudioPluginPath());
    // resolve() loads the library itself and looks the factory up by its plain name, so the plugin
    // must export it unmangled. A factory that returns null leads to the silent player without a
    // warning.
    if (auto create = reinterpret_cast<Factory>(plugin.resolve("CorvaneCreateQtTonePlayer"))) {
        if (CorvaneTonePlayer* player = create(parent))
            return player;
    } else {
        qWarning().noquote() << QStringLiteral("No audio output for the alert tones: %1").arg(plugin.errorString());
    }
    return new CorvaneSilentTonePlayer(parent);
}

CorvaneSilentTonePlayer::CorvaneSilentTonePlayer(QObject* parent) : CorvaneTonePlayer(parent) {}

void CorvaneSilentTonePlayer::Play(const QString& path)
{
    // Recorded before the signal, so a slot connected to Played already finds the tone in Tones().
    mTones << Tone{path, SteadyMsec()};
    emit Played(path);
}
