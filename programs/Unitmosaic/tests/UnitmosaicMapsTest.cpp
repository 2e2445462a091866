// The Unit Mosaic window's map files in process over the small model's
// catalogs, with files in a temporary folder and the prompt scripted:
// partly, wholly and trivially faulty files and their boxes, a cell named
// twice, the recent maps, old-format files converted (or not) and dropped
// at start, writes that fail or may not overwrite, labels restored by a
// clear (after one file or two), cells far apart, and the map shipped for
// the full model on its catalogs.
#include "CorvaneGLWidgetGridLayout.h"
#include "FileSizeLimit.h"
#include "TestUtil.h"
#include "UnitmosaicMapText.h"
#include "UnitmosaicTestSupport.h"
#include "VexaClient.h"
#include "VexaHardwareAddress.h"
#include "VexaSignalMetadata.h"
#include "VexaSignalSet.h"

#include <QDir>
#include <QFile>

#include <cmath>


using namespace UnitmosaicTest;

namespace {

const QString kViewCoordReason =
    QStringLiteral("a Unitmosaic view coord must have exactly two values separated by a period (e.g '1.5')");

// Tests drive the window through Choose(), then look at Boxes() for what was asked and at Grid()
// and Views() for what is shown. Each test gets its own window and its own folder.
class UnitmosaicMaps : public CatalogWindow
{
protected:
    // A fatal failure here keeps the test body from running, so the tests may index spikes without
    // checks; the highest index they use is 5. The list is taken from the window made here: a test
    // that calls Make() again has to ask the new window for its signals.
    void SetUp() override
    {
        CatalogWindow::SetUp();
        Make();
        ASSERT_TRUE(window->mSignalsAvailable);
        spikes = window->SignalSet()->SpikeSignals();
        ASSERT_GE(spikes.size(), 8);
    }

    // "1.A.1.005" of spike signal i, and its old form "1:A:1:005".
    QString Address(int i) const { return window->Client()->SignalHwAddress(spikes.at(i)->mGUID); }
    QString OldAddress(int i) const { return Address(i).replace(QLatin1Char('.'), QLatin1Char(':')); }

    // The file is closed when QFile goes out of scope, so its contents are written before the path
    // reaches the window. The failed open is not fatal because ASSERT needs a void function. An
    // existing file of that name is replaced.
    QString Write(const QString& name, const QString& text)
    {
        const QString path = files.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toLatin1());
        return path;
    }
    static QByteArray Read(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
    }
    // Chooses the file in the dialog; answers queued after it go to the
    // boxes that follow.
    void Choose(const QString& path, const QList<int>& answers = {})
    {
        // Cleared first so that Questions() afterwards holds this choice's alone: tests that
        // choose twice count the boxes of each choice.
        prompt.Clear();
        prompt.AnswerFiles({path});
        for (int a : answers)
            prompt.Answer(a);
        window->OnSelectMapFile();
    }
    // The boxes after the file dialog.
    QList<CorvaneScriptedPrompt::Question> Boxes() const
    {
        QList<CorvaneScriptedPrompt::Question> boxes = prompt.Questions();
        if (!boxes.isEmpty() && boxes.first().kind == CorvaneScriptedPrompt::OpenFile)
            boxes.removeFirst();
        return boxes;
    }
    // Null while no map is shown. Cells come in two orders: CellPositions() gives QPoint(column,
    // row), whereas GUID() and View() take the row first, so the cell {1, 0} is GUID(0, 1). A
    // clear brings it back to null, so ask again rather than keep the pointer.
    CorvaneGLWidgetGridLayout* Grid() { return Panel().GridLayout(); }
    quint32 Guid(int i) const { return spikes.at(i)->mGUID; }

    QList<VexaSignalMetadata*> spikes;
    QTemporaryDir files;
};

