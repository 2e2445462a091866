// Saved configurations restored to live networks: the simulator and the
// cache server host as child processes, this process attached as the
// saved-configuration manager's application would be. A file saved from
// the full model (each calibrated unit's calibration marked with a word of
// its own) is restored after a change; the simulator's request log shows
// what reached the instrument. The hardware changes (a front end added
// before the saved ones, one taken away, the two calibrated units swapped,
// a unit the file never saw) are each a new network on an edited model,
// since a hardware change stops the server's network. The small model
// serves the variants that bend the simulator: requests left unanswered,
// a clock that runs a minute between loading and starting.
#include "LiveNetwork.h"
#include "ModelEdits.h"
#include "RestoreTestSupport.h"
#include "VexaGlobals.h"
#include "VexaNetworkConfigHelper.h"
#include "VexaPropertyRecords.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <memory>

using H = VexaNetworkConfigHelper;

namespace {

using Network = TestUtil::LiveNetwork;

constexpr quint8 kProc = 1;
constexpr int kHandledWithinMs = 10000;
constexpr int kComboCurrentAt = kVexaPropertyOffset + int(offsetof(VexaComboBox, currentItem));
constexpr int kFirstWordAt = kVexaPropertyOffset + int(offsetof(VexaWordArray, words));
constexpr quint16 kSavedResolution = 0;   // the models' "Stim Resolution"
constexpr quint16 kChangedResolution = 3;
const QString kTheUnitNeverSeen = QStringLiteral("K70146-0999v3.17");

// Entries of the simulator's request log from a sequence number on.
QJsonArray RequestLog(Network& net, qint64 from)
{
    return net.sim.Run(QStringLiteral("requests %1 1000000").arg(from)).value(QStringLiteral("entries")).toArray();
}

// The sequence number the next entry will get (they count from 1).
qint64 RequestLogEnd(Network& net)
{
    return qint64(net.sim.Run(QStringLiteral("requests 0 1")).value(QStringLiteral("total")).toDouble()) + 1;
}

struct Change
{
    quint8 mod;
    quint16 id;
    QString result;
};

QList<Change> Changes(const QJsonArray& log)
{
    QList<Change> changes;
    for (const QJsonValue& v : log) {
        const QJsonObject e = v.toObject();
        if (e.value(QStringLiteral("kind")).toString() == QLatin1String("change"))
            changes.append(Change{quint8(e.value(QStringLiteral("mod")).toInt()),
                                  quint16(e.value(QStringLiteral("id")).toInt()),
                                  e.value(QStringLiteral("result")).toString()});
    }
    return changes;
}

int Malformed(const QJsonArray& log)
{
    int n = 0;
    for (const QJsonValue& v : log)
        n += v.toObject().value(QStringLiteral("kind")).toString() == QLatin1String("malformed");
    return n;
}

int CountOf(const QList<Change>& changes, quint8 mod, quint16 id)
{
    int n = 0;
    for (const Change& c : changes)
        n += c.mod == mod && c.id == id;
    return n;
}

// Every request went to a mutable property without the no-restore,
// inactive and hidden flags (one whose acknowledgement came late may have
// been asked again); the number of properties asked.
int OnlyRestorable(const VexaCache& cache, const QList<Change>& changes)
{
    QSet<quint32> asked;
    for (const Change& c : changes) {
        const quint32 guid = quint32(kProc) << 24 | quint32(c.mod) << 16 | c.id;
        EXPECT_EQ(cache.PropFlags(guid) & 0x000F, 0x0001) << "module " << int(c.mod) << " property " << c.id;
        asked.insert(guid);
    }
    return asked.size();
}

bool Applied(const QList<Change>& changes, quint8 mod, quint16 id)
{
    for (const Change& c : changes)
        if (c.mod == mod && c.id == id && c.result == QLatin1String("applied"))
            return true;
    return false;
}

quint16 Word(const VexaCache& cache, quint32 guid, int at)
{
    const QByteArray pkt = CachedPacket(cache, quint8(guid >> 24), quint8(guid >> 16), quint16(guid));
    if (pkt.size() < at + 2)
        return 0xFFFF;
    return quint16(quint8(pkt[at]) | quint8(pkt[at + 1]) << 8);
}

quint16 Resolution(const VexaCache& cache, quint8 mod)
{
    return Word(cache, cache.ModuleScopedPropTargetGUID(kProc, mod, QStringLiteral("Stim Resolution")),
                kComboCurrentAt);
}

// The instrument's "Stim Resolution" of a module changed, as a user would.
bool SetResolution(const VexaCache& cache, quint8 mod, quint16 item)
{
    const quint32 guid = cache.ModuleScopedPropTargetGUID(kProc, mod, QStringLiteral("Stim Resolution"));
    QByteArray pkt = CachedPacket(cache, kProc, mod, quint16(guid));
    if (pkt.size() < kComboCurrentAt + 2)
        return false;
    pkt[kComboCurrentAt] = char(item & 0xFF);
    pkt[kComboCurrentAt + 1] = char(item >> 8);
    const QByteArray part = pkt.mid(kVexaPropertyOffset);
    return cache.RequestPropChange(guid, reinterpret_cast<const quint8*>(part.constData()), part.size())
        && TestUtil::WaitUntil([&] { return Resolution(cache, mod) == item; }, 5000);
}

// Every calibration item of a module and the mark in its word 0.
QList<quint32> CalibrationGuids(const VexaCache& cache, quint8 mod)
{
    return cache.StimCalStatusGUIDs(kProc, mod) + cache.StimCalValueGUIDs(kProc, mod);
}

// A mark in all six calibration items.
QList<quint16> Every(quint16 mark)
{
    return QList<quint16>() << mark << mark << mark << mark << mark << mark;
}

// Word 0 of every calibration item of a module set to a mark, as a
// calibration of the unit's own would; false when it is not acknowledged.
bool SetMarks(const VexaCache& cache, quint8 mod, quint16 mark)
{
    for (quint32 guid : CalibrationGuids(cache, mod)) {
        QByteArray pkt = CachedPacket(cache, kProc, mod, quint16(guid));
        if (pkt.size() < kFirstWordAt + 2)
            return false;
        pkt[kFirstWordAt] = char(mark & 0xFF);
        pkt[kFirstWordAt + 1] = char(mark >> 8);
        const QByteArray part = pkt.mid(kVexaPropertyOffset);
        if (!cache.RequestPropChange(guid, reinterpret_cast<const quint8*>(part.constData()), part.size())
            || !TestUtil::WaitUntil([&] { return Word(cache, guid, kFirstWordAt) == mark; }, 5000))
            return false;
    }
    return !CalibrationGuids(cache, mod).isEmpty();
}

QList<quint16> Marks(const VexaCache& cache, quint8 mod)
{
    QList<quint16> marks;
    for (quint32 guid : CalibrationGuids(cache, mod))
        marks << Word(cache, guid, kFirstWordAt);
    return marks;
}

// One restore of a file to a network, as the saved-configuration manager
// runs it; the request log of the run is kept.
struct Restored
{
    bool loaded = false;
    QStringList warnings;
    QList<bool> handled;
    QJsonArray log;
};

Restored Restore(Network& net, const QString& file, const std::function<void()>& beforeStart = {})
{
    Restored r;
    const qint64 from = RequestLogEnd(net);
    H restore(net.client.get());
    if (!restore.Load(file, net.client.get()))
        return r;
    r.loaded = true;
    r.warnings = restore.mWarnings;
    if (beforeStart)
        beforeStart();
    RestoreOutcome outcome(&restore);
    if (!restore.Start())
        return r;
    outcome.WaitHandled(kHandledWithinMs);
    r.handled = outcome.handled;
    // Late answers to the last requests settle first.
    TestUtil::WaitUntil([] { return false; }, 300);
    r.log = RequestLog(net, from);
    return r;
}

// The full model with marked calibrations as saved, once per run: module
// 3's items marked 3333 and module 7's 7777. One network runs at a time
// (they share the machine-wide ports of the test's namespace): the one the
// file was saved from stays up until an edited one starts.
class RestoreSession : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        InitAppGlobals(5, 0);
        sDir = new QTemporaryDir;
    }
    static void TearDownTestSuite()
    {
        sNet.reset();
        delete sDir;
    }

    // The network the file is saved from, with the file saved.
    static Network* SavedNetwork(std::string* why)
    {
        if (sNet)
            return sNet.get();
        auto net = std::make_unique<Network>();
        if (!net->Start(QStringLiteral("full"), why))
            return nullptr;
        if (!SetMarks(*net->client, 3, 3333) || !SetMarks(*net->client, 7, 7777)) {
            *why = "calibrations not marked";
            return nullptr;
        }
        const QString file = sDir->filePath(QStringLiteral("saved.wfg"));
        if (sFile.isEmpty() && !H::SaveNetworkConfig(net->client.get(), file, QStringLiteral("marked calibrations"))) {
            *why = "not saved";
            return nullptr;
        }
        sFile = file;
        sNet = std::move(net);
        return sNet.get();
    }
    static QString SavedFile(std::string* why)
    {
        if (sFile.isEmpty() && !SavedNetwork(why))
            return QString();
        return sFile;
    }
    // A new network on an edited full model, once the file is saved.
    static bool StartEdited(Network* net, const QTemporaryDir& dir, ModelFile model, std::string* why)
    {
        if (SavedFile(why).isEmpty())
            return false;
        sNet.reset();
        const QString path = model.Write(dir);
        return !path.isEmpty() && net->Start(path, why);
    }

    static QTemporaryDir* sDir;
    static std::unique_ptr<Network> sNet;
    static QString sFile;
};

