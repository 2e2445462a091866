// Painting the head map on a 400 x 300 widget: disc fills at their pixels
// in a grab(), and what is drawn where, read through a paint device that
// records the painter's commands: disc and head outlines, diameters and
// noses, texts and their font sizes. Layouts with values that are not
// finite, near the float limit or too flat for noses paint without an
// undefined conversion (the sanitizers watch) and keep what can be drawn.
#include "CapTestSupport.h"
#include "CorvaneScriptedPrompt.h"
#include "Screenshot.h"

#include <QFontMetrics>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

using ImpedanceColor::FromBits;

constexpr float S = 600.0f;  // 2 * min(400, 300)
constexpr float kCx = 200.0f;
constexpr float kCy = 150.0f;

struct Pixel
{
    int px;
    int py;
    int ir;
    float rr;
};

Pixel Place(const CapElectrodeInfo& e)
{
    return {int(e.x * S + kCx), int(e.y * S + kCy), int(e.radius * S), e.radius * S};
}

// The colour of a fill of alpha 200 over the widget's background.
QColor Over(const QColor& fill, const QColor& background)
{
    const auto mix = [&](int f, int b) { return (f * fill.alpha() + b * (255 - fill.alpha())) / 255; };
    return QColor(mix(fill.red(), background.red()), mix(fill.green(), background.green()),
                  mix(fill.blue(), background.blue()));
}

bool Near(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3 &&
           std::abs(a.blue() - b.blue()) <= 3;
}

class CapPaint : public ::testing::Test
{
protected:
    void SetUp() override { mViewer.resize(400, 300); }
    void Load(const char* sfp)
    {
        ASSERT_TRUE(mViewer.LoadSfpFile(CapTest::WriteFile(mDir, QStringLiteral("cap.sfp"), sfp)));
    }
    void LoadLay(const char* lay)
    {
        ASSERT_TRUE(mViewer.LoadLayFile(CapTest::WriteFile(mDir, QStringLiteral("cap.lay"), lay)));
    }
    const CapElectrodeInfo& Electrode(const char* label) const
    {
        return mViewer.Data().electrodes.find(QString::fromLatin1(label)).value();
    }

    QTemporaryDir mDir;
    CorvaneScriptedPrompt mPrompt;
    CorvaneScriptedPrompt::Scope mScope{&mPrompt};
    ImpedanceColor::MapColorData mColors = CapTest::StandardColors();
    CapViewer mViewer{nullptr, nullptr, mColors};
};

// A cap of large discs (.lay: number, x, y, width, height, label) and a
// head; each disc gets a result of another kind.
const char kCap[] = "1 -20 20 14 14 A\n"
                    "2 20 20 14 14 B\n"
                    "3 -20 -20 14 14 C\n"
                    "4 20 -20 14 14 D\n"
                    "5 0 0 14 14 E\n"
                    "6 0 40 14 14 F\n"
                    "9 0 0 45 50 HEAD VHUDRL\n";

// The share of a disc's inner pixels (clear of its outline; its text
// covers some) that show its fill over the widget's background.
double FillShare(const QImage& image, const CapElectrodeInfo& e, const QColor& background)
{
    const Pixel p = Place(e);
    const QColor expected = Over(e.backColor, background);
    const int r = p.ir * 8 / 10;
    int inside = 0;
    int match = 0;
    for (int y = p.py - r; y <= p.py + r; ++y) {
        for (int x = p.px - r; x <= p.px + r; ++x) {
            if ((x - p.px) * (x - p.px) + (y - p.py) * (y - p.py) > r * r)
                continue;
            ++inside;
            match += Near(image.pixelColor(x, y), expected);
        }
    }
    return inside ? double(match) / inside : 0.0;
}

