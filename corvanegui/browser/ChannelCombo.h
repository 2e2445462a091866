// A small picker of one signal source (a recording channel, named by the
// GUID of its source descriptor property) among the sources of a signal
// set: an editable combo box listing the sources by label in channel
// order, every source once (labels may repeat), or a read-only label with
// the current source's label. Sources whose descriptor property
// carries a flag of the exclusion mask are left out, and with stream-type
// requirements only sources that feed a stream of a required type are
// listed. The choice is reported by ChannelChanged.
//
// The list is built only while the combo is empty: on its creation, after
// processor 1's channel map came or went (the labels change with it) and
// after a new exclusion mask; a set that gains or loses sources while the
// list is filled changes only the label and the current item.
//
// GUI thread only. The picker owns its form and, when it made it, its set;
// the cache belongs to the caller.
#pragma once

#include <QList>
#include <QWidget>

#include <memory>

class QComboBox;
class Ui_ChannelCombo;
class VexaCache;
class VexaSignalMetadata;
class VexaSignalSet;

class ChannelCombo : public QWidget
{
    Q_OBJECT
public:
    // Without a set the picker makes one with no signal selected. Throws
    // CorvaneException ("VexaCache is NULL") without a cache.
    ChannelCombo(const VexaCache* cache, VexaSignalSet* set, bool editable, QWidget* parent = nullptr);
    ~ChannelCombo() override;

    bool eventFilter(QObject* watched, QEvent* event) override;

    VexaSignalSet* SignalSet() const { return mSignalSet; }
    quint32 SelectedChannel() const { return mSelectedSource; }
    // Makes the source current; ChannelChanged follows only when that moves
    // the combo's current item.
    void SelectChannel(quint32 sourceGUID);
    bool HasChannel(quint32 sourceGUID) const;
    // The combo box; null while the picker is read-only.
    QComboBox* Combo() const { return mCombo; }
    // The read-only label (hidden while editable).
    QString LabelText() const;

    // Requirements and the mask take effect when the list is next built.
    void AddStreamTypeRequirement(quint8 type);
    void RemoveStreamTypeRequirement(quint8 type);
    void ClearStreamTypeRequirements();
    QList<quint8> StreamTypeRequirements() const { return mStreamTypeRequirements; }
    void SetStreamExclusionFlags(quint16 mask);
    quint16 StreamExclusionFlags() const { return mStreamExclusionFlags; }

    void SetComboConnected(bool connected);
    void SetEditable(bool editable);
    bool Editable() const { return mEditable; }
    void SetShowSrcLabel(bool show);

    // Rebuilds the label and, when empty, the list.
    void UpdateView();

signals:
    void ChannelChanged(quint32 srcGUID);

public slots:
    // Refreshes an owned set, then the view when forced or when the set or
    // processor 1's channel map changed.
    virtual void Update(bool force);
    void Update() { Update(false); }
    void OnSignalSelected(const VexaSignalMetadata* pSignal);
    void OnSignalUnselected(quint32 signalGUID);
    void OnSignalModified(quint32 signalGUID);
    void OnSignalsModified();

    // The entry's source becomes the selection: ChannelChanged and the tool
    // tip. The combo calls it; a window may call it to pick an entry itself.
    void OnComboIdxChng(int index);

protected slots:
    void OnLabelClicked();

private:
    void FillCombo();
    bool Listed(quint32 sourceGUID) const;

    const VexaCache* mCache;
    VexaSignalSet* mSignalSet;
    bool mChannelMapState = false;
    quint32 mSelectedSource = 0;
    QComboBox* mCombo = nullptr;
    bool mEditable;
    bool mShowSrcLabel = true;
    bool mOwnsSet;
    quint32 mSetChangesSeen = 0;
    quint16 mStreamExclusionFlags = 0;
    QList<quint8> mStreamTypeRequirements;
    std::unique_ptr<Ui_ChannelCombo> mUi;
};
