// VexaCache: stimulation calibration. A stim-calibrated front end keeps its
// calibration in one status and five value word arrays of its module; a
// .cal file (1,300 bytes, made for one front end) is turned into copies of
// those packets carrying the file's time and value blocks, ready to be sent
// as change requests by the caller.
//
// .cal layout: KNum-SNum text (16 bytes), calibration time (u32, seconds
// since 1970), then value blocks 1 to 5 of 256 bytes; block k belongs to
// value property F + 6 - k. Every read is of a fixed size.
#include "VexaCache.h"

#include "VexaLogger.h"
#include "VexaModuleCatalog.h"

#include <QFile>

#include <cstring>
#include <memory>
#include <vector>

namespace {

const QString kCalLabel = QStringLiteral("Stim Calibration");
constexpr int kValueProps = 5;
constexpr int kKnSnBytes = 16;
constexpr int kBlockBytes = 256;
constexpr int kTimeAt = 28;   // words 0 and 1 of the array
constexpr int kBlockAt = 32;  // words 2 to 129
constexpr int kPacketBufferBytes = int(VexaModuleCatalog::MaxPacketBytes);

const char kStatusGuidsWhere[] = "QList<quint32> VexaCache::StimCalStatusGUIDs(quint8, quint8) const";
const char kValueGuidsWhere[] = "QList<quint32> VexaCache::StimCalValueGUIDs(quint8, quint8) const";
const char kStatusMapWhere[] = "QMap<QString, VexaConfigPacket *> VexaCache::StimCalStatusPktsSHMEM(quint8, quint8) const";
const char kValueMapWhere[] =
    "QMultiMap<QString, VexaConfigPacket *> VexaCache::StimCalValuePktsSHMEM(quint8, quint8) const";
const char kStatusFileWhere[] = "VexaConfigPacket *VexaCache::StimCalStatusPktFromFile(QString, QString) const";
const char kValueFileWhere[] =
    "QMap<quint16, VexaConfigPacket *> VexaCache::StimCalValuePktsFromFile(QString, QString) const";

quint32 Guid(unsigned int p, unsigned int m, unsigned int id)
{
    return quint32(p & 0xFFu) << 24 | quint32(m & 0xFFu) << 16 | (id & 0xFFFFu);
}

void Log(int level, const QString& msg, const char* where)
{
    VexaCache::RLog(level, msg, QString::fromLatin1(where));
}

// A packet buffer the caller releases with delete[] as quint8[].
struct PacketDeleter
{
    void operator()(VexaConfigPacket* pkt) const { delete[] reinterpret_cast<quint8*>(pkt); }
};
using OwnedPacket = std::unique_ptr<VexaConfigPacket, PacketDeleter>;

OwnedPacket CopyOf(const VexaConfigPacket* pkt)
{
    auto* buf = new quint8[kPacketBufferBytes];
    std::memset(buf, 0, size_t(kPacketBufferBytes));
    std::memcpy(buf, pkt, size_t(VexaPacketBytes(&pkt->header)));
    return OwnedPacket(reinterpret_cast<VexaConfigPacket*>(buf));
}

// The KNum-SNum text of a file: up to the first zero byte of the 16.
QString KnSnText(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.constData(), int(Vexa::strnlen(bytes.constData(), unsigned(bytes.size()))));
}

} // namespace

// ---------------------------------------------------------------------------
// Properties

namespace {

enum class CalKind { Status, Values };

QList<quint32> CalGUIDs(const VexaCache& c, quint8 p, quint8 m, CalKind kind)
{
    const char* where = kind == CalKind::Status ? kStatusGuidsWhere : kValueGuidsWhere;
    QList<quint32> guids;
    QList<quint8> modules = c.ModuleIDs(p, VexaCache::StimCapableModules);
    if (m < 255)
        modules = modules.contains(m) ? QList<quint8>{m} : QList<quint8>();
    for (quint8 mod : modules) {
        const QList<const VexaModuleScopePropertyDesc*> scopes = c.ModuleScopedPropDescsBySubLabel(p, mod, kCalLabel);
        if (scopes.isEmpty()) {
            Log(VexaLogger::LOG_WARNING, QStringLiteral("Could not find [%1] mod scoped prop desc").arg(kCalLabel),
                where);
            continue;
        }
        const unsigned int first = scopes.first()->firstItem;
        const unsigned int count = scopes.first()->itemCount;
        unsigned int from = first;
        unsigned int to = first + 1;  // one past the last
        if (kind == CalKind::Values) {
            from = first + 1;
            to = count >= 2 ? first + count : from;
        }
        for (unsigned int id = from; id < to; ++id) {
            const quint32 guid = Guid(p, mod, id);
            const quint8 type = c.PropType(guid);
            if (type == Vexa::TypeWordArray &&
                c.PropPktSize(guid) >= Vexa::MinPacketBytes(Vexa::TypeWordArray)) {
                guids.append(guid);
                continue;
            }
            Log(VexaLogger::LOG_WARNING,
                QStringLiteral("prop[%1] for proc[%2] mod[%3] is not correct type found[%4] expected[%5]")
                    .arg(id & 0xFFFFu)
                    .arg(p)
                    .arg(m)
                    .arg(type)
                    .arg(int(Vexa::TypeWordArray)),
                where);
        }
    }
    if (guids.isEmpty())
        Log(VexaLogger::LOG_INFO, QStringLiteral("Could not find stim cal prop for proc[%1] mod[%2]").arg(p).arg(m),
            where);
    return guids;
}

} // namespace

