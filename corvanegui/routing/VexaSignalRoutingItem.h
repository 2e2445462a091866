// One row of an output routing table: the routing of one analog (audio) or
// digital output of a processor, that is of one input connection property
// (type 15) whose source fields name the signal the output plays. The row
// shows it in five controls (Enable, the output's label, Tracking, the
// source picker and the signal list) that the table places in its grid, and
// turns the user's choices into RoutingChangeRequest(output, signal); the
// row never writes the property itself. Each poll (Update) follows what the
// instrument acknowledged: while the row is on and the acknowledged
// connection does not name the chosen signal the choice is requested again,
// and a tracking row follows the source focused in the applications.
//
// Which signals of a source an output may play, which is offered first and
// how the list reads are the routing rules (VexaSignalRoutingItemRules.cpp):
// pure functions of the source's module and channel labels and the signal's
// stream, apart from the two members that read them from the cache and the
// signal set.
//
// GUI thread only. The row owns its five controls until a table's grid
// takes them; deleting the row deletes them either way. Cache and signal
// set belong to the caller and must outlive the row.
#pragma once

#include "ChannelCombo.h"
#include "SignalFocusRecord.h"
#include "VexaPacket.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class VexaCache;
class VexaSignalMetadata;
class VexaSignalSet;

class VexaSignalRoutingItem : public QObject
{
    Q_OBJECT
public:
    enum OutputType
    {
        AnalogOutput = 0,  // analog and audio outputs
        DigitalOutput = 1
    };

    // Front-end groups by module label, in the order the rules try them.
    enum SourceGroup
    {
        NoGroup,
        ElectrodeFrontEnd,
        SurfaceFrontEnd,
        EmgFrontEnd,
        WirelessFrontEnd,
        AnalogIoFrontEnd,
        DigitalIoFrontEnd
    };

    // Expected output stream types of an input connection.
    static constexpr quint8 ExpectsContinuous = 1;
    static constexpr quint8 ExpectsEvents = 2;
    static const char* const NoSignalsText;  // "-no signals-"

    // Throws CorvaneException (logged first) for a null cache or set, a
    // property that is no input connection, and a module that is neither
    // an analog nor a digital output module.
    VexaSignalRoutingItem(const VexaCache* cache, VexaSignalSet* set, QString label, quint32 propGUID,
                          QObject* parent = nullptr);
    ~VexaSignalRoutingItem() override;

    // One poll: follow the acknowledged property, the focus and the set.
    void Update();

    // processor << 24 | module << 16 | stream << 8 | signal index of the
    // property copy; 0 when the copy is too short to name one.
    quint32 OutputSignal() const;
    quint32 OutputGUID() const { return mOutputGUID; }
    OutputType Type() const { return mOutputType; }
    // The copy's Expected Output Stream Type; 0 when it has none.
    quint8 ExpectedStreamType() const;

    void HandleRoutingChange();
    void UpdateControls();
    void UpdateSignalCombo(quint32 preferredSignal, bool matchProperty);
    void UpdatePropertyToMatchControls(bool always);
    void InitCtrls();
    // Re-reads the property into the copy; false (the copy unchanged) when
    // it cannot be read or is no input connection.
    bool UpdateConnectionProperty();
    // The source descriptor GUID of a signal of the set; 0 when the set
    // lacks it.
    quint32 SignalSource(quint32 signalGUID) const;
    void Connect();

    // ---- Routing rules ----
    // The signals of the source that may feed an output of the type, in
    // ascending signal GUID; the set keeps owning them.
    QList<VexaSignalMetadata*> RoutableSignals(quint32 sourceGUID, OutputType type) const;
    // The signal offered first for the source, for this row's output type;
    // 0 when there is none.
    quint32 DefaultSignal(quint32 sourceGUID) const;

    static SourceGroup GroupOfModule(const QString& moduleLabel);
    // Whether a signal of a channel of that group and label may feed an
    // output of the type.
    static bool IsRoutable(const VexaSignalMetadata& signal, SourceGroup group, const QString& channelLabel,
                           OutputType type);
    // The text a default signal's stream label must contain; empty when no
    // rule applies (the source's first signal is then the default).
    static QString DefaultTarget(SourceGroup group, const QString& channelLabel, OutputType type);
    // Whether a routable signal is listed for an output expecting that
    // stream type; published is the instrument's publish flag.
    static bool IsListed(const VexaSignalMetadata& signal, quint8 expectedStreamType, bool published);
    static QString EntryText(const VexaSignalMetadata& signal);
    // The stream label the rules read: the set's type label, which is the
    // stream label with the analog and digital input streams named
    // "Analog (30k)", "Analog (1k)" and "Digital Events".
    static QString StreamLabel(const VexaSignalMetadata& signal);

    // ---- The controls ----
    QCheckBox* EnableBox() const { return mEnableBox; }
    QLabel* OutputLabel() const { return mOutputLabel; }
    QCheckBox* TrackingBox() const { return mTrackingBox; }
    ChannelCombo* SourcePicker() const { return mSourcePicker; }
    QComboBox* SignalCombo() const { return mSignalCombo; }
    // False while the signal list is shown (rebuilds wait for it to close).
    bool ListClosed() const { return mListClosed; }

    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void RoutingChangeRequest(quint32 targetPropGUID, quint32 signalGUID);

public slots:
    void OnRoutingEnableClicked(bool routingEnabled);
    void OnTrackingEnableClicked(bool trackingEnabled);
    void OnChannelChanged(quint32 sourceGUID);
    void OnSigChanged(int idx);

private:
    void SetEnableConnected(bool connected);
    void SetPickerConnected(bool connected);
    void SetSignalComboConnected(bool connected);
    // The focused source, when the picker offers it, becomes the selection.
    void FollowFocus();
    // The source's channel label and its module's label; false when neither
    // reads as its descriptor.
    bool SourceLabels(quint32 sourceGUID, QString* moduleLabel, QString* channelLabel) const;
    int CopyBytes() const;
    quint32 CopyTime() const;
    quint32 CurrentEntrySignal() const;

    QPointer<QCheckBox> mEnableBox;
    QPointer<QLabel> mOutputLabel;
    QPointer<QCheckBox> mTrackingBox;
    QPointer<ChannelCombo> mSourcePicker;
    QPointer<QComboBox> mSignalCombo;
    const VexaCache* mCache;
    VexaSignalSet* mSignalSet;
    quint32 mOutputGUID;
    alignas(4) quint8 mPkt[kVexaMaxPacketBytes] = {};
    OutputType mOutputType = AnalogOutput;
    bool mListClosed = true;
    QPointer<QWidget> mListView;
    SignalFocusRecord mFocus;
};
