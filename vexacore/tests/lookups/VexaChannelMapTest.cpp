// Channel maps over the full model: parsing the sample map and a table of
// single-line cases, bounded reads of files that are not maps, and applying
// maps through a stand-in for the instrument on the relocated
// request-forward port that writes the labels it is sent into the catalogs
// (faithfully, or cut short).
#include "LookupTestSupport.h"
#include "VexaProp.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>

namespace {

constexpr int kUserLabelAt = AT(VexaPhysicalChannelDesc, userLabel);

// Stands in for the instrument behind the request-forward port: every
// physical channel request it receives has its label stored into the
// fixture's catalog, as an acknowledgement would store it; with keepChars
// the label is cut to that many characters first.
class LabelStandIn
{
public:
    // Binding to port 0 lets the system pick a free port, which getsockname then reads back. The
    // old forwarding port is saved in the initialiser list, before the body overwrites it.
    explicit LabelStandIn(VexaCatalogFixture& cache, int keepChars = -1)
        : mCache(cache), mKeep(keepChars), mOldPort(Vexa::ReqFwdPort)
    {
        mFd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(mFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        ::getsockname(mFd, reinterpret_cast<sockaddr*>(&addr), &len);
        // Receives give up after 20,000 microseconds, so Run gets back to testing mStop even when
        // nothing arrives. Without the timeout the join in the destructor could wait forever.
        timeval tv{0, 20000};
        ::setsockopt(mFd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        // The receive buffer the main program's forwarding socket asks for:
        // a clear sends a request for every channel at once, more than the
        // default buffer holds while a sanitized stand-in stores each one.
        int bytes = 3276800;
        ::setsockopt(mFd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
        Vexa::ReqFwdPort = ntohs(addr.sin_port);
        // Started last, because Run uses the socket and its options as soon as it begins.
        mThread = std::thread([this] { Run(); });
    }
    // The order matters: the flag ends the loop, the join waits for it, and only then is the
    // socket closed, so Run never reads from a closed descriptor. The port is restored last for
    // whatever test follows.
    ~LabelStandIn()
    {
        mStop = true;
        mThread.join();
        ::close(mFd);
        Vexa::ReqFwdPort = mOldPort;
    }
    // Counts datagrams, not the requests inside them; a datagram holding two requests would add 1.
    int Received() const { return mReceived.load(); }
    // Requests for properties that are not physical channels.
    int Others() const { return mOthers.load(); }

private:
    // Walks through each datagram request by request and writes every accepted label into the
    // catalog from this thread, while the test thread reads the same catalog. That is why the
    // tests wait for label changes instead of expecting them at once.
    void Run()
    {
        char buf[2048];
        while (!mStop) {
            const ssize_t n = ::recv(mFd, buf, sizeof buf, 0);
            if (n <= 0)
                continue;
            // Counted before any label is stored, so a test that has seen the labels also sees the
            // full count.
            ++mReceived;
            // The first byte gives a request's length in units of 4 bytes: a value of 75 moves on
            // by 300. A zero length ends the walk, since it would otherwise never advance, and at
            // least 12 bytes must remain for the header to be read.
            for (ssize_t at = 0; at + 12 <= n && buf[at] != 0; at += quint8(buf[at]) * 4) {
                const auto* req = reinterpret_cast<const VexaConfigPacket*>(buf + at);
                const quint32 guid = Guid(req->target.processor, req->target.module, req->target.propId);
                // Comes back empty when the catalog has no such property; the size test that
                // follows then rejects it before byte 13 is looked at.
                QByteArray stored = Stored(mCache, guid);
                // Both sides must hold 300 bytes, the stored property and what is left of the
                // datagram, or the label copy below would read past the end.
                if (stored.size() < 300 || quint8(stored[13]) != Vexa::TypePhysicalChannelDesc ||
                    at + 300 > n) {
                    ++mOthers;
                    continue;
                }
                // Only the label is taken from the request; everything else in the property stays
                // as the catalog had it.
                stored.replace(kUserLabelAt, kVexaLabelLen, QByteArray(buf + at + kUserLabelAt, kVexaLabelLen));
                // A zero byte ends the label early: with 3 characters kept, "Trigger [aux] [7]"
                // reads back as "Tri". The value must stay below kVexaLabelLen to land inside the
                // label.
                if (mKeep >= 0)
                    stored[kUserLabelAt + mKeep] = 0;
                mCache.RewriteProperty(stored);
            }
        }
    }

    VexaCatalogFixture& mCache;
    int mKeep;
    quint16 mOldPort;
    int mFd = -1;
    // Set by the destructor and read by the thread, hence atomic; the two counters are shared the
    // other way round.
    std::atomic<bool> mStop{false};
    std::atomic<int> mReceived{0};
    std::atomic<int> mOthers{0};
    std::thread mThread;
};

// Loads the "full" model once for the whole suite and gives each test a catalog of its own, so
// labels written by one test can't show up in the next.
class VexaChannelMapFull : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        sModel = VexaCatalogFixture::Model(QStringLiteral("full"));
        ASSERT_TRUE(sModel);
    }
    static void TearDownTestSuite() { sModel.reset(); }
    void SetUp() override
    {
        mCache = std::make_unique<VexaCatalogFixture>();
        QString error;
        ASSERT_TRUE(mCache->LoadModel(*sModel, &error)) << error.toStdString();
        ASSERT_TRUE(mDir.isValid());
    }
    // Counts channels from 0, while pins in addresses count from 1: Phys(1, 0) is the channel
    // written A.1.1. An unknown name yields id 0, which is reported here rather than as a puzzling
    // mismatch later.
    static quint32 Phys(quint8 m, int k)
    {
        const quint16 id = sModel->Processor(1)->Module(m)->names.value(QStringLiteral("phys[%1]").arg(k));
        EXPECT_NE(id, 0);
        return Guid(1, m, id);
    }
    // Goes through a real file, as the parser takes a path. Each call overwrites case.map, so only
    // the latest text exists.
    QHash<quint32, QString> Parse(const QByteArray& text, bool* ok = nullptr, QStringList* errors = nullptr,
                                  QStringList* warnings = nullptr)
    {
        return mCache->ProcParseChannelMap(WriteFile(mDir, QStringLiteral("case.map"), text), ok, errors, warnings);
    }

    static SimModelPtr sModel;
    std::unique_ptr<VexaCatalogFixture> mCache;
    QTemporaryDir mDir;
};

SimModelPtr VexaChannelMapFull::sModel;

// The fullest form of a stored label: name, second field, running number, then groups of 4, 4 and
// 5 values. Lines with only two or three fields produce just the first three parts, as in "F3 []
// [3]".
const QString kFp1 = QStringLiteral("Fp1 [frontal] [1] [0] [0] [10] [10] [5] [60] [120] [900.5] [1] [2] [3] [4] [5]");

} // namespace

TEST_F(VexaChannelMapFull, SampleMapParses)
{
    bool ok = false;
    // Starts with an entry so that a parser which cleared the caller's list would be noticed.
    QStringList errors{QStringLiteral("earlier")};
    QStringList warnings;
    const QHash<quint32, QString> map =
        mCache->ProcParseChannelMap(DataPath(QStringLiteral("electrodes.map")), &ok, &errors, &warnings);
    EXPECT_TRUE(ok);
    EXPECT_EQ(errors, QStringList{QStringLiteral("earlier")});  // appended to, never cleared
    const QHash<quint32, QString> expected{
        {Phys(1, 0), kFp1},
        {Phys(1, 1), QStringLiteral("Fp2 [frontal] [2] [10] [0] [10] [10] [5] [60] [120] [900.5] [] [] [] [] []")},
        {Phys(1, 2), QStringLiteral("F3 [] [3]")},
        {Phys(3, 0), QStringLiteral("C3 [central] [4] [] [] [] [] [5] [60] [120] [900.5] [] [] [] [] []")},
        {Phys(5, 4), QStringLiteral("O1 [occipital] [5] [20] [20] [5] [5] [5] [60] [120] [900.5] [] [] [] [] []")},
        {Phys(7, 31), QStringLiteral("Oz [] [6]")},
        {Phys(33, 1), QStringLiteral("Trigger [aux] [7]")},
        {Phys(34, 4), QStringLiteral("Parallel [] [8]")},
    };
    EXPECT_EQ(map, expected);
    // Lines that can't be resolved cost a warning each and leave the result true. The last one
    // shows that a leading # does not stop an address from being tried.
    EXPECT_EQ(warnings, (QStringList{
                            QStringLiteral("Line[12]: Could not convert address string [X.9] to uint32 form"),
                            QStringLiteral("Line[13]: Could not find physical descriptor property for channel [1.A.9.1]"),
                            QStringLiteral("Line[14]: Could not convert address string [#A.1.4] to uint32 form"),
                        }));
    // Lists are optional.
    EXPECT_EQ(mCache->ProcParseChannelMap(DataPath(QStringLiteral("electrodes.map"))), expected);
}

TEST_F(VexaChannelMapFull, LineCases)
{
    // The values a line of four or more fields gets when no earlier line has set any. Once a line
    // gives its own, they carry on to the following lines.
    const QString thresholds = QStringLiteral("[0] [50] [100] [1000.0]");
    struct Row
    {
        const char* name;
        // A byte array rather than a plain C string, because one case contains a zero byte: its
        // length of 13 is given explicitly, as the text would otherwise end after "ab" before the
        // parser ever saw it.
        QByteArray text;
        QHash<quint32, QString> map;
        QStringList warnings;
    };
    // The bracketed running number is not the file line. A repeated address still counts, so the
    // second A.1.1 gets [2], and so does a line whose address converts but finds no channel: after
    // the failed C.1.1, C.1.6 gets [2]. Line numbers in warnings do count every line, comments and
    // blank ones included.
    const Row rows[] = {
        {"two fields, empty label", "A.1.1;", {{Phys(1, 0), QStringLiteral(" [] [1]")}}, {}},
        {"trailing semicolon makes four fields",
         "A.1.1;L;pos;",
         {{Phys(1, 0), QStringLiteral("L [pos] [1] [] [] [] [] ") + thresholds + QStringLiteral(" [] [] [] [] []")}},
         {}},
        {"spaces deleted, tabs trimmed", "\tA. 1.1 ; My  Label\t;\r\n", {{Phys(1, 0), QStringLiteral("MyLabel [] [1]")}}, {}},
        {"text ends at a zero byte", QByteArray("A.1.1;ab\0cd;x", 13), {{Phys(1, 0), QStringLiteral("ab [] [1]")}}, {}},
        {"later line wins, both counted", "A.1.1;a\nA.1.1;b\n", {{Phys(1, 0), QStringLiteral("b [] [2]")}}, {}},
        {"thresholds carry; empty field 4 sets none",
         "A.1.1;a;p;1,2,3,4;9,8,7,6\nA.1.2;b;q;;1,1,1,1\nA.1.3;c;r;5,5,5,5\n",
         {{Phys(1, 0), QStringLiteral("a [p] [1] [1] [2] [3] [4] [9] [8] [7] [6] [] [] [] [] []")},
          {Phys(1, 1), QStringLiteral("b [q] [2] [] [] [] [] [9] [8] [7] [6] [] [] [] [] []")},
          {Phys(1, 2), QStringLiteral("c [r] [3] [5] [5] [5] [5] [9] [8] [7] [6] [] [] [] [] []")}},
         {}},
        {"short item lists are not taken",
         "A.1.1;a;p;1,2,3;9,8,7,6;1,2,3,4,5\nA.1.2;b;q;1,2,3,4;9,8,7;1,2,3,4\n",
         {{Phys(1, 0), QStringLiteral("a [p] [1] [] [] [] [] ") + thresholds + QStringLiteral(" [] [] [] [] []")},
          {Phys(1, 1), QStringLiteral("b [q] [2] [1] [2] [3] [4] ") + thresholds + QStringLiteral(" [] [] [] [] []")}},
         {}},
        {"a label that looks like a placeholder stays itself", "A.1.1;%1%2;%3", {{Phys(1, 0), QStringLiteral("%1%2 [%3] [1]")}}, {}},
        {"comments, blank lines and lines without ; are counted",
         "# c\n\nno separator\nX;y\n",
         {},
         {QStringLiteral("Line[4]: Could not convert address string [X] to uint32 form")}},
        {"analog group number", "AIO.SMA.2;t", {{Phys(33, 1), QStringLiteral("t [] [1]")}}, {}},
        {"kind and group in any case, BNC as SMA", "1.aio.bnc.2;t", {{Phys(33, 1), QStringLiteral("t [] [1]")}}, {}},
        {"group word outside the five reads as 1", "AIO.2.5;t", {{Phys(33, 4), QStringLiteral("t [] [1]")}}, {}},
        {"digital input and parallel", "DIO.SMA.1;a\nDIO.1.5;b",
         {{Phys(34, 0), QStringLiteral("a [] [1]")}, {Phys(34, 4), QStringLiteral("b [] [2]")}}, {}},
        {"another instrument's analog address",
         "2.AIO.SMA.1;t",
         {},
         {QStringLiteral("Line[1]: Could not convert address string [2.AIO.SMA.1] to uint32 form")}},
        {"a digital output has no analog/digital address",
         "DIO.1.6;t",
         {},
         {QStringLiteral("Line[1]: Could not convert address string [DIO.1.6] to uint32 form")}},
        {"analog address of five parts",
         "1.AIO.SMA.1.1;t",
         {},
         {QStringLiteral("Line[1]: Could not convert address string [1.AIO.SMA.1.1] to uint32 form")}},
        {"pin 0 is no channel",
         "1.A.1.0;t",
         {},
         {QStringLiteral("Line[1]: Could not find physical descriptor property for channel [1.A.1.0]")}},
        {"digital IO's first five channels are not found by address",
         "C.1.1;a\nC.1.6;b",
         {{Phys(34, 5), QStringLiteral("b [] [2]")}},
         {QStringLiteral("Line[1]: Could not find physical descriptor property for channel [C.1.1]")}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        bool ok = false;
        QStringList errors;
        QStringList warnings;
        EXPECT_EQ(Parse(row.text, &ok, &errors, &warnings), row.map);
        // Even rows whose only line is unusable succeed: a bad line is a matter for warnings, and
        // errors are kept for files that can't be read.
        EXPECT_TRUE(ok);
        EXPECT_TRUE(errors.isEmpty());
        EXPECT_EQ(warnings, row.warnings);
    }
}

TEST_F(VexaChannelMapFull, FilesThatAreNotMapsGiveNothing)
{
    struct Row
    {
        const char* name;
        QString path;
        QString error;
    };
    const QString missing = mDir.filePath(QStringLiteral("missing.map"));
    // Comment lines of 4,096 bytes, one more than 16 MiB holds.
    const QByteArray comment = "#" + QByteArray(4094, 'x') + "\n";
    // 4,097 times 4,096 is 16,781,312 bytes, 4,096 more than the 16,777,216 allowed. Each line
    // keeps within the line limit, so only the file's size can be the cause of the refusal.
    const QByteArray big = comment.repeated(4097);
    const QString bigPath = WriteFile(mDir, QStringLiteral("big.map"), big);
    // A folder and /dev/zero both exist but are not regular files. The device would deliver bytes
    // without end, so it has to be refused rather than read until it is finished.
    const Row rows[] = {
        {"missing", missing, QStringLiteral("Could not find channel map file [%1]").arg(missing)},
        {"a folder", mDir.path(), QStringLiteral("Could not open channel map file [%1]").arg(mDir.path())},
        {"a device without end", QStringLiteral("/dev/zero"),
         QStringLiteral("Could not open channel map file [/dev/zero]")},
        {"larger than any map", bigPath,
         QStringLiteral("Channel map file [%1] is larger than [16777216] bytes").arg(bigPath)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Starts as true so that the parser must actively set it to false.
        bool ok = true;
        QStringList errors;
        EXPECT_TRUE(mCache->ProcParseChannelMap(row.path, &ok, &errors, nullptr).isEmpty());
        EXPECT_FALSE(ok);
        EXPECT_EQ(errors, QStringList{row.error});
        // Nothing is sent for a map that could not be read.
        ForwardPortCatcher requests;
        QStringList loadErrors;
        QStringList warnings;
        EXPECT_FALSE(mCache->ProcLoadChannelMap(1, row.path, loadErrors, warnings));
        // Parsing reports a missing file as an error, but loading stays silent about it and merely
        // returns false. For the other rows the load adds its own closing message, which is why
        // the last entry is checked.
        if (row.path != missing)
            EXPECT_EQ(loadErrors.last(), QStringLiteral("Error in channel map [%1]").arg(row.path));
        else
            EXPECT_TRUE(loadErrors.isEmpty());  // a missing file is not an error of the load
        EXPECT_TRUE(requests.Quiet(50));
    }

    // An over-long line is one line warning; the lines after it count on.
    QByteArray text = "A.1.1;a\n" + QByteArray(10000, 'x') + "\nA.1.2;b\n";
    bool ok = false;
    QStringList warnings;
    const QHash<quint32, QString> map = Parse(text, &ok, nullptr, &warnings);
    EXPECT_TRUE(ok);
    EXPECT_EQ(map, (QHash<quint32, QString>{{Phys(1, 0), QStringLiteral("a [] [1]")},
                                            {Phys(1, 1), QStringLiteral("b [] [2]")}}));
    EXPECT_EQ(warnings, QStringList{QStringLiteral("Line[2]: Line longer than [4096] bytes")});
}

TEST_F(VexaChannelMapFull, AppliedMapVerifiesAndCanBeCleared)
{
    LabelStandIn instrument(*mCache);
    QStringList errors;
    QStringList warnings;
    LogCapture log;
    ASSERT_TRUE(mCache->ProcLoadChannelMap(1, DataPath(QStringLiteral("electrodes.map")), errors, warnings));
    EXPECT_EQ(warnings.size(), 3);
    EXPECT_TRUE(log.Has("Channel map for processor[1] loaded SUCCESSFULLY."));
    // One datagram for each of the eight channels in the sample map; the three lines with warnings
    // send nothing.
    EXPECT_EQ(instrument.Received(), 8);

    const QHash<quint32, QString> map = mCache->ProcParseChannelMap(DataPath(QStringLiteral("electrodes.map")));
    EXPECT_TRUE(mCache->ProcHasChannelMap(1, map));
    EXPECT_TRUE(mCache->ProcHasChannelMap(1, DataPath(QStringLiteral("electrodes.map"))));
    EXPECT_FALSE(mCache->ProcHasChannelMap(1, DataPath(QStringLiteral("no-such.map"))));
    EXPECT_TRUE(mCache->ProcHasMappedChannels(1));
    const QHash<quint32, QString> labels = mCache->ProcChannelMap(1);
    EXPECT_EQ(labels.size(), 8);
    // The keys here are channel addresses, not property ids: processor, port counted from 0, slot
    // counted from 0 and pin counted from 1, one byte each. So 0x01010120 is processor 1, port B,
    // slot 2, pin 32, the channel that Phys(7, 31) names.
    EXPECT_EQ(labels.value(0x01000001u), kFp1);
    EXPECT_EQ(labels.value(0x01010120u), QStringLiteral("Oz [] [6]"));
    EXPECT_EQ(labels.value(0x01030002u), QStringLiteral("Trigger [aux] [7]"));
    EXPECT_EQ(mCache->ChannelPhysLabel(0x01000001u), kFp1);

    // A map that differs is told channel by channel, stale labels included.
    QHash<quint32, QString> other = map;
    // The channel still carries its label in the catalog, so leaving it out of the map must be
    // reported as a mismatch with an empty expected text.
    other.remove(Phys(1, 2));
    other[Phys(1, 0)] = QStringLiteral("Fp1");
    QStringList mismatches;
    EXPECT_FALSE(mCache->ProcHasChannelMap(1, other, &mismatches));
    EXPECT_EQ(mismatches, (QStringList{
                              QStringLiteral("Channel-1.A.1.1: bad label =>  actual:\"%1\"  expected:\"Fp1\"").arg(kFp1),
                              QStringLiteral("Channel-1.A.1.3: bad label =>  actual:\"F3 [] [3]\"  expected:\"\""),
                          }));
    EXPECT_TRUE(mCache->ProcHasChannelMap(1, QHash<quint32, QString>()));  // any label at all

    mCache->ProcClearChannelMap(1);
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return !mCache->ProcHasMappedChannels(1); }, 10000));
    EXPECT_TRUE(mCache->ProcChannelMap(1).isEmpty());
    EXPECT_FALSE(mCache->ProcHasChannelMap(1, map));
}

