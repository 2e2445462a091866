/*
 * Reads a model from a file, a resource or JSON and builds the SimModel that the simulator runs
 * on. The loader's functions narrow a source name to bytes, to a JSON object, and pass that to a
 * Builder. For each processor the Builder first lays out all modules, which fixes property ids and
 * names, and only then encodes the packets, so a reference may point to a later entry. Streams are
 * traced to their physical channels after all processors exist, because a stream can be fed from
 * another processor. Problems collect in one error list that is tested between the passes, so a
 * single run can report several, and any error means no model.
 */
#include "SimModelLoader.h"

#include "SimExpr.h"
#include "SimModelValidator.h"
#include "SimPropertyEncoder.h"
#include "SimSignal.h"
#include "SimWire.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <climits>
#include <cmath>

// The built-in models live in the library's resources.
static void InitModelResources()
{
    // Qt does not allow this macro inside a namespace, so the function has to stay outside the
    // unnamed one below.
    Q_INIT_RESOURCE(models);
}

namespace {

using Vars = SimExpr::Vars;

// One property between layout and encoding. It keeps its own variables because its fields are
// evaluated again when the packet is encoded, long after the repeat that set i, n and b has ended.
struct PropEntry
{
    uint16_t id = 0;
    uint8_t type = 0;
    QJsonObject obj;
    Vars vars;
    QString where;
};

// One block descriptor and its run of items, which take the ids from first to first + count - 1.
struct BlockEntry
{
    QJsonObject obj;
    uint8_t type = 0;
    uint16_t first = 0;
    uint16_t count = 0;
    QString where;
};

// A module while it is being built. Layout fills in the ids, names and entries. The result is kept
// after encoding because BuildStreams still needs the JSON of the stream entries.
struct ModuleWork
{
    QJsonObject obj;
    Vars vars;
    uint8_t id = 0;
    std::vector<BlockEntry> blocks;
    std::vector<PropEntry> props;   // ids B+1 ..
    QHash<QString, uint16_t> names;
    uint16_t total = 0;
    int streamBlock = -1;          // index of the first block of stream descriptors
};

// Serves a single Build call: the errors, the cut-off flag and the layouts gather in members and
// are not reset.
class Builder
{
public:
    QStringList errors;

    SimModelPtr Build(const QJsonObject& root)
    {
        auto model = std::make_shared<SimModel>();
        mModel = model.get();
        mRoot = root;
        model->name = root.value("name").toString();
        const double seed = root.value("seed").toDouble(1);
        // Written as a negated range so that a NaN fails too. Below 9e15 a double still holds
        // whole numbers exactly.
        if (!(seed >= 0 && seed < 9e15))
            errors << QStringLiteral("\"seed\" is a whole number from 0 to 9e15");
        else
            model->seed = uint64_t(seed);
        mTemplates = root.value("templates").toObject();
        mFragments = root.value("fragments").toObject();
        const Vars modelVars = VarsOf(root.value("vars"), Vars(), "model");

        const QJsonArray procs = root.value("processors").toArray();
        if (procs.isEmpty())
            errors << QStringLiteral("the model has no processors");
        for (const QJsonValue& pv : procs)
            BuildProcessor(pv.toObject(), modelVars);
        // SimModel promises ascending ids. The sort comes before the later passes take references
        // into the vector.
        std::sort(model->processors.begin(), model->processors.end(),
                  [](const SimProcessorDef& a, const SimProcessorDef& b) { return a.id < b.id; });
        // The next passes read packets at fixed offsets, and a failed entry has left an empty
        // packet in its slot, so they must not run after an error.
        if (!errors.isEmpty())
            return nullptr;

        for (SimProcessorDef& p : model->processors)
            for (SimModuleDef& m : p.modules) {
                // BuildSpikeChannels uses the sources that BuildStreams has traced, so this order
                // matters. The order of the modules does not, since tracing reads packets and not
                // the streams of other modules.
                BuildStreams(p, m);
                BuildSpikeChannels(m);
                BuildScopedFeatures(m);
            }
        if (!errors.isEmpty())
            return nullptr;

        errors << SimModelValidator::Validate(*model);
        if (!errors.isEmpty())
            return nullptr;
        return model;
    }

private:
    // Returns the inherited variables with the object's own added or replaced. QJsonObject
    // iterates in key order, so a variable sees only those whose names sort before it: with "a":
    // 2, "b": "{a*3}" gives 6, while "a" could not refer to "b".
    Vars VarsOf(const QJsonValue& v, Vars base, const QString& where)
    {
        if (!v.isUndefined() && !v.isObject())
            errors << QStringLiteral("%1: \"vars\" must be an object").arg(where);
        const QJsonObject o = v.toObject();
        for (auto it = o.begin(); it != o.end(); ++it) {
            QString e;
            const QJsonValue s = SimExpr::Substitute(it.value(), base, &e);
            if (!e.isEmpty())
                errors << QStringLiteral("%1: variable %2: %3").arg(where, it.key(), e);
            base.insert(it.key(), s);
        }
        return base;
    }

    // Reads a whole number, either direct or from an expression. An absent field returns the
    // default without a range check, so a caller can pass a default outside the range to recognise
    // absence, as is done with -1 for the module id. A bad value also returns the default, but
    // leaves an error.
    qint64 IntField(const QJsonObject& o, const char* key, qint64 def, qint64 lo, qint64 hi,
                    const Vars& vars, const QString& where)
    {
        const QJsonValue raw = o.value(QLatin1String(key));
        if (raw.isUndefined())
            return def;
        QString e;
        const QJsonValue v = SimExpr::Substitute(raw, vars, &e);
        // A value that is not a number, such as the text "5" without braces, becomes NaN and is
        // reported below. Booleans are mapped to 1 and 0 first, so switches can be written as true
        // or false.
        double d = v.toDouble(NAN);
        if (v.isBool())
            d = v.toBool() ? 1 : 0;
        if (e.isEmpty() && (std::isnan(d) || d != std::floor(d)))
            e = QStringLiteral("not a whole number");
        if (e.isEmpty() && (d < lo || d > hi))
            e = QStringLiteral("%1 outside %2..%3").arg(d).arg(lo).arg(hi);
        if (!e.isEmpty()) {
            errors << QStringLiteral("%1: \"%2\": %3").arg(where, QLatin1String(key), e);
            return def;
        }
        return qint64(d);
    }