TEST_F(UnitmosaicMaps, APartlyFaultyFileShowsItsGoodLinesAndListsTheRest)
{
    const QString path = Write(QStringLiteral("partly.map"), QStringLiteral("# a map\n"
                                                                            "\n"
                                                                            "%1;  first;  1.1\n"
                                                                            "   # indented comment\n"
                                                                            "%2;  bad;  5.\n"
                                                                            "%2;  second;  2.1\n"
                                                                            "9.A.1.1;  nowhere;  3.1\n")
                                                                 .arg(Address(0), Address(1)));
    Choose(path);

    const QList<CorvaneScriptedPrompt::Question> asked = prompt.Questions();
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked.at(0).kind, CorvaneScriptedPrompt::OpenFile);
    EXPECT_EQ(asked.at(0).title, QStringLiteral("Select a Unitmosaic map file to load"));
    EXPECT_EQ(asked.at(0).filter, QStringLiteral("Unit Mosaic Map Files (*.map);;"));
    const CorvaneScriptedPrompt::Question& box = asked.at(1);
    EXPECT_EQ(box.className, QStringLiteral("QMessageBox"));
    EXPECT_EQ(box.title, QStringLiteral("Map File Error"));
    EXPECT_EQ(box.text, QStringLiteral("The electrode map was Successfully loaded<br>However errors were "
                                       "encountered<br><br>File: [%1]")
                            .arg(path));
    // The faults are joined by line feeds, format errors before channels without a signal; the
    // first fault is itself two lines, the quoted text and the reason.
    EXPECT_EQ(box.detailed, QStringLiteral("Line:5 - \"%1;  bad;  5.\"\n%2\nChannel[] has no spike signals")
                                .arg(Address(1), kViewCoordReason));

    ASSERT_NE(Grid(), nullptr);
    EXPECT_EQ(Grid()->CellPositions(), (QList<QPoint>{{0, 0}, {1, 0}}));
    EXPECT_EQ(Grid()->GUID(0, 0), Guid(0));
    EXPECT_EQ(Grid()->GUID(0, 1), Guid(1));
    const QList<EventSignalView*> views = Views();
    ASSERT_EQ(views.size(), 2);
    EXPECT_EQ(views.at(0)->TitleText(), QStringLiteral("first"));
    EXPECT_EQ(views.at(1)->TitleText(), QStringLiteral("second"));
    EXPECT_TRUE(views.at(0)->TitleOn());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Unit Mosaic - Local Map [ partly.map ]"));
    EXPECT_EQ(window->LatestMapPath(), path);
    EXPECT_EQ(window->LatestMapDir(), path);
    EXPECT_EQ(window->RecentMapFiles(), QStringList{path});
    EXPECT_FALSE(window->GlobalMapLoaded());
}

TEST_F(UnitmosaicMaps, FilesWithoutAnEntryAreNotLoaded)
{
    const QString faulty = Write(QStringLiteral("faulty.map"), QStringLiteral("garbage\n%1;  x;  0.1\n").arg(Address(0)));
    Choose(faulty);
    // One box for the one failure: the list of faults says it was not
    // loaded.
    QList<CorvaneScriptedPrompt::Question> boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes.at(0).title, QStringLiteral("Map File Error"));
    EXPECT_EQ(boxes.at(0).text,
              QStringLiteral("The electrode map was NOT loaded<br>Encountered format errors<br><br>File: [%1]").arg(faulty));
    EXPECT_TRUE(boxes.at(0).detailed.startsWith(QStringLiteral("Line:1 - \"garbage\"\nentries must have")));
    EXPECT_TRUE(boxes.at(0).detailed.contains(QStringLiteral("\nLine:2 - ")));

    // Comments only: nothing to list, only the load's failure.
    const QString comments = Write(QStringLiteral("comments.map"), QStringLiteral("# one\n\n  # two\n"));
    // Nothing is faulty here, yet a file without an entry still counts as a failed load, so the
    // box names the load and not the format.
    Choose(comments);
    boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes.at(0).text, QStringLiteral("Error loading map file [%1]").arg(comments));

    // The grid kept its default views.
    EXPECT_EQ(Grid(), nullptr);
    EXPECT_EQ(Views().size(), spikes.size());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Unit Mosaic"));
    // A failed load does not enter the recent maps, although the dialog's starting place does
    // follow it.
    EXPECT_TRUE(window->RecentMapFiles().isEmpty());
    EXPECT_EQ(window->LatestMapDir(), comments) << "the dialog starts at the last choice";
}

