// Stimulation configuration files (.stm) through the reader's steps: the
// section split, the front-end block parse, the comparison with the
// connected front ends and, for every resolution, the choice of front ends
// that take over the file's settings, applied to a pattern bank whose
// patterns the file then fills. Two fixed networks from the simulator's
// stimulation model: all its front ends (several models), and only its two
// K70146 units (one model). Whatever the file, nothing crashes or leaks, an
// identity is parsed once, a NoMatch is the only level that marks the file
// unusable, only connected stimulating front ends receive settings or
// patterns, and every step stored is a finite number above 0.
#include "../ModelHeapCache.h"
#include "SimModelLoader.h"
#include "StimConfigFile.h"
#include "StimPatternBank.h"
#include "StimScore.h"
#include "VexaLogger.h"

#include <QHash>
#include <QSet>

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

void Quiet(QtMsgType, const QMessageLogContext&, const QString&)
{
}

// The stimulation model with only the given modules of processor 1 (all
// when empty).
ModelHeapCache* Network(const QSet<int>& keep)
{
    auto* cache = new ModelHeapCache();
    QStringList errors;
    SimModelPtr model = SimModelLoader::Load(QStringLiteral("stim"), &errors);
    if (!model)
        std::abort();
    for (const SimProcessorDef& proc : model->processors) {
        for (const SimModuleDef& mod : proc.modules) {
            if (keep.isEmpty() || mod.id == 0 || keep.contains(mod.id))
                cache->SetModule(proc.id, mod.id, mod.props);
        }
    }
    return cache;
}

// A file's sections and its front-end blocks, read once for both
// networks and every resolution: as checked (with exhaust values), and as
// a choice takes them for the file's schema.
struct File
{
    StimConfigFile::Sections s;
    bool hasInfo = false;
    QList<StimConfigFile::FrontEnd> blocks;
    QList<StimConfigFile::FrontEnd> forChoice;
};

File Read(const uint8_t* data, size_t size)
{
    File f;
    f.s = StimConfigFile::Split(QString::fromLatin1(reinterpret_cast<const char*>(data), int(size)));
    f.blocks = StimConfigFile::ParseBlocks(f.s.hardware, true, &f.hasInfo);
    QSet<QString> identities;
    for (const StimConfigFile::FrontEnd& fe : qAsConst(f.blocks)) {
        if (identities.contains(fe.identity) || !std::isfinite(fe.step) || !std::isfinite(fe.exhaust))
            std::abort();
        identities.insert(fe.identity);
    }
    f.forChoice = StimConfigFile::SchemaVersion(f.s.schema) != 0 ? f.blocks
                                                                  : StimConfigFile::ParseBlocks(f.s.hardware, false);
    return f;
}

void Check(const VexaCache& cache, const File& f)
{
    const StimConfigFile::Sections& s = f.s;

    // The networks never change: their connected front ends are listed
    // once each, and the file is compared and chosen against that list
    // (each listing is a walk of every module).
    static QHash<const VexaCache*, QList<StimConfigFile::FrontEnd>> connectedOf;
    static QHash<const VexaCache*, QSet<quint32>> addressesOf;
    if (!connectedOf.contains(&cache)) {
        connectedOf.insert(&cache, StimConfigFile::Connected(cache));
        QSet<quint32>& set = addressesOf[&cache];
        for (const StimConfigFile::FrontEnd& fe : connectedOf[&cache])
            set.insert(fe.address);
    }
    const QList<StimConfigFile::FrontEnd>& listed = connectedOf[&cache];
    const QSet<quint32>& connected = addressesOf[&cache];

    QString conflict;
    bool usable = true;
    const StimConfigFile::Level level = StimConfigFile::Validate(listed, f.blocks, f.hasInfo, conflict, &usable);
    if (level < StimConfigFile::NoHardwareInfo || level > StimConfigFile::MatchByEither)
        std::abort();
    if (usable != (level != StimConfigFile::NoMatch) || (level == StimConfigFile::NoHardwareInfo && f.hasInfo))
        std::abort();

    for (int r = StimConfigFile::ResolveNone; r <= StimConfigFile::ResolveByPosition; ++r) {
        const StimConfigFile::Targets t =
            StimConfigFile::Choose(listed, f.forChoice, level, StimConfigFile::Resolve(r));
        if (r == StimConfigFile::ResolveNone && level != StimConfigFile::FullMatch && !t.map.isEmpty())
            std::abort();
        for (const StimConfigFile::FrontEnd& fe : t.frontEnds) {
            if (!connected.contains(fe.address) || !t.map.contains(fe.address))
                std::abort();
        }
        QMap<QString, float> steps;
        StimPatternBank bank(const_cast<VexaCache*>(&cache), steps);
        StimConfigFile::Apply(cache, bank, t.frontEnds, nullptr, nullptr);
        for (auto it = steps.constBegin(); it != steps.constEnd(); ++it) {
            if (!std::isfinite(it.value()) || it.value() <= 0)
                std::abort();
        }
        if (s.bank.isEmpty() || t.map.isEmpty())
            continue;
        StimScore score(const_cast<VexaCache*>(&cache), steps);
        QStringList errors;
        QStringList warnings;
        bank.LoadConfig(s.bank, t.map, errors, warnings, nullptr, true);
        score.LoadConfig(s.score, t.map, errors, warnings, &bank, true);
        for (unsigned int channel : bank.Channels()) {
            if (!t.map.contains(channel & 0xFFFFFF00u))
                std::abort();
        }
        score.Clear(false);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static ModelHeapCache* mixed = [] {
        qInstallMessageHandler(Quiet);
        VexaLogger::SetThreshold(VexaLogger::LOG_CORE);
        return Network({});
    }();
    static ModelHeapCache* oneModel = Network({5, 7});
    const File f = Read(data, size);
    Check(*mixed, f);
    Check(*oneModel, f);
    return 0;
}
