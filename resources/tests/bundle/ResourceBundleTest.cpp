// The resource bundle: every image of the image table decodes at its size,
// the pictures the forms and dialogs name are there, the animations play,
// the tones are 250 ms of PCM at their frequency, the tone resolver prefers
// an installed tone, and the map header and sample maps read as maps. The
// generator puts a program's icon under ":/apps".
#include "CorvaneResources.h"
#include "CorvaneTones.h"
#include "GifWriter.h"
#include "NEVFileData.h"
#include "NxxFileData.h"
#include "SimSignal.h"
#include "TestUtil.h"
#include "VexaCatalogFixture.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QResource>
#include <QScopeGuard>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

namespace {

// Names are appended to this prefix with no separator, so every path below relies on it ending in
// a slash.
const QString G = QString::fromLatin1(CorvaneResources::GlobalPrefix);

// Gives an empty array when the file cannot be opened, just as for an empty file, so callers check
// the size or the ending before they index into the result.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Two lists kept in step: names[i] and sizes[i] come from the same row, so ImageTable has to
// append to both for each row it accepts.
struct Table
{
    QStringList names;
    QList<QSize> sizes;
};

// Reads the table from the source tree and not from the bundle, so that the bundle is held against
// its own specification. A row such as "apps/Probe/Probe.png 48x40 gear blue" gives that name and
// QSize(48, 40); the words after the size are not used here.
Table ImageTable()
{
    Table t;
    QFile f(TestUtil::SourcePath(QStringLiteral("resources/images/images.txt")));
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and this
    // function returns a Table. If the open fails, the count check in the caller stops the test.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly | QIODevice::Text));
    QTextStream in(&f);
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList w = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // value() yields an empty string for a missing word and toInt() turns that into 0, so a
        // row without a size becomes 0x0 and then fails the comparison with the decoded picture
        // instead of crashing here.
        const QStringList wh = w.value(1).split(QLatin1Char('x'));
        t.names << w.value(0);
        t.sizes << QSize(wh.value(0).toInt(), wh.value(1).toInt());
    }
    return t;
}

} // namespace

TEST(ResourceBundle, RegistersAndHoldsEveryImageOfTheTableAtItsSize)
{
    // The initialiser that rcc generates is called by its name. When the resource is linked from a
    // static library, such a reference is also what keeps the linker from leaving its object out.
    EXPECT_EQ(qInitResources_CorvaneResources(), 1);
    const Table t = ImageTable();
    // The count is exact, so a row added to or taken from the table means changing this number and
    // one of the two suffix counts below. As 272 + 2 = 274, those counts also show that no row has
    // a third kind of suffix.
    ASSERT_EQ(t.names.size(), 274);
    int png = 0;
    int gif = 0;
    for (int i = 0; i < t.names.size(); ++i) {
        // A program's icon lies under ":/apps", every other image under G.
        const QString path =
            t.names[i].startsWith(QLatin1String("apps/")) ? QStringLiteral(":/") + t.names[i] : G + t.names[i];
        // A reader is used in place of QImage's own loading because it can say why a picture
        // failed to decode. For a GIF, this one read() gives the first frame only.
        QImageReader reader(path);
        const QImage image = reader.read();
        EXPECT_FALSE(image.isNull()) << path.toStdString() << ": " << reader.errorString().toStdString();
        EXPECT_EQ(image.size(), t.sizes[i]) << path.toStdString();
        // The bool adds 1 for a match and 0 otherwise.
        png += t.names[i].endsWith(QLatin1String(".png"));
        gif += t.names[i].endsWith(QLatin1String(".gif"));
    }
    EXPECT_EQ(png, 272);
    EXPECT_EQ(gif, 2);
    // Only what the bundle is meant to hold: images, tones, maps, texts, schemas.
    const QStringList entries = QDir(G).entryList(QDir::Files);
    // entryList() does not descend into folders, so this looks only at the files directly under
    // the prefix. A file of a new kind has to be added to the pattern on purpose.
    for (const QString& name : entries)
        EXPECT_TRUE(QRegularExpression(QStringLiteral("\\.(png|gif|wav|map|txt|xsd)$")).match(name).hasMatch())
            << name.toStdString();
}