TEST_F(UnitmosaicMaps, TheLaterEntryKeepsACellAndEveryChoiceIsRecent)
{
    const QString path = Write(QStringLiteral("twice.map"),
                               QStringLiteral("%1;  first;  1.1\n%2;  second;  1.1\n").arg(Address(0), Address(1)));
    // Two choices of the same file: the second shows that the dialog starts at the map already
    // shown, and that the recent list takes a path again without dropping the earlier one.
    Choose(path);
    Choose(path);
    // A cell named twice is no fault: the later line quietly takes the cell, and the first entry's
    // signal is left without a view.
    EXPECT_TRUE(Boxes().isEmpty());
    EXPECT_EQ(prompt.Last().dir, path) << "the dialog starts at the map shown";
    ASSERT_NE(Grid(), nullptr);
    EXPECT_EQ(Grid()->CellPositions(), QList<QPoint>{QPoint(0, 0)});
    EXPECT_EQ(Grid()->GUID(0, 0), Guid(1));
    ASSERT_EQ(Views().size(), 1);
    EXPECT_EQ(Views().first()->TitleText(), QStringLiteral("second"));
    EXPECT_EQ(window->RecentMapFiles(), (QStringList{path, path}));
}

TEST_F(UnitmosaicMaps, AnOldFileAnsweredOkIsConvertedBesideIt)
{
    // A faulty line in an old file is never listed.
    const QString old = Write(QStringLiteral("grid.old.map"), QStringLiteral("# old format\n"
                                                                             "1:A %1\n"
                                                                             "1:B\t%2\n"
                                                                             "2:A %3\n"
                                                                             "not an entry\n")
                                                                  .arg(OldAddress(0), OldAddress(1), OldAddress(2)));
    // The new name is what precedes the first dot, with "_v2.map" added: "grid.old.map" gives
    // "grid_v2.map".
    const QString converted = files.filePath(QStringLiteral("grid_v2.map"));
    Choose(old, {QMessageBox::Ok});
    const QList<CorvaneScriptedPrompt::Question> boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes.at(0).title, QStringLiteral("Warning: Old File Format"));
    EXPECT_EQ(boxes.at(0).text,
              QStringLiteral("The format of the map file you selected is no longer valid.<br>Convert to new format?"));
    EXPECT_EQ(boxes.at(0).buttons, QMessageBox::Ok | QMessageBox::Cancel);

    ASSERT_NE(Grid(), nullptr);
    EXPECT_EQ(Grid()->GUID(0, 0), Guid(0));
    EXPECT_EQ(Grid()->GUID(0, 1), Guid(1));
    EXPECT_EQ(Grid()->GUID(1, 0), Guid(2));
    EXPECT_EQ(window->LatestMapPath(), converted);
    // From here on the map counts as the converted file; the old path does not enter the list.
    EXPECT_EQ(window->RecentMapFiles(), QStringList{converted});
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Unit Mosaic - Local Map [ grid_v2.map ]"));

    const QByteArray bytes = Read(converted);
    ASSERT_GT(bytes.size(), 540);
    EXPECT_EQ(bytes.left(540), UnitmosaicMapText::Header());
    const QList<QByteArray> entries = bytes.mid(540).split('\n');
    ASSERT_EQ(entries.size(), 4);
    // Old entries carry no label, so the conversion writes the signal's mSignalLabel. The pair
    // turns round as well: row:column 1:B becomes column.row 02.01, and 2:A becomes 01.02.
    EXPECT_EQ(entries.at(0), QStringLiteral("%1;  %2;  01.01").arg(Address(0), spikes.at(0)->mSignalLabel).toLatin1());
    EXPECT_TRUE(entries.at(1).endsWith(";  02.01"));
    EXPECT_TRUE(entries.at(2).endsWith(";  01.02"));

    // It reads back to the same cells.
    QStringList messages;
    QList<quint32> pins;
    QList<QString> labels;
    // The caller owns the grid that comes back, hence the unique_ptr; it is separate from the one
    // on show.
    std::unique_ptr<CorvaneGLWidgetGridLayout> back(window->ParseMapFileNew(converted, messages, pins, labels));
    ASSERT_TRUE(back);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
    EXPECT_EQ(back->CellPositions(), Grid()->CellPositions());
    for (const QPoint& at : back->CellPositions())
        EXPECT_EQ(back->GUID(at.y(), at.x()), Grid()->GUID(at.y(), at.x()));

    // Cancel shows the old file under its own path.
    QFile::remove(converted);
    Choose(old, {QMessageBox::Cancel});
    EXPECT_EQ(Boxes().size(), 1);
    EXPECT_EQ(window->LatestMapPath(), old);
    // The first conversion's file was removed before this choice, so a file found here could come
    // only from the cancelled one.
    EXPECT_FALSE(QFile::exists(converted));
    EXPECT_EQ(Grid()->GUID(1, 0), Guid(2));
}

