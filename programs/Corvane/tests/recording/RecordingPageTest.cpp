// The recording page of the main window on a started core: the panel and
// the signal tree made once, on the first switch to the page, and bound to
// the core's main saver; the page sized once; the tray, the window icon and
// the notice following the recording status, with the configuration
// controls locked meanwhile; the alert muted only while recording; and the
// NEV events merged into a recording's EDF+ files in place.
#include "RecordingTestSupport.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QStyleOptionComboBox>
#include <QDir>
#include <QFile>
#include <QLayout>
#include <QPushButton>
#include <QSplitter>
#include <QTreeWidget>

#include "CameraRecorder.h"
#include "CorvaneMainStyle.h"
#include "EDFPlusEntity.h"
#include "EdfLibFile.h"
#include "EdfNevMergeUI.h"
#include "FileSaveUI.h"
#include "FileSaver.h"
#include "FileSaverRecords.h"
#include "RecFileTestUtil.h"
#include "Screenshot.h"
#include "VexaConfigManager.h"
#include "VexaSignalSelectionTree.h"

namespace {

class RecordingPage : public RecordingFixture
{
};

TEST_F(RecordingPage, ItsWidgetsAreMadeWhenItFirstShows)
{
    RecordingWindow* w = Page();
    QWidget* page = w->Form()->RecordingPage;
    const int before = w->findChildren<QWidget*>().size();
    EXPECT_TRUE(page->findChildren<QWidget*>().isEmpty());
    EXPECT_EQ(w->findChild<QSplitter*>(QStringLiteral("splitter_FileSave")), nullptr);
    // A colour scheme chosen meanwhile reaches the page with its set-up.
    w->SetColorScheme(0);

    ShowRecordingPage(w);
    QSplitter* splitter = w->findChild<QSplitter*>(QStringLiteral("splitter_FileSave"));
    ASSERT_NE(splitter, nullptr);
    EXPECT_TRUE(page->isAncestorOf(splitter));
    EXPECT_GT(w->findChildren<QWidget*>().size(), before + 15);
    EXPECT_EQ(page->styleSheet(), CorvaneMainStyle::RecordingPage(CorvaneMainStyle::RolesFor(0)));

    // Shown again, nothing is made twice.
    const int after = w->findChildren<QWidget*>().size();
    w->ChangeTopLevelPage(CorvaneGUI::PageInstruments);
    w->ChangeTopLevelPage(CorvaneGUI::PageRecording);
    EXPECT_EQ(w->findChildren<QWidget*>().size(), after);
    EXPECT_EQ(w->findChildren<QSplitter*>(QStringLiteral("splitter_FileSave")).size(), 1);
}

TEST_F(RecordingPage, TheFirstSwitchMakesThePanelAndTreeOnceBoundToTheCoresSaver)
{
    settings->setValue(QStringLiteral("FileSave/SigSelectionTreeWidth"), 300);
    RecordingWindow* w = Page();
    Ui_CorvaneGUI* ui = w->Form();
    EXPECT_EQ(w->FileSavePanel(), nullptr);
    EXPECT_EQ(w->FileSaveSignalTree(), nullptr);

    // Room for the panel beside a tree of 300: the user made the window
    // that large (it keeps its size from page to page).
    w->resize(1800, 800);
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return w->size() == QSize(1800, 800); }, 3000));
    ShowRecordingPage(w);
    ASSERT_NE(w->FileSavePanel(), nullptr);
    ASSERT_NE(w->FileSaveSignalTree(), nullptr);
    EXPECT_EQ(w->FileSavePanel()->parentWidget(), w->RecordingForm()->widget_FileSaveSettingsForm);
    EXPECT_EQ(w->RecordingForm()->widget_FileSaveSettingsForm->layout()->count(), 1);
    EXPECT_EQ(w->FileSavePanel()->SaverUUID(), core->MainFileSaver()->UUID());
    EXPECT_EQ(w->FileSaveSignalTree()->objectName(), QStringLiteral("treeWidget_FileSaveSelectedStreamUI"));
    EXPECT_EQ(w->FileSaveSignalTree()->ExclusionFlags(), 12);
    EXPECT_EQ(w->FileSaveSignalTree()->ChildlessNodes(), QStringList{QStringLiteral("Digital Events")});
    // Bound once, whichever came second.
    EXPECT_EQ(log->Count("Setting selection props on File Save signal selection tree...") +
                  log->Count("Could not find shared memory block for file saver"),
              1);
    // 300 and the rest of the page area, which the splitter scales to its own width.
    const QList<int> first = w->RecordingForm()->splitter_FileSave->sizes();
    ASSERT_EQ(first.size(), 2);
    EXPECT_NEAR(first[0], 300.0 * (first[0] + first[1]) / ui->widget_Pages->width(), 3);

    // Later switches keep the panel and the user's sizes.
    FileSaveUI* panel = w->FileSavePanel();
    w->RecordingForm()->splitter_FileSave->setSizes({150, 600});
    const QList<int> sizes = w->RecordingForm()->splitter_FileSave->sizes();
    w->ChangeTopLevelPage(CorvaneGUI::PageInstruments);
    w->ChangeTopLevelPage(CorvaneGUI::PageRecording);
    EXPECT_EQ(w->FileSavePanel(), panel);
    EXPECT_EQ(w->RecordingForm()->splitter_FileSave->sizes(), sizes);

    // The panel's segment-video choice reaches the core's camera recorder.
    CameraRecorder* recorder = core->CamRecorder();
    ASSERT_NE(recorder, nullptr);
    emit panel->SyncVideoFileChanged(true);
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return recorder->SegmentVideoEnabled(); }, 10000));
    emit panel->SyncVideoFileChanged(false);
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return !recorder->SegmentVideoEnabled(); }, 10000));

    // The tree follows the window's scheme: its sheet and its own items.
    for (unsigned int scheme : {1u, 0u}) {
        w->SetColorScheme(scheme);
        const QString sheet = w->RecordingForm()->treeWidget_FileSaveSigSelections->styleSheet();
        EXPECT_TRUE(sheet.contains(scheme == 1 ? QLatin1String(CorvaneGUI::LBG_txt) : QLatin1String(CorvaneGUI::DBG_txt)))
            << sheet.toStdString();
        EXPECT_TRUE(sheet.contains(scheme == 1 ? QStringLiteral("rgb(100,100,100)") : QStringLiteral("rgb(160,160,160)")));
        EXPECT_EQ(w->FileSaveSignalTree()->ColorSchemeIndex(), int(scheme));
    }
}

