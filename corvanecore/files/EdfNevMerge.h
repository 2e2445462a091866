// The NEV events of a recording written both as EDF+ and as NEV, merged
// into the recording's own EDF+ files: the converter writes a merged copy
// beside each file (NevNxxConvert::PerformPostProcessNevMerge), each copy
// then takes its original's name in one step, and the annotation files the
// merge made on the way are removed. The main window runs it when such a
// recording closes, the file saver's start for one whose program was killed.
//
// Runs on the caller's thread; the files belong to no recording any more.
#pragma once

#include <QString>
#include <QStringList>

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
    static Result MergeInPlace(const QString& base, int count);
    // Each merged copy in place of its original: rename() replaces it in one
    // step, so that the path holds either file at every moment. A missing
    // copy leaves its original alone. False when one did not take its place.
    static bool RenameMergedFiles(const QString& base, int count, QStringList* failed = nullptr);
    static void RemoveAnnotationFiles(const QString& base, int count);
};
