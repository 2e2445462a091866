// The channel-map editor on catalogs filled from the full simulator model,
// offscreen, every box answered by a scripted prompt: user labels as the
// editor reads and applies them, name edits and row moves with the three
// flags after each, equal sort keys, reset, apply refusals, map-file lines
// and whole saved files, and saves that fail.
#include "CorvaneConfigureMapping.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QLocale>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextDocument>

#include <csignal>
#include <cstddef>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>

#include "CorvaneFunctions.h"
#include "CorvaneScriptedPrompt.h"
#include "ElectrodeMap.h"
#include "Ui_CorvaneConfigureMapping.h"
#include "VexaCatalogFixture.h"
#include "VexaGlobals.h"
#include "VexaHardwareAddress.h"
#include "VexaPropertyRecords.h"

namespace {

using Record = CorvaneConfigureMapping::ConfigureMapData;

// Offsets count from the start of the whole packet, header included, because SetText copies a
// packet from its header on and patches the field inside that copy.
constexpr int kDefaultAt = kVexaPropertyOffset + int(offsetof(VexaPhysicalChannelDesc, defaultLabel));
constexpr int kUserAt = kVexaPropertyOffset + int(offsetof(VexaPhysicalChannelDesc, userLabel));

// The editor with its rows, records and flags open to the test.
class Editor : public CorvaneConfigureMapping
{
public:
    using CorvaneConfigureMapping::CorvaneConfigureMapping;
    using CorvaneConfigureMapping::ActionSave;
    using CorvaneConfigureMapping::mGuidVec;
    using CorvaneConfigureMapping::mIgnoreItemChanges;
    using CorvaneConfigureMapping::mMapData;
    using CorvaneConfigureMapping::mModified;
    using CorvaneConfigureMapping::mApplied;
    using CorvaneConfigureMapping::OnActionApply;
    using CorvaneConfigureMapping::OnActionMoveOneRowDown;
    using CorvaneConfigureMapping::OnActionMoveOneRowUp;
    using CorvaneConfigureMapping::OnActionMoveRowsToBottom;
    using CorvaneConfigureMapping::OnActionMoveRowsToTop;
    using CorvaneConfigureMapping::OnActionRemoveSelections;
    using CorvaneConfigureMapping::OnActionResetMap;
    using CorvaneConfigureMapping::OnActionSave;
    using CorvaneConfigureMapping::WriteMapFile;
    QTableWidget* Table() const { return mUi->tableWidget_Mapping; }
    // A row past the end gives GUID 0 and with it a default record, so a wrong row shows up as an
    // empty name in a comparison and not as a crash.
    Record At(int row) const { return mMapData.value(mGuidVec.value(row)); }
    // Follows mGuidVec, which holds the row order, and not the hash of records. Channels without a
    // label come out as empty strings, which several tests rely on when rows shift.
    QStringList Names() const
    {
        QStringList out;
        for (quint32 g : mGuidVec)
            out << mMapData.value(g).mapName;
        return out;
    }
    // As ctrl-clicks on the rows' headers select them.
    void SelectRows(const QList<int>& rows)
    {
        // Select without Clear adds to the selection, so the old one has to be emptied first;
        // after that the rows may be apart, such as 0 and 3.
        Table()->clearSelection();
        for (int r : rows)
            Table()->selectionModel()->select(Table()->model()->index(r, 0),
                                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // Column 1 holds the map name. The cell's change reaches the editor before setText returns, so
    // a test can compare record, cell, boxes and flags on the next line.
    void Type(int row, const QString& text) { Table()->item(row, 1)->setText(text); }
    QString Flags() const
    {
        // One digit per flag, in the order ignore, modified, applied. A freshly opened editor
        // reads "001", an edit or move makes it "010", and an apply without a save "011". The
        // first digit is expected to be back at 0 after an action, since a flag left set would
        // show here.
        return QStringLiteral("%1%2%3").arg(int(mIgnoreItemChanges)).arg(int(mModified)).arg(int(mApplied));
    }
};

// Counts the editor's applies (QSignalSpy cannot copy a reference argument).
struct ApplyCount
{
    explicit ApplyCount(CorvaneConfigureMapping* e)
    {
        // The lambda keeps the address of this counter and the connection lasts as long as the
        // editor. Don't copy or move a counter, and declare it after the editor, on which no
        // action may run once the counter is gone.
        QObject::connect(e, &CorvaneConfigureMapping::ApplyMapData, e, [this](QHash<quint32, QString>&) { ++n; });
    }
    int count() const { return n; }
    int n = 0;
};

// A message box's text as the box shows it: rich text when Qt takes it
// for such, each line break a line feed.
QString AsShown(const QString& text)
{
    // Comparing the shown text rather than the raw one reveals names that were not escaped: in
    // rich text an unescaped "<MapName>" would be taken for a tag and vanish, while plain text
    // passes through unchanged.
    if (!Qt::mightBeRichText(text))
        return text;
    QTextDocument document;
    document.setHtml(text);
    return document.toPlainText();
}

// Loading the model is done once for the suite, so the tests share one catalog and change it in
// place. What keeps them independent is that SetText remembers the packets it touches and TearDown
// writes them back. Write labels through SetText or SetUserLabel; a direct RewriteProperty would
// leak into later tests.
class MapEditor : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        InitAppGlobals(0, 0);
        sCache = new VexaCatalogFixture();
        QString error;
        ASSERT_TRUE(sCache->LoadModel(QStringLiteral("full"), &error)) << error.toStdString();
    }
    static void TearDownTestSuite()
    {
        delete sCache;
        sCache = nullptr;
    }
    void TearDown() override
    {
        // Runs after the test body has ended, so its local editors are already destroyed when the
        // labels change back. EXPECT rather than ASSERT lets the remaining packets be restored
        // when one write fails.
        for (auto it = mOriginal.constBegin(); it != mOriginal.constEnd(); ++it)
            EXPECT_TRUE(sCache->RewriteProperty(*it));
    }