QList<quint32> VexaCache::StimCalStatusGUIDs(quint8 p, quint8 m) const
{
    return CalGUIDs(*this, p, m, CalKind::Status);
}

QList<quint32> VexaCache::StimCalValueGUIDs(quint8 p, quint8 m) const
{
    return CalGUIDs(*this, p, m, CalKind::Values);
}

QMap<QString, const VexaConfigPacket*> VexaCache::StimCalStatusPktsSHMEM(quint8 p, quint8 m) const
{
    QMap<QString, const VexaConfigPacket*> map;
    const QList<quint8> procs = p == 255 ? ProcIDs() : QList<quint8>{p};
    for (quint8 q : procs) {
        Log(VexaLogger::LOG_DEBUG, QStringLiteral("Looking for stim cal status GUIDs..."), kStatusMapWhere);
        const QList<quint32> guids = StimCalStatusGUIDs(q, m);
        Log(VexaLogger::LOG_DEBUG, QStringLiteral("Found [%1] stim cal status GUIDs").arg(guids.size()), kStatusMapWhere);
        for (quint32 guid : guids) {
            const VexaConfigPacket* pkt = StoredPkt(ModCtlg(quint8(guid >> 24), quint8(guid >> 16)), guid & 0xFFFFu, 0);
            const QString text = ModuleKnSn(guid);
            if (pkt && !text.isEmpty())
                map.insert(text, pkt);
        }
    }
    return map;
}

QMultiMap<QString, const VexaConfigPacket*> VexaCache::StimCalValuePktsSHMEM(quint8 p, quint8 m) const
{
    QMultiMap<QString, const VexaConfigPacket*> map;
    const QList<quint8> procs = p == 255 ? ProcIDs() : QList<quint8>{p};
    for (quint8 q : procs) {
        Log(VexaLogger::LOG_DEBUG, QStringLiteral("Looking for stim cal value GUIDs..."), kValueMapWhere);
        const QList<quint32> guids = StimCalValueGUIDs(q, m);
        Log(VexaLogger::LOG_DEBUG, QStringLiteral("Found [%1] stim cal value GUIDs").arg(guids.size()), kValueMapWhere);
        for (quint32 guid : guids) {
            const VexaConfigPacket* pkt = StoredPkt(ModCtlg(quint8(guid >> 24), quint8(guid >> 16)), guid & 0xFFFFu, 0);
            const QString text = ModuleKnSn(guid);
            if (!pkt || text.isEmpty())
                continue;
            Log(VexaLogger::LOG_DEBUG,
                QStringLiteral("Adding cal value fe[%1] prop[%2]").arg(text, QString::number(guid)), kValueMapWhere);
            map.insert(text, pkt);  // the latest first among one text's values
        }
    }
    return map;
}

quint8 VexaCache::ModIDFromKnSn(QString knSn, unsigned char p) const
{
    const QList<quint8> modules = ModuleIDs(p);
    for (quint8 m : modules) {
        if (ModuleKnSn(p, m) == knSn)
            return m;
    }
    return 255;
}

bool VexaCache::ModuleHasStimCal(unsigned char p, unsigned char m) const
{
    if (!ModuleHasStim(p, m))
        return false;
    const QList<quint32> stim = StimCtlPropGUIDs(p, m);
    if (stim.isEmpty())
        return false;
    const quint32 guid = stim.first();
    const VexaModuleCatalog* mc = ModCtlg(quint8(guid >> 24), quint8(guid >> 16));
    if (!mc || (guid & 0xFFFFu) >= mc->propCount)
        return false;
    const VexaConfigPacket* pkt = StoredPkt(mc, guid & 0xFFFFu, 0);
    return !(pkt && (pkt->property.flags & Vexa::FlagNoStimCalibration));
}

// ---------------------------------------------------------------------------
// Files

namespace {

// The front end of the text on processor 1, or why there is none.
bool FrontEndOnProc1(const VexaCache& c, const QString& knSn, quint8* module, QString* msg)
{
    const quint8 m = c.ModIDFromKnSn(knSn, 1);
    if (m == 255 || !c.EntityExists(1) || !c.EntityExists(1, m) || !c.ModuleHasStimCal(1, m)) {
        *msg = QStringLiteral("Could not find FE[%1]").arg(knSn);
        return false;
    }
    *module = m;
    return true;
}

} // namespace

