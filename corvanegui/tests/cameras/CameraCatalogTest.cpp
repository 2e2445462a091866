// The camera catalog on the real segment: bytes at their offsets, the
// neutral answers and refusals for bad ids and a read-only view, text
// fields, recording counts, what availability hides, the resolution lists,
// another process's hostile bytes, and a segment of the key that is too
// small to be the catalog.
#include "CameraCatalog.h"
#include "CameraTestSupport.h"
#include "CorvaneException.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>

using CameraTest::RawSegment;

namespace {

// Bytes per entry: words and resolution list up to 116, the description at 116 and the key at 244,
// each text 128 bytes long, so 244 + 128 = 372. Entry id starts at id * 372.
constexpr int kEntry = 372;

// Sizes are given as {width, height}. The result of each add is dropped, so a zero size or an
// eleventh one would just be left out of the list; the callers here pass two at most.
CameraSupportedResolution Resolutions(std::initializer_list<std::pair<int, int>> sizes)
{
    CameraSupportedResolution list;
    for (const auto& wh : sizes)
        addResolutionToList(&list, wh.first, wh.second);
    return list;
}

// Gives each test a writable catalog and, beside it, a raw view of the same shared segment, so
// that what the catalog writes can be checked byte by byte and foreign bytes can be planted under
// it.
class Catalog : public ::testing::Test
{
protected:
    // A deep copy, not a view: a snapshot taken before a call keeps the old bytes and can be
    // compared with a later one.
    QByteArray Bytes() const { return QByteArray(reinterpret_cast<const char*>(raw.Bytes()), raw.Size()); }
    qint32 Word(int id, int offset) const { return raw.Word(qint64(id) * kEntry + offset); }
    // Takes all 128 bytes and does not stop at the first zero, so a comparison also covers what
    // lies behind the text's end.
    QByteArray Field(int id, int offset) const
    {
        return QByteArray(reinterpret_cast<const char*>(raw.Bytes()) + id * kEntry + offset, 128);
    }

