// The per-front-end signal selection of a recording over the small model: the
// descriptors built from the cache, flagged streams, restoring a saved
// selection, selecting all, recordability, and the default selection of raw
// signals (once per process, so those cases run in fresh processes).
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDateTime>

#include <cstring>
#include <memory>
#include <vector>

#include "QsFeSignalSelection.h"
#include "RecTestWriter.h"
#include "VexaCatalogFixture.h"
#include "VexaPropertyRecords.h"

namespace {

constexpr quint32 kProc = 1u << 24;
quint32 Stream(quint32 module, quint32 stream)
{
    return kProc | module << 16 | stream << 8;
}

class SaverSelection : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(cache.LoadModel(QStringLiteral("small"), &error)) << qPrintable(error);
        cache.SetProcClock(1, 300000, QDateTime::currentMSecsSinceEpoch());
        w.reset(new RecTestWriter(&cache, 900));
    }
    const FileSaver::PropTable& Props() { return w->Props(); }
    QsFeSignalSelectionDesc* Desc(int i) { return FileSaver::FeSigSelectionDesc(900, Props(), i); }
    quint32 Counter() { return *FileSaver::CounterOf(w->TrialDesc()); }
    // The whole config packet of a property of the cache, changed by f and
    // written back.
    template <typename F>
    void Rewrite(const quint8* propHeader, F f)
    {
        const VexaConfigPacket* pkt = reinterpret_cast<const VexaConfigPacket*>(propHeader - 12);
        QByteArray bytes(reinterpret_cast<const char*>(pkt), pkt->header.size * 4);
        f(bytes);
        ASSERT_TRUE(cache.RewriteProperty(bytes));
    }
    void Publish(quint32 signal, bool on)
    {
        const VexaBool* b = cache.SignalPublishedPropSHMEM(signal);
        ASSERT_NE(b, nullptr);
        Rewrite(reinterpret_cast<const quint8*>(b), [&](QByteArray& p) { p[16] = on ? 1 : 0; });
    }
    void StreamLabel(quint32 stream, const char* label)
    {
        Rewrite(reinterpret_cast<const quint8*>(cache.StreamDescSHMEM(stream)), [&](QByteArray& p) {
            const int at = 12 + int(offsetof(VexaOutputStreamDesc, label));
            std::memset(p.data() + at, 0, 128);
            std::memcpy(p.data() + at, label, std::strlen(label));
        });
    }

    VexaCatalogFixture cache;
    std::unique_ptr<RecTestWriter> w;
};

} // namespace

TEST_F(SaverSelection, DescriptorsBuiltFromTheCache)
{
    Publish(Stream(2, 1) | 3, true);   // raw signal 3
    Publish(Stream(2, 5), true);       // spike group member 2 (stream 5)
    const quint32 before = Counter();
    FileSaver::InitSigSelectionProps(900, Props(), &cache, 1);
    EXPECT_EQ(Counter(), before + 4);  // the clear and the build, each bracketed

    const QsFeSignalSelectionDesc* d = Desc(0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->processor, 1);
    EXPECT_EQ(d->port, 0);
    EXPECT_EQ(d->frontEnd, 0);
    EXPECT_EQ(d->portLetter, 'A');
    EXPECT_EQ(QString::fromLatin1(d->label), cache.ModuleLabel(1, 1));

    // Groups by stream label in text order; a multi-stream group for the
    // one-signal spike streams.
    struct Row
    {
        quint32 first, count, mask;
    };
    const Row rows[] = {
        {Stream(1, 1), 32, 0},          // "Hardware Samples"
        {Stream(2, 2), 32, 0},          // "LFP"
        {Stream(2, 3) | 0xFF, 32, 1u << 2},  // "Spike": signal 0 of streams 3 ... 34
        {Stream(2, 35) | 0xFF, 32, 0},  // "SpkPreview"
        {Stream(2, 1), 32, 1u << 3},    // "raw"
    };
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(+d->entries[i].first, rows[i].first) << i;
        EXPECT_EQ(+d->entries[i].count, rows[i].count) << i;
        // Published in the model already count as well.
        for (quint32 j = 0; j < rows[i].count; ++j) {
            const quint32 s = QsFeSignalSelection::SignalGuid(rows[i].first, j);
            EXPECT_EQ(bool(d->entries[i].mask & (1u << j)), cache.SignalIsPublished(s)) << i << " " << j;
        }
        EXPECT_EQ(+d->entries[i].mask & rows[i].mask, rows[i].mask) << i;
    }
    EXPECT_EQ(+d->entries[5].first, 0u);
    EXPECT_EQ(QsFeSignalSelection::SignalGuid(Stream(2, 3) | 0xFF, 1), Stream(2, 4));
    EXPECT_EQ(Desc(1)->processor, 0);

    const QList<quint32> all = d->Signals();
    EXPECT_EQ(all.size(), 160);
    EXPECT_EQ(all.mid(0, 2), (QList<quint32>{Stream(1, 1), Stream(1, 1) | 1}));
    EXPECT_EQ(SigsFromSlctnDescs(FileSaver::AllFeSigSelectionDescs(900, Props())), all);
    EXPECT_EQ(SelectedSigsFromSlctnDescs(FileSaver::AllFeSigSelectionDescs(900, Props()), nullptr).count(Stream(2, 1) | 3),
              1);
    const QHash<quint32, VexaConfigPacket*> bySig = FileSaver::SelectionDescPktsBySig(900, Props());
    EXPECT_EQ(bySig.size(), 160);
    EXPECT_EQ(bySig.value(Stream(2, 34)), FileSaver::FeSigSelectionDescPkt(900, Props(), 0));

    // A processor without front ends leaves everything cleared.
    FileSaver::InitSigSelectionProps(900, Props(), &cache, 7);
    EXPECT_EQ(Desc(0)->processor, 0);
    FileSaver::InitSigSelectionProps(900, Props(), nullptr, 1);
}

