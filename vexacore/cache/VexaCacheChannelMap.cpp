// VexaCache: channel maps. The electrode names live on the instrument, in
// the "User Specified Label" of each physical channel descriptor; a map file
// is parsed into GUID -> label text, sent as change requests, and verified
// against what the instrument acknowledged into the catalogs.
//
// Map files come from outside: every read is bounded, a line that cannot be
// used is a line warning and is skipped, and a file that cannot be read to
// its end gives nothing at all.
#include "VexaCache.h"

#include "VexaHardwareAddress.h"
#include "VexaLogger.h"
#include "VexaModuleCatalog.h"
#include "VexaProp.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QThread>

#include <cstring>

namespace {

const char kParseWhere[] =
    "QHash<quint32, QString> VexaCache::ProcParseChannelMap(QString, bool *, QStringList *, QStringList *) const";
const char kLoadWhere[] = "bool VexaCache::ProcLoadChannelMap(quint8, QString, QStringList &, QStringList &)";
const char kApplyWhere[] =
    "bool VexaCache::ProcApplyChannelMap(quint8, QHash<quint32, QString> &, QStringList &, QStringList &)";
const char kHasWhere[] = "bool VexaCache::ProcHasChannelMap(quint8, QHash<quint32, QString>, QStringList *) const";
const char kGuidWhere[] = "quint32 VexaCache::ChannelPhysPropGUID(quint32) const";

// Bounds on what a map file may make us read. Real maps are a few hundred
// short lines; a longer line is not a map line, a larger file not a map.
constexpr qint64 kMaxLineBytes = 4096;
constexpr qint64 kMaxFileBytes = 16 * 1024 * 1024;

// "User Specified Label" of a physical channel descriptor packet.
constexpr int kUserLabelAt = kVexaPropertyOffset + int(offsetof(VexaPhysicalChannelDesc, userLabel));
constexpr int kMaxLabelChars = kVexaLabelLen - 1;
constexpr int kVerifyTries = 4;
constexpr unsigned long kVerifyWaitMsec = 30;
constexpr unsigned long kClearWaitMsec = 10;

// The first five channels of the digital IO module are never found by
// their address.
constexpr quint8 kDigitalIOModule = 34;
constexpr quint8 kAnalogIOModule = 33;
constexpr int kDigitalIOSkipped = 5;

QString Text(const char* field)
{
    return QString::fromLatin1(field, int(Vexa::strnlen(field, kVexaLabelLen)));
}

const VexaPhysicalChannelDesc* PhysDesc(const VexaConfigPacket* pkt)
{
    if (!pkt || pkt->property.type != Vexa::TypePhysicalChannelDesc ||
        VexaPacketBytes(&pkt->header) < Vexa::MinPacketBytes(Vexa::TypePhysicalChannelDesc))
        return nullptr;
    return reinterpret_cast<const VexaPhysicalChannelDesc*>(&pkt->property);
}

void Log(int level, const QString& msg, const char* where)
{
    VexaCache::RLog(level, msg, QString::fromLatin1(where));
}

QStringList TrimmedSplit(const QString& text, QChar sep)
{
    QStringList parts = text.split(sep, Qt::KeepEmptyParts);
    for (QString& part : parts)
        part = part.trimmed();
    return parts;
}

// "label [a] [b] ..." without interpreting anything inside the texts.
QString Bracketed(const QString& label, const QStringList& items)
{
    QString text = label;
    for (const QString& item : items)
        text += QStringLiteral(" [") + item + QLatin1Char(']');
    return text;
}

enum class LineRead { Line, TooLong, End, Error };

// One line of at most kMaxLineBytes (its end of line included); a longer
// one is read past and reported, so the next call starts at the next line.
LineRead ReadLine(QFile& file, QByteArray& line, qint64& total)
{
    line.resize(int(kMaxLineBytes) + 1);
    const qint64 n = file.readLine(line.data(), kMaxLineBytes + 1);
    if (n <= 0) {
        line.clear();
        return file.error() == QFileDevice::NoError ? LineRead::End : LineRead::Error;
    }
    total += n;
    line.resize(int(n));
    if (n < kMaxLineBytes || line.endsWith('\n'))
        return LineRead::Line;
    // Skip the rest of the over-long line, in bounded pieces.
    char rest[1024];
    while (total <= kMaxFileBytes) {
        const qint64 m = file.readLine(rest, sizeof rest);
        if (m <= 0)
            return m < 0 && file.error() != QFileDevice::NoError ? LineRead::Error : LineRead::TooLong;
        total += m;
        if (rest[m - 1] == '\n')
            break;
    }
    return LineRead::TooLong;
}

} // namespace

