// A property mirror: a private copy of one instrument property's config
// packet, refreshed when the property's change counter in the cache moves,
// announced with PropertyChanged(). No widget: views bind one or more
// mirrors and draw from them.
//
// A change to the instrument goes out as a config request made from the
// copy, so the copy shows the requested value until the refresh after the
// instrument's acknowledgement replaces it; a request never acknowledged
// leaves the cache, and after the next moved counter the copy, as it was.
//
// Mirrors live on the thread of the view that owns them and are refreshed
// there, by the owner's Update() or by their own timer
// (SetUpdateEnabled). They take no lock: the change-counter protocol guards
// each copy. A refresh of a property that is being rewritten retries for up
// to CopyTries x CopyRetryMsec; one whose property has gone fails at once.
#pragma once

#include "CorvaneObject.h"
#include "VexaPacket.h"

#include <QtGlobal>

#include <memory>

class QTimer;

class VexaPropertyControl : public CorvaneObject
{
    Q_OBJECT
public:
    // One config packet of up to 255 words.
    static constexpr int PacketBufferBytes = 1024;
    static constexpr int CopyTries = 10;
    static constexpr int CopyRetryMsec = 20;

    // Loads the property; throws CorvaneException ("Prop[p.m.id] is
    // invalid!" or "... could not be loaded from shmem") when it cannot.
    VexaPropertyControl(quint32 guid, VexaCache* cache, QObject* parent, QMap<QString, QVariant> settings);
    ~VexaPropertyControl() override;

    // Binds the mirror to another property and loads it; an empty text on
    // success, else why not. A property the cache does not hold keeps the
    // old binding; one that cannot be read is bound with the old copy.
    QString SetProp(quint32 guid);

    quint32 PropGUID() const { return mGuid; }
    quint32 LastChangeCount() const { return mLastChangeCount; }
    // The copy: packet header first, the property header 12 bytes on.
    const VexaConfigPacket* Packet() const { return reinterpret_cast<const VexaConfigPacket*>(mBuf); }
    int PacketBytes() const { return mBuf[0] * kVexaWordBytes; }
    // Whether the copied property may be changed.
    bool IsMutable() const;

    // Starts the refresh timer when idle (a running one keeps its period),
    // or stops it.
    void SetUpdateEnabled(bool enable, int periodMs);
    bool IsUpdateEnabled() const;
    int UpdatePeriod() const;

signals:
    void PropertyChanged();

public slots:
    // Called by a refresh of a constructed mirror before PropertyChanged.
    virtual void HandlePropertyChanged() = 0;
    // Copies the packet when the counter moved, or always when forced;
    // true when the copy was refreshed.
    virtual bool Update(bool force);
    bool Update();

protected:
    // A field of the copy; 0 where the copied packet does not reach.
    quint16 U16At(int packetOffset) const;
    // The copy's bytes, for the subclasses' edits.
    quint8* Bytes() { return mBuf; }

private:
    std::unique_ptr<QTimer> mTimer;
    quint32 mGuid = 0;
    alignas(4) quint8 mBuf[PacketBufferBytes];
    quint32 mLastChangeCount = 0;
    bool mArmed = false;
};
