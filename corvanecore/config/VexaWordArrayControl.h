// The mirror of a word-array property (type 24): its maximum and current
// lengths, its default word and the words themselves, read from the copy.
// Each refresh is announced twice: by HandlePropertyChanged and by the
// refresh itself.
#pragma once

#include "VexaPropertyControl.h"

#include <QList>

class VexaWordArrayControl : public VexaPropertyControl
{
    Q_OBJECT
public:
    // Throws CorvaneException when the property cannot be loaded; the type
    // is not checked.
    VexaWordArrayControl(quint32 guid, VexaCache* cache, QObject* parent = nullptr,
                         QMap<QString, QVariant> settings = QMap<QString, QVariant>());
    ~VexaWordArrayControl() override;

    // The property part of the copy (property header first).
    const quint8* Property() const;
    quint16 MaxLength() const;
    quint16 Length() const;
    quint16 Default() const;
    // The first Length() words, never more than the copied packet holds.
    QList<quint16> Words() const;

    QVariantMap Settings() const override;

public slots:
    void HandlePropertyChanged() override;
};