TEST_F(UnitmosaicMaps, AtStartAnOldFileIsDroppedAndACurrentOneShownSilently)
{
    const QString old = Write(QStringLiteral("start.map"), QStringLiteral("1:A %1\n").arg(OldAddress(0)));
    const QString current =
        Write(QStringLiteral("current.map"), QStringLiteral("%1;  first;  1.1\nbad line\n").arg(Address(3)));
    // Each stored path is tried with a fresh window, as at a program start. The old file is
    // dropped without a question and leaves an empty path; the current one is kept in spite of its
    // bad line, which brings no box either. The current file has to come last, because the checks
    // after the loop look at its grid.
    for (const QString& stored : {old, current}) {
        {
            // The inner block ends the QSettings object, which writes the values out before Make()
            // builds the window that is to find them.
            QSettings s(SettingsPath(), QSettings::IniFormat);
            s.setValue(Unitmosaic::KEY_LatestMapPath, stored);
            s.setValue(Unitmosaic::KEY_RecentMaps, QStringList());
        }
        prompt.Clear();
        Make();
        EXPECT_TRUE(prompt.Questions().isEmpty()) << stored.toStdString();
        EXPECT_EQ(window->LatestMapPath(), stored == old ? QString() : current);
    }
    ASSERT_NE(Grid(), nullptr);
    // Taken from the window the loop made last; spikes was filled from the one made in SetUp().
    EXPECT_EQ(Grid()->GUID(0, 0), window->SignalSet()->SpikeSignals().at(3)->mGUID);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Unit Mosaic - Local Map [ current.map ]"));
}