TEST(ResourceBundle, PicturesNamedByTheFormsAtTheirSizes)
{
    // Width and height in pixels. These are written out here and not taken from the image table,
    // so a size changed in the table alone is still noticed.
    const struct { const char* name; int w, h; } rows[] = {
        {"gfx-submenu-apptabs-multiview.png", 200, 150},
        {"gfx-submenu-apptabs-raster.png", 200, 150},
        {"gfx-main-tabs-workspaces.png", 200, 150},
        {"gfx-fn-arrowRight.png", 26, 26},
        {"gfx-common-folderbrowse.png", 27, 20},
        {"gfx-main-corvanelogo-title2.png", 110, 25},
        {"gfx-main-corvane-119x150.png", 119, 150},
        {"gfx-common-instrument-opx.png", 20, 20},
        {"gfx-common-instrument-opx-nuvar.png", 40, 20},
        {"gfx-common-instrument-qlspan-nuvar-gray.png", 40, 20},
        {"message_grey_32x32.png", 32, 32},
        {"instruments_notifications_22x22.png", 22, 22},
        {"applications_notifications_22x22.png", 22, 22},
        {"file_save_notifications_new_22x22.png", 22, 22},
        {"minimize_grey_22x22.png", 22, 22},
        {"TriangleRightBlack16.png", 16, 16},
        {"search_32x32.png", 32, 32},
        {"help32x32.png", 32, 32},
        {"add22.png", 22, 22},
        {"subtract22.png", 22, 22},
    };
    for (const auto& row : rows) {
        // A missing or undecodable picture gives a null QImage of size 0x0, so the size check
        // covers presence as well.
        const QImage image(G + QLatin1String(row.name));
        EXPECT_EQ(image.size(), QSize(row.w, row.h)) << row.name;
    }
    // Names the forms, dialogs and message boxes use, present at all.
    const char* named[] = {
        "gfx-common-prog-error.png", "gfx-common-prog-warn.png", "gfx-common-prog-info.png",
        "gfx-common-tooltip.png", "gfx-preferences.png", "gfx-main-tabs-instruments-notxt.png",
        "gfx-main-tabs-applications-notxt.png", "gfx-main-tabs-filesave-notxt.png",
        "gfx-common-instrument-treetop.png", "gfx-common-instrument-qlspan.png", "list-add.png",
        "network-workgroup22.png", "utilities-system-monitor22.png", "document-save22x22.png",
        "colorize32.png", "reduce.png", "security40.png", "users.png", "applications-system22.png",
        "network32.png", "list40.png", "hotswap48.png", "folder-remote32x32.png", "defaults32.png",
    };
    // Only presence and decoding are checked for these; their sizes are covered by the table test.
    for (const char* name : named)
        EXPECT_FALSE(QImage(G + QLatin1String(name)).isNull()) << name;
    // Pictures are drawn, not blank (except the one meant to be blank).
    const QImage error(G + QStringLiteral("gfx-common-prog-error.png"));
    // Counts the pixels with any alpha at all, however faint. More than a third of the area must
    // be drawn: a 30x30 picture would need at least 301 such pixels. A picture that failed to load
    // has 0 of 0 and fails too, since the comparison is strict.
    int opaque = 0;
    for (int y = 0; y < error.height(); ++y)
        for (int x = 0; x < error.width(); ++x)
            opaque += qAlpha(error.pixel(x, y)) > 0;
    EXPECT_GT(opaque, error.width() * error.height() / 3);
}

TEST(ResourceBundle, AnimationsLoopThroughSeveralFrames)
{
    const struct { const char* name; int frames; QSize size; } rows[] = {
        {"gfx-animatd-gif-recording.gif", 8, QSize(32, 32)},
        {"gfx-dot-red.gif", 2, QSize(12, 12)},
    };
    for (const auto& row : rows) {
        QImageReader reader(G + QLatin1String(row.name));
        // Stops the test here when the reader cannot open the animation, as the frame reads below
        // would then only yield null images.
        ASSERT_TRUE(reader.canRead()) << row.name;
        EXPECT_TRUE(reader.supportsAnimation()) << row.name;
        EXPECT_EQ(reader.imageCount(), row.frames) << row.name;
        EXPECT_EQ(reader.loopCount(), -1) << row.name;   // for ever
        // Each read() moves on to the next frame, so the loop collects the frames in playing
        // order. A frame that is short or missing shows up as a wrong size in the check after it.
        QList<QImage> frames;
        for (int i = 0; i < row.frames; ++i)
            frames << reader.read();
        for (const QImage& f : frames)
            EXPECT_EQ(f.size(), row.size) << row.name;
        // QImage compares pixel content, so this fails for an animation whose first and last
        // frames look the same.
        EXPECT_NE(frames.first(), frames.last()) << row.name;
    }
}

