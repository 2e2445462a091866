// The hardware browser's electrode tree from a map file on the simulator's
// "impedance" model in a catalog fixture: arrays by their lowest pin,
// electrodes by label as character codes, greyed electrodes of a front end
// that cannot measure, pins without a channel or on the IO modules left
// out, two equal entries each with its own pin. Then the map's lifetime as
// a receiver sees it: every announced map stays readable until its
// successor is announced, through loads, replacements and clears.
#include "CorvaneScriptedPrompt.h"
#include "HwBrowserTestSupport.h"
#include "VexaCatalogFixture.h"
#include "VexaGlobals.h"

#include <QPushButton>
#include <QTemporaryDir>

#include <memory>

using namespace HwBrowserTest;

namespace {

class ElectrodeTree : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RegisterVexaMetatypes();
        QString error;
        ASSERT_TRUE(mCache.LoadModel(QStringLiteral("impedance"), &error)) << error.toStdString();
    }

    VexaCatalogFixture mCache;
    CorvaneScriptedPrompt mPrompt;
    CorvaneScriptedPrompt::Scope mScope{&mPrompt};
    QTemporaryDir mDir;
};

} // namespace

TEST_F(ElectrodeTree, ArraysAndElectrodes)
{
    const QString path = mDir.filePath(QStringLiteral("cap.map"));
    ASSERT_TRUE(WriteMap(path, {
                                   "# late comes first in the file, early has the lowest pin",
                                   "1.A.2.005;late.e5",
                                   "1.A.2.006;late.e6",
                                   "1.A.1.001;early.e2",
                                   "1.A.1.002;early.e10",
                                   "1.A.1.003;early.e1",
                                   "1.B.3.001;early.e3",   // the tovik of firmware 1
                                   "1.A.1.040;early.e40",  // no such channel
                                   "1.B.3.002;dead.e1",
                                   "1.B.3.003;dead.e2",
                                   "1.D.1.001;io.a1",      // analog IO
                                   "1.C.1.001;io.d1",      // digital IO
                                   "1.A.3.007;twin.e7",
                                   "1.A.3.008;twin.e7",
                               }));
    HardwareBrowser b(&mCache, nullptr, {}, true);
    QSignalSpy spy(&b, &HardwareBrowser::HardwareChecked);
    b.LoadMap(new ElectrodeMap(&mCache, path));
    ASSERT_TRUE(b.ElecMap());

    // Six of thirteen pins are missing: the map is taken after the box,
    // whose words stand in for an empty capability.
    ASSERT_EQ(mPrompt.Count(), 1);
    EXPECT_EQ(mPrompt.Last().title, QStringLiteral("Map File Error"));
    EXPECT_EQ(mPrompt.Last().text,
              QStringLiteral("Either some of the hardware referenced in the map was not found in the current system "
                             "configuration or it does not have expected capabilities."));
    EXPECT_TRUE(mPrompt.Last().detailed.startsWith(
        "The following hardware inputs/outputs were not found or do not have expected capabilities:\n"));

    QTreeWidget* elecs = ElecTree(b);
    EXPECT_EQ(ArrayLines(elecs), (QStringList{
                                     "early [unchecked]",
                                     "  e1 [unchecked] 1000003",
                                     "  e10 [unchecked] 1000002",
                                     "  e2 [unchecked] 1000001",
                                     "  e3 (impedance unavailable) [greyed] 1010201",
                                     "late [unchecked]",
                                     "  e5 [unchecked] 1000105",
                                     "  e6 [unchecked] 1000106",
                                     "twin [unchecked]",
                                     "  e7 [unchecked] 1000207",
                                     "  e7 [unchecked] 1000208",
                                     "dead [none]",
                                     "  e1 (impedance unavailable) [greyed] 1010202",
                                     "  e2 (impedance unavailable) [greyed] 1010203",
                                     "io [none]",
                                 }));
    EXPECT_EQ(b.ElecItems().keys(), (UIntList{A(0, 0, 1), A(0, 0, 2), A(0, 0, 3), A(0, 1, 5), A(0, 1, 6),
                                              A(0, 2, 7), A(0, 2, 8)}));
    EXPECT_EQ(At(elecs, {"late", "e5"})->sizeHint(0), QSize(100, 18));
    // The hardware copy follows the arrays.
    EXPECT_EQ(elecs->topLevelItemCount(), 6);
    EXPECT_EQ(elecs->topLevelItem(5)->text(0), QStringLiteral("OPX 256 [VexaID:1]"));

    // The second of two equal entries is checked on its own pin.
    Click(At(elecs, {"twin"})->child(1));
    EXPECT_EQ(b.EnabledPins(), UIntList{A(0, 2, 8)});
    EXPECT_EQ(LastChecked(spy), (UIntList{A(0, 2, 8), A(0, 2, 8)}));
    EXPECT_EQ(State(At(elecs, {"twin"})->child(0)), "unchecked");
    EXPECT_EQ(State(At(elecs, {"twin"})), "partial");
    EXPECT_EQ(State(At(HwTree(b), {"OPX 256 [VexaID:1]", "Port A", "tovik2", "pin 8"})), "checked");
}

TEST_F(ElectrodeTree, AnnouncedMapsStayReadableUntilReplaced)
{
    const QString first = mDir.filePath(QStringLiteral("first.map"));
    const QString second = mDir.filePath(QStringLiteral("second.map"));
    ASSERT_TRUE(WriteMap(first, {"1.A.1.001;a.e1", "1.A.1.002;a.e2", "1.A.1.003;a.e3"}));
    ASSERT_TRUE(WriteMap(second, {"1.A.2.001;b.e1", "1.A.2.002;b.e2"}));
    auto b = std::make_unique<HardwareBrowser>(&mCache, nullptr, QMap<QString, QVariant>(), true);
    MapReader reader;
    QObject::connect(b.get(), &HardwareBrowser::MapChanged, &reader, &MapReader::OnMapChanged);
    QObject::connect(b.get(), &HardwareBrowser::HardwareChecked, &reader, &MapReader::OnHardwareChecked);
    QPushButton* browse = b->findChild<QPushButton*>(QStringLiteral("pushButton_FindMap"));
    QPushButton* clear = b->findChild<QPushButton*>(QStringLiteral("button_ClearMap"));
    QTreeWidget* elecs = ElecTree(*b);

    mPrompt.AnswerFiles({first});
    browse->click();
    ASSERT_EQ(reader.map, b->ElecMap());
    Click(At(elecs, {"a", "e1"}));
    Click(At(elecs, {"a", "e2"}));

    // Replaced while pins are checked.
    mPrompt.Answer(QMessageBox::Yes);
    mPrompt.AnswerFiles({second});
    browse->click();
    ASSERT_TRUE(b->ElecMap());
    EXPECT_EQ(b->ElecMap()->MapFilePath(), second);
    EXPECT_EQ(reader.map, b->ElecMap());
    Click(At(elecs, {"b", "e2"}));

    // Cleared while pins are checked, then a map again.
    clear->click();
    EXPECT_EQ(reader.map, nullptr);
    EXPECT_EQ(b->ElecMap(), nullptr);
    mPrompt.AnswerFiles({first});
    browse->click();
    Click(At(elecs, {"a", "e3"}));
    EXPECT_EQ(mPrompt.Pending(), 0);
    EXPECT_GE(reader.reads, 8);
    EXPECT_TRUE(reader.labels.contains(QStringLiteral("ae3")));

    // The map still in use goes with the browser (the leak checker sees the
    // rest at exit).
    b.reset();
}