TEST_F(CapPaint, DiscFillsAtTheirPixels)
{
    LoadLay(kCap);
    mViewer.UpdateElectrodeValue(QStringLiteral("A"), 25.0f);
    mViewer.UpdateElectrodeValue(QStringLiteral("B"), 0.0f);
    mViewer.UpdateElectrodeValue(QStringLiteral("C"), FromBits(ImpedanceColor::kTooHighBits));
    mViewer.UpdateElectrodeValue(QStringLiteral("D"), 150.0f);
    mViewer.UpdateElectrodeValue(QStringLiteral("F"), FromBits(ImpedanceColor::kTooLowBits));
    const QImage image = mViewer.grab().toImage();
    ASSERT_EQ(image.size(), QSize(400, 300));
    const QColor background = mViewer.palette().color(QPalette::Window);
    for (const char* label : {"A", "B", "C", "D", "E", "F"}) {
        const CapElectrodeInfo& e = Electrode(label);
        ASSERT_GT(Place(e).ir, 10) << label;
        EXPECT_GT(FillShare(image, e, background), 0.6) << label << " " << CapTest::Rgba(e.backColor);
    }
    // Beside the discs, the background.
    const Pixel a = Place(Electrode("A"));
    EXPECT_TRUE(Near(image.pixelColor(a.px - a.ir - 3, a.py), background));
    EXPECT_EQ(Electrode("A").backColor, QColor(127, 255, 0, 200));
    EXPECT_EQ(Electrode("E").backColor, CapViewer::DEFAULT_BACK_COLOR);
}

// A standard cap from its layout file, with results of every kind.
TEST_F(CapPaint, TenTwentyCap)
{
    ASSERT_TRUE(mViewer.LoadLayFile(QStringLiteral(CORVANE_TEST_DATA_DIR "/cap_10_20.lay")));
    ASSERT_EQ(mViewer.Data().electrodes.size(), 19);
    ASSERT_EQ(mViewer.Data().heads.size(), 1);
    const float values[] = {2.0f, 12.0f, 25.0f, 40.0f, 50.0f, 62.0f, 75.0f, 90.0f, 100.0f, 480.0f, 1200.0f,
                            0.0f, FromBits(ImpedanceColor::kTooLowBits), FromBits(ImpedanceColor::kTooHighBits)};
    int i = 0;
    const QStringList labels = mViewer.Data().electrodes.keys();
    for (const QString& label : labels) {
        if (i < int(std::size(values)))
            mViewer.UpdateElectrodeValue(label, values[i]);
        ++i;
    }
    const QImage image = mViewer.grab().toImage();
    const QColor background = mViewer.palette().color(QPalette::Window);
    for (const CapElectrodeInfo& e : mViewer.Data().electrodes)
        EXPECT_GT(FillShare(image, e, background), 0.3) << e.id;
    TestUtil::Screenshot(&mViewer, QStringLiteral("cap_viewer"));
}

