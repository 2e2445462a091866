// The whole suite beside CPU hogs, for as long as asked (ten minutes by
// default): the simulator streams the full model; Corvane runs with every
// spike preview published (ticked in its instrument tree, as a user does),
// Unit Mosaic launched from its applications page and Wave Lens opened from
// a view of Unit Mosaic (xdotool on an X display of the benchmark's own),
// and a recording of everything Corvane records by default. Beside them
// `stress-ng --cpu` keeps every core the benchmark may use busy twice over
// (--hogs, by default twice the cores of its affinity). The simulator stands
// in for an instrument, which has processors of its own: --sim-cpus puts it
// on other cores than the suite's.
//
// Counted over the measured time, which the simulator's clock brackets
// (paused for a moment at each end, so that nothing is on its way when the
// counts are taken): per stream, the packets the simulator sent, the
// packets the cache server wrote into the stream's ring and the losses the
// server counted on arrival (gaps in the stream); the datagrams the kernel
// dropped on the data socket; the recording's reader overruns and data gaps
// (Corvane's log); every box Corvane and the viewers showed (each window
// other than the three main windows); and, from the files, every
// continuous file's data packets (segments) and fill values. The baseline
// is the simulator's own count of what it sent in the same run. Any loss
// (a packet, a segment more, a fill value, a box, a tick the simulator
// skipped) makes the exit code 3.
//
// Runs in a network and IPC namespace of its own (it starts itself again
// there), with a temporary home and temporary folder, which it leaves
// nothing in.
//
//   taskset -c 11-14 bench_suite_intake [--seconds 600] [--hogs N] [--sim-cpus 9,10] [--send-threads 2]
//                                       [--keep DIR]
#include "BenchIsolation.h"
#include "FileSaveUI.h"
#include "RemoteRecordingPanel.h"
#include "SimControlClient.h"
#include "VexaCache.h"
#include "VexaClient.h"
#include "VexaException.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"
#include "VexaReader.h"
#include "VexaSignalMetadata.h"
#include "VexaSignalSet.h"
#include "VexaWriter.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace {

using BenchIsolation::kIsolatedEnv;
using TestUtil::SimControlClient;
const int kStartMs = 120000;
// Modules of the full model, processor descriptor's module 0 included.
const int kFullModules = 15;

struct Options
{
    int seconds = 600;
    int hogs = -1;  // -1: twice the cores of the affinity
    QString simCpus;
    int sendThreads = 2;
    QString keep;
};

QString Arg(const QStringList& args, const QString& name)
{
    const int i = args.indexOf(name);
    return i >= 0 && i + 1 < args.size() ? args[i + 1] : QString();
}

bool Wait(const std::function<bool()>& pred, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(20);
    }
    return true;
}

void Sleep(int ms)
{
    Wait([] { return false; }, ms);
}

int AffinityCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

QString LoadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 2) : QString();
}

double Load1()
{
    return LoadAverage().section(QLatin1Char(' '), 0, 0).toDouble();
}

// A child process that ends with the benchmark.
class Child
{
public:
    ~Child() { Stop(); }
    bool Start(const QString& program, const QStringList& args, const QProcessEnvironment& env,
               const QString& log = QString())
    {
        mProcess.setProcessEnvironment(env);
        const QString to = log.isEmpty() ? QProcess::nullDevice() : log;
        mProcess.setStandardOutputFile(to);
        mProcess.setStandardErrorFile(to);
        mProcess.start(program, args);
        return mProcess.waitForStarted(10000);
    }
    void Stop(int graceMs = 15000)
    {
        if (mProcess.state() == QProcess::NotRunning)
            return;
        mProcess.terminate();
        if (!mProcess.waitForFinished(graceMs)) {
            mProcess.kill();
            mProcess.waitForFinished(5000);
        }
    }
    QProcess& Process() { return mProcess; }
    bool Running() const { return mProcess.state() == QProcess::Running; }
    // Waits until what the child printed on its standard output, read into
    // out, holds the text.
    bool WaitOutput(const QByteArray& text, QByteArray* out, int ms)
    {
        return Wait(
            [&] {
                *out += mProcess.readAllStandardOutput();
                return out->contains(text);
            },
            ms);
    }

private:
    QProcess mProcess;
};

// ---- The X display and the user's clicks ----

