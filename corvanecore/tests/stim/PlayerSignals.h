// The player's signals as its owner sees them: delivered to the thread that
// makes this log (queued when the player thread emits them, as they reach
// the stimulation program's window), in order, with their messages. Read it
// on that thread while it processes events.
#pragma once

#include "StimPlayer.h"
#include "TestUtil.h"

#include <QObject>
#include <QPair>
#include <QStringList>

#include <functional>

class PlayerSignals : public QObject
{
public:
    explicit PlayerSignals(StimPlayer* player) : mPlayer(player)
    {
        Follow(player, &StimPlayer::PatternPlayStarted, "PatternPlayStarted");
        Follow(player, &StimPlayer::PatternPlayCompleted, "PatternPlayCompleted");
        Follow(player, &StimPlayer::ScorePlayStarted, "ScorePlayStarted");
        Follow(player, &StimPlayer::ScorePlayCompleted, "ScorePlayCompleted");
        Follow(player, &StimPlayer::PatternPlayError, "PatternPlayError");
        Follow(player, &StimPlayer::ScorePlayError, "ScorePlayError");
        Follow(player, &StimPlayer::ScorePlayTerminated, "ScorePlayTerminated");
    }

    int Count(const char* name) const
    {
        int n = 0;
        for (const auto& e : events)
            n += e.first == QLatin1String(name);
        return n;
    }
    // The messages of the signal's n-th emission (from 0).
    QStringList Errors(const char* name, int n = 0) const
    {
        for (const auto& e : events)
            if (e.first == QLatin1String(name) && n-- == 0)
                return e.second;
        return QStringList();
    }
    void Clear() { events.clear(); }

    // Starts a score with play (false: the play was refused) until the
    // player reports it started. On a loaded machine the instrument's answer
    // to the switch-on can come after the player's five looks for it: the
    // score is played again then (the switch, already on, is not asked for
    // twice). False when no try started it.
    bool PlayUntilStarted(const std::function<bool()>& play, int tries = 5)
    {
        for (int attempt = 0; attempt < tries && Count("ScorePlayStarted") == 0; ++attempt) {
            const int failed = Count("ScorePlayError");
            if (!play())
                return false;
            // Bounds for a sanitized build on a loaded machine.
            TestUtil::WaitUntil([&] { return Count("ScorePlayStarted") > 0 || Count("ScorePlayError") > failed; },
                                30000);
            if (Count("ScorePlayStarted") == 0 && !mPlayer->wait(10000))
                return false;
        }
        return Count("ScorePlayStarted") > 0;
    }

    QList<QPair<QString, QStringList>> events;

private:
    StimPlayer* mPlayer;

    void Follow(StimPlayer* player, void (StimPlayer::*signal)(), const char* name)
    {
        connect(player, signal, this, [this, name] { events.append({QLatin1String(name), QStringList()}); });
    }
    void Follow(StimPlayer* player, void (StimPlayer::*signal)(QStringList), const char* name)
    {
        connect(player, signal, this, [this, name](const QStringList& errs) { events.append({QLatin1String(name), errs}); });
    }
};