// WCAG's relative luminance of a colour and contrast ratio of two.
double Luminance(const QColor& c)
{
    const auto linear = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

double Contrast(const QColor& a, const QColor& b)
{
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Three- and four-digit values are wider than their discs where the value
// line runs (below the centre): every pixel of each value's text box, in a
// picture painted with the texts made transparent, is disc or backing that
// the text colour stands out on (a contrast of 3 at least), white digits
// on black discs as well as black ones on red.
TEST_F(CapPaint, ValuesStandOnAColourTheirTextContrastsWith)
{
    // The sample caps' limits: 351.8 red with black text, the others black
    // with white text.
    mColors.current.overrideColor = true;
    mColors.current.greenZone = 5;
    mColors.current.yellowZone = 10;
    mColors.current.redZone = 20;
    mColors.current.blackZone = 500;
    LoadLay("1 -30 0 8 8 A\n2 30 0 14 14 B\n3 0 30 14 14 C\n4 0 -30 8 8 D\n9 0 0 45 45 HEAD VHU\n");
    const QMap<QString, float> values = {{"A", 634.0f}, {"B", 351.8f}, {"C", 1234.5f}, {"D", 4321.25f}};
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        ASSERT_TRUE(mViewer.UpdateElectrodeValue(it.key(), it.value()));
    const QImage shown = mViewer.grab().toImage();
    TestUtil::Screenshot(&mViewer, QStringLiteral("cap_viewer_values"));
    QMap<QString, QColor> textColors;
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        const CapElectrodeInfo e = Electrode(it.key().toLatin1().constData());
        textColors.insert(it.key(), e.textColor);
        const QColor clear(0, 0, 0, 0);
        ASSERT_TRUE(mViewer.UpdateElectrode(it.key(), e.value, e.backColor, &e.borderColor, &clear));
    }
    const QImage bare = mViewer.grab().toImage();
    EXPECT_EQ(textColors.value("A"), QColor(255, 255, 255));
    EXPECT_EQ(textColors.value("B"), QColor(0, 0, 0));

    const int flags = Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextWordWrap;
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        const Pixel p = Place(Electrode(it.key().toLatin1().constData()));
        QFont font = mViewer.font();
        font.setPixelSize(std::max(8, int(0.6f * p.rr)));
        const QFontMetrics metrics(font);
        const QRect square(int(float(p.px) - 2 * p.rr), int(float(p.py) - 2 * p.rr), int(4 * p.rr), int(4 * p.rr));
        const QString value = QString::number(double(it.value()), 'f', 2);
        const QRect block = metrics.boundingRect(square, flags, it.key() + QLatin1Char('\n') + value);
        const int width = metrics.horizontalAdvance(value);
        const QRect box(square.x() + (square.width() - width) / 2, block.bottom() + 1 - metrics.height(), width,
                        metrics.height());
        // The box reaches beyond the disc.
        const auto off = [&](const QPoint& c) {
            return std::hypot(c.x() - p.px, c.y() - p.py) > p.ir;
        };
        ASSERT_TRUE(off(box.bottomLeft()) && off(box.bottomRight()));
        // The value's strokes lie in its box.
        int strokes = 0;
        for (int y = box.top(); y <= square.bottom(); ++y)
            for (int x = square.left(); x <= square.right(); ++x)
                if (shown.valid(x, y) && shown.pixel(x, y) != bare.pixel(x, y)) {
                    ++strokes;
                    EXPECT_TRUE(box.adjusted(-2, -2, 2, 2).contains(x, y)) << x << "," << y;
                }
        EXPECT_GT(strokes, 20);
        // Every pixel under it contrasts with the text.
        int weak = 0;
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x)
                weak += Contrast(bare.pixelColor(x, y), textColors.value(it.key())) < 3.0 ? 1 : 0;
        EXPECT_EQ(weak, 0) << "of " << box.width() * box.height();
    }
}

// Every disc and its text as the painter was asked to draw them.
TEST_F(CapPaint, DiscsAndTextsWhereComputed)
{
    LoadLay(kCap);
    mViewer.UpdateElectrodeValue(QStringLiteral("A"), 12.5f);
    mViewer.UpdateElectrodeValue(QStringLiteral("B"), 0.0f);
    mViewer.UpdateElectrodeValue(QStringLiteral("C"), FromBits(ImpedanceColor::kTooHighBits));
    mViewer.UpdateElectrodeValue(QStringLiteral("F"), FromBits(ImpedanceColor::kTooLowBits));
    const auto device = CapTest::Record(mViewer);
    const CapTest::RecordingEngine& rec = device->Engine();

    // One head outline first, then one disc per electrode in label order.
    ASSERT_EQ(rec.ellipses.size(), 7);
    QStringList texts;
    for (const CapTest::RecordedText& t : rec.texts)
        texts << t.text;
    EXPECT_EQ(texts, (QStringList{"A", "12.50", "B", "OPEN", "C", "High", "D", "---", "E", "---", "F", "Low"}));
    int i = 1;
    for (const char* label : {"A", "B", "C", "D", "E", "F"}) {
        const CapElectrodeInfo& e = Electrode(label);
        const Pixel p = Place(e);
        EXPECT_EQ(rec.ellipses[i].rect, QRectF(p.px - p.ir, p.py - p.ir, 2 * p.ir, 2 * p.ir)) << label;
        EXPECT_EQ(rec.ellipses[i].brush.color(), e.backColor) << label;
        EXPECT_EQ(rec.ellipses[i].pen, e.borderColor) << label;
        const int size = std::max(8, int(0.6f * p.rr));
        EXPECT_GT(size, 8);
        for (int k = 0; k < 2; ++k) {
            EXPECT_EQ(rec.texts[2 * (i - 1) + k].pixelSize, size) << label;
            EXPECT_EQ(rec.texts[2 * (i - 1) + k].pen, e.textColor) << label;
        }
        ++i;
    }
}

