// The recording panel's reads of a saver block and its change requests,
// captured byte for byte on a relocated request-forward port; the derived
// values (path, stop-after units) and the UTF-8 cut.
#include "RecordingPanelTestSupport.h"

#include "CorvaneException.h"
#include "LogCapture.h"
#include "VexaPropertyRecords.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

constexpr quint16 kTrial = 2000;
constexpr quint8 kOperator = 150;
// The panel's ids (150, 33) differ from the owner's (140, 7), so a packet with sender and target
// swapped cannot match.
constexpr quint8 kApp = 33;
// The saver's packets carry its owner's ids as their target.
constexpr quint8 kOwnerProc = 140;
constexpr quint8 kOwnerApp = 7;
// The offsets fix the ids met further down: the first file name is property 2018, and the trigger
// with index 2 is property 2196.
constexpr quint16 kFirstExtInfo = kTrial + 14;
constexpr quint16 kFirstFileName = kTrial + 18;
constexpr quint16 kFirstDigTrig = kTrial + 194;

void Put16(QByteArray& b, int at, quint16 v)
{
    // Copies in the host's byte order. The caller keeps at + 2 within the array, since nothing
    // here checks it.
    std::memcpy(b.data() + at, &v, 2);
}

void Put32(QByteArray& b, int at, quint32 v)
{
    // memcpy because the offsets need not be multiples of four; the status, for one, sits at byte
    // 62.
    std::memcpy(b.data() + at, &v, 4);
}

// Leaves a pattern where the next calls will place their locals.
__attribute__((noinline)) void DirtyStack()
{
    // volatile keeps the compiler from dropping writes that nobody reads, and noinline gives the
    // array a frame of its own, whose space the next call reuses. A request byte left unset then
    // tends to show up as 0xA5 rather than as a lucky zero.
    volatile quint8 junk[16384];
    for (auto& b : junk)
        b = 0xA5;
}

// The block belongs to one id cache and the panel to another. Each test changes the block or the
// form, lets the panel send, and compares the captured packet with one built from the same block.
// The block is declared before the panel bound to its properties, so it outlives the panel.
class PanelRequests : public ::testing::Test
{
protected:
    PanelRequests()
    {
        panel.Bind(kTrial, block.props);
        block.Change([&] {
            VexaRecordingTrialDescriptor* d = block.Desc();
            // The three times are non-zero so that clearing them is visible in the packet. Number
            // 12 and 600 seconds are the values that the requests for an unchanged setting repeat.
            d->startTime = 11;
            d->pauseTime = 22;
            d->stopTime = 33;
            d->autoIncrNo = 12;
            d->autoStopSec = 600;
            std::strcpy(d->filePath, "/data/rec");
        });
    }

    // A request for property id: the panel's header, the saver's target,
    // copyBytes of the stored property from its header, zeros to sendBytes.
    QByteArray Expected(quint16 id, int copyBytes, int sendBytes) const
    {
        QByteArray pkt(sendBytes, '\0');
        // The first byte holds the packet length in units of four bytes, so sendBytes must be a
        // multiple of four: 888 gives 222, and 20 gives 5.
        pkt[0] = char(sendBytes / 4);
        pkt[1] = char(kOperator);
        pkt[2] = char(kApp);
        pkt[8] = char(kOwnerProc);
        pkt[9] = char(kOwnerApp);
        Put16(pkt, 10, id);
        // Both sides skip 12 bytes, so an offset in the packet equals the offset in the stored
        // property. The block is read at the time of the call, so changes made by the test before
        // it are part of the expectation.
        std::memcpy(pkt.data() + 12, reinterpret_cast<const char*>(block.props.value(id)) + 12, size_t(copyBytes));
        return pkt;
    }
    // 12 bytes of header and 874 of descriptor make 886; the last two bytes up to 888 are zero
    // padding.
    QByteArray ExpectedTrial(int sendBytes) const { return Expected(kTrial, 874, sendBytes); }
    void SetStatus(quint32 status)
    {
        block.Change([&] { block.Desc()->status = status; });
    }

    IdCache owner{kOwnerProc, kOwnerApp};
    IdCache cache{kOperator, kApp};
    HeapBlock block{kTrial, &owner};
    BoundPanel panel{&cache};
    RequestCapture capture;
};