QTemporaryDir* RestoreSession::sDir = nullptr;
std::unique_ptr<Network> RestoreSession::sNet;
QString RestoreSession::sFile;

} // namespace

TEST_F(RestoreSession, ChangedPropertyTakesItsSavedValueAgain)
{
    std::string why;
    Network* net = SavedNetwork(&why);
    ASSERT_TRUE(net) << why;
    VexaClient* client = net->client.get();
    ASSERT_TRUE(SetResolution(*client, 1, kChangedResolution));
    QStringList errors;
    QStringList warnings;
    EXPECT_EQ(H::Compare(sFile, client, &errors, &warnings), 0);

    const Restored r = Restore(*net, sFile);
    EXPECT_TRUE(r.warnings.isEmpty()) << r.warnings.join('\n').toStdString();
    ASSERT_EQ(r.handled, QList<bool>{true});
    EXPECT_EQ(Resolution(*client, 1), kSavedResolution);

    const QList<Change> changes = Changes(r.log);
    const quint32 p = client->ModuleScopedPropTargetGUID(kProc, 1, QStringLiteral("Stim Resolution"));
    EXPECT_TRUE(Applied(changes, 1, quint16(p)));
    EXPECT_EQ(Malformed(r.log), 0);
    EXPECT_GT(OnlyRestorable(*client, changes), 100);
}

