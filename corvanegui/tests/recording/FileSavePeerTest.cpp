// The recording panel on a saver block that another process owns and
// rewrites (filesaver_peer): file-name and previous-path lists as the block
// reports them, and copies that give up after one second, sending nothing,
// while the owner holds the change counter odd.
#include "RecordingPanelTestSupport.h"

#include "LogCapture.h"
#include "SaverPeer.h"
#include "VexaPropertyRecords.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QUuid>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

constexpr quint16 kTrial = 2000;

// The peer's segment mapped read-only, as the file-save manager maps it.
struct Mapped
{
    explicit Mapped(const QString& key) : segment(VexaCache::AttachToShmem(key, QSharedMemory::ReadOnly))
    {
        if (segment)
            props.reset(FileSaver::PropsFromData(static_cast<quint8*>(segment->data()), segment->size(), kTrial));
    }
    ~Mapped()
    {
        if (segment) {
            VexaCache::DetachShmem(segment);
            delete segment;
        }
    }
    QSharedMemory* segment;
    std::unique_ptr<FileSaver::PropTable> props;
};

class PeerBlock : public ::testing::Test
{
protected:
    void StartPeer(const QStringList& modeArgs)
    {
        const QString key = QStringLiteral("FileSaverMem_") + QUuid::createUuid().toString();
        QStringList args = modeArgs;
        args.insert(1, key);
        ASSERT_TRUE(peer.Start(args));
        mapped = std::make_unique<Mapped>(key);
        ASSERT_TRUE(mapped->props);
        ASSERT_EQ(mapped->props->size(), FileSaver::PropCnt());
        panel.Bind(kTrial, *mapped->props);
    }

    IdCache cache{150, 33};
    BoundPanel panel{&cache};
    RequestCapture capture;
    SaverPeer peer;
    std::unique_ptr<Mapped> mapped;
};

TEST_F(PeerBlock, ListsAndPathAsTheOwnerWroteThem)
{
    StartPeer({"block", QString::number(kTrial)});
    FileSaveUI::RequestBuffer buf;
    const VexaRecordingTrialDescriptor* d = panel.TrialDesc(buf.Prop());
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->filePath, "/data/peer/run");
    EXPECT_TRUE(panel.IsRecording());  // the peer's block is paused (3)
    EXPECT_EQ(panel.CurNames(), QStringList({"run.nev"}));

    // The form's path, numbered and segmented, from the stored base.
    panel.findChild<QLineEdit*>("lineEdit_FilePathBase")->setText(QString::fromUtf8(d->filePath));
    panel.findChild<QLineEdit*>("lineEdit_AutoIncrNo")->setText("12");
    panel.findChild<QCheckBox*>("checkBox_AutoIncrEnable")->setChecked(true);
    panel.findChild<QCheckBox*>("checkBox_AutoSegEnable")->setChecked(true);
    EXPECT_EQ(panel.CurPath(), "/data/peer/run0012(1)");
    EXPECT_EQ(panel.CurPathInfo().fileName(), "run0012(1)");
    EXPECT_FLOAT_EQ(FileSaveUI::AutoStopTime(d->autoStopSec), 0.0f);

    // 20 names reported: the 16 of the block are read.
    ASSERT_TRUE(peer.Command("names 20"));
    const QStringList names = panel.CurNames();
    ASSERT_EQ(names.size(), 16);
    EXPECT_EQ(names.first(), "name00.nev");
    EXPECT_EQ(names.last(), "name15.nev");

    // 200 previous paths reported: the 128 of the ring, from its start.
    ASSERT_TRUE(peer.Command("prev 200 0"));
    QStringList paths = panel.PrevPaths();
    ASSERT_EQ(paths.size(), 128);
    EXPECT_EQ(paths.first(), "/prev/p0");
    EXPECT_EQ(paths.last(), "/prev/p127");

    ASSERT_TRUE(peer.Command("prev 10 120"));
    paths = panel.PrevPaths();
    QStringList wanted;
    for (int i : {120, 121, 122, 123, 124, 125, 126, 127, 0, 1})
        wanted << QStringLiteral("/prev/p%1").arg(i);
    EXPECT_EQ(paths, wanted);

    // A request built on the peer's block carries the owner's target.
    panel.RequestStop();
    const QByteArray got = capture.Next();
    ASSERT_EQ(got.size(), 888);
    EXPECT_EQ(quint8(got[8]), 0);  // the peer has no master catalog: operator 0
    EXPECT_EQ(quint8(got[9]), 9);  // and application id 9
    EXPECT_EQ(quint8(got[62]), 4);

    peer.process.closeWriteChannel();
    EXPECT_TRUE(peer.process.waitForFinished(10000));
    EXPECT_EQ(peer.process.exitCode(), 0);
}

TEST_F(PeerBlock, CopiesGiveUpAfterASecondWhileTheCounterStaysOdd)
{
    StartPeer({"storm", QString::number(kTrial)});
    // A line on its input ends the storm with the counter left odd.
    peer.process.write("odd\n");
    ASSERT_TRUE(peer.WaitLine("odd", 10000));
    LogCapture log;
    QSDigitalTriggerDesc trig{};
    const struct
    {
        const char* name;
        std::function<bool()> attempt;
        quint16 id;
    } cases[] = {
        {"start", [&] { panel.RequestStart(); return true; }, kTrial},
        {"path", [&] { return panel.RequestTrialPathChng("/x"); }, kTrial},
        {"bool", [&] { return panel.RequestPlayToneChng(true); }, kTrial + 5},
        {"comment", [&] { return panel.RequestExtInfChng(0, "c"); }, kTrial + 14},
        {"trigger", [&] { return panel.RequestDigTrigChange(1, &trig); }, kTrial + 195},
        {"previous files", [&] { return panel.RequestPrevFilesClear(); }, kTrial + 11},
        {"synchronisation", [&] { return panel.RequestSyncChng(true, 1, 2); }, kTrial + 4},
        {"file names", [&] { return !panel.CurNames().isEmpty(); }, kTrial + 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QElapsedTimer clock;
        clock.start();
        const bool result = c.attempt();
        const qint64 ms = clock.elapsed();
        if (std::string(c.name) != "start") {
            EXPECT_FALSE(result);
        }
        EXPECT_GE(ms, 990);
        EXPECT_LT(ms, 3000);
        EXPECT_TRUE(log.Has(QStringLiteral("Could not copy property [%1]").arg(c.id).toUtf8()));
        EXPECT_TRUE(log.Has("FileSaveUI::"));
        log.Clear();
    }
    EXPECT_TRUE(capture.Quiet());
}

} // namespace