TEST(GifWriter, FramesDecodeToTheColoursEncoded)
{
    // Large enough for the code table to fill and restart (4096 codes).
    QImage noise(160, 120, QImage::Format_ARGB32);
    // The seed is fixed so that each run encodes the same noise and a failure can be repeated.
    quint32 seed = 12345;
    // The noise takes its colours from entries 1 to 4 only; entry 0 is never drawn by it.
    const QVector<QRgb> palette = {qRgb(255, 0, 255), qRgb(0, 0, 0), qRgb(255, 255, 255), qRgb(200, 30, 30),
                                   qRgb(30, 200, 30)};
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x) {
            // A linear congruential step that wraps at 32 bits, which is well defined for unsigned
            // values. The colour is taken from bits 16 and up, because the lowest bits of such a
            // generator repeat after a few steps. The first step gives 3554416254; shifted by 16
            // that is 54236, whose remainder by 4 is 0, so the first pixel is palette[1], black.
            seed = seed * 1103515245u + 12345u;
            noise.setPixel(x, y, palette[1 + int((seed >> 16) % 4)]);
        }
    QImage clear(160, 120, QImage::Format_ARGB32);
    clear.fill(Qt::transparent);
    // The opaque frame comes before the empty one, so that the second read can show whether the
    // first picture still shines through.
    const QByteArray gif = GifWriter::Encode({noise, clear}, palette, 10);
    ASSERT_FALSE(gif.isEmpty());
    QBuffer buffer;
    buffer.setData(gif);
    // The reader opens the closed buffer itself. It works on the buffer directly, so the buffer
    // has to live as long as the reader does.
    QImageReader reader(&buffer, "gif");
    const QImage first = reader.read().convertToFormat(QImage::Format_ARGB32);
    // An ASSERT, because the loop below reads first at every position of the noise and needs both
    // images to be the same size.
    ASSERT_EQ(first.size(), noise.size()) << reader.errorString().toStdString();
    // Mismatches are counted and reported once; an expectation per pixel could print 19200
    // failures. Alpha takes part in the comparison, and qRgb() makes every noise pixel fully
    // opaque.
    int wrong = 0;
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            wrong += first.pixel(x, y) != noise.pixel(x, y);
    EXPECT_EQ(wrong, 0);
    const QImage second = reader.read().convertToFormat(QImage::Format_ARGB32);
    // The pixel was opaque in the first frame, so an alpha of 0 means that frame was cleared away
    // and not merely drawn over with nothing.
    EXPECT_EQ(qAlpha(second.pixel(5, 5)), 0);

    // Encode answers with an empty array when there are no frames, or when the frames differ in
    // size.
    EXPECT_TRUE(GifWriter::Encode({}, palette, 10).isEmpty());
    EXPECT_TRUE(GifWriter::Encode({noise, noise.scaled(10, 10)}, palette, 10).isEmpty());
}