// Small discs: from a pixel radius of 40/3 on, the font grows with it.
TEST_F(CapPaint, FontSizeHasAFloorOfEightPixels)
{
    // Radii 0.5, 1.2 and 4 over the box -14..14: 600 * 0.5 / 29.4 pixels per
    // unit, so rr is about 5.1, 12.2 and 40.8.
    LoadLay("1 -10 0 1 1 S\n2 0 0 2.4 2.4 M\n3 10 0 8 8 L\n");
    const auto device = CapTest::Record(mViewer);
    const CapTest::RecordingEngine& rec = device->Engine();
    ASSERT_EQ(rec.texts.size(), 6);
    QMap<QString, int> sizes;
    for (int k = 0; k < rec.texts.size(); k += 2)
        sizes.insert(rec.texts[k].text, rec.texts[k].pixelSize);
    const float perUnit = S * 0.5f / (28.0f * 1.05f);
    EXPECT_LT(1.2f * perUnit, 40.0f / 3);
    EXPECT_EQ(sizes.value("L"), int(0.6f * 4.0f * perUnit));
    EXPECT_EQ(sizes.value("M"), 8);
    EXPECT_EQ(sizes.value("S"), 8);
    EXPECT_GT(sizes.value("L"), 8);
}

// The head's outline, diameters and noses: each nose an open V whose tip
// lies n = 0.075 * rw beyond the ellipse on its axis and whose ends lie on
// the ellipse, n to either side of that axis.
TEST_F(CapPaint, HeadOutlineDiametersAndNoses)
{
    LoadLay(kCap);
    const auto device = CapTest::Record(mViewer);
    const CapTest::RecordingEngine& rec = device->Engine();
    const CapHeadData& head = mViewer.Data().heads.first();
    const float hx = head.x * S + float(int(kCx));
    const float hy = head.y * S + float(int(kCy));
    const float rw = head.width * S;
    const float rh = head.height * S;
    const int ix = int(hx);
    const int iy = int(hy);
    ASSERT_FALSE(rec.ellipses.isEmpty());
    EXPECT_EQ(rec.ellipses.first().rect, QRectF(ix - int(rw), iy - int(rh), 2 * int(rw), 2 * int(rh)));
    EXPECT_EQ(rec.ellipses.first().pen, QColor(0, 0, 0, 255));
    EXPECT_EQ(rec.ellipses.first().brush.style(), Qt::NoBrush);

    // H, V, then two lines for each of R, L, U, D.
    ASSERT_EQ(rec.lines.size(), 10);
    EXPECT_EQ(rec.lines[0], QLine(int(hx - rw), iy, int(hx + rw), iy));
    EXPECT_EQ(rec.lines[1], QLine(ix, int(hy + rh), ix, int(hy - rh)));
    const float n = 0.075f * rw;
    const QPoint tips[] = {{int(hx + rw + n), iy}, {int(hx - rw - n), iy}, {ix, int(hy - rh - n)}, {ix, int(hy + rh + n)}};
    for (int k = 0; k < 4; ++k) {
        for (int side = 0; side < 2; ++side) {
            const QLine& l = rec.lines[2 + 2 * k + side];
            EXPECT_EQ(l.p1(), tips[k]) << k;
            const double ex = (l.x2() - hx) / rw;
            const double ey = (l.y2() - hy) / rh;
            EXPECT_NEAR(ex * ex + ey * ey, 1.0, 0.05) << k << " " << side;
            // n to one side of the nose's axis.
            const double off = k < 2 ? l.y2() - hy : l.x2() - hx;
            EXPECT_NEAR(std::abs(off), n, 1.0) << k;
        }
    }
    // U points to the top of the widget: the file's +y.
    EXPECT_LT(tips[2].y(), iy);
}

