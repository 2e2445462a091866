#include "CorvaneTonePlayer.h"

#include <QAudioDeviceInfo>
#include <QCoreApplication>
#include <QDateTime>
#include <QSoundEffect>
#include <QUrl>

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
    CorvaneTonePlayer* before = gCurrentPlayer;
    gCurrentPlayer = player;
    return before;
}

CorvaneTonePlayer* CorvaneTonePlayer::CreateDefault(QObject* parent)
{
    if (QAudioDeviceInfo::availableDevices(QAudio::AudioOutput).isEmpty())
        return new CorvaneSilentTonePlayer(parent);
    return new CorvaneQtTonePlayer(parent);
}

CorvaneQtTonePlayer::CorvaneQtTonePlayer(QObject* parent) : CorvaneTonePlayer(parent) {}

void CorvaneQtTonePlayer::Play(const QString& path)
{
    emit Played(path);
    QSoundEffect*& effect = mEffects[path];
    if (!effect) {
        effect = new QSoundEffect(this);
        effect->setSource(path.startsWith(QLatin1String(":/")) ? QUrl(QLatin1String("qrc") + path)
                                                               : QUrl::fromLocalFile(path));
    }
    // A tone still loading plays once loaded; one that failed to load plays nothing.
    effect->play();
}

CorvaneSilentTonePlayer::CorvaneSilentTonePlayer(QObject* parent) : CorvaneTonePlayer(parent) {}

void CorvaneSilentTonePlayer::Play(const QString& path)
{
    mTones << Tone{path, QDateTime::currentMSecsSinceEpoch()};
    emit Played(path);
}