TEST_F(RecordingPage, TrayFollowsTheStatusAndLocksTheConfigurationMeanwhile)
{
    RecordingWindow* w = Page();
    Ui_ModulePage* ui = w->ModuleForm();
    w->onEnableNotificationChanged(true);
    const QString version = QStringLiteral("1.14.10.53");
    const struct
    {
        const char* name;
        quint32 status;
        const char* icon;
        QString tip;
        int messages;  // notices so far
        bool locked;
    } rows[] = {
        {"recording", 2, ":/corvane_global/gfx-taskbar-recording.png", version + " - recording", 1, true},
        {"recording again: no second notice", 2, ":/corvane_global/gfx-taskbar-recording.png",
         version + " - recording", 1, true},
        {"paused", 3, ":/corvane_global/gfx-taskbar-paused.png", version + " - paused", 2, true},
        {"start requested: no icon", 5, "", version, 3, true},
        {"stopped", 1, ":/corvane_global/gfx-taskbar-stopped.png", version + " - stopped", 4, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        w->OnFileSaverStatusChanged(r.status);
        EXPECT_EQ(tray.created, 1);
        EXPECT_TRUE(tray.visible);
        EXPECT_EQ(tray.icon, QLatin1String(r.icon));
        EXPECT_EQ(tray.toolTip, r.tip);
        ASSERT_EQ(tray.messages.size(), r.messages);
        EXPECT_EQ(tray.messages.last(), QStringLiteral("Recording Change|%1|1|10000").arg(r.tip));
        EXPECT_EQ(w->windowIcon().isNull(), QLatin1String(r.icon).isEmpty());
        EXPECT_EQ(w->ConfigControlsLocked(), r.locked);
        EXPECT_EQ(ui->btn_StimCalClear->isEnabled(), !r.locked);
        EXPECT_EQ(ui->btn_StimCalLoad->isEnabled(), !r.locked);
        ASSERT_NE(w->mConfigManager, nullptr);
        EXPECT_EQ(w->mConfigManager->isEnabled(), !r.locked);
    }
    // Notices off: the tray changes silently.
    w->onEnableNotificationChanged(false);
    w->OnFileSaverStatusChanged(2);
    EXPECT_EQ(tray.messages.size(), 4);
    EXPECT_EQ(tray.toolTip, version + " - recording");
}

TEST_F(RecordingPage, TheAlertIsMutedOnlyWhileRecording)
{
    RecordingWindow* w = Page();
    ShowRecordingPage(w);
    ASSERT_NE(w->FileSavePanel(), nullptr);
    StandardDialog* alert = w->HwErrDlg();
    alert->show();
    alert->SetSoundActive(true);

    SetStatus(Corvane::RecRecording);
    ASSERT_TRUE(w->FileSavePanel()->IsRecording());
    w->OnMuteHwErrorsChanged(true);
    EXPECT_FALSE(alert->SoundActive());
    w->OnMuteHwErrorsChanged(false);
    EXPECT_TRUE(alert->SoundActive());

    SetStatus(Corvane::RecStopped);
    w->OnMuteHwErrorsChanged(true);
    EXPECT_TRUE(alert->SoundActive());
    alert->hide();
}

// At 1600 px the format box shows each of its entries whole, closed and
// open, and "Play Start/Stop Tone" stays inside the window.
TEST_F(RecordingPage, ItsTextsShowWholeAt1600Pixels)
{
    settings->setValue(QStringLiteral("MainWindow/UserSelectedSizes"),
                       QVariantList{QSize(1600, 900), QSize(1600, 900), QSize(1600, 900)});
    RecordingWindow* w = Page();
    ShowRecordingPage(w);
    ASSERT_EQ(w->width(), 1600);
    ASSERT_NE(w->FileSavePanel(), nullptr);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    auto* format = w->FileSavePanel()->findChild<QComboBox*>(QStringLiteral("comboBox_Format"));
    ASSERT_NE(format, nullptr);
    ASSERT_EQ(format->count(), 3);
    QStyleOptionComboBox opt;
    opt.initFrom(format);
    opt.frame = format->hasFrame();
    opt.subControls = QStyle::SC_All;
    const QRect field = format->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, format);
    format->showPopup();
    QAbstractItemView* list = format->view();
    for (int i = 0; i < format->count(); ++i) {
        const QString text = format->itemText(i);
        SCOPED_TRACE(text.toStdString());
        EXPECT_LE(format->fontMetrics().horizontalAdvance(text), field.width());
        const QRect item = list->visualRect(format->model()->index(i, 0));
        EXPECT_LE(list->fontMetrics().horizontalAdvance(text) + 8, qMin(item.width(), list->viewport()->width()));
    }
    format->hidePopup();
    TestUtil::Screenshot(w, QStringLiteral("recording-page-1600"));
    auto* tone = w->FileSavePanel()->findChild<QCheckBox*>(QStringLiteral("checkBox_PlayTone"));
    ASSERT_NE(tone, nullptr);
    const QRect box(tone->mapTo(w, QPoint(0, 0)), tone->size());
    EXPECT_LE(box.right(), w->width() - 1) << box.right() << " of " << w->width();
    EXPECT_GE(tone->width(), tone->sizeHint().width());
}

