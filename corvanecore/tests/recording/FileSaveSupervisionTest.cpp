// Supervision of the local recordings (digital triggers, automatic stops,
// lost-data reports, new processors, published-signal switches) and the
// property text of instrument configuration files, written and read back
// entry by entry.
#include <gtest/gtest.h>

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cstring>
#include <memory>
#include <vector>

#include "LocalSaveCache.h"
#include "LogCapture.h"
#include "TestFileSaver.h"
#include "TestUtil.h"
#include "VexaCatalogFixture.h"
#include "VexaPropertyRecords.h"

namespace {

// Compared in the last test with bytes 1 and 8 of a loaded packet, so it has to differ from the
// foreign id 44 used there.
constexpr quint8 kOperator = 3;
constexpr quint16 kTrial = 5000;

// Each test gets a fresh fixture: shared-memory model, ini file, cache and one saver. No recording
// thread runs unless a test calls StartSaverThread, so most tests write the descriptor and
// counters directly, in place of the thread, and then call the cache.
class Supervision : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gAppID = 9;
        // Set before the model is loaded and the saver is built, so that both come up under this
        // operator id.
        vexa.MasterW()->operatorId = kOperator;
        QString error;
        ASSERT_TRUE(vexa.LoadModel(QStringLiteral("small"), &error)) << qPrintable(error);
        ASSERT_TRUE(dir.isValid());
        settings.reset(new QSettings(dir.filePath(QStringLiteral("core.ini")), QSettings::IniFormat));
        Restart();
    }
    void TearDown() override
    {
        // The cache goes first, together with its saver, while gAppID still has the value both
        // were built with. The log level is put back because one test lowers it to debug, and it
        // is global to the process.
        cache.reset();
        gAppID = 0;
        VexaLogger::SetThreshold(VexaLogger::LogLevel(threshold));
    }
    // A new cache with a new saver of the same trial id and the defaults.
    void Restart()
    {
        // Replacing the cache also ends the old saver, which the cache owns. Pointers taken from
        // D(), Props() or Bool() before a Restart are stale afterwards and have to be fetched
        // again; the settings object and the model live on.
        cache.reset(new LocalSaveCache(&vexa, settings.get()));
        saver = new TestFileSaver(&vexa, kTrial, {}, QStringLiteral("saver"), Corvane::MemHeap);
        ASSERT_TRUE(cache->RegisterFileSaver(saver));
    }
    const FileSaver::PropTable& Props() const { return saver->Props(); }
    VexaRecordTrialDesc* D() const { return saver->TrialDesc(); }
    // Gives a pointer into the live block, so a write takes effect at once. The type is not
    // checked: the id must be that of a boolean property in the saver's table.
    VexaBool* Bool(quint16 id) const { return reinterpret_cast<VexaBool*>(&Props().value(id)->property); }
    QByteArray Block() const
    {
        // This constructor copies the bytes, so the result is a snapshot that can be compared
        // after later loads and even after Restart has replaced the saver.
        return QByteArray(reinterpret_cast<const char*>(saver->Block()), FileSaver::PropBlockSize());
    }
    void StartSaverThread()
    {
        // The path is in place before the thread starts, so the thread does not come up with an
        // empty one.
        std::strcpy(D()->filePath, "/tmp/rec/trial");
        saver->StartThread(QThread::NormalPriority);
        ASSERT_TRUE(TestUtil::WaitUntil([&] { return saver->RunFlag(); }, 5000));
    }
    // Processor 1's two-processor sync role, rewritten as the server would.
    void SetSyncRole(quint8 role)
    {
        const VexaProcessorDesc* pd = vexa.ProcDescriptorSHMEM(1);
        ASSERT_NE(pd, nullptr);
        // The descriptor lies kVexaPropertyOffset bytes into its packet, so stepping back by that
        // much reaches the packet header. Byte 0 there is the packet size in 4-byte words, hence
        // the factor 4 for the copy. Only the copy is patched; the model changes through
        // RewriteProperty.
        const auto* pkt = reinterpret_cast<const quint8*>(pd) - kVexaPropertyOffset;
        QByteArray bytes(reinterpret_cast<const char*>(pkt), pkt[0] * 4);
        bytes[int(kVexaPropertyOffset + offsetof(VexaProcessorDesc, syncRole))] = char(role);
        ASSERT_TRUE(vexa.RewriteProperty(bytes));
        ASSERT_EQ(vexa.ProcDescriptorSHMEM(1)->syncRole, role);
    }

    // Initialised when the fixture is constructed, before SetUp or a test body can change the
    // level; TearDown restores it.
    const int threshold = VexaLogger::Threshold();
    VexaCatalogFixture vexa;
    QTemporaryDir dir;
    std::unique_ptr<QSettings> settings;
    // Declared after the model and the settings, to which it is given raw pointers: members are
    // destroyed in reverse order, so the cache would go before both even without TearDown.
    std::unique_ptr<LocalSaveCache> cache;
    TestFileSaver* saver = nullptr;  // the cache's
};