VexaConfigPacket* VexaCache::StimCalStatusPktFromFile(QString path, QString knSn) const
{
    QString msg;
    OwnedPacket result;
    [&] {
        quint8 m = 255;
        if (!FrontEndOnProc1(*this, knSn, &m, &msg))
            return;
        const VexaConfigPacket* status = StimCalStatusPktsSHMEM(1, m).value(knSn, nullptr);
        if (!status) {
            msg = QStringLiteral("Could not find stim cal status prop for FE[%1]").arg(knSn);
            return;
        }
        if (VexaPacketBytes(&status->header) < kTimeAt + 4) {
            msg = QStringLiteral("Stim cal status prop for FE[%1] cannot hold a calibration time").arg(knSn);
            return;
        }
        QFile file(path);
        if (!file.exists())
            return;  // nothing to restore, nothing to say
        if (!file.open(QIODevice::ReadOnly)) {
            msg = QStringLiteral("Could not open File[%1]").arg(path);
            return;
        }
        const QByteArray text = file.read(kKnSnBytes);
        if (text.size() < kKnSnBytes) {
            msg = QStringLiteral("Error reading KNum-SNum for FE[%1] - File[%2]").arg(knSn, path);
            return;
        }
        if (KnSnText(text) != knSn) {
            msg = QStringLiteral("Serial number found in calibration file[%1] does not match expected[%2] - File[%3]")
                      .arg(KnSnText(text), knSn, path);
            return;
        }
        const QByteArray time = file.read(4);
        if (time.size() < 4) {
            msg = QStringLiteral("Error reading Linux Epoch for FE[%1] - File[%2]").arg(knSn, path);
            return;
        }
        result = CopyOf(status);
        std::memcpy(reinterpret_cast<quint8*>(result.get()) + kTimeAt, time.constData(), 4);
    }();
    if (!msg.isEmpty()) {
        Log(VexaLogger::LOG_WARNING, msg, kStatusFileWhere);
        return nullptr;
    }
    return result.release();
}

QMap<quint16, VexaConfigPacket*> VexaCache::StimCalValuePktsFromFile(QString path, QString knSn) const
{
    QString msg;
    std::vector<OwnedPacket> made;
    [&] {
        quint8 m = 255;
        if (!FrontEndOnProc1(*this, knSn, &m, &msg))
            return;
        // Descending property id: value block k goes to the k-th.
        const QList<const VexaConfigPacket*> values = StimCalValuePktsSHMEM(1, m).values(knSn);
        if (values.size() != kValueProps) {
            msg = QStringLiteral("Invalid number of stim cal value props for FE[%1] - found[%2] expected[%3]")
                      .arg(knSn)
                      .arg(values.size())
                      .arg(kValueProps);
            return;
        }
        // A packet too short for its block would carry a cut calibration to
        // the instrument.
        for (const VexaConfigPacket* v : values) {
            if (VexaPacketBytes(&v->header) < kBlockAt + kBlockBytes) {
                msg = QStringLiteral("Stim cal value prop[%1] for FE[%2] cannot hold a calibration block")
                          .arg(v->target.propId)
                          .arg(knSn);
                return;
            }
        }
        QFile file(path);
        if (!file.exists()) {
            msg = QStringLiteral("Could not open File[%1]").arg(path);
            return;
        }
        if (!file.open(QIODevice::ReadOnly))
            return;
        const QByteArray text = file.read(kKnSnBytes);
        if (text.size() < kKnSnBytes) {
            msg = QStringLiteral("Error parsing calibration info for FE[%1] - Could not read KNum-SNum string. File[%2]")
                      .arg(knSn, path);
            return;
        }
        if (KnSnText(text) != knSn) {
            msg = QStringLiteral("KNum-SNum found in file [%1] does not match expected [%2] - File[%3]")
                      .arg(KnSnText(text), knSn, path);
            return;
        }
        const QByteArray time = file.read(4);
        if (time.size() < 4) {
            msg = QStringLiteral("Error parsing calibration info for FE[%1] - Could not read Linux Epoch Time. File[%2]")
                      .arg(knSn, path);
            return;
        }
        for (int k = 1; k <= kValueProps; ++k) {
            const QByteArray block = file.read(kBlockBytes);
            if (block.size() < kBlockBytes) {
                // The next block is still tried: the message names the last
                // one that could not be read.
                msg = QStringLiteral("Error parsing calibration info for FE[%1] - Could not read Cal Values for "
                                     "Prop[%2]. File[%3]")
                          .arg(knSn, QString::number(k), path);
                continue;
            }
            OwnedPacket pkt = CopyOf(values[k - 1]);
            auto* bytes = reinterpret_cast<quint8*>(pkt.get());
            std::memcpy(bytes + kTimeAt, time.constData(), 4);
            std::memcpy(bytes + kBlockAt, block.constData(), size_t(kBlockBytes));
            made.push_back(std::move(pkt));
        }
    }();
    QMap<quint16, VexaConfigPacket*> result;
    if (!msg.isEmpty()) {
        Log(VexaLogger::LOG_WARNING, msg, kValueFileWhere);
        return result;  // the packets made go with 'made'
    }
    for (OwnedPacket& pkt : made) {
        const quint16 id = pkt->target.propId;
        result.insert(id, pkt.release());
    }
    return result;
}