TEST_F(VexaChannelMapFull, UnconfirmedMapIsClearedAgain)
{
    LabelStandIn instrument(*mCache, 3);  // keeps only "Fp1", "F3 " ...
    QStringList errors;
    QStringList warnings;
    LogCapture log;
    // The labels do arrive, but cut to three characters, so the comparison with the map fails for
    // all eight channels.
    EXPECT_FALSE(mCache->ProcLoadChannelMap(1, DataPath(QStringLiteral("electrodes.map")), errors, warnings));
    EXPECT_TRUE(log.Has("Channel map for processor[1] FAILED to load!"));
    // Each distinct mismatch once, in text order (a check before a label
    // arrived adds its own).
    ASSERT_GE(errors.size(), 8);
    // Sorting and removing duplicates must change nothing, which proves the list was already in
    // order and free of repeats without fixing its exact length.
    QStringList sorted = errors;
    sorted.sort();
    sorted.removeDuplicates();
    EXPECT_EQ(errors, sorted);
    EXPECT_TRUE(errors.contains(
        QStringLiteral("Channel-1.A.1.1: bad label =>  actual:\"Fp1\"  expected:\"%1\"").arg(kFp1)));
    EXPECT_TRUE(errors.contains(
        QStringLiteral("Channel-1.D.1.2: bad label =>  actual:\"Tri\"  expected:\"Trigger [aux] [7]\"")));
    // Nobody calls a clear here: the failed load itself takes back the shortened labels it had
    // caused.
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return !mCache->ProcHasMappedChannels(1); }, 10000));
    EXPECT_TRUE(mCache->ProcChannelMap(1).isEmpty());
}