// HandleTriggerFired takes the action, the time and the id of the trigger property. Actions are 0
// start, 1 stop, 2 pause and 3 unpause. The descriptor's status reads 1 stopped, 2 recording and 3
// paused, while RecordingChanged carries the request codes 5 start, 4 stop and 6 pause.
TEST_F(Supervision, TriggersFollowTheSwitchAndTheSaversState)
{
    StartSaverThread();
    StatusResponder thread(saver);
    QSignalSpy changed(cache.get(), &CorvaneFileSaveCache::RecordingChanged);
    QSignalSpy errors(cache.get(), QOverload<quint32, QString>::of(&CorvaneFileSaveCache::RecordingError));
    const quint16 trig = FileSaver::FirstDigTrigID(kTrial, Props());
    ASSERT_NE(trig, 0);

    // Triggers switched off, or a property one past the saver's block, or
    // anything but a start while stopped: nothing.
    cache->HandleTriggerFired(0, 900, trig);
    Bool(FileSaver::TrigEnabledID(kTrial))->value = 1;
    // The saver has 198 properties starting at the trial id, 5000 to 5197, so 5198 is the first id
    // that is not its own.
    cache->HandleTriggerFired(0, 900, quint16(kTrial + 198));
    cache->HandleTriggerFired(1, 900, trig);
    cache->HandleTriggerFired(2, 900, trig);
    // The unary plus makes a temporary of the field. EXPECT_EQ takes its arguments by reference
    // and would otherwise bind to the field inside the record itself.
    EXPECT_EQ(+D()->status, 1u);
    EXPECT_EQ(changed.count(), 0);

    // Start: the change is announced before the request.
    cache->HandleTriggerFired(0, 900, trig);
    EXPECT_EQ(+D()->status, 2u);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toUInt(), 5u);
    EXPECT_EQ(changed.at(0).at(1).toUInt(), 900u);
    EXPECT_EQ(changed.at(0).at(2).toString(), saver->FilePathBase(true));

    // A second start is an error and changes nothing.
    cache->HandleTriggerFired(0, 1000, trig);
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(errors.at(0).at(0).toUInt(), 128u);
    EXPECT_EQ(errors.at(0).at(1).toString(),
              QStringLiteral("Cannot start new recording<br><br>Recording is already in progress."));
    EXPECT_EQ(+D()->status, 2u);

    // Unpause while not paused: nothing; pause: toggled and announced.
    cache->HandleTriggerFired(3, 1100, trig);
    EXPECT_EQ(+D()->status, 2u);
    cache->HandleTriggerFired(2, 1200, trig);
    EXPECT_EQ(+D()->status, 3u);
    EXPECT_EQ(+D()->pauseTime, 1200u);
    EXPECT_EQ(changed.last().at(0).toUInt(), 6u);

    // The stop comes while the saver is paused: it goes from 3 straight to 1 without an unpause,
    // and the stop time is the trigger's 1800. The error count stays at 1, from the refused second
    // start.
    cache->HandleTriggerFired(1, 1800, trig);
    EXPECT_EQ(+D()->status, 1u);
    EXPECT_EQ(+D()->stopTime, 1800u);
    EXPECT_EQ(changed.last().at(0).toUInt(), 4u);
    EXPECT_EQ(errors.count(), 1);
}

// Three calls must be dropped: the right time 3000 while the status is still 2, the time 2940
// against a stopTime of 3000, and the right time under trial id 5001. Only the mismatched time is
// checked for a log line. The fourth call has the id, status and time right and is announced with
// status 1.
TEST_F(Supervision, AutoStopIsPassedOnOnlyWhenStoppedAtItsTime)
{
    LogCapture log;
    QSignalSpy changed(cache.get(), &CorvaneFileSaveCache::RecordingChanged);
    D()->stopTime = 3000;
    D()->status = 2;
    cache->OnAutoStopped(kTrial, 3000);
    D()->status = 1;
    cache->OnAutoStopped(kTrial, 2940);
    cache->OnAutoStopped(quint16(kTrial + 1), 3000);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(log.Has("Autostop time[2940] does not match trial stopTime[3000]"));
    cache->OnAutoStopped(kTrial, 3000);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toUInt(), 1u);
    EXPECT_EQ(changed.at(0).at(1).toUInt(), 3000u);
}