// ---- The automatic merge ------------------------------------------------------

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// An EDF+ file of a live recording: one signal, records of 30 ticks.
void LiveEdf(const QString& path, quint32 start, int records)
{
    EDFPlusEntity e(1, 30);
    e.SetNumberSamples(0, 30);
    e.SetStartDateTime(12, 14, 26, 9, 38, 5, 0);
    e.SetLocalRecordingID(12, 14, 2026, nullptr, nullptr, nullptr);
    e.SetStartTimestamp(start);
    ASSERT_TRUE(e.Initialize());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_GT(e.WriteHeaders(&f), 0);
    for (int r = 0; r < records; ++r) {
        e.SetAnotationStartOnset(r * 0.001);
        ASSERT_GT(e.WriteRecordData(&f), 0);
    }
    ASSERT_TRUE(e.SetNumberRecordsWritten(&f));
}

// A NEV file with spike events (time, unit) of electrode 3.
QByteArray Nev(const QList<QPair<quint32, quint8>>& events)
{
    QByteArray b(336, '\0');
    std::memcpy(b.data(), "NEURALEV", 8);
    const auto put32 = [](QByteArray& a, int at, quint32 v) { std::memcpy(a.data() + at, &v, 4); };
    put32(b, 12, 336);
    put32(b, 16, 112);
    for (const auto& e : events) {
        QByteArray p(112, '\0');
        put32(p, 0, e.first);
        const quint16 id = 3;
        std::memcpy(p.data() + 4, &id, 2);
        p[6] = char(e.second);
        b += p;
    }
    return b;
}