TEST_F(VexaChannelMapFull, MapsThatCannotVerify)
{
    LabelStandIn instrument(*mCache);
    struct Row
    {
        const char* name;
        QHash<quint32, QString> map;
        QString error;
    };
    const Row rows[] = {
        {"a channel of a processor not in the cache", {{Guid(9, 1, 1), QStringLiteral("x")}},
         QStringLiteral("Could not find property[9.1.1]")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QHash<quint32, QString> map = row.map;
        QStringList errors;
        // Holds an entry to show that a failed apply neither clears the caller's warnings nor adds
        // to them.
        QStringList warnings{QStringLiteral("untouched")};
        LogCapture log;
        EXPECT_FALSE(mCache->ProcApplyChannelMap(1, map, errors, warnings));
        EXPECT_TRUE(errors.contains(row.error)) << errors.join('\n').toStdString();
        EXPECT_EQ(warnings, QStringList{QStringLiteral("untouched")});
        EXPECT_TRUE(log.Has("Channel map for processor[1] FAILED to apply!"));
        EXPECT_TRUE(TestUtil::WaitUntil([&] { return !mCache->ProcHasMappedChannels(1); }, 10000));
    }
    // A property that is no channel (here a channel's stimulation words)
    // never takes a label.
    const quint32 stim = Guid(1, 1, sModel->Processor(1)->Module(1)->names.value("stim[0]"));
    QHash<quint32, QString> onStim{{stim, QStringLiteral("x")}};
    QStringList errors, warnings;
    // Kept to compare byte for byte afterwards, since a label written into a property of another
    // type would damage its contents.
    const QByteArray words = Stored(*mCache, stim);
    EXPECT_FALSE(mCache->ProcApplyChannelMap(1, onStim, errors, warnings));
    EXPECT_EQ(Stored(*mCache, stim), words);
    EXPECT_EQ(instrument.Others(), 0);
    EXPECT_TRUE(errors.contains(QStringLiteral("Could not find property[%1]").arg(VexaProp::GuidToStr(stim, "."))));

    // No processor, no map.
    QHash<quint32, QString> empty;
    // An empty map can't be applied, although ProcHasChannelMap accepts one as a question about
    // any label. The calls after it name processors that this catalog does not hold.
    EXPECT_FALSE(mCache->ProcApplyChannelMap(1, empty, errors, warnings));
    EXPECT_FALSE(mCache->ProcApplyChannelMap(255, onStim, errors, warnings));
    EXPECT_FALSE(mCache->ProcApplyChannelMap(4, onStim, errors, warnings));
    EXPECT_FALSE(mCache->ProcLoadChannelMap(4, DataPath(QStringLiteral("electrodes.map"))));
    EXPECT_FALSE(mCache->ProcClearChannelMap(255));
    EXPECT_FALSE(mCache->ProcHasMappedChannels(4));
}

// A label the instrument cannot hold as written is stored as it can hold
// it, named in one warning, and the rest of the map stands.
TEST_F(VexaChannelMapFull, LabelsThatCannotBeStoredAsWrittenAreStoredAsTheInstrumentHoldsThem)
{
    LabelStandIn instrument(*mCache);
    struct Row
    {
        const char* name;
        QString label;
        QString stored;
    };
    const QString longText(200, QLatin1Char('L'));
    // U+00B5 exists in Latin-1 and is kept, while U+2192 does not and becomes a question mark. A
    // zero character ends the text, so what follows it is lost.
    const Row rows[] = {
        {"over 127 characters", longText, longText.left(127)},
        {"characters beyond Latin-1", QStringLiteral("Cz \u00b5V \u2192 ref"), QStringLiteral("Cz \u00b5V ? ref")},
        {"a zero character", QStringLiteral("Cz") + QChar(0) + QStringLiteral("x"), QStringLiteral("Cz")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The difficult label sits between two plain ones, which must be stored unchanged in the
        // same apply. Every row uses the same three channels, so each overwrites the labels of the
        // row before and the exact comparison at the end holds.
        QHash<quint32, QString> map{{Phys(1, 0), QStringLiteral("Fp1")},
                                    {Phys(1, 1), row.label},
                                    {Phys(1, 2), QStringLiteral("F3")}};
        // A copy for comparison: the shortened text goes to the instrument and into the warning,
        // but the caller's map must keep the label as given.
        const QHash<quint32, QString> given = map;
        QStringList errors, warnings;
        LogCapture log;
        EXPECT_TRUE(mCache->ProcApplyChannelMap(1, map, errors, warnings)) << errors.join('\n').toStdString();
        EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
        // Both texts are filled in by one call to arg, so a percent sign and digit inside the
        // first could not be taken for the second placeholder.
        const QString warning =
            QStringLiteral("Channel-1.A.1.2: label stored as the instrument holds it =>  sent:\"%1\"  given:\"%2\"")
                .arg(row.stored, row.label);
        EXPECT_EQ(warnings, QStringList{warning});
        EXPECT_TRUE(log.Has("Channel-1.A.1.2: label stored as the instrument holds it =>  sent:\""));
        EXPECT_TRUE(log.Has("Channel map for processor[1] applied SUCCESSFULLY."));
        EXPECT_EQ(map, given);
        const QHash<quint32, QString> labels = mCache->ProcChannelMap(1);
        EXPECT_EQ(labels, (QHash<quint32, QString>{{0x01000001u, QStringLiteral("Fp1")},
                                                   {0x01000002u, row.stored},
                                                   {0x01000003u, QStringLiteral("F3")}}));
    }
}

TEST_F(VexaChannelMapFull, AnotherProcessorsChannelNeverVerifies)
{
    // The small model describes its modules under processor 1, but they are added here as
    // processor 2, so the ids below combine processor 2 with names looked up under 1.
    auto small = VexaCatalogFixture::Model(QStringLiteral("small"));
    for (const SimModuleDef& mod : small->Processor(1)->modules)
        ASSERT_TRUE(mCache->AddModule(2, mod.id, mod.props));
    LabelStandIn instrument(*mCache);
    // A label already on processor 1 that must go too.
    QHash<quint32, QString> first{{Phys(1, 3), QStringLiteral("kept?")}};
    QStringList errors, warnings;
    ASSERT_TRUE(mCache->ProcApplyChannelMap(1, first, errors, warnings));

    const quint32 foreign = Guid(2, 1, small->Processor(1)->Module(1)->names.value("phys[0]"));
    QHash<quint32, QString> map{{foreign, QStringLiteral("elsewhere")}};
    // The property exists and is a real channel, yet it belongs to processor 2 and so can't count
    // towards a map for processor 1.
    EXPECT_FALSE(mCache->ProcApplyChannelMap(1, map, errors, warnings));
    // The failed apply clears the whole of processor 1, including the label from the earlier
    // successful apply.
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return !mCache->ProcHasMappedChannels(1); }, 10000));
}