// ---------------------------------------------------------------------------
// Addresses

quint32 VexaCache::ChannelPhysPropGUID(quint32 address) const
{
    const quint8 p = quint8(address >> 24);
    const int port = int((address >> 16) & 0xFFu);
    const int slot = int((address >> 8) & 0xFFu);
    const int pin = int(address & 0xFFu);
    if (p != 255 && ProcCtlg(p)) {
        const QList<quint8> modules = ModuleIDs(p);
        for (quint8 m : modules) {
            // The module's channel block read in place: this runs for every
            // channel a caller resolves, so it builds no list of ids.
            const VexaModuleCatalog* mc = ModCtlg(p, m);
            const VexaPropertyBlockDesc* block = BlockByType(mc, Vexa::TypePhysicalChannelDesc);
            if (!block)
                continue;
            const unsigned int first = block->firstProp;
            const unsigned int count = block->propCount;
            for (unsigned int k = m == kDigitalIOModule ? kDigitalIOSkipped : 0; k < count; ++k) {
                const quint16 id = quint16((first + k) & 0xFFFFu);
                const VexaPhysicalChannelDesc* ch = PhysDesc(mc->PacketSHMEM(id));
                if (ch && ch->portIndex == port && ch->frontEndIndex == slot && int(ch->pinIndex) == pin - 1)
                    return quint32(p) << 24 | quint32(m) << 16 | id;
            }
        }
    }
    // Callers probe addresses that are not there: the text is built only
    // where it is logged.
    if (VexaLogger::Threshold() >= VexaLogger::LOG_WARNING)
        Log(VexaLogger::LOG_WARNING,
            QStringLiteral("Cannot find physical descriptor property for channel [%1.%2.%3.%4]")
                .arg(p)
                .arg(port)
                .arg(slot)
                .arg(pin),
            kGuidWhere);
    return 0;
}

void VexaCache::BuildAnalogDigitalList(unsigned char p, QMap<QString, unsigned int>& list) const
{
    list.clear();
    if (p == 255 || !ProcCtlg(p))
        return;
    enum Group { None, Grp, AnalogSma, Aud, DigitalSma, Par, GroupCount };
    static const char* const kGroupWords[GroupCount] = {"", "GRP", "SMA", "AUD", "SMA", "PAR"};
    auto groupOf = [](const QString& label) {
        if (label.startsWith(QLatin1String("Analog In grp")))
            return Grp;
        if (label.contains(QLatin1String("Analog In")))
            return AnalogSma;
        if (label.contains(QLatin1String("Audio In")))
            return Aud;
        if (label.contains(QLatin1String("Digital In")))
            return DigitalSma;
        if (label.contains(QLatin1String("Parallel In")))
            return Par;
        return None;
    };
    const QList<quint8> modules = ModuleIDs(p);
    for (quint8 m : modules) {
        if (m != kAnalogIOModule && m != kDigitalIOModule)
            continue;
        const QString kind = m == kAnalogIOModule ? QStringLiteral("AIO") : QStringLiteral("DIO");
        const VexaModuleCatalog* mc = ModCtlg(p, m);

        // Smallest pin index of each group, for group-relative numbers.
        int lowest[GroupCount];
        for (int& v : lowest)
            v = -1;
        const QList<const VexaPhysicalChannelDesc*> descs = PhysChanDescsSHMEM(p, m);
        for (const VexaPhysicalChannelDesc* ch : descs) {
            const Group g = groupOf(Text(ch->defaultLabel));
            if (g != None && (lowest[g] < 0 || ch->pinIndex < lowest[g]))
                lowest[g] = ch->pinIndex;
        }

        const QList<quint32> guids = PhysChanPropGUIDs(p, m);
        for (quint32 guid : guids) {
            const VexaPhysicalChannelDesc* ch = PhysDesc(mc->PacketSHMEM(guid & 0xFFFFu));
            if (!ch)
                continue;
            const QString label = Text(ch->defaultLabel);
            const bool input = label.startsWith(QLatin1String("Analog In")) ||
                               label.startsWith(QLatin1String("Audio In")) ||
                               label.startsWith(QLatin1String("Digital In")) ||
                               label.startsWith(QLatin1String("Parallel In"));
            const QString ownKey = QStringLiteral("%1.%2.1.%3").arg(p).arg(kind).arg(ch->pinIndex + 1);
            if (input) {
                Group g = groupOf(label);
                if (m == kAnalogIOModule && g != Grp && g != AnalogSma && g != Aud)
                    g = None;
                if (m == kDigitalIOModule && g != DigitalSma && g != Par)
                    g = None;
                if (g != None) {
                    const int number = int(ch->pinIndex) - lowest[g] + 1;
                    const QString word = QLatin1String(kGroupWords[g]);
                    list.insert(QStringLiteral("%1.%2.%3.%4").arg(p).arg(kind, word).arg(number), guid);
                    if (g == AnalogSma || g == DigitalSma)
                        list.insert(QStringLiteral("%1.%2.BNC.%3").arg(p).arg(kind).arg(number), guid);
                }
                list.insert(ownKey, guid);
            }
            // A line a channel at every parse: built only where debug
            // entries are logged.
            if (VexaLogger::Threshold() < VexaLogger::LOG_DEBUG)
                continue;
            qDebug().noquote() << QStringLiteral("%1 - mod %2 pin %3 port %4 slot %5 - %6%7 - %8")
                                      .arg(label)
                                      .arg(m)
                                      .arg(ch->pinIndex)
                                      .arg(ch->portIndex)
                                      .arg(ch->frontEndIndex)
                                      .arg(ownKey, input ? QStringLiteral("*") : QString())
                                      .arg(guid);
        }
    }
}