TEST_F(UnitmosaicMaps, AWriteThatFailsKeepsTheFileThatWasThere)
{
    const QString path = Write(QStringLiteral("shown.map"), QStringLiteral("%1;  first;  1.1\n").arg(Address(0)));
    Choose(path);
    ASSERT_NE(Grid(), nullptr);

    const QString target = Write(QStringLiteral("target.map"), QStringLiteral("the file there was\n"));
    const QByteArray before = Read(target);
    QStringList messages;
    // Refusing to overwrite returns false but adds no message, which is how a caller can tell it
    // from the failed write below.
    EXPECT_FALSE(window->WriteMapFile(target, messages, false)) << "no overwrite flag";
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(Read(target), before);
    {
        // Less than the header: the write fails in its flush.
        FileSizeLimit limit(100);
        // 100 bytes cannot hold the 540 of the header. The limit has to end with this block, or
        // the write at the end of the test would fail too.
        ASSERT_TRUE(limit.Set());
        EXPECT_FALSE(window->WriteMapFile(target, messages, true));
    }
    EXPECT_EQ(messages, QStringList{QStringLiteral("Could not write map file [%1]").arg(target)});
    // Unchanged even though overwriting was allowed: a write has to succeed as a whole before the
    // old contents go.
    EXPECT_EQ(Read(target), before);
    // The limit is gone, so this refusal comes from the message still in the list: a list that is
    // not empty stops the write. That is why it is cleared before the last one.
    EXPECT_FALSE(window->WriteMapFile(target, messages, true)) << "the caller's messages stop it";
    EXPECT_EQ(Read(target), before);

    // A conversion that cannot be written: reported, the old file's grid
    // shown without a path, the file of the new name untouched.
    const QString old = Write(QStringLiteral("full.map"), QStringLiteral("1:A %1\n").arg(OldAddress(4)));
    const QString converted = Write(QStringLiteral("full_v2.map"), QStringLiteral("an earlier conversion\n"));
    const QByteArray earlier = Read(converted);
    {
        FileSizeLimit limit(100);
        Choose(old, {QMessageBox::Ok});
    }
    const QList<CorvaneScriptedPrompt::Question> boxes = Boxes();
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_EQ(boxes.at(0).title, QStringLiteral("Warning: Old File Format"));
    EXPECT_EQ(boxes.at(1).text, QStringLiteral("Error loading map file [%1]").arg(old));
    EXPECT_EQ(boxes.at(1).detailed, QStringLiteral("Could not write new map format file [%1]").arg(converted));
    EXPECT_EQ(Read(converted), earlier);
    // The grid read from the old file is shown although the conversion failed. It belongs to no
    // file then, so the path is empty, and an empty string joins the recent maps after the first
    // one.
    EXPECT_EQ(Grid()->GUID(0, 0), Guid(4));
    EXPECT_TRUE(window->LatestMapPath().isEmpty());
    EXPECT_EQ(window->RecentMapFiles(), (QStringList{path, QString()}));
    // The four are shown.map, target.map, full.map and full_v2.map. Hidden files are listed too,
    // so a temporary file left by a failed write would raise the count.
    EXPECT_EQ(QDir(files.path()).entryList(QDir::Files | QDir::Hidden).size(), 4) << "nothing left beside them";

    messages.clear();
    ASSERT_TRUE(window->WriteMapFile(target, messages, true));
    EXPECT_TRUE(Read(target).startsWith(UnitmosaicMapText::Header()));
}

TEST_F(UnitmosaicMaps, AClearRestoresTheLabelsTheFileReplaced)
{
    const QString path = Write(QStringLiteral("labels.map"),
                               QStringLiteral("%1;  first;  1.1\n%2;  second;  2.1\n").arg(Address(0), Address(1)));
    // Both passes use one window, so the labels are set anew in each. Spike 0 has a label, spike 1
    // has none, and spike 5 has one but is not in the file.
    for (bool useGlobal : {false, true}) {
        SCOPED_TRACE(useGlobal);
        window->OnUseGlobalMapChng(useGlobal);
        spikes.at(0)->mViewLabel = QStringLiteral("before");
        spikes.at(1)->mViewLabel.clear();
        spikes.at(5)->mViewLabel = QStringLiteral("untouched");
        Choose(path);
        EXPECT_EQ(spikes.at(0)->mViewLabel, QStringLiteral("first"));
        // An empty label is not saved, so spike 1 is missing here, and so is spike 5, which the
        // file does not name.
        EXPECT_EQ(window->SavedViewLabels(), (QMap<quint32, QString>{{Guid(0), QStringLiteral("before")}}));

        window->OnClearMapFile();
        EXPECT_EQ(spikes.at(0)->mViewLabel, QStringLiteral("before"));
        const QString defaultLabel = spikes.at(1)->mSourceLabel;
        ASSERT_FALSE(defaultLabel.isEmpty());
        // A clear puts back the saved labels in both modes. With the global map the others stay as
        // they are, so spike 1 keeps the file's "second"; without it they return to mSourceLabel.
        EXPECT_EQ(spikes.at(1)->mViewLabel, useGlobal ? QStringLiteral("second") : defaultLabel);
        EXPECT_EQ(spikes.at(5)->mViewLabel, useGlobal ? QStringLiteral("untouched") : spikes.at(5)->mSourceLabel);
        EXPECT_EQ(Grid(), nullptr);
        EXPECT_EQ(Views().size(), spikes.size());
        EXPECT_EQ(Views().first()->TitleText(), QStringLiteral("before"));
        EXPECT_EQ(window->windowTitle(), QStringLiteral("Unit Mosaic"));
        EXPECT_TRUE(window->LatestMapPath().isEmpty());
    }
}