TEST_F(Supervision, LostDataIsReportedOncePerRise)
{
    LogCapture log;
    std::strcpy(D()->filePath, "/tmp/rec/trial");
    QSignalSpy errors(cache.get(), QOverload<quint32, QString>::of(&CorvaneFileSaveCache::RecordingError));
    // Writes the three counters as the recording thread would and runs one monitoring pass. The
    // spy is emptied just before the pass, so what it holds afterwards belongs to this step alone.
    auto set = [&](qint32 o, qint32 g, qint32 e) {
        FileSaver::OverrunCnt(kTrial, Props())->value = o;
        FileSaver::DataGapCnt(kTrial, Props())->value = g;
        FileSaver::DataSrcErrCnt(kTrial, Props())->value = e;
        errors.clear();
        cache->MonitorRecordings();
    };
    struct Step
    {
        const char* name;
        qint32 o, g, e;
        int lost, source;  // reports of code 15 and 12
    };
    // The steps share one cache and depend on their order, since each is judged against the counts
    // remembered from earlier ones. Overruns and gaps share code 15, so 4,0 to 5,2 gives one
    // report although both rose. Zeros in the counters do not lower what is remembered: going back
    // to 5,2,1 is silent, and only a source count of 2 is reported again.
    const Step steps[] = {
        {"overruns 0 to 3", 3, 0, 0, 1, 0},         {"staying at 3", 3, 0, 0, 0, 0},
        {"overruns to 4", 4, 0, 0, 1, 0},           {"both rise", 5, 2, 0, 1, 0},
        {"source error", 5, 2, 1, 0, 1},            {"cleared at a new start", 0, 0, 0, 0, 0},
        {"back to the remembered values", 5, 2, 1, 0, 0}, {"past them", 5, 2, 2, 0, 1},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        set(s.o, s.g, s.e);
        int lost = 0, source = 0;
        for (const QList<QVariant>& args : qAsConst(errors)) {
            lost += args.at(0).toUInt() == 15 ? 1 : 0;
            source += args.at(0).toUInt() == 12 ? 1 : 0;
            if (args.at(0).toUInt() == 15) {
                EXPECT_TRUE(args.at(1).toString().contains(QStringLiteral("Affected Recording:<br>[/tmp/rec/trial.*]")));
            }
        }
        EXPECT_EQ(lost, s.lost);
        EXPECT_EQ(source, s.source);
    }
    EXPECT_TRUE(log.Has("File Save - [new Overrun] - Overruns-Total[3] DataGaps-Total[0]"));
    EXPECT_TRUE(log.Has("File Save - [new Overrun][new DataGap] - Overruns-Total[5] DataGaps-Total[2]"));
}

// The recording thread clears the counters at every start: the counts of
// the recording before do not hide those of the next one, also when they
// come to the same values.
TEST_F(Supervision, CountsTheSaverClearedAreReportedAgain)
{
    QSignalSpy errors(cache.get(), QOverload<quint32, QString>::of(&CorvaneFileSaveCache::RecordingError));
    // Returns the codes in the order they were emitted, so the comparisons below also fix that
    // lost data (15) comes before a source error (12).
    const auto reports = [&](qint32 o, qint32 g, qint32 e) {
        FileSaver::OverrunCnt(kTrial, Props())->value = o;
        FileSaver::DataGapCnt(kTrial, Props())->value = g;
        FileSaver::DataSrcErrCnt(kTrial, Props())->value = e;
        errors.clear();
        cache->MonitorRecordings();
        QList<quint32> codes;
        for (const QList<QVariant>& args : qAsConst(errors))
            codes << args.at(0).toUInt();
        return codes;
    };
    EXPECT_EQ(reports(0, 6, 1), (QList<quint32>{15, 12}));
    for (int recording = 2; recording <= 3; ++recording) {
        SCOPED_TRACE(recording);
        // This call is what makes the cache forget. In the test above plain zeros in the counters
        // were not enough, and 5,2,1 stayed silent after them; here 0,6,1 is reported anew after
        // each reset, and once only.
        saver->ResetTrialFlags();
        EXPECT_EQ(reports(0, 0, 0), QList<quint32>());
        EXPECT_EQ(reports(0, 6, 1), (QList<quint32>{15, 12}));
        EXPECT_EQ(reports(0, 6, 1), QList<quint32>());
    }
}