TEST_F(RestoreSession, FrontEndAddedBeforeTheSavedOnesShiftsTheirIds)
{
    // A front end on port B slot 3 takes ids 1 and 2; the saved modules
    // 1 to 8 are now 3 to 10.
    QTemporaryDir dir;
    Network net;
    std::string why;
    ASSERT_TRUE(StartEdited(&net, dir,
                            ModelFile(QStringLiteral("full"))
                                .Modules([](QJsonArray& modules) {
                                    for (int i = 0; i < modules.size(); ++i) {
                                        QJsonObject m = modules.at(i).toObject();
                                        const int id = m.value(QStringLiteral("id")).toInt();
                                        if (id >= 1 && id <= 8)
                                            m.insert(QStringLiteral("id"), id + 2);
                                        modules.replace(i, m);
                                    }
                                })
                                .Modules(AddFrontEnd(1, 1, 2, 128, QStringLiteral("garrit2+stim front end"),
                                                     QStringLiteral("K70116"), QStringLiteral("0105"))),
                            &why))
        << why;
    VexaClient* client = net.client.get();
    // The saved front end on port A slot 2.
    ASSERT_TRUE(SetResolution(*client, 5, kChangedResolution));

    const Restored r = Restore(net, sFile);
    EXPECT_TRUE(r.warnings.isEmpty()) << r.warnings.join('\n').toStdString();
    ASSERT_EQ(r.handled, QList<bool>{true});
    EXPECT_EQ(Resolution(*client, 5), kSavedResolution);
    for (const Change& c : Changes(r.log))
        EXPECT_TRUE(c.mod != 1 && c.mod != 2) << "module " << int(c.mod) << " property " << c.id;
}