QString VexaCache::GetAnalogDigitalGUIDStr(unsigned char, QString, unsigned char, unsigned char) const
{
    return QString();
}

// ---------------------------------------------------------------------------
// Parsing

QHash<quint32, QString> VexaCache::ProcParseChannelMap(QString path, bool* ok, QStringList* errors,
                                                       QStringList* warnings) const
{
    QHash<quint32, QString> map;
    QStringList errs;
    QStringList warns;
    auto finish = [&](bool keep) {
        if (!keep)
            map.clear();
        if (ok)
            *ok = errs.isEmpty();
        if (errors)
            *errors << errs;
        if (warnings)
            *warnings << warns;
        return map;
    };
    auto error = [&](const QString& msg) {
        errs << msg;
        Log(VexaLogger::LOG_ERROR, msg, kParseWhere);
        return finish(false);
    };

    // The analog and digital IO keys, built at the first line that names
    // one (a walk of every IO channel; most maps name none).
    QMap<QString, unsigned int> adList;
    bool adListBuilt = false;

    QFile file(path);
    if (!file.exists())
        return error(QStringLiteral("Could not find channel map file [%1]").arg(path));
    // Only a plain file: a device or a pipe could be read without end.
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return error(QStringLiteral("Could not open channel map file [%1]").arg(path));

    QStringList thresholds = {QStringLiteral("0"), QStringLiteral("50"), QStringLiteral("100"),
                              QStringLiteral("1000.0")};
    int lineNo = 0;
    int entry = 0;
    qint64 total = 0;
    QByteArray raw;
    auto lineWarning = [&](const QString& msg) {
        const QString text = QStringLiteral("Line[%1]: %2").arg(QString::number(lineNo), msg);
        warns << text;
        Log(VexaLogger::LOG_WARNING, text, kParseWhere);
    };
    for (;;) {
        const LineRead got = ReadLine(file, raw, total);
        if (got == LineRead::End)
            break;
        if (got == LineRead::Error)
            return error(QStringLiteral("Could not read channel map file [%1] to its end").arg(path));
        if (total > kMaxFileBytes)
            return error(QStringLiteral("Channel map file [%1] is larger than [%2] bytes").arg(path).arg(kMaxFileBytes));
        ++lineNo;
        if (got == LineRead::TooLong) {
            lineWarning(QStringLiteral("Line longer than [%1] bytes").arg(kMaxLineBytes));
            continue;
        }

        const int zero = raw.indexOf('\0');
        QString line = QString::fromLatin1(raw.constData(), zero < 0 ? raw.size() : zero);
        line.remove(QLatin1Char(' '));
        line.remove(QLatin1Char('\n'));
        line.remove(QLatin1Char('\r'));
        if (line.startsWith(QLatin1Char('#')) || !line.contains(QLatin1Char(';')))
            continue;

        const QStringList fields = TrimmedSplit(line, QLatin1Char(';'));
        ++entry;
        const QString address = fields[0];
        const QString label = fields[1];
        const QString position = fields.value(2);
        QStringList rect = {QString(), QString(), QString(), QString()};
        QStringList head = {QString(), QString(), QString(), QString(), QString()};
        if (fields.size() >= 4 && !fields[3].isEmpty()) {
            const QStringList r = TrimmedSplit(fields[3], QLatin1Char(','));
            if (r.size() >= 4) {
                rect = r.mid(0, 4);
                if (fields.size() >= 5 && !fields[4].isEmpty()) {
                    const QStringList t = TrimmedSplit(fields[4], QLatin1Char(','));
                    if (t.size() >= 4)
                        thresholds = t.mid(0, 4);
                }
                if (fields.size() >= 6 && !fields[5].isEmpty()) {
                    const QStringList h = TrimmedSplit(fields[5], QLatin1Char(','));
                    if (h.size() >= 5)
                        head = h.mid(0, 5);
                }
            }
        }

        // The address: an analog/digital IO key, or hardware-address text.
        quint32 guid = 0;
        QStringList parts = address.split(QLatin1Char('.'), Qt::KeepEmptyParts);
        if (parts.size() == 3)
            parts.prepend(QStringLiteral("1"));
        const QString kind = parts.size() >= 2 ? parts[1].toUpper() : QString();
        if (kind == QLatin1String("AIO") || kind == QLatin1String("DIO")) {
            if (parts.size() == 4) {
                static const QStringList kGroups = {QStringLiteral("SMA"), QStringLiteral("BNC"), QStringLiteral("GRP"),
                                                    QStringLiteral("AUD"), QStringLiteral("PAR")};
                const QString upper = parts[2].toUpper();
                const QString group = kGroups.contains(upper) ? upper : QStringLiteral("1");
                const QString key = QStringLiteral("%1.%2.%3.%4")
                                        .arg(QString::number(parts[0].toUInt()), kind, group,
                                             QString::number(parts[3].toUInt()));
                if (!adListBuilt) {
                    BuildAnalogDigitalList(1, adList);
                    adListBuilt = true;
                }
                guid = adList.value(key, 0);
            }
            if (!guid) {
                lineWarning(QStringLiteral("Could not convert address string [%1] to uint32 form").arg(address));
                continue;
            }
            if (VexaLogger::Threshold() >= VexaLogger::LOG_DEBUG)
                Log(VexaLogger::LOG_DEBUG,
                    QStringLiteral("New address str[%1] physGUID[%2] label[%3]")
                        .arg(address, QString::number(guid), label),
                    kParseWhere);
        } else {
            const quint32 hw = VexaHardwareAddress::String2UInt(address, QStringLiteral("."));
            if (!hw) {
                lineWarning(QStringLiteral("Could not convert address string [%1] to uint32 form").arg(address));
                continue;
            }
            guid = ChannelPhysPropGUID(hw);
            // A line every entry: the text is built only where it is logged.
            if (VexaLogger::Threshold() >= VexaLogger::LOG_DEBUG)
                Log(VexaLogger::LOG_DEBUG,
                    QStringLiteral("New address str[%1] addr[0x%2] physGUID[%3] label[%4]")
                        .arg(address, QStringLiteral("%1").arg(hw, 8, 16, QLatin1Char('0')), QString::number(guid),
                             label),
                    kParseWhere);
            if (!guid) {
                lineWarning(QStringLiteral("Could not find physical descriptor property for channel [%1]").arg(address));
                continue;
            }
        }

        const QString number = QString::number(entry);
        if (fields.size() == 2)
            map.insert(guid, Bracketed(label, {QString(), number}));
        else if (fields.size() == 3)
            map.insert(guid, Bracketed(label, {position, number}));
        else
            map.insert(guid, Bracketed(label, QStringList{position, number} + rect + thresholds + head));
    }
    return finish(true);
}

