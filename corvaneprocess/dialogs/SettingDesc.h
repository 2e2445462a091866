// One user-editable setting: the settings key, the label shown beside its
// control, the value's type name as QVariant::typeName() spells it, and for
// a choice the allowed values with their labels (paired by position).
// Programs collect them in a QMultiMap keyed by group name and open the
// settings dialog on it. A plain value: copy freely.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

class SettingDesc
{
public:
    SettingDesc() = default;
    SettingDesc(QString key, QString label, QString typeName, QList<QVariant> values, QList<QString> valueLabels)
        : mKey(key), mLabel(label), mTypeName(typeName), mValues(values), mValueLabels(valueLabels)
    {
    }

    QString mKey;
    QString mLabel;
    QString mTypeName;
    QList<QVariant> mValues;
    QStringList mValueLabels;
};