    // Reads a text. A text that is exactly one expression comes back from Substitute as a number
    // and is turned into text again: "{n}" with n = 4 gives "4".
    QString TextField(const QJsonObject& o, const char* key, const QString& def, const Vars& vars,
                      const QString& where)
    {
        const QJsonValue raw = o.value(QLatin1String(key));
        if (raw.isUndefined())
            return def;
        QString e;
        const QJsonValue v = SimExpr::Substitute(raw, vars, &e);
        if (!e.isEmpty())
            errors << QStringLiteral("%1: \"%2\": %3").arg(where, QLatin1String(key), e);
        return v.isDouble() ? QString::number(qint64(v.toDouble())) : v.toString();
    }

    // Reads a number that may have a fraction. Expressions are integer only, so a text is parsed
    // after substitution: "{i}.5" with i = 2 gives 2.5.
    double RealField(const QJsonObject& o, const char* key, double def, const Vars& vars,
                     const QString& where)
    {
        const QJsonValue raw = o.value(QLatin1String(key));
        if (raw.isUndefined())
            return def;
        QString e;
        const QJsonValue v = SimExpr::Substitute(raw, vars, &e);
        bool ok = v.isDouble();
        double d = v.toDouble();
        if (v.isString())
            d = v.toString().toDouble(&ok);
        if (!e.isEmpty() || !ok) {
            errors << QStringLiteral("%1: \"%2\": %3").arg(where, QLatin1String(key),
                                                          e.isEmpty() ? QStringLiteral("not a number") : e);
            return def;
        }
        return d;
    }

    // Returns -1 when no type is given, so that Layout can let an item inherit its block's type
    // but reject a block or singleton without one. An unknown name has already left an error.
    int TypeField(const QJsonObject& o, const Vars& vars, const QString& where)
    {
        const QString t = TextField(o, "type", QString(), vars, where);
        if (t.isEmpty())
            return -1;
        const int n = SimWire::TypeByName(t);
        if (n <= 0)
            errors << QStringLiteral("%1: unknown property type '%2'").arg(where, t);
        return n;
    }

    // Merges an entry over its template, one level deep. A field of the entry replaces the
    // template's field as a whole, so its "blocks" replace the entire list; only "vars" are merged
    // key by key. Template variables {a: 1, b: 2} with entry variables {b: 5} give {a: 1, b: 5}.
    QJsonObject ResolveTemplate(const QJsonObject& entry, const QString& where)
    {
        if (!entry.contains("template"))
            return entry;
        const QString name = entry.value("template").toString();
        if (!mTemplates.contains(name)) {
            errors << QStringLiteral("%1: unknown template '%2'").arg(where, name);
            return entry;
        }
        QJsonObject merged = mTemplates.value(name).toObject();
        for (auto it = entry.begin(); it != entry.end(); ++it) {
            if (it.key() == "template")
                continue;
            if (it.key() == "vars") {
                QJsonObject v = merged.value("vars").toObject();
                const QJsonObject over = it.value().toObject();
                for (auto o = over.begin(); o != over.end(); ++o)
                    v.insert(o.key(), o.value());
                merged.insert("vars", v);
            } else {
                merged.insert(it.key(), it.value());
            }
        }
        return merged;
    }

    // Expands a list of items in which an entry may be {"repeat": n, "item": {...}}.
    void ExpandItems(const QJsonArray& list, const Vars& base, int indexBase,
                     std::vector<std::pair<QJsonObject, Vars>>* out, const QString& where)
    {
        // Results are appended to the caller's list, so positions run on across plain entries,
        // repeats, fragments and separate calls that share the list.
        for (const QJsonValue& v : list) {
            // No module holds more properties; stop before a nest of
            // fragments or repeats grows without bound.
            if (mRunaway)
                return;
            // The flag stays set for the rest of the build, so later lists add nothing more. The
            // error recorded here makes the build fail, so the truncated lists are never used.
            if (out->size() > kMaxEntries) {
                errors << QStringLiteral("%1: more than %2 entries").arg(where).arg(kMaxEntries);
                mRunaway = true;
                return;
            }
            const QJsonObject o = v.toObject();
            if (!v.isObject()) {
                errors << QStringLiteral("%1: every item must be an object").arg(where);
                continue;
            }
            // Evaluated once per list entry with the caller's variables, before a repeat is
            // unrolled, so it keeps or drops the repeat as a whole.
            if (!When(o, base, where))
                continue;
            if (o.contains("fragment")) {
                // A named run of entries shared by several modules.
                const QString name = o.value("fragment").toString();
                if (!mFragments.value(name).isArray()) {
                    errors << QStringLiteral("%1: unknown fragment '%2'").arg(where, name);
                } else if (mFragmentDepth >= kMaxFragmentDepth) {
                    errors << QStringLiteral("%1: fragment '%2' nests too deep").arg(where, name);
                    mRunaway = true;
                } else {
                    // The fragment's entries go into the same list with the same base, so they get
                    // the positions they would have if written in place. The depth limit ends a
                    // fragment that names itself.
                    ++mFragmentDepth;
                    ExpandItems(mFragments.value(name).toArray(), base, indexBase, out, where);
                    --mFragmentDepth;
                }
                continue;
            }
            if (o.contains("repeat")) {
                const int n = int(IntField(o, "repeat", 0, 0, 65535, base, where));
                const QJsonObject item = o.value("item").toObject();
                // Here i and n count within the repeat and b counts within the list: three repeats
                // after two plain entries get i 0 to 2, n 1 to 3 and b 2 to 4. The size test can
                // let the list end one entry over the limit; the next entry or the total check in
                // Layout then reports it.
                for (int i = 0; i < n && out->size() <= kMaxEntries; ++i) {
                    Vars vars = base;
                    vars.insert("i", i);
                    vars.insert("n", i + 1);
                    vars.insert("b", int(out->size()) - indexBase);
                    out->emplace_back(item, vars);
                }
            } else {
                Vars vars = base;
                // For a plain entry i and b are the same, its place in the list.
                const int i = int(out->size()) - indexBase;
                vars.insert("i", i);
                vars.insert("n", i + 1);
                vars.insert("b", i);
                out->emplace_back(o, vars);
            }
        }
    }

