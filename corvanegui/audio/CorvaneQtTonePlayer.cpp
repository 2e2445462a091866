/*
 * Plays tones through one QSoundEffect per path, made on first use as this player's child and
 * replayed on repeats.
 */
#include "CorvaneQtTonePlayer.h"

#include <QAudioDeviceInfo>
#include <QSoundEffect>
#include <QUrl>

CorvaneQtTonePlayer::CorvaneQtTonePlayer(QObject* parent) : CorvaneTonePlayer(parent) {}

void CorvaneQtTonePlayer::Play(const QString& path)
{
    // Emitted before any loading, so a tone that then fails to load is still reported.
    emit Played(path);
    // An unknown path inserts null; the reference lets the new effect land in the hash.
    QSoundEffect*& effect = mEffects[path];
    if (!effect) {
        effect = new QSoundEffect(this);
        effect->setSource(path.startsWith(QLatin1String(":/")) ? QUrl(QLatin1String("qrc") + path)
                                                               : QUrl::fromLocalFile(path));
    }
    // A tone still loading plays once loaded; one that failed to load plays nothing.
    effect->play();
}

CorvaneTonePlayer* CorvaneCreateQtTonePlayer(QObject* parent)
{
    if (QAudioDeviceInfo::availableDevices(QAudio::AudioOutput).isEmpty())
        return nullptr;
    return new CorvaneQtTonePlayer(parent);
}