// Option letters in any case, each drawn once however often it is given.
TEST_F(CapPaint, OptionLettersInAnyCase)
{
    LoadLay("1 0 0 2 2 A\n9 0 0 45 50 HEAD hv\n10 0 0 30 30 HEAD xdd\n");
    const auto device = CapTest::Record(mViewer);
    EXPECT_EQ(device->Engine().ellipses.size(), 3);
    EXPECT_EQ(device->Engine().lines.size(), 4);  // H, V; the second head's downward nose
}

TEST_F(CapPaint, NothingWithoutElectrodes)
{
    Load("HEAD 0 0 0 10 10 VHUDRL\n");
    ASSERT_EQ(mViewer.Data().heads.size(), 1);
    const auto device = CapTest::Record(mViewer);
    EXPECT_TRUE(device->Engine().ellipses.isEmpty());
    EXPECT_TRUE(device->Engine().lines.isEmpty());
    EXPECT_TRUE(device->Engine().texts.isEmpty());
}

struct BadCase
{
    const char* name;
    const char* sfp;
    int discs;      // discs drawn
    int headShapes; // head outlines drawn
    int noseLines;  // lines drawn besides the diameters
};

class CapPaintBad : public CapPaint, public ::testing::WithParamInterface<BadCase>
{
};

TEST_P(CapPaintBad, PaintsWhatCanBePlaced)
{
    const BadCase& c = GetParam();
    Load(c.sfp);
    // A grab paints on the raster engine, with every conversion checked.
    const QImage image = mViewer.grab().toImage();
    EXPECT_EQ(image.size(), QSize(400, 300));
    const auto device = CapTest::Record(mViewer);
    const CapTest::RecordingEngine& rec = device->Engine();
    EXPECT_EQ(rec.ellipses.size(), c.discs + c.headShapes);
    EXPECT_EQ(rec.lines.size(), c.noseLines);
    // Discs this small have their label, and their result where it fits.
    EXPECT_GE(rec.texts.size(), c.discs);
    EXPECT_LE(rec.texts.size(), 2 * c.discs);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CapPaintBad,
    ::testing::Values(
        // rh below 0.075 * rw: the side noses need the root of a negative
        // number; the upward and downward ones are drawn.
        BadCase{"FlatHeadKeepsItsOutline", "A 0 0 0\nHEAD 0 0 0 100 2 LRUD\n", 1, 1, 4},
        BadCase{"HeadWithoutHeightHasNoNoses", "A 0 0 0\nHEAD 0 0 0 100 0 LRUDVH\n", 1, 1, 2},
        BadCase{"NotANumberLeavesItsDiscOut", "A nan 0 0\nB 0 nan 0\nC 1 1 0\nHEAD 0 0 0 10 0.5 LRUD\n", 1, 1, 4},
        // Near the float limit the layout stays finite but collapses.
        BadCase{"NearTheFloatLimit", "A 3e38 0 0\nB 0 0 0\nHEAD 0 0 0 10 10 VH\n", 2, 1, 2},
        // The extent overflows to infinity: nothing has a place.
        BadCase{"ExtentOverflows", "A 3e38 0 0\nB -3e38 0 0\nHEAD 0 0 0 10 10 VH\n", 0, 0, 0},
        BadCase{"Infinity", "A inf 0 0\nB 0 0 0\nHEAD 0 0 0 10 10 VH\n", 0, 0, 0}),
    [](const ::testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

// Radii from a file can be negative or enormous against the layout: a disc
// whose pixel values leave int's range is left out, the others are drawn.
TEST_F(CapPaint, HugeDiscsAreLeftOut)
{
    LoadLay("1 0 0 2 2 A\n2 1 1 -3e38 -3e38 B\n3 2 2 -2e7 -2e7 C\n");
    const auto device = CapTest::Record(mViewer);
    QStringList texts;
    for (const CapTest::RecordedText& t : device->Engine().texts)
        texts << t.text;
    // C's disc fits in int, its text square does not.
    EXPECT_EQ(texts, (QStringList{"A", "---"}));
    EXPECT_EQ(device->Engine().ellipses.size(), 2);
    mViewer.grab();
}

} // namespace
