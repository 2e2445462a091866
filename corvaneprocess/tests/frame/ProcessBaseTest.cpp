// The process object base beside its traffic pass: construction, its own
// property table, the trial ids of new savers, the logging threshold, the
// focus request and text message, and the recording sections of instrument
// configuration files.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>

#include "CorvaneAppMessages.h"
#include "CorvaneException.h"
#include "FrameTestSupport.h"
#include "LogCapture.h"
#include "VexaCatalogFixture.h"
#include "VexaLogger.h"
#include "VexaMasterCatalog.h"
#include "VexaNetworkConfigHelper.h"

namespace {

// The buffer starts zeroed, and the header holds its length in 4-byte words, so 84 bytes give a
// size of 21. The length must be a multiple of 4 and at most 1020, or the quint8 size no longer
// matches the buffer. It is allocated as a quint8 array, so whoever frees it must cast back and
// use delete[].
VexaConfigPacket* NewPkt(int bytes)
{
    auto* p = reinterpret_cast<VexaConfigPacket*>(new quint8[bytes]());
    p->header.size = quint8(bytes / 4);
    return p;
}

// Property 1: the trial list, 32 used from packet byte 20.
VexaConfigPacket* TrialList(std::initializer_list<quint16> used)
{
    // 84 bytes are the 20 before the first slot plus 32 slots of 2 bytes each.
    VexaConfigPacket* p = NewPkt(84);
    const quint16 count = 32;
    std::memcpy(reinterpret_cast<quint8*>(p) + 18, &count, 2);
    int i = 0;
    // Ids fill the slots from 0 upwards and the rest stay zero, which marks a free slot. More than
    // 32 ids would write past the packet.
    for (quint16 s : used)
        std::memcpy(reinterpret_cast<quint8*>(p) + 20 + 2 * i++, &s, 2);
    return p;
}

// Reads slot i straight from the stored packet, so property 1 must already be in the table and i
// must lie in 0 to 31.
quint16 Slot(const TestProcess& p, int i)
{
    quint16 v;
    std::memcpy(&v, reinterpret_cast<const quint8*>(p.Props().value(1)) + 20 + 2 * i, 2);
    return v;
}

TEST(ProcessBase, NullCacheIsRefused)
{
    // The capture has to exist before the constructor runs, since the text is expected both in the
    // exception and in the log.
    LogCapture log;
    try {
        TestProcess p(nullptr, nullptr);
        FAIL() << "constructed without a cache";
    } catch (const CorvaneException& e) {
        EXPECT_EQ(e.Messages(), QStringList{QStringLiteral("VexaCache arg was NULL.")});
        EXPECT_TRUE(e.Location().startsWith(QStringLiteral("AbstractCorvaneProcess::AbstractCorvaneProcess(")));
    }
    EXPECT_TRUE(log.Has("VexaCache arg was NULL."));
}

TEST(ProcessBase, OwnPropertiesAddRemoveAndOwnership)
{
    VexaCatalogFixture fx;
    LogCapture log;
    TestProcess p(&fx, nullptr);
    VexaConfigPacket* first = NewPkt(16);
    VexaConfigPacket* second = NewPkt(16);
    EXPECT_TRUE(p.AddProp(3, first));
    // A duplicate id is refused and the first packet stays in place. The refused packet remains
    // the caller's, which is why the test deletes the second one itself but not the first.
    EXPECT_FALSE(p.AddProp(3, second));
    EXPECT_EQ(p.Props().value(3), first);
    EXPECT_TRUE(log.Has("Could not add property [3] it already exists."));
    delete[] reinterpret_cast<quint8*>(second);

    // A saver's packet (id 32767 and above) is the saver's: removing the
    // entry must not free it (the sanitizer would report a stack free).
    alignas(4) quint8 saverPkt[16] = {4};
    EXPECT_TRUE(p.AddProp(40000, reinterpret_cast<VexaConfigPacket*>(saverPkt)));
    EXPECT_TRUE(p.RemoveProp(40000));
    EXPECT_FALSE(p.Props().contains(40000));
    // The entry is already gone, so a second removal returns false and logs the id.
    EXPECT_FALSE(p.RemoveProp(40000));
    EXPECT_TRUE(log.Has("Could not remove property [40000] it does not exist."));
    p.RemoveProps({3});
    EXPECT_TRUE(p.Props().isEmpty());
}

// The expected id depends on the first nonzero slot of the list: with none, or with no list at
// all, it is 32767, otherwise that slot's value plus 198. For 0, 500, 32767 the first used slot
// holds 500, giving 698; the later 32767 has no effect.
TEST(ProcessBase, NewSaverTrialIds)
{
    VexaCatalogFixture fx;
    struct Row
    {
        const char* name;
        bool list;
        std::initializer_list<quint16> used;
        quint16 id;
    };
    const Row rows[] = {
        {"no trial list", false, {}, 32767},
        {"every slot free", true, {}, 32767},
        {"main saver in slot 0", true, {32767}, 32965},
        {"first used slot counts", true, {0, 500, 32767}, 698},
    };
    for (const Row& r : rows) {
        // A new object for each row starts with an empty property table, so no list carries over
        // from the row before.
        TestProcess p(&fx, nullptr);
        if (r.list)
            p.AddProp(1, TrialList(r.used));
        EXPECT_EQ(p.FileSaveNewID(), r.id) << r.name;
    }
}

TEST(ProcessBase, TrialIdGoesIntoEveryFreeSlot)
{
    VexaCatalogFixture fx;
    TestProcess p(&fx, nullptr);
    EXPECT_FALSE(p.FileSaveAddSaverTrialID(9));  // no list
    p.AddProp(1, TrialList({0, 77}));
    // The list starts with slot 1 holding 77 and the others zero. One call writes 9 into all the
    // zero slots, not just the first, and leaves 77 alone.
    EXPECT_TRUE(p.FileSaveAddSaverTrialID(9));
    EXPECT_EQ(Slot(p, 0), 9);
    EXPECT_EQ(Slot(p, 1), 77);
    EXPECT_EQ(Slot(p, 31), 9);
    // No zero slot is left after the first call, so another id finds no place and the call reports
    // false.
    EXPECT_FALSE(p.FileSaveAddSaverTrialID(10));
    // The result points into the stored packet and is not a copy, so it is valid only as long as
    // the entry for property 1 is.
    EXPECT_EQ(p.FileSaveTrialList(), &p.Props().value(1)->property);
    EXPECT_EQ(p.ProcessDesc(), nullptr);
}

TEST(ProcessBase, LoggingThresholdFromAndToTheSettings)
{
    VexaCatalogFixture fx;
    QTemporaryDir dir;
    QSettings settings(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
    TestProcess p(&fx, nullptr);
    VexaLogger::SetThreshold(VexaLogger::LOG_DEBUG);
    EXPECT_TRUE(p.LoadSettingsBase(&settings));
    // The settings file has no threshold key yet, so loading falls back to 2.
    EXPECT_EQ(VexaLogger::Threshold(), 2);
    settings.setValue(QStringLiteral("Key_LoggingThreshold"), 4);
    p.LoadSettings(&settings);
    EXPECT_EQ(VexaLogger::Threshold(), 4);
    settings.setValue(QStringLiteral("Key_LoggingThreshold"), QStringLiteral("junk"));
    p.LoadSettings(&settings);
    // Text that is no number also gives 2. The threshold was 4 just before, so this shows that
    // loading resets it and doesn't merely keep the old value.
    EXPECT_EQ(VexaLogger::Threshold(), 2);
    VexaLogger::SetThreshold(VexaLogger::LOG_INFO);
    EXPECT_TRUE(p.SaveSettings(&settings));
    EXPECT_EQ(settings.value(QStringLiteral("Key_LoggingThreshold")).toInt(), 3);
    EXPECT_FALSE(p.SaveSettings(nullptr));
    EXPECT_FALSE(p.LoadSettingsBase(nullptr));
}

TEST(ProcessBase, FocusRequestOnlyForAnotherSignal)
{
    VexaCatalogFixture fx;
    AckCapture acks;
    TestProcess p(&fx, nullptr);
    // The four bytes at offset 4 of the master packet hold the focused signal, highest byte first:
    // 01 02 03 04 matches the id 0x01020304.
    auto* focus = reinterpret_cast<quint8*>(fx.MasterW()) + 4;
    const quint8 focused[4] = {1, 2, 3, 4};
    std::memcpy(focus, focused, 4);
    p.RequestCorvaneFocus(0x01020304, 0x01020005);
    // The first id equals the focused one, so nothing is sent although the second argument
    // differs.
    EXPECT_TRUE(acks.Messages(CorvaneAppMessages::FocusRequest).isEmpty());
    p.RequestCorvaneFocus(0x01020305, 0x01020006);
    const QList<QByteArray> sent = acks.Messages(CorvaneAppMessages::FocusRequest);
    // The capture keeps all datagrams since its start, so a count of one covers both requests.
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].size(), 24);
    // The first id goes out highest byte first. In the second, 0x01020006, the low 16 bits go out
    // low byte first: 01 02, then 06 00.
    EXPECT_EQ(sent[0].mid(16, 8).toHex(), QByteArray("0102030501020600"));
}

