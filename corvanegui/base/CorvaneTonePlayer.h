// Plays the suite's short alert tones (wave files or resources). The
// programs play through QtMultimedia (CorvaneQtTonePlayer, in the CorvaneAudio
// plugin beside this library, loaded with the first tone); where no audio
// output exists, where the plugin cannot be loaded, and in tests, a silent
// player records what it was asked to play (CorvaneSilentTonePlayer). Classes
// that sound tones use the process's current player unless they are given
// one.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class CorvaneTonePlayer : public QObject
{
    Q_OBJECT
public:
    explicit CorvaneTonePlayer(QObject* parent = nullptr);
    ~CorvaneTonePlayer() override;

    // Plays the tone once, asynchronously; a file that cannot be played
    // plays nothing.
    virtual void Play(const QString& path) = 0;

    // The process's player: the one set last while it lives, else a player
    // made by CreateDefault (owned by the application object).
    static CorvaneTonePlayer* Current();
    // The caller keeps ownership; returns the player current before.
    static CorvaneTonePlayer* SetCurrent(CorvaneTonePlayer* player);
    // A QtMultimedia player when the machine has an audio output and the
    // plugin loads, else a silent one.
    static CorvaneTonePlayer* CreateDefault(QObject* parent);
    // Where CreateDefault looks for the plugin: beside this library.
    static QString AudioPluginPath();

signals:
    // Every tone asked for, played or not.
    void Played(QString path);
};

class CorvaneSilentTonePlayer : public CorvaneTonePlayer
{
    Q_OBJECT
public:
    struct Tone
    {
        QString path;
        qint64 msecs;   // SteadyMsec() when asked
    };

    explicit CorvaneSilentTonePlayer(QObject* parent = nullptr);
    void Play(const QString& path) override;

    QList<Tone> Tones() const { return mTones; }
    int Count() const { return mTones.size(); }
    void Clear() { mTones.clear(); }

private:
    QList<Tone> mTones;
};