    // "when": an expression; the entry is left out where it gives 0.
    bool When(const QJsonObject& o, const Vars& vars, const QString& where)
    {
        // The default of 1 keeps an entry whose condition cannot be evaluated; the error alone
        // then stops the build.
        return !o.contains("when") || IntField(o, "when", 1, -1000000000, 1000000000, vars, where) != 0;
    }

    // Names are unique within a module, since Resolve looks them up there. An empty name means the
    // entry has none.
    void AddName(ModuleWork& w, const QString& name, uint16_t id, const QString& where)
    {
        if (name.isEmpty())
            return;
        if (w.names.contains(name))
            errors << QStringLiteral("%1: the name '%2' is used twice").arg(where, name);
        w.names.insert(name, id);
    }

    // Assigns ids in a fixed order: 0 for the module descriptor, 1 to B for the block descriptors,
    // then the items block by block, then the singletons. Two blocks with 3 and 4 items and one
    // singleton give items 3 to 5 and 6 to 9 and singleton 10. Nothing is encoded here, as
    // references need the names of the whole module.
    void Layout(ModuleWork& w, const QString& where)
    {
        QJsonArray blocks;
        // Blocks that are switched off have to go before counting, because the number of blocks
        // decides the id of the first item.
        for (const QJsonValue& v : w.obj.value("blocks").toArray())
            if (When(v.toObject(), w.vars, where))
                blocks.append(v);
        const int B = blocks.size();
        int next = B + 1;
        for (int bi = 0; bi < B; ++bi) {
            BlockEntry b;
            b.obj = blocks[bi].toObject();
            const QString label = TextField(b.obj, "label", QString(), w.vars, where);
            b.where = QStringLiteral("%1, block %2 (\"%3\")").arg(where).arg(bi + 1).arg(label);
            const int type = TypeField(b.obj, w.vars, b.where);
            if (type < 0)
                errors << QStringLiteral("%1: a block needs a \"type\"").arg(b.where);
            b.type = uint8_t(qMax(type, 0));
            std::vector<std::pair<QJsonObject, Vars>> items;
            // The short form with "count" and "item" is rewritten as a repeat, so both forms take
            // the same path. Entries under "items" follow after it in the same block.
            if (b.obj.contains("count")) {
                QJsonObject rep;
                rep.insert("repeat", b.obj.value("count"));
                rep.insert("item", b.obj.value("item").toObject());
                ExpandItems(QJsonArray{rep}, w.vars, 0, &items, b.where);
            }
            ExpandItems(b.obj.value("items").toArray(), w.vars, 0, &items, b.where);
            b.first = uint16_t(next);
            b.count = uint16_t(items.size());
            const QString name = TextField(b.obj, "name", QString(), w.vars, b.where);
            for (size_t k = 0; k < items.size(); ++k) {
                PropEntry s;
                s.id = uint16_t(next + int(k));
                s.obj = items[k].first;
                s.vars = items[k].second;
                s.where = QStringLiteral("%1, item %2 (property %3)").arg(b.where).arg(k).arg(s.id);
                // An item may leave out its type and take the block's. A different one is an
                // error, because the block descriptor carries a single type for all its items.
                const int t = TypeField(s.obj, s.vars, s.where);
                if (t >= 0 && t != b.type)
                    errors << QStringLiteral("%1: item of type %2 in a block of type %3")
                                  .arg(s.where, SimWire::TypeName(uint8_t(t)), SimWire::TypeName(b.type));
                s.type = b.type;
                // In a block named "phys" the fourth item can be referred to as "phys[3]", and the
                // bare "phys" stands for the first item. An item may have a name of its own
                // besides.
                if (!name.isEmpty())
                    AddName(w, QStringLiteral("%1[%2]").arg(name).arg(k), s.id, s.where);
                AddName(w, TextField(s.obj, "name", QString(), s.vars, s.where), s.id, s.where);
                w.props.push_back(s);
            }
            if (!name.isEmpty())
                AddName(w, name, b.first, b.where);
            // Only the first block of stream descriptors defines output streams, which matches
            // FindBlock, where the first block of a type is the one found.
            if (b.type == SimWire::OutputStreamDesc && w.streamBlock < 0)
                w.streamBlock = bi;
            next += int(items.size());
            w.blocks.push_back(b);
        }
        // Singletons come after all blocks, so the items of each block keep consecutive ids.
        std::vector<std::pair<QJsonObject, Vars>> singles;
        ExpandItems(w.obj.value("singletons").toArray(), w.vars, 0, &singles, where);
        for (auto& sv : singles) {
            PropEntry s;
            s.id = uint16_t(next++);
            s.obj = sv.first;
            s.vars = sv.second;
            s.where = QStringLiteral("%1, singleton property %2").arg(where).arg(s.id);
            const int t = TypeField(s.obj, s.vars, s.where);
            if (t < 0)
                errors << QStringLiteral("%1: a singleton needs a \"type\"").arg(s.where);
            s.type = uint8_t(qMax(t, 0));
            AddName(w, TextField(s.obj, "name", QString(), s.vars, s.where), s.id, s.where);
            w.props.push_back(s);
        }
        // Ids have 16 bits. At this point next is also the number of properties including property
        // 0, and it is capped below so that the cast cannot wrap.
        if (next > 65535)
            errors << QStringLiteral("%1: %2 properties are too many").arg(where).arg(next);
        w.total = uint16_t(qMin(next, 65535));
        // An "id" in the model does not assign anything. It is compared with the id from the
        // layout, so an entry that has shifted is noticed.
        for (const PropEntry& s : w.props) {
            if (!s.obj.contains("id"))
                continue;
            const qint64 want = IntField(s.obj, "id", -1, 0, 65535, s.vars, s.where);
            if (want != s.id)
                errors << QStringLiteral("%1: the model says id %2 but the layout gives %3")
                              .arg(s.where).arg(want).arg(s.id);
        }
    }