TEST_F(SaverSelection, FlaggedStreamsRestoreSelectAllAndRecordability)
{
    // A stream flagged 0x04 is never selected, even when published.
    Rewrite(reinterpret_cast<const quint8*>(cache.StreamDescSHMEM(Stream(2, 2))),
            [](QByteArray& p) { p[14] = char(p[14] | 0x04); });
    for (quint32 j = 0; j < 4; ++j)
        Publish(Stream(2, 2) | j, true);
    FileSaver::InitSigSelectionProps(900, Props(), &cache, 1);
    EXPECT_EQ(+Desc(0)->entries[1].mask, 0u);

    const QHash<quint32, const VexaBool*> published = FileSaver::PublishPropsBySig(&cache, 900, Props());
    EXPECT_EQ(published.size(), 160);
    w->SetAllSigsSelected(false);
    EXPECT_FALSE(FileSaver::HasRecordableSignals(&cache, published, 900, Props()));
    Publish(Stream(2, 1) | 7, true);
    Desc(0)->entries[4].mask = 1u << 7;
    EXPECT_TRUE(FileSaver::HasRecordableSignals(&cache, published, 900, Props()));
    cache.SetProcClock(1, 300000, QDateTime::currentMSecsSinceEpoch() - 60000);  // gone offline
    EXPECT_FALSE(FileSaver::HasRecordableSignals(&cache, published, 900, Props()));

    // Select all: entries up to the first unused one.
    Desc(0)->entries[6].first = Stream(2, 9);
    Desc(0)->entries[6].count = 1;
    FileSaver::SetAllSigsSelected(900, Props(), true);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(+Desc(0)->entries[i].mask, 0xFFFFFFFFu) << i;
    EXPECT_EQ(+Desc(0)->entries[6].mask, 0u);
    Desc(0)->entries[6].first = 0;

    // Restoring a saved selection: same label and entries copy the bits.
    QByteArray saved(reinterpret_cast<const char*>(FileSaver::FeSigSelectionDescPkt(900, Props(), 0)), 532);
    auto* s = reinterpret_cast<QsFeSignalSelectionDesc*>(saved.data() + 12);
    for (int i = 0; i < 5; ++i)
        s->entries[i].mask = 0x10u + quint32(i);
    const quint32 key = 1u << 24;
    QMap<quint32, VexaConfigPacket*> map{{key, reinterpret_cast<VexaConfigPacket*>(saved.data())}};
    FileSaver::SetSignalSelectionDescs(900, Props(), map);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(+Desc(0)->entries[i].mask, 0x10u + quint32(i)) << i;

    // Another label, or an entry in use on one side only: nothing copied.
    s->entries[0].mask = 0xAA;
    s->label[0] = 'Z';
    FileSaver::SetSignalSelectionDescs(900, Props(), map);
    EXPECT_EQ(+Desc(0)->entries[0].mask, 0x10u);
    s->label[0] = Desc(0)->label[0];
    s->entries[5].first = Stream(2, 9);
    FileSaver::SetSignalSelectionDescs(900, Props(), map);
    EXPECT_EQ(+Desc(0)->entries[0].mask, 0x10u);
    const quint32 before = Counter();
    FileSaver::SetSignalSelectionDescs(900, Props(), {});
    EXPECT_EQ(Counter(), before);

    FileSaver::ClearSigSelectionProps(900, Props());
    EXPECT_EQ(Desc(0)->processor, 0);
    EXPECT_EQ(+Desc(0)->entries[4].mask, 0u);
}

