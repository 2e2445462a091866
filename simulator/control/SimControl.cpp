/*
 * Turns one line of text into an action on the simulator and a compact JSON reply. Execute splits
 * the line, settles which processor it is for and hands the words to Run, which answers short
 * commands itself and passes the longer ones to a method of their own. Words are checked before
 * anything is changed, so a mistyped command answers with a usage text and leaves the simulator as
 * it was. Streams and properties given by number or by name go through ResolveStream and
 * ResolveProperty. Every reply carries "ok", and a failed one also "error".
 */
#include "SimControl.h"

#include "SimModelLoader.h"
#include "SimSignal.h"
#include "SimSosFilter.h"
#include "SimWire.h"
#include "Simulator.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cmath>

using W = SimWire;

namespace {

// Both limits are allowed values. Base 0 follows the C prefixes, so 0x10 is 16 and 010 is 8. *out
// is written only on success, which lets callers set a default first and leave it standing.
bool ToInt(const QString& s, qint64 lo, qint64 hi, qint64* out)
{
    bool ok = false;
    const qint64 v = s.toLongLong(&ok, 0);
    if (!ok || v < lo || v > hi)
        return false;
    *out = v;
    return true;
}

// A stream named as p.m.s or as its GUID number.
bool ToStream(const QString& s, uint32_t* guid)
{
    // Three parts are packed from the top byte down: 1.2.3 becomes 0x01020300, with the lowest
    // byte 0. Any other number of parts is tried as one plain number, so 1.2 fails there.
    const QStringList parts = s.split('.');
    if (parts.size() == 3) {
        qint64 p, m, n;
        if (!ToInt(parts[0], 0, 255, &p) || !ToInt(parts[1], 0, 255, &m) || !ToInt(parts[2], 0, 255, &n))
            return false;
        *guid = uint32_t(p) << 24 | uint32_t(m) << 16 | uint32_t(n) << 8;
        return true;
    }
    qint64 g;
    if (!ToInt(s, 0, 0xFFFFFFFFLL, &g))
        return false;
    *guid = uint32_t(g);
    return true;
}

// Run does not read this text, so a new command or argument has to be added here by hand as well.
const char* const kHelp =
    "status | stats | requests [FROM [MAX]] | drops [FROM [MAX]] | get MOD ID|NAME | "
    "fault drop|duplicate|reorder FRACTION [STREAM] | fault dropnext N STREAM | fault delay|outage MS | "
    "fault config on|off | fault clear | "
    "change drop|refuse|apply MOD ID|NAME | change clear | impedance fast on|off | hwstatus skip N [MODULE] | "
    "filter MOD ID|NAME RATE HZ... | "
    "clock pause|resume|advance N|jump N|set N|rate R | reboot | reconfigure MODEL | "
    "error TYPE [MODULE [PORT [SLOT [TEXT...]]]] | hwerror on|off [MODULE] | version TEXT [MODULE] | "
    "sync ROLE ERRORS [ACTIVE] | malformed zero|short|partial|garbage [BYTES] | oversize [BYTES] | "
    "raw HEX | stim [FROM [MAX]] | digital sma INPUT LEVEL [TICK] | digital parallel WORD [TICK] | "
    "digital schedule on|off | quit; prefix 'proc P' to act as processor P";

} // namespace

// The random state starts from a fixed value, so the same commands given to a new control produce
// the same garbage bytes.
SimControl::SimControl(Simulator* sim) : mSim(sim), mRng(0xC0FFEE) {}

// The start of every successful reply; callers add their own fields to it.
QJsonObject SimControl::Ok()
{
    QJsonObject o;
    o.insert("ok", true);
    return o;
}

QJsonObject SimControl::Fail(const QString& error)
{
    QJsonObject o;
    o.insert("ok", false);
    o.insert("error", error);
    return o;
}