    // idx counts from 0 in the module's channel list: Guid(1, 0) is the channel a map file calls
    // 1.A.1.001. An idx past the end gives 0.
    static quint32 Guid(quint8 m, int idx) { return sCache->PhysChanPropGUIDs(1, m).value(idx); }
    // A text field of a channel's descriptor, as the instrument stores it.
    void SetText(quint32 guid, int at, const QByteArray& text)
    {
        const VexaConfigPacket* stored = sCache->PropPktSHMEM(guid);
        // A failed ASSERT leaves SetText but not the calling test, which goes on with the old
        // label; the failure is recorded all the same.
        ASSERT_NE(stored, nullptr);
        // A deep copy of the packet, as long as its header says, so that the patching below
        // doesn't touch the stored one.
        QByteArray pkt(reinterpret_cast<const char*>(stored), int(VexaPacketBytes(&stored->header)));
        // Only the first change of a channel saves its packet. A second one, as when Labelled runs
        // again in a loop, would otherwise overwrite the original with an already altered label.
        if (!mOriginal.contains(guid))
            mOriginal.insert(guid, pkt);
        // Cut to one byte less than the field and filled up with zeros, the text has exactly the
        // field's length. The packet therefore keeps its size, nothing of a longer earlier label
        // stays behind, and there is always a terminating zero.
        pkt.replace(at, kVexaLabelLen, text.left(kVexaLabelLen - 1).leftJustified(kVexaLabelLen, '\0'));
        ASSERT_TRUE(sCache->RewriteProperty(pkt));
    }
    void SetUserLabel(quint32 guid, const QByteArray& text) { SetText(guid, kUserAt, text); }
    std::unique_ptr<Editor> Open(bool frontEndsOnly = false, bool autoLoad = true)
    {
        auto e = std::make_unique<Editor>(nullptr, sCache, autoLoad, frontEndsOnly);
        // Forgets what was asked while the editor opened, so Count() starts at 0 for the test.
        // Queue answers after Open or Labelled, as the tests do.
        prompt.Clear();
        return e;
    }
    // Rows of the editor labelled in order: name i on row i (sort keys 0..).
    std::unique_ptr<Editor> Labelled(const QStringList& names)
    {
        // For {"N0", "N1"} this stores "N0 [] [0]" and "N1 [] [1]": no view coordinates, and the
        // row number that sorts the channel to row i. Labels are written before the editor opens
        // because it reads them while filling its table. They last until TearDown, so a shorter
        // list later in the same test leaves the labels of the longer one on the channels behind
        // it.
        for (int i = 0; i < names.size(); ++i)
            SetUserLabel(Guid(1, i), QStringLiteral("%1 [] [%2]").arg(names[i]).arg(i).toLatin1());
        return Open();
    }

