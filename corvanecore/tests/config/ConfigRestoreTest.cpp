// Restoring a saved configuration over the catalog fixture, with the
// requests caught on a relocated request-forward port and the instrument's
// acknowledgements written into the catalog as time stamps: datagram
// batching and resends, the acknowledgement window counted from the start
// of sending, a property whose type changed before the start, instruments
// that are not connected, a file that cannot be prepared, the position
// shift between firmware versions, and modules matched by place.
#include "ConfigTestSupport.h"
#include "CorvaneException.h"
#include "LookupTestSupport.h"
#include "ModelEdits.h"
#include "RestoreTestSupport.h"
#include "VexaCatalogFixture.h"
#include "VexaNetworkConfigHelper.h"
#include "VexaThreadRegistry.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QDomDocument>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using H = VexaNetworkConfigHelper;

namespace {

constexpr quint8 kProc = 1;
// The clock when the restore starts: more than a minute after the Load.
constexpr quint32 kStartClock = 61u * 30000u;
constexpr int kHandledWithinMs = 15000;

bool RestoreThreadRegistered()
{
    for (const QString& d : VexaThreadRegistry::ThreadDescriptions())
        if (d.contains(QStringLiteral("VexaNetworkConfigHelper @ ")))
            return true;
    return false;
}

// Processor 1 with module 0 alone, whose properties 3, 4 and 5 are
// restorable word arrays of 1,000, 400 and 100 bytes, saved as a file.
class ThreeArraysBase : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InitAppGlobals(5, 0);
        QString error;
        ASSERT_TRUE(mCache.AddModule(kProc, 0,
                                     Module0(QStringLiteral("K70110-00042"), 0, QStringLiteral("OPX 128"),
                                             {WordArray(486, 0x0001), WordArray(186, 0x0001), WordArray(36, 0x0001)}),
                                     &error))
            << error.toStdString();
        mPath = mDir.filePath(QStringLiteral("three.wfg"));
        ASSERT_TRUE(H::SaveNetworkConfig(&mCache, mPath, QString()));
    }
    // The request the restore makes of a property: the cached packet with
    // header bytes 1 to 7 zero.
    QByteArray Expected(quint16 id) const
    {
        QByteArray pkt = CachedPacket(mCache, kProc, 0, id);
        return pkt.replace(1, 7, QByteArray(7, '\0'));
    }
    // The instrument acknowledges a property at that time.
    void Acknowledge(quint16 id, quint32 time)
    {
        QByteArray pkt = CachedPacket(mCache, kProc, 0, id);
        TP::Put32(pkt, 4, time);
        ASSERT_TRUE(mCache.RewriteProperty(pkt));
    }
    void SetClock(quint32 ticks) { mCache.SetProcClock(kProc, ticks, QDateTime::currentMSecsSinceEpoch()); }
    static int CountOf(const QList<Request>& requests, quint16 id)
    {
        int n = 0;
        for (const Request& r : requests)
            n += r.id == id;
        return n;
    }

    VexaCatalogFixture mCache;
    QTemporaryDir mDir;
    QString mPath;
};

class ThreeArrays : public ThreeArraysBase
{
};

} // namespace

TEST_F(ThreeArrays, BatchedIntoDatagramsThenResentAloneThreeTimes)
{
    ForwardPortCatcher requests;
    H restore(&mCache);
    ASSERT_TRUE(restore.Load(mPath, &mCache));
    EXPECT_TRUE(restore.mWarnings.isEmpty());
    EXPECT_EQ(restore.mConfigFile, mPath);
    SetClock(kStartClock);
    Acknowledge(3, kStartClock + 30);  // the first is acknowledged, the others never

    RestoreOutcome outcome(&restore);
    ASSERT_TRUE(restore.Start());
    const QList<QByteArray> first = requests.Take(2);
    ASSERT_EQ(first.size(), 2);
    EXPECT_EQ(first[0].size(), 1400);
    EXPECT_EQ(first[0], Expected(3) + Expected(4));
    EXPECT_EQ(first[1], Expected(5));

    ASSERT_TRUE(outcome.WaitHandled(kHandledWithinMs));
    EXPECT_EQ(outcome.handled, QList<bool>{false});
    // In each of the three passes after the first sending, the two that
    // were not acknowledged go again, one per datagram; then none.
    const QList<QByteArray> resent = requests.Take(100, 300);
    QList<QByteArray> expected;
    for (int pass = 0; pass < 3; ++pass)
        expected << Expected(4) << Expected(5);
    EXPECT_EQ(resent, expected);
}