// Runs of blanks count as one, so a text argument cannot keep double spaces. Without a "proc"
// prefix the command is meant for the first processor of the model, or for 1 when there is no
// model.
QByteArray SimControl::Execute(const QString& line)
{
    QStringList args = line.simplified().split(' ', Qt::SkipEmptyParts);
    uint8_t proc = 1;
    const SimModelPtr model = mSim->Model();
    if (model && !model->processors.empty())
        proc = model->processors.front().id;
    // "proc 2 get 1 5" becomes "get 1 5" for processor 2. The prefix needs a number after it, so
    // "proc" alone reaches Run as an unknown command, and "proc 2" with nothing more is reported
    // as empty.
    if (args.size() >= 2 && args[0] == "proc") {
        qint64 p;
        // The processor must exist in the current model, so later steps start from a known number.
        // The failed reply is built here because Run is never reached.
        if (!ToInt(args[1], 1, 254, &p) || !model || !model->Processor(uint8_t(p)))
            return QJsonDocument(Fail(QStringLiteral("no processor %1").arg(args[1]))).toJson(QJsonDocument::Compact);
        proc = uint8_t(p);
        args = args.mid(2);
    }
    // Run takes the first word without looking, so an empty list must not get there.
    QJsonObject reply = args.isEmpty() ? Fail(QStringLiteral("empty command")) : Run(args, proc);
    return QJsonDocument(reply).toJson(QJsonDocument::Compact);
}