    // Turns a field value into a number: a JSON number, a numeric text, or a reference to a name
    // of the same module with an optional prefix that selects what is returned. It relies on
    // Layout having filled in the names and blocks of the module.
    bool Resolve(const ModuleWork& w, uint8_t proc, const QJsonValue& v, qint64* out, QString* e)
    {
        if (v.isDouble()) {
            *out = qint64(v.toDouble());
            return true;
        }
        QString text = v.toString().trimmed();
        bool ok = false;
        *out = text.toLongLong(&ok, 0);
        // Base 0 lets the text choose its notation, so "0x10" is 16.
        if (ok)
            return true;
        // For property 300 of module 2 on processor 1, "@name" gives 300 and "guid:@name" gives
        // 0x0102012C.
        enum { Id, Guid, StreamGuid, StreamNo } kind = Id;
        if (text.startsWith("guid:")) {
            kind = Guid;
            text = text.mid(5);
        } else if (text.startsWith("stream:")) {
            kind = StreamGuid;
            text = text.mid(7);
        } else if (text.startsWith("streamno:")) {
            kind = StreamNo;
            text = text.mid(9);
        }
        if (!text.startsWith('@')) {
            *e = QStringLiteral("'%1' is neither a number nor a reference").arg(v.toString());
            return false;
        }
        const auto it = w.names.constFind(text.mid(1));
        if (it == w.names.cend()) {
            *e = QStringLiteral("unknown name '%1'").arg(text);
            return false;
        }
        const uint16_t id = *it;
        switch (kind) {
        case Id:
            *out = id;
            return true;
        case Guid:
            *out = SimModel::Guid(proc, w.id, id);
            return true;
        case StreamGuid:
        case StreamNo: {
            if (w.streamBlock < 0) {
                *e = QStringLiteral("'%1': the module has no output streams").arg(text);
                return false;
            }
            const BlockEntry& b = w.blocks[size_t(w.streamBlock)];
            // Only ids inside the first stream block have a stream number, so any other name fails
            // with the stream prefixes.
            if (id < b.first || id >= b.first + b.count) {
                *e = QStringLiteral("'%1' is not an output stream").arg(text);
                return false;
            }
            // Stream numbers start at 1: with the block's first id at 40, property 42 is stream 3.
            // On processor 1, module 2, "streamno:" gives 3 and "stream:" gives 0x01020300.
            const int s = id - b.first + 1;
            *out = kind == StreamNo ? s : qint64(SimModel::StreamGuid(proc, w.id, uint8_t(s)));
            return true;
        }
        }
        return false;
    }

    // Joins the encoder with this module's names and the entry's variables. The resolver refers to
    // w by reference and lives only as long as this call's context. An empty packet means failure;
    // it is reported here and returned, so the slot stays empty until the error check in Build.
    QByteArray EncodeEntry(const ModuleWork& w, uint8_t proc, uint16_t id, uint8_t type,
                          const QJsonObject& obj, const Vars& vars, const QString& where)
    {
        SimPropertyEncoder::Context ctx;
        ctx.vars = vars;
        ctx.resolve = [this, &w, proc](const QJsonValue& v, qint64* out, QString* e) {
            return Resolve(w, proc, v, out, e);
        };
        QString e;
        const QByteArray pkt = SimPropertyEncoder::Encode(proc, w.id, id, type, obj, ctx, &e);
        if (pkt.isEmpty())
            errors << QStringLiteral("%1: %2").arg(where, e);
        return pkt;
    }