TEST_F(PanelRequests, StartAndStopCarryTheWholeDescriptorWithTimesCleared)
{
    const struct
    {
        const char* name;
        std::function<void(FileSaveUI&)> send;
        quint32 status;
    } cases[] = {
        {"start", [](FileSaveUI& p) { p.RequestStart(); }, 5},
        {"stop", [](FileSaveUI& p) { p.RequestStop(); }, 4},
        {"status", [](FileSaveUI& p) { p.SendStatusChngRequest(7); }, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DirtyStack();
        c.send(panel);
        QByteArray want = ExpectedTrial(888);
        // Byte 62 is the status, and 74, 78 and 82 are the three times, stored as 11, 22 and 33.
        // The remaining descriptor bytes must equal the block's.
        Put32(want, 62, c.status);
        Put32(want, 74, 0);
        Put32(want, 78, 0);
        Put32(want, 82, 0);
        const QByteArray got = capture.Next();
        ASSERT_EQ(got.size(), 888);
        EXPECT_EQ(quint8(got[0]), 222);
        EXPECT_EQ(got.mid(886), QByteArray(2, '\0'));
        EXPECT_EQ(got, want);
    }
    // The loop takes one packet per request, so a second packet sent by any of them would still be
    // waiting here.
    EXPECT_TRUE(capture.Quiet());
}

TEST_F(PanelRequests, PauseToggleOnlyWhileRecordingOrPaused)
{
    const struct
    {
        quint32 live;
        // Live status 2 asks for 6 and live status 3 asks for 7. The other states must stay
        // silent, including 6 and 7 themselves, so a toggle is not repeated while one is pending.
        quint32 asked;  // 0: nothing sent
    } cases[] = {{1, 0}, {2, 6}, {3, 7}, {4, 0}, {5, 0}, {6, 0}, {7, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.live);
        SetStatus(c.live);
        panel.RequestPauseToggle();
        if (c.asked == 0) {
            EXPECT_TRUE(capture.Quiet());
            continue;
        }
        QByteArray want = ExpectedTrial(888);
        Put32(want, 62, c.asked);
        Put32(want, 74, 0);
        Put32(want, 78, 0);
        Put32(want, 82, 0);
        EXPECT_EQ(capture.Next(), want);
    }
}

TEST_F(PanelRequests, ConfigurationRequestsChangeTheirFieldOnly)
{
    auto* ui = panel.findChild<QLineEdit*>("lineEdit_AutoSegSize");
    // Text that is no number makes the segment request fall back to a size of 100, which the
    // expected packet carries at byte 36.
    ui->setText("abc");
    panel.findChild<QComboBox*>("comboBox_AutoSegUnits")->setCurrentIndex(2);
    panel.findChild<QCheckBox*>("checkBox_AutoSegEnable")->setChecked(true);

    const QByteArray longPath(600, 'p');
    // The two-byte character fills bytes 510 and 511, while at most 511 bytes fit before the
    // terminator. A plain cut would keep half of it, so the path has to end after 510 bytes.
    QByteArray splitPath(510, 'q');
    splitPath += "\xC3\xA9tail";  // bytes 510 and 511 are one character
    const struct
    {
        const char* name;
        std::function<bool(FileSaveUI&)> send;
        std::function<void(QByteArray&)> change;  // null: nothing sent
    } cases[] = {
        {"edf", [](FileSaveUI& p) { return p.RequestEdfChng(); }, [](QByteArray&) {}},
        {"segments", [](FileSaveUI& p) { return p.RequestSegCfgChng(); },
         [](QByteArray& b) {
             // Enable flag, size and unit index go out together from the form's three widgets,
             // although the block itself was not changed.
             Put32(b, 32, 1);
             const float size = 100.0f;
             std::memcpy(b.data() + 36, &size, 4);
             Put32(b, 40, 2);
         }},
        {"number unchanged", [](FileSaveUI& p) { return p.RequestAutoIncrChng(12); }, nullptr},
        {"number", [](FileSaveUI& p) { return p.RequestAutoIncrChng(13); }, [](QByteArray& b) { Put32(b, 48, 13); }},
        {"numbering unchanged", [](FileSaveUI& p) { return p.RequestAutoIncrEnableChng(false); }, nullptr},
        {"numbering", [](FileSaveUI& p) { return p.RequestAutoIncrEnableChng(true); },
         [](QByteArray& b) { Put32(b, 44, 1); }},
        {"stop after unchanged", [](FileSaveUI& p) { return p.RequestAutoStopCfgChng(600.0f); }, nullptr},
        {"stop after cut", [](FileSaveUI& p) { return p.RequestAutoStopCfgChng(90.7f); },
         [](QByteArray& b) { Put32(b, 28, 90); }},
        {"stop after negative", [](FileSaveUI& p) { return p.RequestAutoStopCfgChng(-5.0f); },
         [](QByteArray& b) { Put32(b, 28, 0); }},
        {"path", [](FileSaveUI& p) { return p.RequestTrialPathChng(QStringLiteral("/data/new")); },
         [](QByteArray& b) { std::memcpy(b.data() + 118, "/data/new", 10); }},
        {"path too long", [&](FileSaveUI& p) { return p.RequestTrialPathChng(QString::fromLatin1(longPath)); },
         [&](QByteArray& b) {
             // The path field starts at byte 118 and takes 512 bytes: 511 characters from 118 to
             // 628, then the terminator at 629.
             std::memcpy(b.data() + 118, longPath.constData(), 511);
             b[629] = 0;
         }},
        {"path cut before a character",
         [&](FileSaveUI& p) { return p.RequestTrialPathChng(QString::fromUtf8(splitPath)); },
         [&](QByteArray& b) {
             std::memcpy(b.data() + 118, splitPath.constData(), 510);
             b[118 + 510] = 0;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DirtyStack();
        const bool sent = c.send(panel);
        // The return value must agree with the wire: false exactly where no packet is expected.
        // The EDF request has an empty change function rather than a null one, so it sends the
        // stored descriptor as it is.
        EXPECT_EQ(sent, bool(c.change));
        if (!c.change) {
            EXPECT_TRUE(capture.Quiet());
            continue;
        }
        QByteArray want = ExpectedTrial(888);
        c.change(want);
        EXPECT_EQ(capture.Next(), want);
    }
}

TEST_F(PanelRequests, OnePropertyRequests)
{
    block.Change([&] {
        // Count and start are non-zero so that clearing the list is visible. The old comment, 27
        // bytes long, shows what a shorter text leaves behind it.
        FileSaver::PrevFilesBlk(kTrial, block.props)->count = 5;
        FileSaver::PrevFilesBlk(kTrial, block.props)->circStart = 3;
        VexaString* comment = FileSaver::ExtInfo(kTrial, block.props, 0);
        std::strcpy(comment->value, "an older and longer comment");
        comment->length = 27;
    });
    QSDigitalTriggerDesc trig{};
    trig.header.vendor = 1;
    trig.header.type = 128;
    trig.input = 5;
    trig.transition = 1;
    trig.parallelMask = 0x00FF;
    trig.parallelCompare = 0x0012;
    // 300 characters exceed the 256 byte text field, so the request must cut them to 255 and a
    // terminator.
    const QString tooLong(300, QLatin1Char('x'));

    const struct
    {
        const char* name;
        std::function<bool(FileSaveUI&)> send;
        quint16 id;
        // copyBytes counts what follows the 12 byte header, and sendBytes is the whole packet
        // rounded up to a multiple of four. A bool has 12 + 6 = 18 bytes and goes out as 20, while
        // a text item has 12 + 264 = 276 and needs no padding.
        int copyBytes;
        int sendBytes;
        std::function<void(QByteArray&)> change;
    } cases[] = {
        {"play tone", [](FileSaveUI& p) { return p.RequestPlayToneChng(true); }, kTrial + 5, 6, 20,
         [](QByteArray& b) { b[16] = 1; }},
        {"remote", [](FileSaveUI& p) { return p.RequestRemoteEnableChng(true); }, kTrial + 6, 6, 20,
         [](QByteArray& b) { b[16] = 1; }},
        {"triggers", [](FileSaveUI& p) { return p.RequestDigTrigEnableChng(true); }, kTrial + 7, 6, 20,
         [](QByteArray& b) { b[16] = 1; }},
        {"instrument config", [](FileSaveUI& p) { return p.RequestSaveInstCfgEnabledChng(true); }, kTrial + 8, 6,
         20, [](QByteArray& b) { b[16] = 1; }},
        {"bool off", [](FileSaveUI& p) { return p.RequestBoolChange(false, kTrial + 6); }, kTrial + 6, 6, 20,
         [](QByteArray& b) { b[16] = 0; }},
        {"trigger", [&](FileSaveUI& p) { return p.RequestDigTrigChange(2, &trig); }, kFirstDigTrig + 2, 12, 24,
         [&](QByteArray& b) { std::memcpy(b.data() + 12, &trig, 12); }},
        {"previous files cleared", [](FileSaveUI& p) { return p.RequestPrevFilesClear(); }, kTrial + 11, 140, 152,
         [](QByteArray& b) {
             Put16(b, 18, 0);
             Put16(b, 20, 0);
         }},
        {"synchronisation", [](FileSaveUI& p) { return p.RequestSyncChng(true, 5555, 0xC0A82B00u); }, kTrial + 4, 144,
         156,
         [](QByteArray& b) {
             b[16] = 1;
             Put16(b, 18, 5555);
             Put32(b, 20, 0xC0A82B00u);
         }},
        {"comment cut to capacity - 1", [&](FileSaveUI& p) { return p.RequestExtInfChng(0, tooLong); },
         kFirstExtInfo, 264, 276,
         [](QByteArray& b) {
             // The length at byte 18 counts without the terminator. The text runs from byte 20 to
             // 274 and the terminator takes 275, the last byte of the packet.
             Put16(b, 18, 255);
             std::memset(b.data() + 20, 'x', 255);
             b[275] = 0;
         }},
        {"empty comment", [](FileSaveUI& p) { return p.RequestExtInfChng(0, QString()); }, kFirstExtInfo, 264, 276,
         [](QByteArray& b) {
             // Only the length and the first character become zero. The rest of the older comment
             // stays in the packet after the terminator, because the request starts from a copy of
             // the stored property.
             Put16(b, 18, 0);
             b[20] = 0;
         }},
        {"second text item", [](FileSaveUI& p) { return p.RequestExtInfChng(3, QStringLiteral("subject 7")); },
         kFirstExtInfo + 3, 264, 276,
         [](QByteArray& b) {
             Put16(b, 18, 9);
             // Ten bytes for nine characters, so the terminator is copied too.
             std::memcpy(b.data() + 20, "subject 7", 10);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DirtyStack();
        EXPECT_TRUE(c.send(panel));
        QByteArray want = Expected(c.id, c.copyBytes, c.sendBytes);
        c.change(want);
        const QByteArray got = capture.Next();
        EXPECT_EQ(quint8(got[0]) * 4, c.sendBytes);
        EXPECT_EQ(got, want);
    }
    EXPECT_TRUE(capture.Quiet());
}

TEST_F(PanelRequests, RefusedRequestsSendNothing)
{
    LogCapture log;
    EXPECT_FALSE(panel.RequestDigTrigChange(0, nullptr));
    EXPECT_TRUE(log.Has("QSDigitalTriggerDesc arg was NULL"));
    QSDigitalTriggerDesc trig{};
    // Valid trigger indexes are 0 to 3, so 4 and -1 are the nearest values outside.
    EXPECT_FALSE(panel.RequestDigTrigChange(4, &trig));
    EXPECT_FALSE(panel.RequestDigTrigChange(-1, &trig));
    EXPECT_FALSE(panel.RequestBoolChange(true, kTrial + 400));
    EXPECT_FALSE(panel.SendTrialConfigRequest(nullptr));
    FileSaveUI::RequestBuffer buf;
    // 889 is one byte more than the largest packet, and 8 is less than the 12 byte header.
    EXPECT_FALSE(panel.SendConfigRequest(buf.Packet(), 889, kTrial));
    EXPECT_FALSE(panel.SendConfigRequest(buf.Packet(), 8, kTrial));
    EXPECT_TRUE(capture.Quiet());

    // A caller's own descriptor goes out as 888 bytes with its header filled
    // and its padding cleared.
    std::memset(buf.bytes, 0xEE, sizeof(buf.bytes));
    ASSERT_TRUE(panel.SendTrialConfigRequest(buf.Packet()));
    const QByteArray got = capture.Next();
    ASSERT_EQ(got.size(), 888);
    // Read in order: de is 222, the length in fours; 96 and 21 are the panel's 150 and 33; five
    // zero bytes; 8c and 07 are the owner's 140 and 7; d007 is property 2000, low byte first. The
    // zeros replace the 0xEE the buffer was filled with.
    EXPECT_EQ(got.left(12), QByteArray::fromHex("de96210000000000") + QByteArray::fromHex("8c07d007"));
    // Unlike a start or stop request, this one leaves the payload alone: status and times go out
    // as the caller set them.
    EXPECT_EQ(got.mid(12, 874), QByteArray(874, char(0xEE)));

    // An unbound panel reads nothing and sends nothing.
    BoundPanel unbound(&cache);
    EXPECT_EQ(unbound.TrialDesc(buf.Prop()), nullptr);
    EXPECT_EQ(unbound.TrialDesc(), nullptr);
    EXPECT_TRUE(unbound.CurNames().isEmpty());
    EXPECT_TRUE(unbound.PrevPaths().isEmpty());
    EXPECT_FALSE(unbound.IsRecording());
    EXPECT_EQ(unbound.FirstDigTrigID(), 0);
    // These two return nothing, so only the silence checked at the end shows that they did not
    // send.
    unbound.RequestStart();
    unbound.RequestPauseToggle();
    EXPECT_FALSE(unbound.RequestPrevFilesClear());
    EXPECT_FALSE(unbound.RequestExtInfChng(0, "x"));
    EXPECT_FALSE(unbound.RequestSyncChng(true, 1, 2));
    EXPECT_FALSE(unbound.RequestDigTrigChange(0, &trig));
    EXPECT_FALSE(unbound.RequestSegCfgChng());
    EXPECT_TRUE(capture.Quiet());
}

TEST_F(PanelRequests, CopiesStayWithinPacketAndBuffer)
{
    LogCapture log;
    FileSaveUI::RequestBuffer buf;
    const quint16 name0 = kFirstFileName;
    const quint16 name1 = kFirstFileName + 1;
    const quint16 name2 = kFirstFileName + 2;
    block.Change([&] {
        // Three names are reported, so the list has to pass over two unusable entries and still
        // reach the third.
        FileSaver::CurFilesBlk(kTrial, block.props)->count = 3;
        VexaString* beyond = FileSaver::StringProp(kTrial, block.props, name0);
        beyond->maxLength = 513;  // the packet holds 512
        beyond->length = 3;
        VexaString* none = FileSaver::StringProp(kTrial, block.props, name1);
        none->maxLength = 0;
        none->length = 5;
        VexaString* over = FileSaver::StringProp(kTrial, block.props, name2);
        std::strcpy(over->value, "run.nev");
        over->length = 600;  // longer than its capacity
    });
    EXPECT_EQ(panel.StringProp(name0, buf.Prop()), nullptr);
    EXPECT_TRUE(log.Has("Property [2018] of capacity [513] does not fit its packet or the buffer"));
    ASSERT_NE(panel.StringProp(name2, buf.Prop()), nullptr);
    EXPECT_EQ(panel.StringProp(name2, buf.Prop(), 100), nullptr);  // the caller's buffer is smaller
    // A capacity of zero is no error for a single read: the copy succeeds and simply holds no
    // characters, even though its length claims 5.
    const VexaString* empty = panel.StringProp(name1, buf.Prop());
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->maxLength, 0);

    // Only the string that fits its packet and holds characters is listed,
    // read as far as its capacity.
    const QStringList names = panel.CurNames();
    ASSERT_EQ(names.size(), 1);
    // The claimed length of 600 is bounded by the capacity of 512. The read does not stop at the
    // terminator after "run.nev", hence a prefix check instead of a comparison.
    EXPECT_EQ(names[0].size(), 512);
    EXPECT_TRUE(names[0].startsWith("run.nev"));

    EXPECT_EQ(panel.StringProp(kTrial + 400, buf.Prop()), nullptr);
    EXPECT_TRUE(log.Has("Property [2400] does not exist"));
}

TEST_F(PanelRequests, LiveStatusDecidesRecording)
{
    for (quint32 status : {1u, 2u, 3u, 4u, 5u, 6u, 7u}) {
        SetStatus(status);
        // Status 1 alone counts as idle. Paused and the requested states 4 to 7 are all reported
        // as recording.
        EXPECT_EQ(panel.IsRecording(), status != 1) << status;
        EXPECT_EQ(panel.SaveInProgress(), status != 1) << status;
    }
    auto* mute = panel.findChild<QCheckBox*>("checkBox_muteHwErrorSound");
    EXPECT_FALSE(panel.IsHwErrorSoundMuted());
    mute->setChecked(true);
    EXPECT_TRUE(panel.IsHwErrorSoundMuted());
}

TEST(RecordingPanel, ConstructionNeedsACacheAndSetsTheFormUp)
{
    EXPECT_THROW(FileSaveUI(nullptr), CorvaneException);
    IdCache cache(kOperator, kApp);
    BoundPanel panel(&cache);
    auto* units = panel.findChild<QComboBox*>("comboBox_AutoStopUnits");
    auto* segUnits = panel.findChild<QComboBox*>("comboBox_AutoSegUnits");
    auto* format = panel.findChild<QComboBox*>("comboBox_Format");
    ASSERT_TRUE(units && segUnits && format);
    // The order of the items matters: the unit index computed from a number of seconds uses the
    // same positions, 0 for seconds up to 3 for days.
    EXPECT_EQ(units->count(), 4);
    EXPECT_EQ(units->itemText(0), "Sec");
    EXPECT_EQ(units->itemText(3), "Days");
    EXPECT_EQ(segUnits->itemText(0), "MB");
    EXPECT_EQ(segUnits->itemText(2), "Hrs");
    ASSERT_EQ(format->count(), 3);
    EXPECT_EQ(format->itemText(1), "EDF+");
    EXPECT_EQ(format->itemText(2), "EDF+ & NEV/NSX 2.2");
    EXPECT_EQ(format->minimumHeight(), 26);
    // isHidden() tests the label's own flag. isVisible() would be false here in any case, because
    // the panel is not shown.
    EXPECT_TRUE(panel.findChild<QWidget*>("label_CtrlsWarning")->isHidden());
    EXPECT_EQ(panel.findChild<QWidget*>("text_Comnts")->toolTip(), "Nev/NSx2.2 comment (limit is 200 characters)");
}

// ---- Derived values --------------------------------------------------------------

TEST(RecordingPanel, CurrentPathFromTheForm)
{
    // The panel is not bound to a block, so the path must come from the form's widgets alone.
    IdCache cache(kOperator, kApp);
    BoundPanel panel(&cache);
    auto* base = panel.findChild<QLineEdit*>("lineEdit_FilePathBase");
    auto* number = panel.findChild<QLineEdit*>("lineEdit_AutoIncrNo");
    auto* incr = panel.findChild<QCheckBox*>("checkBox_AutoIncrEnable");
    auto* seg = panel.findChild<QCheckBox*>("checkBox_AutoSegEnable");
    const struct
    {
        const char* number;
        bool incr;
        bool seg;
        const char* path;
    } cases[] = {
        {"12", true, false, "/data/rec0012"},    {"12", true, true, "/data/rec0012(1)"},
        {"abc", true, false, "/data/rec"},       {"abc", true, true, "/data/rec(1)"},
        {"7", true, false, "/data/rec0007"},     {"12345", true, false, "/data/rec12345"},
        {"12", false, false, "/data/rec"},       {"12", false, true, "/data/rec(1)"},
        {"-3", true, false, "/data/rec"},
    };
    base->setText("/data/rec");
    for (const auto& c : cases) {
        number->setText(c.number);
        incr->setChecked(c.incr);
        seg->setChecked(c.seg);
        EXPECT_EQ(panel.CurPath(), c.path) << c.number << c.incr << c.seg;
        EXPECT_EQ(panel.CurPathInfo().fileName(), QFileInfo(c.path).fileName());
    }
}

struct StopCase
{
    // Names become part of the test name, where GoogleTest accepts only letters, digits and
    // underscores; hence Hrs1_5 for 1.5 hours.
    const char* name;
    quint32 seconds;
    float time;
    int unit;
};

class AutoStopUnits : public ::testing::TestWithParam<StopCase>
{
};

TEST_P(AutoStopUnits, LargestUnitThatFits)
{
    EXPECT_FLOAT_EQ(FileSaveUI::AutoStopTime(GetParam().seconds), GetParam().time);
    EXPECT_EQ(FileSaveUI::AutoStopUnitIdx(GetParam().seconds), GetParam().unit);
}

// The values sit on both sides of the unit limits: 59 seconds stay seconds and 60 become one
// minute, while 3599 are still minutes, about 59.98. The largest 32 bit value gives about 49710
// days and must not overflow.
INSTANTIATE_TEST_SUITE_P(Seconds, AutoStopUnits,
                         ::testing::Values(StopCase{"Zero", 0, 0.0f, 0}, StopCase{"Sec59", 59, 59.0f, 0},
                                           StopCase{"Min1", 60, 1.0f, 1}, StopCase{"Min59", 3599, 3599 / 60.0f, 1},
                                           StopCase{"Hrs1_5", 5400, 1.5f, 2},
                                           StopCase{"Hrs23", 86399, 86399 / 3600.0f, 2},
                                           StopCase{"Day1", 86400, 1.0f, 3},
                                           StopCase{"Max", 0xFFFFFFFFu, 4294967295.0f / 86400.0f, 3}),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return info.param.name; });

struct CutCase
{
    const char* name;
    QString text;
    int limit;
    QByteArray result;
};

class Utf8Cut : public ::testing::TestWithParam<CutCase>
{
};

TEST_P(Utf8Cut, NeverInsideACharacter)
{
    const CutCase& c = GetParam();
    const QByteArray got = FileSaveUI::TruncateUtf8(c.text, c.limit);
    EXPECT_EQ(got, c.result);
    // A negative limit counts as zero, so the result must then be empty.
    EXPECT_LE(got.size(), qMax(0, c.limit));
    // The result has to be an unaltered beginning of the text, so a replacement character in place
    // of a split one would fail here.
    EXPECT_TRUE(c.text.toUtf8().startsWith(got));
}

const QString kE = QString::fromUtf8("\xC3\xA9");              // 2 bytes
const QString kEuro = QString::fromUtf8("\xE2\x82\xAC");       // 3 bytes
const QString kClef = QString::fromUtf8("\xF0\x9D\x84\x9E");   // 4 bytes

// The cuts trace the byte count: 510 letters and a two-byte character make 512, over 511, so the
// character goes; 509 letters and the same character end exactly at 511 and stay. "ab" and three
// bytes make 5, over 4, which leaves "ab". A NUL inside the text ends the result even when the
// limit would allow more.
INSTANTIATE_TEST_SUITE_P(
    Texts, Utf8Cut,
    ::testing::Values(
        CutCase{"ShortKept", "abc", 511, "abc"}, CutCase{"ExactlyTheLimit", "abcd", 4, "abcd"},
        CutCase{"Ascii600To511", QString(600, 'a'), 511, QByteArray(511, 'a')},
        CutCase{"TwoByteAt510", QString(510, 'a') + kE + "b", 511, QByteArray(510, 'a')},
        CutCase{"TwoByteEndsAtLimit", QString(509, 'a') + kE + "b", 511, QByteArray(509, 'a') + kE.toUtf8()},
        CutCase{"ThreeByteStraddles", "ab" + kEuro, 4, "ab"}, CutCase{"FourByteFromStart", kClef, 2, ""},
        CutCase{"FourByteFits", kClef + "x", 4, kClef.toUtf8()}, CutCase{"EndsAtNul", QString("ab") + QChar(0) + "cd", 10, "ab"},
        CutCase{"NulAfterCut", QString("abcd") + QChar(0), 3, "abc"}, CutCase{"LimitZero", "abc", 0, ""},
        CutCase{"NegativeLimit", "abc", -4, ""}, CutCase{"Empty", "", 5, ""}),
    [](const ::testing::TestParamInfo<CutCase>& info) { return info.param.name; });

} // namespace