TEST(Tones, AreQuarterSecondPcmAtTheirFrequency)
{
    // A frequency of 0 marks the silent tone, which must hold nothing but zero samples.
    const struct { const char* name; double hz; } rows[] = {
        {CorvaneTones::StartTone, 750.0}, {CorvaneTones::StopTone, 500.0}, {CorvaneTones::SilentTone, 0.0}};
    for (const auto& row : rows) {
        const QByteArray wav = ReadAll(G + QLatin1String(row.name));
        // The RIFF, format and data headers take 44 bytes together. The fixed offsets read below
        // all lie inside them, so this has to stop the test for a shorter file.
        ASSERT_GE(wav.size(), 44) << row.name;
        const char* d = wav.constData();
        EXPECT_EQ(QByteArray(d, 4), "RIFF");
        // The RIFF size leaves out its own first 8 bytes, the tag and the size field.
        EXPECT_EQ(qFromLittleEndian<quint32>(d + 4), quint32(wav.size() - 8));
        EXPECT_EQ(QByteArray(d + 8, 8), "WAVEfmt ");
        EXPECT_EQ(qFromLittleEndian<quint16>(d + 20), 1);   // PCM
        // The numbers in a WAV file are little-endian whatever the machine, hence the conversions.
        // The offsets hold only while a 16-byte format block is followed at once by the data
        // block, which the "data" tag at offset 36 confirms.
        const int channels = qFromLittleEndian<quint16>(d + 22);
        const quint32 rate = qFromLittleEndian<quint32>(d + 24);
        const int bits = qFromLittleEndian<quint16>(d + 34);
        EXPECT_EQ(channels, 1);
        EXPECT_EQ(bits, 16);
        EXPECT_EQ(QByteArray(d + 36, 4), "data");
        const quint32 bytes = qFromLittleEndian<quint32>(d + 40);
        // The data must fill the rest of the file exactly. The sample loop relies on this to stay
        // inside the buffer.
        ASSERT_EQ(bytes, quint32(wav.size() - 44));
        // Two bytes per sample, as the file is checked to be 16-bit mono.
        const int samples = int(bytes / 2);
        // The length in milliseconds by whole-number division: at a rate of 44100, 11025 samples
        // give 11025000 / 44100 = 250.
        EXPECT_EQ(samples * 1000 / int(rate), 250) << row.name;

        // Frequency from the sign changes of the samples.
        int crossings = 0;
        int peak = 0;
        qint16 prev = 0;
        // prev keeps the last sample that was not zero, so a wave that passes through an exact
        // zero still counts once: 5, 0, -5 is one crossing. A leading run of zeros counts none.
        for (int i = 0; i < samples; ++i) {
            const qint16 v = qFromLittleEndian<qint16>(d + 44 + 2 * i);
            peak = qMax(peak, qAbs(int(v)));
            if ((v > 0 && prev < 0) || (v < 0 && prev > 0))
                ++crossings;
            if (v != 0)
                prev = v;
        }
        // One cycle has two crossings, hence the half. Over 250 ms a single crossing is worth 2
        // Hz: 374 crossings give 374 / 2 / 0.25 = 748 Hz, which passes for the 750 Hz tone. The
        // tolerance of 8 Hz therefore allows for about four crossings lost at the ends.
        const double hz = crossings / 2.0 / (double(samples) / rate);
        EXPECT_NEAR(hz, row.hz, 8.0) << row.name;
        // The peak catches what the frequency cannot: a tone too quiet to hear, or a silent file
        // with a constant offset that never changes sign.
        if (row.hz > 0) {
            EXPECT_GT(peak, 8000) << row.name;
        } else {
            EXPECT_EQ(peak, 0) << row.name;
        }
    }
}

TEST(Tones, ResolverPrefersTheInstalledToneThenTheBundle)
{
    // This holds only while no file of this name lies in the installed folder, since such a file
    // would be chosen first.
    EXPECT_EQ(CorvaneTones::Path(QLatin1String(CorvaneTones::StopTone)), G + QLatin1String(CorvaneTones::StopTone));
    // A resource path begins with ":/", and in a URL the same place is written with the qrc
    // scheme.
    EXPECT_EQ(CorvaneTones::Url(QLatin1String(CorvaneTones::StopTone)),
              QUrl(QStringLiteral("qrc:/corvane_global/500Hz_250msec.wav")));
    // Only plain names of existing tones.
    for (const char* bad : {"", "no_such_tone.wav", "../Resources/750Hz_250msec.wav", "sub/750Hz_250msec.wav",
                            "..", "..\\x.wav"})
        EXPECT_TRUE(CorvaneTones::Path(QString::fromLatin1(bad)).isEmpty()) << bad;
    EXPECT_TRUE(CorvaneTones::Url(QStringLiteral("no_such_tone.wav")).isEmpty());

    // A tone installed beside the program wins over the bundle's copy.
    const QString dir = CorvaneTones::InstalledDir();
    // The process number keeps test runs going on side by side from touching each other's file,
    // and the name cannot hide a real tone.
    const QString name = QStringLiteral("ResolverTest_%1.wav").arg(QCoreApplication::applicationPid());
    ASSERT_TRUE(QDir().mkpath(dir));
    const QString file = dir + QLatin1Char('/') + name;
    {
        // The inner block closes the file, and so writes it out, before the resolver looks for it.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("RIFF");
    }
    EXPECT_EQ(CorvaneTones::Path(name), QFileInfo(file).absoluteFilePath());
    EXPECT_EQ(CorvaneTones::Url(name), QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()));
    // The second lookup must notice that the file has gone, so an answer from the first lookup may
    // not be remembered.
    QFile::remove(file);
    EXPECT_TRUE(CorvaneTones::Path(name).isEmpty());
    // A folder of that name is not a tone.
    ASSERT_TRUE(QDir(dir).mkdir(name));
    EXPECT_TRUE(CorvaneTones::Path(name).isEmpty());
    // Removed again, so that a later run that happens to get the same process number can create
    // its file.
    QDir(dir).rmdir(name);
}