    // Reads the signal recipe of one physical channel. Numbers out of range leave an error and a
    // usable default, so the rest of the recipe is still checked.
    SimWaveform Waveform(const QJsonObject& phys, const Vars& vars, uint32_t guid, const QString& where)
    {
        if (!phys.contains("signal"))
            return SimSignal::DefaultWaveform(mModel->seed, guid);
        SimWaveform w;
        // The multiplier is odd, so different GUIDs enter Mix as different values under one seed.
        // The same seed and GUID always give the same input, which keeps the noise repeatable.
        w.noiseKey = SimSignal::Mix(mModel->seed ^ (uint64_t(guid) * 0xD1B54A32D192ED03ULL));
        const QJsonObject s = phys.value("signal").toObject();
        const QString at = where + QStringLiteral(", signal");
        w.dc = int32_t(IntField(s, "dc", 0, -32768, 32767, vars, at));
        w.noise = int32_t(IntField(s, "noise", 0, 0, 16384, vars, at));
        for (const QJsonValue& sv : s.value("sines").toArray()) {
            const QJsonObject so = sv.toObject();
            SimWaveform::Sine sine;
            const double hz = RealField(so, "hz", 0, vars, at);
            if (hz < 0 || hz > 15000)
                errors << QStringLiteral("%1: sine of %2 Hz outside 0..15000").arg(at).arg(hz);
            // The frequency is clamped even after the error above, so that StepForHz gets a value
            // within the range.
            sine.step = SimSignal::StepForHz(qBound(0.0, hz, 15000.0));
            double cycles = RealField(so, "phase", 0, vars, at);
            // The negated comparison also catches NaN, and such a phase counts as 0.
            if (!(std::fabs(cycles) < 1e9))
                cycles = 0;
            // Keeps the fraction of a cycle and scales it to 2^32: 0.25 becomes 1073741824, and
            // -0.25 becomes 0.75 and so 3221225472. A fraction that rounds up to 2^32 wraps to 0,
            // which is the same phase.
            sine.phase = uint32_t(int64_t(std::llround((cycles - std::floor(cycles)) * 4294967296.0)));
            sine.amplitude = int32_t(IntField(so, "amplitude", 0, 0, 32767, vars, at));
            w.sines.push_back(sine);
        }
        if (s.value("spikes").isObject()) {
            const QJsonObject sp = s.value("spikes").toObject();
            // An omitted interval gives 0, which means no spikes. A given one must be at least as
            // long as one spike, so that a spike ends before the next begins.
            w.spikeInterval = uint32_t(IntField(sp, "interval", 0, SimWire::kSpikeSamples, 1LL << 31, vars, at));
            w.spikeOffset = uint32_t(IntField(sp, "offset", 0, 0, 1LL << 31, vars, at));
            w.spikeAmplitude = int32_t(IntField(sp, "amplitude", -800, -16000, 16000, vars, at));
            w.spikeUnits = uint8_t(IntField(sp, "units", 1, 1, 16, vars, at));
        }
        return w;
    }