// The words are taken by value because the command name is removed from them; the methods called
// from here see only the arguments.
QJsonObject SimControl::Run(QStringList args, uint8_t proc)
{
    // Only the command name ignores case. The arguments are compared as typed, so "FAULT drop"
    // works and "fault DROP" does not.
    const QString cmd = args.takeFirst().toLower();
    // Read once, so that everything a command stores or looks up in this method carries the same
    // time.
    const uint64_t now = mSim->Clock().Now();
    if (cmd == "help") {
        QJsonObject o = Ok();
        o.insert("commands", QLatin1String(kHelp));
        return o;
    }
    if (cmd == "status") {
        QJsonObject o = mSim->Status();
        o.insert("ok", true);
        return o;
    }
    if (cmd == "stats") {
        QJsonObject o = mSim->Stats().ToJson();
        o.insert("ok", true);
        return o;
    }
    // Both arguments are optional: without them the list starts at entry 0 and holds up to 1000.
    // The upper limit on MAX lets it pass into an int unchanged.
    if (cmd == "requests" || cmd == "drops" || cmd == "stim") {
        qint64 from = 0, max = 1000;
        if ((args.size() > 0 && !ToInt(args[0], 0, 1LL << 62, &from))
            || (args.size() > 1 && !ToInt(args[1], 0, 1LL << 30, &max)))
            return Fail(QStringLiteral("usage: %1 [FROM [MAX]]").arg(cmd));
        QJsonObject o = Ok();
        if (cmd == "stim") {
            // Everything due up to now is in the log before it is read.
            SimStimulator& stim = mSim->Stimulator();
            stim.Advance(now);
            o.insert("entries", stim.Log(uint64_t(from), int(max)));
            // Sent as a double because JSON numbers are; whole counts stay exact up to 2^53.
            o.insert("total", double(stim.LogCount()));
            o.insert("playing", stim.PlayingChannels());
            return o;
        }
        o.insert("entries", cmd == "requests" ? mSim->Stats().Requests(uint64_t(from), int(max))
                                              : mSim->Stats().Drops(uint64_t(from), int(max)));
        o.insert("total", double(cmd == "requests" ? mSim->Stats().RequestCount() : mSim->Stats().DropCount()));
        return o;
    }
    if (cmd == "digital")
        return Digital(args, proc);
    if (cmd == "get")
        return Get(args, proc);
    if (cmd == "change")
        return ChangeRule(args, proc);
    if (cmd == "fault")
        return Fault(args, proc);
    if (cmd == "clock")
        return Clock(args);
    if (cmd == "reboot") {
        mSim->Reboot();
        return Ok();
    }
    if (cmd == "reconfigure") {
        if (args.size() != 1)
            return Fail(QStringLiteral("usage: reconfigure MODEL"));
        QStringList errors;
        // The model is loaded in full before the simulator is touched, so a file with errors
        // leaves the running model in place. Reconfigure can still refuse a model that loaded.
        SimModelPtr m = SimModelLoader::Load(args[0], &errors);
        QString e;
        if (!m)
            return Fail(errors.join("; "));
        if (!mSim->Reconfigure(m, &e))
            return Fail(e);
        return Ok();
    }
    if (cmd == "error") {
        // These values stand when the words are left out: "error 5 2" sends type 5 for module 2
        // with port 0, slot 255 and the default text. Words count by position, so a text can be
        // given only after all four numbers.
        qint64 type, module = 255, port = 0, slot = 255;
        if (args.isEmpty() || !ToInt(args[0], 0, 0xFFFFFFFFLL, &type)
            || (args.size() > 1 && !ToInt(args[1], 0, 255, &module))
            || (args.size() > 2 && !ToInt(args[2], 0, 255, &port))
            || (args.size() > 3 && !ToInt(args[3], 0, 255, &slot)))
            return Fail(QStringLiteral("usage: error TYPE [MODULE [PORT [SLOT [TEXT...]]]]"));
        const QString text = args.size() > 4 ? args.mid(4).join(' ') : QStringLiteral("Simulated instrument error");
        if (!mSim->SendErrorMessage(proc, uint32_t(type), uint8_t(module), uint8_t(port), uint8_t(slot), text.toLatin1()))
            return Fail(QStringLiteral("no processor %1").arg(proc));
        return Ok();
    }
    if (cmd == "hwerror") {
        // -1 marks that no module was named, a value the range 0 to 254 cannot produce.
        qint64 module = -1;
        if (args.isEmpty() || (args[0] != "on" && args[0] != "off")
            || (args.size() > 1 && !ToInt(args[1], 0, 254, &module)))
            return Fail(QStringLiteral("usage: hwerror on|off [MODULE]"));
        // The store makes the change and returns the packet that describes it, and that packet is
        // then announced. An empty packet means there was nothing to change, so nothing is sent.
        // The commands "version" and "sync" work in the same way.
        const QByteArray pkt = mSim->Store().SetHardwareError(proc, int(module), args[0] == "on", now);
        if (pkt.isEmpty())
            return Fail(QStringLiteral("no such module"));
        mSim->Announce(proc, {pkt});
        return Ok();
    }
    if (cmd == "version") {
        qint64 module = 0;
        // The text is a single word, as the next one is read as the module: "version 1.2 beta"
        // fails because beta is no number.
        if (args.isEmpty() || args[0].size() > 16 || (args.size() > 1 && !ToInt(args[1], 0, 254, &module)))
            return Fail(QStringLiteral("usage: version TEXT [MODULE] (at most 16 characters)"));
        const QByteArray pkt = mSim->Store().SetSoftwareVersion(proc, uint8_t(module), args[0].toLatin1(), now);
        if (pkt.isEmpty())
            return Fail(QStringLiteral("no such module"));
        mSim->Announce(proc, {pkt});
        return Ok();
    }
    if (cmd == "sync") {
        // ACTIVE is optional; -1 tells the store that it was not given.
        qint64 role, errors, active = -1;
        if (args.size() < 2 || !ToInt(args[0], 0, 255, &role) || !ToInt(args[1], 0, 65535, &errors)
            || (args.size() > 2 && !ToInt(args[2], 0, 255, &active)))
            return Fail(QStringLiteral("usage: sync ROLE ERRORS [ACTIVE]"));
        const QByteArray pkt = mSim->Store().SetSync(proc, int(active), int(role), int(errors), now);
        if (pkt.isEmpty())
            return Fail(QStringLiteral("the processor has no processor descriptor"));
        mSim->Announce(proc, {pkt});
        return Ok();
    }
    if (cmd == "impedance") {
        if (args.size() != 2 || args[0] != "fast" || (args[1] != "on" && args[1] != "off"))
            return Fail(QStringLiteral("usage: impedance fast on|off"));
        // A plain switch in the store: no packet comes back and none is announced.
        mSim->Store().SetFastImpedance(args[1] == "on");
        return Ok();
    }
    if (cmd == "hwstatus")
        return HwStatus(args, proc);
    if (cmd == "filter")
        return FilterResponse(args, proc);
    if (cmd == "malformed")
        return Malformed(args, proc);
    if (cmd == "oversize")
        return Oversize(args, proc);
    if (cmd == "raw") {
        // The words are joined first, so "01 00 ff" and "0100ff" give the same three bytes. The
        // bytes are injected as they are, with no check of their content.
        const QByteArray bytes = QByteArray::fromHex(args.join(QString()).toLatin1());
        if (bytes.isEmpty() || bytes.size() > 65000)
            return Fail(QStringLiteral("usage: raw HEX"));
        mSim->Inject(proc, bytes);
        return Ok();
    }
    if (cmd == "quit") {
        // Stopping is left to the owner (the program's main thread).
        mSim->RequestQuit();
        return Ok();
    }
    return Fail(QStringLiteral("unknown command '%1'; try help").arg(cmd));
}