TEST(MapFiles, HeaderIsTheThirtyNineLineCommentBlock)
{
    const QByteArray text = ReadAll(G + QStringLiteral("mapheader.txt"));
    ASSERT_TRUE(text.endsWith('\n'));
    EXPECT_FALSE(text.contains('\r'));
    // The last newline is cut off first, because split() would otherwise return an empty fortieth
    // element after it.
    const QList<QByteArray> lines = text.left(text.size() - 1).split('\n');
    ASSERT_EQ(lines.size(), 39);
    EXPECT_EQ(lines[1], "# Corvane standard electrode map file format: (v.2)");
    // Counted from 1, hence the n - 1. These lines end in a blank that an editor set to strip
    // trailing spaces would remove unnoticed.
    for (int n : {10, 12, 14, 21, 22})
        EXPECT_TRUE(lines[n - 1].endsWith(' ')) << n;
    // The two empty lines, index 35 and index 38, are the ones the loop below leaves out of the
    // '#' check.
    EXPECT_TRUE(lines[35].isEmpty());
    EXPECT_TRUE(lines[38].isEmpty());
    for (int i = 0; i < 39; ++i) {
        if (i != 35 && i != 38) {
            EXPECT_TRUE(lines[i].startsWith('#')) << i + 1;
        }
    }
}

// Loads the simulator's "full" model once for the whole suite and shares it through a static
// pointer, which is released when the suite ends and not during static destruction.
class SampleMaps : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { sModel = VexaCatalogFixture::Model(QStringLiteral("full")); }
    static void TearDownTestSuite() { sModel.reset(); }
    static SimModelPtr sModel;
};
SimModelPtr SampleMaps::sModel;