// The default selection of raw signals happens once per process: each case
// runs in a fresh one.
TEST_F(SaverSelection, OwnerAppliesDefaultRawSelectionInsideTheBracket)
{
    ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
    EXPECT_EXIT(
        {
            StreamLabel(Stream(2, 1), "Raw Signal 30 kS/s");
            StreamLabel(Stream(2, 2), "raw signal lowpass");
            // Relabelled, the raw group sorts second and the lower-case one
            // last.
            FileSaver::InitSigSelectionProps(900, Props(), &cache, 1);
            w->SetAllSigsSelected(false);
            const quint32 before = Counter();
            const QList<quint32> sigs = FileSaver::SelectedSigs(900, Props(), &cache);
            bool ok = sigs.size() == 32 && sigs.first() == Stream(2, 1) && Counter() == before + 2 &&
                      Desc(0)->entries[1].mask == 0xFFFFFFFFu && Desc(0)->entries[4].mask == 0;
            // Later listings only read.
            w->SetAllSigsSelected(false);
            const quint32 later = Counter();
            ok = ok && FileSaver::SelectedSigs(900, Props(), &cache).isEmpty() && Counter() == later;
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(SaverSelection, OtherProcessesListFromACopy)
{
    ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
    EXPECT_EXIT(
        {
            StreamLabel(Stream(2, 1), "Raw Signal 30 kS/s");
            // A block this process does not own, as another process maps it.
            std::vector<quint8> block(static_cast<size_t>(FileSaver::PropBlockSize()));
            const FileSaver::PropTable props = FileSaver::WriteProps(901, block.data(), &cache);
            FileSaver::InitSigSelectionProps(901, props, &cache, 1);
            FileSaver::SetAllSigsSelected(901, props, false);
            const std::vector<quint8> before = block;
            const QList<quint32> sigs = FileSaver::SelectedSigs(901, props, &cache);
            const bool ok = sigs.size() == 32 && sigs.first() == Stream(2, 1) && block == before;
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Whether an entry lists a signal agrees with its expansion, for single- and
// multi-stream groups, a stream byte that wraps, counts past 256 and an
// unused entry; probed at every GUID of the entries' processor and module
// whose signal byte is 0 to 2 or 29 to 33.
TEST(SaverSelectionEntries, ListingAgreesWithExpansion)
{
    const QsFeSignalSelectionEntry entries[] = {
        {Stream(2, 1), 32, 0},         {Stream(2, 1), 0, 0},        {Stream(2, 1) | 0xFFu, 3, 0},
        {Stream(2, 0xFE) | 0xFFu, 4, 0}, {Stream(2, 7) | 0xFFu, 300, 0}, {Stream(2, 3), 1000, 0},
        {0, 5, 0},
    };
    for (const QsFeSignalSelectionEntry& e : entries) {
        const QList<quint32> listed = QsFeSignalSelection::EntrySignals(e);
        for (quint32 stream = 0; stream < 256; ++stream) {
            for (const quint32 signal : {0u, 1u, 2u, 29u, 30u, 31u, 32u, 33u}) {
                const quint32 guid = Stream(2, stream) | signal;
                EXPECT_EQ(QsFeSignalSelection::EntryListsSignal(e, guid), listed.contains(guid))
                    << std::hex << "entry " << e.first << " count " << std::dec << e.count << " guid " << std::hex
                    << guid;
            }
        }
        EXPECT_FALSE(QsFeSignalSelection::EntryListsSignal(e, Stream(3, 1)));
    }
}
