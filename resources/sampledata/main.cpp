// corvane_sampledata: writes the sample data set of the resource bundle at
// build time. The simulator's full model is catalogued in this process as
// the cache server catalogues it; the packets its seeded signals give (four
// raw and LFP channels of the first front end, their spike streams, the
// digital input) go into the rings tick by tick, and the suite's own
// recording writer records two seconds of them as sample_data_set.nev,
// .ns2 and .ns5, exactly as a live recording does.
//
//   corvane_sampledata <out dir>
#include "CorvaneFunctions.h"
#include "RecFileWriter.h"
#include "SimSignal.h"
#include "VexaCatalogFixture.h"
#include "VexaException.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>
#include <cstring>

namespace {

constexpr quint8 kProc = 1;
constexpr quint8 kModule = 2;    // processing module of the first front end
constexpr quint8 kDigital = 34;  // digital IO
constexpr quint32 kChannels = 4;
constexpr quint32 kFirstTick = 30000;
// Recording starts 600 ticks (20 ms) after the first packet, so data from before the start tick is
// already in the rings.
constexpr quint32 kStart = kFirstTick + 600;
constexpr quint32 kTicks = 2 * 30000;

int Fail(const QString& msg)
{
    std::fprintf(stderr, "corvane_sampledata: %s\n", qPrintable(msg));
    return 1;
}

// The data packets of the processor as it sends them: the header, the
// 16-bit packet counter, the payload from byte 12.
class Sender
{
public:
    Sender(VexaCatalogFixture& cache, const SimModel& model) : mCache(cache), mModel(model) {}

    // Wraps one payload in a packet and writes it to the cache. The low byte of the stream id is
    // not sent; the signal ids selected in main carry the channel index there.
    void Send(quint32 stream, quint32 t, const void* payload, int bytes)
    {
        // Rounds up to whole 4-byte words, since the first byte holds the length in words: a
        // 108-byte spike payload gives 120 bytes, stored as 30. That byte limits a packet to 255
        // words; the zero fill covers the padding.
        const int size = (12 + bytes + 3) / 4 * 4;
        QByteArray p(size, '\0');
        p[0] = char(size / 4);
        p[1] = char(stream >> 24);
        p[2] = char(stream >> 16);
        p[3] = char(stream >> 8);
        std::memcpy(p.data() + 4, &t, 4);
        // Counted per stream: a new stream starts from 0, so its first packet carries 1, and the
        // count wraps after 65535.
        const quint16 count = ++mCounters[stream];
        std::memcpy(p.data() + 10, &count, 2);
        // The heartbeat passes a null payload with length 0, which must not reach memcpy.
        if (bytes > 0)
            std::memcpy(p.data() + 12, payload, size_t(bytes));
        mCache.WriteData(reinterpret_cast<const VexaPacket*>(p.constData()));
    }

    // Gives null when the processor or the module is not in the model.
    const SimStreamDef* Stream(quint8 m, quint8 s) const
    {
        const SimProcessorDef* p = mModel.Processor(kProc);
        const SimModuleDef* mod = p ? p->Module(m) : nullptr;
        return mod ? mod->Stream(s) : nullptr;
    }
    const SimWaveform& Wave(const SimStreamDef& s, int i) const { return mModel.waveforms[size_t(s.sources[size_t(i)])]; }

    // Every packet of one tick: continuous streams on their period, spikes
    // and digital events at their times, the heartbeat every 150 ticks.
    void Tick(quint32 t, const QList<const SimStreamDef*>& spikes)
    {
        for (quint8 s : {quint8(1), quint8(2)}) {
            const SimStreamDef* d = Stream(kModule, s);
            if (t % d->period != 0)
                continue;
            // One packet carries one sample of each signal in the stream, in signal order, 2 bytes
            // apiece.
            std::vector<qint16> v(d->signalCount);
            for (int i = 0; i < d->signalCount; ++i)
                v[size_t(i)] = SimSignal::Sample(Wave(*d, i), t, d->lowpass);
            Send(SimModel::StreamGuid(kProc, kModule, s), t, v.data(), int(v.size() * 2));
        }
        for (const SimStreamDef* d : spikes) {
            quint8 unit = 0;
            const SimWaveform& w = Wave(*d, 0);
            if (!SimSignal::SpikeStart(w, t, &unit))
                continue;
            // 108 bytes are a 4-byte head, with the unit at 0 and the sample count at 2, followed
            // by 52 samples of 2 bytes.
            quint8 payload[108] = {};
            payload[0] = unit;
            const quint16 samples = 52;
            std::memcpy(payload + 2, &samples, 2);
            SimSignal::SpikeWaveform(w, t, reinterpret_cast<int16_t*>(payload + 4));
            Send(SimModel::StreamGuid(kProc, kModule, d->number), t, payload, int(sizeof payload));
        }
        const SimStreamDef* dig = Stream(kDigital, 1);
        quint32 at = 0;
        // An event found for another tick is skipped here; it goes out when the loop reaches its
        // own tick.
        if (SimSignal::NextDigitalEvent(dig->digital, t, &at) && at == t) {
            quint8 payload[16];
            SimSignal::DigitalEvent(dig->digital, t, payload);
            Send(SimModel::StreamGuid(kProc, kDigital, 1), t, payload, int(sizeof payload));
        }
        if (t % 150 == 0)
            Send(SimModel::StreamGuid(kProc, 0, 1), t, nullptr, 0);
    }

private:
    VexaCatalogFixture& mCache;
    const SimModel& mModel;
    QHash<quint32, quint16> mCounters;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2)
        return Fail(QStringLiteral("usage: corvane_sampledata <out dir>"));
    const QDir out(args[1]);
    if (!QDir().mkpath(out.path()))
        return Fail(QStringLiteral("cannot create [%1]").arg(out.path()));
    // Leftovers of an earlier run would otherwise satisfy the existence check at the end.
    for (const char* ext : {".nev", ".ns2", ".ns5", ".nevtimes"})
        QFile::remove(out.filePath(QStringLiteral("sample_data_set") + QLatin1String(ext)));