TEST_F(SampleMaps, CapMapsCarryTheHeaderAndOneEntryPerChannel)
{
    const QList<QByteArray> header = ReadAll(G + QStringLiteral("mapheader.txt")).split('\n');
    // rect is both the width and the height expected of every electrode in the map, and ports
    // lists the ports the entries must cover between them.
    const struct { const char* name; int channels; int rect; const char* ports; } rows[] = {
        {"Tamsel_32_EEG_Cap.map", 32, 100, "A.1"},
        {"Tamsel_64_EEG_Cap.map", 64, 100, "A.1 B.1"},
        {"Tamsel_128_EEG_Cap.map", 128, 90, "A.1 A.2 A.3 A.4"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QByteArray text = ReadAll(G + QLatin1String(row.name));
        // Brings both kinds of line ending to one, so that a map can be compared with the header,
        // which holds no carriage returns.
        text.replace("\r\n", "\n");
        const QList<QByteArray> lines = text.split('\n');
        // The lines up to index 39 are read directly and the entries start at index 40, so a
        // shorter file must stop here.
        ASSERT_GT(lines.size(), 40);
        EXPECT_EQ(lines[0], header[0]);
        EXPECT_TRUE(lines[1].contains(QByteArray::number(row.channels) + "-channel"));
        // A map has one line more than the header near its top, the one that names the channel
        // count. Header line i is therefore found at i + 1, up to header[34] at lines[35]. After
        // that comes the "Hide REF & GND" line, which moves header[36] and header[37] on by two.
        for (int i = 1; i < 35; ++i)
            EXPECT_EQ(lines[i + 1], header[i]) << i + 1;
        EXPECT_EQ(lines[36], "# Hide REF & GND");
        EXPECT_TRUE(lines[37].isEmpty());
        EXPECT_EQ(lines[38], header[36]);
        EXPECT_EQ(lines[39], header[37]);

        QList<QByteArray> entries;
        QSet<QByteArray> ports;
        // An entry is a line with a semicolon that is not commented out, so the commented
        // reference and ground lines are not counted as channels.
        for (const QByteArray& line : lines.mid(40))
            if (!line.startsWith('#') && line.contains(';')) {
                entries << line;
                // An address of the form 1.A.2.017 splits at the dots into 1, A, 2 and 017, and
                // the middle two make the port "A.2". Dots further along the line do no harm, as
                // only these two pieces are taken.
                ports.insert(line.split('.').mid(1, 2).join('.'));
            }
        ASSERT_EQ(entries.size(), row.channels);
        // Compared as sets, so neither the order of the entries nor the number of channels on each
        // port matters here.
        EXPECT_EQ(ports, QSet<QByteArray>(
                             [&] {
                                 QSet<QByteArray> s;
                                 for (const QByteArray& p : QByteArray(row.ports).split(' '))
                                     s.insert(p);
                                 return s;
                             }()));
        for (const QByteArray& e : entries) {
            const QList<QByteArray> f = e.split(';');
            ASSERT_GE(f.size(), 4) << e.constData();
            EXPECT_TRUE(QRegularExpression(QStringLiteral("^1\\.[A-D]\\.[1-4]\\.\\d{3}$"))
                            .match(QString::fromLatin1(f[0].trimmed())).hasMatch()) << e.constData();
            EXPECT_TRUE(f[2].trimmed().isEmpty());
            // The third and fourth numbers are the width and height. For the 32 and 64 channel
            // caps both must be 100, and for the 128 channel cap 90.
            const QList<QByteArray> rect = f[3].split(',');
            ASSERT_EQ(rect.size(), 4);
            EXPECT_EQ(rect[2].trimmed().toInt(), row.rect);
            EXPECT_EQ(rect[3].trimmed().toInt(), row.rect);
        }
        // The first entry shows the optional fields filled in, while the second leaves field 4
        // empty and still carries five values in field 5. Both exist, since the entry count was
        // checked above.
        EXPECT_TRUE(entries[0].contains("; 5.0, 10.0, 20.0, 30.0;"));
        EXPECT_TRUE(entries[0].trimmed().endsWith("VHU;"));
        EXPECT_EQ(entries[1].split(';').value(4).trimmed(), QByteArray());
        EXPECT_EQ(entries[1].split(';').value(5).split(',').size(), 5);
        EXPECT_TRUE(text.contains("\n#1.") && text.contains("REF") && text.contains("GND"));
    }
}

TEST_F(SampleMaps, CapMapsLoadAsChannelMaps)
{
    ASSERT_TRUE(sModel);
    VexaCatalogFixture cache;
    QString error;
    // The model has to be in the cache before a map is parsed, because each address in the map is
    // looked up among the channels the cache knows.
    ASSERT_TRUE(cache.LoadModel(*sModel, &error)) << error.toStdString();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const char* name : {"Tamsel_32_EEG_Cap.map", "Tamsel_64_EEG_Cap.map", "Tamsel_128_EEG_Cap.map",
                             "map_example.map"}) {
        SCOPED_TRACE(name);
        // The reader takes file paths: copy the resource out, as the map
        // folder does.
        const QString prefix = QString::fromLatin1(name).startsWith(QLatin1String("map_"))
                                   ? QString::fromLatin1(CorvaneResources::SampleDataPrefix)
                                   : G;
        const QString path = dir.filePath(QString::fromLatin1(name));
        ASSERT_TRUE(QFile::copy(prefix + QLatin1String(name), path));
        bool ok = false;
        QStringList errors;
        QStringList warnings;
        // Errors and warnings come back separately: no error is accepted, while a warning passes
        // if it is about an address the network lacks.
        const QHash<quint32, QString> map = cache.ProcParseChannelMap(path, &ok, &errors, &warnings);
        EXPECT_TRUE(ok);
        EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
        // Every line is understood; a line is only left out when the test
        // network has no front end at its address.
        for (const QString& w : warnings)
            EXPECT_TRUE(w.contains(QLatin1String("Could not find physical descriptor"))) << w.toStdString();
        EXPECT_FALSE(map.isEmpty());
        // The maps put a blank after each semicolon; it must have been trimmed and not become part
        // of the label.
        for (const QString& label : map)
            EXPECT_FALSE(label.startsWith(QLatin1Char(' ')));
    }
}