TEST_F(Supervision, NewProcessorBuildsSelectionsAndJudgesSync)
{
    // A stored selection of the front end, written as the core saves them.
    FileSaver::InitSigSelectionProps(kTrial, Props(), &vexa, 1);
    const quint16 sel = FileSaver::FirstSigSelectID(kTrial, Props());
    QByteArray stored(reinterpret_cast<const char*>(Props().value(sel)), Props().value(sel)->header.size * 4);
    // Points into the copied packet, so the mask 0x5 (signals 0 and 2 of that entry) goes to the
    // settings only. The live block never holds it, and finding it there later proves that it was
    // read from the settings.
    auto* sd = reinterpret_cast<QsFeSignalSelectionDesc*>(stored.data() + kVexaPropertyOffset);
    sd->entries[4].mask = 0x5;
    settings->setValue(QStringLiteral("Key_CorvaneVersionMajor"), 1);
    settings->setValue(QStringLiteral("Key_CorvaneVersionMinor"), 14);
    settings->setValue(QStringLiteral("FileSaveProp_%1").arg(sel), stored);
    FileSaver::ClearSigSelectionProps(kTrial, Props());

    QSignalSpy selections(cache.get(), &CorvaneFileSaveCache::SaverSelectionsChanged);
    CorvaneRemoteRecSyncCfg* sync = FileSaver::SyncConfig(kTrial, Props());
    sync->enabled = 1;
    cache->HandleNewProc(1);  // the small model's processor runs solo
    EXPECT_EQ(selections.count(), 1);
    EXPECT_EQ(+sync->enabled, 0);
    const QsFeSignalSelectionDesc* d = FileSaver::FeSigSelectionDesc(kTrial, Props(), 0);
    EXPECT_EQ(d->processor, 1);
    EXPECT_EQ(+d->entries[4].mask, 0x5u);

    // The solo pass above has switched sync off, so it is switched on again here; with the master
    // role the same call must leave it on.
    SetSyncRole(Vexa::SyncMaster);
    sync->enabled = 1;
    cache->HandleNewProc(1);
    EXPECT_EQ(+sync->enabled, 1);
    EXPECT_TRUE(FileSaver::VerifyProps(Props(), kTrial).isEmpty());
}

TEST_F(Supervision, SelectionsSavedInTheSettingsReturnWhenTheProcessorIsDiscovered)
{
    cache->HandleNewProc(1);
    QsFeSignalSelectionDesc* d = FileSaver::FeSigSelectionDesc(kTrial, Props(), 0);
    ASSERT_EQ(d->processor, 1);
    d->entries[1].mask = 0x0F0F;
    d->entries[4].mask = 0x3;
    D()->autoStopSec = 30;
    // As the core saves its settings: the version first.
    settings->setValue(QStringLiteral("Key_CorvaneVersionMajor"), 1);
    settings->setValue(QStringLiteral("Key_CorvaneVersionMinor"), 14);
    cache->SaveProps(settings.get());

    // The new saver starts from defaults, so the values checked below can only come from the
    // settings. The auto-stop time returns with LoadProps, whereas the selections wait for
    // HandleNewProc, and until then the descriptor's processor is 0.
    Restart();
    EXPECT_TRUE(cache->LoadProps(settings.get()));
    EXPECT_EQ(+D()->autoStopSec, 30u);
    // Not before the processor is there.
    EXPECT_EQ(FileSaver::FeSigSelectionDesc(kTrial, Props(), 0)->processor, 0);
    cache->HandleNewProc(1);
    d = FileSaver::FeSigSelectionDesc(kTrial, Props(), 0);
    EXPECT_EQ(d->processor, 1);
    EXPECT_EQ(+d->entries[1].mask, 0x0F0Fu);
    EXPECT_EQ(+d->entries[4].mask, 0x3u);
    EXPECT_TRUE(FileSaver::VerifyProps(Props(), kTrial).isEmpty());
}