class Merge : public RecordingFixture
{
protected:
    void SetUp() override
    {
        RecordingFixture::SetUp();
        ASSERT_TRUE(dir.isValid());
        LiveEdf(Path(".edf"), 100, 3);
        LiveEdf(Path("_1.edf"), 300, 2);
        LiveEdf(Path("_2.edf"), 500, 2);
    }
    QString Path(const char* suffix) const { return dir.filePath(QStringLiteral("B") + QLatin1String(suffix)); }
    QTemporaryDir dir;
};

TEST_F(Merge, EachMergedCopyReplacesItsRecordingFile)
{
    // Times from the first file's start.
    WriteFile(Path(".nev"), Nev({{40, 1}, {406, 2}}));
    RecordingWindow* w = Page();
    w->OnEDFMerge(Path(""), 3);
    ASSERT_EQ(prompt.Count(), 1);
    EXPECT_EQ(prompt.Last().title, QStringLiteral("EDF+/Nev merge complete"));
    EXPECT_EQ(prompt.Last().text, QStringLiteral("Merge completed with no errors!"));
    const struct
    {
        const char* file;
        std::vector<std::string> events;
    } files[] = {{".edf", {"SPIKE 3 CLASS 1"}}, {"_1.edf", {}}, {"_2.edf", {"SPIKE 3 CLASS 2"}}};
    for (const auto& f : files) {
        SCOPED_TRACE(f.file);
        EdfLibFile edf(Path(f.file));
        ASSERT_GE(edf.handle, 0) << " EDFlib " << edf.hdr.filetype;
        std::vector<std::string> texts;
        for (const auto& e : edf.Events())
            texts.push_back(e.second);
        EXPECT_EQ(texts, f.events);
    }
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("*Merged*")}), QStringList());
}