    // Must stay declared before raw: members are built in this order, and raw can only attach to a
    // segment that the catalog has already opened.
    CameraCatalog catalog{true};
    RawSegment raw = RawSegment::Attach(CameraCatalog::MasterCatalogKey, QSharedMemory::ReadWrite);
};

// Ten entries of 372 bytes make 3720, all zero at first. The writes then go to entry 3 alone, so
// any byte changed elsewhere shows.
TEST_F(Catalog, EntriesLieAtTheirOffsets)
{
    ASSERT_TRUE(raw.IsAttached());
    EXPECT_EQ(raw.Size(), 3720);
    EXPECT_EQ(Bytes(), QByteArray(3720, '\0'));

    ASSERT_TRUE(catalog.MarkAvailable(3, true, Resolutions({{640, 480}, {1280, 720}}), 30, "Front camera"));
    // Replaces the 640x480 at 30 that the entry got when it was found: the words at 8, 12 and 16
    // end as 1280, 720 and 25. The connection state is set after this call because connecting sets
    // it too.
    ASSERT_TRUE(catalog.MarkConnected(3, true, 25, 1280, 720, CameraCatalog::DefaultCatalogKey(3)));
    catalog.SetRecordingEnabled(3, true);
    ASSERT_TRUE(catalog.AddRecording(3));
    ASSERT_TRUE(catalog.SetConnectionState(3, CameraConnectRequested));

    // In the list from offset 36 on, height comes before width, the reverse of the current size at
    // 8 and 12: 640x480 is stored as 480, 640. Offset 52 is the first word of the unused third
    // slot.
    const struct
    {
        int offset;
        qint32 value;
    } words[] = {{0, 1}, {4, 1}, {8, 1280}, {12, 720}, {16, 25}, {20, 1}, {24, 1}, {28, 3},
                 {32, 2}, {36, 480}, {40, 640}, {44, 720}, {48, 1280}, {52, 0}};
    for (const auto& w : words)
        EXPECT_EQ(Word(3, w.offset), w.value) << "entry offset " << w.offset;
    EXPECT_EQ(Field(3, 116), QByteArray("Front camera").leftJustified(128, '\0'));
    EXPECT_EQ(Field(3, 244), QByteArray("CORVANE_CAMERA_ITEM_3").leftJustified(128, '\0'));
    // Nothing outside entry 3.
    EXPECT_EQ(Bytes().left(3 * kEntry), QByteArray(3 * kEntry, '\0'));
    // Entries 4 to 9: 4 * 372 = 1488 bytes in, 6 * 372 = 2232 bytes long, up to the end at 3720.
    EXPECT_EQ(Bytes().mid(4 * kEntry), QByteArray(6 * kEntry, '\0'));

    // A new catalog object in this process sees the same entry.
    CameraCatalog viewer(false);
    EXPECT_EQ(viewer.CamModel(3), "Front camera");
    EXPECT_EQ(viewer.ConnectedCameras(), (QMap<int, QString>{{3, "CORVANE_CAMERA_ITEM_3"}}));
    EXPECT_EQ(viewer.CamerasToRecord(), (QMap<int, QString>{{3, "CORVANE_CAMERA_ITEM_3"}}));
    EXPECT_TRUE(viewer.IsRecording(3));
    EXPECT_TRUE(viewer.IsRecordingEnabled(3));
    EXPECT_EQ(viewer.ConnectionState(3), CameraConnectRequested);
}

// Every reader and writer on one id, so that a bad id and a read-only view
// can be run through all of them.
void RunAllReaders(const CameraCatalog& c, int id)
{
    // The neutral answers are false, 0, not connected, an empty list and an empty text. They hold
    // for a valid id as well while its entry is unavailable.
    EXPECT_FALSE(c.IsAvailable(id));
    EXPECT_FALSE(c.IsConnected(id));
    EXPECT_FALSE(c.IsRecording(id));
    EXPECT_FALSE(c.IsRecordingEnabled(id));
    EXPECT_EQ(c.CamWidth(id), 0);
    EXPECT_EQ(c.CamHeight(id), 0);
    EXPECT_EQ(c.CamFrameRate(id), 0);
    EXPECT_EQ(c.ConnectionState(id), CameraNotConnected);
    EXPECT_EQ(c.CamSupportedResolutions(id).count, 0);
    EXPECT_EQ(c.CamModel(id), QString());
}

// Sizes, rates, texts and keys are all acceptable in themselves, so a refusal can only come from
// the id or from the view.
void RunAllWriters(CameraCatalog& c, int id)
{
    EXPECT_FALSE(c.MarkAvailable(id, true, Resolutions({{640, 480}}), 30, "x"));
    EXPECT_FALSE(c.MarkAvailable(id, false, Resolutions({}), 30, "x"));
    EXPECT_FALSE(c.MarkAvailable(id, true, 640, 480, 30, "x"));
    EXPECT_FALSE(c.MarkConnected(id, true, 30, 640, 480, "key"));
    EXPECT_FALSE(c.MarkConnected(id, false, 30, 640, 480, "key"));
    // No result is checked here, so a caller has to compare the segment's bytes before and after
    // to notice a write by this call.
    c.SetRecordingEnabled(id, true);
    EXPECT_FALSE(c.SetCamLabel(id, "label"));
    EXPECT_FALSE(c.SetCamRows(id, 480));
    EXPECT_FALSE(c.SetCamCols(id, 640));
    EXPECT_FALSE(c.SetCamFps(id, 15));
    EXPECT_FALSE(c.SetConnectionState(id, CameraConnectFailed));
    EXPECT_FALSE(c.AddRecording(id));
    EXPECT_FALSE(c.ChangeRecording(id, 4));
    EXPECT_FALSE(c.RemoveRecording(id));
}

struct BadIdRow
{
    const char* name;
    int id;
};

// Takes the parameter through WithParamInterface because Catalog already derives from
// ::testing::Test; TestWithParam would bring in that base a second time.
class CatalogBadId : public Catalog, public ::testing::WithParamInterface<BadIdRow>
{
};

TEST_P(CatalogBadId, ReadsNothingAndWritesNothing)
{
    // With all ten entries filled, an id wrongly mapped onto a neighbour, say -1 onto 0 or 10 onto
    // 9, would read an available camera or change its bytes. On an empty catalog the reads would
    // look right by accident.
    for (int id = 0; id < 10; ++id)
        ASSERT_TRUE(catalog.MarkAvailable(id, true, 640, 480, 30, "cam"));
    const QByteArray before = Bytes();
    RunAllReaders(catalog, GetParam().id);
    RunAllWriters(catalog, GetParam().id);
    EXPECT_EQ(Bytes(), before);
    EXPECT_FALSE(CameraCatalog::ValidID(GetParam().id));
}

// The two ids just outside the valid range 0 to 9. The names spell them out because a test name
// may hold only letters, digits and underscores, so "-1" would not do.
INSTANTIATE_TEST_SUITE_P(Ids, CatalogBadId, ::testing::Values(BadIdRow{"ten", 10}, BadIdRow{"minus_one", -1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Catalog, ReadOnlyViewReadsButWritesNothing)
{
    ASSERT_TRUE(catalog.MarkAvailable(2, true, Resolutions({{320, 240}}), 30, "Side"));
    ASSERT_TRUE(catalog.MarkConnected(2, true, 30, 320, 240, "ring2"));
    catalog.SetRecordingEnabled(2, true);
    const QByteArray before = Bytes();

    CameraCatalog viewer(false);
    EXPECT_FALSE(viewer.SetFpsForAllCameras(15));
    // Entry 5 is still all zero and entry 2 is in use: a read-only view has to refuse both,
    // whatever the entry holds.
    RunAllWriters(viewer, 5);
    RunAllWriters(viewer, 2);
    EXPECT_EQ(Bytes(), before);

    EXPECT_EQ(viewer.AvailableCameras(), QList<int>{2});
    EXPECT_EQ(viewer.CamWidth(2), 320);
    EXPECT_EQ(viewer.CamHeight(2), 240);
    EXPECT_EQ(viewer.CamFrameRate(2), 30);
    EXPECT_EQ(viewer.CamModel(2), "Side");
    EXPECT_EQ(viewer.CamerasToRecord(), (QMap<int, QString>{{2, "ring2"}}));
}

TEST(CatalogKeys, DefaultKeysAndKeyLength)
{
    EXPECT_EQ(CameraCatalog::MasterCatalogKey, "CORVANE_CAMERA_LIST");
    EXPECT_EQ(CameraCatalog::DefaultCatalogKey(0), "CORVANE_CAMERA_ITEM_0");
    EXPECT_EQ(CameraCatalog::DefaultCatalogKey(9), "CORVANE_CAMERA_ITEM_9");
    // The field has 128 bytes and the text ends with a zero byte, which leaves 127 for the key.
    EXPECT_TRUE(CameraCatalog::ValidKey(QString(127, 'k')));
    EXPECT_FALSE(CameraCatalog::ValidKey(QString(128, 'k')));
    EXPECT_TRUE(CameraCatalog::ValidID(0));
    EXPECT_TRUE(CameraCatalog::ValidID(9));
}

struct TextRow
{
    const char* name;
    QString given;
    // Padded with zeros to 128 bytes by the test, so a row also states that the rest of the field
    // is zero.
    QByteArray stored;  // the field's bytes up to its zero
};

class CatalogText : public Catalog, public ::testing::WithParamInterface<TextRow>
{
};

TEST_P(CatalogText, DescriptionStoredAsLatin1WithinTheField)
{
    const TextRow& row = GetParam();
    const QByteArray field = row.stored.leftJustified(128, '\0');
    ASSERT_TRUE(catalog.MarkAvailable(4, true, 640, 480, 30, row.given));
    EXPECT_EQ(Field(4, 116), field);
    EXPECT_EQ(catalog.CamModel(4), QString::fromLatin1(row.stored));

    // The label is written the same way, over a longer text.
    ASSERT_TRUE(catalog.SetCamLabel(4, QString(150, 'z')));
    // The long text before it leaves z bytes throughout the field. Storing "a?b" must therefore
    // clear everything behind it, or the comparison of the whole field finds the old z bytes.
    ASSERT_TRUE(catalog.SetCamLabel(4, row.given));
    EXPECT_EQ(Field(4, 116), field);

    // Keys too (they must already be shorter than the field).
    if (row.given.size() < 128) {
        // The row of 200 characters stays out: a description is cut to fit, but a key that is too
        // long is refused.
        ASSERT_TRUE(catalog.MarkConnected(4, true, 30, 640, 480, row.given));
        EXPECT_EQ(Field(4, 244), field);
        EXPECT_EQ(catalog.ConnectedCameras().value(4), QString::fromLatin1(row.stored));
    }
}

// A character outside Latin-1 becomes one question mark, also when it takes two UTF-16 units: "a",
// a surrogate pair and "b" are four units and are stored as the three bytes "a?b". Latin-1 letters
// keep their single byte.
INSTANTIATE_TEST_SUITE_P(
    Texts, CatalogText,
    ::testing::Values(TextRow{"two_hundred_chars_cut_to_127", QString(200, 'd'), QByteArray(127, 'd')},
                      TextRow{"euro_sign_as_question_mark", QString::fromUtf8("Cam \u20ac5"), "Cam ?5"},
                      TextRow{"latin1_kept", QString::fromUtf8("Kamera \u00fc\u00df"), "Kamera \xfc\xdf"},
                      TextRow{"pair_outside_the_plane_one_mark", QString::fromUtf8("a\U0001F4F7b"), "a?b"},
                      TextRow{"empty", QString(), QByteArray()}),
    [](const auto& info) { return std::string(info.param.name); });

// start is reached by that many single additions, change is the one call under test, and expected
// is the count stored afterwards.
struct CountRow
{
    const char* name;
    int start;
    std::function<bool(CameraCatalog&)> change;
    int expected;
};

class CatalogCount : public Catalog, public ::testing::WithParamInterface<CountRow>
{
};

TEST_P(CatalogCount, ActiveRecordingsNeverBelowZero)
{
    const CountRow& row = GetParam();
    // Has to come before the additions, since marking an entry available sets its recording count
    // back to 0.
    ASSERT_TRUE(catalog.MarkAvailable(1, true, 640, 480, 30, "c"));
    for (int i = 0; i < row.start; ++i)
        ASSERT_TRUE(catalog.AddRecording(1));
    // A change that is held at a limit still counts as done: removing from 0 returns true and
    // leaves 0.
    EXPECT_TRUE(row.change(catalog));
    // Read from the raw word, because IsRecording only tells zero from non-zero and could not tell
    // 5 from 3.
    EXPECT_EQ(Word(1, 24), row.expected);
    EXPECT_EQ(catalog.IsRecording(1), row.expected != 0);
}

// The count stays within 0 to INT_MAX: 3 - 5 gives 0, not -2, and 3 + INT_MAX stays at INT_MAX
// where a plain int sum would overflow. INT_MIN is also brought up to 0.
INSTANTIATE_TEST_SUITE_P(
    Counts, CatalogCount,
    ::testing::Values(CountRow{"remove_on_zero", 0, [](CameraCatalog& c) { return c.RemoveRecording(1); }, 0},
                      CountRow{"change_minus_five_on_three", 3, [](CameraCatalog& c) { return c.ChangeRecording(1, -5); }, 0},
                      CountRow{"add_on_zero", 0, [](CameraCatalog& c) { return c.AddRecording(1); }, 1},
                      CountRow{"change_plus_two_on_three", 3, [](CameraCatalog& c) { return c.ChangeRecording(1, 2); }, 5},
                      CountRow{"change_to_the_largest_count_without_wrapping", 3,
                               [](CameraCatalog& c) { return c.ChangeRecording(1, INT_MAX); }, INT_MAX},
                      CountRow{"change_by_the_smallest_int", 3,
                               [](CameraCatalog& c) { return c.ChangeRecording(1, INT_MIN); }, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Catalog, UnavailableEntryHidesWhatItStores)
{
    // Sizes, rate, state, list and label may be written while unavailable.
    ASSERT_TRUE(catalog.SetCamCols(6, 800));
    ASSERT_TRUE(catalog.SetCamRows(6, 600));
    ASSERT_TRUE(catalog.SetCamFps(6, 20));
    ASSERT_TRUE(catalog.SetConnectionState(6, CameraConnectFailed));
    ASSERT_TRUE(catalog.SetCamLabel(6, "hidden"));
    // One listed size, height 600 then width 800, is written raw: the call that stores a list
    // would also make the entry available.
    raw.SetWord(6 * kEntry + 32, 1);
    raw.SetWord(6 * kEntry + 36, 600);
    raw.SetWord(6 * kEntry + 40, 800);
    // The values are in the segment, so the neutral answers that follow come from the available
    // word being 0 and not from an empty entry.
    EXPECT_EQ(Word(6, 8), 800);
    EXPECT_EQ(Word(6, 12), 600);
    RunAllReaders(catalog, 6);

    // The zero refusals.
    EXPECT_FALSE(catalog.SetCamCols(6, 0));
    EXPECT_FALSE(catalog.SetCamRows(6, 0));
    EXPECT_FALSE(catalog.SetCamFps(6, 0));
    EXPECT_EQ(Word(6, 8), 800);

    // Only the available word is switched on. MarkAvailable would do that too, but it would
    // overwrite the stored size, rate and label that are to reappear.
    raw.SetWord(6 * kEntry + 0, 1);
    EXPECT_EQ(catalog.CamWidth(6), 800);
    EXPECT_EQ(catalog.CamHeight(6), 600);
    EXPECT_EQ(catalog.CamFrameRate(6), 20);
    EXPECT_EQ(catalog.ConnectionState(6), CameraConnectFailed);
    EXPECT_EQ(catalog.CamModel(6), "hidden");
    EXPECT_EQ(catalog.CamSupportedResolutions(6).count, 1);
}

// One entry goes through found, connected, disconnected, found again and gone. Each step starts
// from what the one before left, so the order of the blocks matters.
TEST_F(Catalog, LifeOfAnEntry)
{
    // Found: starts at its first listed size, not recording.
    ASSERT_TRUE(catalog.MarkAvailable(0, true, Resolutions({{640, 480}, {1920, 1080}}), 30, "USB"));
    EXPECT_EQ(catalog.CamWidth(0), 640);
    EXPECT_EQ(catalog.CamHeight(0), 480);
    const CameraSupportedResolution list = catalog.CamSupportedResolutions(0);
    ASSERT_EQ(list.count, 2);
    EXPECT_EQ(list.resolutions[1].width, 1920);
    EXPECT_EQ(list.resolutions[1].height, 1080);
    EXPECT_FALSE(catalog.IsConnected(0));

    // Connected at another size, marked for recording.
    ASSERT_TRUE(catalog.MarkConnected(0, true, 15, 1920, 1080, "ring0"));
    catalog.SetRecordingEnabled(0, true);
    EXPECT_EQ(catalog.CamWidth(0), 1920);
    EXPECT_EQ(catalog.ConnectionState(0), CameraConnected);
    EXPECT_EQ(catalog.CamSupportedResolutions(0).count, 2);
    EXPECT_EQ(catalog.CamModel(0), "USB");
    // An entry is listed for recording only while it is both connected and enabled; the
    // disconnection further down empties this map again.
    EXPECT_EQ(catalog.CamerasToRecord().keys(), QList<int>{0});

    // A key that does not fit is refused and changes nothing.
    EXPECT_FALSE(catalog.MarkConnected(0, true, 30, 640, 480, QString(128, 'k')));
    EXPECT_EQ(catalog.ConnectedCameras().value(0), "ring0");
    EXPECT_TRUE(catalog.MarkConnected(0, true, 15, 1920, 1080, QString(127, 'k')));
    EXPECT_EQ(catalog.ConnectedCameras().value(0), QString(127, 'k'));

    // Disconnected: still available with its last settings, key gone.
    ASSERT_TRUE(catalog.MarkConnected(0, false, 0, 0, 0, QString()));
    EXPECT_TRUE(catalog.IsAvailable(0));
    // The zeros passed when disconnecting are not stored; the size from the last connection stays.
    EXPECT_EQ(catalog.CamWidth(0), 1920);
    EXPECT_EQ(catalog.ConnectionState(0), CameraNotConnected);
    EXPECT_TRUE(catalog.CamerasToRecord().isEmpty());
    EXPECT_TRUE(catalog.ConnectedCameras().isEmpty());
    EXPECT_FALSE(catalog.IsRecordingEnabled(0));
    EXPECT_EQ(Field(0, 244), QByteArray(128, '\0'));
    EXPECT_EQ(catalog.AvailableCameras(), QList<int>{0});

    // Found again: recording words cleared; then gone: the entry is zero.
    ASSERT_TRUE(catalog.AddRecording(0));
    ASSERT_TRUE(catalog.MarkAvailable(0, true, 1280, 720, 25, "USB 2"));
    EXPECT_EQ(Word(0, 20), 0);
    // The addition just before had made this count 1, so the 0 shows that finding the camera again
    // clears it.
    EXPECT_EQ(Word(0, 24), 0);
    EXPECT_EQ(catalog.CamSupportedResolutions(0).count, 2);  // this form leaves the list
    EXPECT_EQ(catalog.CamWidth(0), 1280);
    ASSERT_TRUE(catalog.MarkAvailable(0, false, 0, 0, 0, QString()));
    EXPECT_EQ(Bytes(), QByteArray(3720, '\0'));

    // Every entry's rate at once.
    EXPECT_TRUE(catalog.SetFpsForAllCameras(12));
    // All ten entries are unavailable by now and CamFrameRate would answer 0, so the rate is read
    // from the raw words. It is written whether or not a camera is there.
    for (int id = 0; id < 10; ++id)
        EXPECT_EQ(Word(id, 16), 12);
}

TEST(ResolutionLists, AddedUntilTen)
{
    CameraSupportedResolution list;
    ASSERT_TRUE(addResolutionToList(&list, 640, 480));
    EXPECT_EQ(list.count, 1);
    EXPECT_EQ(list.resolutions[0].height, 480);
    EXPECT_EQ(list.resolutions[0].width, 640);

    EXPECT_FALSE(addResolutionToList(&list, 0, 480));
    EXPECT_FALSE(addResolutionToList(&list, 640, 0));
    EXPECT_FALSE(addResolutionToList(&list, CameraResolution{0, 640}));
    // Nine more on top of the first make ten. Had one of the refused zero sizes taken a slot, the
    // list would be full too early and the last of these additions would fail.
    for (int k = 1; k < 10; ++k)
        ASSERT_TRUE(addResolutionToList(&list, CameraResolution{100 + k, 200 + k}));
    // A copy of the whole structure, so the comparison after the refused eleventh size covers the
    // count and all slots.
    const QByteArray full(reinterpret_cast<const char*>(&list), sizeof list);
    EXPECT_FALSE(addResolutionToList(&list, 320, 240));
    EXPECT_FALSE(addResolutionToList(&list, CameraResolution{240, 320}));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(&list), sizeof list), full);

    // A count that another process left below zero does not index before the list.
    CameraSupportedResolution bad;
    bad.count = -1;
    EXPECT_FALSE(addResolutionToList(&bad, 640, 480));
    EXPECT_EQ(bad.count, -1);
}

// write plants bytes directly in the segment, past the checks of the catalog's own writers; check
// then reads them through the catalog.
struct HostileRow
{
    const char* name;
    std::function<void(RawSegment&)> write;
    std::function<void(const CameraCatalog&)> check;
};

class CatalogHostile : public Catalog, public ::testing::WithParamInterface<HostileRow>
{
};

TEST_P(CatalogHostile, ReadSafely)
{
    // Without both flags the readers would give their neutral answers and never reach the planted
    // field.
    raw.SetWord(7 * kEntry + 0, 1);  // available
    raw.SetWord(7 * kEntry + 4, 1);  // connected
    GetParam().write(raw);
    GetParam().check(catalog);
}

// A list count outside 0 to 10 is read as an empty list and not cut to 10. The 256 bytes of 'D'
// fill description and key, 116 + 256 = 372, so no zero byte ends the text within the entry; the
// answer must still stop at the field's 128.
INSTANTIATE_TEST_SUITE_P(
    Bytes, CatalogHostile,
    ::testing::Values(
        HostileRow{"resolution_count_eleven", [](RawSegment& r) { r.SetWord(7 * kEntry + 32, 11); },
                   [](const CameraCatalog& c) { EXPECT_EQ(c.CamSupportedResolutions(7).count, 0); }},
        HostileRow{"resolution_count_minus_one", [](RawSegment& r) { r.SetWord(7 * kEntry + 32, -1); },
                   [](const CameraCatalog& c) { EXPECT_EQ(c.CamSupportedResolutions(7).count, 0); }},
        HostileRow{"resolution_count_ten_kept", [](RawSegment& r) { r.SetWord(7 * kEntry + 32, 10); },
                   [](const CameraCatalog& c) { EXPECT_EQ(c.CamSupportedResolutions(7).count, 10); }},
        HostileRow{"description_without_zero_byte",
                   [](RawSegment& r) { std::memset(r.Bytes() + 7 * kEntry + 116, 'D', 256); },
                   [](const CameraCatalog& c) { EXPECT_EQ(c.CamModel(7), QString(128, 'D')); }},
        HostileRow{"key_without_zero_byte_in_the_last_entry",
                   [](RawSegment& r) {
                       // Entry 9 needs its own flags, available, connected and recording enabled,
                       // to appear in both maps; the test body sets up entry 7 only.
                       r.SetWord(9 * kEntry + 0, 1);
                       r.SetWord(9 * kEntry + 4, 1);
                       r.SetWord(9 * kEntry + 20, 1);
                       // This field ends exactly at the segment's end, 9 * 372 + 244 + 128 = 3720,
                       // so a search for a zero byte that ignored the field's length would run out
                       // of the segment.
                       std::memset(r.Bytes() + 9 * kEntry + 244, 'K', 128);
                   },
                   [](const CameraCatalog& c) {
                       EXPECT_EQ(c.ConnectedCameras().value(9), QString(128, 'K'));
                       EXPECT_EQ(c.CamerasToRecord().value(9), QString(128, 'K'));
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CatalogSegment, TooSmallSegmentOfTheKeyIsRefused)
{
    // 100 bytes do not hold even one entry of 372. The segment stays attached until the test ends,
    // so the key is taken during both attempts.
    RawSegment small = RawSegment::Create(CameraCatalog::MasterCatalogKey, 100);
    ASSERT_TRUE(small.IsAttached());
    // A writable and a read-only catalog must both throw, with the same message and location.
    for (bool readWrite : {true, false}) {
        try {
            CameraCatalog catalog(readWrite);
            ADD_FAILURE() << "a 100-byte segment was taken for the catalog";
        } catch (const CorvaneException& e) {
            EXPECT_EQ(e.Messages(), QStringList("Could not create camera catalog in shared memory. ErrCode[4] "
                                                "ErrMsg[Shared Memory Segment Already Exists]"));
            EXPECT_EQ(e.Location(), "CameraCatalog::CameraCatalog(bool, QObject *)");
        }
    }
}

} // namespace