TEST_F(Supervision, PublishedSwitchesAreGatheredOncePerProcessor)
{
    EXPECT_EQ(cache->PubSigCount(), 0);
    cache->UpdatePubSigs();
    const int n = vexa.SignalPublishedPropsSHMEM(1).size();
    // Without this check a model with no published signals would pass the comparisons as 0 equal
    // to 0.
    EXPECT_GT(n, 0);
    EXPECT_EQ(cache->PubSigCount(), n);
    cache->UpdatePubSigs();
    EXPECT_EQ(cache->PubSigCount(), n);
}

// ---- The property text ---------------------------------------------------

class ConfigText : public Supervision
{
protected:
    // The entry of one property in a property text.
    static QString Entry(const QByteArray& pkt, quint16 id)
    {
        // The id in the name is given apart from the one inside the packet, so a test can make the
        // two disagree.
        return QStringLiteral("CorvanePropID_%1=%2").arg(id).arg(QString::fromLatin1(pkt.toHex()));
    }
    QByteArray Packet(quint16 id) const
    {
        const VexaConfigPacket* p = Props().value(id);
        return QByteArray(reinterpret_cast<const char*>(p), p->header.size * 4);
    }
};

TEST_F(ConfigText, PropertyTextHoldsEveryPacketAndRestoresTheBlock)
{
    D()->fileFormat = 3;
    D()->autoStopSec = 90;
    D()->status = 2;
    D()->locked = 1;
    D()->startTime = 600;
    D()->pauseTime = 900;
    D()->segCnt = 4;
    std::strcpy(D()->filePath, "/data/rec/trial");
    Bool(FileSaver::RemoteEnabledID(kTrial))->value = 1;
    auto* comment = FileSaver::ExtInfo(kTrial, Props(), 0);
    comment->length = 4;
    std::memcpy(comment->value, "note", 4);
    FileSaver::DigTrig(kTrial, Props(), 1)->input = 4;

    const QString text = cache->SerializedProps();
    EXPECT_EQ(text.count(QStringLiteral("CorvanePropID_")), 198);
    const QString first = QStringLiteral("CorvanePropID_%1=").arg(kTrial);
    ASSERT_TRUE(text.startsWith(first));
    // The search starts at 1 to skip the marker at 0. The trial descriptor's packet is 888 bytes,
    // thus 1776 hex digits, and the next entry follows with no separator.
    EXPECT_EQ(text.indexOf(QStringLiteral("CorvanePropID_"), 1), first.size() + 1776);
    EXPECT_FALSE(text.contains(QLatin1Char(' ')) || text.contains(QLatin1Char('\n')));
    QByteArray expected = Block();

    Restart();
    VexaLogger::SetThreshold(VexaLogger::LOG_DEBUG);
    LogCapture log;
    // As the loader hands it in: the blanks around the comment kept.
    cache->LoadSerializedProps(QStringLiteral(" ") + text + QStringLiteral(" \n"));
    EXPECT_EQ(log.Count("Loading prop["), 197);
    EXPECT_EQ(log.Count("Loading recording trial descriptor property"), 1);
    EXPECT_EQ(log.Count("WARNING"), 0);
    // Run state does not survive a load: status falls back to stopped, and the lock, pause time
    // and segment count to 0. Settings and the start time are kept.
    EXPECT_EQ(+D()->status, 1u);
    EXPECT_EQ(+D()->locked, 0u);
    EXPECT_EQ(+D()->pauseTime, 0u);
    EXPECT_EQ(+D()->segCnt, 0u);
    EXPECT_EQ(+D()->startTime, 600u);
    EXPECT_EQ(+D()->autoStopSec, 90u);
    EXPECT_STREQ(D()->filePath, "/data/rec/trial");
    EXPECT_EQ(FileSaver::ExtInfo(kTrial, Props(), 0)->length, 4);
    EXPECT_EQ(FileSaver::DigTrig(kTrial, Props(), 1)->input, 4);
    // Everything else byte for byte as written.
    auto* x = reinterpret_cast<VexaRecordTrialDesc*>(expected.data() + kVexaPropertyOffset);
    x->locked = 0;
    x->chngCnt = 0;
    x->status = 1;
    // Clears bytes 66 to 105 of the expected descriptor. The pause time 900 and segment count 4
    // written above must lie in this range, as the loaded block has both at 0; the start time 600
    // must lie outside it.
    std::memset(reinterpret_cast<char*>(x) + 4 + 62, 0, 40);
    EXPECT_EQ(Block(), expected);
    EXPECT_TRUE(FileSaver::VerifyProps(Props(), kTrial).isEmpty());
}