// Load A, load B, clear: every view gets back the label it had before any
// file, not one that A gave it.
TEST_F(UnitmosaicMaps, AClearAfterTwoFilesRestoresTheLabelsFromBeforeEither)
{
    window->OnUseGlobalMapChng(false);
    spikes.at(0)->mViewLabel = QStringLiteral("own0");
    spikes.at(2)->mViewLabel = QStringLiteral("own2");
    // Spikes 0 and 1 are in both files, 2 in the first alone and 4 in the second alone. When the
    // second one loads, spike 0 already shows "U01"; saving that label would overwrite "own0", and
    // the clear would bring back the wrong one.
    const QString a = Write(QStringLiteral("a.map"), QStringLiteral("%1;  U01;  1.1\n%2;  U02;  2.1\n%3;  U03;  3.1\n")
                                                         .arg(Address(0), Address(1), Address(2)));
    const QString b = Write(QStringLiteral("b.map"), QStringLiteral("%1;  V01;  1.1\n%2;  V02;  2.1\n%3;  V04;  3.1\n")
                                                         .arg(Address(0), Address(1), Address(4)));
    Choose(a);
    Choose(b);
    EXPECT_TRUE(Boxes().isEmpty());
    EXPECT_EQ(spikes.at(0)->mViewLabel, QStringLiteral("V01"));
    EXPECT_EQ(spikes.at(4)->mViewLabel, QStringLiteral("V04"));
    window->OnClearMapFile();
    QStringList labels;
    QStringList own;
    // Spikes 3 and 5 are in neither file but must end at mSourceLabel too, since the global map is
    // off. Comparing whole lists shows all six labels at once when one is wrong.
    for (int i = 0; i < 6; ++i) {
        labels << spikes.at(i)->mViewLabel;
        own << (i == 0 ? QStringLiteral("own0") : i == 2 ? QStringLiteral("own2") : spikes.at(i)->mSourceLabel);
    }
    EXPECT_EQ(labels, own);
    EXPECT_EQ(Views().first()->TitleText(), QStringLiteral("own0"));
}

