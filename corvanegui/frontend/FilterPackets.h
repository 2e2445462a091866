// Reading and writing the packets of the front-end filter panels: filter
// selectors (combo boxes), their items and second-order-section filter
// descriptions, as the instruments send them. Every read stays inside the
// packet's size byte, whatever its counts claim; a packet shorter than its
// type's fixed fields counts as absent.
#pragma once

#include "VexaPacket.h"

#include <QByteArray>
#include <QList>
#include <QString>

class VexaCache;

class FilterPackets
{
public:
    // Packet bytes of the description's fields.
    static const int LabelAt;
    static const int StagesAt;
    static constexpr int CoeffsPerStage = 4;

    // The whole packet, copied under its change counter; empty when it is
    // absent, of another type, being rewritten or shorter than its type's
    // fixed fields.
    static QByteArray Copy(const VexaCache* cache, quint32 guid, quint8 type);
    // The stored packet in shared memory, read without a copy; null on the
    // same conditions (a rewrite aside).
    static const VexaConfigPacket* InPlace(const VexaCache* cache, quint32 guid, quint8 type);
    static const VexaConfigPacket* Packet(const QByteArray& pkt)
    {
        return reinterpret_cast<const VexaConfigPacket*>(pkt.constData());
    }
    // A description's Filter Label (at most 128 characters).
    static QString FilterLabel(const VexaConfigPacket* pkt);
    // Stage slots a description really has: its "Maximum number of Stages",
    // never more than its packet holds.
    static int StageSlots(const VexaConfigPacket* pkt);

    // Writes whole stages (a remainder of coefficients is dropped) and/or
    // the label (Latin-1, at most 127 characters) into a description's
    // packet. False, with the packet unchanged, when the packet is no
    // description (*room -1) or its slots cannot hold the stages (*room the
    // slots it has).
    static bool Write(VexaConfigPacket* pkt, const QList<float>& coeffs, const QString& label, bool chngCoeffs,
                      bool chngLbl, int* room = nullptr);
};