TEST(ProcessBase, TextMessageGoesToTheAcknowledgementPort)
{
    VexaCatalogFixture fx;
    AckCapture acks;
    TestProcess p(&fx, nullptr);
    p.PublishMsg(QStringLiteral("hello"));
    // The cast selects the overload taking a cache. With a null cache it sends nothing, so only
    // the first text arrives.
    AbstractCorvaneProcess::PublishMsg(QStringLiteral("ignored"), static_cast<VexaCache*>(nullptr));
    const QList<QByteArray> sent = acks.Messages(CorvaneAppMessages::TextMessage);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].size(), 532);
    // The text starts at byte 20 of the 532. The explicit length of 6 brings the closing zero byte
    // into the comparison.
    EXPECT_EQ(sent[0].mid(20, 6), QByteArray("hello\0", 6));
}

TEST(ProcessBase, TextListsCopyAndClear)
{
    VexaCatalogFixture fx;
    TestProcess p(&fx, nullptr);
    p.AddError(QStringLiteral("e"));
    p.AddWarning(QStringLiteral("w"));
    p.AddMessage(QStringLiteral("m"));
    EXPECT_EQ(p.Errors(), QStringList{QStringLiteral("e")});
    EXPECT_EQ(p.Warnings(), QStringList{QStringLiteral("w")});
    EXPECT_EQ(p.Messages(), QStringList{QStringLiteral("m")});
    p.ClearErrors();
    p.ClearWarnings();
    p.ClearMessages();
    EXPECT_TRUE(p.Errors().isEmpty() && p.Warnings().isEmpty() && p.Messages().isEmpty());
}