// A number or p.m.s is tried first, so a label that reads as a number is taken as a GUID. *guid
// counts only when the result is true: a label found twice has already written to it.
bool SimControl::ResolveStream(uint8_t proc, const QString& text, uint32_t* guid, QString* error) const
{
    if (ToStream(text, guid))
        return true;
    // A label names a stream only when one stream of the processor has it.
    const SimModelPtr model = mSim->Model();
    const SimProcessorDef* p = model ? model->Processor(proc) : nullptr;
    int found = 0;
    // The test of p stands in the loop condition, so with no model or no such processor nothing is
    // searched and the count stays 0.
    for (size_t k = 0; p && k < p->modules.size(); ++k) {
        const SimModuleDef& m = p->modules[k];
        for (const SimStreamDef& st : m.streams) {
            const QByteArray& d = m.props[st.descId];
            // The label is the 128 bytes from offset 32 of the stream's descriptor, so a
            // descriptor under 160 bytes is passed over before the text is read.
            if (d.size() >= 160 && W::GetText(reinterpret_cast<const uint8_t*>(d.constData()), 32, 128) == text.toLatin1()) {
                *guid = SimModel::StreamGuid(proc, m.id, st.number);
                ++found;
            }
        }
    }
    // No match and several matches both fail but get different messages, as the second can be
    // cured by naming the stream by its numbers.
    if (found == 1)
        return true;
    *error = found ? QStringLiteral("%1 streams of processor %2 are labelled '%3'; name it as PROC.MOD.STREAM")
                         .arg(found).arg(proc).arg(text)
                   : QStringLiteral("a stream is PROC.MOD.STREAM, its GUID or the label of one stream");
    return false;
}

QJsonObject SimControl::Fault(const QStringList& args, uint8_t proc)
{
    // A copy of the settings. Nothing takes effect until it is handed back through Set, so a
    // command that fails halfway leaves the faults as they were, and one that succeeds keeps the
    // fractions it does not name.
    SimFaults::Settings s = mSim->Faults().Get();
    if (args.size() == 1 && args[0] == "clear") {
        mSim->Faults().Clear();
        return Ok();
    }
    if (!args.isEmpty() && args[0] == "dropnext") {
        qint64 n;
        uint32_t guid = 0;
        QString error;
        // Here the stream is required, unlike for the fractions.
        if (args.size() != 3 || !ToInt(args[1], 0, 1000000000, &n))
            return Fail(QStringLiteral("usage: fault dropnext N STREAM"));
        if (!ResolveStream(proc, args[2], &guid, &error))
            return Fail(error);
        mSim->Faults().DropNext(guid, uint32_t(n));
        QJsonObject o = Ok();
        o.insert("stream", SimModel::StreamText(guid));
        o.insert("guid", double(guid));
        o.insert("pending", double(n));
        return o;
    }
    if (args.size() == 2 && (args[0] == "delay" || args[0] == "outage")) {
        qint64 ms;
        if (!ToInt(args[1], 1, 600000, &ms))
            return Fail(QStringLiteral("usage: fault delay|outage MS (1 to 600000)"));
        // Delay and outage share one call, so they have the same range of 1 ms to ten minutes; the
        // flag tells them apart.
        mSim->Faults().Hold(ms, args[0] == "outage");
        return Ok();
    }
    if (args.size() == 2 && args[0] == "config" && (args[1] == "on" || args[1] == "off")) {
        // Only this switch changes; the fractions and their stream stay as they are.
        s.config = args[1] == "on";
        mSim->Faults().Set(s);
        return Ok();
    }
    // What is left is a fraction command of two or three words. A mistyped form of the commands
    // above that has this length, such as "fault config maybe", goes on and is refused for its
    // fraction.
    if (args.size() < 2 || args.size() > 3)
        return Fail(QStringLiteral("usage: fault drop|duplicate|reorder FRACTION [STREAM] | fault dropnext N STREAM | "
                                   "fault delay|outage MS | fault config on|off | fault clear"));
    bool ok = false;
    const double f = args[1].toDouble(&ok);
    // Written as a negated range so that "nan" is refused too: every comparison with it is false.
    if (!ok || !(f >= 0 && f <= 1))
        return Fail(QStringLiteral("the fraction lies between 0 and 1"));
    uint32_t guid = 0;
    QString error;
    if (args.size() == 3 && !ResolveStream(proc, args[2], &guid, &error))
        return Fail(error);
    if (args[0] == "drop")
        s.drop = f;
    else if (args[0] == "duplicate")
        s.duplicate = f;
    else if (args[0] == "reorder")
        s.reorder = f;
    else
        return Fail(QStringLiteral("unknown fault '%1'").arg(args[0]));
    // All three fractions share one stream. Each command sets it anew, and one without STREAM puts
    // it back to 0, also for the fractions set earlier.
    s.streamGuid = guid;
    // Checked over old and new values together: with drop at 0.6, a reorder of 0.5 makes 1.1 and
    // is refused, and the earlier settings remain.
    if (s.drop + s.duplicate + s.reorder > 1)
        return Fail(QStringLiteral("the fractions add up to more than 1"));
    mSim->Faults().Set(s);
    return Ok();
}