    // Builds one processor: collects and sorts its modules, lays them all out, encodes blocks and
    // properties, and finally encodes the module descriptors. It adds the processor to the model
    // only at the end, so a failed layout leaves no half-built one behind.
    void BuildProcessor(const QJsonObject& po, const Vars& modelVars)
    {
        SimProcessorDef pd;
        const QString pwhere = QStringLiteral("processor");
        const qint64 pid = IntField(po, "id", 0, 1, 127, modelVars, pwhere);
        pd.id = uint8_t(pid);
        const QString where = QStringLiteral("processor %1").arg(pd.id);
        if (mModel->Processor(pd.id))
            errors << QStringLiteral("%1: the processor id is used twice").arg(where);
        Vars pvars = VarsOf(po.value("vars"), modelVars, where);
        // Inserted after the processor's own variables, so "proc" cannot be redefined there, and
        // those variables cannot use it either.
        pvars.insert("proc", pd.id);

        std::vector<ModuleWork> work;
        const QJsonArray mods = po.value("modules").toArray();
        for (int k = 0; k < mods.size(); ++k) {
            ModuleWork w;
            w.obj = ResolveTemplate(mods[k].toObject(), QStringLiteral("%1, module entry %2").arg(where).arg(k));
            const qint64 mid = IntField(w.obj, "id", -1, 0, 254, pvars, where);
            // A missing id and a rejected one both arrive as -1. The module is skipped, but the
            // remaining ones are still checked.
            if (mid < 0) {
                errors << QStringLiteral("%1, module entry %2: needs an \"id\" of 0 to 254").arg(where).arg(k);
                continue;
            }
            w.id = uint8_t(mid);
            Vars base = pvars;
            base.insert("mod", w.id);
            w.vars = VarsOf(w.obj.value("vars"), base, QStringLiteral("%1, module %2").arg(where).arg(w.id));
            // "mod" is set before the module's variables so that they can use it, and again here
            // so that they cannot replace it.
            w.vars.insert("mod", w.id);
            for (const ModuleWork& o : work)
                if (o.id == w.id)
                    errors << QStringLiteral("%1: module %2 appears twice").arg(where).arg(w.id);
            work.push_back(w);
        }
        // Gives the ascending order that SimProcessorDef promises. It also puts module 0 first,
        // and the later loop over the module descriptors counts on both lists having the same
        // order.
        std::sort(work.begin(), work.end(), [](const ModuleWork& a, const ModuleWork& b) { return a.id < b.id; });
        for (ModuleWork& w : work)
            Layout(w, QStringLiteral("%1, module %2").arg(where).arg(w.id));
        // Encoding needs ids and names from a complete layout. The layout errors of all modules
        // are gathered before this stop.
        if (!errors.isEmpty())
            return;

        // Module 0, which holds the processor descriptor, is not counted: modules 0, 1 and 2 give
        // 2.
        const int activeModules = int(work.size()) - 1;
        QJsonObject sync = po.value("sync").toObject();
        uint32_t clockGuid = 0;
        for (ModuleWork& w : work) {
            SimModuleDef md;
            md.id = w.id;
            md.names = w.names;
            // All slots exist from the start, so each packet goes straight to the index that
            // equals its id. Slot 0 stays empty until the last loop.
            md.props.resize(w.total);
            const QString mwhere = QStringLiteral("%1, module %2").arg(where).arg(w.id);
            for (size_t bi = 0; bi < w.blocks.size(); ++bi) {
                const BlockEntry& b = w.blocks[bi];
                QJsonObject fields;
                fields.insert("itemVendor", b.obj.value("vendor").toInt(1));
                fields.insert("itemType", b.type);
                fields.insert("count", b.count);
                fields.insert("first", b.first);
                // Only these fields are taken over from the model. The item type, count and first
                // id come from the layout, so they cannot contradict the items.
                for (const char* k : {"extendedInfo", "signalSource", "displayIdx", "label", "description", "flags"})
                    if (b.obj.contains(QLatin1String(k)))
                        fields.insert(QLatin1String(k), b.obj.value(QLatin1String(k)));
                md.props[bi + 1] = EncodeEntry(w, pd.id, uint16_t(bi + 1), SimWire::PropertyBlockDesc,
                                              fields, w.vars, b.where);
            }
            for (const PropEntry& s : w.props) {
                QJsonObject obj = s.obj;
                if (s.type == SimWire::ProcessorDesc) {
                    // The processor descriptor takes the processor's own fields.
                    auto fill = [&obj](const char* key, const QJsonValue& v) {
                        if (!obj.contains(QLatin1String(key)) && !v.isUndefined())
                            obj.insert(QLatin1String(key), v);
                    };
                    fill("networks", po.value("networks"));
                    // The processor entry's own fields win, as fill adds a value only where the
                    // key is absent. Without an explicit number, all active modules count as
                    // runnable.
                    fill("runnableModules", po.contains("runnableModules") ? po.value("runnableModules") : QJsonValue(activeModules));
                    fill("activeModules", activeModules);
                    for (const char* k : {"vendor", "model", "serialNumber", "label"})
                        fill(k, po.value(QLatin1String(k)));
                    fill("syncActive", sync.value("active"));
                    fill("syncRole", sync.value("role"));
                    fill("syncErrors", sync.value("errors"));
                    // Adds the error bit and keeps flags already written in the entry.
                    if (po.value("hardwareError").toBool())
                        obj.insert("flags", int(obj.value("flags").toInt() | SimWire::kFlagHardwareError));
                } else if (s.type == SimWire::ModuleDesc || s.type == SimWire::PropertyBlockDesc) {
                    errors << QStringLiteral("%1: module and block descriptors are generated, not written").arg(s.where);
                    continue;
                }
                md.props[s.id] = EncodeEntry(w, pd.id, s.id, s.type, obj, s.vars, s.where);
                if (IntField(s.obj, "pulse", 0, 0, 1, s.vars, s.where)) {
                    if (s.type != SimWire::Bool)
                        errors << QStringLiteral("%1: only a Bool can be a pulse").arg(s.where);
                    md.pulses.push_back(s.id);
                }
                if (IntField(s.obj, "readOnly", 0, 0, 1, s.vars, s.where))
                    md.readOnly.push_back(s.id);
                // The first clock domain of module 0 is used for the whole processor. Without one
                // the GUID stays 0.
                if (s.type == SimWire::ClockDomainDesc && w.id == 0 && !clockGuid)
                    clockGuid = SimModel::Guid(pd.id, 0, s.id);
                if (s.type == SimWire::PhysicalChannelDesc) {
                    const uint32_t guid = SimModel::Guid(pd.id, w.id, s.id);
                    // The index is taken before the waveform is appended, so it is the position
                    // the waveform is about to get.
                    mModel->waveformByGuid.insert(guid, int(mModel->waveforms.size()));
                    mModel->waveforms.push_back(Waveform(s.obj, s.vars, guid, s.where));
                }
            }
            md.label = TextField(w.obj, "label", QString(), w.vars, mwhere);
            pd.modules.push_back(md);
        }
        // Module descriptors last: they carry the counts, the packed size
        // and the clock domain of the processor.
        for (size_t k = 0; k < work.size(); ++k) {
            ModuleWork& w = work[k];
            SimModuleDef& md = pd.modules[k];
            const QString mwhere = QStringLiteral("%1, module %2").arg(where).arg(w.id);
            QJsonObject fields;
            fields.insert("moduleId", w.id);
            fields.insert("blockCount", int(w.blocks.size()));
            fields.insert("totalCount", w.total);
            fields.insert("label", md.label);
            fields.insert("vendorLabel", TextField(w.obj, "vendorLabel", po.value("vendor").toString(), w.vars, mwhere));
            fields.insert("softwareVersion",
                        TextField(w.obj, "softwareVersion", mRoot.value("softwareVersion").toString("1.14.3"), w.vars, mwhere));
            fields.insert("hardwareVersion", TextField(w.obj, "hardwareVersion", QString(), w.vars, mwhere));
            fields.insert("schemaVersion", TextField(w.obj, "schemaVersion", QStringLiteral("1.0"), w.vars, mwhere));
            fields.insert("vexaVersion", TextField(w.obj, "vexaVersion", QStringLiteral("Vexa 1.14"), w.vars, mwhere));
            for (const char* key : {"state", "processId", "vendorId", "moduleType"})
                if (w.obj.contains(QLatin1String(key)))
                    fields.insert(QLatin1String(key), w.obj.value(QLatin1String(key)));
            if (w.obj.value("hardwareError").toBool())
                fields.insert("flags", SimWire::kFlagHardwareError);
            const QJsonValue cd = w.obj.value("clockDomain");
            // A missing clock domain or "auto" takes the one found in module 0. Anything else goes
            // to the encoder as written.
            fields.insert("clockDomain", cd.isUndefined() || cd.toString() == "auto" ? QJsonValue(double(clockGuid)) : cd);
            fields.insert("moduleSize", 0);
            // The size in the descriptor includes the descriptor itself. It is therefore encoded
            // once with size 0 to learn its length, and again below with the sum, which relies on
            // both packets having the same length.
            QByteArray desc = EncodeEntry(w, pd.id, 0, SimWire::ModuleDesc, fields, w.vars, mwhere);
            int size = SimWire::RoundUp8(desc.size());
            for (size_t id = 1; id < md.props.size(); ++id)
                size += SimWire::RoundUp8(md.props[id].size());
            fields.insert("moduleSize", size);
            md.props[0] = EncodeEntry(w, pd.id, 0, SimWire::ModuleDesc, fields, w.vars, mwhere);
        }
        // BuildStreams later finds the layouts by processor id.
        mWork.insert(pd.id, work);
        mModel->processors.push_back(pd);
    }