// A recording merged once holds its events: a second merge adds none, says
// why and leaves nothing beside the files; nor does the first leave its
// annotation files.
TEST_F(Merge, MergingAgainAddsNoEventAndSaysWhy)
{
    WriteFile(Path(".nev"), Nev({{40, 1}, {406, 2}}));
    RecordingWindow* w = Page();
    w->OnEDFMerge(Path(""), 3);
    ASSERT_EQ(prompt.Count(), 1);
    EXPECT_EQ(prompt.Last().text, QStringLiteral("Merge completed with no errors!"));
    const QStringList files = QDir(dir.path()).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(files, QStringList({"B.edf", "B.nev", "B_1.edf", "B_2.edf"}));
    const QByteArray merged = ReadFile(Path(".edf"));
    w->OnEDFMerge(Path(""), 3);
    ASSERT_EQ(prompt.Count(), 2);
    EXPECT_EQ(prompt.Last().text, QStringLiteral("EDF+ Files Already Hold the NEV Events: Not Merged Again!"));
    EXPECT_EQ(ReadFile(Path(".edf")), merged);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files, QDir::Name), files);
    EdfLibFile edf(Path(".edf"));
    ASSERT_GE(edf.handle, 0);
    EXPECT_EQ(edf.Events().size(), 1u);
}

TEST_F(Merge, WithoutEventsNothingIsTouched)
{
    WriteFile(Path(".nev"), Nev({}));
    const QByteArray before = ReadFile(Path(".edf"));
    RecordingWindow* w = Page();
    w->OnEDFMerge(Path(""), 3);
    ASSERT_EQ(prompt.Count(), 1);
    EXPECT_EQ(prompt.Last().text, QStringLiteral("No Annotation Data in NEV file to merge."));
    EXPECT_EQ(ReadFile(Path(".edf")), before);
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("*Merged*")}), QStringList());
}

// A merge the disk stops taking (a file-size limit stands for the full
// disk) leaves no copy, and its box names the recording, says what its
// EDF+ files lack and how to add it once there is room.
TEST_F(Merge, AMergeTheDiskStopsTakingNamesTheRecordingAndLeavesNoCopy)
{
    WriteFile(Path(".nev"), Nev({{40, 1}, {406, 2}}));
    const QStringList files = QDir(dir.path()).entryList(QDir::Files, QDir::Name);
    const QByteArray original = ReadFile(Path(".edf"));
    RecordingWindow* w = Page();
    {
        RecFileTest::FileSizeLimit limit(original.size());
        w->OnEDFMerge(Path(""), 3);
    }
    ASSERT_EQ(prompt.Count(), 1);
    EXPECT_EQ(prompt.Last().title, QStringLiteral("EDF+/Nev merge failed"));
    EXPECT_EQ(prompt.Last().text,
              QStringLiteral("The NEV events of the recording [%1] were not merged into its EDF+ files.<br><br>Its EDF+ "
                             "files hold none of the 2 spikes and 0 digital events of B.nev yet (no merge was made: "
                             "Unable to Write EDF+ Record!); Tools &gt; Merge NEV Events into EDF+... can add them "
                             "once there is room.")
                  .arg(QDir::toNativeSeparators(Path(""))));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files, QDir::Name), files);
    EXPECT_EQ(ReadFile(Path(".edf")), original);
}

TEST_F(Merge, AFailedRenameKeepsTheOriginalAndItsCopy)
{
    for (const char* f : {"Merged.edf", "Merged_2.edf"})
        WriteFile(Path(f), QByteArray("merged ") + f);
    // The copy of B_1 is a folder: it cannot replace the file.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("BMerged_1.edf")));
    const QByteArray original1 = ReadFile(Path("_1.edf"));
    QStringList failed;
    EXPECT_FALSE(EdfNevMergeUI::RenameMergedFiles(Path(""), 3, &failed));
    EXPECT_EQ(failed, QStringList{Path("Merged_1.edf")});
    EXPECT_EQ(ReadFile(Path(".edf")), QByteArray("merged Merged.edf"));
    EXPECT_EQ(ReadFile(Path("_1.edf")), original1);
    EXPECT_TRUE(QFileInfo(Path("Merged_1.edf")).isDir());
    EXPECT_EQ(ReadFile(Path("_2.edf")), QByteArray("merged Merged_2.edf"));
    EXPECT_FALSE(QFile::exists(Path("Merged.edf")));
}

} // namespace