TEST_F(VexaChannelMapFull, AddressesOfChannels)
{
    LogCapture log;
    // The last byte is the pin and counts from 1, so pin 1 gives index 0 and 0x20 gives index 31.
    EXPECT_EQ(mCache->ChannelPhysPropGUID(0x01000001u), Phys(1, 0));
    EXPECT_EQ(mCache->ChannelPhysPropGUID(0x01010120u), Phys(7, 31));
    EXPECT_EQ(mCache->ChannelPhysPropGUID(0x01030010u), Phys(33, 15));
    EXPECT_EQ(mCache->ChannelPhysPropGUID(0x01020006u), Phys(34, 5));
    // The same channel as C.1.1 in the line cases, which is refused there too; the digital inputs
    // are reached through DIO names instead.
    EXPECT_EQ(mCache->ChannelPhysPropGUID(0x01020005u), 0u);  // among the digital IO's first five
    EXPECT_EQ(mCache->ChannelPhysPropGUID(0x01000000u), 0u);  // pin 0
    EXPECT_EQ(mCache->ChannelPhysPropGUID(0xFF000001u), 0u);
    EXPECT_TRUE(log.Has("Cannot find physical descriptor property for channel [1.0.0.0]"));

    // An old entry that must be gone afterwards: the list is rebuilt, not added to.
    QMap<QString, unsigned int> list{{QStringLiteral("stale"), 1}};
    mCache->BuildAnalogDigitalList(1, list);
    // 16 analog inputs under three names each (SMA, BNC and plain number), four digital inputs
    // under three, and the fifth under two, DIO.PAR.1 and DIO.1.5: 48 + 12 + 2 = 62.
    EXPECT_EQ(list.size(), 16 * 3 + 4 * 3 + 2);
    EXPECT_EQ(list.value(QStringLiteral("1.AIO.SMA.16")), Phys(33, 15));
    EXPECT_EQ(list.value(QStringLiteral("1.AIO.BNC.16")), Phys(33, 15));
    EXPECT_EQ(list.value(QStringLiteral("1.AIO.1.16")), Phys(33, 15));
    EXPECT_EQ(list.value(QStringLiteral("1.DIO.SMA.4")), Phys(34, 3));
    EXPECT_EQ(list.value(QStringLiteral("1.DIO.PAR.1")), Phys(34, 4));
    EXPECT_EQ(list.value(QStringLiteral("1.DIO.1.5")), Phys(34, 4));
    EXPECT_FALSE(list.contains(QStringLiteral("1.DIO.1.6")));  // an output
    EXPECT_FALSE(list.contains(QStringLiteral("stale")));
    // An unknown processor still empties the list, so no names of the previous one remain.
    mCache->BuildAnalogDigitalList(255, list);
    EXPECT_TRUE(list.isEmpty());
    EXPECT_TRUE(mCache->GetAnalogDigitalGUIDStr(1, QStringLiteral("AIO"), 0, 3).isEmpty());
}

