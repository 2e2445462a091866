// One signal of the instrument network as a signal set lists it: its GUID,
// the physical channel that feeds it, the stream that carries it, the labels
// it is shown under, its selection, highlight and publish state, its scaling
// to physical units and the named attribute values that browsers show in
// columns and signal trees split on.
//
// A signal set creates, refreshes and deletes these objects; displays get
// pointers through the set's queries and selection signals, read the fields
// directly and never delete them.
#pragma once

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QVariant>

// Module type labels, indexed by "Module Type ID".
extern const char* const VEXA_MODULE_TYPE_LABELS_PRETTY[9];
// The label of a module type; ids the table does not cover read "Undefined",
// as the table's own last entry does.
QString VexaModuleTypeLabel(quint32 moduleType);
// The label of a stream data type (VEXA_STREAM_LABELS_PRETTY); types the
// table does not cover read "Invalid".
QString VexaStreamTypeLabel(quint32 dataType);

class VexaSignalMetadata : public QObject
{
    Q_OBJECT
public:
    // No parent: the set that creates it decides its life. mBitsToUnits is
    // set by the creator right after construction.
    VexaSignalMetadata(quint32 guid, quint32 sourceGUID, quint16 moduleType, QString sourceModuleLabel,
                       quint16 sourceModuleType, quint8 streamType, QString typeLabel, QString sourceLabel,
                       QString channelLabel, QString streamLabel, QString signalLabel, bool selected,
                       bool highlighted, bool published, quint16 streamFlags, float minVoltage, float maxVoltage,
                       float unitScale);
    ~VexaSignalMetadata() override;

    // "p.m.s.i": the GUID's four bytes, highest first, in decimal.
    QString GUIDString() const;
    // "<source module type label>_<stream label>".
    QString FullSignalType() const;

    quint32 mGUID;              // processor << 24 | module << 16 | stream (from 1) << 8 | signal
    quint32 mSourceGUID;        // property GUID of the physical channel descriptor
    quint16 mModuleType;        // type of the module that publishes the signal
    QString mSourceModuleLabel; // label of the module owning the physical channel
    quint16 mSourceModuleType;  // type of that module
    quint8 mStreamType;         // stream data type (index into VEXA_STREAM_LABELS_PRETTY)
    QString mTypeLabel;         // "Digital Events", "Analog (1k)", "Analog (30k)" or the stream label
    quint16 mStreamFlags;       // flags of the stream descriptor's property header
    QString mSourceLabel;       // channel default label, adjusted for rate and direction
    QString mChannelLabel;      // channel-map label with rate and direction suffixes
    QString mStreamLabel;
    QString mSignalLabel;       // user label of the signal descriptor
    // What a window names the signal by (a map's label); empty when made,
    // kept while the set refreshes the object, written only by windows.
    QString mViewLabel;
    bool mSelected;
    bool mHighlighted;
    bool mPublished;            // the on/off property is set: the instrument streams it
    float mBitsToUnits;
    QString mUnits;
    float mMinVoltage;
    float mMaxVoltage;
    float mUnitScale;           // volts per physical unit
    int mRefreshCount;          // generation passes that produced or refreshed it
    QHash<QString, QVariant> mAttributes;

signals:
    // A change of this signal; the owning set relays it as SignalModified.
    void Modified(quint32 guid);
};

typedef QList<VexaSignalMetadata*> SigMDataList;

// The argument of a set's SignalSelected.
Q_DECLARE_METATYPE(const VexaSignalMetadata*)

// Registers SigMDataList, and the single-signal pointer that SignalSelected
// carries, for queued connections; once per process (a second call changes
// nothing).
void RegisterSignalMetatypes();