    QString error;
    const SimModelPtr model = VexaCatalogFixture::Model(QStringLiteral("full"), &error);
    if (!model)
        return Fail(error);
    std::unique_ptr<VexaCatalogFixture> cache;
    try {
        cache = std::make_unique<VexaCatalogFixture>();
    } catch (const VexaException& e) {
        return Fail(e.Messages().join(QLatin1Char(' ')));
    }
    if (!cache->LoadModel(*model, &error))
        return Fail(error);

    // The sender keeps references to the cache and the model, and the spike list points into the
    // model's streams, so both must outlive them.
    Sender sender(*cache, *model);
    QList<quint32> selected;
    QList<const SimStreamDef*> spikes;
    const SimModuleDef* mod = model->Processor(kProc)->Module(kModule);
    for (const SimStreamDef& d : mod->streams) {
        // Takes the first four streams of data type 2, in model order; fewer than four is an error
        // below.
        if (d.dataType == 2 && quint32(spikes.size()) < kChannels) {
            spikes << &d;
            selected << SimModel::StreamGuid(kProc, kModule, d.number);
        }
    }
    // A signal id is the stream id with the channel index in its low bits. This adds eight ids,
    // two for each of the four channels.
    for (quint32 c = 0; c < kChannels; ++c)
        selected << (SimModel::StreamGuid(kProc, kModule, 1) | c) << (SimModel::StreamGuid(kProc, kModule, 2) | c);
    const SimStreamDef* dig = sender.Stream(kDigital, 1);
    if (!dig || spikes.size() != int(kChannels))
        return Fail(QStringLiteral("the full model lacks the sample streams"));
    for (quint32 i = 0; i < dig->signalCount; ++i)
        selected << (SimModel::StreamGuid(kProc, kDigital, 1) | i);

    QStringList errors;
    quint32 latest = 0, flags = 0, format = 0;
    QHash<VexaReader*, quint64> readerTimes;
    qint64 elapsed = 0;
    quint8 largest = 0;
    int segment = 0;
    // The host hands the writer pointers to these locals. They are declared before the writer and
    // so are destroyed after it; keep that order.
    RecFileWriter::Host h;
    h.cache = cache.get();
    h.errors = &errors;
    h.latestDataTime = &latest;
    h.readerTimes = &readerTimes;
    h.elapsedMs = &elapsed;
    h.largestReaderPeriod = &largest;
    h.errorFlags = &flags;
    h.segment = &segment;
    h.fileFormat = &format;
    h.selectedSignals = &selected;
    h.recordingLabel = [] { return QStringLiteral("sample_data_set"); };
    const QString dir = out.absolutePath() + QLatin1Char('/');
    h.fileDirPath = [dir] { return dir; };
    h.comment = [] { return QStringLiteral("Corvane sample data set (simulated)"); };
    h.version = CorvaneVersion();
    RecFileWriter writer(h);
    if (!writer.Initialize())
        return Fail(QStringLiteral("no recording groups: %1").arg(errors.join(QStringLiteral("; "))));

    quint32 sent = kFirstTick;
    // Sends the ticks up to but not including the end and remembers the position, so successive
    // calls neither repeat nor skip a tick. The end must not lie behind the position, or the
    // unequal test would run on through the 32-bit wrap.
    const auto sendUntil = [&](quint32 end) {
        for (; sent != end; ++sent)
            sender.Tick(sent, spikes);
    };
    // Lets the writer read in up to 20 passes; a negative result ends them and counts as a
    // failure.
    const auto drain = [&]() {
        for (int i = 0; i < 20; ++i)
            if (writer.HandleStreamData(false) < 0)
                return false;
        return true;
    };
    // Sends ticks 30000 to 31199, so the start tick 30600 has data on both sides when the files
    // are opened.
    sendUntil(kStart + 600);
    quint32 start = kStart;
    bool ok = false;
    // The start tick is passed by pointer, so the writer can change it; a start moved from the
    // requested tick is treated as a failure.
    if (writer.StartFiles(&start, &ok) < 0 || !ok || start != kStart)
        return Fail(QStringLiteral("start failed: %1").arg(errors.join(QStringLiteral("; "))));
    // Sending and reading alternate in steps of 600 ticks, so the writer follows the data as in a
    // live recording. The last round ends at 91800, 1200 ticks past the stop tick 90600, so the
    // data around the stop has been sent before closing.
    for (quint32 t = kStart + 1200; t <= kStart + kTicks + 1200; t += 600) {
        sendUntil(t);
        if (!drain())
            return Fail(QStringLiteral("write failed: %1").arg(errors.join(QStringLiteral("; "))));
    }
    quint32 stop = kStart + kTicks;
    ok = true;
    writer.CloseFiles(&stop, &ok);
    // The error list has been collecting since the writer was set up, so a message from an earlier
    // step that still returned success also fails the run here.
    if (!ok || !errors.isEmpty())
        return Fail(QStringLiteral("close failed: %1").arg(errors.join(QStringLiteral("; "))));
    writer.ClearState();
    // Fails the build step if a file is absent even though the writer reported no error.
    for (const char* ext : {".nev", ".ns2", ".ns5"}) {
        if (!QFile::exists(out.filePath(QStringLiteral("sample_data_set") + QLatin1String(ext))))
            return Fail(QStringLiteral("missing sample_data_set%1").arg(QLatin1String(ext)));
    }
    return 0;
}