// Every branch that changes the clock ends at the common reply, which gives the time after the
// change.
QJsonObject SimControl::Clock(const QStringList& args)
{
    SimClock& c = mSim->Clock();
    if (args.size() == 1 && args[0] == "pause") {
        c.Pause();
    } else if (args.size() == 1 && args[0] == "resume") {
        c.Resume();
    } else if (args.size() == 2 && args[0] == "advance") {
        qint64 n;
        if (!ToInt(args[1], 0, 1LL << 40, &n))
            return Fail(QStringLiteral("usage: clock advance TICKS"));
        // Advance reports false for a clock that is running, and the command then fails without
        // moving it.
        if (!c.Advance(uint64_t(n)))
            return Fail(QStringLiteral("the clock advances by command only while paused"));
    } else if (args.size() == 2 && args[0] == "jump") {
        qint64 n;
        if (!ToInt(args[1], -(1LL << 40), 1LL << 40, &n))
            return Fail(QStringLiteral("usage: clock jump TICKS"));
        // The clock moves first, so that the stimulation is ended at the new time. Times noted
        // before the jump no longer fit the clock, which is why the acknowledgement times are
        // cleared. "advance" needs neither step, as it moves time forward without a break. "set"
        // repeats the same order.
        c.Jump(n);
        mSim->Store().ClearAckTimes();
        mSim->Stimulator().EndAll(c.Now(), QStringLiteral("clock discontinuity"));
    } else if (args.size() == 2 && args[0] == "set") {
        qint64 n;
        if (!ToInt(args[1], 0, 1LL << 40, &n))
            return Fail(QStringLiteral("usage: clock set TICKS"));
        c.Set(uint64_t(n));
        mSim->Store().ClearAckTimes();
        mSim->Stimulator().EndAll(c.Now(), QStringLiteral("clock discontinuity"));
    } else if (args.size() == 2 && args[0] == "rate") {
        bool ok = false;
        const double r = args[1].toDouble(&ok);
        // Zero is refused, since "pause" is the way to stop the clock. The negated form turns away
        // "nan" as well.
        if (!ok || !(r > 0 && r <= 1000))
            return Fail(QStringLiteral("the rate lies above 0 and up to 1000"));
        c.SetRate(r);
    } else {
        return Fail(QStringLiteral("usage: clock pause|resume|advance N|jump N|set N|rate R"));
    }
    QJsonObject o = Ok();
    o.insert("ticks", double(c.Now()));
    return o;
}

