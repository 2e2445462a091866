// A program's list of the signals the instrument network offers: one
// VexaSignalMetadata per signal whose source is a physical channel, found by
// walking the cache's catalogs, regenerated when the cache server reports a
// change, filtered by processor, module and stream, with the selection,
// highlight, publish and rename operations the displays call between passes,
// the queries by source, pin, front end and stream type, and trees grouped
// by chosen attributes.
//
// Each display owns a set of its own and polls Update() from its refresh;
// views compare ModCount() with the value they last saw before rebuilding.
// A set belongs to the thread that made it (the GUI thread) and takes no
// locks; it reads shared memory only through the cache.
#pragma once

#include "VexaGlobals.h"
#include "VexaObject.h"
#include "VexaSignalAttributeDescriptor.h"
#include "VexaSignalMetadata.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

class VexaSignalTreeNode;
struct VexaConfigPacket;

// Stream labels of the processing modules' spike streams and their previews.
static constexpr const char QSS_StreamLabel_VurizSpike[] = "Spike";
static constexpr const char QSS_StreamLabel_VurizSpikePreview[] = "SpkPreview";

// Property header flag bits that hide a stream or a physical channel.
static constexpr quint16 VEXA_FLAG_INACTIVE = 0x0004;
static constexpr quint16 VEXA_FLAG_HIDDEN = 0x0008;

class VexaSignalSet : public VexaObject
{
    Q_OBJECT
public:
    // Fixed underlying types: callers may pass any number, and other values
    // act as the text says.
    enum SelecState : int
    {
        AllSelected = 0,  // new signals start selected
        NoneSelected = 1  // new signals start unselected (any value but 0 acts so)
    };
    enum FilterMode : int
    {
        FilterOff = 0,      // the list has no effect
        FilterInclude = 1,  // only listed values pass
        FilterExclude = 2   // listed values do not pass
    };

    // A non-empty GUID list selects exactly the listed signals; an empty one
    // leaves it to state. Throws VexaException for a null cache.
    VexaSignalSet(VexaCache* cache, SelecState state, QList<quint32> selectedGUIDs, QObject* parent = nullptr);
    // Deletes the metadata objects with the set.
    ~VexaSignalSet() override;

    // The master catalog moved on since the last pass that saw it.
    bool OutOfDate() const;
    // With the flag, the digital IO module's NEV-legacy stream is listed a
    // second time, as outputs.
    void SetDigOutIsSeparated(bool separated);
    bool DigOutIsSeparated() const { return mDigOutIsSeparated; }
    quint32 ModCount() const { return mModCount; }
    quint32 LabelChangeCount() const { return mLabelChangeCount; }

    // ---- Attributes ----
    // The twenty rows, in column order; the set keeps owning them.
    QList<VexaSignalAttributeDescriptor*> SignalAttributes() const { return mAttrDescs; }
    int VisibleAttributeCount() const;
    // Invalid when the signal is not in the set or has no such attribute.
    QVariant SignalAttribute(quint32 signalGUID, QString name) const;

    // ---- Selection ----
    bool IsSelected(quint32 signalGUID) const;
    void SelectSubsetByStreamType(quint8 streamType);
    QList<quint32> SelectedSubset(const QList<quint32>& guids) const;
    QList<quint32> SelectedSubset() const;
    QList<quint32> UnselectedSubset() const;
    int SelectedCount() const;

    // ---- Highlight (emits nothing; every changed flag raises ModCount) ----
    void SetHighlighted(const QList<quint32>& guids, bool exclusive);
    void SetHighlighted(quint32 signalGUID, bool highlighted);
    void SetHighlighted(bool highlighted);
    int HighlightCount() const;
    QList<quint32> HighlightedSubset() const;
    QList<quint32> UnhighlightedSubset() const;