TEST_F(ThreeArrays, TypeChangedBeforeTheStartDropsOnlyThatProperty)
{
    ForwardPortCatcher requests;
    H restore(&mCache);
    ASSERT_TRUE(restore.Load(mPath, &mCache));
    // The instrument now holds an integer at property 4.
    QByteArray integer = TP::Int(7);
    TP::Put8(integer, 8, kProc);
    TP::Put8(integer, 9, 0);
    TP::Put16(integer, 10, 4);
    ASSERT_TRUE(mCache.RewriteProperty(integer));
    SetClock(kStartClock);
    Acknowledge(3, kStartClock + 1);
    Acknowledge(5, kStartClock + 1);

    RestoreOutcome outcome(&restore);
    ASSERT_TRUE(restore.Start());
    ASSERT_TRUE(outcome.WaitHandled(kHandledWithinMs));
    EXPECT_EQ(requests.Take(100, 300), QList<QByteArray>{Expected(3) + Expected(5)});
    // Not restored is not a success.
    EXPECT_EQ(outcome.handled, QList<bool>{false});
}

TEST_F(ThreeArrays, StopEndsAfterThePassAndDestructionCutsTheGraceShort)
{
    ForwardPortCatcher requests;
    SetClock(kStartClock);  // nothing will be acknowledged
    auto restore = std::make_unique<H>(&mCache);
    ASSERT_TRUE(restore->Load(mPath, &mCache));
    RestoreOutcome stopped(restore.get());
    ASSERT_TRUE(restore->Start());
    // The first sending (two datagrams) and the first pass's three resends;
    // a test thread starved past the next pass finds its resends too.
    const int sent = requests.Take(5, 5000).size();
    ASSERT_GE(sent, 5);
    restore->Stop();
    ASSERT_TRUE(stopped.WaitHandled(3000));
    EXPECT_EQ(stopped.handled, QList<bool>{false});
    // The pass under way ends whole, and none follows.
    const int total = sent + requests.Take(100, 300).size();
    EXPECT_EQ((total - 2) % 3, 0) << total << " requests: a pass was cut short";
    EXPECT_TRUE(requests.Take(100, 300).isEmpty());
    EXPECT_FALSE(restore->Start());  // served, and in its grace

    // Destroyed in its grace: at once, and it says nothing more.
    QElapsedTimer destroying;
    destroying.start();
    restore.reset();
    EXPECT_LT(destroying.elapsed(), 1000);

    // Destroyed while it sends and checks.
    restore = std::make_unique<H>(&mCache);
    ASSERT_TRUE(restore->Load(mPath, &mCache));
    RestoreOutcome running(restore.get());
    ASSERT_TRUE(restore->Start());
    ASSERT_EQ(requests.Take(2, 5000).size(), 2);
    destroying.restart();
    restore.reset();
    EXPECT_LT(destroying.elapsed(), 1000);
    EXPECT_FALSE(RestoreThreadRegistered());
    TestUtil::WaitUntil([] { return false; }, 300);
    EXPECT_EQ(stopped.endings, 0);
    EXPECT_TRUE(running.handled.isEmpty());
    EXPECT_EQ(running.endings, 0);
}

namespace {

struct AckRow
{
    const char* name;
    qint64 stampAfterStart;  // ticks after the clock at Start
    bool acknowledged;
};

void PrintTo(const AckRow& row, std::ostream* os)
{
    *os << row.name;
}

class AckWindow : public ThreeArraysBase, public ::testing::WithParamInterface<AckRow>
{
};

} // namespace