bool Xdo(const QStringList& args, QByteArray* out = nullptr)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    if (!p.waitForFinished(10000))
        return false;
    if (out)
        *out = p.readAllStandardOutput();
    return p.exitCode() == 0;
}

// The visible window whose title matches, or empty.
QString FindWindow(const QString& title, int ms)
{
    QString id;
    Wait(
        [&] {
            QByteArray out;
            if (Xdo({"search", "--onlyvisible", "--name", title}, &out))
                id = QString::fromLatin1(out.trimmed().split('\n').value(0));
            return !id.isEmpty();
        },
        ms);
    return id;
}

// Every box the user sees: each visible window with a title other than the
// programs' own main windows, counted once per appearance from
// StartCounting on (one already up then is not counted).
class BoxWatch
{
public:
    void SetMainWindows(const QStringList& ids) { mMain = ids; }
    void StartCounting() { mCounting = true; }
    // Looks at the screen once; the new boxes, as "title" lines.
    QStringList Poll()
    {
        QByteArray out;
        Xdo({"search", "--onlyvisible", "--name", "."}, &out);
        QMap<QString, QString> now;
        for (const QByteArray& line : out.trimmed().split('\n')) {
            const QString id = QString::fromLatin1(line.trimmed());
            if (id.isEmpty() || mMain.contains(id))
                continue;
            QByteArray name;
            if (Xdo({"getwindowname", id}, &name) && !name.trimmed().isEmpty())
                now.insert(id, QString::fromUtf8(name.trimmed()));
        }
        QStringList appeared;
        for (auto it = now.cbegin(); it != now.cend(); ++it)
            if (mUp.value(it.key()) != it.value()) {
                appeared << it.value();
                if (mCounting)
                    ++mCounts[it.value()];
            }
        mUp = now;
        return appeared;
    }
    int Total() const
    {
        int n = 0;
        for (int c : mCounts)
            n += c;
        return n;
    }
    // "3 "Corvane Stream Error", 1 "Unit Mosaic Warning Message"", or "none".
    QString Summary() const
    {
        QStringList parts;
        for (auto it = mCounts.cbegin(); it != mCounts.cend(); ++it)
            parts << QStringLiteral("%1 \"%2\"").arg(it.value()).arg(it.key());
        return parts.isEmpty() ? QStringLiteral("none") : parts.join(QStringLiteral(", "));
    }

private:
    QStringList mMain;
    bool mCounting = false;
    QMap<QString, QString> mUp;  // window id to title
    QMap<QString, int> mCounts;  // title to appearances
};

bool Click(const QString& window, int x, int y, int clicks = 1)
{
    Xdo({"windowraise", window});
    return Xdo({"mousemove", "--window", window, QString::number(x), QString::number(y), "click", "--repeat",
                QString::number(clicks), "--delay", "80", "1"});
}

// ---- Counters ----

struct StreamCount
{
    QString name;
    quint64 sent = 0;      // by the simulator
    quint64 ring = 0;      // written into the stream's ring (fixed-size rings)
    quint64 gaps = 0;      // the server's count of packets missing on arrival
    bool counted = false;  // the ring's packets can be counted (a fixed-size ring)
    bool hasRing = false;
};

using Counts = std::map<quint32, StreamCount>;

// The packets a fixed-size ring holds after `written` bytes: every lap of B
// bytes holds the same slots.
quint64 FixedPackets(const VexaWriter* w)
{
    const quint64 b = w->catalog.bufferSize, f = w->catalog.fixedPacketSize;
    const quint64 written = VexaShm::LoadAcquire(w->bytesWritten);
    return b && f ? written / b * w->SlotCount() + written % b / f : 0;
}

Counts Snapshot(SimControlClient& sim, VexaClient* client, std::map<quint32, std::unique_ptr<VexaReader>>& readers)
{
    Counts c;
    const QJsonArray streams = sim.Run(QStringLiteral("stats")).value(QStringLiteral("streams")).toArray();
    for (const QJsonValue& v : streams) {
        const QJsonObject o = v.toObject();
        const quint32 guid = quint32(o.value(QStringLiteral("guid")).toDouble());
        StreamCount& s = c[guid];
        s.name = o.value(QStringLiteral("stream")).toString();
        s.sent = quint64(o.value(QStringLiteral("sent")).toDouble());
        std::unique_ptr<VexaReader>& r = readers[guid];
        if (!r)
            r.reset(client->NewStreamReader(guid));
        if (r && r->Writer()) {
            const VexaWriter* w = r->Writer();
            s.hasRing = true;
            s.counted = w->IsFixedSize();
            s.ring = s.counted ? FixedPackets(w) : 0;
            s.gaps = VexaShm::Load(w->missingPackets);
        }
    }
    return c;
}