    // Follows a signal upstream to a physical channel and returns its waveform index, or -1. A
    // signal names its source property and an index within it. If the source is an input
    // connection, the search goes on at the signal with the same index in the connected stream:
    // index 5 in a stream whose signals begin at property 200 leads to property 205.
    int TraceSource(const SimProcessorDef& p, const SimModuleDef& m, uint16_t sigId, int depth)
    {
        // The depth runs from 0 to 8, so at most nine signals are examined, and connections that
        // form a loop end in -1.
        if (depth > 8 || sigId >= m.props.size())
            return -1;
        const QByteArray& sig = m.props[sigId];
        if (sig.size() < 24 || uint8_t(sig[13]) != SimWire::SignalDesc)
            return -1;
        const uint8_t* s = reinterpret_cast<const uint8_t*>(sig.constData());
        const uint16_t src = SimWire::Get16(s, 16);
        const uint16_t index = SimWire::Get16(s, 18);
        if (src >= m.props.size() || m.props[src].size() < 16)
            return -1;
        const uint8_t* q = reinterpret_cast<const uint8_t*>(m.props[src].constData());
        if (q[13] == SimWire::PhysicalChannelDesc)
            return mModel->waveformByGuid.value(SimModel::Guid(p.id, m.id, src), -1);
        if (q[13] != SimWire::InputConnectionDesc)
            return -1;
        // Bytes 17 to 19 of the connection name the processor, module and stream that feed it. A
        // processor id the model does not have falls back to the processor of the current signal.
        const SimProcessorDef* sp = mModel->Processor(q[17]) ? mModel->Processor(q[17]) : &p;
        const SimModuleDef* sm = sp->Module(q[18]);
        if (!sm)
            return -1;
        const uint16_t desc = sm->StreamDescId(q[19]);
        if (!desc)
            return -1;
        const uint16_t first = SimWire::Get16(reinterpret_cast<const uint8_t*>(sm->props[desc].constData()), 18);
        return TraceSource(*sp, *sm, uint16_t(first + index), depth + 1);
    }

    // Creates the running description of each output stream. Type, period and signal range are
    // read back from the encoded descriptor, so they agree with the packet; the settings that
    // drive the simulator come from the JSON entry.
    void BuildStreams(SimProcessorDef& p, SimModuleDef& m)
    {
        const std::vector<ModuleWork>& work = mWork[p.id];
        const ModuleWork* w = nullptr;
        for (const ModuleWork& x : work)
            if (x.id == m.id)
                w = &x;
        // A module without stream descriptors has no streams, which is not an error.
        if (!w || w->streamBlock < 0)
            return;
        const BlockEntry& b = w->blocks[size_t(w->streamBlock)];
        for (uint16_t k = 0; k < b.count; ++k) {
            SimStreamDef s;
            s.number = uint8_t(qMin(k + 1, 255));
            s.descId = uint16_t(b.first + k);
            const QByteArray& d = m.props[s.descId];
            const uint8_t* q = reinterpret_cast<const uint8_t*>(d.constData());
            s.dataType = q[16];
            s.period = q[17];
            const uint16_t first = SimWire::Get16(q, 18);
            s.signalCount = SimWire::Get16(q, 20);
            // If no entry were found, the empty object below would let all fields take their
            // defaults.
            const PropEntry* entry = nullptr;
            for (const PropEntry& ps : w->props)
                if (ps.id == s.descId)
                    entry = &ps;
            const QString where = entry ? entry->where : QString();
            const QJsonObject o = entry ? entry->obj : QJsonObject();
            const Vars vars = entry ? entry->vars : Vars();
            s.alwaysOn = IntField(o, "alwaysOn", 0, 0, 1, vars, where) != 0;
            const QString content = TextField(o, "content", QStringLiteral("full"), vars, where);
            if (content != "full" && content != "lowpass" && content != "hwstatus")
                errors << QStringLiteral("%1: \"content\" is full, lowpass or hwstatus").arg(where);
            s.lowpass = content == "lowpass";
            s.hwStatus = content == "hwstatus";
            const QJsonObject dig = o.value("digital").toObject();
            // Both are in ticks and default to 0; an interval of 0 means the stream has no digital
            // events.
            s.digital.interval = uint32_t(IntField(dig, "interval", 0, 0, 1LL << 31, vars, where));
            s.digital.offset = uint32_t(IntField(dig, "offset", 0, 0, 1LL << 31, vars, where));
            s.packetBytes = SimWire::DataPacketBytes(s.dataType, s.signalCount);
            // Both lists get one element per signal, even when the signal has no switch (0) or no
            // source (-1), so index i means the same signal in each.
            for (uint16_t i = 0; i < s.signalCount; ++i) {
                const uint16_t sig = uint16_t(first + i);
                uint16_t onOff = 0;
                if (sig < m.props.size() && m.props[sig].size() >= 24 && uint8_t(m.props[sig][13]) == SimWire::SignalDesc)
                    onOff = SimWire::Get16(reinterpret_cast<const uint8_t*>(m.props[sig].constData()), 20);
                s.onOffIds.push_back(onOff);
                s.sources.push_back(TraceSource(p, m, sig, 0));
            }
            m.streams.push_back(s);
        }
    }