TEST(VexaChannelMapGroups, GroupNumbersCountFromEachGroupsFirstPin)
{
    ModuleMaker mk(QStringLiteral("analog IO front end"), QStringLiteral("K70128-0001v1.0"), 1, 4);
    // The label texts decide the group: numbered analog inputs answer to both SMA and BNC, the
    // others to GRP or AUD. The output at the end must get no name at all.
    const char* labels[] = {"Analog In 1", "Analog In 2", "Analog In grp 1", "Analog In grp 2",
                            "Audio In 1",  "Audio In 2",  "Analog Out 1"};
    std::vector<QByteArray> chans;
    // Pins run from 10 to 16 so that group numbers and pin numbers can't agree by accident. The
    // first "grp" channel has pin 12: it is GRP.1 as the first of its group, but 1.13 by its pin
    // plus one.
    for (int i = 0; i < 7; ++i)
        chans.push_back(PhysChan(QLatin1String(labels[i]), 3, 0, quint16(i + 10)));
    // With a single block occupying id 1, the channels start at id 2 and follow the order of the
    // labels.
    const int first = mk.Block(Vexa::TypePhysicalChannelDesc, QStringLiteral("Physical Descriptor Block"), chans);
    VexaCatalogFixture f;
    ASSERT_TRUE(f.AddModule(1, 33, mk.Build(33)));
    QMap<QString, unsigned int> list;
    f.BuildAnalogDigitalList(1, list);
    // Six inputs give 14 names: four under SMA and BNC, two under GRP, two under AUD and six by
    // number. Comparing the whole map also proves that the output is absent.
    const QMap<QString, unsigned int> expected{
        {"1.AIO.SMA.1", Guid(1, 33, first)},     {"1.AIO.BNC.1", Guid(1, 33, first)},
        {"1.AIO.SMA.2", Guid(1, 33, first + 1)}, {"1.AIO.BNC.2", Guid(1, 33, first + 1)},
        {"1.AIO.GRP.1", Guid(1, 33, first + 2)}, {"1.AIO.GRP.2", Guid(1, 33, first + 3)},
        {"1.AIO.AUD.1", Guid(1, 33, first + 4)}, {"1.AIO.AUD.2", Guid(1, 33, first + 5)},
        {"1.AIO.1.11", Guid(1, 33, first)},      {"1.AIO.1.12", Guid(1, 33, first + 1)},
        {"1.AIO.1.13", Guid(1, 33, first + 2)},  {"1.AIO.1.14", Guid(1, 33, first + 3)},
        {"1.AIO.1.15", Guid(1, 33, first + 4)},  {"1.AIO.1.16", Guid(1, 33, first + 5)},
    };
    EXPECT_EQ(list, expected);
}