struct Kernel
{
    quint64 socketDrops = 0;   // the data socket's (/proc/net/udp, port 2046)
    quint64 rcvbufErrors = 0;  // every UDP socket of the namespace (/proc/net/snmp)
    int rxQueue = 0;           // bytes waiting on the data socket now
};

Kernel ReadKernel()
{
    Kernel k;
    QFile udp(QStringLiteral("/proc/net/udp"));
    if (udp.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : udp.readAll().split('\n')) {
            const QList<QByteArray> f = line.simplified().split(' ');
            if (f.size() < 13 || !f[1].endsWith(":07FE"))
                continue;
            k.socketDrops += f[12].toULongLong();
            k.rxQueue = qMax(k.rxQueue, int(f[4].split(':').value(1).toUInt(nullptr, 16)));
        }
    }
    QFile snmp(QStringLiteral("/proc/net/snmp"));
    if (snmp.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> lines = snmp.readAll().split('\n');
        for (int i = 0; i + 1 < lines.size(); ++i) {
            if (!lines[i].startsWith("Udp:") || !lines[i + 1].startsWith("Udp:"))
                continue;
            const QList<QByteArray> names = lines[i].simplified().split(' ');
            const QList<QByteArray> values = lines[i + 1].simplified().split(' ');
            const int at = names.indexOf("RcvbufErrors");
            if (at > 0 && at < values.size())
                k.rcvbufErrors = values[at].toULongLong();
            break;
        }
    }
    return k;
}

// ---- The recording's files and Corvane's logs ----

struct NsxSummary
{
    bool ok = false;
    int packets = 0;
    quint32 channels = 0;
    quint32 period = 0;
    quint64 frames = 0;
    quint64 fillSamples = 0;
};

NsxSummary ReadNsx(const QString& path)
{
    NsxSummary s;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return s;
    const QByteArray head = f.read(314);
    if (head.size() < 314 || !head.startsWith("NEURALCD"))
        return s;
    quint32 headerBytes;
    std::memcpy(&headerBytes, head.constData() + 10, 4);
    std::memcpy(&s.period, head.constData() + 286, 4);
    std::memcpy(&s.channels, head.constData() + 310, 4);
    if (!f.seek(headerBytes) || s.channels == 0)
        return s;
    std::vector<qint16> block(1 << 20);
    for (;;) {
        char ph[9];
        if (f.read(ph, 9) != 9 || ph[0] != 1)
            break;
        quint32 points;
        std::memcpy(&points, ph + 5, 4);
        ++s.packets;
        s.frames += points;
        quint64 left = quint64(points) * s.channels;
        while (left > 0) {
            const quint64 n = std::min<quint64>(left, block.size());
            if (f.read(reinterpret_cast<char*>(block.data()), qint64(n * 2)) != qint64(n * 2))
                return s;
            s.fillSamples += quint64(std::count(block.begin(), block.begin() + qint64(n), qint16(-32768)));
            left -= n;
        }
    }
    s.ok = true;
    return s;
}

int CountInLogs(const QString& home, const QByteArray& needle)
{
    int n = 0;
    QDirIterator it(home + QStringLiteral("/Corvane/logFiles"), {QStringLiteral("*.log")}, QDir::Files);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly))
            n += f.readAll().count(needle);
    }
    return n;
}

// The sizes of Corvane's logs now, so that what they gain later can be read.
QMap<QString, qint64> LogSizes(const QString& home)
{
    QMap<QString, qint64> sizes;
    QDirIterator it(home + QStringLiteral("/Corvane/logFiles"), {QStringLiteral("*.log")}, QDir::Files);
    while (it.hasNext()) {
        const QString path = it.next();
        sizes.insert(path, QFileInfo(path).size());
    }
    return sizes;
}