QJsonObject SimControl::Digital(const QStringList& args, uint8_t proc)
{
    const char* usage = "usage: digital sma INPUT LEVEL [TICK] | digital parallel WORD [TICK] | digital schedule on|off";
    SimStreamEngine& engine = mSim->Engine();
    if (args.size() == 2 && args[0] == "schedule" && (args[1] == "on" || args[1] == "off")) {
        engine.SetDigitalSchedule(args[1] == "on");
        return Ok();
    }
    // tickArg is both the sign that one of the two forms matched and the position of the optional
    // TICK. In "sma 2 1 5000" it is 3, so args[3] is the tick, while "parallel 255" gives 2 and
    // has no tick. It stays 0 when neither form fits, and more than one word after the form is
    // refused.
    qint64 input = 0, value = 0;
    int tickArg = 0;
    if (args.size() >= 3 && args[0] == "sma" && ToInt(args[1], 1, 4, &input) && ToInt(args[2], 0, 1, &value))
        tickArg = 3;
    else if (args.size() >= 2 && args[0] == "parallel" && ToInt(args[1], 0, 65535, &value))
        tickArg = 2;
    if (!tickArg || args.size() > tickArg + 1)
        return Fail(QLatin1String(usage));
    // The processor's digital-input (NEV legacy event) stream.
    const SimModelPtr model = mSim->Model();
    const SimProcessorDef* p = model ? model->Processor(proc) : nullptr;
    // 0 means not found yet. Both loops test it, so the first legacy event stream in module order
    // is used and later ones do not replace it.
    uint32_t guid = 0;
    for (size_t k = 0; p && !guid && k < p->modules.size(); ++k)
        for (const SimStreamDef& s : p->modules[k].streams)
            if (!guid && s.dataType == W::NevLegacy)
                guid = SimModel::StreamGuid(proc, p->modules[k].id, s.number);
    if (!guid)
        return Fail(QStringLiteral("processor %1 has no digital-input stream").arg(proc));
    const uint64_t now = mSim->Clock().Now();
    // Without a TICK the change is set for the later of the present time and the engine's digital
    // horizon. A TICK that is given replaces this value.
    qint64 tick = qint64(std::max(now, engine.DigitalHorizon()));
    if (args.size() > tickArg && !ToInt(args[tickArg], 0, 1LL << 62, &tick))
        return Fail(QLatin1String(usage));
    // The present tick itself is allowed; only earlier ones are refused.
    if (uint64_t(tick) < now)
        return Fail(QStringLiteral("tick %1 lies before the clock (%2)").arg(tick).arg(now));
    QString error;
    // input stays 0 for the parallel port, where only the word counts. Both numbers were limited
    // above, so the value fits its 16 bits.
    if (!engine.InjectDigital(guid, uint64_t(tick), int(input), uint16_t(value), &error))
        return Fail(error);
    QJsonObject o = Ok();
    o.insert("tick", double(tick));
    o.insert("stream", SimModel::StreamText(guid));
    return o;
}

// Finds the module by number and the property by number or name in the current model. *mod and *id
// are written only at the end, after every check, and *error only on failure.
bool SimControl::ResolveProperty(uint8_t proc, const QString& modText, const QString& idText, uint8_t* mod,
                                 uint16_t* id, QString* error) const
{
    qint64 m, n = -1;
    const SimModelPtr model = mSim->Model();
    if (!ToInt(modText, 0, 255, &m)) {
        *error = QStringLiteral("'%1' is not a module number").arg(modText);
        return false;
    }
    const SimProcessorDef* pd = model ? model->Processor(proc) : nullptr;
    const SimModuleDef* md = pd ? pd->Module(uint8_t(m)) : nullptr;
    if (!md) {
        *error = QStringLiteral("no module %1 on processor %2").arg(m).arg(proc);
        return false;
    }
    // A number is taken as the id, and only other text is looked up as a name, exactly as typed. A
    // property whose name is itself a number can therefore be reached by its id only.
    if (!ToInt(idText, 0, 65535, &n)) {
        const auto it = md->names.constFind(idText);
        if (it == md->names.cend()) {
            *error = QStringLiteral("no property named '%1'").arg(idText);
            return false;
        }
        n = *it;
    }
    // Applies to ids from the name table as well, so whichever way the id was found, it lies
    // inside the module's property list.
    if (size_t(n) >= md->props.size()) {
        *error = QStringLiteral("no property %1").arg(n);
        return false;
    }
    *mod = uint8_t(m);
    *id = uint16_t(n);
    return true;
}

