// Header records made from the full model's descriptors, laid out in
// catalogs as the cache server lays them out.
#include "RecHeaderBuilder.h"
#include "VexaCatalogFixture.h"
#include "VexaPropertyRecords.h"

#include <gtest/gtest.h>

namespace {
// The first stream of processor 1, module m whose label contains text.
quint32 FindStream(VexaCache& cache, quint8 m, const QString& text, quint8 dataType)
{
    for (int s = 1; s < 255; ++s) {
        const VexaOutputStreamDesc* sd = cache.StreamDescSHMEM(1, m, quint8(s));
        // The label is read for at most 128 bytes, so one that fills them without a NUL still ends
        // there.
        if (sd && sd->dataType == dataType &&
            QString::fromLatin1(sd->label, int(qstrnlen(sd->label, 128))).contains(text, Qt::CaseInsensitive))
            return 0x01000000u | quint32(m) << 16 | quint32(s) << 8;
    }
    // Zero means no match: an address returned from the loop has 1 in its top byte and so can't be
    // 0.
    return 0;
}
} // namespace

TEST(RecHeaderBuilder, FullModelHeaders)
{
    VexaCatalogFixture cache;
    QString error;
    ASSERT_TRUE(cache.LoadModel("full", &error)) << error.toStdString();
    RecHeaderBuilder b(&cache);

    const quint32 spike = FindStream(cache, 2, "Spike", 2);
    ASSERT_NE(spike, 0u);
    const quint32 fe = cache.FrontEndIdx(spike);
    const quint32 pin = cache.PinIdx(spike);
    // Front end and pin count from 0 and the channel ID from 1, with 32 IDs to a front end: front
    // end 1 and pin 4 give 1 * 32 + 4 + 1 = 37.
    EXPECT_EQ(RecHeaderBuilder::NevChannelID(spike, &cache), quint16(fe * 32 + pin + 1));
    // The builder returns a raw pointer that the caller owns; the unique_ptr frees it even when a
    // later ASSERT leaves the test.
    std::unique_ptr<CNEUEVWAV> wav(b.MakeNEUEVWAV(spike));
    ASSERT_TRUE(wav);
    EXPECT_EQ(QByteArray(wav->type, 8), QByteArray("NEUEVWAV"));
    EXPECT_EQ(wav->connector, fe + 1);
    EXPECT_EQ(wav->pin, pin + 1);
    EXPECT_EQ(wav->bytesPerSample, 2);
    std::unique_ptr<CNEUEVFLT> flt(b.MakeNEUEVFLT(spike));
    ASSERT_TRUE(flt);
    EXPECT_EQ(quint16(flt->electrodeId), quint16(wav->electrodeId));
    std::unique_ptr<CNEUEVLBL> lbl(b.MakeNEUEVLBL(spike));
    ASSERT_TRUE(lbl);
    EXPECT_EQ(quint16(lbl->electrodeId), quint16(wav->electrodeId));
    EXPECT_NE(lbl->label[0], 0);

    const quint32 legacy = FindStream(cache, 34, "NEV Legacy Events", 6);
    ASSERT_NE(legacy, 0u);
    std::unique_ptr<CDIGLABEL> dig(b.MakeDIGLABEL(legacy | 2));
    ASSERT_TRUE(dig);
    EXPECT_EQ(dig->mode, 1);
    EXPECT_EQ(quint16(dig->electrodeId), quint16(cache.PinIdx(legacy) + 15362));
    EXPECT_FALSE(b.MakeDIGLABEL(spike));  // not a legacy stream

    const quint32 raw = FindStream(cache, 2, "raw", 1);
    ASSERT_NE(raw, 0u);
    // The second argument is a bit mask of the stream's signals: 0x5 has bits 0 and 2 set, which
    // gives two headers with the one-based pins 1 and 3.
    QList<CNsxExtHdr_2pt2*> cc = b.MakeNsxExtHdrs(raw, 0x5);
    ASSERT_EQ(cc.size(), 2);
    EXPECT_EQ(QByteArray(cc[0]->type, 2), QByteArray("CC"));
    EXPECT_EQ(cc[0]->pin, 1);
    EXPECT_EQ(cc[1]->pin, 3);
    EXPECT_EQ(qint16(cc[0]->minDigital), -32768);
    EXPECT_EQ(qint16(cc[0]->maxDigital), 32767);
    // The analog range is symmetric about zero although the digital one reaches one step further
    // down.
    EXPECT_EQ(int(cc[0]->maxAnalog), -int(cc[0]->minAnalog));
    EXPECT_EQ(cc[0]->label[15], 0);
    // The list holds bare pointers and would not free the headers itself.
    qDeleteAll(cc);
    EXPECT_TRUE(b.MakeNfxExtHdrs(raw, 0x5).isEmpty());  // not a float stream
    EXPECT_TRUE(SignalLabelNEV(nullptr, raw, 16).isEmpty());
    // The last argument caps the length of the label; a null cache above gives an empty one.
    EXPECT_LE(SignalLabelNEV(&cache, raw | 1, 4).size(), 4);
}