// The sample data set: our own writer's recording of the simulator's
// seeded signals, read back with the recording readers and checked against
// the model it was recorded from.
TEST(SampleDataSet, BundleCarriesTheRecordingAndItReadsBack)
{
    const QString prefix = QString::fromLatin1(CorvaneResources::SampleDataPrefix);
    const QStringList names = QDir(prefix).entryList(QDir::Files);
    for (const char* name : {"sample_data_set.nev", "sample_data_set.ns2", "sample_data_set.ns5",
                             "sample_data_set_description.txt", "map_example.map"})
        EXPECT_TRUE(names.contains(QLatin1String(name))) << name;
    // With the five names found above, a count of five proves that nothing else is in the folder.
    EXPECT_EQ(names.size(), 5) << names.join(QLatin1Char(' ')).toStdString();

    // The readers take file paths: copy out, as the main window does.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const char* ext : {".nev", ".ns2", ".ns5"}) {
        const QString name = QStringLiteral("sample_data_set") + QLatin1String(ext);
        ASSERT_TRUE(QFile::copy(prefix + name, dir.filePath(name))) << ext;
        // Small enough to ride in every program.
        EXPECT_LT(QFileInfo(dir.filePath(name)).size(), 600 * 1024) << ext;
    }

    const SimModelPtr model = VexaCatalogFixture::Model(QStringLiteral("full"));
    ASSERT_TRUE(model);
    // The processor and module whose streams were recorded; the stream number comes from the table
    // below.
    const SimModuleDef* mod = model->Processor(1)->Module(2);
    struct File
    {
        const char* ext;
        quint8 stream;
        quint32 period;
    };
    // period is the number of clock ticks between two points, so one recording of 60000 ticks
    // holds 60000 points in the .ns5 file and 2000 in the .ns2 file.
    for (const File& f : {File{".ns5", 1, 1}, File{".ns2", 2, 30}}) {
        SCOPED_TRACE(f.ext);
        NxxFileData nsx;
        ASSERT_EQ(nsx.read(dir.filePath(QStringLiteral("sample_data_set") + QLatin1String(f.ext)).toStdString(), false),
                  0);
        EXPECT_FALSE(nsx.TruncatedTail());
        EXPECT_EQ(nsx.Period(), f.period);
        ASSERT_EQ(nsx.ChannelCount(), 4u);
        ASSERT_EQ(nsx.GetNumDataPackets(), 1u);
        ASSERT_EQ(nsx.GetNumDataPoints(0) * f.period, 60000u);
        // Every sample is the one the simulator's signal gives at its tick.
        const SimStreamDef* s = mod->Stream(f.stream);
        ASSERT_TRUE(s);
        // The packet's time counts from the start given in the file header, so the two are added
        // to get the simulator's tick of the first point.
        const quint32 start = nsx.StartTicks() + quint32(nsx.GetTimeStamp(0));
        const auto& points = nsx.Packets()[0].mPoints;
        for (quint32 j = 0; j < points.size(); ++j) {
            for (quint32 c = 0; c < 4; ++c) {
                short v = 0;
                ASSERT_TRUE(points[j].GetInt16Value(c, v));
                // The stream names a waveform for each channel by its index in the model, which
                // lets the test compute the expected value anew.
                const SimWaveform& w = model->waveforms[size_t(s->sources[c])];
                // Point j lies j periods after the start, so point 10 of the .ns2 file is compared
                // at start + 300. An ASSERT, so that a shifted recording reports its first wrong
                // sample and not thousands of them.
                ASSERT_EQ(v, SimSignal::Sample(w, start + j * f.period, s->lowpass)) << "point " << j << " ch " << c;
            }
        }
    }

    NEVFileData nev;
    ASSERT_EQ(nev.read(dir.filePath(QStringLiteral("sample_data_set.nev")).toStdString(), false), 0);
    EXPECT_FALSE(nev.TruncatedTail());
    EXPECT_EQ(nev.PacketBytes(), 112u);
    // Four spike channels with their waveform headers, and events.
    int wav = 0;
    // The packet type is eight characters with no terminating zero, so it is compared as bytes and
    // not as a string.
    for (const auto& h : nev.ExtHeaders())
        wav += std::memcmp(h->bytes, "NEUEVWAV", 8) == 0 ? 1 : 0;
    EXPECT_EQ(wav, 4);
    // What remains after the headers, in whole packets; this shows that the file has recorded data
    // and not headers alone.
    const qint64 packets = (QFileInfo(dir.filePath(QStringLiteral("sample_data_set.nev"))).size() - nev.HeaderBytes()) /
                           nev.PacketBytes();
    EXPECT_GT(packets, 10);
}