    static VexaCatalogFixture* sCache;
    // Packets as they were before a test's first change, by GUID.
    QMap<quint32, QByteArray> mOriginal;
    // Declared before scope, which holds its address: members are built in this order and
    // destroyed in reverse, so the prompt outlives its installation.
    CorvaneScriptedPrompt prompt;
    CorvaneScriptedPrompt::Scope scope{&prompt};
};

VexaCatalogFixture* MapEditor::sCache = nullptr;

// ---- User labels ------------------------------------------------------------

struct LabelCase
{
    const char* name;
    QByteArray label;
    QString mapName;
    QString viewCoords;
    int order;  // -1: the counter's value
    QString mapX;
    QString headOptions;
};

TEST_F(MapEditor, UserLabelsReadAsGiven)
{
    // The name ends at the first blank; the bracketed items after it fill the fields by position.
    // Without a blank, or with one in first place, the whole text is the name and the order stays
    // untouched. With a blank but no usable second item the order becomes 0: 4294967297 is 2^32 +
    // 1 and must not wrap to 1. In the case with 17 items, item 1 is the view coordinates, 2 the
    // order, 3 mapX and 15 the head options; 16 and 17 are dropped.
    const LabelCase cases[] = {
        {"whole", "Grp.E1 [1.2.0] [4] [10] [20] [5] [5] [0] [50] [100] [1000] [0] [0] [80] [90] [VU]", "Grp.E1",
         "1.2.0", 4, "10", "VU"},
        {"no blank", "E7", "E7", "", -1, "", ""},
        {"text without brackets", "E7 x", "E7", "", 0, "", ""},
        {"empty", "", "", "", -1, "", ""},
        {"leading blank", " E7 [1] [3]", " E7 [1] [3]", "", -1, "", ""},
        {"unbalanced", "E8 [1.2.0 [5]] ]]", "E8", "1.2.0", 5, "", ""},
        {"item 2 not a number", "E9 [a] [x2]", "E9", "a", 0, "", ""},
        {"item 2 beyond 32 bits", "E9 [] [4294967297]", "E9", "", 0, "", ""},
        {"over 15 items", "E9 [1] [2] [3] [4] [5] [6] [7] [8] [9] [10] [11] [12] [13] [14] [15] [16] [17]", "E9", "1",
         2, "3", "15"},
        {"bytes beyond ASCII", "\xE9lec\x01 [\xFF] [6]", QString::fromLatin1("\xE9lec\x01"), QString::fromLatin1("\xFF"),
         6, "", ""},
    };
    for (const LabelCase& c : cases) {
        SCOPED_TRACE(c.name);
        Record r;
        // Plays the part of the counter value a channel has before its label is read. No label
        // here contains 1234, so finding it afterwards proves that the parser left the order
        // alone.
        r.order = 1234;
        CorvaneConfigureMapping::ParseUserLabel(QString::fromLatin1(c.label), r);
        EXPECT_EQ(r.mapName, c.mapName);
        EXPECT_EQ(r.viewCoords, c.viewCoords);
        EXPECT_EQ(r.order, c.order < 0 ? 1234 : c.order);
        EXPECT_EQ(r.mapX, c.mapX);
        EXPECT_EQ(r.headOptions, c.headOptions);
    }
    // Every item of the whole label in its field, and written back as read.
    Record r;
    CorvaneConfigureMapping::ParseUserLabel(QString::fromLatin1(cases[0].label), r);
    EXPECT_EQ(QStringList({r.mapX, r.mapY, r.mapWidth, r.mapHeight, r.greenLimit, r.yellowLimit, r.redLimit,
                           r.blackLimit, r.headX, r.headY, r.headWidth, r.headHeight, r.headOptions}),
              QStringList({"10", "20", "5", "5", "0", "50", "100", "1000", "0", "0", "80", "90", "VU"}));
    // The row number is an argument of its own, so a moved row can be written with its new place.
    // Here it is the 4 that was read, which makes the text come back unchanged.
    EXPECT_EQ(CorvaneConfigureMapping::BuildLabelText(r, 4), QString::fromLatin1(cases[0].label));
}

TEST_F(MapEditor, TableFollowsTheLabelsRowNumbers)
{
    // Three labelled channels in reverse order, one labelled without a row
    // number, the rest unlabelled: labelled rows first by their numbers.
    SetUserLabel(Guid(1, 5), "Grp.E1 [1.2.0] [4] [10] [20] [5] [5] [0] [50] [100] [1000] [0] [0] [80] [90] [VU]");
    SetUserLabel(Guid(1, 6), "E2 [] [1]");
    SetUserLabel(Guid(1, 7), "E3 [] [0]");
    SetUserLabel(Guid(1, 8), "E7");
    auto e = Open();
    ASSERT_GT(e->mGuidVec.size(), 40);
    // The numbers only sort, and gaps close: keys 0, 1 and 4 end up on rows 0, 1 and 2.
    EXPECT_EQ(e->Names().mid(0, 3), QStringList({"E3", "E2", "Grp.E1"}));
    EXPECT_EQ(e->Table()->rowCount(), e->mGuidVec.size());
    EXPECT_EQ(e->Table()->item(2, 1)->text(), QStringLiteral("Grp.E1"));
    // The label of this row says 4, so the 2 stored with the cell follows the table row and not
    // the label's number.
    EXPECT_EQ(e->Table()->item(2, 0)->data(Qt::UserRole).toInt(), 2);
    EXPECT_EQ(e->Table()->item(2, 0)->data(Qt::UserRole + 1).toInt(), 0);
    // "E7" carries no row number: it keeps the collection order among the
    // unlabelled channels, right behind channel 4 of module 1.
    const int e7 = e->Names().indexOf(QStringLiteral("E7"));
    // Channels 5 to 7 have gone to the front by their numbers, which leaves channel 4 as the
    // direct neighbour above channel 8.
    EXPECT_EQ(e->mGuidVec.value(e7 - 1), Guid(1, 4));
    EXPECT_EQ(e->Flags(), QStringLiteral("001"));

    // Moved to row 4, the first channel applies back exactly what it read.
    e->SelectRows({2});
    // Two steps take the row from 2 to 4, the number in its own label. That is what allows the
    // applied text to be compared with the stored one character by character.
    e->OnActionMoveOneRowDown();
    e->OnActionMoveOneRowDown();
    ASSERT_EQ(e->Names().value(4), QStringLiteral("Grp.E1"));
    ApplyCount spy(e.get());
    QHash<quint32, QString> sent;
    // The signal passes a reference to the editor's hash, so the slot copies it. It runs directly
    // within OnActionApply, and sent is filled when that call returns.
    QObject::connect(e.get(), &CorvaneConfigureMapping::ApplyMapData,
                     [&](QHash<quint32, QString>& m) { sent = m; });
    prompt.Answer(QMessageBox::No);  // not saved first
    e->OnActionApply();
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(sent.value(Guid(1, 5)),
              QStringLiteral("Grp.E1 [1.2.0] [4] [10] [20] [5] [5] [0] [50] [100] [1000] [0] [0] [80] [90] [VU]"));
    // A channel read without a row number is applied with the row it stands on. The two moves only
    // shuffled rows 2 to 4, so E7 is still on row e7, behind at least the three labelled rows and
    // channels 0 to 4.
    EXPECT_EQ(sent.value(Guid(1, 8)), QStringLiteral("E7 [] [%1]").arg(e7));
    EXPECT_EQ(sent.size(), 4) << "only rows with a mapped name";
    // Applied but still modified: applying sets the third flag, and the second stays set because
    // the file was not saved.
    EXPECT_EQ(e->Flags(), QStringLiteral("011"));
}

TEST_F(MapEditor, OutputsAndTheAccelerometerAreNeverListed)
{
    // The default labels of two ordinary front-end channels are replaced, so their module can't be
    // the reason they are left out; the label text is.
    SetText(Guid(1, 0), kDefaultAt, "accel x");
    SetText(Guid(1, 1), kDefaultAt, "Analog Out 9");
    auto all = Open();
    EXPECT_FALSE(all->mGuidVec.contains(Guid(1, 0)));
    EXPECT_FALSE(all->mGuidVec.contains(Guid(1, 1)));
    // Not even a record exists for such a channel, unlike a row removed by the user, whose record
    // is kept.
    EXPECT_FALSE(all->mMapData.contains(Guid(1, 0)));
    EXPECT_TRUE(all->mGuidVec.contains(Guid(1, 2)));
    const auto modules = [](const Editor& e) {
        QSet<int> m;
        // The module number sits in bits 16 to 23 of a GUID, and the shift binds tighter than the
        // mask: 0x02210001 gives 0x21, which is 33.
        for (quint32 g : e.mGuidVec)
            m << int(g >> 16 & 0xFF);
        return m;
    };
    EXPECT_TRUE(modules(*all).contains(33));
    EXPECT_TRUE(modules(*all).contains(34));

    auto frontEnds = Open(true);
    EXPECT_FALSE(modules(*frontEnds).contains(33));
    EXPECT_FALSE(modules(*frontEnds).contains(34));
    // Set difference in both directions: the front-end view drops modules 33 and 34 and loses no
    // other module.
    EXPECT_EQ(modules(*frontEnds), modules(*all) - QSet<int>({33, 34}));
}

TEST_F(MapEditor, ApplyWithoutMappedNamesSendsNothingButCountsAsApplied)
{
    auto e = Open();
    ApplyCount spy(e.get());
    // No channel has a mapped name here, so a move is used to make the editor modified and not
    // applied. Any row but the first shows a real change.
    e->SelectRows({3});
    e->OnActionMoveRowsToTop();
    EXPECT_EQ(e->Flags(), QStringLiteral("010"));
    prompt.Answer(QMessageBox::No);
    e->OnActionApply();
    // With nothing to send the signal isn't emitted at all, not even with an empty hash, yet the
    // applied flag is set again. The one box is the question to save.
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(e->Flags(), QStringLiteral("011"));
    ASSERT_EQ(prompt.Count(), 1);
    EXPECT_EQ(prompt.Last().title, QStringLiteral("Save Map Settings"));
}

// ---- Name edits -------------------------------------------------------------

TEST_F(MapEditor, NameEdits)
{
    // Three outcomes are told apart. A name with unusable characters is stored with underscores,
    // shows a box and counts as a change. A badly placed dot or a name used on another row brings
    // the old name back and leaves the flags at "001". Outer blanks are trimmed before the check,
    // so "  x  " becomes "x" without a box, although a blank inside a name is replaced.
    const struct
    {
        const char* name;
        QString typed;
        QString stored;  // the record's name and the cell's text afterwards
        QString box;     // title of the box shown; empty: none
        QString flags;
    } cases[] = {
        {"invalid characters", "a b;c", "a_b_c", "Invalid Character(s) in Map Name", "010"},
        {"blanks around", "  x  ", "x", "", "010"},
        {"leading dot", ".x", "N1", "Invalid Group format in Map Name", "001"},
        {"trailing dot", "x.", "N1", "Invalid Group format in Map Name", "001"},
        {"two dots", "a.b.c", "N1", "Invalid Group format in Map Name", "001"},
        {"group", "a.b", "a.b", "", "010"},
        {"beyond Latin-1", QStringLiteral("a\u03A9b"), "a_b", "Invalid Character(s) in Map Name", "010"},
        {"another row's name", "N2", "N1", "Map Name already used", "001"},
        {"the row's own", "N1", "N1", "", "001"},
        {"cleared", "", "", "", "001"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new editor for each case starts from "001" and the stored names, so no case sees the
        // edit of the one before.
        auto e = Labelled({"N0", "N1", "N2"});
        e->Type(1, c.typed);
        EXPECT_EQ(e->At(1).mapName, c.stored);
        // Record and cell are checked separately because a corrected or restored name has to be
        // written back into the cell as well as into the record.
        EXPECT_EQ(e->Table()->item(1, 1)->text(), c.stored);
        EXPECT_EQ(prompt.Count(), c.box.isEmpty() ? 0 : 1);
        // With no box shown since Clear, Last() has an empty title, so this line also covers the
        // cases that expect none.
        EXPECT_EQ(prompt.Last().title, c.box);
        EXPECT_EQ(e->Flags(), c.flags);
    }
    // Both reasons hold: the dot at an end is named.
    auto e = Labelled({"N0", "N1", "N2"});
    // "a.b." ends in a dot and has two of them, so both format rules are broken and the order of
    // the checks decides which message appears.
    e->Type(1, QStringLiteral("a.b."));
    EXPECT_TRUE(prompt.Last().text.startsWith(QStringLiteral("Map names may not begin or end with a dot (.)")));
    EXPECT_EQ(AsShown(prompt.Last().text),
              QStringLiteral("Map names may not begin or end with a dot (.) character!\n"
                             "Name must be of format <GroupName>.<MapName>\nRestoring original name."));

    // The refusals as a message box shows them: the names as typed and
    // stored, the characters meant.
    e->Type(1, QStringLiteral("a<b c&d"));
    // Of the typed characters only the blank is replaced; < and & are allowed in names. They are
    // also the ones that rich text would swallow or alter, so the message must come out with them
    // intact.
    EXPECT_EQ(AsShown(prompt.Last().text),
              QStringLiteral("'a<b c&d' contains invalid character(s)!\n"
                             "Invalid character(s) replaced with an underscore\n"
                             "Renamed to 'a<b_c&d'\n"
                             "Map names may not contain the following characters: <tab> <whitespace> [ ] ;\n"
                             "Characters beyond Latin-1 are replaced as well."));
    // Row 2 now asks for the name row 1 has just been given, after its correction: the comparison
    // is made with stored names and not with typed ones.
    e->Type(2, QStringLiteral("a<b_c&d"));
    EXPECT_EQ(AsShown(prompt.Last().text),
              QStringLiteral("'a<b_c&d' is already used as a map name!\nOriginal name will be restored."));
}

// A name typed into a cell whose editor is still open when Save or Apply is
// clicked (a tool-bar click takes no focus) is the name saved and applied.
TEST_F(MapEditor, ANameStillBeingTypedIsSavedAndApplied)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("typed.map"));
    auto e = Labelled({"T0", "T1"});
    // Opens the cell's line edit and fills it without committing. The last ASSERT is the point of
    // the helper: the record must still hold the old name, or the test would pass without the
    // editor taking in pending text by itself.
    const auto typeWithoutEnter = [&](const QString& text, const QString& stored) {
        QTableWidget* table = e->Table();
        table->setCurrentCell(1, 1);
        table->editItem(table->item(1, 1));
        // While a cell is being edited, indexWidget gives the open line edit of that cell; the
        // current index was set to it above.
        auto* editor = qobject_cast<QLineEdit*>(table->indexWidget(table->currentIndex()));
        ASSERT_NE(editor, nullptr);
        editor->setText(text);
        ASSERT_EQ(e->At(1).mapName, stored);
    };

