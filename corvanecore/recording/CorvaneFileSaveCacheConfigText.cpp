// Recording settings carried in instrument configuration files: the
// property text written with a configuration (every packet of every local
// saver in hexadecimal) and the three texts read back from one, the
// properties written into the stopped savers' blocks and the signal
// selection and panel options sent as change requests. A configuration
// file is outside input: every entry is judged before anything is written.
#include "CorvaneFileSaveCache.h"

#include <QStringList>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>

#include "FileSaverInfo.h"
#include "VexaCache.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"
#include "VexaPropertyRecords.h"

namespace {

using VexaLog::Log;

// SerializedProps puts this marker before each entry with no separator of its own, and
// LoadSerializedProps splits on it, so an entry ends where the next marker starts. Changing the
// text would make property texts already saved unreadable.
const QString kMarker = QStringLiteral("CorvanePropID_");

// Returns 0 to 15, or -1 for a character that is no hex digit; DecodeHex uses the negative answer
// to skip it.
int HexDigit(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// Hex digits of either case; any other character is skipped, and an odd
// last digit is dropped.
QByteArray DecodeHex(const QString& text)
{
    QByteArray out;
    out.reserve(text.size() / 2);
    // Holds the first digit of a pair, or -1 while none is waiting. For "4 1f" the 4 waits, the
    // space is skipped, 1 completes the byte 0x41, and the f is left over and dropped.
    int high = -1;
    for (QChar c : text) {
        const int d = HexDigit(c);
        if (d < 0)
            continue;
        if (high < 0) {
            high = d;
        } else {
            out.append(char(high << 4 | d));
            high = -1;
        }
    }
    return out;
}

// A deep copy of a whole packet, its length taken from the header's size byte, which counts words.
// Editing the copy does not touch the saver's block. A null packet gives an empty array, which
// callers detect by its size.
QByteArray PacketBytes(const VexaConfigPacket* pkt)
{
    return pkt ? QByteArray(reinterpret_cast<const char*>(pkt), pkt->header.size * kVexaWordBytes) : QByteArray();
}

// The pointer is into the array's own buffer, so it holds only as long as the array lives and is
// not resized or reassigned.
VexaConfigPacket* AsPacket(QByteArray& bytes)
{
    return reinterpret_cast<VexaConfigPacket*>(bytes.data());
}

// Clears what belongs to one run rather than to the settings, so that a descriptor saved during a
// recording is not restored as active. The offsets count from the packet's value and reach byte
// 102; the caller has already checked that the packet is as long as the stored one.
void ResetRunFields(QByteArray& trial)
{
    quint8* v = reinterpret_cast<quint8*>(trial.data()) + kVexaValueOffset;
    std::memset(v + 0, 0, 4);  // locked
    std::memset(v + 4, 0, 4);  // chngCnt
    const quint32 stopped = Corvane::RecStopped;
    // Copied bytewise because offset 46 is not a multiple of four from the value's start.
    std::memcpy(v + 46, &stopped, 4);
    std::memset(v + 50, 0, 4);   // dataRate
    std::memset(v + 62, 0, 40);  // pauseTime ... segBytes
}

// An option field as a 16-bit integer; not a number counts as 0.
quint16 Int16(const QString& field)
{
    // Only the low 16 bits are kept: "70000" gives 4464 and "-1" gives 65535.
    return quint16(field.trimmed().toInt());
}

// "0x...": the digits between the first "x" and the next one.
quint16 HexField(const QString& field)
{
    // "0x00FF" has its x at index 1 and no second one, so the rest, "00FF", gives 255. A field
    // without an x, or with digits that do not parse, gives 0; a longer number keeps its low 16
    // bits.
    const int x = field.indexOf(QLatin1Char('x'));
    if (x < 0)
        return 0;
    const int end = field.indexOf(QLatin1Char('x'), x + 1);
    bool ok = false;
    const uint v = field.mid(x + 1, end < 0 ? -1 : end - x - 1).trimmed().toUInt(&ok, 16);
    return ok ? quint16(v) : 0;
}

// The texts up to the closing mark of each piece after an opening mark.
QStringList Enclosed(const QString& text, QChar open, QChar close)
{
    QStringList fields;
    // Skipping empty pieces does not lose empty fields: "{a}{}{1}" splits into "a}", "}" and "1}",
    // which give "a", "" and "1". That matters because LoadSerializedUiState goes by the number of
    // fields and their positions.
    const QStringList pieces = text.split(open, Qt::SkipEmptyParts);
    for (const QString& piece : pieces) {
        const int end = piece.indexOf(close);
        if (end >= 0)
            fields << piece.left(end);
    }
    return fields;
}

// Sets the first value byte of a boolean property's packet; a packet too short to have one is left
// as it is.
void SetBool(QByteArray& pkt, bool on)
{
    if (pkt.size() > kVexaValueOffset)
        pkt[kVexaValueOffset] = char(on ? 1 : 0);
}

// Turns the panel's three auto-stop fields into whole seconds, 0 meaning no auto-stop. The switch
// must be exactly "1". With a unit factor of 60, an amount of "1.5" gives 90; fractions of a
// second are cut off.
quint32 AutoStopSeconds(const QString& on, const QString& amount, const QString& unit)
{
    if (on != QLatin1String("1"))
        return 0;
    // The unit is an index into a table of four factors, so it is checked before use. Text that is
    // not a number becomes 0 and selects the first unit.
    const int u = unit.trimmed().toInt();
    if (u < 0 || u > 3)
        return 0;
    const double seconds = std::trunc(double(amount.trimmed().toFloat()) * double(Corvane::AutoStopUnitsToSec[u]));
    // A negative or huge amount must not reach the conversion.
    if (!(seconds > 0))
        return 0;
    // Converting a double beyond the integer's range is undefined in C++, so such an amount
    // becomes the largest value instead.
    if (seconds >= double(std::numeric_limits<quint32>::max()))
        return std::numeric_limits<quint32>::max();
    return quint32(seconds);
}

// The header of a packet read back for property id matches the stored
// packet's and names this program; logged when it does not.
bool HeaderFits(const QByteArray& p, const VexaConfigPacket* q, quint8 app, quint16 id)
{
    // Reads up to byte 13, so the caller must have compared the packet's length with the stored
    // one first. Bytes 1 and 8, the operator's, are not compared here, because LoadSerializedProps
    // overwrites them with this operator's ID.
    const quint8* pb = reinterpret_cast<const quint8*>(p.constData());
    const quint8* qb = reinterpret_cast<const quint8*>(q);
    const bool modOk = pb[2] == app;
    const bool strmOk = pb[3] == 0;
    const bool sizeOk = pb[0] == qb[0];
    const bool tgtModOk = pb[9] == app;
    // The property ID is stored low byte first: 0x34 in byte 10 and 0x12 in byte 11 make 0x1234.
    const bool tgtPropOk = quint16(pb[10] | pb[11] << 8) == id;
    const bool vendorOk = pb[12] == qb[12];
    const bool typeOk = pb[13] == qb[13];
    if (!(modOk && strmOk && sizeOk && tgtModOk && tgtPropOk && vendorOk && typeOk)) {
        Log(VexaLogger::LOG_WARNING,
            QStringLiteral("Invalid packet data prop[%1]: modOk[%2] strmOk[%3] sizeOk[%4] tgtModOk[%5] "
                           "tgtPropOk[%6] vendorOk[%7] typeOk[%8]")
                .arg(id)
                .arg(int(modOk))
                .arg(int(strmOk))
                .arg(int(sizeOk))
                .arg(int(tgtModOk))
                .arg(int(tgtPropOk))
                .arg(int(vendorOk))
                .arg(int(typeOk)),
            Q_FUNC_INFO);
        return false;
    }
    return true;
}

} // namespace

// Entries follow one another as marker, decimal ID, equals sign and hex digits, for example
// "CorvanePropID_1203=" and the packet. The savers come in hash order, which is not fixed, so the
// reader must not rely on the order of entries.
QString CorvaneFileSaveCache::SerializedProps()
{
    QString text;
    for (FileSaverInfo* info : qAsConst(mLocalSavers)) {
        FileSaver* saver = info->saver;
        if (!saver)
            continue;
        const quint16 t = saver->TrialID();
        const FileSaver::PropTable& props = saver->Props();
        for (int k = 0; k < FileSaver::PropCnt(); ++k) {
            // IDs wrap at 65536: with trial ID 65500, k = 40 gives property 4.
            const quint16 id = quint16(t + k);
            const VexaConfigPacket* pkt = props.value(id);
            if (!pkt)
                continue;
            text += kMarker;
            text += QString::number(id);
            text += QLatin1Char('=');
            text += QString::fromLatin1(PacketBytes(pkt).toHex());
        }
    }
    return text;
}

// Entries are judged one at a time, and a bad one is skipped without stopping the rest. An entry
// passes from the ID through the owning saver, its status, the packet's size and header to the fit
// with the block; only then are bytes written.
void CorvaneFileSaveCache::LoadSerializedProps(QString text)
{
    // Each saver's trial descriptor is written after its other entries.
    std::map<quint16, QByteArray> trials;
    const quint8 op = mCache->OperatorID();
    const quint8 app = mCache->AppID();
    const QStringList entries = text.split(kMarker);
    for (const QString& entry : entries) {
        // Text before the first marker also arrives as an entry; without exactly one equals sign
        // it is dropped silently.
        const QStringList parts = entry.split(QLatin1Char('='));
        if (parts.size() != 2)
            continue;
        bool ok = false;
        const quint16 id = parts.at(0).toUShort(&ok);
        if (!ok) {
            Log(VexaLogger::LOG_WARNING,
                QStringLiteral("Could not generate property ID from config file string[%1]").arg(parts.at(0)),
                Q_FUNC_INFO);
            continue;
        }
        const quint16 t = LocalTrialID(id);
        if (t == 0) {
            Log(VexaLogger::LOG_WARNING, QStringLiteral("Could not find valid trial desc for FileSaver prop[%1]").arg(id),
                Q_FUNC_INFO);
            continue;
        }
        FileSaver* saver = LocalSaver(t);
        if (!saver || FileSaver::LoadStatus(saver->TrialDesc()) != Corvane::RecStopped) {
            Log(VexaLogger::LOG_WARNING,
                QStringLiteral("Cannot load prop[%1] for file saver[%2] because it is active.").arg(id).arg(t),
                Q_FUNC_INFO);
            continue;
        }
        QByteArray p = DecodeHex(parts.at(1));
        VexaConfigPacket* q = saver->Props().value(id);
        if (!q) {
            Log(VexaLogger::LOG_WARNING,
                QStringLiteral("Could not load prop[%1] from config file - not currently defined").arg(id), Q_FUNC_INFO);
            continue;
        }
        const int bytes = q->header.size * kVexaWordBytes;
        // Nothing is read of a packet that is not whole.
        if (p.size() != bytes) {
            Log(VexaLogger::LOG_WARNING,
                QStringLiteral("Invalid packet data prop[%1]: [%2] bytes where the property has [%3]")
                    .arg(id)
                    .arg(p.size())
                    .arg(bytes),
                Q_FUNC_INFO);
            continue;
        }
        if (!HeaderFits(p, q, app, id))
            continue;
        // The block must still hold together once the packet is in it.
        QString reason;
        // The cast undoes the wrap of IDs: property 4 of trial 65500 is at offset 40.
        if (!RestoredPacketIsSound(q, p, quint16(id - t), &reason)) {
            Log(VexaLogger::LOG_WARNING, QStringLiteral("Invalid packet data prop[%1]: %2").arg(id).arg(reason),
                Q_FUNC_INFO);
            continue;
        }
        // Both operator bytes become this operator's, so settings saved under another operator ID
        // can still be loaded.
        p[1] = char(op);
        p[8] = char(op);
        // A descriptor that occurs twice for one saver replaces the earlier copy, so the last one
        // in the text is written.
        if (id == t) {
            trials[t] = p;
            continue;
        }
        {
            // The mutex is held for the copy alone; decoding and checking worked on a private
            // array. The copy fits because p has exactly the stored packet's size.
            std::lock_guard<std::mutex> lock(*saver->BlockWriteMutex());
            std::memcpy(q, p.constData(), size_t(bytes));
        }
        // A configuration from a file is applied as a request is, so that
        // the stored record says what this computer actually does.
        CorvaneRemoteRecSyncCfg* sync = FileSaver::SyncConfig(t, saver->Props());
        if (quint16(id - t) == CORVANE_PROP_OFFSET_REC_REMOTE_SYNC_DESC && sync && sync->enabled)
            ConfigSync(saver->UUID(), sync);
        Log(VexaLogger::LOG_DEBUG, QStringLiteral("Loading prop[%1] from instrument config file").arg(id), Q_FUNC_INFO);
    }
    LoadTrialDescs(trials);
}

// The trial descriptors of a configuration, after every other entry.
void CorvaneFileSaveCache::LoadTrialDescs(std::map<quint16, QByteArray>& trials)
{
    for (auto& kept : trials) {
        // The status is looked at again because the saver may have started since its entry was
        // checked, and a descriptor must not be replaced under a running recording.
        FileSaver* saver = LocalSaver(kept.first);
        VexaConfigPacket* q = saver ? saver->TrialDescPkt() : nullptr;
        if (!q || FileSaver::LoadStatus(saver->TrialDesc()) != Corvane::RecStopped)
            continue;
        Log(VexaLogger::LOG_DEBUG, QStringLiteral("Loading recording trial descriptor property"), Q_FUNC_INFO);
        ResetRunFields(kept.second);
        std::lock_guard<std::mutex> lock(*saver->BlockWriteMutex());
        std::memcpy(q, kept.second.constData(), size_t(kept.second.size()));
    }
}

// Builds new selections from zero instead of adding to the old ones: signals missing from the text
// end up unselected. Only the first saver is addressed, and only while it is stopped.
void CorvaneFileSaveCache::LoadSerializedSigSelections(QString text)
{
    FileSaver* saver = FirstSaver();
    if (!saver || FileSaver::LoadStatus(saver->TrialDesc()) != Corvane::RecStopped)
        return;
    const QHash<quint32, VexaConfigPacket*> bySig = FileSaver::SelectionDescPktsBySig(saver->TrialID(), saver->Props());
    // One copy per descriptor that covers signals, all selections cleared,
    // in property order.
    std::map<quint16, QByteArray> copies;
    for (VexaConfigPacket* pkt : bySig) {
        const quint16 id = pkt->target.propId;
        // Many signals share one descriptor, so the same packet turns up under several keys; it is
        // copied and cleared once.
        if (copies.count(id))
            continue;
        QByteArray copy = PacketBytes(pkt);
        if (copy.size() < kVexaPropertyOffset + int(sizeof(QsFeSignalSelectionDesc)))
            continue;
        auto* desc = reinterpret_cast<QsFeSignalSelectionDesc*>(copy.data() + kVexaPropertyOffset);
        for (QsFeSignalSelectionEntry& e : desc->entries)
            e.mask = 0;
        copies[id] = copy;
    }
    const QStringList pieces = text.split(QLatin1Char(' '));
    for (const QString& piece : pieces) {
        // GUIDs are read as decimal numbers. One that no descriptor of this saver covers is passed
        // over, so a text from other hardware selects only what exists here.
        const quint32 g = piece.trimmed().toUInt();
        const VexaConfigPacket* pkt = bySig.value(g);
        if (!pkt)
            continue;
        auto found = copies.find(pkt->target.propId);
        if (found == copies.end())
            continue;
        auto* desc = reinterpret_cast<QsFeSignalSelectionDesc*>(found->second.data() + kVexaPropertyOffset);
        for (QsFeSignalSelectionEntry& e : desc->entries) {
            // A zero GUID ends the used part of the entry table.
            if (e.first == 0)
                break;
            // With a zero low byte the entry covers one stream, and the signal's own low five bits
            // pick the mask bit: entry 0x00120300 and signal 0x00120305 set bit 5.
            if ((e.first & 0xFFu) == 0) {
                if (g >> 8 == e.first >> 8) {
                    e.mask |= 1u << (g & 0x1Fu);
                    break;
                }
            } else if (g >> 8 >= e.first >> 8 && quint64(g >> 8) < quint64(e.first >> 8) + e.count) {
                // Otherwise the entry covers a run of consecutive numbers in the upper 24 bits.
                // With first 0x00120301 and count 8, signal 0x00120601 is 0x1206 - 0x1203 = 3
                // places in and sets bit 3. The range test above adds in 64 bits so that the sum
                // cannot wrap.
                const quint32 bit = ((g >> 8) - (e.first >> 8)) & 0xFFu;
                e.mask |= 1u << (bit & 0x1Fu);
                break;
            }
        }
    }
    // Descriptors without a match are sent too; their zero masks are what clears an old selection.
    for (auto& copy : copies)
        VexaCache::SendConfigReq(AsPacket(copy.second), Vexa::AddressModeOperator);
}

// Field 0 is the path, 1 and 2 the auto-increment, 3 the comment, 4 to 6 the auto-stop, 7 to 9
// three flags and 10 the triggers. With any other number of fields the positions mean nothing, so
// the whole text is ignored. Requests are collected first and sent together at the end.
void CorvaneFileSaveCache::LoadSerializedUiState(QString text)
{
    FileSaver* saver = FirstSaver();
    if (!saver || FileSaver::LoadStatus(saver->TrialDesc()) != Corvane::RecStopped)
        return;
    const QStringList f = Enclosed(text, QLatin1Char('{'), QLatin1Char('}'));
    if (f.size() != 11)
        return;
    const quint16 t = saver->TrialID();
    const FileSaver::PropTable& props = saver->Props();
    QList<QByteArray> out;

    // Starting from a copy of the stored descriptor keeps the fields the panel does not have,
    // among them the stopped status, so this request changes settings without starting a
    // recording.
    QByteArray trial = PacketBytes(saver->TrialDescPkt());
    if (trial.size() >= kVexaPropertyOffset + int(sizeof(VexaRecordTrialDesc))) {
        auto* d = reinterpret_cast<VexaRecordTrialDesc*>(trial.data() + kVexaPropertyOffset);
        // Whole, or refused by the path check: never cut into another path.
        FileSaver::SetFilePathField(d->filePath, f.at(0).toUtf8());
        d->autoIncrEnabled = f.at(1) == QLatin1String("1") ? 1 : 0;
        d->autoIncrNo = quint32(f.at(2).trimmed().toInt());
        d->autoStopSec = AutoStopSeconds(f.at(4), f.at(5), f.at(6));
        out << trial;
    }

    QByteArray comment = PacketBytes(props.value(FileSaver::FirstExtInfoID(t, props)));
    if (comment.size() > kVexaValueOffset + 4) {
        auto* s = reinterpret_cast<VexaString*>(comment.data() + kVexaPropertyOffset);
        // One byte is kept for the closing NUL: a maximum of 128 with 128 bytes present leaves
        // room for 127 characters. A maximum of 0 gives -1, which is raised to 0 in the next step.
        const int room = qMin(int(s->maxLength), comment.size() - kVexaValueOffset - 4) - 1;
        const QByteArray latin = f.at(3).toLatin1().left(qMax(room, 0));
        // The whole text area is zeroed first, so that nothing of a longer old comment remains
        // behind a shorter one.
        std::memset(comment.data() + kVexaValueOffset + 4, 0, size_t(comment.size() - kVexaValueOffset - 4));
        std::memcpy(comment.data() + kVexaValueOffset + 4, latin.constData(), size_t(latin.size()));
        s->length = quint16(latin.size());
        out << comment;
    }

    // The order must match fields 7, 8 and 9 of the text.
    const quint16 flagIds[3] = {FileSaver::PlayToneID(t), FileSaver::SaveInstConfigID(t), FileSaver::RemoteEnabledID(t)};
    for (int i = 0; i < 3; ++i) {
        QByteArray flag = PacketBytes(props.value(flagIds[i]));
        if (flag.isEmpty())
            continue;
        SetBool(flag, f.at(7 + i) == QLatin1String("1"));
        out << flag;
    }

    // One enable field is followed by four groups of four, one value per trigger in each: trigger
    // i = 2 takes fields 3, 7, 11 and 15. Any other count leaves the triggers as they are.
    const QStringList trig = Enclosed(f.at(10), QLatin1Char('<'), QLatin1Char('>'));
    if (trig.size() == 17) {
        // An ID of 0 means that there is no trigger block, and the loop then does not run.
        const quint16 first = FileSaver::FirstDigTrigID(t, props);
        for (int i = 0; i < 4 && first; ++i) {
            QByteArray pkt = PacketBytes(props.value(quint16(first + i)));
            if (pkt.size() < kVexaPropertyOffset + int(sizeof(QSDigitalTriggerDesc)))
                continue;
            auto* d = reinterpret_cast<QSDigitalTriggerDesc*>(pkt.data() + kVexaPropertyOffset);
            d->input = Int16(trig.at(1 + i));
            d->transition = Int16(trig.at(5 + i));
            d->parallelMask = HexField(trig.at(9 + i));
            d->parallelCompare = HexField(trig.at(13 + i));
            out << pkt;
        }
        QByteArray flag = PacketBytes(props.value(FileSaver::TrigEnabledID(t)));
        if (!flag.isEmpty()) {
            SetBool(flag, trig.at(0).trimmed().toInt() != 0);
            out << flag;
        }
    }
    for (QByteArray& pkt : out)
        VexaCache::SendConfigReq(AsPacket(pkt), Vexa::AddressModeOperator);
}
