// One named attribute of the signals of a signal set: the key into each
// VexaSignalMetadata's attribute hash, whether browsers show its column and
// the help text shown with it. The set owns one row per attribute, built
// from VexaSignalAttributeTable() in that order.
#pragma once

#include <QList>
#include <QString>

struct VexaSignalAttributeDescriptor
{
    bool visible;
    QString name;
    QString description;
};

// The twenty rows every signal set builds, in column order (14 visible).
// Every signal also holds "Channel Map Name", which has no row.
QList<VexaSignalAttributeDescriptor> VexaSignalAttributeTable();