    typeWithoutEnter(QStringLiteral("Typed"), QStringLiteral("T1"));
    // The boxes come in this order: the file dialog, the success message, then the offer to apply,
    // which appears because the name was changed and not yet applied.
    prompt.AnswerFiles({path});
    prompt.Answer(QMessageBox::Ok);
    prompt.Answer(QMessageBox::No);  // not applied yet
    e->OnActionSave();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The two labelled rows are the last lines of the file, since rows without a mapped name are
    // not written.
    EXPECT_TRUE(file.readAll().endsWith("1.A.1.001; T0; ;\n1.A.1.002; Typed; ;\n"));
    EXPECT_EQ(e->Table()->item(1, 1)->text(), QStringLiteral("Typed"));

    typeWithoutEnter(QStringLiteral("Applied"), QStringLiteral("Typed"));
    QHash<quint32, QString> sent;
    QObject::connect(e.get(), &CorvaneConfigureMapping::ApplyMapData,
                     [&](QHash<quint32, QString>& m) { sent = m; });
    prompt.Clear();
    prompt.Answer(QMessageBox::No);  // not saved first
    e->OnActionApply();
    ASSERT_EQ(prompt.Count(), 1);
    EXPECT_EQ(prompt.Last().title, QStringLiteral("Save Map Settings"));
    // The rows keep their places, 0 and 1, and those numbers are what the applied labels carry.
    EXPECT_EQ(sent.value(Guid(1, 1)), QStringLiteral("Applied [] [1]"));
    EXPECT_EQ(sent.value(Guid(1, 0)), QStringLiteral("T0 [] [0]"));
    EXPECT_EQ(e->At(1).mapName, QStringLiteral("Applied"));
}

// ---- Moves ------------------------------------------------------------------

