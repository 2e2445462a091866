#include "FileSaverCtlgEntry.h"

#include <QUuid>

#include <cstring>

#include "VexaGlobals.h"
#include "VexaPacket.h"

void FileSaverCtlgEntry::Init(quint16 trial, QString blockKey, QString saverUuid, QString saverLabel,
                              quint8 entryStatus)
{
    std::memset(this, 0, sizeof(*this));
    status = entryStatus;
    ownerAppId = quint8(gAppID);
    trialId = trial;
    SetText(uuid, UuidBytes, saverUuid.isEmpty() ? QUuid::createUuid().toString() : saverUuid);
    SetText(label, LabelBytes, saverLabel);
    label[LabelBytes - 1] = 0;
    SetText(key, KeyBytes, blockKey);
    key[KeyBytes - 1] = 0;
}

void FileSaverCtlgEntry::SetUUID(QString saverUuid)
{
    SetText(uuid, UuidBytes, saverUuid);
}

QString FileSaverCtlgEntry::UUID() const
{
    return Text(uuid, UuidBytes);
}

QString FileSaverCtlgEntry::Label() const
{
    return Text(label, LabelBytes);
}

QString FileSaverCtlgEntry::Key() const
{
    return Text(key, KeyBytes);
}

void FileSaverCtlgEntry::SetText(char* field, int fieldBytes, const QString& text)
{
    const QByteArray bytes = text.toLatin1();
    // constData() carries the terminating zero.
    std::memcpy(field, bytes.constData(), size_t(qMin(bytes.size() + 1, fieldBytes)));
}

QString FileSaverCtlgEntry::Text(const char* field, int fieldBytes)
{
    return QString::fromLatin1(field, int(Vexa::strnlen(field, unsigned(fieldBytes))));
}