TEST_F(RestoreSession, FrontEndTakenAwayIsLeftOutWithAWarning)
{
    // Port B slot 1 (modules 5 and 6) is empty now.
    QTemporaryDir dir;
    Network net;
    std::string why;
    ASSERT_TRUE(StartEdited(&net, dir, ModelFile(QStringLiteral("full")).Modules([](QJsonArray& modules) {
        for (int i = modules.size() - 1; i >= 0; --i) {
            const int id = modules.at(i).toObject().value(QStringLiteral("id")).toInt();
            if (id == 5 || id == 6)
                modules.removeAt(i);
        }
    }),
                            &why))
        << why;

    const Restored r = Restore(net, sFile);
    EXPECT_EQ(r.warnings,
              (QStringList{"Module [5] of processor [1] matches no connected module and is not restored",
                           "Module [6] of processor [1] matches no connected module and is not restored"}));
    ASSERT_EQ(r.handled, QList<bool>{true});
    const QList<Change> changes = Changes(r.log);
    for (const Change& c : changes)
        EXPECT_TRUE(c.mod != 5 && c.mod != 6) << "module " << int(c.mod) << " property " << c.id;
    EXPECT_GT(OnlyRestorable(*net.client, changes), 100);
}

TEST_F(RestoreSession, SwappedUnitsTakeTheirOwnCalibrationFromTheOtherPlace)
{
    // Each calibrated unit moves to the other's place with everything of
    // its own, and holds another calibration now (marks 1 and 2).
    const QJsonArray saved = QJsonDocument::fromJson(ReadAll(TestUtil::SourcePath(
                                                         QStringLiteral("simulator/models/full.json"))))
                                 .object()
                                 .value(QStringLiteral("processors"))
                                 .toArray()
                                 .at(0)
                                 .toObject()
                                 .value(QStringLiteral("modules"))
                                 .toArray();
    auto unitOf = [&saved](int id) {
        QJsonObject vars = VarsOf(saved, id);
        for (const char* place : {"port", "slot", "chanBase"})
            vars.remove(QLatin1String(place));
        return vars;
    };
    QTemporaryDir dir;
    Network net;
    std::string why;
    ASSERT_TRUE(StartEdited(&net, dir,
                            ModelFile(QStringLiteral("full")).Modules(SetVars(3, unitOf(7))).Modules(SetVars(7, unitOf(3))),
                            &why))
        << why;
    VexaClient* client = net.client.get();
    ASSERT_EQ(client->ModuleKnSn(kProc, 3), QStringLiteral("K70146-0104"));
    ASSERT_TRUE(SetMarks(*client, 3, 1));
    ASSERT_TRUE(SetMarks(*client, 7, 2));

    const Restored r = Restore(net, sFile);
    for (const QString& w : r.warnings)
        EXPECT_FALSE(w.startsWith(QLatin1String("Cannot restore stim calibration"))) << w.toStdString();
    ASSERT_EQ(r.handled, QList<bool>{true});
    EXPECT_EQ(Marks(*client, 3), Every(7777));
    EXPECT_EQ(Marks(*client, 7), Every(3333));
}

TEST_F(RestoreSession, UnitTheFileNeverSawKeepsItsCalibration)
{
    // Port B slot 2 holds another unit of the same part number.
    QTemporaryDir dir;
    Network net;
    std::string why;
    ASSERT_TRUE(StartEdited(&net, dir, ModelFile(QStringLiteral("full")).Modules(SetVars(7, {{"serial", "0999"}})), &why)) << why;
    VexaClient* client = net.client.get();
    ASSERT_TRUE(SetMarks(*client, 7, 9));
    ASSERT_TRUE(SetResolution(*client, 7, kChangedResolution));

    const Restored r = Restore(net, sFile);
    const QString warning = QStringLiteral("Cannot restore stim calibration for front end [%1]").arg(kTheUnitNeverSeen);
    QStringList six;
    for (int i = 0; i < 6; ++i)
        six << warning;
    EXPECT_EQ(r.warnings, six);
    ASSERT_EQ(r.handled, QList<bool>{true});
    EXPECT_EQ(Marks(*client, 7), Every(9));
    const QList<Change> changes = Changes(r.log);
    for (quint32 guid : CalibrationGuids(*client, 7))
        EXPECT_EQ(CountOf(changes, 7, quint16(guid)), 0) << "property " << (guid & 0xFFFF);
    // The rest of the unit's settings are restored.
    EXPECT_EQ(Resolution(*client, 7), kSavedResolution);
}

// ---------------------------------------------------------------------------
// The small model: requests left unanswered, a clock running a minute on.

