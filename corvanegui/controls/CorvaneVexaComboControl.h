// A control for an enumerated property (combo box, type 7) whose items are
// combo-box item properties (type 23) of the same module, numbered from the
// combo box's first item property id: a label and a combo box of the item
// labels. A choice writes the chosen item number into the packet copy and
// sends it; after the instrument's answer each refresh selects the current
// item and emits CurrentIndexChanged. While the property is inactive the
// control is disabled behind an empty placeholder entry at the top.
#pragma once

#include "CorvaneVexaPropertyControl.h"

#include <QStringList>

#include <memory>

class QComboBox;
class Ui_CorvaneVexaComboControl;

class CorvaneVexaComboControl : public CorvaneVexaPropertyControl
{
    Q_OBJECT
public:
    // Throws CorvaneException when the property cannot be bound.
    CorvaneVexaComboControl(VexaCache* cache, quint32 propGUID, QString label, QWidget* parent,
                            QMap<QString, QVariant> settings);
    ~CorvaneVexaComboControl() override;

    // Text of an item whose property cannot be read: the entry keeps its
    // place, so positions stay item numbers.
    static QString UnreadableItemText(int item);

    void SetLabel(QString text);
    // Selects an entry as a user would, which sends the request.
    void SetCurrentItem(int index);
    void SetCurrentItem(QString text);
    QString ItemText(int index) const;
    QString CurrentItemText() const;
    QStringList Items() const;
    QComboBox* ComboBox() const;
    bool HasPlaceholder() const { return mPlaceholder; }

    quint16 CurrentItem() const;
    quint16 FirstItemPropId() const;
    quint16 ItemCount() const;

signals:
    void CurrentIndexChanged(int newIndex);

public slots:
    void HandlePropertyChanged() override;
    void OnCurrIdxChanged(int newIndex);

private:
    void SetupUI();
    void Link(bool on);

    std::unique_ptr<Ui_CorvaneVexaComboControl> mUi;
    // The empty entry at position 0 shown while the property is inactive.
    bool mPlaceholder = false;
};