// The longest pause between two passes of the server's heartbeat that
// Corvane logged since the sizes were taken (it logs those over 250 ms).
int LongestHeartbeatPause(const QString& home, const QMap<QString, qint64>& since)
{
    static const QRegularExpression pause(QStringLiteral("\\[(\\d+)\\] msec between successive calls"));
    int longest = 0;
    QDirIterator it(home + QStringLiteral("/Corvane/logFiles"), {QStringLiteral("*.log")}, QDir::Files);
    while (it.hasNext()) {
        QFile f(it.next());
        if (!f.open(QIODevice::ReadOnly) || !f.seek(since.value(f.fileName(), 0)))
            continue;
        auto m = pause.globalMatch(QString::fromUtf8(f.readAll()));
        while (m.hasNext())
            longest = std::max(longest, m.next().captured(1).toInt());
    }
    return longest;
}

QString Ini(const QString& home, const QString& application)
{
    return home + QStringLiteral("/.config/Velmar/") + application + QStringLiteral(".ini");
}

} // namespace

int main(int argc, char** argv)
{
    BenchIsolation::ReexecIsolated(argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");  // the benchmark's own panel is never shown
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    Options opt;
    if (!Arg(args, "--seconds").isEmpty())
        opt.seconds = std::max(10, Arg(args, "--seconds").toInt());
    if (!Arg(args, "--hogs").isEmpty())
        opt.hogs = std::max(0, Arg(args, "--hogs").toInt());
    if (opt.hogs < 0)
        opt.hogs = 2 * AffinityCores();
    opt.simCpus = Arg(args, "--sim-cpus");
    if (!Arg(args, "--send-threads").isEmpty())
        opt.sendThreads = std::max(1, Arg(args, "--send-threads").toInt());
    opt.keep = Arg(args, "--keep");
    const QString bin = QCoreApplication::applicationDirPath();
    const QString apps = QDir(bin + QStringLiteral("/../apps")).canonicalPath();
    if (!qEnvironmentVariableIsSet(kIsolatedEnv))
        std::printf("warning: no network namespace of its own; the ports of the machine are used\n");

    QTemporaryDir tmp;
    const QString home = tmp.path() + QStringLiteral("/home");
    QDir().mkpath(home);
    // Shared memory leaves its key files (qipc_*) in the temporary folder of
    // every process that attaches: all of this run's go into its own, which
    // goes with it. Every process of the run must use the same folder, or
    // their keys differ.
    const QString tmpFolder = tmp.path() + QStringLiteral("/tmp");
    QDir().mkpath(tmpFolder);
    qputenv("TMPDIR", QFile::encodeName(tmpFolder));
    QDir().mkpath(tmp.path() + QStringLiteral("/run"));
    QFile::setPermissions(tmp.path() + QStringLiteral("/run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                                     QFileDevice::ExeOwner);
    const QString recDir = opt.keep.isEmpty() ? tmp.path() + QStringLiteral("/rec") : opt.keep;
    QDir().mkpath(recDir);

    // The display: Xvfb picks a free number and says which.
    Child xvfb;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QString::fromLatin1(kIsolatedEnv));
    // Only the first line of standard output is read: everything else goes
    // to files, or a full pipe would stop the child.
    xvfb.Process().setStandardErrorFile(tmp.path() + QStringLiteral("/xvfb.err"));
    xvfb.Process().start(QStringLiteral("Xvfb"), {"-displayfd", "1", "-screen", "0", "1920x1080x24", "-nolisten",
                                                  "tcp", "-noreset", "+extension", "GLX"});
    QByteArray number;
    if (!xvfb.WaitOutput("\n", &number, 20000)) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    const QString display = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
    qputenv("DISPLAY", display.toLatin1());
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), tmp.path() + QStringLiteral("/run"));
    env.insert(QStringLiteral("TMPDIR"), tmpFolder);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));

    std::printf("suite intake under load: %d s measured, %d CPU hogs on the %d cores of this process%s; load "
                "average %s at the start\n",
                opt.seconds, opt.hogs, AffinityCores(),
                opt.simCpus.isEmpty() ? "" : qPrintable(QStringLiteral(", simulator on cores ") + opt.simCpus),
                qPrintable(LoadAverage()));
    std::fflush(stdout);

    // The instrument.
    Child sim;
    QStringList simArgs{"--model", "full", "--mode", "localhost", "--control-port", "0", "--send-threads",
                        QString::number(opt.sendThreads)};
    // As an instrument's own processors keep its pace, the simulator's
    // threads keep theirs: a real-time priority where this process may give
    // one (a starved simulator falls behind its clock, then skips ahead).
    QString simProgram = bin + QStringLiteral("/opxsim");
    if (!opt.simCpus.isEmpty()) {
        simArgs.prepend(simProgram);
        simArgs.prepend(opt.simCpus);
        simArgs.prepend(QStringLiteral("-c"));
        simProgram = QStringLiteral("taskset");
    }
    const bool simRealTime = QProcess::execute(QStringLiteral("chrt"), {"-r", "1", "true"}) == 0;
    if (simRealTime) {
        simArgs.prepend(simProgram);
        simArgs.prepend(QStringLiteral("1"));
        simArgs.prepend(QStringLiteral("-r"));
        simProgram = QStringLiteral("chrt");
    }
    sim.Process().setStandardErrorFile(tmp.path() + QStringLiteral("/opxsim.err"));
    sim.Process().setProcessEnvironment(env);
    sim.Process().start(simProgram, simArgs);
    QByteArray ready;
    if (!sim.WaitOutput("control port", &ready, 20000)) {
        std::fprintf(stderr, "the simulator did not start: %s\n", ready.constData());
        return 1;
    }
    const quint16 controlPort =
        quint16(QRegularExpression(QStringLiteral("control port (\\d+)")).match(QString::fromLatin1(ready)).captured(1).toUInt());
    SimControlClient control;
    if (!control.Connect(controlPort)) {
        std::fprintf(stderr, "no control port\n");
        return 1;
    }

    // Corvane, as a user starts it against a local instrument.
    Child corvane;
    if (!corvane.Start(apps + QStringLiteral("/Corvane.app/Contents/MacOS/Corvane"), {"-l", "-u"}, env,
                       tmp.path() + QStringLiteral("/corvane.out"))) {
        std::fprintf(stderr, "Corvane did not start\n");
        return 1;
    }
    QString prefix;
    Wait(
        [&] {
            prefix = QSettings(Ini(home, QStringLiteral("Corvane")), QSettings::IniFormat)
                         .value(QStringLiteral("Key_LastShmemPrefix"))
                         .toString();
            return !prefix.isEmpty();
        },
        kStartMs);
    // A client maps the catalogs that exist when it attaches: it attaches
    // once the processor and its modules are discovered, as the programs
    // Corvane starts do.
    std::unique_ptr<VexaClient> client;
    QString attachError;
    const bool discovered = Wait(
        [&] {
            try {
                client = std::make_unique<VexaClient>(prefix, 5);
            } catch (const VexaException& e) {
                attachError = e.Messages().join(QLatin1Char('|'));
                return false;
            }
            if (client->ProcIsDiscoverd(1) && client->ModuleIDs(1).size() >= kFullModules)
                return true;
            client.reset();
            QThread::msleep(1000);
            return false;
        },
        kStartMs);
    if (!discovered) {
        std::fprintf(stderr, "the processor was not discovered: %s\n", qPrintable(attachError));
        return 1;
    }
    const QString main = FindWindow(QStringLiteral("^Corvane$"), kStartMs);
    if (main.isEmpty()) {
        std::fprintf(stderr, "no Corvane window\n");
        return 1;
    }
    Sleep(3000);

    // Every spike preview published: the "SpkPreview" box of the instrument
    // page's signal tree, as a user ticks it.
    Click(main, 163, 471);
    VexaSignalSet set(client.get(), VexaSignalSet::NoneSelected, QList<quint32>());
    QList<quint32> previews;
    const auto unpublished = [&] {
        client->Update();
        set.Update(true);
        previews.clear();
        int off = 0;
        for (const VexaSignalMetadata* md : set.Signals()) {
            if (md->mTypeLabel != QLatin1String("SpkPreview"))
                continue;
            previews << md->mGUID;
            off += md->mPublished ? 0 : 1;
        }
        return off;
    };
    Wait([&] { return unpublished() >= 0 && !previews.isEmpty(); }, kStartMs);
    const bool ticked = Wait([&] { return unpublished() == 0; }, 20000);
    if (!ticked) {
        for (quint32 g : previews)
            set.SetPublished(g, true);
        Wait([&] { return unpublished() == 0; }, 20000);
    }
    std::printf("%lld spike previews published (%s), %d still off\n", qlonglong(previews.size()),
                ticked ? "ticked in the signal tree" : "through the signal set: the tick did not take", unpublished());

    // Unit Mosaic from the applications page (its name typed into the list,
    // then Return), Wave Lens from Unit Mosaic's first view.
    Click(main, 38, 140);
    Sleep(2000);
    Click(main, 147, 81);
    Xdo({"type", "--delay", "50", "Unit Mosaic"});
    Xdo({"key", "Return"});
    const QString mosaic = FindWindow(QStringLiteral("^Unit Mosaic"), kStartMs);
    Sleep(5000);
    QString lens;
    if (!mosaic.isEmpty()) {
        Click(mosaic, 32, 65, 2);
        lens = FindWindow(QStringLiteral("^Wave Lens"), kStartMs);
    }
    std::printf("Unit Mosaic %s, Wave Lens %s\n", mosaic.isEmpty() ? "did not open" : "open",
                lens.isEmpty() ? "did not open" : "open");
    std::fflush(stdout);
    if (mosaic.isEmpty() || lens.isEmpty()) {
        std::fprintf(stderr, "the viewers are part of the load: not measured without them\n");
        return 1;
    }
    // From now on every other window that shows is a box the user sees.
    BoxWatch boxes;
    boxes.SetMainWindows({main, mosaic, lens});
    for (const QString& title : boxes.Poll())
        std::printf("  box before the recording (not counted): \"%s\"\n", qPrintable(title));
    const auto watch = [&](int ms) {
        QElapsedTimer t;
        t.start();
        do {
            for (const QString& title : boxes.Poll())
                std::printf("  box: \"%s\"\n", qPrintable(title));
            Sleep(std::min<qint64>(1000, std::max<qint64>(0, ms - t.elapsed())));
        } while (t.elapsed() < ms);
    };

    // The recording, from a recording panel of this program's own on
    // Corvane's shared memory, as another program of the suite records.
    FileSaveUI panel(client.get());
    auto* start = panel.findChild<QPushButton*>(QStringLiteral("btn_Start"));
    auto* stop = panel.findChild<QPushButton*>(QStringLiteral("btn_Stop"));
    const auto update = [&] {
        client->Update();
        panel.Init();
        panel.Update();
    };
    const QString base = recDir + QStringLiteral("/suite");
    QElapsedTimer sent;
    const bool bound = Wait(
        [&] {
            update();
            return TestUtil::BindRemotePanel(panel, base, sent);
        },
        kStartMs);
    if (!bound) {
        std::fprintf(stderr, "the recording panel did not bind\n");
        return 1;
    }
    const auto status = [&] {
        update();
        return panel.TrialDesc() ? panel.TrialDesc()->status : 0u;
    };
    boxes.StartCounting();
    start->click();
    if (!Wait([&] { return status() == 2; }, 60000)) {
        std::fprintf(stderr, "the recording did not start\n");
        return 1;
    }

    // The hogs, then a moment to settle.
    Child hogs;
    if (opt.hogs > 0 &&
        !hogs.Start(QStringLiteral("stress-ng"), {"--cpu", QString::number(opt.hogs), "--quiet"}, env))
        std::printf("warning: stress-ng did not start; no CPU hogs\n");
    watch(5000);

    // The measured time, bracketed by the clock standing still for a moment.
    // The clock stands still for well under the time after which Corvane
    // takes the instrument for offline (the rings' time): the readers of the
    // count are made beforehand.
    std::map<quint32, std::unique_ptr<VexaReader>> readers;
    Snapshot(control, client.get(), readers);
    const auto lagSkipped = [&] {
        return quint64(control.Run(QStringLiteral("stats"))
                           .value(QStringLiteral("counters"))
                           .toObject()
                           .value(QStringLiteral("lagSkippedTicks"))
                           .toDouble());
    };
    const auto bracket = [&] {
        control.Run(QStringLiteral("clock pause"));
        Sleep(300);
        return Snapshot(control, client.get(), readers);
    };
    const quint64 skipped0 = lagSkipped();
    const Counts before = bracket();
    const Kernel kernel0 = ReadKernel();
    const int overruns0 = CountInLogs(home, "was Overrun");
    const int gapLines0 = CountInLogs(home, "had Data Gap");
    const int offline0 = CountInLogs(home, "Instrument is Offline");
    const QMap<QString, qint64> logs0 = LogSizes(home);
    control.Run(QStringLiteral("clock resume"));
    const QString load0 = LoadAverage();
    double loadMin = Load1(), loadMax = loadMin;
    int rxMax = 0;
    int notRecording = 0;  // seconds in which the recording did not record
    QElapsedTimer measured;
    measured.start();
    qint64 lastReport = 0;
    while (measured.elapsed() < qint64(opt.seconds) * 1000) {
        watch(1000);
        rxMax = qMax(rxMax, ReadKernel().rxQueue);
        loadMin = std::min(loadMin, Load1());
        loadMax = std::max(loadMax, Load1());
        notRecording += status() == 2 ? 0 : 1;
        if (measured.elapsed() - lastReport >= 60000) {
            lastReport = measured.elapsed();
            std::printf("  %3lld s: load average %s, recording status %u\n", measured.elapsed() / 1000,
                        qPrintable(LoadAverage()), status());
            std::fflush(stdout);
        }
    }
    const Counts after = bracket();
    const Kernel kernel1 = ReadKernel();
    control.Run(QStringLiteral("clock resume"));
    watch(1000);
    const QString load1 = LoadAverage();
    hogs.Stop();
    const quint64 skipped = lagSkipped() - skipped0;
    const quint64 maxLag = quint64(control.Run(QStringLiteral("status")).value(QStringLiteral("maxLagTicks")).toDouble());
    stop->click();
    for (QElapsedTimer t; !t.isValid() || (status() != 1 && t.elapsed() < 120000);) {
        if (!t.isValid())
            t.start();
        watch(500);
    }
    watch(2000);  // a box that comes with the end of the recording
    const int overruns = CountInLogs(home, "was Overrun") - overruns0;
    const int gapLines = CountInLogs(home, "had Data Gap") - gapLines0;
    const int offline = CountInLogs(home, "Instrument is Offline") - offline0;
    const int heartbeatPause = LongestHeartbeatPause(home, logs0);

    // Per stream: sent, taken into the ring, lost.
    std::printf("\nper stream (measured %d s; packets):\n", opt.seconds);
    std::printf("  %-10s %12s %12s %10s %10s\n", "stream", "sent", "in ring", "lost", "gaps seen");
    quint64 sentAll = 0, ringAll = 0, lostAll = 0, gapsAll = 0, uncounted = 0;
    int streamsWithLoss = 0, streamsSent = 0;
    for (const auto& e : after) {
        const auto b = before.find(e.first);
        if (b == before.end() || !e.second.hasRing)
            continue;
        const quint64 sentN = e.second.sent - b->second.sent;
        if (sentN == 0)
            continue;
        const quint64 gaps = e.second.gaps - b->second.gaps;
        const quint64 ring = e.second.counted ? e.second.ring - b->second.ring : 0;
        const quint64 lost = e.second.counted ? (sentN > ring ? sentN - ring : 0) : gaps;
        sentAll += sentN;
        ringAll += ring;
        lostAll += lost;
        gapsAll += gaps;
        uncounted += e.second.counted ? 0 : sentN;
        streamsWithLoss += lost > 0 ? 1 : 0;
        ++streamsSent;
        if (lost > 0 || gaps > 0 || e.second.name.endsWith(QLatin1String(".1")))
            std::printf("  %-10s %12llu %12s %10llu %10llu\n", qPrintable(e.second.name), (unsigned long long)sentN,
                        e.second.counted ? qPrintable(QString::number(ring)) : "(events)", (unsigned long long)lost,
                        (unsigned long long)gaps);
    }
    std::printf("  (streams listed: those with a loss, and the first stream of each module)\n");
    std::printf("all %d streams: %llu packets sent (%.0f per second), %llu into fixed-size rings, %llu into event "
                "rings (counted by their gaps); lost %llu in %d streams\n",
                streamsSent, (unsigned long long)sentAll, double(sentAll) / opt.seconds, (unsigned long long)ringAll,
                (unsigned long long)uncounted, (unsigned long long)lostAll, streamsWithLoss);
    std::printf("where: kernel socket %llu datagrams dropped on the data socket (%llu UDP receive-buffer errors in "
                "the namespace; most waiting %d bytes); server: %llu packets lost between arriving and the ring "
                "beyond the gaps the server saw (%llu gaps seen); ring: %d reader overruns of the recording; reader: "
                "%d data gaps of the recording\n",
                (unsigned long long)(kernel1.socketDrops - kernel0.socketDrops),
                (unsigned long long)(kernel1.rcvbufErrors - kernel0.rcvbufErrors), rxMax,
                (unsigned long long)(lostAll > gapsAll ? lostAll - gapsAll : 0), (unsigned long long)gapsAll, overruns,
                gapLines);
    std::printf("simulator (%s): %llu ticks skipped behind its clock in the measured time, at most %.0f ms "
                "behind it%s; boxes shown (from the recording's start to its end): %s; instrument taken "
                "for offline %d times; recording not recording in %d s of the measured time; longest pause of Corvane's heartbeat %s\n",
                simRealTime ? "real-time priority" : "normal priority", (unsigned long long)skipped, maxLag / 30.0,
                skipped ? " (it did not get its cores: it never sent what it skipped, and the server counted gaps)"
                        : "",
                qPrintable(boxes.Summary()), offline, notRecording,
                heartbeatPause ? qPrintable(QStringLiteral("%1 ms").arg(heartbeatPause)) : "under 250 ms");

    // The recording's files.
    std::printf("recording files:\n");
    const QStringList files = QDir(recDir).entryList(QDir::Files, QDir::Name);
    int continuous = 0, splitOrFilled = 0;
    for (const QString& name : files) {
        const QString file = recDir + QLatin1Char('/') + name;
        if (QRegularExpression(QStringLiteral("\\.ns\\d$")).match(name).hasMatch()) {
            const NsxSummary s = ReadNsx(file);
            ++continuous;
            splitOrFilled += !s.ok || s.packets != 1 || s.fillSamples != 0 ? 1 : 0;
            std::printf("  %-14s %s %d segment(s), %u channels, %.1f s, %llu fill values\n", qPrintable(name),
                        s.ok ? "" : "(unreadable)", s.packets, s.channels,
                        double(s.frames) * s.period / 30000.0, (unsigned long long)s.fillSamples);
        } else {
            std::printf("  %-14s %lld bytes\n", qPrintable(name), QFileInfo(file).size());
        }
    }
    std::printf("load average %s at the start of the measured time, %s at its end (1-minute figure %.1f to %.1f)\n",
                qPrintable(load0), qPrintable(load1), loadMin, loadMax);
    std::fflush(stdout);

    // Any loss the user would see or find fails the run.
    QStringList losses;
    const auto lossIf = [&](bool lost, const QString& what) {
        if (lost)
            losses << what;
    };
    lossIf(lostAll != 0, QStringLiteral("%1 packets lost").arg(lostAll));
    lossIf(kernel1.socketDrops != kernel0.socketDrops, QStringLiteral("datagrams dropped by the kernel"));
    lossIf(overruns != 0, QStringLiteral("%1 reader overruns").arg(overruns));
    lossIf(gapLines != 0, QStringLiteral("%1 data gaps").arg(gapLines));
    lossIf(offline != 0, QStringLiteral("the instrument taken for offline %1 times").arg(offline));
    lossIf(continuous == 0, QStringLiteral("no continuous file"));
    lossIf(splitOrFilled != 0, QStringLiteral("%1 continuous files split, filled or unreadable").arg(splitOrFilled));
    lossIf(boxes.Total() != 0, QStringLiteral("boxes shown: %1").arg(boxes.Summary()));
    lossIf(skipped != 0, QStringLiteral("%1 ticks the simulator skipped").arg(skipped));
    lossIf(notRecording != 0, QStringLiteral("the recording stopped recording"));
    std::printf("result: %s\n", losses.isEmpty() ? "nothing lost" : qPrintable(QStringLiteral("LOSS: ") + losses.join(QStringLiteral("; "))));
    std::fflush(stdout);

    corvane.Stop(30000);
    control.Run(QStringLiteral("quit"));
    sim.Stop();
    xvfb.Stop();
    return losses.isEmpty() ? 0 : 3;
}