// ---------------------------------------------------------------------------
// Applying, checking, clearing

namespace {

// "p.port letter.front end.pin", front end and pin counted from 1.
QString ChannelName(quint8 p, const VexaPhysicalChannelDesc* ch)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(p)
        .arg(QChar(ushort('A' + ch->portIndex)))
        .arg(ch->frontEndIndex + 1)
        .arg(ch->pinIndex + 1);
}

// A label as the instrument holds it: 8-bit characters (others become
// '?'), up to the first zero byte, at most 127 of them.
QByteArray StoredLabel(const QString& label)
{
    QByteArray text = label.toLatin1();
    const int nul = text.indexOf('\0');
    if (nul >= 0)
        text.truncate(nul);
    return text.left(kMaxLabelChars);
}

// Sends every label of the map to processor p and waits for the
// instrument to confirm them; a map it does not confirm is cleared. A label
// that cannot be stored as written is sent as the instrument can hold it,
// with a warning, and checked in that form: one long label must not cost
// the processor its whole map.
bool ApplyMap(const VexaCache& c, quint8 p, const QHash<quint32, QString>& map, QStringList& errors,
              QStringList& warnings)
{
    quint8 buf[VexaModuleCatalog::MaxPacketBytes];
    std::memset(buf, 0, sizeof buf);
    auto* pkt = reinterpret_cast<VexaConfigPacket*>(buf);
    QHash<quint32, QString> sent = map;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        Log(VexaLogger::LOG_DEV, QStringLiteral("setting physGUID[%1] label to[%2]").arg(QString::number(it.key()), *it),
            kApplyWhere);
        // Only a physical channel descriptor takes a label: the same bytes
        // of any other property (stimulation words among them) are not ours
        // to change.
        if (!c.SettledPropPkt(it.key(), buf) || !PhysDesc(pkt)) {
            const QString msg = QStringLiteral("Could not find property[%1]").arg(VexaProp::GuidToStr(it.key(), "."));
            errors << msg;
            Log(VexaLogger::LOG_ERROR, msg, kApplyWhere);
            continue;
        }
        const QByteArray text = StoredLabel(*it);
        const QString stored = QString::fromLatin1(text);
        if (stored != *it) {
            const QString msg = QStringLiteral("Channel-%1: label stored as the instrument holds it =>  sent:\"%2\"  "
                                               "given:\"%3\"")
                                    .arg(ChannelName(p, PhysDesc(pkt)), stored, *it);
            warnings << msg;
            Log(VexaLogger::LOG_WARNING, msg, kApplyWhere);
            sent[it.key()] = stored;
        }
        std::memcpy(buf + kUserLabelAt, text.constData(), size_t(text.size()));
        buf[kUserLabelAt + text.size()] = 0;
        Log(VexaLogger::LOG_DEBUG,
            QStringLiteral("loading label[%1] length[%2]").arg(QString::fromLatin1(text), QString::number(text.size())),
            kApplyWhere);
        VexaCache::SendConfigReq(pkt, Vexa::AddressModeClear);
    }

    QStringList mismatches;
    bool verified = false;
    for (int t = 0; t < kVerifyTries && !verified; ++t) {
        QThread::msleep(kVerifyWaitMsec);
        QThread::yieldCurrentThread();
        verified = c.ProcHasChannelMap(p, sent, &mismatches);
    }
    if (verified)
        return true;
    // Only a map that never verified reports its mismatches: a label that
    // had not landed by an earlier try is no error once it has.
    mismatches = QStringList(QSet<QString>(mismatches.begin(), mismatches.end()).values());
    mismatches.sort();
    errors << mismatches;
    c.ProcClearChannelMap(p);
    return false;
}