TEST(ProcessBase, ConfigurationFileGetsTheRecordingSection)
{
    VexaCatalogFixture fx;
    ASSERT_TRUE(fx.LoadModel(QStringLiteral("small")));
    QTemporaryDir dir;
    TestProcess p(&fx, nullptr);
    // Both spies are connected before the first write and keep counting through the whole test, so
    // the later count of 2 includes the first successful write.
    QSignalSpy wrote(&p, &AbstractCorvaneProcess::WroteToWFG);
    QSignalSpy error(&p, &AbstractCorvaneProcess::Error);

    // Not written: nothing is emitted.
    p.WriteSettingsToWFG(dir.filePath(QStringLiteral("missing/dir/x.wfg")));
    EXPECT_EQ(wrote.count(), 0);
    EXPECT_EQ(error.count(), 0);

    const QString path = dir.filePath(QStringLiteral("net.wfg"));
    p.WriteSettingsToWFG(path);
    ASSERT_EQ(wrote.count(), 1);
    EXPECT_EQ(wrote[0][0].toString(), path);
    EXPECT_EQ(error.count(), 0);
    EXPECT_EQ(VexaNetworkConfigHelper::Sections(path, QStringLiteral("FileSaveProps")).size(), 1);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_FALSE(f.readAll().contains("MD5["));
    EXPECT_TRUE(VexaNetworkConfigHelper::IsValid(path));
    // A file written without a comment reads back as a single line end; the reader's result ends
    // in one for the two-line comment below as well.
    EXPECT_EQ(VexaNetworkConfigHelper::CommentFromFile(path), QStringLiteral("\n"));

    // The commented writer replaces the file, comment and section included.
    p.WriteConfigToWFG(path, QStringLiteral("first line\nsecond line"));
    ASSERT_EQ(wrote.count(), 2);
    EXPECT_EQ(VexaNetworkConfigHelper::CommentFromFile(path), QStringLiteral("first line\nsecond line\n"));
    EXPECT_EQ(VexaNetworkConfigHelper::Sections(path, QStringLiteral("FileSaveProps")).size(), 1);
    EXPECT_TRUE(VexaNetworkConfigHelper::IsValid(path));
}

TEST(ProcessBase, RecordingSectionsReadBackWithMarkersRemoved)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("x.wfg"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The props section appears twice to show that the last one wins: CorvanePropID_2 is returned,
    // CorvanePropID_1 is dropped. Options come before selection here, the reverse of the argument
    // order, so sections are matched by name and not by position.
    f.write("<?xml version=\"1.0\"?>\n<a/>\n<!-- BinData[00] -->\n"
            "<!-- FileSaveProps[CorvanePropID_1=00] -->\n"
            "<!-- FileSaveOptions[o1] -->\n"
            "<!-- FileSaveSelection[s1] -->\n"
            "<!-- FileSaveProps[CorvanePropID_2=0A] -->\n");
    // Closing flushes the buffered text to disk; the reader opens the file by its path and could
    // otherwise find it incomplete.
    f.close();
    QString props, selection, options;
    ASSERT_TRUE(AbstractCorvaneProcess::ReadFileSaveSections(path, &props, &selection, &options));
    // The blanks and line end around the markers stay.
    EXPECT_EQ(props, QStringLiteral(" CorvanePropID_2=0A \n"));
    EXPECT_EQ(selection, QStringLiteral(" s1 \n"));
    EXPECT_EQ(options, QStringLiteral(" o1 \n"));
    EXPECT_FALSE(AbstractCorvaneProcess::ReadFileSaveSections(dir.filePath(QStringLiteral("none")), &props,
                                                              &selection, &options));
    EXPECT_FALSE(AbstractCorvaneProcess::ReadFileSaveSections(QString(), &props, &selection, &options));
}

} // namespace
