// The text of a configuration file as lines, and the roles of its lines:
// the BinData line, section lines and the checksum line are told by how a
// line begins (and, for the checksum, by being the last line), never by a
// word somewhere in it, so nothing a user types into a comment or a label
// can take a role. Files are replaced whole through a temporary file in the
// same folder, renamed over the old one.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

class VexaConfigFileText
{
public:
    static constexpr const char BinDataLineStart[] = "<!-- BinData[";
    static constexpr const char ChecksumLineStart[] = "<!-- MD5[";
    static constexpr const char CommentLineEnd[] = "] -->";

    // The whole file; false when it does not exist or cannot be read.
    static bool Read(const QString& path, QByteArray* bytes);
    // Writes bytes to a temporary file beside path and renames it over path;
    // false (with the reason) when anything fails, path then unchanged.
    static bool Replace(const QString& path, const QByteArray& bytes, QString* error);

    // The lines, each with its line end (the last one may have none).
    static QList<QByteArray> Lines(const QByteArray& bytes);
    // A line cut at its first NUL byte, as the line readers see it.
    static QByteArray UpToNul(const QByteArray& line);

    // The file with the text of its BinData line left out (its line end
    // kept), when that line is a plain comment of hexadecimal digits; else
    // the file as it is. What is left out cannot change whether the file is
    // well-formed or valid.
    static QByteArray WithoutBinDataText(const QByteArray& bytes);

    // Where the checksum line starts, or -1 when the last line is not one.
    // The digest text and whether the line has a line end are given back.
    static int ChecksumLine(const QByteArray& bytes, QByteArray* digest = nullptr,
                            bool* hasLineEnd = nullptr);
    // The checksum line, when there is one, has no line end and holds the
    // MD5 digest of every byte before it.
    static bool ChecksumMatches(const QByteArray& bytes);
    // The file without its checksum line.
    static QByteArray WithoutChecksum(const QByteArray& bytes);
    // "<!-- MD5[" + the lowercase MD5 digest of body + "] -->".
    static QByteArray ChecksumLineFor(const QByteArray& body);

    // Text as pure ASCII XML: every other character of the Basic
    // Multilingual Plane as a decimal character reference, and characters
    // XML 1.0 forbids (control characters other than tab, line feed and
    // carriage return, unpaired surrogates, U+FFFE, U+FFFF) and characters
    // beyond U+FFFF (which Qt's DOM reader cannot read back) as "?".
    static QByteArray AsciiXml(const QString& text);
    // Latin-1 text with the character references AsciiXml made (characters
    // from U+0080 on) turned back into their characters.
    static QString FromAsciiXml(const QByteArray& text);
};