    // Entry i of the spike blocks belongs to the stream i places after the
    // module's first spike stream (as the suite's cache counts it); other
    // spike streams take the entry fed by the same physical channel.
    void BuildSpikeChannels(SimModuleDef& m)
    {
        using C = SimSpikeChannelDef;
        const char* const labels[] = {C::kThresholdBlock, C::kMirrorBlock, C::kAutoThresholdBlock, C::kHoopBlock};
        // A block that is not found leaves its count at 0, and the test against the count below
        // then gives id 0 for that setting.
        uint16_t first[4] = {}, count[4] = {};
        // The longest block decides the number of channels: counts of 8, 8, 0 and 8 give 8
        // channels, each without an auto-threshold id.
        size_t entries = 0;
        for (int k = 0; k < 4; ++k)
            if (m.FindBlockByLabel(labels[k], &first[k], &count[k]))
                entries = std::max<size_t>(entries, count[k]);
        if (!entries)
            return;
        m.spikeChannels.resize(entries);
        int firstSpike = -1;
        for (size_t k = 0; k < m.streams.size() && firstSpike < 0; ++k)
            if (m.streams[k].dataType == SimWire::Spike)
                firstSpike = int(k);
        for (size_t i = 0; i < entries; ++i) {
            C& c = m.spikeChannels[i];
            uint16_t* ids[] = {&c.thresholdId, &c.mirrorId, &c.autoId, &c.hoopId};
            for (int k = 0; k < 4; ++k)
                *ids[k] = i < count[k] ? uint16_t(first[k] + i) : 0;
            // With the first spike stream at index 2, entry 1 belongs to index 3. Without a spike
            // stream the cast wraps, but the next line tests firstSpike before s is used.
            const size_t s = size_t(firstSpike) + i;
            if (firstSpike < 0 || s >= m.streams.size() || m.streams[s].dataType != SimWire::Spike)
                continue;
            SimStreamDef& spike = m.streams[s];
            spike.spikeChannel = int(i);
            // The physical channel is taken from the stream's first signal.
            c.source = spike.sources.empty() ? -1 : spike.sources[0];
            c.factor = SimWire::GetF32(reinterpret_cast<const uint8_t*>(m.props[spike.descId].constData()), 24);
        }
        // This second pass needs the sources set by the first. Streams without a source are left
        // out, because -1 would otherwise match an entry that has no source either. If several
        // entries share a channel, the first one is taken.
        for (SimStreamDef& s : m.streams) {
            if (s.dataType != SimWire::Spike || s.spikeChannel >= 0 || s.sources.empty() || s.sources[0] < 0)
                continue;
            for (size_t i = 0; i < entries; ++i)
                if (m.spikeChannels[i].source == s.sources[0]) {
                    s.spikeChannel = int(i);
                    break;
                }
        }
    }

    // The impedance properties, the wireless transceiver's status, the
    // stimulation calibration status and the restart trigger, found by
    // their module-scope descriptors.
    static void BuildScopedFeatures(SimModuleDef& m)
    {
        // A label that is not found gives id 0, and Present() then reports the feature as absent.
        SimImpedanceDef& z = m.impedance;
        z.cycleId = m.ScopedProperty(SimImpedanceDef::kCycleLabel);
        z.controlId = m.ScopedProperty(SimImpedanceDef::kControlLabel);
        z.measId = m.ScopedProperty(SimImpedanceDef::kMeasurementsLabel);
        // The electrode count is the number of items in this block, and stays 0 if the module has
        // none.
        uint16_t first = 0, count = 0;
        if (m.FindBlockByLabel("Physical Descriptor Block", &first, &count))
            z.channels = count;
        m.wireless.statusId = m.ScopedProperty(SimWirelessDef::kStatusLabel);
        m.wireless.searchId = m.ScopedProperty(SimWirelessDef::kSearchLabel);
        m.stimCal.statusId = m.ScopedProperty(SimStimCalDef::kLabel);
        m.restartId = m.ScopedProperty(SimModuleDef::kRestartLabel);
    }

    // Does not own the model; the shared pointer in Build does, so it is valid only during that
    // call.
    SimModel* mModel = nullptr;
    QJsonObject mRoot;
    QJsonObject mTemplates;
    QJsonObject mFragments;
    static constexpr int kMaxFragmentDepth = 8;
    static constexpr size_t kMaxEntries = 65535;
    bool mRunaway = false;   // a nest of fragments or repeats was cut off
    int mFragmentDepth = 0;
    // Layouts by processor id, each list in ascending module id.
    QHash<uint8_t, std::vector<ModuleWork>> mWork;
};

} // namespace

QStringList SimModelLoader::BuiltInModels()
{
    InitModelResources();
    QStringList names;
    // Cutting the five characters of ".json" leaves the name that ReadSource accepts for a
    // built-in model.
    for (const QString& f : QDir(QStringLiteral(":/opxsim/models")).entryList({QStringLiteral("*.json")}))
        names << f.chopped(5);
    return names;
}

// An existing file comes before a built-in model of the same name. Only a bare name falls back to
// the resources: "demo" can become ":/opxsim/models/demo.json", while "dir/demo" and "demo.json"
// are taken as files only.
QByteArray SimModelLoader::ReadSource(const QString& source, QString* error)
{
    InitModelResources();
    QString path = source;
    if (!QFile::exists(path) && !source.contains('/') && !source.endsWith(".json"))
        path = QStringLiteral(":/opxsim/models/%1.json").arg(source);
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read model '%1': %2").arg(source, f.errorString());
        return QByteArray();
    }
    return f.readAll();
}

SimModelPtr SimModelLoader::Load(const QString& source, QStringList* errors)
{
    QString e;
    const QByteArray json = ReadSource(source, &e);
    // Empty data means either a failed read, which has set a message, or a file without content,
    // which needs one of its own.
    if (json.isEmpty()) {
        *errors << (e.isEmpty() ? QStringLiteral("model '%1' is empty").arg(source) : e);
        return nullptr;
    }
    return FromJson(json, errors);
}

SimModelPtr SimModelLoader::FromJson(const QByteArray& json, QStringList* errors)
{
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &pe);
    if (pe.error != QJsonParseError::NoError) {
        const int line = json.left(pe.offset).count('\n') + 1;
        *errors << QStringLiteral("model is not valid JSON: %1 at line %2").arg(pe.errorString()).arg(line);
        return nullptr;
    }
    if (!doc.isObject()) {
        *errors << QStringLiteral("model must be a JSON object");
        return nullptr;
    }
    return FromObject(doc.object(), errors);
}

// Adds to the caller's list without clearing it, so the null result and not the list tells whether
// this load failed. The list pointer must be valid even when the load succeeds.
SimModelPtr SimModelLoader::FromObject(const QJsonObject& root, QStringList* errors)
{
    Builder b;
    SimModelPtr m = b.Build(root);
    *errors << b.errors;
    return m;
}
