// The tone player that sounds through QtMultimedia. It lives in a plugin of
// its own (CorvaneAudio), which CorvaneTonePlayer::CreateDefault loads when
// the first tone plays: QtMultimedia and the audio libraries under it are
// about fifteen shared libraries that no program needs before then.
#pragma once

#include "CorvaneTonePlayer.h"

#include <QHash>

class QSoundEffect;

class CorvaneQtTonePlayer : public CorvaneTonePlayer
{
    Q_OBJECT
public:
    explicit CorvaneQtTonePlayer(QObject* parent = nullptr);
    void Play(const QString& path) override;

private:
    // One loaded effect per tone, so repeats do not reload the file.
    QHash<QString, QSoundEffect*> mEffects;
};

// The plugin's entry: a player owned by parent when the machine has an audio
// output, else null.
extern "C" Q_DECL_EXPORT CorvaneTonePlayer* CorvaneCreateQtTonePlayer(QObject* parent);
