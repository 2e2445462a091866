// Electrode maps: ".map" files (a table of single lines, whole files, the
// bundle's cap maps and the sample data's map), the global map from channel
// labels written into the impedance model's catalogs (a table of label
// texts), and the queries. Problems are checked as the caller's list holds
// them and as the summary WARNING reaches the log.
#include "CorvaneException.h"
#include "CorvaneResources.h"
#include "ElectrodeMap.h"
#include "ImpedanceTestSupport.h"
#include "LogCapture.h"
#include "VexaGlobals.h"
#include "VexaPropertyRecords.h"

#include <QDir>
#include <QFile>
#include <QRegExp>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>

using namespace ImpTest;

namespace {

// The pin of the address "1.A.1.001". Port and slot count from 0 in Pin and the channel from 1, so
// "B.2.005" is Pin(1, 1, 5).
constexpr quint32 kA1 = Pin(0, 0, 1);

// The loader's message texts, compared letter for letter: %1 takes the line number and %2 the line
// as read.
const char kFormat[] = "Line[%1]: invalid format [%2]";
const char kAddress[] = "Line[%1]: could not generate hardware address from line [%2]";
const char kId[] = "Line[%1]: could not generate electrodeID from line [%2]";
const char kPosition[] = "Line[%1]: could not generate electrode position from line [%2]";
const char kExtra[] = "Line[%1]: ignoring extra position coordinates [%2]";

QString LineError(const char* format, int lineNo, const QString& line)
{
    // Both values go in with one call, so a "%1" or "%2" inside the quoted line would stay as it
    // is; chained arg calls would replace it.
    return QString::fromLatin1(format).arg(QString::number(lineNo), line);
}

std::string Str(const QStringList& list)
{
    return list.join(QLatin1Char('|')).toStdString();
}

// The impedance model's catalogs, shared by every test, and a folder for
// map files.
class MapTest : public ::testing::Test
{
protected:
    // googletest runs this once per suite, and the classes derived from MapTest are suites of
    // their own, so the model is loaded again for each of them. Tests within a suite share the
    // catalogs and must leave them as they found them.
    static void SetUpTestSuite()
    {
        InitAppGlobals(5, 0);
        // Registers the compiled-in resources before the bundle's maps are opened by path;
        // resources linked from a static library may not register themselves.
        qInitResources_CorvaneResources();
        // The raw pointer takes over ownership until TearDownTestSuite deletes it.
        sCache = LoadedFixture().release();
    }
    static void TearDownTestSuite()
    {
        delete sCache;
        // The next suite sets the same static pointer again, so it is not left pointing at the
        // deleted catalogs.
        sCache = nullptr;
    }

    // Puts the bytes into the test's own folder, replacing an earlier file of that name. The QFile
    // goes out of scope on return, which flushes and closes it, so a map can read the file at
    // once.
    QString Write(const QByteArray& bytes, const QString& name = QStringLiteral("test.map"))
    {
        const QString path = mDir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        return path;
    }
    // A map read from the bytes; the loader's problems in errors.
    std::unique_ptr<ElectrodeMap> Load(const QByteArray& bytes, QStringList* errors = nullptr)
    {
        // The constructor already loads the file but passes no problems back, so the file is
        // loaded a second time to collect them. Tests that count log summaries must therefore
        // expect two for one call of Load.
        const QString path = Write(bytes);
        auto map = std::make_unique<ElectrodeMap>(sCache, path);
        QStringList found;
        EXPECT_TRUE(map->LoadMapFile(path, found));
        // The problems are collected in a local list first, so a caller who doesn't want them can
        // leave the pointer null.
        if (errors)
            *errors = found;
        return map;
    }