TEST_F(ConfigText, EveryEntryIsJudgedBeforeItIsWritten)
{
    const quint16 remote = FileSaver::RemoteEnabledID(kTrial);
    QByteArray on = Packet(remote);
    on[kVexaValueOffset] = 1;
    struct Case
    {
        const char* name;
        QString text;
        const char* log;  // the warning it gives; empty: accepted
    };
    auto with = [&](int at, char value) {
        QByteArray p = on;
        p[at] = value;
        return Entry(p, remote);
    };
    QByteArray otherApp = on;
    // The program id stands twice in a packet, in the header (byte 2) and in the target (byte 9).
    // Both are changed, so modOk and tgtModOk fail together while the other checks hold.
    otherApp[2] = otherApp[9] = char(77);
    QByteArray trial = Packet(kTrial);
    reinterpret_cast<VexaRecordTrialDesc*>(trial.data() + kVexaPropertyOffset)->digTrigBlkID = 1;
    QByteArray prev = Packet(quint16(kTrial + 11));
    reinterpret_cast<VexaPropertyBlock*>(prev.data() + kVexaPropertyOffset)->count = 200;
    // Each packet case spoils a valid entry in one respect, so the expected warning shows which
    // check refused it. The id 70000 must be refused as text: cut to 16 bits it would become 4464
    // and pass for another property.
    const Case cases[] = {
        {"another program's packet", Entry(otherApp, remote),
         "modOk[0] strmOk[1] sizeOk[1] tgtModOk[0] tgtPropOk[1] vendorOk[1] typeOk[1]"},
        {"a stream byte", with(3, 1), "modOk[1] strmOk[0] sizeOk[1]"},
        {"a size byte that lies", with(0, char(on.at(0) + 1)), "sizeOk[0]"},
        {"another property's target", with(10, char(on.at(10) + 1)), "tgtPropOk[0]"},
        {"another type", with(13, char(on.at(13) + 1)), "typeOk[0]"},
        {"hex one byte short", Entry(on.left(on.size() - 1), remote), "bytes where the property has"},
        {"hex one byte long", Entry(on + QByteArray(1, 0), remote), "bytes where the property has"},
        {"a descriptor naming another block", Entry(trial, kTrial), "trial descriptor names other blocks"},
        {"a block count past the capacity", Entry(prev, quint16(kTrial + 11)), "block descriptor does not fit"},
        {"an id that is no number", QStringLiteral("CorvanePropID_abc=00"),
         "Could not generate property ID from config file string[abc]"},
        {"an id past 16 bits", QStringLiteral("CorvanePropID_70000=00"),
         "Could not generate property ID from config file string[70000]"},
        {"an id of no local saver", QStringLiteral("CorvanePropID_9999=00"),
         "Could not find valid trial desc for FileSaver prop[9999]"},
        {"text before the marker and a piece without '='", QStringLiteral(" CorvanePropID_5006"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        // Taken anew for each case, so a stray write is blamed on the case that made it.
        const QByteArray before = Block();
        cache->LoadSerializedProps(c.text);
        EXPECT_EQ(Block(), before);
        if (*c.log) {
            EXPECT_TRUE(log.Has(c.log));
        } else {
            EXPECT_EQ(log.Count("WARNING"), 0);
        }
    }

    // Another installation's operator id is taken over.
    QByteArray otherOp = on;
    // Unlike the program id, a foreign operator id in bytes 1 and 8 is no ground for refusal. The
    // value is loaded and both bytes end up as this installation's own id, 3.
    otherOp[1] = otherOp[8] = char(44);
    cache->LoadSerializedProps(Entry(otherOp, remote));
    EXPECT_EQ(Bool(remote)->value, 1);
    EXPECT_EQ(Packet(remote).at(1), char(kOperator));
    EXPECT_EQ(Packet(remote).at(8), char(kOperator));

    // Nothing is loaded into an active saver.
    Bool(remote)->value = 0;
    // A status of 6, a request not yet carried out, already counts as active. The value was put
    // back to 0 first, so a load that got through would show as 1.
    D()->status = 6;
    LogCapture log;
    cache->LoadSerializedProps(Entry(on, remote));
    EXPECT_EQ(Bool(remote)->value, 0);
    EXPECT_TRUE(log.Has("Cannot load prop[5006] for file saver[5000] because it is active."));
    EXPECT_TRUE(FileSaver::VerifyProps(Props(), kTrial).isEmpty());
}

} // namespace