TEST_F(MapEditor, RowMoves)
{
    // Selected rows move as a block and keep their order. Rows already at the top stay there, so
    // up on 0 and 3 swaps only R3 with R2. Such a move still counts as a modification even if no
    // row changes place; with nothing selected the flags stay as they were. The bottom is the end
    // of the whole table, behind the unlabelled channels, which is why two empty names appear
    // among the first six.
    const struct
    {
        const char* name;
        QList<int> selected;
        // The using declarations in Editor make these members reachable, but their address keeps
        // the base class type; it converts to a pointer to member of Editor, so one table can hold
        // them all.
        void (Editor::*action)();
        QStringList firstRows;  // the first six names afterwards
        int last;               // the index the last name moves to, -1 unchecked
        QString flags;
    } cases[] = {
        {"up on rows 0 and 1", {0, 1}, &Editor::OnActionMoveOneRowUp, {"R0", "R1", "R2", "R3", "R4", "R5"}, -1, "010"},
        {"up on rows 2 and 3", {2, 3}, &Editor::OnActionMoveOneRowUp, {"R0", "R2", "R3", "R1", "R4", "R5"}, -1, "010"},
        {"up on 0 and 3", {0, 3}, &Editor::OnActionMoveOneRowUp, {"R0", "R1", "R3", "R2", "R4", "R5"}, -1, "010"},
        {"down on 1 and 2", {1, 2}, &Editor::OnActionMoveOneRowDown, {"R0", "R3", "R1", "R2", "R4", "R5"}, -1, "010"},
        {"top", {2, 4}, &Editor::OnActionMoveRowsToTop, {"R2", "R4", "R0", "R1", "R3", "R5"}, -1, "010"},
        {"bottom", {0, 2}, &Editor::OnActionMoveRowsToBottom, {"R1", "R3", "R4", "R5", "", ""}, -1, "010"},
        {"none selected", {}, &Editor::OnActionMoveOneRowUp, {"R0", "R1", "R2", "R3", "R4", "R5"}, -1, "001"},
        {"remove", {1, 3}, &Editor::OnActionRemoveSelections, {"R0", "R2", "R4", "R5", "", ""}, -1, "010"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto e = Labelled({"R0", "R1", "R2", "R3", "R4", "R5"});
        const int rows = e->mGuidVec.size();
        // GUIDs are noted before the action, because afterwards the selected row numbers stand for
        // other channels.
        const QList<quint32> chosen = [&] {
            QList<quint32> g;
            for (int r : c.selected)
                g << e->mGuidVec.at(r);
            return g;
        }();
        e->SelectRows(c.selected);
        (e.get()->*c.action)();
        EXPECT_EQ(e->Names().mid(0, 6), c.firstRows);
        EXPECT_EQ(e->Flags(), c.flags);
        EXPECT_EQ(e->Table()->rowCount(), e->mGuidVec.size());
        if (c.action == &Editor::OnActionMoveRowsToBottom) {
            // The two chosen channels fill the last two places in their earlier order.
            EXPECT_EQ(e->mGuidVec.mid(rows - 2).toList(), chosen);
        }
        if (c.action != &Editor::OnActionRemoveSelections) {
            EXPECT_EQ(e->mGuidVec.size(), rows);
            // The moved rows stay selected.
            QSet<quint32> selected;
            // selectedItems returns a cell for each selected column; collecting GUIDs in a set
            // reduces them to one entry per row. With nothing selected both sets are empty.
            for (QTableWidgetItem* item : e->Table()->selectedItems())
                selected << e->mGuidVec.at(item->row());
            EXPECT_EQ(selected, QSet<quint32>(chosen.begin(), chosen.end()));
        } else {
            EXPECT_TRUE(e->mMapData.contains(chosen.value(0))) << "removed rows keep their records";
        }
        // Name edits keep working afterwards.
        e->Type(0, QStringLiteral("fresh"));
        EXPECT_EQ(e->At(0).mapName, QStringLiteral("fresh"));
    }
    // Down on the second-to-last row moves it to the last place.
    auto e = Labelled({"R0"});
    const int n = e->mGuidVec.size();
    const quint32 second = e->mGuidVec.at(n - 2);
    e->SelectRows({n - 2});
    e->OnActionMoveOneRowDown();
    EXPECT_EQ(e->mGuidVec.last(), second);
    // The row is already last, so the second step must leave it in place rather than run past the
    // end.
    e->OnActionMoveOneRowDown();
    EXPECT_EQ(e->mGuidVec.last(), second);
}

TEST_F(MapEditor, EqualSortKeysKeepEveryRowAndResetShowsEachChannelOnce)
{
    // Three channels without a row number (key 0) and one whose stored
    // number meets the counter's first value.
    SetUserLabel(Guid(1, 10), "Z1 [] []");
    SetUserLabel(Guid(1, 11), "Z2 x");
    SetUserLabel(Guid(1, 12), "Z3 [] [junk]");
    // Unlabelled channels take their keys from a counter that starts at 1000, so this label shares
    // its key with one of them. Were rows kept by key alone, one of the two would be lost.
    SetUserLabel(Guid(3, 0), "Z4 [] [1000]");
    auto e = Open();
    const int all = e->mGuidVec.size();
    EXPECT_EQ(e->Names().mid(0, 3), QStringList({"Z1", "Z2", "Z3"})) << "equal keys in collection order";
    // The set drops duplicates, so an equal size means that no channel is listed twice.
    EXPECT_EQ(QSet<quint32>(e->mGuidVec.begin(), e->mGuidVec.end()).size(), all);
    EXPECT_EQ(e->Names().count(QStringLiteral("Z4")), 1);
    int listed = 0;
    for (quint8 m : sCache->FrontEndModules(1))
        listed += sCache->PhysChanPropGUIDs(1, m).size();
    // An upper bound and not an equality, as the editor leaves out channels by their label, such
    // as outputs and the accelerometer.
    EXPECT_LE(all, listed);

    // Edits and moves, then reset: the instruments' names, every channel once.
    e->Type(0, QStringLiteral("edited"));
    // Removing the edited row as well makes the reset prove two things: removed channels return,
    // and their names come from the stored labels and not from the records the editor kept.
    e->SelectRows({0, 1});
    e->OnActionRemoveSelections();
    e->OnActionResetMap();
    EXPECT_EQ(e->mGuidVec.size(), all);
    EXPECT_EQ(QSet<quint32>(e->mGuidVec.begin(), e->mGuidVec.end()).size(), all);
    EXPECT_EQ(e->Names().mid(0, 3), QStringList({"Z1", "Z2", "Z3"}));
    EXPECT_EQ(e->Table()->rowCount(), all);
    EXPECT_EQ(e->Flags(), QStringLiteral("001"));

    // The window's reset signal does the same.
    e->Type(0, QStringLiteral("again"));
    emit e->ForceResetMap();
    EXPECT_EQ(e->At(0).mapName, QStringLiteral("Z1"));

    // Added channels follow the listed rows, which keep their order.
    e->SelectRows({0});
    // This is Z1. After its removal Z2 goes to the bottom, so before starts with Z3 and has one
    // row less than all.
    const quint32 first = e->mGuidVec.first();
    e->OnActionRemoveSelections();
    e->SelectRows({0});
    e->OnActionMoveRowsToBottom();
    const QVector<quint32> before = e->mGuidVec;
    // One channel is missing from the table and one is still in it. Only the missing one may be
    // added, which brings the size back to all.
    e->OnAddToTable({first, before.first()});
    EXPECT_EQ(e->mGuidVec.mid(0, before.size()), before);
    EXPECT_EQ(e->mGuidVec.last(), first);
    EXPECT_EQ(e->mGuidVec.size(), all);
}

TEST_F(MapEditor, AnUnreadableDescriptorIsNeitherAppliedNorSaved)
{
    // No cache: nothing is listed and nothing can be added.
    auto none = std::make_unique<Editor>(nullptr, nullptr, true, false);
    none->OnAddToTable({Guid(1, 0)});
    EXPECT_TRUE(none->mGuidVec.isEmpty());

    auto e = Labelled({"A0"});
    // The module byte is 0xFE, or 254. The GUID is listed all the same, with a placeholder record
    // whose address parts are 0.
    const quint32 bogus = 0x01FE0001u;  // no such module
    e->OnAddToTable({bogus});
    ASSERT_EQ(e->mGuidVec.last(), bogus);
    const Record r = e->mMapData.value(bogus);
    EXPECT_EQ(r.inputLabel, QStringLiteral("Invalid GUID"));
    // The GUID in decimal serves as the name. As the name isn't empty, the checks below show that
    // the row is held back for its descriptor and not for lack of a name.
    EXPECT_EQ(r.mapName, QString::number(bogus));
    EXPECT_EQ(r.port + r.frontEnd + r.pin, 0);
    EXPECT_EQ(e->Table()->item(e->mGuidVec.size() - 1, 0)->text(), QStringLiteral("Invalid GUID"));

    QHash<quint32, QString> sent;
    QObject::connect(e.get(), &CorvaneConfigureMapping::ApplyMapData,
                     [&](QHash<quint32, QString>& m) { sent = m; });
    e->OnActionApply();
    EXPECT_FALSE(sent.contains(bogus));
    EXPECT_TRUE(sent.contains(Guid(1, 0)));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("x.map"));
    ASSERT_TRUE(e->WriteMapFile(path, true));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    EXPECT_FALSE(text.contains(QByteArray::number(bogus)));
    // The good row is written as usual: one unreadable channel doesn't stop the save.
    EXPECT_TRUE(text.contains("1.A.1.001; A0; ;")) << text.constData();
}