void LogOutcome(quint8 p, const QString& outcome, const char* where)
{
    Log(VexaLogger::LOG_INFO, QStringLiteral("Channel map for processor[%1] %2").arg(QString::number(p), outcome), where);
}

} // namespace

bool VexaCache::ProcLoadChannelMap(quint8 p, QString path, QStringList& errors, QStringList& warnings) const
{
    const QString failed = QStringLiteral("FAILED to load!");
    if (p == 255 || !ProcCtlg(p) || !QFile::exists(path)) {
        LogOutcome(p, failed, kLoadWhere);
        return false;
    }
    bool ok = false;
    const QHash<quint32, QString> map = ProcParseChannelMap(path, &ok, &errors, &warnings);
    if (!ok) {
        const QString msg = QStringLiteral("Error in channel map [%1]").arg(path);
        errors << msg;
        Log(VexaLogger::LOG_ERROR, msg, kLoadWhere);
        LogOutcome(p, failed, kLoadWhere);
        return false;
    }
    const bool loaded = !map.isEmpty() && ApplyMap(*this, p, map, errors, warnings);
    LogOutcome(p, loaded ? QStringLiteral("loaded SUCCESSFULLY.") : failed, kLoadWhere);
    return loaded;
}

bool VexaCache::ProcLoadChannelMap(quint8 p, QString path) const
{
    QStringList errors;
    QStringList warnings;
    return ProcLoadChannelMap(p, path, errors, warnings);
}