namespace {

// corvane_resgen run on a table of the test's own; its exit code, and its
// error output in *err.
int Generate(const QTemporaryDir& dir, const QByteArray& table, QString* err)
{
    QFile f(dir.filePath(QStringLiteral("images.txt")));
    if (!f.open(QIODevice::WriteOnly) || f.write(table) != table.size())
        return -1;
    // Closed before the generator starts, so that it reads the whole table and not what has been
    // flushed so far.
    f.close();
    QProcess gen;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // As the build runs it: font libraries' leaks are not ours to report.
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    gen.setProcessEnvironment(env);
    gen.start(TestUtil::BinPath(QStringLiteral("corvane_resgen")),
              {f.fileName(), dir.filePath(QStringLiteral("bundle")), dir.filePath(QStringLiteral("probe.qrc"))});
    // Also false when the program could not be started. The -1 used for such cases cannot be
    // confused with the exit codes 0 and 1 that the tests expect, and *err is left as it was.
    if (!gen.waitForFinished(60000))
        return -1;
    *err = QString::fromLocal8Bit(gen.readAllStandardError());
    // An exit code means something only after a normal exit, so a crash is reported as -1 as well.
    return gen.exitStatus() == QProcess::NormalExit ? gen.exitCode() : -1;
}

} // namespace

// A program's icon, listed as apps/<Name>/<Name>.png, and its other
// pictures (<Name><Word>.png) are drawn into the bundle under ":/apps";
// every other image stays under ":/corvane_global".
TEST(ResourceGenerator, ProgramIconsGoUnderTheAppsPrefix)
{
    QTemporaryDir dir;
    QString err;
    ASSERT_EQ(Generate(dir,
                       "apps/Probe/Probe.png 48x40 gear blue\napps/Probe/ProbeSplash.png 80x60 picture blue P\n"
                       "probe-plain.png 16x16 dot red\n",
                       &err), 0)
        << err.toStdString();
    // The generator's list is compiled into a binary resource file and registered while the test
    // runs, so the pictures are read through the same ":/" paths a program uses.
    const QString rccFile = dir.filePath(QStringLiteral("probe.rcc"));
    QProcess rcc;
    rcc.start(QStringLiteral(CORVANE_RCC), {QStringLiteral("-binary"), dir.filePath(QStringLiteral("probe.qrc")),
                                            QStringLiteral("-o"), rccFile});
    ASSERT_TRUE(rcc.waitForFinished(60000));
    ASSERT_EQ(rcc.exitCode(), 0) << rcc.readAllStandardError().toStdString();
    ASSERT_TRUE(QResource::registerResource(rccFile));
    // Declared after dir and so run before it: the resource is let go before the temporary folder
    // and the file in it are deleted. It also keeps the probe pictures out of the other tests.
    const auto unregister = qScopeGuard([&] { QResource::unregisterResource(rccFile); });

    const QString icon = QString::fromLatin1(CorvaneResources::AppsPrefix) + QStringLiteral("Probe/Probe.png");
    EXPECT_EQ(icon, QStringLiteral(":/apps/Probe/Probe.png"));
    EXPECT_EQ(QImage(icon).size(), QSize(48, 40));
    EXPECT_EQ(QImage(QStringLiteral(":/apps/Probe/ProbeSplash.png")).size(), QSize(80, 60));
    EXPECT_EQ(QImage(G + QStringLiteral("probe-plain.png")).size(), QSize(16, 16));
    // Each picture must be under its own prefix only, so the other prefix is checked for a stray
    // copy.
    EXPECT_FALSE(QFile::exists(G + QStringLiteral("apps/Probe/Probe.png")));
    EXPECT_FALSE(QFile::exists(QStringLiteral(":/apps/probe-plain.png")));
}

// Anything else under apps/ is refused with the line that names it.
TEST(ResourceGenerator, RefusesOtherNamesUnderApps)
{
    // In turn: no folder, a file not named after its folder, a folder too many, an empty name, and
    // a hyphen where only a word may follow the folder's name.
    for (const char* name : {"apps/Probe.png", "apps/Probe/Other.png", "apps/Probe/Probe/Probe.png", "apps//.png",
                             "apps/Probe/Probe-2.png"}) {
        SCOPED_TRACE(name);
        QTemporaryDir dir;
        QString err;
        EXPECT_EQ(Generate(dir, QByteArray(name) + " 16x16 dot red\n", &err), 1);
        EXPECT_TRUE(err.contains(QStringLiteral(":1: [%1] is no program icon").arg(QLatin1String(name))))
            << err.toStdString();
    }
}