TEST_F(MapEditor, ApplyRefusesALabelOverTheInstrumentsLimit)
{
    auto e = Labelled({"L0", "L1"});
    const QString longName = QString(120, QLatin1Char('n'));  // with " [] [1]": 127, fits
    e->Type(1, longName);
    // The limit is on the whole label and not on the name: 122 characters and the 7 of " [] [0]"
    // make 129, while row 1 stays at 127.
    e->Type(0, longName + QStringLiteral("mm"));  // with " [] [0]": 129
    ApplyCount spy(e.get());
    prompt.Clear();
    prompt.Answer(QMessageBox::No);
    e->OnActionApply();
    // One label that is too long stops the whole apply; the row that would fit isn't sent either.
    EXPECT_EQ(spy.count(), 0);
    EXPECT_FALSE(e->mApplied);
    ASSERT_EQ(prompt.Count(), 2);
    EXPECT_EQ(prompt.Last().title, QStringLiteral("Map Label too long"));
    // The message counts rows from 1, so row 0 of the table is listed as "1:".
    EXPECT_TRUE(prompt.Last().text.contains(QStringLiteral("1: '%1mm'").arg(longName))) << prompt.Last().text.toStdString();
    EXPECT_FALSE(prompt.Last().text.contains(QStringLiteral("2: '"))) << "row 2 fits";

    // After the refusal the editor is still usable: shortening the one name is enough for the next
    // apply to go through.
    e->Type(0, QStringLiteral("short"));
    prompt.Answer(QMessageBox::No);
    e->OnActionApply();
    EXPECT_EQ(spy.count(), 1);
}

// ---- Leaving ----------------------------------------------------------------

TEST_F(MapEditor, ExitQuestionKeepsTheDialogOpen)
{
    auto e = Labelled({"X0"});
    QSignalSpy closing(e.get(), &CorvaneConfigureMapping::ConfigureMappingClosing);
    e->Type(0, QStringLiteral("X1"));
    // Both ways out, close() and reject(), must ask and respect a No. Two boxes for two attempts
    // also show that neither way asks twice, and the closing signal has to wait until the dialog
    // really goes.
    prompt.Answer(QMessageBox::No);
    e->close();
    EXPECT_TRUE(e->isVisible());
    prompt.Answer(QMessageBox::No);
    e->reject();
    EXPECT_TRUE(e->isVisible());
    EXPECT_EQ(closing.count(), 0);
    ASSERT_EQ(prompt.Count(), 2);
    EXPECT_EQ(prompt.Last().title, QStringLiteral("Exit Map Settings"));
    EXPECT_EQ(prompt.Last().buttons, QMessageBox::Yes | QMessageBox::No);
    prompt.Answer(QMessageBox::Yes);
    e->close();
    EXPECT_FALSE(e->isVisible());
    EXPECT_EQ(closing.count(), 1);
}

// ---- Map files --------------------------------------------------------------

Record FrontEndRecord()
{
    // Port, front end and pin are indexes from 0, while the file counts from 1: port 1 becomes B,
    // front end 1 becomes 2 and pin 4 becomes 005. The processor comes from the top byte of the
    // GUID. Together that is 1.B.2.005.
    Record r;
    r.guid = 0x01010005u;
    r.inputLabel = QStringLiteral("elec5");
    r.port = 1;
    r.frontEnd = 1;
    r.pin = 4;
    r.mapName = QStringLiteral("Grp.E5");
    r.viewCoords = QStringLiteral("1.2.0");
    return r;
}

