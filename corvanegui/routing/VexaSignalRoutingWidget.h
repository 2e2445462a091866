// The output routing table of one processor: one row (VexaSignalRoutingItem)
// per input connection of the processor's modules of one Module Type ID
// whose label holds one of the given texts, under the headers "Enable",
// "Output Channel", "Tracking", "Source Channel" and "Signal Type". Every
// choice leaves the table as RoutingChangeRequest(output, signal), which the
// owner turns into a change of the output's input connection (signal 0
// clears it); the table shows what the instrument acknowledged at the
// owner's next Update().
//
// GUI thread only. The table owns its rows and, when it was given none, the
// signal set that every row and source picker shares.
#pragma once

#include <QList>
#include <QStringList>
#include <QWidget>

#include <memory>

class Ui_VexaSignalRoutingWidget;
class VexaCache;
class VexaSignalRoutingItem;
class VexaSignalSet;

class VexaSignalRoutingWidget : public QWidget
{
    Q_OBJECT
public:
    // Without a set the table makes one with no signal selected. Throws
    // CorvaneException for a null cache, and the first row's exception when
    // a row cannot be made.
    VexaSignalRoutingWidget(const VexaCache* cache, VexaSignalSet* set, quint8 procID, quint8 modType,
                            QStringList labelSubStrings, QWidget* parent = nullptr);
    ~VexaSignalRoutingWidget() override;

    // One row per matching input connection, per text, in ascending GUID
    // order; a connection whose label holds two texts gets two rows.
    void InitRoutingItems(quint8 modType, QStringList labelSubStrings);
    // Deletes every row with its controls.
    void Clear();

    void SetHeaderStyle(QString styleSheet);
    void SetItemStyle(QString styleSheet);

    // The outputs whose Tracking box is checked, in row order.
    QList<quint32> TrackingConnections() const;
    // Checks Tracking of the rows of these outputs and unchecks the rest;
    // returns how many rows it checked (fewer than given when an output has
    // no row).
    int SetTrackingConnections(QList<quint32> guids);
    void Connect() {}

    QList<VexaSignalRoutingItem*> Items() const { return mItems; }
    VexaSignalSet* SignalSet() const { return mSignalSet; }

signals:
    void RoutingChangeRequest(quint32 targetPropGUID, quint32 signalGUID);

public slots:
    // Refreshes an owned set, then polls every row in order.
    void Update();

private:
    const VexaCache* mCache;
    VexaSignalSet* mSignalSet;
    bool mOwnsSet;
    quint8 mProcID;
    quint8 mModType;
    QStringList mLabelSubStrings;
    QList<VexaSignalRoutingItem*> mItems;
    std::unique_ptr<Ui_VexaSignalRoutingWidget> mUi;
};
