// Restores one module element of a saved configuration to one connected
// module (the target): at construction it decides which of the file's
// properties may be restored and prepares their packets; Start sends them
// as config requests, as many whole packets per datagram as fit; Update
// recognises each acknowledgement by the property's time stamp in the cache
// and resends what is still missing, RetriesPerProperty times at most.
//
// A property is restored only when the connected property exists, is
// mutable without any of the no-restore, inactive and hidden flags, and has
// the file packet's type. A stimulation calibration (status and values) is
// restored only to the unit it was saved from, known by its KNum-SNum: when
// another unit sits at the place, that unit's own calibration is taken from
// elsewhere in the file, or it keeps its own with a warning.
//
// Threads: constructed on the owner's thread during the network helper's
// Load; Start, Update, Status and the destructor run on the restore thread.
// The cache is read without locks and requests go out by UDP through the
// cache's static send calls. Owned by its instrument helper (QObject
// parent).
#pragma once

#include <QDomNode>
#include <QObject>
#include <QStringList>
#include <QtGlobal>

#include <map>
#include <memory>

class VexaCache;
struct VexaConfigPacket;

class VexaModuleConfigHelper : public QObject
{
public:
    enum RestoreStatus { StatusCreated = 0, StatusInProgress = 1, StatusFinished = 2 };

    static constexpr int RetriesPerProperty = 3;
    // An acknowledgement counts when its time stamp is at most this many
    // ticks after the start clock (less than 60 s at 30 kHz).
    static constexpr quint32 AckWindowTicks = 1799999;
    // A file saved by firmware of minor version 4 or 5 and restored to
    // software of minor version 6: the electrode front end's properties
    // from this position on moved one id up.
    static constexpr int ShiftedFromPosition = 273;

    // Throws CorvaneException for a null cache or module element, or a
    // module whose properties cannot all be read from the file.
    VexaModuleConfigHelper(VexaCache* cache, QDomNode module, QString& binData, quint8 proc, quint8 mod,
                           QObject* parent);
    ~VexaModuleConfigHelper() override;

    bool InitProps(QDomNode module, QString& binData, QStringList& warnings);
    // Sends every prepared packet once; the number put into datagrams.
    int Start();
    // Checks acknowledgements and resends; the number resent.
    int Update();
    int Status() const { return mStatus; }
    // Prepared properties, and those of them acknowledged.
    int PropCount() const { return int(mPkts.size()); }
    int RestoredPropCount() const { return int(mPkts.size() - mRetries.size()); }
    // Every prepared property was sent and acknowledged (an untyped one
    // cannot be sent and does not count).
    bool Restored() const;

    // Warnings for the user; the instrument helper copies them right after
    // construction.
    QStringList mWarnings;

private:
    using Packet = std::unique_ptr<quint8[]>;
    // Where the target's calibration items come from: the file's module
    // (saved from this unit), the unit's own items elsewhere in the file
    // (another unit sits here; none may be found), or nowhere (the file's
    // module has no readable descriptor).
    enum class Calibration { FromThisModule, OfAnotherUnit, Unknown };

    Calibration CalibrationSource(QDomNode module, QString& binData, std::map<quint16, Packet>* elsewhere);
    // Keeps the packet as property id's request when the connected property
    // is restorable and of the same type.
    void Prepare(Packet pkt, quint16 id);
    void LogIgnored(quint16 id, const QString& flags, const QString& calibration, const QString& type) const;
    QString PacketText(const quint8* pkt) const;

    VexaCache* mCache;
    quint32 mStartClock = 0;
    quint8 mProc;
    quint8 mMod;
    int mStatus = StatusCreated;
    // Property id -> whole request packet; kept after acknowledgement.
    std::map<quint16, Packet> mPkts;
    // Property id -> resends left, while awaiting acknowledgement.
    std::map<quint16, int> mRetries;
    // Start dropped a property whose connected type had changed.
    bool mDropped = false;
};