TEST(MapFileLines, EntryLines)
{
    const Record fe = FrontEndRecord();
    Record rect = fe;
    // Head values without limits. The groups of a line are told apart by position, so the head
    // can't be written when the limits before it are missing, and the line ends after the
    // rectangle.
    rect.mapX = "1", rect.mapY = "2", rect.mapWidth = "3", rect.mapHeight = "4";
    rect.headX = "5", rect.headY = "6", rect.headWidth = "7", rect.headHeight = "8", rect.headOptions = "VU";
    Record all = rect;
    all.greenLimit = "0", all.yellowLimit = "50", all.redLimit = "100", all.blackLimit = "1000";
    Record bigPin = fe;
    // Three digits are a minimum width and not a cut: index 1234 is written as 1235.
    bigPin.pin = 1234;
    Record analog = fe;
    // From here on the input label decides the address form. The port, front end and pin copied
    // from the front-end record must not show up in these lines.
    analog.inputLabel = QStringLiteral("Analog In 3");
    analog.mapName = QStringLiteral("Trig");
    analog.viewCoords.clear();
    // One rectangle value out of four: an incomplete group is left out completely, so the expected
    // lines end after the empty view coordinates.
    analog.mapX = "9";
    Record group = analog;
    group.inputLabel = QStringLiteral("Analog In grp 12");
    Record audio = analog;
    audio.inputLabel = QStringLiteral("Audio In 2");
    Record digital = analog;
    // No number can be read from this label, so the line gets 000 and is still written.
    digital.inputLabel = QStringLiteral("Digital In x");
    Record parallel = analog;
    parallel.inputLabel = QStringLiteral("Parallel In 7");
    Record second = fe;
    second.guid = 0x02010005u;
    Record secondAnalog = analog;
    secondAnalog.guid = 0x02210001u;

    const struct
    {
        const char* name;
        Record record;
        QString line;
    } cases[] = {
        {"front end", fe, "1.B.2.005; Grp.E5; 1.2.0;\n"},
        {"rectangle, no limits: no head", rect, "1.B.2.005; Grp.E5; 1.2.0; 1, 2, 3, 4;\n"},
        {"every group", all, "1.B.2.005; Grp.E5; 1.2.0; 1, 2, 3, 4; 0, 50, 100, 1000; 5, 6, 7, 8, VU;\n"},
        {"pin index 1234", bigPin, "1.B.2.1235; Grp.E5; 1.2.0;\n"},
        {"analog input", analog, "1.AIO.BNC.003; Trig; ;\n"},
        {"analog group", group, "1.AIO.GRP.012; Trig; ;\n"},
        {"audio", audio, "1.AIO.AUD.002; Trig; ;\n"},
        {"digital, no number", digital, "1.DIO.BNC.000; Trig; ;\n"},
        {"parallel", parallel, "1.DIO.PAR.001; Trig; ;\n"},
        {"processor 2", second, "2.B.2.005; Grp.E5; 1.2.0;\n"},
        {"processor 2 input", secondAnalog, "2.AIO.BNC.003; Trig; ;\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CorvaneConfigureMapping::BuildMapOutputLine(c.record), c.line) << c.name;
    EXPECT_EQ(CorvaneConfigureMapping::BuildPinName(fe), QStringLiteral("1.B.2.005"));

    // A time with one-digit parts after noon: 14:07:09 has to appear as 2:7:9 pm, without leading
    // zeros. The locale is passed in, so the result doesn't depend on the machine.
    const QDateTime when(QDate(2024, 3, 5), QTime(14, 7, 9));
    EXPECT_EQ(CorvaneConfigureMapping::SavedLine(when, QLocale(QLocale::English, QLocale::UnitedStates)),
              QStringLiteral("# Saved March 5 2024 2:7:9 pm\n"));
}

TEST_F(MapEditor, SavedFileHoldsTheHeaderAndTheMappedRows)
{
    // A default-constructed QLocale is a copy of the current default. The saved line takes its
    // month name and am/pm from the default locale, so the test sets one that the pattern below
    // matches and puts the old one back right after the save.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    auto e = Labelled({"S0", "Grp.S1"});
    ASSERT_TRUE(CorvaneConfigureMapping::mValidHeader);
    prompt.AnswerFiles({CorvaneConfigureMapping::mBaseDir + QStringLiteral("/mine.map")});
    e->OnActionSave();
    QLocale::setDefault(before);
    const auto q = prompt.Questions();
    // Two boxes only, the file dialog and the success message: nothing was changed since opening,
    // so there is no offer to apply.
    ASSERT_EQ(q.size(), 2);
    EXPECT_EQ(q[0].kind, CorvaneScriptedPrompt::SaveFile);
    EXPECT_EQ(q[0].title, QStringLiteral("Save Map file"));
    EXPECT_EQ(q[0].dir, CorvaneConfigureMapping::mBaseDir);
    EXPECT_EQ(q[0].filter, QStringLiteral("*.map"));
    EXPECT_EQ(q[1].title, QStringLiteral("Save Map file"));
    EXPECT_EQ(q[1].text, QStringLiteral("File %1/mine.map\nwas Successfully saved.").arg(CorvaneConfigureMapping::mBaseDir));

    QFile f(CorvaneConfigureMapping::mBaseDir + QStringLiteral("/mine.map"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromLatin1(f.readAll());
    const QStringList lines = text.split(QLatin1Char('\n'));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^# Saved [A-Z][a-z]+ \\d{1,2} \\d{4} \\d{1,2}:\\d{1,2}:\\d{1,2} [ap]m$"))
                    .match(lines.value(0))
                    .hasMatch())
        << lines.value(0).toStdString();
    EXPECT_EQ(lines.value(1), QStringLiteral("# Corvane Version 1.14.10.53"));
    // The 2 stands for the line feeds that split() took from the ends of the first two lines; the
    // header text must begin right behind them.
    EXPECT_TRUE(text.mid(lines[0].size() + lines[1].size() + 2).startsWith(CorvaneConfigureMapping::mHeaderText));
    EXPECT_TRUE(text.endsWith(QStringLiteral("1.A.1.001; S0; ;\n1.A.1.002; Grp.S1; ;\n"))) << text.right(80).toStdString();

    // The electrode map reads it: the group as array, each pin its name.
    ElectrodeMap map(sCache, f.fileName());
    // Addresses of neighbouring pins differ by 1, so a1 + 1 is 1.A.1.002. Its name Grp.S1 is read
    // back as two parts, split at the dot.
    const quint32 a1 = VexaHardwareAddress::String2UInt(QStringLiteral("1.A.1.001"), QStringLiteral("."));
    EXPECT_EQ(map.ElecLabel(a1), QStringLiteral("S0"));
    EXPECT_EQ(map.ArrayLabel(a1 + 1), QStringLiteral("Grp"));
    EXPECT_EQ(map.ElecLabel(a1 + 1), QStringLiteral("S1"));
}

// A name typed without ".map" is saved with it, so that the editor's own
// "*.map" dialog lists it; another suffix stays as typed, and a map of the
// longer name is replaced only when the user says so.
TEST_F(MapEditor, ANameTypedWithoutTheSuffixIsSavedAsAMapFile)
{
    QTemporaryDir dir;
    // A dot at the end of the name is not doubled when the suffix is added. In maps.v2/cap the dot
    // belongs to the folder, so the suffix has to be judged from the file name alone.
    const struct
    {
        const char* name;
        const char* typed;
        const char* saved;
        bool existing;  // a map of the saved name was there
        int answer;     // to the replace question
    } rows[] = {
        {"no suffix", "cap", "cap.map", false, 0},
        {"a dot at the end", "dotted.", "dotted.map", false, 0},
        {"the suffix given", "given.map", "given.map", false, 0},
        {"another suffix", "notes.txt", "notes.txt", false, 0},
        {"a dotted folder, no suffix", "maps.v2/cap", "maps.v2/cap.map", false, 0},
        {"replacing an existing map", "old", "old.map", true, QMessageBox::Yes},
        {"keeping an existing map", "kept", "kept.map", true, QMessageBox::No},
    };
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("maps.v2")));
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const QString saved = dir.filePath(QLatin1String(r.saved));
        // The old file is created under the saved name, not the typed one, so the file dialog's
        // answer names a file that doesn't exist and the question has to come from the editor.
        if (r.existing) {
            QFile old(saved);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("old map\n");
        }
        auto e = Labelled({"S0"});
        prompt.Clear();
        prompt.AnswerFiles({dir.filePath(QLatin1String(r.typed))});
        if (r.existing)
            prompt.Answer(r.answer);
        e->OnActionSave();
        const auto q = prompt.Questions();
        if (r.existing) {
            // The file dialog is q[0] and the replace question follows it. At least 2, because a
            // Yes leads on to the success message.
            ASSERT_GE(q.size(), 2);
            EXPECT_EQ(q[1].text, QStringLiteral("%1 already exists.\nDo you want to replace it?").arg(saved));
        }
        QFile f(saved);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray text = f.readAll();
        if (r.existing && r.answer != QMessageBox::Yes) {
            EXPECT_EQ(text, "old map\n");
            EXPECT_EQ(q.size(), 2);  // nothing saved, nothing told
            continue;
        }
        EXPECT_TRUE(text.endsWith("1.A.1.001; S0; ;\n")) << text.right(40).constData();
        EXPECT_EQ(q.last().text, QStringLiteral("File %1\nwas Successfully saved.").arg(saved));
        // Nothing beside it under the name as typed.
        if (QLatin1String(r.typed) != QLatin1String(r.saved)) {
            EXPECT_FALSE(QFileInfo::exists(dir.filePath(QLatin1String(r.typed))));
        }
    }
    // The folder is shared by all rows of the table, so the file from the first one is still there
    // to be found by the dialog's filter.
    EXPECT_TRUE(QDir(dir.path()).entryList({QStringLiteral("*.map")}, QDir::Files).contains(QStringLiteral("cap.map")));
}