bool VexaCache::ProcApplyChannelMap(quint8 p, QHash<quint32, QString>& map, QStringList& errors,
                                    QStringList& warnings) const
{
    const bool applied = p != 255 && ProcCtlg(p) && !map.isEmpty() && ApplyMap(*this, p, map, errors, warnings);
    LogOutcome(p, applied ? QStringLiteral("applied SUCCESSFULLY.") : QStringLiteral("FAILED to apply!"), kApplyWhere);
    return applied;
}

bool VexaCache::ProcHasChannelMap(quint8 p, QHash<quint32, QString> map, QStringList* mismatches) const
{
    if (p == 255 || !ProcCtlg(p))
        return false;
    int matches = 0;
    const QList<quint8> modules = ModuleIDs(p);
    for (quint8 m : modules) {
        const VexaModuleCatalog* mc = ModCtlg(p, m);
        const QList<quint32> guids = PhysChanPropGUIDs(p, m);
        for (quint32 guid : guids) {
            const VexaPhysicalChannelDesc* ch = PhysDesc(mc->PacketSHMEM(guid & 0xFFFFu));
            if (!ch)
                continue;
            const QString actual = Text(ch->userLabel);
            if (map.isEmpty()) {
                if (!actual.isEmpty())
                    return true;
                continue;
            }
            const auto it = map.constFind(guid);
            const QString expected = it == map.constEnd() ? QString() : *it;
            if (actual != expected) {
                const QString msg = QStringLiteral("Channel-%1: bad label =>  actual:\"%2\"  expected:\"%3\"")
                                        .arg(ChannelName(p, ch), actual, expected);
                if (mismatches)
                    *mismatches << msg;
                Log(VexaLogger::LOG_WARNING, msg, kHasWhere);
            } else if (it != map.constEnd()) {
                ++matches;
            }
        }
    }
    return !map.isEmpty() && matches == map.size();
}

bool VexaCache::ProcHasChannelMap(quint8 p, QString path) const
{
    // A file that cannot be read is no map the processor could have (its
    // empty result would otherwise ask only whether any label is set).
    bool ok = false;
    const QHash<quint32, QString> map = ProcParseChannelMap(path, &ok);
    return ok && ProcHasChannelMap(p, map, nullptr);
}

bool VexaCache::ProcHasMappedChannels(quint8 p) const
{
    return ProcHasChannelMap(p, QHash<quint32, QString>(), nullptr);
}

bool VexaCache::ProcClearChannelMap(quint8 p) const
{
    if (p == 255 || !ProcCtlg(p))
        return false;
    quint8 buf[VexaModuleCatalog::MaxPacketBytes];
    auto* pkt = reinterpret_cast<VexaConfigPacket*>(buf);
    const QList<quint8> modules = ModuleIDs(p);
    for (quint8 m : modules) {
        const QList<quint32> guids = PhysChanPropGUIDs(p, m);
        for (quint32 guid : guids) {
            if (!CopyPkt(ModCtlg(p, m), guid & 0xFFFFu, buf) || !PhysDesc(pkt))
                continue;
            buf[kUserLabelAt] = 0;
            SendConfigReq(pkt, Vexa::AddressModeClear);
        }
    }
    QThread::msleep(kClearWaitMsec);
    return ProcHasMappedChannels(p);
}

QHash<quint32, QString> VexaCache::ProcChannelMap(quint8 p) const
{
    QHash<quint32, QString> map;
    if (p == 255)
        return map;
    const QList<quint8> modules = ModuleIDs(p);
    for (quint8 m : modules) {
        const QList<const VexaPhysicalChannelDesc*> descs = PhysChanDescsSHMEM(p, m);
        for (const VexaPhysicalChannelDesc* ch : descs) {
            if (ch->userLabel[0] == 0)
                continue;
            const quint32 address = quint32(p) << 24 | quint32(ch->portIndex) << 16 |
                                    quint32(ch->frontEndIndex) << 8 | (quint32(ch->pinIndex) + 1);
            map.insert(address, Text(ch->userLabel));
        }
    }
    return map;
}
