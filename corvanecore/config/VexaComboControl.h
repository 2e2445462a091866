// The mirror of a combo-box property (type 7): its current item, item count
// and the labels of its items, which are combo-box item properties (type
// 23) of the same module numbered from the combo box's first item id; each
// item refers to an integer (type 4) or float (type 5) property of that
// module. A choice is written into the copy and sent as one config request;
// the copy shows it until the refresh after the instrument's answer.
//
// Items, values and the current value are read live from shared memory,
// not from the copy.
#pragma once

#include "VexaPropertyControl.h"

#include <QList>
#include <QStringList>

class VexaComboControl : public VexaPropertyControl
{
    Q_OBJECT
public:
    // Throws CorvaneException when the property cannot be loaded or is not
    // a combo box.
    VexaComboControl(quint32 guid, VexaCache* cache, QObject* parent = nullptr);
    ~VexaComboControl() override;

    // The property part of the copy (property header first).
    const quint8* Property() const;
    int ItemCount() const;
    int CurrentIdx() const;
    // The labels of the items that can be read, in item order.
    QStringList Items() const;
    // The 32-bit value (qint32 for an integer, float for a float reference)
    // behind the current item, in shared memory; null when there is none.
    const void* CurrentVal() const;
    // The integer values of the items as floats when there are any, else
    // the float values, in item order.
    QList<float> Values() const;

signals:
    void InvalidIndex(int idx);

public slots:
    void HandlePropertyChanged() override;
    // Sends the choice unless it is the current item; false, with
    // InvalidIndex, outside 0 to ItemCount() - 1, and false when the request
    // could not be sent.
    bool SetCurrentIdx(int idx);

private:
    // The packet of a property of this module in shared memory, of the type
    // and whole; null otherwise.
    const VexaConfigPacket* ModuleProp(quint16 id, quint8 type) const;
    quint32 ItemGuid(int index) const;
};
