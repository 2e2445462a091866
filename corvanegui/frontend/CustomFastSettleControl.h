// The custom stimulation-location editor of the fast-settle panel. For every
// module whose "Fast Settle Stim" location is set to its custom choice it
// shows one tree entry whose children are the processor's stimulating front
// ends, each with a check box: ticked means that stimulation on that front
// end makes this module fast-settle. The boxes are edited behind EDIT /
// CONFIRM / CANCEL; CONFIRM writes each changed selection into the module's
// "Fast Settle Stim Custom" mask (bit 4 x port + slot) by one config request,
// and the instrument's acknowledgement, not the editor, changes the cache.
//
// GUI thread only. The fast-settle panel owns the editor through its layout
// and rebinds it with SetFsProps whenever it re-reads its location combos.
#pragma once

#include "CorvaneWidget.h"

#include <QList>
#include <QMap>
#include <QString>

#include <memory>

class QTreeWidget;
class QTreeWidgetItem;
class Ui_CustomFastSettleControl;

class CustomFastSettleControl : public CorvaneWidget
{
    Q_OBJECT
public:
    static constexpr quint16 CustomLocationItem = 3;

    CustomFastSettleControl(VexaCache* cache, QList<unsigned int> props, QWidget* parent,
                            QMap<QString, QVariant> settings);
    ~CustomFastSettleControl() override;

    bool SetFsFrontEnds(QMap<unsigned char, QString> frontEnds, unsigned char proc);
    void SetFsProps(QList<unsigned int> props);
    void TreeItemsEnabled(bool enabled);
    QTreeWidget* Tree() const;

    bool IsEditing() const;
    QList<unsigned int> KeptProps() const { return mProps; }
    QList<quint32> RememberedMasks() const { return mMasks; }

    // The mask bit of a port and slot; 0 for a position the word cannot hold.
    static quint32 MaskBit(quint8 port, quint8 slot);

public slots:
    void OnEdit();
    void OnConfirm();
    void OnCancel();
    void OnFrontEndCheckbox(QTreeWidgetItem* item, int column);

private:
    void SetupUI();
    void Connect();
    void SetHandlerAttached(bool on);
    void SetEditing(bool on);
    // The "Fast Settle Stim Custom" property of a module, 0 when it has none
    // or its packet cannot hold the mask word.
    quint32 CustomMaskGuid(quint8 module) const;
    bool ReadMask(quint8 module, quint32* mask) const;
    quint8 ModuleByName(const QString& name) const;
    quint32 ModuleBit(quint8 module) const;
    static void SetParentState(QTreeWidgetItem* parent);

    quint8 mProcId = 0;
    QMap<unsigned char, QString> mFrontEnds;
    QList<unsigned int> mProps;
    QList<quint32> mMasks;
    bool mAttached = false;
    std::unique_ptr<Ui_CustomFastSettleControl> mUi;
};