// Loaded at clock 0 and started more than a minute later: the window opens
// when sending starts, not when the file was loaded.
TEST_P(AckWindow, CountsFromTheStartOfSending)
{
    const AckRow& row = GetParam();
    ForwardPortCatcher requests;
    H restore(&mCache);
    SetClock(0);
    ASSERT_TRUE(restore.Load(mPath, &mCache));
    SetClock(kStartClock);
    Acknowledge(3, quint32(qint64(kStartClock) + row.stampAfterStart));
    Acknowledge(4, kStartClock + 1);
    Acknowledge(5, kStartClock + 1);

    RestoreOutcome outcome(&restore);
    ASSERT_TRUE(restore.Start());
    ASSERT_TRUE(outcome.WaitHandled(kHandledWithinMs));
    EXPECT_EQ(outcome.handled, QList<bool>{row.acknowledged});
    const QList<Request> sent = Requests(requests.Take(100, 300));
    EXPECT_EQ(CountOf(sent, 3), row.acknowledged ? 1 : 4);
    EXPECT_EQ(CountOf(sent, 4), 1);
    EXPECT_EQ(CountOf(sent, 5), 1);
}

INSTANTIATE_TEST_SUITE_P(Stamps, AckWindow,
                         ::testing::Values(AckRow{"one_tick_before_the_start", -1, false},
                                           AckRow{"at_the_start", 0, true},
                                           AckRow{"last_tick_of_the_minute", 1799999, true},
                                           AckRow{"a_minute_after_the_start", 1800000, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ThreeArrays, InstrumentNotConnectedIsLeftOutAndTheRequestEnds)
{
    // The same configuration saved from processor 2, which is not here.
    const QString other = mDir.filePath(QStringLiteral("other.wfg"));
    ASSERT_TRUE(WriteAll(other, ReadAll(mPath).replace("<vexa_id>1</vexa_id>", "<vexa_id>2</vexa_id>")));
    ForwardPortCatcher requests;
    H restore(&mCache);
    EXPECT_FALSE(restore.Start());  // nothing loaded
    ASSERT_TRUE(restore.Load(other, &mCache));
    const QStringList warning{QStringLiteral("Instrument [2] is not connected: its configuration is not restored")};
    EXPECT_EQ(restore.mWarnings, warning);
    // Failed loads change nothing.
    EXPECT_FALSE(restore.Load(mDir.filePath(QStringLiteral("missing.wfg")), &mCache));
    EXPECT_FALSE(restore.Load(mPath, nullptr));
    EXPECT_EQ(restore.mConfigFile, other);

    RestoreOutcome outcome(&restore);
    ASSERT_TRUE(restore.Start());
    EXPECT_FALSE(restore.Start());
    EXPECT_FALSE(restore.Load(mPath, &mCache));  // not while it runs
    EXPECT_TRUE(TestUtil::WaitUntil(RestoreThreadRegistered, 2000));
    ASSERT_TRUE(outcome.WaitHandled(5000));
    EXPECT_EQ(outcome.handled, QList<bool>{true});
    EXPECT_GE(outcome.handledAtMs, H::FirstPassDelayMsec - 50);
    ASSERT_TRUE(outcome.WaitEnding(H::EndingGraceMsec + 5000));
    EXPECT_GE(outcome.endingAtMs - outcome.handledAtMs, H::EndingGraceMsec - 500);
    EXPECT_TRUE(restore.wait(5000));
    EXPECT_FALSE(RestoreThreadRegistered());
    EXPECT_TRUE(requests.Quiet());

    // Served: a new Load comes first; its warnings are appended.
    EXPECT_FALSE(restore.Start());
    ASSERT_TRUE(restore.Load(mPath, &mCache));
    EXPECT_EQ(restore.mWarnings, warning);
    // Destroyed loaded but not started: its helpers go with it.
}

TEST_F(ThreeArrays, ModuleWithoutMatchReachesNoOtherModule)
{
    // Saved with a front end on port A slot 1 (module 1, whose properties
    // 3 to 5 are word arrays too) and its processing module 2.
    VexaCatalogFixture source;
    QString error;
    ASSERT_TRUE(source.AddModule(kProc, 0,
                                 Module0(QStringLiteral("K70110-00042"), 2, QStringLiteral("OPX 128"),
                                         {WordArray(486, 0x0001), WordArray(186, 0x0001), WordArray(36, 0x0001)}),
                                 &error))
        << error.toStdString();
    ModuleMaker frontEnd(QStringLiteral("garrit2+stim front end"), QStringLiteral("K70116-0101v3.17"), 1, 1);
    frontEnd.Block(Vexa::TypePhysicalChannelDesc, QStringLiteral("Physical Descriptor Block"),
                   {PhysChan(QStringLiteral("elec1"), 0, 0, 0)});
    for (quint16 words : {10, 20, 30})
        frontEnd.Single(WordArray(words, 0x0001));
    ASSERT_TRUE(source.AddModule(kProc, 1, frontEnd.Build(1), &error)) << error.toStdString();
    ASSERT_TRUE(source.AddModule(kProc, 2, ModuleMaker(QStringLiteral("processing"), QString(), 0, 2).Build(2), &error))
        << error.toStdString();
    const QString path = mDir.filePath(QStringLiteral("with_front_end.wfg"));
    ASSERT_TRUE(H::SaveNetworkConfig(&source, path, QString()));

    // Restored where only module 0 is: the front end's properties must not
    // land on module 0's of the same ids.
    ForwardPortCatcher requests;
    H restore(&mCache);
    ASSERT_TRUE(restore.Load(path, &mCache));
    EXPECT_EQ(restore.mWarnings,
              (QStringList{"Module [1] of processor [1] matches no connected module and is not restored",
                           "Module [2] of processor [1] matches no connected module and is not restored"}));
    SetClock(kStartClock);
    for (quint16 id : {3, 4, 5})
        Acknowledge(id, kStartClock + 1);
    RestoreOutcome outcome(&restore);
    ASSERT_TRUE(restore.Start());
    ASSERT_TRUE(outcome.WaitHandled(kHandledWithinMs));
    EXPECT_EQ(outcome.handled, QList<bool>{true});
    EXPECT_EQ(requests.Take(100, 300), (QList<QByteArray>{Expected(3) + Expected(4), Expected(5)}));
}

TEST_F(ThreeArrays, PropertyMissingFromTheFileFailsTheLoad)
{
    const QString bad = mDir.filePath(QStringLiteral("bad.wfg"));
    ASSERT_TRUE(QFile::copy(mPath, bad));
    ASSERT_TRUE(DropPacket(bad, kProc, 0, 4));
    H restore(&mCache);
    EXPECT_THROW(restore.Load(bad, &mCache), CorvaneException);
    EXPECT_FALSE(restore.Start());
}

// ---------------------------------------------------------------------------
// Firmware 1.4 and 1.5 files on software 1.6: in electrode front-end
// hardware modules (type 1), positions 273 and up moved one id up.

namespace {

struct ShiftRow
{
    const char* name;
    const char* firmware;  // of the file
    const char* software;  // of the connected processor
    bool shifted;
};

void PrintTo(const ShiftRow& row, std::ostream* os)
{
    *os << row.name;
}

class FirmwareShift : public ::testing::TestWithParam<ShiftRow>
{
protected:
    static void SetUpTestSuite()
    {
        InitAppGlobals(5, 0);
        sDir = new QTemporaryDir;
        // Front ends and the analog module padded beyond position 274.
        const QJsonObject pads{{"repeat", 300},
                               {"item", QJsonObject{{"type", "Int"},
                                                    {"name", "pad[{i}]"},
                                                    {"value", "{i}"},
                                                    {"min", 0},
                                                    {"max", 1000}}}};
        sModel = ModelFile(QStringLiteral("full"))
                     .Template(QStringLiteral("fe32"),
                               [&](QJsonObject& t) {
                                   QJsonArray singletons = t.value(QStringLiteral("singletons")).toArray();
                                   singletons.append(pads);
                                   t.insert(QStringLiteral("singletons"), singletons);
                               })
                     .Modules([&](QJsonArray& modules) {
                         for (int i = 0; i < modules.size(); ++i) {
                             QJsonObject m = modules.at(i).toObject();
                             if (m.value(QStringLiteral("id")).toInt() != 33)
                                 continue;
                             QJsonArray singletons = m.value(QStringLiteral("singletons")).toArray();
                             singletons.append(pads);
                             m.insert(QStringLiteral("singletons"), singletons);
                             modules.replace(i, m);
                         }
                     })
                     .Write(*sDir);
        sSource = new VexaCatalogFixture;
        QString error;
        ASSERT_TRUE(sSource->LoadModel(sModel, &error)) << error.toStdString();
    }
    static void TearDownTestSuite()
    {
        delete sSource;
        delete sDir;
    }

    static QTemporaryDir* sDir;
    static QString sModel;
    static VexaCatalogFixture* sSource;
};

QTemporaryDir* FirmwareShift::sDir = nullptr;
QString FirmwareShift::sModel;
VexaCatalogFixture* FirmwareShift::sSource = nullptr;

} // namespace

TEST_P(FirmwareShift, PositionsFrom273OfType1ModulesMoveUpOne)
{
    const ShiftRow& row = GetParam();
    ASSERT_TRUE(sSource);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("saved.wfg"));
    ASSERT_TRUE(H::SaveNetworkConfig(sSource, path, QString()));
    const QByteArray saved = ReadAll(path);
    ASSERT_TRUE(saved.contains("<firmware_rev>1.14.3</firmware_rev>"));
    ASSERT_TRUE(WriteAll(path, QByteArray(saved).replace("<firmware_rev>1.14.3</firmware_rev>",
                                                          QByteArray("<firmware_rev>") + row.firmware
                                                              + "</firmware_rev>")));

    // The same hardware reporting another software version; every property
    // already acknowledged when the restore starts, so one pass ends it.
    auto model = VexaCatalogFixture::EditableModel(sModel);
    QByteArray& desc = model->Processor(kProc)->Module(0)->props[0];
    TP::PutText(desc, AT(VexaModuleDesc, softwareVersion), QString::fromLatin1(row.software), kVexaVersionLen);
    VexaCatalogFixture::Options options;
    options.stampTime = 1000;
    VexaCatalogFixture target(options);
    QString error;
    ASSERT_TRUE(target.LoadModel(*model, &error)) << error.toStdString();
    target.SetProcClock(kProc, 1000, QDateTime::currentMSecsSinceEpoch());

    ForwardPortCatcher requests;
    H restore(&target);
    ASSERT_TRUE(restore.Load(path, &target));
    // The last position of each front end has nowhere to go.
    QStringList beyond;
    for (int m : {1, 3, 5, 7, 13}) {
        if (row.shifted)
            beyond << QStringLiteral("Module [%1] of processor [1] has fewer properties than the configuration: 1 "
                                     "are not restored")
                          .arg(m);
    }
    EXPECT_EQ(restore.mWarnings, beyond);
    RestoreOutcome outcome(&restore);
    ASSERT_TRUE(restore.Start());
    ASSERT_TRUE(outcome.WaitHandled(kHandledWithinMs));
    EXPECT_EQ(outcome.handled, QList<bool>{true});

    // Every request carries the saved property of its position.
    int atShiftedIds = 0;
    int beyond272 = 0;
    for (const Request& r : Requests(requests.Take(100000, 500))) {
        const bool type1 = target.ModuleType(kProc, r.mod) == 1;
        const bool moved = row.shifted && type1 && r.id > 273;
        const quint16 position = quint16(moved ? r.id - 1 : r.id);
        EXPECT_EQ(r.pkt.mid(kVexaPropertyOffset), CachedPacket(*sSource, kProc, r.mod, position).mid(kVexaPropertyOffset))
            << "module " << int(r.mod) << " id " << r.id;
        if (row.shifted && type1) {
            EXPECT_NE(r.id, 273) << "module " << int(r.mod);
        }
        atShiftedIds += moved;
        beyond272 += r.id > 272;
    }
    EXPECT_EQ(atShiftedIds > 0, row.shifted);
    EXPECT_GT(beyond272, 0);
}

INSTANTIATE_TEST_SUITE_P(Versions, FirmwareShift,
                         ::testing::Values(ShiftRow{"firmware_4_on_software_6", "1.4.3", "1.6.0", true},
                                           ShiftRow{"firmware_5_on_software_6", "1.5.0", "1.6.0", true},
                                           ShiftRow{"firmware_14_on_software_6", "1.14.3", "1.6.0", false},
                                           ShiftRow{"firmware_4_on_software_14", "1.4.3", "1.14.3", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Modules matched by place when the module counts differ.

TEST(ModuleMatching, ProcessingModuleFindsItsSourceWithAHigherId)
{
    InitAppGlobals(5, 0);
    QTemporaryDir dir;
    VexaCatalogFixture source;
    ASSERT_TRUE(source.LoadModel(QStringLiteral("full")));
    const QString path = dir.filePath(QStringLiteral("saved.wfg"));
    ASSERT_TRUE(H::SaveNetworkConfig(&source, path, QString()));

    // Port A slot 1 now has its processing module at id 1, fed by its front
    // end at id 2, and a new front end sits on port A slot 3 (ids 9, 10).
    const QString model =
        ModelFile(QStringLiteral("full"))
            .Template(QStringLiteral("proc32"),
                      [](QJsonObject& t) {
                          QJsonArray blocks = t.value(QStringLiteral("blocks")).toArray();
                          QJsonObject input = blocks.at(0).toObject();
                          QJsonObject item = input.value(QStringLiteral("item")).toObject();
                          item.insert(QStringLiteral("sourceModule"), QStringLiteral("{mod+srcAfter}"));
                          input.insert(QStringLiteral("item"), item);
                          blocks.replace(0, input);
                          t.insert(QStringLiteral("blocks"), blocks);
                          QJsonObject vars = t.value(QStringLiteral("vars")).toObject();
                          vars.insert(QStringLiteral("srcAfter"), -1);
                          t.insert(QStringLiteral("vars"), vars);
                      })
            .Modules([](QJsonArray& modules) {
                for (int i = 0; i < modules.size(); ++i) {
                    QJsonObject m = modules.at(i).toObject();
                    const int id = m.value(QStringLiteral("id")).toInt();
                    if (id == 1 || id == 2) {
                        m.insert(QStringLiteral("id"), 3 - id);
                        if (id == 2) {
                            QJsonObject vars = m.value(QStringLiteral("vars")).toObject();
                            vars.insert(QStringLiteral("srcAfter"), 1);
                            m.insert(QStringLiteral("vars"), vars);
                        }
                        modules.replace(i, m);
                    }
                }
            })
            .Modules(AddFrontEnd(9, 0, 2, 128, QStringLiteral("garrit2+stim front end"), QStringLiteral("K70116"),
                                 QStringLiteral("0105")))
            .Write(dir);
    VexaCatalogFixture::Options stamped;
    stamped.stampTime = 1000;
    VexaCatalogFixture target(stamped);
    QString error;
    ASSERT_TRUE(target.LoadModel(model, &error)) << error.toStdString();
    ASSERT_EQ(target.SourceModuleOfProcessingModule(kProc, 1), 2);
    target.SetProcClock(kProc, 1000, QDateTime::currentMSecsSinceEpoch());

    ForwardPortCatcher requests;
    H restore(&target);
    ASSERT_TRUE(restore.Load(path, &target));
    EXPECT_TRUE(restore.mWarnings.isEmpty()) << restore.mWarnings.join('\n').toStdString();
    RestoreOutcome outcome(&restore);
    ASSERT_TRUE(restore.Start());
    ASSERT_TRUE(outcome.WaitHandled(kHandledWithinMs));
    EXPECT_EQ(outcome.handled, QList<bool>{true});

    // The saved front end (file module 1) went to module 2, its processing
    // module (file module 2) to module 1; the new front end got nothing.
    const QMap<quint8, quint8> fileModuleOf{{0, 0}, {1, 2}, {2, 1}, {3, 3}, {4, 4}, {5, 5},
                                            {6, 6}, {7, 7}, {8, 8}, {33, 33}, {34, 34}};
    QSet<quint8> reached;
    for (const Request& r : Requests(requests.Take(100000, 500))) {
        ASSERT_TRUE(fileModuleOf.contains(r.mod)) << "module " << int(r.mod);
        reached.insert(r.mod);
        EXPECT_EQ(r.pkt.mid(kVexaPropertyOffset),
                  CachedPacket(source, kProc, fileModuleOf[r.mod], r.id).mid(kVexaPropertyOffset))
            << "module " << int(r.mod) << " id " << r.id;
    }
    EXPECT_TRUE(reached.contains(1) && reached.contains(2));
}