    // ---- Requests to the instrument (the set follows after its answer) ----
    void SetPublished(quint32 signalGUID, bool publish);
    bool SetSourceLabel(quint32 signalGUID, QString label);
    bool SetSignalDescLabel(quint32 signalGUID, QString label);

    // ---- Queries ----
    const QHash<quint32, VexaSignalMetadata*>& Signals() const { return mSignals; }
    QList<quint32> GUIDs() const { return mSignals.keys(); }
    QList<VexaSignalMetadata*> SignalsFromSource(quint32 sourceGUID) const;
    QList<quint32> SourcePropGUIDs() const;
    QString SourceLabel(quint32 sourceGUID) const;
    QMap<QString, quint32> SourceLabels(QList<quint32> sourceGUIDs) const;
    QList<quint8> StreamTypesFromSource(quint32 sourceGUID) const;
    QList<quint8> StreamTypesFromSource() const { return QList<quint8>(); }
    QList<VexaSignalMetadata*> SignalsFromStreamsOfType(quint8 streamType) const;
    QList<int> GetSignalsForFrontEnd(QString frontEndAddress, QString sourceModuleLabel, QString streamLabel) const;
    // Hardware address: processor << 24 | port << 16 | front end << 8 | pin
    // (from 1); stream type 255 takes every stream.
    QList<VexaSignalMetadata*> SignalsFromPin(quint32 hardwareAddress, quint8 streamType) const;
    QList<VexaSignalMetadata*> SignalsFromPin(quint8 processor, quint8 port, quint8 frontEnd, quint8 pin,
                                              quint8 streamType) const;
    QList<VexaSignalMetadata*> SpikeSignals() const;
    // The signals that pass the four given filters; the set's own filters
    // are neither used nor changed.
    QList<VexaSignalMetadata*> Filtered(FilterMode procMode, QList<quint8> procs, FilterMode typeMode,
                                        QList<quint16> types, FilterMode idMode, QList<quint8> ids,
                                        FilterMode labelMode, QStringList labels) const;

    // ---- Filters (every edit regenerates the set at once) ----
    FilterMode ProcFilterMode() const { return mProcFilterMode; }
    bool SetProcFilterMode(FilterMode mode);
    bool AddProcFilter(quint8 processor);
    bool RemProcFilter(quint8 processor);
    void ClearProcFilters();
    FilterMode ModuleTypeFilterMode() const { return mModTypeFilterMode; }
    bool SetModTypeFilterMode(FilterMode mode);
    bool AddModTypeFilter(quint16 moduleType);
    bool RemModTypeFilter(quint16 moduleType);
    void ClearModTypeFilters();
    FilterMode ModuleIDFilterMode() const { return mModIDFilterMode; }
    bool SetModIDFilterMode(FilterMode mode);
    bool AddModIDFilter(quint8 moduleID);
    bool RemModIDFilter(quint8 moduleID);
    void ClearModIDFilters();
    FilterMode ModuleLabelFilterMode() const { return mModuleLabelFilterMode; }
    bool SetModuleLabelFilterMode(FilterMode mode);
    bool AddModuleLabelFilter(QString label);
    bool RemModuleLabelFilter(QString label);
    void ClearModuleLabelFilters();
    FilterMode StreamLabelFilterMode() const { return mStreamLabelFilterMode; }
    bool SetStreamLabelFilterMode(FilterMode mode);
    bool AddStreamLabelFilter(QString label);
    bool RemStreamLabelFilter(QString label);
    void ClearStreamLabelFilters();
    // Empties the processor, module-type, module-id and stream-label lists;
    // the module-label list and the modes stay.
    void ClearFilters();