// A failed save keeps the old file, the modified flag and the exit
// question, and still offers to apply when modified and not applied.
TEST_F(MapEditor, FailedSavesKeepTheOldFileAndTheEdits)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("kept.map"));
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old contents\n");
    }
    // Reads the file anew at each call. The text for a failed open matches none of the expected
    // contents, so an unreadable file fails the comparison.
    const auto oldText = [&] {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)");
    };

    const struct
    {
        const char* name;
        bool readOnlyFolder;
    } cases[] = {{"read-only folder", true}, {"file-size limit", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto e = Labelled({"F0", "F1"});
        // Modified and not applied is the state in which a save offers to apply, even after it has
        // failed.
        e->Type(0, QStringLiteral("F9"));
        ASSERT_EQ(e->Flags(), QStringLiteral("010"));
        ApplyCount applied(e.get());
        prompt.Clear();
        prompt.AnswerFiles({path});
        prompt.Answer(QMessageBox::Ok);
        prompt.Answer(QMessageBox::Yes);  // apply the saved settings
        rlimit saved{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        // Writing past the file-size limit raises SIGXFSZ, which by default ends the process. When
        // it is ignored, the write returns an error that the editor can report.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        if (c.readOnlyFolder) {
            // Without write permission on the folder no new file can be created in it, while the
            // existing one remains readable.
            ASSERT_TRUE(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
            // Root (a mapped one too) writes there all the same.
            if (::access(QFile::encodeName(dir.path()).constData(), W_OK) == 0) {
                // continue skips the common clean-up further down, so permissions and signal
                // handler are put back here as well.
                QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
                std::signal(SIGXFSZ, oldHandler);
                continue;
            }
        } else {
            rlimit small = saved;
            // Only the soft limit is lowered, since a process without privileges can raise that
            // again up to the hard limit. The old file was written before this and is not
            // affected.
            small.rlim_cur = 64;
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        }
        e->OnActionSave();
        // Limit, handler and permissions are restored before the first ASSERT on the results. An
        // early return would otherwise leave the whole process with a 64-byte file limit, and the
        // temporary folder could not be emptied.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        const auto q = prompt.Questions();
        ASSERT_EQ(q.size(), 3);
        EXPECT_EQ(q[1].text, QStringLiteral("File %1\nFailed to save.").arg(path));
        EXPECT_EQ(q[2].title, QStringLiteral("Apply Saved Map Settings"));
        EXPECT_EQ(q[2].text, QStringLiteral("Apply saved Map Settings?"));
        EXPECT_EQ(applied.count(), 1);
        EXPECT_EQ(oldText(), QByteArray("old contents\n"));
        // The old map is the only file in the folder: a failed save leaves no partial or temporary
        // file beside it.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("kept.map")});
        // The two flags are independent: the settings were applied after a Yes, but as they were
        // not saved the editor stays modified and closing it still asks.
        EXPECT_TRUE(e->mModified);
        EXPECT_TRUE(e->mApplied);
        prompt.Answer(QMessageBox::No);
        e->close();
        EXPECT_EQ(prompt.Last().title, QStringLiteral("Exit Map Settings"));
        EXPECT_TRUE(e->isVisible());
    }

    // Saved from Apply: no offer to apply; a good save clears the flag.
    auto e = Labelled({"G0"});
    e->Type(0, QStringLiteral("G1"));
    prompt.Clear();
    // The boxes come as the question to save, the file dialog and the success message. A fourth
    // one would be the offer to apply, which makes no sense within an apply.
    prompt.Answer(QMessageBox::Yes);  // save first
    prompt.AnswerFiles({path});
    e->OnActionApply();
    const auto q = prompt.Questions();
    ASSERT_EQ(q.size(), 3);
    EXPECT_EQ(q[2].text, QStringLiteral("File %1\nwas Successfully saved.").arg(path));
    EXPECT_EQ(e->Flags(), QStringLiteral("001"));
    // Looked for anywhere in the file and not at its end, because the second channel still has the
    // label F1 from the loop above and its line follows. The leading line feed makes sure the
    // match starts a line.
    EXPECT_TRUE(oldText().contains("\n1.A.1.001; G1; ;\n")) << oldText().constData();
}

}  // namespace