// The map shipped for the simulator's full model loads whole and lays the
// 192 spike views out as the grid without a map does.
TEST(UnitmosaicShippedMap, TheFullModelMapLaysOutItsGrid)
{
    RegisterVexaMetatypes();
    InitAppGlobals(7, 0);
    VexaCatalogFixture cache;
    QString error;
    ASSERT_TRUE(cache.LoadModel(QStringLiteral("full"), &error)) << error.toStdString();
    // The heartbeat covers the whole life of the window: it starts before the window is built and
    // stops after the window's block has ended.
    cache.StartHeartbeat();
    CorvaneScriptedPrompt prompt;
    CorvaneScriptedPrompt::Scope scope(&prompt);
    QTemporaryDir dir;
    const QString settings = dir.filePath(QStringLiteral("unitmosaic.ini"));
    {
        QSettings s(settings, QSettings::IniFormat);
        s.setValue(Unitmosaic::KEY_UseGlobalMap, false);
    }
    {
        Window window(Unitmosaic::DisplayName, QStringLiteral("/bin/Unitmosaic"),
                      Identity(cache.Prefix()) + QStringList{QStringLiteral("SETTINGS_FILE=") + settings}, 42);
        ASSERT_TRUE(window.mSignalsAvailable);
        const QList<VexaSignalMetadata*> spikes = window.SignalSet()->SpikeSignals();
        ASSERT_EQ(spikes.size(), 192);
        const QString path = TestUtil::SourcePath(QStringLiteral("resources/data/unitmosaic/Unitmosaic_Full_Model.map"));
        prompt.AnswerFiles({path});
        window.OnSelectMapFile();
        // The one question is the file dialog itself; a second would be a box about the load,
        // whose details the failure message prints.
        EXPECT_EQ(prompt.Count(), 1) << "no box: " << prompt.Last().detailed.toStdString();
        EXPECT_EQ(window.LatestMapPath(), path);
        const CorvaneGLWidgetGridLayout* grid = window.MultiView()->panel.GridLayout();
        ASSERT_NE(grid, nullptr);
        EXPECT_EQ(grid->CellPositions().size(), 192);
        // sqrt(192) is about 13.86, so there are 14 columns: 13 full rows and a last one of 10.
        // Spike 15 belongs at row 1, column 1.
        const int columns = int(std::ceil(std::sqrt(192.0)));
        for (int i = 0; i < spikes.size(); ++i) {
            EXPECT_EQ(grid->GUID(i / columns, i % columns), spikes.at(i)->mGUID) << i;
            // The labels in the shipped file have to match those the client gives for each
            // signal's address, so a change to either side shows up here.
            EXPECT_EQ(spikes.at(i)->mViewLabel, window.Client()->ChannelPhysLabel(VexaHardwareAddress::ToUint32(
                                                    window.Client()->SignalHwAddress(spikes.at(i)->mGUID))))
                << i;
        }
    }
    cache.StopHeartbeat();
}

TEST_F(UnitmosaicMaps, CellsFarApartAreAllShownAndWritten)
{
    // Rows 1, 3 and 4096: the rows are not numbered without gaps from 0.
    const QString path = Write(QStringLiteral("far.map"), QStringLiteral("%1;  a;  1.1\n"
                                                                         "%2;  b;  2.3\n"
                                                                         "%3;  c;  4096.4096\n")
                                                              .arg(Address(0), Address(1), Address(2)));
    Choose(path);
    EXPECT_TRUE(Boxes().isEmpty());
    ASSERT_NE(Grid(), nullptr);
    // Columns and rows keep their distance: "2.3" is the cell {1, 2} and is not moved up to close
    // the gap at the second row. The three named cells get a view, and the space between them is
    // not filled.
    EXPECT_EQ(Grid()->CellPositions(), (QList<QPoint>{{0, 0}, {1, 2}, {4095, 4095}}));
    ASSERT_EQ(Panel().ViewList().size(), 3);
    EXPECT_EQ(Grid()->Position(Grid()->View(4095, 4095)), QPoint(4095, 4095));

    const QString written = files.filePath(QStringLiteral("written.map"));
    QStringList messages;
    ASSERT_TRUE(window->WriteMapFile(written, messages, false));
    const QList<QByteArray> entries = Read(written).mid(540).split('\n');
    ASSERT_EQ(entries.size(), 4);
    // Each entry with the signal's own label, not the one the map gave.
    const char* const coords[] = {"01.01", "02.03", "4096.4096"};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(entries.at(i), QStringLiteral("%1;  %2;  %3")
                                     .arg(Address(i), spikes.at(i)->mSignalLabel, QLatin1String(coords[i]))
                                     .toLatin1());
}

} // namespace
