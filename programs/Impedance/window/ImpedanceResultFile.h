// Writes impedance run records into result text files, so that a file
// either takes the whole text or stays as it was. A save replaces the file
// atomically (written aside, renamed into place once every byte is on
// disk); an append that cannot write everything cuts the file back to its
// former length, and removes a file that it created itself. A write counts
// only when every write and the final flush succeed.
//
// Any thread; no state. The text goes out in the system's text encoding.
#pragma once

#include <QString>

class ImpedanceResultFile
{
public:
    // The three line ends that begin every appended record: CR LF, as every
    // line of a record ends.
    static const QString AppendSeparator;

    // The text as the file's whole content; true when written. error, when
    // given, receives the reason of a failure.
    static bool Save(const QString& path, const QString& text, QString* error = nullptr);
    // The separator and the text at the file's end (created when missing);
    // true when written.
    static bool Append(const QString& path, const QString& text, QString* error = nullptr);
};