QJsonObject SimControl::Get(const QStringList& args, uint8_t proc)
{
    uint8_t m;
    uint16_t id;
    QString error;
    if (args.size() != 2)
        return Fail(QStringLiteral("usage: get MOD ID|NAME"));
    if (!ResolveProperty(proc, args[0], args[1], &m, &id, &error))
        return Fail(error);
    const QByteArray pkt = mSim->Store().Stored(proc, m, id);
    // Has to come before the type is read, as that takes byte 13 of the packet.
    if (pkt.isEmpty())
        return Fail(QStringLiteral("no property %1").arg(id));
    QJsonObject o = Ok();
    o.insert("id", id);
    o.insert("type", uint8_t(pkt[13]));
    o.insert("typeName", W::TypeName(uint8_t(pkt[13])));
    // The whole packet, header included, with two digits for each byte.
    o.insert("hex", QString::fromLatin1(pkt.toHex()));
    return o;
}

QJsonObject SimControl::ChangeRule(const QStringList& args, uint8_t proc)
{
    const QString usage = QStringLiteral("usage: change drop|refuse|apply MOD ID|NAME | change clear");
    SimFaults& faults = mSim->Faults();
    if (args.size() == 1 && args[0] == "clear") {
        faults.ClearChangeRules();
        return Ok();
    }
    if (args.size() != 3)
        return Fail(usage);
    SimFaults::ChangeRule rule;
    if (args[0] == "drop")
        rule = SimFaults::DropChange;
    else if (args[0] == "refuse")
        rule = SimFaults::RefuseChange;
    else if (args[0] == "apply")
        rule = SimFaults::ApplyChange;
    else
        return Fail(usage);
    uint8_t m;
    uint16_t id;
    QString error;
    // The property must exist in the current model, so a rule cannot be set for a mistyped name.
    if (!ResolveProperty(proc, args[1], args[2], &m, &id, &error))
        return Fail(error);
    // The rule is kept under the GUID made of processor, module and property, not under the name
    // that was typed.
    faults.SetChangeRule(SimModel::Guid(proc, m, id), rule);
    QJsonObject o = Ok();
    o.insert("id", id);
    return o;
}

QJsonObject SimControl::HwStatus(const QStringList& args, uint8_t proc)
{
    // module stays at -1 when it is left out, and then a stream of any module will do.
    qint64 n, module = -1;
    if (args.size() < 2 || args.size() > 3 || args[0] != "skip" || !ToInt(args[1], 1, 1000000, &n)
        || (args.size() == 3 && !ToInt(args[2], 0, 254, &module)))
        return Fail(QStringLiteral("usage: hwstatus skip N [MODULE]"));
    const SimModelPtr model = mSim->Model();
    const SimProcessorDef* p = model ? model->Processor(proc) : nullptr;
    // The first stream marked for hardware status is the only one told to skip; the return inside
    // the loops ends the search. If several modules have one, MODULE chooses between them, and the
    // reply names the stream that was taken.
    if (p)
        for (const SimModuleDef& m : p->modules)
            for (const SimStreamDef& s : m.streams)
                if (s.hwStatus && (module < 0 || m.id == module)) {
                    mSim->Engine().SkipHwStatus(SimModel::StreamGuid(proc, m.id, s.number), uint32_t(n));
                    QJsonObject o = Ok();
                    o.insert("stream", QStringLiteral("%1.%2.%3").arg(proc).arg(m.id).arg(s.number));
                    return o;
                }
    return Fail(QStringLiteral("no link-packet stream on processor %1").arg(proc));
}

