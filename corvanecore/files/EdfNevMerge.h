// The NEV events of a recording written both as EDF+ and as NEV, merged
// into the recording's own EDF+ files: the converter writes a merged copy
// beside each file (NevNxxConvert::PerformPostProcessNevMerge), each copy
// then takes its original's name in one step, and the annotation files the
// merge made on the way are removed. A merge that fails leaves no copy: the
// recording's files are as they were. The main window runs it when such a
// recording closes (LeftOpenRecording::MergeClosed, which journals it), the
// file saver's start for one whose program was killed.
//
// Runs on the caller's thread; the files belong to no recording any more.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class EdfNevMerge
{
public:
    struct Result
    {
        // The converter's result: negative an error code, 0 no event to
        // merge, else the records written.
        int code = 0;
        // Merged copies that could not take their original's name.
        QStringList notRenamed;
        // What the user is told.
        QString Text() const;
    };

    // base: the recording's path without extension; count: its EDF+ files.
    // copiesWhole, when given, is called once every merged copy is written
    // whole, before the first takes its original's place.
    static Result MergeInPlace(const QString& base, int count, const std::function<void()>& copiesWhole = {});
    // Each merged copy in place of its original: rename() replaces it in one
    // step, so that the path holds either file at every moment. A missing
    // copy leaves its original alone. False when one did not take its place.
    static bool RenameMergedFiles(const QString& base, int count, QStringList* failed = nullptr);
    static void RemoveAnnotationFiles(const QString& base, int count);
    static void RemoveMergedFiles(const QString& base, int count);

    // What the NEV file of a recording holds: spike events (electrodes),
    // digital-input events and other events; false when it does not read.
    struct NevEvents
    {
        quint64 spikes = 0;
        quint64 digital = 0;
        quint64 other = 0;
    };
    static bool CountNevEvents(const QString& nevPath, NevEvents* events);
    // The user's sentence about a recording whose EDF+ files did not get
    // its NEV events (why: the reason, may be empty): what they lack, and
    // that Tools > Merge can add them (once there is room, when roomWanted).
    static QString NotMergedText(const QString& base, const QString& why, bool roomWanted);
    // Whether a failed merge wanted room on the disk (no room, a write
    // that fell short, a copy not created).
    static bool WantedRoom(int code);
};
