// The player's signals as its owner sees them: delivered to the thread that
// makes this log (queued when the player thread emits them, as they reach
// the stimulation program's window), in order, with their messages. Read it
// on that thread while it processes events.
#pragma once

#include "StimPlayer.h"

#include <QObject>
#include <QPair>
#include <QStringList>

class PlayerSignals : public QObject
{
public:
    explicit PlayerSignals(StimPlayer* player)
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

    QList<QPair<QString, QStringList>> events;

private:
    void Follow(StimPlayer* player, void (StimPlayer::*signal)(), const char* name)
    {
        connect(player, signal, this, [this, name] { events.append({QLatin1String(name), QStringList()}); });
    }
    void Follow(StimPlayer* player, void (StimPlayer::*signal)(QStringList), const char* name)
    {
        connect(player, signal, this, [this, name](const QStringList& errs) { events.append({QLatin1String(name), errs}); });
    }
};