namespace {

class SmallRestore : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InitAppGlobals(5, 0);
        std::string why;
        ASSERT_TRUE(mNet.Start(QStringLiteral("small"), &why)) << why;
        mFile = mDir.filePath(QStringLiteral("small.wfg"));
        ASSERT_TRUE(H::SaveNetworkConfig(mNet.client.get(), mFile, QString()));
        ASSERT_TRUE(SetResolution(*mNet.client, 1, kChangedResolution));
        mP = quint16(mNet.client->ModuleScopedPropTargetGUID(kProc, 1, QStringLiteral("Stim Resolution")));
    }
    // The simulator loses every request for P; false when it cannot.
    bool DropP()
    {
        return mNet.sim.Run(QStringLiteral("change drop 1 %1").arg(mP)).value(QStringLiteral("ok")).toBool();
    }
    int RequestsForP(qint64 from) { return CountOf(Changes(RequestLog(mNet, from)), 1, mP); }

    Network mNet;
    QTemporaryDir mDir;
    QString mFile;
    quint16 mP = 0;
};

} // namespace

TEST_F(SmallRestore, UnansweredPropertySentFourTimesThenStopDestroy)
{
    if (!DropP())
        GTEST_SKIP() << "this simulator cannot leave a property's requests unanswered (\"change drop\")";

    // Sent, resent three times, then given up: not restored.
    const Restored r = Restore(mNet, mFile);
    ASSERT_EQ(r.handled, QList<bool>{false});
    EXPECT_EQ(CountOf(Changes(r.log), 1, mP), 4);
    EXPECT_EQ(Resolution(*mNet.client, 1), kChangedResolution);

    // Stopped after the first resend: the pass ends, the result is false.
    qint64 from = RequestLogEnd(mNet);
    {
        H restore(mNet.client.get());
        ASSERT_TRUE(restore.Load(mFile, mNet.client.get()));
        RestoreOutcome outcome(&restore);
        ASSERT_TRUE(restore.Start());
        EXPECT_FALSE(restore.Start());
        ASSERT_TRUE(TestUtil::WaitUntil([&] { return RequestsForP(from) >= 2; }, 5000));
        restore.Stop();
        ASSERT_TRUE(outcome.WaitHandled(3000));
        EXPECT_EQ(outcome.handled, QList<bool>{false});
        EXPECT_LE(RequestsForP(from), 3);
        EXPECT_FALSE(restore.Start());  // the request was served
    }

    // Destroyed while running: it returns at once and says nothing more.
    from = RequestLogEnd(mNet);
    auto restore = std::make_unique<H>(mNet.client.get());
    ASSERT_TRUE(restore->Load(mFile, mNet.client.get()));
    RestoreOutcome outcome(restore.get());
    ASSERT_TRUE(restore->Start());
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return RequestsForP(from) >= 1; }, 5000));
    QElapsedTimer destroying;
    destroying.start();
    restore.reset();
    EXPECT_LT(destroying.elapsed(), 2000);
    TestUtil::WaitUntil([] { return false; }, 500);
    EXPECT_TRUE(outcome.handled.isEmpty());
    EXPECT_EQ(outcome.endings, 0);
}

TEST_F(SmallRestore, ClockRunningAMinuteBeforeTheStartNeedsNoResend)
{
    const qint64 from = RequestLogEnd(mNet);
    auto ticks = [this] { return qint64(mNet.sim.Run(QStringLiteral("status")).value(QStringLiteral("ticks")).toDouble()); };
    const Restored r = Restore(mNet, mFile, [&] {
        // 61 simulated seconds at a raised rate: a jump would be a reset.
        const qint64 loaded = ticks();
        ASSERT_TRUE(mNet.sim.Run(QStringLiteral("clock rate 30")).value(QStringLiteral("ok")).toBool());
        EXPECT_TRUE(TestUtil::WaitUntil([&] { return ticks() >= loaded + 61 * 30000; }, 20000));
        ASSERT_TRUE(mNet.sim.Run(QStringLiteral("clock rate 1")).value(QStringLiteral("ok")).toBool());
    });

    ASSERT_EQ(r.handled, QList<bool>{true});
    EXPECT_EQ(Resolution(*mNet.client, 1), kSavedResolution);
    EXPECT_EQ(RequestsForP(from), 1);
}
