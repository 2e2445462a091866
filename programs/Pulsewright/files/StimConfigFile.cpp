/*
 * Turns the text of a configuration file into decisions about the connected front ends. Split()
 * cuts the text into sections, ParseBlocks() reads the hardware section, Validate() grades how
 * well the file fits the cache, and Choose() turns that grade plus the user's resolution into
 * targets and an address map, which Apply() writes to the bank. Nothing is kept between the calls:
 * the caller carries the level from Validate() to Choose(). Both have two forms that share one
 * template, which takes the connected list as a callable so that the module walk happens only
 * where it is needed.
 */
#include "StimConfigFile.h"

#include "StimContainer.h"
#include "VexaCache.h"
#include "VexaHardwareAddress.h"

#include <QHash>
#include <QTextStream>

#include <cmath>
#include <limits>

namespace StimConfigFile {

namespace {

// A file's number; anything that does not read as a finite number is 0.
float FiniteOrZero(const QString& text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    // The range is tested before the cast: 1e39 is a finite double but lies above the largest
    // float, about 3.4e38, and converting it would be undefined. It reads as 0 instead.
    if (!ok || !std::isfinite(value) || std::fabs(value) > double(std::numeric_limits<float>::max()))
        return 0;
    return float(value);
}

// The part before the first dash: "AB-12" gives "AB". An identity without a dash comes back whole.
QString ModelPrefix(const QString& identity)
{
    return identity.section(QLatin1Char('-'), 0, 0);
}

// The result points into the caller's list, so it holds only while that list lives unchanged; null
// when the identity is not there.
const FrontEnd* Find(const QList<FrontEnd>& list, const QString& identity)
{
    for (const FrontEnd& fe : list) {
        if (fe.identity == identity)
            return &fe;
    }
    return nullptr;
}

// The file identity recorded at the address, the first in text order; empty
// when none.
QString RecordedAt(const QList<FrontEnd>& file, quint32 address)
{
    QString found;
    for (const FrontEnd& fe : file) {
        if (fe.address == address && (found.isEmpty() || fe.identity < found))
            found = fe.identity;
    }
    return found;
}

// The connected front end now at the address, the first in text order.
const FrontEnd* ConnectedAt(const QList<FrontEnd>& connected, quint32 address)
{
    const FrontEnd* found = nullptr;
    for (const FrontEnd& fe : connected) {
        if (fe.address == address && (!found || fe.identity < found->identity))
            found = &fe;
    }
    return found;
}

QString MovedMessage(const QString& identity, quint32 recorded, quint32 current, bool withProcessor)
{
    return QStringLiteral("Stim front end [%1] is not in the expected location.\nExpected location: [%2] - Current "
                          "location: [%3]\n")
        .arg(identity, Location(recorded, withProcessor), Location(current, false));
}

QString AbsentMessage(const QString& identity)
{
    return QStringLiteral("Stim front end [%1] is not present in config\n").arg(identity);
}

void AddMissing(const QList<FrontEnd>& file, const QList<FrontEnd>& connected, QStringList& messages)
{
    for (const FrontEnd& fe : file) {
        if (!Find(connected, fe.identity))
            messages << QStringLiteral("One of the stim front ends referenced in the configuration file [%1] is not "
                                       "present\n")
                            .arg(fe.identity);
    }
}

// Needs a non-empty connected list, because its first entry supplies the prefix. The test is
// containment, not equality: after a first prefix "AB", a later "ABC" still passes, while "AC"
// makes the set a mixed one.
bool OneModel(const QList<FrontEnd>& connected, const QList<FrontEnd>& file)
{
    const QString first = ModelPrefix(connected.first().identity);
    for (int i = 1; i < connected.size(); ++i) {
        if (!ModelPrefix(connected.at(i).identity).contains(first))
            return false;
    }
    for (const FrontEnd& fe : file) {
        if (!ModelPrefix(fe.identity).contains(first))
            return false;
    }
    return true;
}

} // namespace

Sections Split(const QString& text, const std::function<void()>& lineRead)
{
    Sections s;
    QString source = text;
    QTextStream in(&source, QIODevice::ReadOnly);
    QString* target = nullptr;
    // readLine() gives a null string at the end of the text but an empty one for a blank line, so
    // blank lines do not end the loop.
    for (QString line = in.readLine(); !line.isNull(); line = in.readLine()) {
        if (line.contains(QLatin1String(SchemaToken)))
            target = &s.schema;
        if (line.contains(QLatin1String(HardwareToken)))
            target = &s.hardware;
        // The schema and hardware headers set the target above and then reach the append below, so
        // they begin their own text: "[SchemaVersion]" and "2" become "[SchemaVersion] 2 ".
        // SchemaVersion() relies on that. The bank and score branches bypass the append.
        if (line.contains(QLatin1String(BankToken))) {
            target = &s.bank;
            s.bankSeen = true;
        } else if (line.contains(QLatin1String(ScoreToken))) {
            target = &s.score;
            s.scoreSeen = true;
        } else if (target) {
            target->append(line);
            target->append(QLatin1Char(' '));
        }
        if (lineRead)
            lineRead();
    }
    return s;
}

unsigned int SchemaVersion(const QString& schema)
{
    if (schema.isEmpty())
        return 0;
    // "[SchemaVersion] 2 " is cut at the bracket into "[SchemaVersion" and " 2 ", and the second
    // piece gives 2. With the header alone that piece is a blank, which does not read as a number
    // and yields 0.
    const QStringList pieces = schema.split(QLatin1Char(']'), Qt::SkipEmptyParts);
    if (pieces.size() < 2)
        return 0;
    bool ok = false;
    const unsigned int version = pieces.at(1).trimmed().toUInt(&ok);
    return ok ? version : 0;
}

QList<FrontEnd> ParseBlocks(const QString& hardware, bool withExhaust, bool* hasInfo)
{
    const QStringList pieces = hardware.split(QStringLiteral("####"), Qt::SkipEmptyParts);
    // The section's header line is a piece too, so a hardware section without blocks still counts
    // as information: the list is then empty but *hasInfo is true.
    if (hasInfo)
        *hasInfo = !pieces.isEmpty();
    QList<FrontEnd> blocks;
    QHash<QString, int> at;
    for (QString piece : pieces) {
        // Skips the header text in front of the first "####", which has no brace.
        if (!piece.contains(QLatin1Char('{')))
            continue;
        piece.remove(QLatin1Char('}'));
        // With the closing braces gone, "{AB-12} {16843264} {0.5} {100}" is cut at the opening
        // ones into identity, address, step and exhaust. value() gives an empty string for a field
        // that is missing, which then reads as 0.
        const QStringList fields = piece.trimmed().split(QLatin1Char('{'), Qt::SkipEmptyParts);
        FrontEnd fe;
        fe.identity = fields.value(0).simplified();
        bool ok = false;
        fe.address = fields.value(1).trimmed().toUInt(&ok);
        if (!ok)
            fe.address = 0;
        fe.step = FiniteOrZero(fields.value(2));
        fe.exhaust = withExhaust ? FiniteOrZero(fields.value(3)) : 0;
        const auto it = at.constFind(fe.identity);
        if (it != at.constEnd()) {
            blocks[*it] = fe;
        } else {
            at.insert(fe.identity, blocks.size());
            blocks << fe;
        }
    }
    return blocks;
}

QList<FrontEnd> Connected(const VexaCache& cache)
{
    // Each serial's address as FrontEndAddrFromSerial finds it (the first
    // module of that serial with an address), from one walk of the modules
    // rather than one a serial.
    QHash<QString, quint32> addresses;
    for (quint8 q : cache.ProcIDs()) {
        for (quint8 m : cache.ModuleIDs(q)) {
            const QString serial = cache.ModuleKnSnHwFwStr(q, m);
            if (addresses.contains(serial))
                continue;
            // One byte each for processor, port and slot, with the lowest byte left 0: processor
            // 1, port 1, slot 2 gives 0x01010200, which is 16843264.
            const quint32 address = quint32(q) << 24 | quint32(cache.Port(q, m)) << 16 | quint32(cache.Slot(q, m)) << 8;
            if (address)
                addresses.insert(serial, address);
        }
    }
    QList<FrontEnd> connected;
    for (const QString& identity : cache.FrontEndSerials(0)) {
        const quint32 address = addresses.value(identity, 0);
        if (!cache.FrontEndHasStim(address))
            continue;
        FrontEnd fe;
        fe.identity = identity;
        fe.address = address;
        connected << fe;
    }
    return connected;
}

QString Location(quint32 address, bool withProcessor)
{
    return VexaHardwareAddress::FeString(address, withProcessor).replace(QLatin1Char('.'), QLatin1Char('-'));
}

namespace {

// The connected front ends are asked of `connectedOf` only when the file
// needs them: each ask is a walk of every module.
template <typename ConnectedOf>
Level ValidateWith(const ConnectedOf& connectedOf, const QList<FrontEnd>& file, bool hasInfo, QString& conflict,
                   bool* usable)
{
    // Without a hardware section nothing can be compared; this returns before the connected list
    // is asked for, and conflict and *usable stay as they were.
    if (!hasInfo)
        return NoHardwareInfo;
    const QList<FrontEnd> connected = connectedOf();

    QStringList messages;
    Level level = NoMatch;
    if (connected.isEmpty() || file.isEmpty()) {
        // Two empty sides do not contradict each other and count as a full match. If just one side
        // is empty, its counterpart's front ends are each reported and the level stays NoMatch.
        if (connected.isEmpty() && file.isEmpty()) {
            level = FullMatch;
        } else {
            for (const FrontEnd& s : connected)
                messages << AbsentMessage(s.identity);
            AddMissing(file, connected, messages);
        }
    } else if (OneModel(connected, file)) {
        // With a single model, a front end can stand in for another at the same address, so both
        // identity and position are graded here. Each connected front end falls into exactly one
        // of the four counts. The mixed-model branch below grades by identity alone.
        int exact = 0, moved = 0, replacing = 0, absent = 0;
        for (const FrontEnd& s : connected) {
            const FrontEnd* f = Find(file, s.identity);
            if (f && f->address == s.address) {
                ++exact;
            } else if (f) {
                ++moved;
                messages << MovedMessage(s.identity, f->address, s.address, false);
            } else {
                const QString there = RecordedAt(file, s.address);
                if (!there.isEmpty()) {
                    ++replacing;
                    messages << QStringLiteral("Stim front end [%1] is not in configuration.\nHowever this location "
                                               "[%2] can be loaded with different front end [%3] configuration\n")
                                    .arg(s.identity, Location(s.address, false), there);
                } else {
                    ++absent;
                    messages << AbsentMessage(s.identity);
                }
            }
        }
        if (moved + exact + replacing != file.size())
            AddMissing(file, connected, messages);
        // The order matters, from strict to loose. For a file with A and B: both in place is a
        // full match; A in place and B elsewhere gives exact 1 and moved 1, so OneFrontEndMoved; A
        // in place and C at B's address gives replacing 1, so MatchByPosition; A in place and an
        // unknown D elsewhere leaves absent 1 of 2, so MatchByEither.
        if (exact == file.size() && exact == connected.size())
            level = FullMatch;
        else if (moved + exact == file.size() && moved == 1)
            level = OneFrontEndMoved;
        else if (exact + replacing == file.size() && replacing == 1)
            level = MatchByPosition;
        else if (absent != connected.size())
            level = MatchByEither;
    } else {
        int exact = 0, moved = 0;
        for (const FrontEnd& s : connected) {
            const FrontEnd* f = Find(file, s.identity);
            if (!f) {
                messages << AbsentMessage(s.identity);
            } else if (f->address == s.address) {
                ++exact;
            } else {
                ++moved;
                messages << MovedMessage(s.identity, f->address, s.address, true);
            }
        }
        if (moved + exact != file.size())
            AddMissing(file, connected, messages);
        // Here one front end found by identity, in place or moved, is enough for MatchByFrontEnd;
        // a full match still needs both lists to agree completely.
        if (exact == file.size() && exact == connected.size())
            level = FullMatch;
        else if (moved + exact > 0)
            level = MatchByFrontEnd;
    }
    if (level == NoMatch && usable)
        *usable = false;
    conflict += messages.join(QString());
    return level;
}

template <typename ConnectedOf, typename FileOf>
Targets ChooseWith(const ConnectedOf& connectedOf, const FileOf& fileOf, Level level, Resolve resolve)
{
    Targets t;
    // Without a resolution a partial match takes nothing: neither the file's
    // blocks nor the connected front ends (a walk of every module) are read.
    const bool byFrontEnd = level == FullMatch || resolve == ResolveByFrontEnd;
    if (!byFrontEnd && resolve != ResolveByPosition)
        return t;
    const QList<FrontEnd> file = fileOf();
    if (file.isEmpty())
        return t;
    const QList<FrontEnd> connected = connectedOf();
    // Joins the file's step and exhaust to the identity and address of the front end that is
    // connected now. The map runs from current to recorded address, so a front end recorded at
    // 0x01010200 and now at 0x01020200 is entered under the latter.
    auto take = [&t](const FrontEnd& now, const FrontEnd& recorded) {
        FrontEnd target = recorded;
        target.identity = now.identity;
        target.address = now.address;
        t.frontEnds << target;
        t.map.insert(now.address, recorded.address);
    };
    if (byFrontEnd) {
        // At a full match every connected front end is in the file.
        for (const FrontEnd& s : connected) {
            if (const FrontEnd* f = Find(file, s.identity))
                take(s, *f);
        }
    } else if (resolve == ResolveByPosition) {
        // Walks the file's blocks rather than the connected list; a recorded address where nothing
        // is connected now gives no target.
        for (const FrontEnd& f : file) {
            if (const FrontEnd* p = ConnectedAt(connected, f.address))
                take(*p, f);
        }
    }
    return t;
}

} // namespace

Level Validate(const VexaCache& cache, const QString& hardware, QString& conflict, bool* usable)
{
    bool hasInfo = false;
    const QList<FrontEnd> file = ParseBlocks(hardware, false, &hasInfo);
    return ValidateWith([&cache] { return Connected(cache); }, file, hasInfo, conflict, usable);
}

Level Validate(const QList<FrontEnd>& connected, const QList<FrontEnd>& file, bool hasInfo, QString& conflict,
               bool* usable)
{
    return ValidateWith([&connected] { return connected; }, file, hasInfo, conflict, usable);
}

Targets Choose(const VexaCache& cache, const QString& schema, const QString& hardware, Level level, Resolve resolve)
{
    // Exhaust values are read only from a file with a schema version other than 0. Otherwise they
    // stay 0, which Apply() turns into its substitute value.
    return ChooseWith([&cache] { return Connected(cache); },
                      [&] { return ParseBlocks(hardware, SchemaVersion(schema) != 0); }, level, resolve);
}

Targets Choose(const QList<FrontEnd>& connected, const QList<FrontEnd>& file, Level level, Resolve resolve)
{
    return ChooseWith([&connected] { return connected; }, [&file] { return file; }, level, resolve);
}

void Apply(const VexaCache& cache, StimContainer& bank, const QList<FrontEnd>& targets,
           const std::function<void(float, quint32)>& onStep, const std::function<void(float, quint32)>& onExhaust)
{
    // The callbacks run before the bank is changed, so a listener that reads the bank there still
    // sees the former value.
    for (const FrontEnd& t : targets) {
        if (onStep)
            onStep(t.step, t.address);
        bank.SetStepSize(t.identity, t.step, false);
        // The cache decides whether the exhaust value applies; a value in the file for a front end
        // without the resistor is ignored.
        if (cache.FrontEndExhaust(t.identity) > 0) {
            const float value = t.exhaust == 0 ? 1000000000.0f : t.exhaust;
            if (onExhaust)
                onExhaust(value, t.address);
            bank.SetExhaustValue(t.identity, value, false);
        }
    }
}

} // namespace StimConfigFile
