// Free functions shared by the programs and libraries of the suite: window
// placement, meta-type registration, display formats of byte counts and
// durations, a debug timing log, protocol string conversion and the version.
#pragma once

#include <QIODevice>
#include <QPoint>
#include <QString>
#include <QtGlobal>

class QWidget;
struct VexaString;

// Moves the widget to pos when a 100x100 square there touches the available
// area of some screen, otherwise to fallback. GUI thread only.
void EnsureVisible(QPoint pos, QPoint fallback, QWidget* widget);

// Meta-types that the core library's queued signals carry; safe to call twice.
void RegisterCorvaneMetatypes();

// "1.50 (KB)": decimal units, strict comparisons, two decimals.
QString ByteCountToString(float bytes);

// "dd:hh:mm:ss", each part at least two digits.
QString SecondsToString(unsigned int seconds);

// Logs text with the milliseconds since start (since the process start for 0).
void gdt(QString text, qint64 start = 0);

// The current-length text of a protocol String value; null for a null value.
QString GenString(VexaString* value);

// The UTF-8 bytes of text up to its first NUL, at most limit of them, cut
// back to a whole character.
QByteArray Utf8Prefix(const QString& text, int limit);

// Text stored as UTF-8 bytes; bytes that are not UTF-8 (a name stored one
// byte per character by an earlier version) are read as Latin-1.
QString Utf8OrLatin1(const char* bytes, int size);

// Replaces the file at path with bytes, written beside it and renamed into
// place once whole, so that a failed write (a full disk, a file-size limit)
// keeps the old file and leaves nothing beside it. The flush is checked on
// its own: QSaveFile's commit takes a failed flush on close for success.
// extraMode is added to WriteOnly (Text, say). With error, why it failed.
bool SaveWholeFile(const QString& path, const QByteArray& bytes, QString* error = nullptr,
                   QIODevice::OpenMode extraMode = QIODevice::NotOpen);

QString CorvaneVersion();
QString CorvaneVersionFull();