QJsonObject SimControl::FilterResponse(const QStringList& args, uint8_t proc)
{
    const QString usage = QStringLiteral("usage: filter MOD ID|NAME RATE HZ...");
    // Module, property and rate, and at least one frequency after them.
    if (args.size() < 4)
        return Fail(usage);
    uint8_t m;
    uint16_t id;
    QString error;
    if (!ResolveProperty(proc, args[0], args[1], &m, &id, &error))
        return Fail(error);
    bool ok = false;
    const double rate = args[2].toDouble(&ok);
    // Refuses zero, negative numbers and "nan" in one test.
    if (!ok || !(rate > 0))
        return Fail(usage);
    const QByteArray pkt = mSim->Store().Stored(proc, m, id);
    QJsonArray gains;
    // The gains come back in the order of the frequencies given. One bad frequency fails the whole
    // command, so a reply never holds part of a list.
    for (const QString& f : args.mid(3)) {
        const double hz = f.toDouble(&ok);
        double gain = 0;
        if (!ok || !std::isfinite(hz))
            return Fail(usage);
        // Whether the property describes a filter is found out only here, from the packet itself,
        // so any property that exists can be named up to this point.
        if (!SimSosFilter::Magnitude(pkt, rate, hz, &gain))
            return Fail(QStringLiteral("property %1 of module %2 is no filter description").arg(id).arg(m));
        gains.append(gain);
    }
    QJsonObject o = Ok();
    o.insert("magnitudes", gains);
    return o;
}

// Builds one datagram that breaks the packet format in the way asked for and injects it. BYTES is
// read for "garbage" only; the other kinds have a fixed size.
QJsonObject SimControl::Malformed(const QStringList& args, uint8_t proc)
{
    if (args.isEmpty())
        return Fail(QStringLiteral("usage: malformed zero|short|partial|garbage [BYTES]"));
    // The header takes a 32-bit time, so the clock's upper bits are dropped.
    const uint32_t now = uint32_t(mSim->Clock().Now());
    QByteArray d;
    if (args[0] == "zero") {
        d = QByteArray(8, '\0');   // a header whose size byte is 0
        d[1] = char(proc);
    } else if (args[0] == "short") {
        d = QByteArray(4, '\0');   // one word: shorter than a header
        d[0] = 1;
        d[1] = char(proc);
    } else if (args[0] == "partial") {
        d = QByteArray(16, '\0');  // claims 10 words, carries 4
        uint8_t* p = reinterpret_cast<uint8_t*>(d.data());
        // Only the header is written, and it fits the 16 bytes. The 40 is merely the size it
        // claims, which a receiver would look for beyond the end of the datagram.
        W::PutHeader(p, 40, proc, 0, 0, now);
    } else if (args[0] == "garbage") {
        qint64 n = 64;
        if (args.size() > 1 && !ToInt(args[1], 1, 65000, &n))
            return Fail(QStringLiteral("usage: malformed garbage [BYTES]"));
        d.resize(int(n));
        for (int i = 0; i < d.size(); ++i) {
            // Each byte is the lowest one of a fresh state. The state is kept between commands, so
            // a second "garbage" sends other bytes than the first.
            mRng = SimSignal::Mix(mRng);
            d[i] = char(mRng);
        }
    } else {
        return Fail(QStringLiteral("unknown kind '%1'").arg(args[0]));
    }
    mSim->Inject(proc, d);
    QJsonObject o = Ok();
    o.insert("bytes", d.size());
    return o;
}

QJsonObject SimControl::Oversize(const QStringList& args, uint8_t proc)
{
    qint64 n = 2000;
    // The smallest size allowed is one byte more than a normal datagram may have, so the result is
    // too large in every case.
    if (!args.isEmpty() && !ToInt(args[0], W::kMaxDatagram + 1, 65000, &n))
        return Fail(QStringLiteral("usage: oversize [BYTES above 1440]"));
    // Whole, valid packets (module 0's descriptor) back to back beyond 1440
    // bytes: a receiver reading 1440 bytes finds the last one cut off.
    const QByteArray desc = mSim->Store().Stamped(proc, 0, 0, mSim->Clock().Now());
    // Besides giving the message, this keeps the loop below from running for ever, as adding an
    // empty packet would never reach n.
    if (desc.isEmpty())
        return Fail(QStringLiteral("processor %1 has no module 0").arg(proc));
    QByteArray d;
    // Only whole packets are added, so the result may be larger than asked for: with a descriptor
    // of 200 bytes, a request for 1500 would send 8 of them, 1600 bytes. The reply gives the size
    // really sent.
    while (d.size() < n)
        d += desc;
    mSim->Inject(proc, d);
    QJsonObject o = Ok();
    o.insert("bytes", d.size());
    return o;
}
