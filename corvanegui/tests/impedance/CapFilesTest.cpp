// The cap viewer's layouts from .sfp and .lay position files: the formats'
// edge cases as small files, and a file that cannot be opened.
#include "CapTestSupport.h"
#include "CorvaneScriptedPrompt.h"

#include <QDir>

#include <cmath>

namespace {

class CapFiles : public ::testing::Test
{
protected:
    QString File(const char* name, const char* text) { return CapTest::WriteFile(mDir, QString::fromLatin1(name), text); }
    const CapElectrodeInfo* Electrode(const char* label) const
    {
        const auto it = mViewer.Data().electrodes.find(QString::fromUtf8(label));
        return it == mViewer.Data().electrodes.end() ? nullptr : &it.value();
    }

    QTemporaryDir mDir;
    CorvaneScriptedPrompt mPrompt;
    CorvaneScriptedPrompt::Scope mScope{&mPrompt};
    ImpedanceColor::MapColorData mColors = CapTest::StandardColors();
    CapViewer mViewer{nullptr, nullptr, mColors};
};

// Fz at (0, 8) and a head of semi-axes 10 at the origin: the box -10..10
// widened by the fixed radius 0.375, W = 20.75 * 1.05, dx = dy = W/2 - 10.375.
TEST_F(CapFiles, SfpElectrodeAndHead)
{
    ASSERT_TRUE(mViewer.LoadSfpFile(File("cap.sfp", "Fz 0 8 0\nHEAD 0 0 0 10 10 VU\n")));
    const CapElectrodeInfo* fz = Electrode("Fz");
    ASSERT_TRUE(fz);
    ASSERT_EQ(mViewer.Data().electrodes.size(), 1);
    ASSERT_EQ(mViewer.Data().heads.size(), 1);
    const CapHeadData& head = mViewer.Data().heads.first();
    const float w = 20.75f * 1.05f;
    const float scale = 0.5f / w;
    const float d = w / 2 - 10.375f;
    EXPECT_EQ(fz->id, 1);
    EXPECT_NEAR(fz->x, d * scale, 1e-6);
    EXPECT_NEAR(fz->y, (-8 + d) * scale, 1e-6);
    EXPECT_NEAR(fz->radius, 0.375f * scale, 1e-7);
    EXPECT_NEAR(fz->width, 0.75f * scale, 1e-7);
    EXPECT_EQ(fz->redZone, 100.0f);
    EXPECT_EQ(fz->value, -1.0f);
    EXPECT_NEAR(head.x, d * scale, 1e-6);
    EXPECT_NEAR(head.width, 10 * scale, 1e-6);
    EXPECT_NEAR(head.height, 10 * scale, 1e-6);
    EXPECT_EQ(head.options, QStringLiteral("VU"));
    // The box's right edge lands on 0.25.
    EXPECT_NEAR(head.x + head.width + fz->radius, 0.25, 1e-6);
}

struct LineCase
{
    const char* name;
    const char* suffix;  // ".sfp" or ".lay"
    const char* text;
    QStringList electrodes;
    QList<int> ids;  // in label order
    int heads;
    const char* headOptions;
};

class CapFileLines : public CapFiles, public ::testing::WithParamInterface<LineCase>
{
};

TEST_P(CapFileLines, Case)
{
    const LineCase& c = GetParam();
    const QString path = File((QByteArray("case") + c.suffix).constData(), c.text);
    ASSERT_TRUE(QByteArray(c.suffix) == ".sfp" ? mViewer.LoadSfpFile(path) : mViewer.LoadLayFile(path));
    EXPECT_EQ(mViewer.Data().electrodes.keys(), c.electrodes);
    QList<int> ids;
    for (const CapElectrodeInfo& e : mViewer.Data().electrodes)
        ids << e.id;
    EXPECT_EQ(ids, c.ids);
    ASSERT_EQ(mViewer.Data().heads.size(), c.heads);
    if (c.heads) {
        EXPECT_EQ(mViewer.Data().heads.last().options, QString::fromLatin1(c.headOptions));
    }
    EXPECT_EQ(mPrompt.Count(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CapFileLines,
    ::testing::Values(
        LineCase{"SfpFourPartHeadIsAnElectrode", ".sfp", "HEAD 0 0 10\n", {"HEAD"}, {1}, 0, ""},
        LineCase{"SfpFivePartHeadIsAnElectrode", ".sfp", "HEAD 0 0 0 10\n", {"HEAD"}, {1}, 0, ""},
        LineCase{"SfpHeadWithoutOptions", ".sfp", "Cz 0 0 0\nHEAD 0 0 0 10 10\n", {"Cz"}, {1}, 1, ""},
        LineCase{"SfpHeadIsCaseSensitive", ".sfp", "head 0 0 0 10 10 VU\n", {"head"}, {1}, 0, ""},
        LineCase{"SfpShortLinesSkipped", ".sfp", "Fz 0 8\n\nCz\nPz 1 2 3\n", {"Pz"}, {1}, 0, ""},
        LineCase{"SfpLeadingBlankGivesAnEmptyLabel", ".sfp", " Fz 1 2 3\n", {""}, {1}, 0, ""},
        LineCase{"SfpRunningNumbersAndReplacedLabels", ".sfp", "A 0 0 0\nB 1 0 0\nA 2 0 0\n", {"A", "B"}, {3, 2}, 0,
                 ""},
        LineCase{"SfpRunsOfWhiteSpaceAndCrLf", ".sfp", "Fz\t \t0  8 0\r\nCz 0 0 0\r\n", {"Cz", "Fz"}, {2, 1}, 0,
                 ""},
        LineCase{"LayElectrodesAndHead", ".lay", "7 0 0 2 4 E1\n99 0 0 10 12 HEAD h\n", {"E1"}, {7}, 1, "h"},
        LineCase{"LayHeadNeedsItsNumber", ".lay", "0 0 10 12 HEAD h\n1 0 0 2 2 E1\n", {"E1"}, {1}, 0, ""},
        LineCase{"LayNumberZeroNegativeOrText", ".lay",
                 "0 0 0 2 2 A\n-3 0 0 2 2 B\nx 0 0 2 2 C\n2.5 0 0 2 2 D\n4 0 0 2 2 E\n", {"E"}, {4}, 0, ""},
        LineCase{"LayShortLinesSkipped", ".lay", "1 0 0 2 2\n2 0 0 2 2 F extra\n", {"F"}, {2}, 0, ""}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

// Parts are separated by the six ASCII white-space characters only: a
// vertical tab and a form feed separate, a no-break space (U+00A0) and a
// next-line character (U+0085) belong to the label, and white space at the
// end of a line gives an empty last part.
TEST_F(CapFiles, OnlyAsciiWhiteSpaceSeparatesParts)
{
    ASSERT_TRUE(mViewer.LoadLayFile(File("white.lay", "1 0 0 2 2 F\xc2\xa0z\n2\v0\f0 2 2 G \n3 0 0 2 2 P\xc2\x85q\n")));
    const QStringList labels = mViewer.Data().electrodes.keys();
    ASSERT_EQ(labels.size(), 3);
    EXPECT_TRUE(labels[0].startsWith(QLatin1Char('F')) && labels[0].endsWith(QLatin1Char('z')) &&
                labels[0].contains(QChar(0xA0)));
    EXPECT_EQ(labels[1], QStringLiteral("G"));
    EXPECT_TRUE(labels[2].startsWith(QLatin1Char('P')) && labels[2].endsWith(QLatin1Char('q')) &&
                labels[2].contains(QChar(0x85)));
}

// .lay sizes are the file's own: radius is half the larger side.
TEST_F(CapFiles, LayElectrodeSizes)
{
    ASSERT_TRUE(mViewer.LoadLayFile(File("sizes.lay", "1 0 0 2 6 A\n2 10 0 4 2 B\n")));
    const CapElectrodeInfo* a = Electrode("A");
    const CapElectrodeInfo* b = Electrode("B");
    ASSERT_TRUE(a && b);
    EXPECT_NEAR(a->radius / a->width, 1.5, 1e-5);
    EXPECT_NEAR(b->radius / b->width, 0.5, 1e-5);
    EXPECT_NEAR(a->height / b->height, 3.0, 1e-5);
}

// Numbers that do not convert read as 0; "nan", "inf" and values near the
// float limit stay with their electrode and never spread NaN into the rest.
TEST_F(CapFiles, BadNumbersReadAsTheyConvert)
{
    ASSERT_TRUE(mViewer.LoadSfpFile(File("bad.sfp", "A x y z\nB nan 0 0\nC 4 0 0\n")));
    const CapElectrodeInfo* a = Electrode("A");
    const CapElectrodeInfo* b = Electrode("B");
    const CapElectrodeInfo* c = Electrode("C");
    ASSERT_TRUE(a && b && c);
    EXPECT_TRUE(std::isnan(b->x));
    EXPECT_FALSE(std::isnan(b->y));
    const float scale = 0.5f / (4.75f * 1.05f);
    EXPECT_NEAR(c->x - a->x, 4 * scale, 1e-6);
}

TEST_F(CapFiles, FileThatCannotBeOpenedEmptiesTheLayout)
{
    ASSERT_TRUE(mViewer.LoadSfpFile(File("cap.sfp", "Fz 0 8 0\nHEAD 0 0 0 10 10 VU\n")));
    const QString missing = mDir.filePath(QStringLiteral("missing.lay"));
    EXPECT_FALSE(mViewer.LoadLayFile(missing));
    ASSERT_EQ(mPrompt.Count(), 1);
    const CorvaneScriptedPrompt::Question q = mPrompt.Last();
    EXPECT_EQ(q.title, QStringLiteral("error"));
    EXPECT_EQ(q.icon, QMessageBox::Information);
    EXPECT_EQ(q.buttons, QMessageBox::Ok);
    QFile file(missing);
    file.open(QIODevice::ReadOnly);
    EXPECT_EQ(q.text, file.errorString());
    EXPECT_FALSE(q.text.isEmpty());
    EXPECT_TRUE(mViewer.Data().electrodes.isEmpty());
    EXPECT_TRUE(mViewer.Data().heads.isEmpty());

    // A folder is no file either.
    EXPECT_FALSE(mViewer.LoadSfpFile(mDir.path()));
    EXPECT_EQ(mPrompt.Count(), 2);
}

} // namespace