    static VexaCatalogFixture* sCache;
    QTemporaryDir mDir;
};

VexaCatalogFixture* MapTest::sCache = nullptr;

// ---- One map-file line ------------------------------------------------

struct LineCase
{
    // Becomes part of the test's name: letters, digits and underscores only, and unique within the
    // table.
    std::string name;
    QByteArray bytes;  // the file: one line
    quint32 pin;       // 0: no entry
    QString array;     // as stored
    QString label;     // as stored
    // 0 also stands for a label that gives no id; such rows list kId among their errors.
    quint32 id;
    qint32 x, y, z;
    // The message texts in the order the loader reports them; all of them are filled in with line
    // number 1.
    std::vector<const char*> errors;
    QString asRead;  // the line as the errors quote it; null: the bytes
};

class MapLine : public MapTest, public ::testing::WithParamInterface<LineCase>
{
};

TEST_P(MapLine, EntryAndErrors)
{
    const LineCase& c = GetParam();
    QStringList errors;
    const auto map = Load(c.bytes, &errors);
    // The quoted line has lost its line end, so "1.A.1.001;Cz\r\n" must be quoted as
    // "1.A.1.001;Cz". A row gives asRead where this differs from the bytes.
    const QString asRead = c.asRead.isNull() ? QString::fromLatin1(c.bytes) : c.asRead;
    QStringList expected;
    for (const char* format : c.errors)
        expected << LineError(format, 1, asRead);
    // The whole list is compared, so an additional message or another order fails as well as a
    // lost one.
    EXPECT_EQ(errors, expected) << Str(errors);

    // An empty array name selects the entries of all arrays.
    const QMap<quint32, ElectrodeInfo> all = map->Electrodes(QString());
    if (!c.pin) {
        EXPECT_TRUE(all.isEmpty());
        return;
    }
    ASSERT_EQ(all.keys(), QList<quint32>{c.pin});
    const ElectrodeInfo e = map->ElecInfo(c.pin);
    // Both flags are set for every stored entry, also when its line has no position and the
    // coordinates are just the zeros they default to.
    EXPECT_EQ(e.valid, 1);
    EXPECT_EQ(e.pos.filled, 1);
    // The stored texts keep the blanks of the file; ArrayLabel and ElecLabel give them trimmed.
    EXPECT_EQ(e.StoredArray(), c.array);
    EXPECT_EQ(e.StoredLabel(), c.label);
    EXPECT_EQ(e.id, c.id);
    EXPECT_EQ(e.pos.x, c.x);
    EXPECT_EQ(e.pos.y, c.y);
    EXPECT_EQ(e.pos.z, c.z);
}

// How names and ids are read. One dot splits array from label; with no dot or with two the array
// is "Array1" and the label the first part, so "a.b.c" stores "a". The id is all digits of the
// label joined, "e1x2" giving 12, and must fit 32 unsigned bits: 4294967295 is kept, while
// 4294967296 gives 0 and an error. Leading zeros don't count towards that limit.
std::vector<LineCase> LineCases()
{
    // Eight characters more than a record's text can hold: the first 52 are stored. The label has
    // no digit, so the row also expects the id error.
    const QString s60(60, QLatin1Char('L'));
    // The only digit of this label stands far behind the 52 bytes that are stored, yet the id must
    // be 7: it is taken from the whole text before the cut. The row with a NUL shows the same,
    // storing "e" but finding the 5 after it.
    const QByteArray huge = QByteArray("1.A.1.001;") + QByteArray(100000, 'x') + "7";
    // Empty fields are dropped before counting, but a blank one stays. Only a three-field line has
    // a position; with four or six fields it is 0.0.0. A coordinate left out is 0, a bad one is 0
    // with an error, and those past the third are dropped with another error. Coordinates are read
    // unsigned and stored signed: "-1" is refused, while 4294967295 becomes -1 and 2147483648
    // becomes INT_MIN. An address has three or four parts, and its processor may exceed 32 bits:
    // 4294967552 is 2^32 + 256, whose low byte is 0, and gives processor 0.
    return {
        {"blank_label", "1.A.1.001;  ;", kA1, "Array1", "  ", 0, 0, 0, 0, {kId}, {}},
        {"digits_joined", "1.A.1.001; e1x2", kA1, "Array1", " e1x2", 12, 0, 0, 0, {}, {}},
        {"cap_label", "1.A.1.002;FT10", Pin(0, 0, 2), "Array1", "FT10", 10, 0, 0, 0, {}, {}},
        {"leading_zeros", "1.A.1.001;e007", kA1, "Array1", "e007", 7, 0, 0, 0, {}, {}},
        {"no_digits", "1.A.1.001;Cz", kA1, "Array1", "Cz", 0, 0, 0, 0, {kId}, {}},
        {"id_beyond_32_bits", "1.A.1.001;e4294967296", kA1, "Array1", "e4294967296", 0, 0, 0, 0, {kId}, {}},
        {"id_at_32_bits", "1.A.1.001;e4294967295", kA1, "Array1", "e4294967295", 4294967295u, 0, 0, 0, {}, {}},
        {"id_after_many_zeros", "1.A.1.001;e00000000000000000000000042", kA1, "Array1", "e00000000000000000000000042",
         42, 0, 0, 0, {}, {}},
        {"id_digits_far_beyond", "1.A.1.001;9e99999999999999999999", kA1, "Array1", "9e99999999999999999999", 0, 0,
         0, 0, {kId}, {}},
        {"array_and_label", "1.A.1.001;Grid.e12", kA1, "Grid", "e12", 12, 0, 0, 0, {}, {}},
        {"three_name_parts", "1.A.1.001;a.b.c", kA1, "Array1", "a", 0, 0, 0, 0, {kId}, {}},
        {"empty_array", "1.A.1.001;.e3", kA1, "", "e3", 3, 0, 0, 0, {}, {}},
        {"processor_left_out", "B.2.005;e5", Pin(1, 1, 5), "Array1", "e5", 5, 0, 0, 0, {}, {}},
        {"one_coordinate", "1.A.1.001; e1; 3", kA1, "Array1", " e1", 1, 3, 0, 0, {}, {}},
        {"extra_coordinates", "1.A.1.001; e1; 1.2.3.4", kA1, "Array1", " e1", 1, 1, 2, 3, {kExtra}, {}},
        {"blank_position", "1.A.1.001; e1; ", kA1, "Array1", " e1", 1, 0, 0, 0, {kPosition}, {}},
        {"position_not_a_number", "1.A.1.001; e1; 4.y.6", kA1, "Array1", " e1", 1, 4, 0, 6, {kPosition}, {}},
        {"bad_and_extra_coordinates", "1.A.1.001;e1;-1.2.3.4", kA1, "Array1", "e1", 1, 0, 2, 3,
         {kPosition, kExtra}, {}},
        {"position_at_range_ends", "1.A.1.001;e1;4294967295.2147483648.0", kA1, "Array1", "e1", 1, -1, INT_MIN,
         0, {}, {}},
        {"position_beyond_32_bits", "1.A.1.001;e1;4294967296.1", kA1, "Array1", "e1", 1, 0, 1, 0, {kPosition}, {}},
        {"six_fields_no_position", "1.A.1.001; e1; 1.2.3; 0, 0, 1, 1; 5.0, 10.0, 20.0, 30.0; 0, 0, 9, 9, VHU;",
         kA1, "Array1", " e1", 1, 0, 0, 0, {}, {}},
        {"four_fields_no_position", "1.A.1.001;e1;1.2.3;0,0,1,1", kA1, "Array1", "e1", 1, 0, 0, 0, {}, {}},
        {"empty_fields_dropped", "1.A.1.001;;e1;;", kA1, "Array1", "e1", 1, 0, 0, 0, {}, {}},
        {"no_separator", "1.A.1.001", 0, {}, {}, 0, 0, 0, 0, {kFormat}, {}},
        {"only_the_address", "1.A.1.001;", 0, {}, {}, 0, 0, 0, 0, {kFormat}, {}},
        {"blanks_only", "   ", 0, {}, {}, 0, 0, 0, 0, {kFormat}, {}},
        {"indented_comment", " # note", 0, {}, {}, 0, 0, 0, 0, {kFormat}, {}},
        {"comment", "#1.A.1.001; e1", 0, {}, {}, 0, 0, 0, 0, {}, {}},
        {"two_address_parts", "A.1; e1", 0, {}, {}, 0, 0, 0, 0, {kAddress}, {}},
        {"five_address_parts", "1.1.A.1.001; e1", 0, {}, {}, 0, 0, 0, 0, {kAddress}, {}},
        {"address_zero", "0.A.1.000; e1", 0, {}, {}, 0, 0, 0, 0, {kAddress}, {}},
        {"address_beyond_32_bits", "4294967552.A.1.001;e1", Pin(0, 0, 1, 0), "Array1", "e1", 1, 0, 0, 0, {}, {}},
        {"analog_input_under_slot_255", "1.AIO.BNC.001; ain1", Pin(0, 255, 1), "Array1", " ain1", 1, 0, 0, 0, {}, {}},
        {"label_of_60", QByteArray("1.A.1.001;") + s60.toLatin1(), kA1, "Array1", s60.left(52), 0, 0, 0, 0, {kId},
         {}},
        {"line_of_100000", huge, kA1, "Array1", QString(52, QLatin1Char('x')), 7, 0, 0, 0, {}, {}},
        {"nul_ends_label", QByteArray("1.A.1.001;Grid.e\0x5", 19), kA1, "Grid", "e", 5, 0, 0, 0, {}, {}},
        {"latin1_byte", "1.A.1.001;Gr\xE9.e1", kA1, QStringLiteral("Gr\u00E9"), "e1", 1, 0, 0, 0, {}, {}},
        {"lone_cr_dropped", "1.A.1.001;e\r1", kA1, "Array1", "e1", 1, 0, 0, 0, {}, {}},
        {"crlf_line_end", "1.A.1.001;Cz\r\n", kA1, "Array1", "Cz", 0, 0, 0, 0, {kId}, "1.A.1.001;Cz"},
    };
}

// The rows are built before SetUpTestSuite runs, so they can't use sCache or anything else made
// there.
INSTANTIATE_TEST_SUITE_P(Rows, MapLine, ::testing::ValuesIn(LineCases()),
                         [](const ::testing::TestParamInfo<LineCase>& info) { return info.param.name; });

// ---- Whole files ------------------------------------------------------

TEST_F(MapTest, LinesCountFromOneAndTheLastLineForAPinWins)
{
    // Capturing starts before the map is constructed, so that the summary of the constructor's
    // load is counted too.
    LogCapture log;
    const QByteArray text = "# header\n"
                            "\n"
                            "1.A.1.001; A.e1\n"
                            "1.A.1.002; Cz\n"
                            "1.A.1.001; B.e9; 2.3\n"
                            "junk\n";
    const QString path = Write(text);
    ElectrodeMap map(sCache, path);
    // The loader appends to the caller's list and leaves what is there, so "earlier" stays in
    // front and is also listed in the summary.
    QStringList errors{QStringLiteral("earlier")};
    ASSERT_TRUE(map.LoadMapFile(path, errors));
    const QStringList expected = {"earlier", LineError(kId, 4, "1.A.1.002; Cz"), LineError(kFormat, 6, "junk")};
    EXPECT_EQ(errors, expected) << Str(errors);
    // The later line replaces the whole entry: array, label, id and position are all those of
    // "B.e9; 2.3".
    EXPECT_EQ(map.ArrayLabel(kA1), "B");
    EXPECT_EQ(map.ElecID(kA1), 9u);
    EXPECT_EQ(map.ElecPos(kA1).x, 2);
    EXPECT_EQ(map.ElecPos(kA1).y, 3);

    // One summary per load, listing every text of the list.
    const QByteArray summary = (QStringLiteral("Error parsing Map file\n%1\nErrors:\n").arg(path) +
                                expected.join(QLatin1Char('\n')))
                                   .toLatin1();
    EXPECT_TRUE(log.Has(summary));
    EXPECT_EQ(log.Count("Error parsing Map file"), 2);  // the constructor's load and this one
}

TEST_F(MapTest, EmptyAndCommentOnlyFilesGiveEmptyMapsQuietly)
{
    LogCapture log;
    // The second text ends its last comment with CR LF. A file without entries still counts as
    // loaded: Load expects true for both.
    for (const QByteArray& text : {QByteArray(), QByteArray("# only\n\n#1.A.1.001; e1\r\n")}) {
        QStringList errors;
        const auto map = Load(text, &errors);
        EXPECT_TRUE(errors.isEmpty()) << Str(errors);
        EXPECT_TRUE(map->Electrodes(QString()).isEmpty());
        EXPECT_TRUE(map->Arrays().isEmpty());
    }
    // Four loads have run by now, two for each text, and none of them may log a summary.
    EXPECT_EQ(log.Count("Error parsing Map file"), 0);
}

TEST_F(MapTest, MissingOrUnreadableFilesThrowAndKeepEntries)
{
    struct Case
    {
        const char* name;
        QString path;
        const char* error;
    };
    // A folder passes the check that the path exists and fails only when it is opened, hence its
    // different text.
    const Case cases[] = {
        {"missing", mDir.filePath(QStringLiteral("none.map")), "file does not exist"},
        {"empty path", QString(), "file does not exist"},
        {"a folder", mDir.path(), "file could not be opened"},
    };
    // One map goes through all the cases, so each failed load must leave the entry of this first
    // load in place.
    const auto map = Load("1.A.1.001; e1\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture for each case, so that a summary of the case before can't satisfy the
        // check at the end.
        LogCapture log;
        QStringList errors;
        EXPECT_FALSE(map->LoadMapFile(c.path, errors));
        EXPECT_EQ(errors, QStringList{c.error});
        EXPECT_EQ(map->ElecLabel(kA1), "e1");

        // The same failure is reported in two ways: LoadMapFile returns false and fills the list,
        // while the constructor throws with this message.
        const QString message = QStringLiteral("Map file [%1] is ethier invalid or does not exist.").arg(c.path);
        try {
            ElectrodeMap failed(sCache, c.path);
            ADD_FAILURE() << "no exception";
        } catch (const CorvaneException& e) {
            EXPECT_EQ(e.Messages(), QStringList{message});
            // The location is the constructor's full signature, so a change of its parameters
            // changes this text.
            EXPECT_EQ(e.Location(), "ElectrodeMap::ElectrodeMap(VexaCache *, QString, QObject *, QMap<QString, QVariant>)");
        }
        EXPECT_TRUE(log.Has((QStringLiteral("Error parsing Map file\n%1\nErrors:\n").arg(c.path) + c.error).toLatin1()));
    }
}

// ---- Maps of the bundle -----------------------------------------------

struct CapCase
{
    // Both the map's file name without its extension and the name of the test.
    std::string name;
    int entries;
    // Pins with channel 0, to be given in ascending order because the expected pins built from
    // them are compared with sorted keys.
    QList<quint32> frontEnds;  // pin byte 0
    int blankLines;            // at the end, each an invalid-format error
};

class CapMap : public MapTest, public ::testing::WithParamInterface<CapCase>
{
};

TEST_P(CapMap, LoadsWithoutPositions)
{
    const CapCase& c = GetParam();
    const QString path = QString::fromLatin1(CorvaneResources::GlobalPrefix) + QString::fromStdString(c.name) +
                         QStringLiteral(".map");
    const auto map = std::make_unique<ElectrodeMap>(sCache, path);
    QStringList errors;
    // Loaded once more after the constructor, only to get at the list of problems.
    ASSERT_TRUE(map->LoadMapFile(path, errors));

    const QMap<quint32, ElectrodeInfo> all = map->Electrodes(QString());
    ASSERT_EQ(all.size(), c.entries);
    QList<quint32> expectedPins;
    for (quint32 fe : c.frontEnds) {
        // Channels 1 to 32 are joined to each front end's pin: the four front ends of the
        // 128-electrode cap give 4 * 32 = 128 pins.
        for (quint32 ch = 1; ch <= 32; ++ch)
            expectedPins << (fe | ch);
    }
    EXPECT_EQ(all.keys(), expectedPins);

    // Six-field lines: no position. Labels without digits: id 0, each with
    // its error (the cap labels carry blanks after them).
    int withoutDigits = 0;
    for (auto it = all.cbegin(); it != all.cend(); ++it) {
        // The bitwise OR is 0 only when all three coordinates are 0; a sum could also cancel out.
        EXPECT_EQ(it->pos.x | it->pos.y | it->pos.z, 0) << it->Label().toStdString();
        if (!it->Label().contains(QRegExp(QStringLiteral("[0-9]")))) {
            ++withoutDigits;
            EXPECT_EQ(it->id, 0u) << it->Label().toStdString();
        }
    }
    EXPECT_EQ(map->ElecLabel(Pin(0, 0, 1)), "Fp1");
    EXPECT_EQ(map->ElecID(Pin(0, 0, 1)), 1u);
    // The cap labels name no array, so all entries share the default one.
    EXPECT_EQ(map->Arrays(), QStringList{"Array1"});
    EXPECT_FALSE(map->HasLayouts());

    // The errors are sorted into the two kinds expected here, and one of another kind fails the
    // test at once.
    QStringList idErrors;
    QStringList formatErrors;
    for (const QString& e : errors) {
        if (e.contains(QLatin1String("could not generate electrodeID from line")))
            idErrors << e;
        else if (e.contains(QLatin1String("invalid format [   ]")))
            formatErrors << e;
        else
            ADD_FAILURE() << e.toStdString();
    }
    // Ties the two counts together: one id error for each label without digits, and none for a
    // label that has some.
    EXPECT_EQ(idErrors.size(), withoutDigits);
    // The blanks between "Cz" and the semicolon show that the error quotes the line as it stands
    // in the file.
    EXPECT_TRUE(idErrors.filter(QRegExp(QStringLiteral("; Cz +;"))).size() == 1) << Str(idErrors);
    EXPECT_EQ(formatErrors.size(), c.blankLines) << Str(formatErrors);
}

INSTANTIATE_TEST_SUITE_P(Bundle, CapMap,
                         ::testing::Values(CapCase{"Tamsel_32_EEG_Cap", 32, {Pin(0, 0, 0)}, 0},
                                           CapCase{"Tamsel_64_EEG_Cap", 64, {Pin(0, 0, 0), Pin(1, 0, 0)}, 0},
                                           CapCase{"Tamsel_128_EEG_Cap", 128,
                                                   {Pin(0, 0, 0), Pin(0, 1, 0), Pin(0, 2, 0), Pin(0, 3, 0)}, 2}),
                         [](const ::testing::TestParamInfo<CapCase>& info) { return info.param.name; });

TEST_F(MapTest, SampleDataMapKeepsItsArraysAndPositions)
{
    const QString path = QString::fromLatin1(CorvaneResources::SampleDataPrefix) + QStringLiteral("map_example.map");
    ElectrodeMap map(sCache, path);
    QStringList errors;
    ASSERT_TRUE(map.LoadMapFile(path, errors));
    EXPECT_TRUE(errors.isEmpty()) << Str(errors);

    EXPECT_EQ(map.Electrodes(QString()).size(), 16);
    // The names come untrimmed, with the blank that follows the semicolon in the file, and in the
    // order of the pins, not of the alphabet.
    EXPECT_EQ(map.Arrays(), (QStringList{" grid", " depth"}));
    // Selecting takes the stored name with its blank, while ArrayLabel below gives the trimmed
    // one. The other 4 of the 16 electrodes belong to " depth".
    EXPECT_EQ(map.Electrodes(QStringLiteral(" grid")).size(), 12);
    EXPECT_EQ(map.ArrayLabel(Pin(0, 0, 1)), "grid");
    EXPECT_EQ(map.ArrayLabel(Pin(0, 1, 4)), "depth");
    EXPECT_EQ(map.ElecLabel(Pin(0, 1, 4)), "d4");
    EXPECT_EQ(map.ElecID(Pin(0, 0, 12)), 12u);
    // Grid positions as written; the four-field depth lines have none.
    const auto pos = [&](quint32 pin) {
        const ElectrodePosition p = map.ElecPos(pin);
        return QList<qint32>{p.x, p.y, p.z};
    };
    EXPECT_EQ(pos(Pin(0, 0, 1)), (QList<qint32>{0, 0, 0}));
    EXPECT_EQ(pos(Pin(0, 0, 7)), (QList<qint32>{800, 400, 0}));
    EXPECT_EQ(pos(Pin(0, 0, 12)), (QList<qint32>{1200, 800, 0}));
    EXPECT_EQ(pos(Pin(0, 1, 3)), (QList<qint32>{0, 0, 0}));
    // e01 at 0.0.0 leaves the grid without a layout.
    EXPECT_FALSE(map.HasLayouts());
}

// ---- Queries ------------------------------------------------------------

// A record's texts are the labels' Latin-1 bytes as toLatin1 gives them
// (each UTF-16 unit beyond Latin-1 a '?'), up to a NUL and 52 bytes.
TEST(ElectrodeInfoTexts, StoredAsTheirLatin1Bytes)
{
    const QString nul = QStringLiteral("ab") + QChar(0) + QStringLiteral("cd");
    // The fourth text has a NUL in the middle and is cut there. The third has one character beyond
    // 16 bits, which is two UTF-16 units and so becomes two question marks.
    const struct
    {
        QString text;
        QString stored;
    } cases[] = {
        {QStringLiteral("Gr\u00E9"), QStringLiteral("Gr\u00E9")},
        {QStringLiteral("e\u03B1"), QStringLiteral("e?")},
        {QString::fromUtf8("x\xF0\x9F\x98\x80y"), QStringLiteral("x??y")},
        {nul, QStringLiteral("ab")},
        {QString(60, QLatin1Char('L')), QString(52, QLatin1Char('L'))},
        {QString(), QString()},
    };
    for (const auto& c : cases) {
        // The same text goes in as array and as label, so both fields are held to the same
        // conversion and the same limit of 52 bytes.
        const ElectrodeInfo e(1, c.text, c.text, 0, 0, 0);
        EXPECT_EQ(e.StoredLabel(), c.stored) << c.text.toStdString();
        EXPECT_EQ(e.StoredArray(), c.stored) << c.text.toStdString();
    }
}

TEST_F(MapTest, PinWithoutEntryGivesTheDefaults)
{
    // The one entry has a position and an id, so values leaking from it would show in the defaults
    // below.
    const auto map = Load("1.A.1.001; A.e1; 1.2.3\n");
    const quint32 none = Pin(0, 0, 2);
    EXPECT_FALSE(map->HasEntry(none));
    EXPECT_EQ(map->ArrayLabel(none), "-");
    EXPECT_EQ(map->ElecLabel(none), "-");
    // A missing entry gives 0xFFFFFFFF here, but 0 in the record of ElecInfo. An entry whose label
    // has no digits gives 0 as well, and a label can spell out 4294967295, so HasEntry is the
    // query that tells whether a pin is mapped.
    EXPECT_EQ(map->ElecID(none), 0xFFFFFFFFu);
    const ElectrodePosition p = map->ElecPos(none);
    EXPECT_EQ(QList<qint32>({p.x, p.y, p.z, p.filled}), QList<qint32>({0, 0, 0, 0}));
    const ElectrodeInfo e = map->ElecInfo(none);
    EXPECT_EQ(e.valid, 0);
    EXPECT_EQ(e.id, 0u);
    EXPECT_TRUE(e.StoredLabel().isEmpty() && e.StoredArray().isEmpty());
    // A default record has valid 0, which sets it apart from a stored entry without id or
    // position.
    EXPECT_EQ(e, ElectrodeInfo());
    EXPECT_TRUE(map->HasEntry(kA1));
}

struct OrderCase
{
    std::string name;
    QByteArray text;
    QList<quint32> pins;  // by channel, port A slot 1
};

class ByElectrode : public MapTest, public ::testing::WithParamInterface<OrderCase>
{
};

TEST_P(ByElectrode, PinsInOrder)
{
    const OrderCase& c = GetParam();
    QList<quint32> expected;
    for (quint32 ch : c.pins)
        expected << Pin(0, 0, quint8(ch));
    // The order must not depend on the order of lines in the file: most rows list their channels
    // in another order than the expected one.
    EXPECT_EQ(Load(c.text)->PinsByElec(), expected);
}

// Sorted by trimmed array, then trimmed label, then pin. Texts compare by character code, not as
// numbers: "e1", "e10", "e2". "A1" comes before the default "Array1", as '1' is below 'r', and
// both before "Grid". In Latin-1, z is 0x7A, \xc9 and \xe9 follow. Positions play no part: three
// equal labels come as channels 5, 7, 9. The literal after \xa0 is split because "e2" would
// otherwise be read as more hex digits of the escape.
INSTANTIATE_TEST_SUITE_P(
    Rows, ByElectrode,
    ::testing::Values(
        OrderCase{"labels_by_character_codes", "A.1.001;A.e2\nA.1.002;A.e10\nA.1.003;A.e1\n", {3, 2, 1}},
        OrderCase{"arrays_first", "A.1.001;B.e1\nA.1.002;A.e9\nA.1.003;A.e1\n", {3, 2, 1}},
        OrderCase{"upper_case_first", "A.1.001;Grid.x\nA.1.002;x\nA.1.003;A1.x\n", {3, 2, 1}},
        OrderCase{"compared_trimmed", "A.1.001; A .e2\nA.1.002;A.e1 \n", {2, 1}},
        OrderCase{"latin1_codes_above_ascii", "A.1.001;A.\xe9\nA.1.002;A.z\nA.1.003;A.\xc9\n", {2, 3, 1}},
        OrderCase{"no_break_space_trimmed", "A.1.001;A.\xa0""e2\nA.1.002;A.e1\xa0\nA.1.003;A.e10\n", {2, 3, 1}},
        OrderCase{"equal_entries_once_each", "A.1.004;A.e1\nA.1.002;A.e1\nA.1.003;A.e0\n", {3, 2, 4}},
        OrderCase{"equal_labels_by_pin", "A.1.009;A.e1;1.1\nA.1.005;A.e1;2.2\nA.1.007;A.e1\n", {5, 7, 9}},
        OrderCase{"empty", "", {}}),
    [](const ::testing::TestParamInfo<OrderCase>& info) { return info.param.name; });

TEST_F(MapTest, ArraysAndSelections)
{
    // Stored array texts differ (" A", "A"); trimmed they are one name.
    const auto map = Load("A.1.001; A.e1\n"
                          "A.1.002;A.e2\n"
                          "A.1.003;A.f1\n"
                          "A.1.004;B.e1\n");
    EXPECT_EQ(map->Arrays(), (QStringList{" A", "A", "B"}));
    EXPECT_EQ(map->ArrayLabel(Pin(0, 0, 1)), "A");
    // Electrodes compares with the stored text, so " A" and "A" select different pins, although
    // ArrayLabel gives "A" for both.
    EXPECT_EQ(map->Electrodes(QStringLiteral(" A")).keys(), QList<quint32>{Pin(0, 0, 1)});
    EXPECT_EQ(map->Electrodes(QStringLiteral("A")).keys(), (QList<quint32>{Pin(0, 0, 2), Pin(0, 0, 3)}));
    EXPECT_EQ(map->Electrodes(QString()).size(), 4);
    // Array names are case-sensitive.
    EXPECT_TRUE(map->Electrodes(QStringLiteral("a")).isEmpty());

    // By id and trimmed array: the highest pin.
    EXPECT_EQ(map->Pin(1, QStringLiteral("A")), Pin(0, 0, 3));
    // Only "e2" has this id in the array, so there is no tie. For id 1, "e1" on channel 1 and "f1"
    // on channel 3 both qualify, and channel 3 is the highest.
    EXPECT_EQ(map->Pin(2, QStringLiteral("A")), Pin(0, 0, 2));
    // 0 is the answer when nothing matches.
    EXPECT_EQ(map->Pin(1, QStringLiteral("C")), 0u);
    // By stored labels, untrimmed.
    EXPECT_EQ(map->Pin(QStringLiteral("e1"), QStringLiteral(" A")), Pin(0, 0, 1));
    // This "e1" is stored under " A", and unlike the search by id this one does not trim the
    // array.
    EXPECT_EQ(map->Pin(QStringLiteral("e1"), QStringLiteral("A")), 0u);
    EXPECT_EQ(map->Pin(QStringLiteral("e1"), QStringLiteral("B")), Pin(0, 0, 4));

    // By electrode label and ids; an empty label selects every pin.
    EXPECT_EQ(map->Pins(QStringLiteral("e1"), {1}), (QList<quint32>{Pin(0, 0, 1), Pin(0, 0, 4)}));
    // Label and id must both match: no "e1" has the id 2, and a negative id finds nothing.
    EXPECT_TRUE(map->Pins(QStringLiteral("e1"), {2, -1}).isEmpty());
    EXPECT_EQ(map->Pins(QString(), {}), map->Electrodes(QString()).keys());

    // By records: every byte counts but the filled word.
    ElectrodeInfo e2 = map->ElecInfo(Pin(0, 0, 2));
    // Clearing this word must not stop the record from matching its pin.
    e2.pos.filled = 0;
    ElectrodeInfo otherId = map->ElecInfo(Pin(0, 0, 3));
    // One changed id is enough for this record to match nothing, so only channel 2 is found.
    otherId.id = 7;
    EXPECT_EQ(map->Pins({otherId, e2}), QList<quint32>{Pin(0, 0, 2)});
    // A default record selects nothing, not every pin.
    EXPECT_TRUE(map->Pins(QList<ElectrodeInfo>{ElectrodeInfo()}).isEmpty());
}

struct LayoutCase
{
    std::string name;
    QByteArray text;
    // True when at least one array of the map has a layout.
    bool layout;
};

class Layouts : public MapTest, public ::testing::WithParamInterface<LayoutCase>
{
};

TEST_P(Layouts, HasLayouts)
{
    EXPECT_EQ(Load(GetParam().text)->HasLayouts(), GetParam().layout);
}

// An array has a layout when x + y + z is above 0 for each of its electrodes, and one such array
// is enough. The sum is a signed 32-bit one: 2147483647 + 1 wraps to a negative number and fails,
// while 4294967295 is stored as -1, and -1 + 2 = 1 passes. An empty array name selects all
// electrodes, so in "empty_array_judged_by_all" the one at 0.0.0 in B also decides for the unnamed
// array.
INSTANTIATE_TEST_SUITE_P(
    Rows, Layouts,
    ::testing::Values(
        LayoutCase{"three_fields_placed", "A.1.001;A.e1;1.0.0\nA.1.002;A.e2;0.0.1\n", true},
        LayoutCase{"one_electrode_unplaced", "A.1.001;A.e1;1.0.0\nA.1.002;A.e2;0.0.0\n", false},
        LayoutCase{"six_fields", "A.1.001;A.e1;1.1.1;0,0,1,1;1,2,3,4;0,0,9,9,V\n", false},
        LayoutCase{"empty_map", "", false},
        LayoutCase{"one_array_suffices", "A.1.001;A.e1;0.0.0\nA.1.002;B.e2;5.5\n", true},
        LayoutCase{"empty_array_judged_by_all", "A.1.001;.e1;1.1.1\nA.1.002;B.e2;0.0.0\n", false},
        LayoutCase{"sum_wraps_negative", "A.1.001;A.e1;2147483647.1.0\n", false},
        LayoutCase{"sum_wraps_positive", "A.1.001;A.e1;4294967295.2.0\n", true}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return info.param.name; });

TEST_F(MapTest, MapDirPathResolvesLinksAndGoesWithTheFolder)
{
    const QString real = mDir.filePath(QStringLiteral("real"));
    const QString link = mDir.filePath(QStringLiteral("link"));
    ASSERT_TRUE(QDir().mkpath(real));
    ASSERT_TRUE(QFile::link(real, link));
    QFile f(real + QStringLiteral("/linked.map"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("1.A.1.001; e1\n");
    // The bytes must be in the file before the map below reads it through the link.
    f.close();

    ElectrodeMap map(sCache, link + QStringLiteral("/linked.map"));
    // The file path stays as it was given, link included; only the folder path is resolved.
    EXPECT_EQ(map.MapFilePath(), link + QStringLiteral("/linked.map"));
    // The expected path is made canonical too, since the temporary folder may itself lie behind a
    // link.
    EXPECT_EQ(map.MapDirPath(), QDir(real).canonicalPath());
    EXPECT_TRUE(map.MapLabel().isEmpty());
    EXPECT_TRUE(map.MapDescription().isEmpty());
    ASSERT_TRUE(QDir(real).removeRecursively());
    // The folder is looked up at each call: once it is gone the canonical path is empty, while the
    // entries already read stay in memory.
    EXPECT_TRUE(map.MapDirPath().isEmpty());
    EXPECT_EQ(map.ElecLabel(kA1), "e1");
}

// ---- The global map -------------------------------------------------------

// Channel labels of processor 1 written into the catalogs as the
// instrument's acknowledgements store them; cleared again afterwards.
class GlobalMapTest : public MapTest
{
protected:
    void TearDown() override
    {
        // SetLabel appends to mLabelled, so the loop runs over a copy; a list that grows during
        // its own loop would invalidate the iterators.
        const QList<quint32> labelled = mLabelled;
        for (quint32 pin : labelled)
            SetLabel(pin, QByteArray());
    }
    // Overwrites only the label inside the channel's stored property packet and puts the packet
    // back. Empty text makes the channel unlabelled again. An ASSERT in here leaves this function
    // only, and the test goes on.
    void SetLabel(quint32 pin, const QByteArray& text)
    {
        const quint32 guid = sCache->ChannelPhysPropGUID(pin);
        ASSERT_NE(guid, 0u);
        QByteArray pkt = Stored(*sCache, guid);
        // The label's place in the packet: where the property starts plus the field's offset
        // within the channel's descriptor.
        const int at = kVexaPropertyOffset + int(offsetof(VexaPhysicalChannelDesc, userLabel));
        ASSERT_GE(pkt.size(), at + kVexaLabelLen);
        // The text is cut to one byte less than the field and filled up with NULs, so it always
        // ends in a NUL and leaves nothing of a longer label before it.
        pkt.replace(at, kVexaLabelLen, text.left(kVexaLabelLen - 1).leftJustified(kVexaLabelLen, '\0'));
        ASSERT_TRUE(sCache->RewriteProperty(pkt));
        mLabelled << pin;
    }
    // Pins whose label was written, for TearDown to clear: the catalogs are shared, and a label
    // left behind would turn up in the next test's map.
    QList<quint32> mLabelled;
};

struct LabelCase
{
    std::string name;
    QByteArray text;
    QString array;
    QString label;
    // 0 also tells the test to expect the id error.
    quint32 id;
    qint32 x, y;
    // Whether the grid part must be reported as empty or invalid.
    bool gridWarning;
};

class GlobalLabel : public GlobalMapTest, public ::testing::WithParamInterface<LabelCase>
{
};

TEST_P(GlobalLabel, Entry)
{
    const LabelCase& c = GetParam();
    const quint32 pin = Pin(0, 0, 3);
    SetLabel(pin, c.text);
    // Needs the label set above: without a labelled channel the constructor throws.
    ElectrodeMap map(sCache);
    QStringList errors;
    // Repeats the constructor's load to get the list of problems.
    ASSERT_TRUE(map.LoadGlobalMap(errors));

    ASSERT_EQ(map.Electrodes(QString()).keys(), QList<quint32>{pin});
    const ElectrodeInfo e = map.ElecInfo(pin);
    EXPECT_EQ(e.StoredArray(), c.array);
    EXPECT_EQ(e.StoredLabel(), c.label);
    EXPECT_EQ(e.id, c.id);
    EXPECT_EQ(e.pos.x, c.x);
    EXPECT_EQ(e.pos.y, c.y);
    // A label's grid has a column and a row only, so z stays 0.
    EXPECT_EQ(e.pos.z, 0);
    EXPECT_EQ(e.valid, 1);

    // The label as SetLabel stored it, without its last byte's worth of text when it was too long.
    const QString storedLabel = QString::fromLatin1(c.text.left(kVexaLabelLen - 1));
    QStringList expected;
    if (c.gridWarning)
        expected << QStringLiteral("Channel[%1] has empty or invalid grid coordinates").arg(storedLabel);
    // Works out the electrode part that the id error quotes: the text before the first bracket,
    // and of that the part after the first dot if there is one. "x.y.z7 [2.2]" gives "x.y.z7" and
    // then "y", which has no digit.
    QString full = storedLabel.section(QLatin1Char('['), 0, 0).trimmed();
    QString elec = full.contains(QLatin1Char('.')) ? full.section(QLatin1Char('.'), 1, 1) : full;
    // The id error goes in front because the loader reads the name before the grid.
    if (!c.id)
        expected.prepend(QStringLiteral("Could not generate electrodeID from elecLabel[%1] ID String[]").arg(elec));
    EXPECT_EQ(errors, expected) << Str(errors);
}

// The first pair of brackets holds column and row counted from 1, stored less 1: [3.4] gives 2 and
// 3. Empty or absent brackets give 0, 0 quietly, just like [1.1]; a grid without a dot or with an
// extra bracket gives 0, 0 with the warning. What is not a 32-bit number counts as 0 and is stored
// as -1, as in [c.r] and for 4294967297. At the lower end, -2147483648 less 1 wraps to INT_MAX.
// Digits in brackets don't count towards the id.
INSTANTIATE_TEST_SUITE_P(
    Rows, GlobalLabel,
    ::testing::Values(
        LabelCase{"array_electrode_grid", "A.e12 [3.4] [7]", "A", "e12", 12, 2, 3, false},
        LabelCase{"empty_grid", "e5 [] [2]", "Array1", "e5", 5, 0, 0, false},
        LabelCase{"grid_without_dot", "e5 [7] [2]", "Array1", "e5", 5, 0, 0, true},
        LabelCase{"no_brackets", "e5", "Array1", "e5", 5, 0, 0, false},
        LabelCase{"first_column_first_row", "e5 [1.1] [3]", "Array1", "e5", 5, 0, 0, false},
        LabelCase{"second_dot_dropped", "x.y.z7 [2.2]", "x", "y", 0, 1, 1, false},
        LabelCase{"editor_form", "G.e2 [2.3] [1] [0] [0] [1] [1] [0] [50] [100] [1000.0] [] [] [] [] []", "G", "e2",
                  2, 1, 2, false},
        LabelCase{"grid_not_numbers", "e1 [c.r]", "Array1", "e1", 1, -1, -1, false},
        LabelCase{"unbalanced_brackets", "e1 [[4.5]", "Array1", "e1", 1, 0, 0, true},
        LabelCase{"closing_only", "e1 ]2.3]", "e1 ]2", "3]", 3, 0, 0, false},
        LabelCase{"column_at_range_ends", "e1 [-2147483648.2147483647]", "Array1", "e1", 1, INT_MAX, 2147483646,
                  false},
        LabelCase{"column_beyond_32_bits", "e1 [4294967297.3]", "Array1", "e1", 1, -1, 2, false},
        LabelCase{"name_only_brackets", "[2.3]", "Array1", "", 0, 1, 2, false},
        LabelCase{"label_over_52", QByteArray("A.") + QByteArray(60, 'z') + "9 [2.2]", "A",
                  QString(52, QLatin1Char('z')), 9, 1, 1, false},
        LabelCase{"latin1_byte", "Gr\xE9.e1 [2.2]", QStringLiteral("Gr\u00E9"), "e1", 1, 1, 1, false}),
    [](const ::testing::TestParamInfo<LabelCase>& info) { return info.param.name; });

TEST_F(GlobalMapTest, BuiltFromEveryLabelWithOneSummary)
{
    // The labels are written in another order than that of their pins, so the sorted results below
    // can't come from the order of writing.
    SetLabel(Pin(0, 1, 2), "B.e2 [1.2] [2]");
    SetLabel(Pin(0, 0, 9), "A.Cz [3] [1]");
    SetLabel(Pin(1, 0, 1), "e1 [] [3]");
    LogCapture log;
    ElectrodeMap map(sCache);
    EXPECT_EQ(map.MapFilePath(), "Global");
    EXPECT_EQ(map.MapFilePath(), ElectrodeMap::GlobalMapLabel);
    EXPECT_TRUE(map.MapDirPath().isEmpty());
    EXPECT_EQ(map.Electrodes(QString()).keys(), (QList<quint32>{Pin(0, 0, 9), Pin(0, 1, 2), Pin(1, 0, 1)}));
    // Arrays follow the pins, so "Array1" comes last here, while PinsByElec sorts by name and puts
    // its pin before that of "B".
    EXPECT_EQ(map.Arrays(), (QStringList{"A", "B", "Array1"}));
    EXPECT_EQ(map.PinsByElec(), (QList<quint32>{Pin(0, 0, 9), Pin(1, 0, 1), Pin(0, 1, 2)}));
    EXPECT_EQ(map.ElecPos(Pin(0, 1, 2)).y, 1);

    // One label can cause both messages, the id error first. The empty brackets of the third label
    // cause none.
    const QStringList errors = {"Could not generate electrodeID from elecLabel[Cz] ID String[]",
                                "Channel[A.Cz [3] [1]] has empty or invalid grid coordinates"};
    EXPECT_TRUE(log.Has(("Error parsing Global Map\n" + errors.join(QLatin1Char('\n'))).toLatin1()));
    // One summary covers the whole load, however many channels had problems.
    EXPECT_EQ(log.Count("Error parsing Global Map"), 1);
}

TEST_F(GlobalMapTest, WithoutLabelsNothingIsBuilt)
{
    const QString message = QStringLiteral("Global map is ethier invalid or does not exist.");
    const QString where = QStringLiteral("ElectrodeMap::ElectrodeMap(VexaCache *, QObject *, QMap<QString, QVariant>)");
    // Takes the cache as a parameter so that both ways of having no labels are held to the same
    // message and location.
    const auto expectThrow = [&](VexaCache* cache) {
        try {
            ElectrodeMap map(cache);
            ADD_FAILURE() << "no exception";
        } catch (const CorvaneException& e) {
            EXPECT_EQ(e.Messages(), QStringList{message});
            EXPECT_EQ(e.Location(), where);
        }
    };
    LogCapture log;
    // The model has channels here but no labels, which relies on earlier tests of the suite having
    // cleared theirs.
    expectThrow(sCache);
    // No model is loaded into this one, so there is no processor to ask for labels.
    VexaCatalogFixture withoutProcessors;
    expectThrow(&withoutProcessors);
    EXPECT_EQ(log.Count("Error parsing Global Map"), 0);

    // A map that loses its labels keeps its entries.
    SetLabel(kA1, "e1");
    // Built while the label is there, so the constructor succeeds and later loads can be tried on
    // a filled map.
    ElectrodeMap map(sCache);
    SetLabel(kA1, QByteArray());
    QStringList errors;
    // Finding no labels is reported by the return value alone: no message is added, and the old
    // entries are not cleared first.
    EXPECT_FALSE(map.LoadGlobalMap(errors));
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_EQ(map.ElecLabel(kA1), "e1");
}

} // namespace
