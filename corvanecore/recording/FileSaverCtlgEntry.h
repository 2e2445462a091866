// One entry of the saver catalog, and the 452-byte request datagram that asks
// the catalog server to add a saver or change an entry's status (same bytes).
#pragma once

#include <QString>
#include <QtGlobal>

#include <cstddef>

namespace Corvane {

enum FileSaverCtlgEntryStatus : quint8
{
    CtlgEntryFree = 0,
    CtlgEntryIdle = 1,     // registered; recording thread not running
    CtlgEntryRunning = 2,  // registered; recording thread running
    CtlgEntryRemoved = 3   // removal requested; the server clears the entry at once
};

} // namespace Corvane

#pragma pack(push, 1)

struct FileSaverCtlgEntry
{
    static constexpr int UuidBytes = 64;
    static constexpr int LabelBytes = 256;
    static constexpr int KeyBytes = 128;

    quint8 status;      // Corvane::FileSaverCtlgEntryStatus
    quint8 ownerAppId;  // application id of the owning process
    quint16 trialId;
    char uuid[UuidBytes];
    char label[LabelBytes];
    char key[KeyBytes];  // key of the saver's property block

    // Fills a request: the entry cleared, then every field, the owner being
    // this process. An empty uuid gets a new one.
    void Init(quint16 trialId, QString key, QString uuid, QString label, quint8 status);
    // Writes uuid with its zero, cut at the field; other bytes untouched.
    void SetUUID(QString uuid);

    // The text fields up to their first zero byte or the field's end.
    QString UUID() const;
    QString Label() const;
    QString Key() const;

    // Copies the 8-bit form of text and its zero into a field, at most
    // fieldBytes bytes (a text of the field's size or longer has no zero).
    static void SetText(char* field, int fieldBytes, const QString& text);
    static QString Text(const char* field, int fieldBytes);
};

#pragma pack(pop)

static_assert(sizeof(FileSaverCtlgEntry) == 452, "FileSaverCtlgEntry");
static_assert(offsetof(FileSaverCtlgEntry, uuid) == 4 && offsetof(FileSaverCtlgEntry, label) == 68 &&
                  offsetof(FileSaverCtlgEntry, key) == 324,
              "FileSaverCtlgEntry layout");