    // ---- Trees ----
    // The set's current signals split level by level by the named
    // attributes; the caller owns the root, the set keeps the metadata.
    VexaSignalTreeNode* SignalTree(QStringList attributeNames, quint16 exclusionFlags, bool includeUnpublished);

public slots:
    // Regenerates when the master catalog changed, or always when forced;
    // always true.
    bool Update(bool force = false);
    // Sets the flag and announces it, also when it was set already.
    bool SelectSignal(quint32 signalGUID);
    bool UnselectSignal(quint32 signalGUID);
    // Announces only a change. Selecting a spike signal also selects and
    // publishes the spike preview of its channel; unselecting, the reverse.
    bool SetSelected(quint32 signalGUID, bool selected, bool notify = true);
    // One list signal for all the changed flags; no spike coupling.
    void SetSelected(QList<quint32> guids, bool selected, bool notify = true);
    bool SetAllSelected(bool selected);
    bool OnSignalModified(quint32 signalGUID);

signals:
    void SignalSelected(const VexaSignalMetadata* pSignal);
    void SignalsSelected(SigMDataList sigs);
    void SignalUnselected(quint32 signalGUID);
    void SignalsUnselected(UIntList guids);
    void SignalModified(quint32 signalGUID);
    // A regeneration no longer finds these signals. Emitted before their
    // metadata objects are deleted, so a receiver must drop its pointers to
    // them at once (a direct connection) and keep none.
    void SignalsUnavailable(UIntList guids);
    void Modified();
    void AllSignalsHighlighted();
    void AllSignalsUnhighlighted();

protected:
    static bool IncludeProcWithID(quint8 id, FilterMode mode, QList<quint8>& list);
    static bool IncludeModOfType(quint16 type, FilterMode mode, QList<quint16>& list);
    static bool IncludeModWithID(quint8 id, FilterMode mode, QList<quint8>& list);
    static bool IncludeModWithLabel(QString label, FilterMode mode, QStringList& list);
    static bool IncludeStrmWithLabel(QString label, FilterMode mode, QStringList& list);

    void InitSignalAttrs();
    // One generation pass: every signal found goes into newSignals, reusing
    // the object of oldSignals under its GUID when there is one.
    void GenSignals(QHash<quint32, VexaSignalMetadata*>& newSignals, QHash<quint32, VexaSignalMetadata*>& oldSignals,
                    QList<quint32>* selectedGUIDs);
    void GenSubTrees(VexaSignalTreeNode* node, QStringList& attributeNames, int level, quint16 exclusionFlags,
                     bool includeUnpublished);

    QHash<quint32, VexaSignalMetadata*> mSignals;
    quint32 mModCount = 0;
    quint32 mLabelChangeCount = 0;
    // The master catalog's counters as the last pass saw them.
    quint32 mCatalogChangeCounter = 0;
    quint32 mCatalogStateCounter = 0;
    quint32 mProcChangeCounters[255] = {};
    quint32 mProcStateCounters[255] = {};
    QList<VexaSignalAttributeDescriptor*> mAttrDescs;
    QHash<QString, int> mAttrIndex;
    SelecState mSelecState;
    FilterMode mProcFilterMode = FilterOff;
    QList<quint8> mProcFilter;
    FilterMode mModTypeFilterMode = FilterOff;
    QList<quint16> mModTypeFilter;
    FilterMode mModIDFilterMode = FilterOff;
    QList<quint8> mModIDFilter;
    FilterMode mModuleLabelFilterMode = FilterOff;
    QStringList mModuleLabelFilter;
    FilterMode mStreamLabelFilterMode = FilterOff;
    QStringList mStreamLabelFilter;
    bool mDigOutIsSeparated = false;

private:
    bool EditFilterMode(FilterMode& field, FilterMode mode, bool notify);
    template <typename List, typename T> bool AddToFilter(List& list, const T& value);
    template <typename List> void ClearFilter(List& list);
    void Regenerate(bool notify);
    void CopyCatalogCounters();
    quint32 CatalogChangeCounter() const;
    // Writes the label into a 128-byte text field of a packet copy and
    // sends it as a change request.
    static bool SendLabel(quint8* pkt, int fieldAt, const QString& label);
};
