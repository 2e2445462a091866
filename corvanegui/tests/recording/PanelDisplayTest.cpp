// The recording panel on a saver block of the test's own and a cache with
// the small model: the display's rules as tables (free-disk colours, the
// warning line, tones, stop-after units), the form handlers' requests, the
// synchronisation watch, instrument errors, settings and colours, and the
// mends (a stuck counter, out-of-range entries, an unbound panel).
#include "RecordingPanelTestSupport.h"

#include "CorvaneFunctions.h"
#include "CorvaneScriptedPrompt.h"
#include "CorvaneSettings.h"
#include "CorvaneTonePlayer.h"
#include "CorvaneTones.h"
#include "LogCapture.h"
#include "NumberFieldGuard.h"
#include "QSDigitalInputTriggerUI.h"
#include "StandardDialog.h"
#include "Typing.h"
#include "VexaPropertyRecords.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Id of the saver block in these tests. The FileSaver accessors take it together with the block,
// and the descriptor requests the panel sends carry it at byte 10, which is how a test tells them
// from other traffic.
constexpr quint16 kTrial = 3000;

// Reads four bytes in the machine's own byte order. memcpy is used because offsets such as 62 are
// not aligned for a direct read. If the four bytes do not all lie inside the array the result is
// 0, so a caller that must tell a stored 0 from a short or absent request has to look at the size
// as well.
quint32 Get32(const QByteArray& b, int at)
{
    quint32 v = 0;
    if (at + 4 <= b.size())
        std::memcpy(&v, b.constData() + at, 4);
    return v;
}

// The two-byte counterpart of Get32, with the same result of 0 when the array is too short.
quint16 Get16(const QByteArray& b, int at)
{
    quint16 v = 0;
    if (at + 2 <= b.size())
        std::memcpy(&v, b.constData() + at, 2);
    return v;
}

// Turns a tone's name into the path that the silent player records, so that expected tones can be
// compared with TonePaths().
QString Tone(const char* name)
{
    return CorvaneTones::Path(QLatin1String(name));
}

// Fixture with a bound panel that is ready to record: a model is loaded, the processor is online,
// all signals are selected, the path is set and the saver is stopped. A test changes one of these
// and calls the panel's own sync or handler method, so nothing depends on a timer.
class Panel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(cache.LoadModel(QStringLiteral("small"), &error)) << error.toStdString();
        // Online: the processor's clock was written just now.
        cache.SetProcClock(1, 30000, QDateTime::currentMSecsSinceEpoch());
        // The selection properties are set up with the cache as an argument, so the model has to
        // be loaded before this call. The panel adopts the block further down, when its contents
        // are complete.
        FileSaver::InitSigSelectionProps(kTrial, block.props, &cache, 1);
        FileSaver::SetAllSigsSelected(kTrial, block.props, true);
        block.Change([&] {
            std::strcpy(block.Desc()->filePath, "/data/rec");
            block.Desc()->status = Corvane::RecStopped;
            FileSaver::PlayTone(kTrial, block.props)->value = 1;
        });
        panel = std::make_unique<BoundPanel>(&cache);
        panel->Adopt(kTrial, block.props);
        // From here on tones are recorded instead of played. The player in force until now is
        // kept, because it is a process-wide setting that other tests share.
        before = CorvaneTonePlayer::SetCurrent(&tones);
    }
    // The earlier player goes back while the members still exist. Otherwise the process would keep
    // a pointer to a silent player that is destroyed with the fixture.
    void TearDown() override { CorvaneTonePlayer::SetCurrent(before); }

    // Finds one of the panel's widgets by object name and type. The name must match the form's,
    // and most callers use the result without a null check, so a renamed widget breaks the test at
    // that point.
    template <typename T>
    T* W(const char* name) const
    {
        return panel->Find<T>(name);
    }
    // Direct access to the shared descriptor. A write through this pointer leaves the change
    // counter alone, which is what the recording thread's own store looks like; use Change() for a
    // write that is to move the counter.
    VexaRecordingTrialDescriptor* Desc() { return block.Desc(); }
    // Runs the write through the block, so the change counter moves with it as it does for a
    // request.
    template <typename F>
    void Change(F write)
    {
        block.Change(write);
    }
    void SetStatus(quint32 status)
    {
        Change([&] { Desc()->status = status; });
    }
    // Processor 1's two-processor synchronisation as the instrument reports it.
    void SetOpxSync(quint8 role, quint16 errors)
    {
        // The cache hands out the descriptor inside a larger property record, so the pointer is
        // moved back to the record's start. The record's first byte gives its length in units of
        // four bytes. The copy is patched in two fields and given back whole, which leaves the
        // rest of the record as the model had it.
        const auto* raw = reinterpret_cast<const quint8*>(cache.ProcDescriptorSHMEM(1)) - kVexaPropertyOffset;
        QByteArray bytes(reinterpret_cast<const char*>(raw), raw[0] * 4);
        bytes[int(kVexaPropertyOffset + offsetof(VexaProcessorDesc, syncRole))] = char(role);
        std::memcpy(bytes.data() + kVexaPropertyOffset + offsetof(VexaProcessorDesc, syncErrors), &errors, 2);
        // A failed assertion here leaves this helper but not the test that called it.
        ASSERT_TRUE(cache.RewriteProperty(bytes));
    }
    void SetSyncCfg(bool enabled, quint32 status)
    {
        // Role and error count come from the processor's record, while this configuration lives in
        // the saver block. The two are separate sources, and the tests combine them freely.
        Change([&] {
            CorvaneRemoteRecSyncCfg* cfg = FileSaver::SyncConfig(kTrial, block.props);
            cfg->enabled = enabled ? 1 : 0;
            cfg->syncStatus = status;
        });
    }
    void Select(bool selected)
    {
        // The processor counts as online for half a second after a clock
        // write; a slow run must not see it drop out between table rows.
        cache.SetProcClock(1, 30000, QDateTime::currentMSecsSinceEpoch());
        // Writing the selection is not enough, since the panel works from its own table of
        // signals. The call after it is the announcement that makes the panel read the selection
        // again.
        FileSaver::SetAllSigsSelected(kTrial, block.props, selected);
        panel->HandleSelectionPropsChng();
    }
    // Paths in the order the tones were played, so a comparison checks the sequence as well as the
    // set.
    QStringList TonePaths() const
    {
        QStringList paths;
        for (const CorvaneSilentTonePlayer::Tone& t : tones.Tones())
            paths << t.path;
        return paths;
    }

    // The order of these members matters: they are destroyed from the last to the first, so the
    // panel goes before the block it is bound to, and the block before the cache it was given.
    IdCache cache{150, 33};
    HeapBlock block{kTrial, &cache};
    std::unique_ptr<BoundPanel> panel;
    CorvaneSilentTonePlayer tones;
    CorvaneTonePlayer* before = nullptr;
};

// ---- Display tables --------------------------------------------------------

TEST_F(Panel, FreeDiskColoursFollowTheSpaceLeftWhenThePathIsUsable)
{
    // The rows sit on both sides of each limit. A limit belongs to the upper range: 99.5 is red
    // and 100 is orange, 999.5 is orange and 1000 is neutral, so a gigabyte counts as 1000 MB
    // here. The last row shows that a path error takes the warning colour away even with 10 MB
    // left.
    const struct
    {
        const char* name;
        float freeMB;
        const char* pathError;
        const char* colour;
    } rows[] = {
        {"below 100 MB", 99.5f, "", "240, 40, 40"},
        {"100 MB", 100.0f, "", "240, 120, 60"},
        {"below 1 GB", 999.5f, "", "240, 120, 60"},
        {"1 GB", 1000.0f, "", "240, 240, 240"},
        {"no space but the path is not usable", 10.0f, "Path is not writable", "240, 240, 240"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        Change([&] {
            Desc()->diskFreeMB = r.freeMB;
            std::strcpy(Desc()->fileErrMsg, r.pathError);
        });
        // The display method is called directly with the descriptor, so the result does not depend
        // on whether Update() would have noticed the change.
        panel->SyncStatusItems(Desc());
        const QString want = QStringLiteral("background-color: rgb(%1);").arg(QLatin1String(r.colour));
        EXPECT_TRUE(W<QLabel>("label_RemDisk")->styleSheet().contains(want)) << W<QLabel>("label_RemDisk")->styleSheet().toStdString();
        EXPECT_TRUE(W<QLabel>("label_RemTime")->styleSheet().contains(want));
        // The descriptor holds megabytes of a million bytes, hence the factor: 99.5 becomes
        // 99,500,000 bytes before it is formatted.
        EXPECT_EQ(W<QLabel>("label_RemDisk")->text(), ByteCountToString(r.freeMB * 1e6f));
    }
    // The same space again restyles nothing.
    W<QLabel>("label_RemDisk")->setStyleSheet(QStringLiteral("kept"));
    // The last row's descriptor is still in force, so the marker text survives unless the panel
    // sets the style again for an unchanged value.
    panel->SyncStatusItems(Desc());
    EXPECT_EQ(W<QLabel>("label_RemDisk")->styleSheet(), QStringLiteral("kept"));
}

TEST_F(Panel, StatisticsWhileRecordingAndResetOncePerStop)
{
    // 3,661,999 ms is 1 hour, 1 minute and 1.999 seconds. It shows as 00:01:01:01, with days in
    // front and the fraction dropped rather than rounded. Sizes use decimal steps: 2.5e6 bytes are
    // 2.50 MB and 1500 bytes are 1.50 KB. With a data rate of 0 no remaining time can be worked
    // out, so that label shows a dash.
    Change([&] {
        Desc()->status = Corvane::RecRecording;
        Desc()->elapsedMs = 3661999;
        Desc()->dataBytes = 2.5e6f;
        Desc()->segCnt = 3;
        Desc()->segElapsedMs = 61000;
        Desc()->segBytes = 1500.0f;
        Desc()->dataRate = 0.0f;
    });
    panel->SyncStatusItems(Desc());
    EXPECT_EQ(W<QLabel>("label_ElapsedTime")->text(), QStringLiteral("00:01:01:01"));
    EXPECT_EQ(W<QLabel>("label_DataSize")->text(), QStringLiteral("2.50 (MB)"));
    EXPECT_EQ(W<QLabel>("label_RemTime")->text(), QStringLiteral("-"));
    EXPECT_EQ(W<QLabel>("label_SegCnt")->text(), QStringLiteral("3"));
    EXPECT_EQ(W<QLabel>("label_SegTime")->text(), QStringLiteral("00:00:01:01"));
    EXPECT_EQ(W<QLabel>("label_SegSize")->text(), QStringLiteral("1.50 (KB)"));

    // The step from recording to stopped is what resets the labels. The counters in the descriptor
    // keep their recording values here, so the zeros below come from the panel and not from the
    // block.
    SetStatus(Corvane::RecStopped);
    panel->SyncStatusItems(Desc());
    const char* labels[] = {"label_ElapsedTime", "label_DataSize", "label_RemTime",
                            "label_SegCnt", "label_SegTime", "label_SegSize"};
    // Expected texts in the same order as the label names above; the two arrays are walked with
    // one index.
    const char* reset[] = {"00:00:00:00", "0.00 (MB)", "-", "0", "00:00:00:00", "0.00 (MB)"};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(W<QLabel>(labels[i])->text(), QLatin1String(reset[i])) << labels[i];
    // A second sync while stopped leaves the labels alone.
    W<QLabel>("label_ElapsedTime")->setText(QStringLiteral("kept"));
    // The reset belongs to the change of status, so a text written after it has to stay.
    panel->SyncStatusItems(Desc());
    EXPECT_EQ(W<QLabel>("label_ElapsedTime")->text(), QStringLiteral("kept"));
}

// Each row sets the full state that the warning depends on, so rows can be added or moved freely.
// Statuses are 1 for stopped and 2 for recording.
TEST_F(Panel, WarningLineAndStartButtonRules)
{
    const struct
    {
        const char* name;
        quint32 status;
        const char* pathError;
        bool selected;
        // Role 0 is a processor on its own, for which synchronisation does not count, and 1 is the
        // master. With role 1 and 8 errors the OPX text appears, but a sync status of 1 takes its
        // place with the Corvane text. Both need synchronisation to be switched on.
        quint8 role;
        quint16 errors;
        bool syncOn;
        quint32 syncStatus;
        const char* warning;  // null: hidden
        bool startEnabled;
    } rows[] = {
        {"path not usable", 1, "bad path", true, 0, 0, false, 0, "Change File Path", false},
        {"recording whose signals went", 2, "", false, 0, 0, false, 0, "Waiting For OPX", false},
        {"stopped without signals", 1, "", false, 0, 0, false, 0, "Select Signals", false},
        {"recording", 2, "", true, 0, 0, false, 0, "Recording In Progress", false},
        {"ready", 1, "", true, 0, 0, false, 0, nullptr, true},
        {"master out of step, sync on", 1, "", true, 1, 8, true, 0, "Check OPX Sync", false},
        {"and installations out of step", 1, "", true, 1, 8, true, 1, "Check Corvane Sync", false},
        {"installations out of step", 1, "", true, 2, 7, true, 1, "Check Corvane Sync", false},
        {"sync off: errors do not hold the start", 1, "", true, 1, 8, false, 1, nullptr, true},
        {"solo: sync does not apply", 1, "", true, 0, 8, true, 1, nullptr, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        Change([&] {
            Desc()->status = r.status;
            std::strcpy(Desc()->fileErrMsg, r.pathError);
        });
        // Select() comes in each row even if the selection is unchanged, because it also renews
        // the clock write that keeps the processor online.
        Select(r.selected);
        SetOpxSync(r.role, r.errors);
        SetSyncCfg(r.syncOn, r.syncStatus);
        panel->UpdateCtrlBtns(Desc());
        QLabel* warning = W<QLabel>("label_CtrlsWarning");
        // The panel is not shown in this test, so isVisible() would be false for each of its
        // children. isHidden() tells whether the label itself was hidden.
        EXPECT_EQ(!warning->isHidden(), r.warning != nullptr);
        if (r.warning) {
            EXPECT_EQ(warning->text(), QLatin1String(r.warning));
        }
        EXPECT_EQ(W<QPushButton>("btn_Start")->isEnabled(), r.startEnabled);
        // Stop depends on the status alone. It stays usable while the signals are gone, so a
        // recording can be ended in that state.
        EXPECT_EQ(W<QPushButton>("btn_Stop")->isEnabled(), r.status != 1);
    }
    // Without a descriptor nothing can start.
    panel->UpdateCtrlBtns(nullptr);
    // A missing descriptor is treated like an unusable path, and it has to be handled without
    // reading through the null pointer.
    EXPECT_EQ(W<QLabel>("label_CtrlsWarning")->text(), QStringLiteral("Change File Path"));
    EXPECT_FALSE(W<QPushButton>("btn_Start")->isEnabled());
}

// The status stays paused throughout and only the selection changes. With signals the button
// offers to resume; without them it falls back to its pause text and is disabled.
TEST_F(Panel, PauseButtonResumesOnlyAPausedRecordingWithSignals)
{
    QPushButton* pause = W<QPushButton>("btn_TglPaused");
    SetStatus(Corvane::RecPaused);
    // Selected afresh: the clock write keeps the processor online for the
    // next half second, which the fixture's own write may have outlived.
    Select(true);
    panel->UpdateCtrlBtns(Desc());
    EXPECT_EQ(pause->toolTip(), QStringLiteral("Resume Recording"));
    EXPECT_TRUE(pause->isEnabled());
    Select(false);
    panel->UpdateCtrlBtns(Desc());
    EXPECT_EQ(pause->toolTip(), QStringLiteral("Pause Recording"));
    EXPECT_FALSE(pause->isEnabled());
}

// A request raises the change counter; the recording thread's answer is a
// plain store. The tray and the configuration lock follow StatusChanged, so
// the answer must reach it as well, once.
TEST_F(Panel, StatusesStoredWithoutTheCounterAreReported)
{
    // The spy is connected before the first Update(), so the status found at first sight is
    // reported too and opens the expected list.
    QSignalSpy spy(panel.get(), &FileSaveUI::StatusChanged);
    panel->Update();
    const std::vector<quint32> steps = {Corvane::RecStartRequested, Corvane::RecRecording, Corvane::RecPauseRequested,
                                        Corvane::RecPaused, Corvane::RecStopRequested, Corvane::RecStopped};
    std::vector<quint32> reported;
    for (quint32 s : steps) {
        // The request statuses are numbered from RecStopRequested upwards, and the states the
        // recording thread reaches lie below it. The comparison therefore picks the way of writing
        // that belongs to each status.
        if (s >= Corvane::RecStopRequested)
            SetStatus(s);  // a request: the counter moves
        else
            Desc()->status = s;  // the recording thread's own store
        // The first pass has to report the new status, whichever way it was stored. The second
        // finds nothing new and must stay silent; a repeated report would show up as an extra
        // element in the comparison.
        panel->Update();
        panel->Update();
    }
    for (const QList<QVariant>& args : spy)
        reported.push_back(args.at(0).toUInt());
    // Seven reports are expected: the stopped status at first sight and one for each of the six
    // steps.
    const std::vector<quint32> expected = {Corvane::RecStopped, Corvane::RecStartRequested, Corvane::RecRecording,
                                           Corvane::RecPauseRequested, Corvane::RecPaused, Corvane::RecStopRequested,
                                           Corvane::RecStopped};
    EXPECT_EQ(reported, expected);
    // With the saver stopped again the settings are open for changes.
    EXPECT_TRUE(W<QWidget>("groupBox_Settings")->isEnabled());
}

// The panel bound while the saver's selection held one group of signals,
// the others added later without an announcement (a front end found after
// the binding): the panel looks again while nothing it knows is
// recordable, and Start follows.
TEST_F(Panel, StartFollowsASelectionThatGrewWithoutAnnouncement)
{
    // The test first cuts the selection down to one group and tells the panel, then puts the rest
    // back without telling it. Start can become enabled only if the panel finds the added groups
    // by itself.
    const QList<QsFeSignalSelectionDesc*> descs = FileSaver::AllFeSigSelectionDescs(kTrial, block.props);
    ASSERT_FALSE(descs.isEmpty());
    // A copy of the entries as the fixture set them up, taken before they are cleared, so the
    // second step can restore them exactly.
    std::vector<std::vector<QsFeSignalSelectionEntry>> all;
    int inUse = 0;
    for (const QsFeSignalSelectionDesc* d : descs) {
        all.emplace_back(std::begin(d->entries), std::end(d->entries));
        for (const QsFeSignalSelectionEntry& e : d->entries)
            inUse += e.first != 0 ? 1 : 0;
    }
    // At least two groups must be in use, or nothing would be left to add later. The first entry
    // must be one of them, because it is the one that is kept.
    ASSERT_GE(inUse, 2);
    ASSERT_NE(descs[0]->entries[0].first, 0u);
    // Only the first group, announced.
    Change([&] {
        // Everything but entry 0 of descriptor 0 is emptied. An entry whose first channel is 0
        // counts as unused.
        for (int d = 0; d < descs.size(); ++d)
            for (int i = 0; i < 32; ++i)
                if (d != 0 || i != 0)
                    descs[d]->entries[i] = QsFeSignalSelectionEntry{0, 0, 0};
    });
    panel->HandleSelectionPropsChng();
    // The size of the panel's table with one group known; the final check needs it to prove that
    // the table grew.
    const int known = panel->mPubStateProps.size();
    ASSERT_GT(known, 0);
    // Every group back, all but the first selected, unannounced.
    Change([&] {
        for (int d = 0; d < descs.size(); ++d)
            for (int i = 0; i < 32; ++i) {
                // The entry returns first and its mask is then set anew: 0 deselects the group the
                // panel knows, all bits select each of the others. What the panel knows is now not
                // recordable, while what it does not know is.
                descs[d]->entries[i] = all[size_t(d)][size_t(i)];
                if (descs[d]->entries[i].first != 0)
                    descs[d]->entries[i].mask = d == 0 && i == 0 ? 0u : 0xFFFFFFFFu;
            }
    });
    bool enabled = false;
    // The panel need not look again on each pass, so up to 30 are allowed and the loop ends as
    // soon as Start is enabled. The clock is written before each one, since an offline processor
    // would keep Start disabled for a different reason.
    for (int pass = 0; pass < 30 && !enabled; ++pass) {
        cache.SetProcClock(1, 30000, QDateTime::currentMSecsSinceEpoch());
        panel->Update();
        enabled = W<QPushButton>("btn_Start")->isEnabled();
    }
    EXPECT_TRUE(enabled) << "published table " << panel->mPubStateProps.size() << ", first group " << known;
    // Start must have followed from a larger table, not from the one known group being taken as
    // selected.
    EXPECT_GT(panel->mPubStateProps.size(), known);
}

// Each row feeds a series of statuses to a panel that has seen none and compares all the tones it
// played. A start request sounds the start tone, a stop after recording the stop tone, and the
// first status seen the silent one.
TEST_F(Panel, TonesOnStatusChanges)
{
    const QString start = Tone(CorvaneTones::StartTone);
    const QString stop = Tone(CorvaneTones::StopTone);
    const QString silent = Tone(CorvaneTones::SilentTone);
    const struct
    {
        const char* name;
        bool playTone;
        bool alarmSounded;
        std::vector<quint32> statuses;
        QStringList played;
    } rows[] = {
        {"first sight", true, false, {1}, {silent}},
        {"start requested after stopped", true, false, {1, 5}, {silent, start}},
        {"stopped after recording", true, false, {2, 1}, {silent, stop}},
        {"recording and paused within 251 ms", true, false, {2, 3, 2}, {silent}},
        {"no silent tone once an alarm sounded", true, true, {2, 1, 5}, {stop, start}},
        {"tones off", false, false, {1, 5, 2, 1}, {}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        Change([&] { FileSaver::PlayTone(kTrial, block.props)->value = r.playTone ? 1 : 0; });
        // A new panel for each row, because the tones depend on the status seen before. Reusing
        // one would carry the last row's status over and lose the silent tone of the first sight.
        BoundPanel fresh(&cache);
        fresh.Adopt(kTrial, block.props);
        // Any time other than 0 counts as an alarm already sounded, which leaves out the silent
        // tone at first sight.
        fresh.mLastSyncAlarmMs = r.alarmSounded ? 1 : 0;
        // Cleared after the panel is bound, so only tones that come from the statuses below are
        // compared.
        tones.Clear();
        for (quint32 s : r.statuses) {
            SetStatus(s);
            fresh.UpdateTonePlay(Desc());
        }
        EXPECT_EQ(TonePaths(), r.played);
    }
}

// The stored value is in seconds, and the units are seconds, minutes, hours and days by index. 59
// stays in seconds, 90 / 60 gives 1.5 minutes, 5400 / 3600 gives 1.5 hours and 86400 / 86400 gives
// 1.0 day. A stored 0 means off: the box is unchecked and both the field and its unit are hidden.
TEST_F(Panel, StopAfterShownInTheLargestUnitThatFits)
{
    const struct
    {
        quint32 seconds;
        const char* text;
        int unit;
    } rows[] = {{59, "59.0", 0}, {90, "1.5", 1}, {5400, "1.5", 2}, {86400, "1.0", 3}, {0, nullptr, 0}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.seconds);
        Change([&] { Desc()->autoStopSec = r.seconds; });
        panel->SyncAutoStopItems(Desc());
        EXPECT_EQ(W<QCheckBox>("checkBox_AutoStopFlag")->isChecked(), r.text != nullptr);
        EXPECT_EQ(W<QLineEdit>("lineEdit_AutoStopTime")->isHidden(), r.text == nullptr);
        EXPECT_EQ(W<QComboBox>("comboBox_AutoStopUnits")->isHidden(), r.text == nullptr);
        if (r.text) {
            EXPECT_EQ(W<QLineEdit>("lineEdit_AutoStopTime")->text(), QLatin1String(r.text));
            EXPECT_EQ(W<QComboBox>("comboBox_AutoStopUnits")->currentIndex(), r.unit);
        }
    }
}

// The file number is filled up to four digits, so 7 shows as 0007, but it is not cut: 12345 shows
// in full. Switching numbering off empties its field, whereas switching segments off hides theirs.
TEST_F(Panel, FileNumberAndSegmentsShown)
{
    Change([&] {
        Desc()->autoIncrEnabled = 1;
        Desc()->autoIncrNo = 7;
        Desc()->autoSegEnabled = 1;
        Desc()->autoSegSize = 100.0f;
        Desc()->autoSegUnits = 2;
    });
    panel->SyncAutoIncrItems(Desc());
    panel->SyncAutoSegItems(Desc());
    EXPECT_EQ(W<QLineEdit>("lineEdit_AutoIncrNo")->text(), QStringLiteral("0007"));
    EXPECT_EQ(W<QLineEdit>("lineEdit_AutoSegSize")->text(), QStringLiteral("100.00"));
    EXPECT_EQ(W<QComboBox>("comboBox_AutoSegUnits")->currentText(), QStringLiteral("Hrs"));
    EXPECT_FALSE(W<QWidget>("widget_AutoSegStatusOuterBox")->isHidden());
    Change([&] {
        Desc()->autoIncrNo = 12345;
        Desc()->autoSegEnabled = 0;
    });
    panel->SyncAutoIncrItems(Desc());
    panel->SyncAutoSegItems(Desc());
    EXPECT_EQ(W<QLineEdit>("lineEdit_AutoIncrNo")->text(), QStringLiteral("12345"));
    EXPECT_TRUE(W<QLineEdit>("lineEdit_AutoSegSize")->isHidden());
    Change([&] { Desc()->autoIncrEnabled = 0; });
    panel->SyncAutoIncrItems(Desc());
    EXPECT_TRUE(W<QLineEdit>("lineEdit_AutoIncrNo")->text().isEmpty());
}

TEST_F(Panel, FullSyncShowsPathFilesAndComment)
{
    Change([&] {
        std::strcpy(Desc()->fileErrMsg, "A file with this name exists");
        // The comment is stored as a length and its characters, so both have to be set for the
        // panel to show it.
        FileSaver::ExtInfo(kTrial, block.props, 0)->length = 5;
        std::strcpy(FileSaver::ExtInfo(kTrial, block.props, 0)->value, "hello");
    });
    QStringList names;
    for (int i = 0; i < 3; ++i)
        names << QStringLiteral("/data/rec%1.nev").arg(i);
    // The accessor's result is checked once here, before the loop writes through it.
    ASSERT_TRUE(FileSaver::PrevFilePath(kTrial, block.props, 0));
    Change([&] {
        // The entries are filled from the oldest to the newest and the count is written last. No
        // terminator is copied; the length field says where each path ends.
        for (int i = 0; i < 3; ++i) {
            VexaString* s = FileSaver::PrevFilePath(kTrial, block.props, i);
            const QByteArray b = names[i].toLatin1();
            std::memcpy(s->value, b.constData(), size_t(b.size()));
            s->length = quint16(b.size());
        }
        FileSaver::PrevFilesBlk(kTrial, block.props)->count = 3;
    });
    panel->SyncToProps();
    EXPECT_EQ(W<QLineEdit>("lineEdit_FilePathBase")->text(), QStringLiteral("/data/rec"));
    EXPECT_EQ(W<QLineEdit>("lineEdit_FilePathBase")->toolTip(),
              QStringLiteral("Base File Path - Next Recording: [%1]").arg(panel->CurPath()));
    EXPECT_EQ(W<QLabel>("label_PathErrMsg")->text(), QStringLiteral("A file with this name exists"));
    EXPECT_FALSE(W<QLabel>("label_PathErrMsg")->isHidden());
    EXPECT_EQ(W<QPlainTextEdit>("text_Comnts")->toPlainText(), QStringLiteral("hello"));
    QListWidget* recent = W<QListWidget>("list_PrevFiles");
    ASSERT_EQ(recent->count(), 3);
    // The list runs the other way round from the block: the newest file, index 2, comes first. The
    // line shows the bare file name, and the full path is in the tooltip.
    EXPECT_EQ(recent->item(0)->text(), QStringLiteral("rec2.nev"));
    EXPECT_EQ(recent->item(0)->toolTip(), names[2]);
    EXPECT_EQ(W<QLabel>("label_RecentFileCnt")->text(), QStringLiteral("(3):"));
    EXPECT_EQ(W<QLabel>("label_CurFileCnt")->text(), QStringLiteral("(0):"));
    EXPECT_TRUE(W<QCheckBox>("checkBox_PlayTone")->isChecked());
}

// ---- Synchronisation watch -------------------------------------------------

class PanelSync : public Panel
{
protected:
    // The scope takes the prompt's address, so the prompt is declared first and outlives it. While
    // the scope exists the panel's questions go to the script instead of opening a dialog that
    // would block the test.
    CorvaneScriptedPrompt prompt;
    CorvaneScriptedPrompt::Scope scope{&prompt};
    RequestCapture capture;
};

TEST_F(PanelSync, ProcessorsOutOfStepWhileRecordingAlarmAndAskOnce)
{
    // The tone switch is off, so tones for status changes cannot mix in. The alarm expected below
    // therefore also shows that this switch does not silence a synchronisation alarm.
    Change([&] { FileSaver::PlayTone(kTrial, block.props)->value = 0; });
    SetStatus(Corvane::RecRecording);
    // The errors are set while a recording runs, which is what turns them from a display matter
    // into an alarm with a question.
    SetOpxSync(1, 8);
    // The answer goes through the real message box: a single button proves that the user gets no
    // choice here, and clicking it yields the result the panel goes on with.
    prompt.AnswerWith([](QDialog* d) {
        auto* box = qobject_cast<QMessageBox*>(d);
        EXPECT_EQ(box->buttons().size(), 1);
        box->buttons().first()->click();
        return box->result();
    });
    panel->Update();
    ASSERT_EQ(prompt.Count(), 1);
    EXPECT_EQ(prompt.Last().title, QStringLiteral("Synchronization Error"));
    EXPECT_EQ(prompt.Last().text,
              QStringLiteral("An Opx Synchronization Error Has Occurred. The Recording Has Been Terminated"));
    EXPECT_EQ(TonePaths(), QStringList{Tone(CorvaneTones::StopTone)});
    // The state is unchanged: no second question, and no second alarm
    // within 501 ms (so this comes before the wait for the requests).
    panel->Update();
    EXPECT_EQ(prompt.Count(), 1);
    EXPECT_EQ(tones.Count(), 1);
    // Ok asked for the stop; the resent synchronisation came first.
    QByteArray stop;
    // Several requests may arrive, so the queue is read until 300 ms pass without one and the last
    // descriptor request is kept. Those are 888 bytes long with the block's id at byte 10. Byte 62
    // holds the status, and 4 is the request to stop.
    for (QByteArray r = capture.Next(); !r.isEmpty(); r = capture.Next(300))
        if (r.size() == 888 && Get16(r, 10) == kTrial)
            stop = r;
    EXPECT_EQ(Get32(stop, 62), 4u);
}

TEST_F(PanelSync, InstallationsOutOfStepAskOnlyWhileRecordingWithSyncOn)
{
    Change([&] { FileSaver::PlayTone(kTrial, block.props)->value = 0; });
    // Role 2 without errors, so only the sync status of the configuration can raise an alarm in
    // this test.
    SetOpxSync(2, 0);
    // Stopped: restyled, nothing asked or sounded.
    SetSyncCfg(true, 1);
    // The box turns amber for the fault even though no recording runs; the question and the tone
    // need a recording.
    panel->Update();
    EXPECT_EQ(prompt.Count(), 0);
    EXPECT_EQ(tones.Count(), 0);
    EXPECT_TRUE(W<QWidget>("widget_MultiOpxSync")->styleSheet().contains(QStringLiteral("rgb(220,  160, 0)")));

    // Sync off: the status word of a configuration not in force says nothing.
    SetSyncCfg(false, 1);
    SetStatus(Corvane::RecRecording);
    // The status word still reports a fault, but with the configuration off the box is grey and
    // the recording goes on undisturbed.
    panel->Update();
    EXPECT_EQ(prompt.Count(), 0);
    EXPECT_EQ(tones.Count(), 0);
    EXPECT_TRUE(W<QWidget>("widget_MultiOpxSync")->styleSheet().contains(QStringLiteral("rgb(190, 190, 190)")));

    // On and out of step while recording: the choice, "Continue" keeps on.
    SetSyncCfg(true, 1);
    // The scripted answer is the choice to continue. The alarm still sounds once, and the requests
    // read afterwards must not contain a stop, status 4 at byte 62.
    prompt.Answer(1);
    panel->Update();
    ASSERT_EQ(prompt.Count(), 1);
    EXPECT_EQ(prompt.Last().text,
              QStringLiteral("A Corvane Synchronization Error Has Occurred. What would you like to do?"));
    EXPECT_EQ(tones.Count(), 1);
    for (QByteArray r = capture.Next(); !r.isEmpty(); r = capture.Next(300))
        EXPECT_NE(Get32(r, 62), 4u) << "no stop asked";
}

// Role 0 means that no second processor takes part, so the box has nothing to show. isHidden() is
// used because the panel itself is not open.
TEST_F(PanelSync, SyncRoleShowsAndHidesTheBox)
{
    QWidget* box = W<QWidget>("widget_MultiOpxSync");
    SetOpxSync(1, 0);
    panel->Update();
    EXPECT_FALSE(box->isHidden());
    SetOpxSync(0, 0);
    panel->Update();
    EXPECT_TRUE(box->isHidden());
}

// ---- Handlers ----------------------------------------------------------------

class PanelHandlers : public Panel
{
protected:
    // Collects what the panel sends. Nothing answers or applies these requests, so the block keeps
    // its old values until a test writes the new ones itself.
    RequestCapture capture;
    QLineEdit* StopField() const { return W<QLineEdit>("lineEdit_AutoStopTime"); }
    QComboBox* StopUnits() const { return W<QComboBox>("comboBox_AutoStopUnits"); }
    // The stop-after seconds of the next trial request; -1 when none came.
    qint64 NextStopAfter(int ms = 500)
    {
        // Descriptor requests are 888 bytes long and carry the stop-after seconds at byte 28. The
        // result is 64 bits wide, so the largest 32-bit time and the -1 for no request can be told
        // apart.
        const QByteArray r = capture.Next(ms);
        return r.size() == 888 ? qint64(Get32(r, 28)) : -1;
    }
};

// The typed number is multiplied by its unit and sent as whole seconds: 12 minutes are 720 s, and
// 12.4 s become 12. For 99999 days the product is 8,639,913,600, more than 32 bits hold, so
// 4,294,967,295 is sent. Zero and infinity are refused and the field shows 30.0, while an emptied
// field stays empty so that typing can go on.
TEST_F(PanelHandlers, StopAfterEntries)
{
    const struct
    {
        const char* name;
        int unit;
        const char* typed;
        qint64 sent;        // -1: nothing
        const char* shown;  // the field afterwards
    } rows[] = {
        {"12 minutes", 1, "12", 720, "12"},
        {"zero sends nothing", 1, "0", -1, "30.0"},
        {"cleared sends nothing", 1, "", -1, ""},
        {"seconds round", 0, "12.4", 12, "12.0"},
        {"not finite is not a number", 3, "inf", -1, "30.0"},
        {"beyond 32 bits is held at the largest time", 3, "99999", 4294967295, "99999"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // 600 s differs from each time sent in the table, so a valid entry is a real change. The
        // handler does not ask again for a time that is already stored.
        Change([&] { Desc()->autoStopSec = 600; });
        StopUnits()->setCurrentIndex(r.unit);
        StopField()->setText(QLatin1String(r.typed));
        panel->OnAutoStopTimeEdited(QLatin1String(r.typed));
        // The wait is short where nothing should come, since that time is spent in full. Where a
        // request is due the long limit does no harm, because the wait ends on arrival.
        EXPECT_EQ(NextStopAfter(r.sent < 0 ? 200 : 2000), r.sent);
        EXPECT_EQ(StopField()->text(), QLatin1String(r.shown));
    }
    // A unit change keeps the text: 2 with "Min" means 120 s.
    StopField()->setText(QStringLiteral("2"));
    panel->OnAutoStopUnitsChng(1);
    EXPECT_EQ(NextStopAfter(), 120);
}

// The switch has to bring back the time last shown, although the saver stores 0 while it is off
// and can't supply it.
TEST_F(PanelHandlers, StopAfterSwitchRemembersTheTimeShown)
{
    Change([&] { Desc()->autoStopSec = 0; });
    StopUnits()->setCurrentIndex(1);
    // Nothing remembered: 30 s in the current unit.
    panel->OnAutoStopEnableChng(true);
    // The default of 30 s is converted to the unit selected, here minutes, and so reads 0.5.
    EXPECT_EQ(StopField()->text(), QStringLiteral("0.5"));
    EXPECT_EQ(NextStopAfter(), 30);
    StopField()->setText(QStringLiteral("4"));
    panel->OnAutoStopEnableChng(false);
    EXPECT_TRUE(StopField()->isHidden());
    EXPECT_EQ(NextStopAfter(200), -1);  // stored is already 0
    // The 4 typed before switching off is remembered in its unit and comes back as 4.0 minutes,
    // which makes 240 s.
    panel->OnAutoStopEnableChng(true);
    EXPECT_EQ(StopField()->text(), QStringLiteral("4.0"));
    EXPECT_EQ(NextStopAfter(), 240);
}

// The three octets are packed from the highest byte down with the last byte left 0: 192, 168 and
// 43 give C0 A8 2B 00. Text that is no number counts as 0, so 10, x and 7 give 0A 00 07 00. An
// octet of 256 does not fit its byte, and the whole request is held back.
TEST_F(PanelHandlers, SyncSubnetAndOctetsBeyond255)
{
    const struct
    {
        const char* name;
        const char* a;
        const char* b;
        const char* c;
        quint32 subnet;  // 0: nothing sent
    } rows[] = {
        {"typed subnet", "192", "168", "43", 0xC0A82B00u},
        {"not a number counts as 0", "10", "x", "7", 0x0A000700u},
        {"octet above 255 is refused", "192", "256", "43", 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        W<QLineEdit>("lineEdit_SyncIP4A")->setText(QLatin1String(r.a));
        W<QLineEdit>("lineEdit_SyncIP4B")->setText(QLatin1String(r.b));
        W<QLineEdit>("lineEdit_SyncIP4C")->setText(QLatin1String(r.c));
        panel->OnIP4SyncEnabled(true);
        // A refused row has no request to look into, so silence is the whole check and the field
        // checks are skipped.
        if (r.subnet == 0) {
            EXPECT_TRUE(capture.Quiet());
            continue;
        }
        const QByteArray got = capture.Next();
        // A synchronisation request is 156 bytes long, with the switch at byte 16 and the subnet
        // at byte 20.
        ASSERT_EQ(got.size(), 156);
        EXPECT_EQ(quint8(got[16]), 1);
        EXPECT_EQ(Get16(got, 18), 3000);
        EXPECT_EQ(Get32(got, 20), r.subnet);
    }
}

// The subnet octets take a whole number from 0 to 255 each: an entry that
// is none is refused when it ends (Return, or the click on "Set" that takes
// the focus), the octet in use shown again with a word; octets typed stay
// for "Set", which sends what the fields show. Nothing applies it here:
// after the wait the octets in use come back, with a word.
TEST_F(PanelHandlers, SubnetOctetsTakeAWholeNumberUpTo255)
{
    // With role 0 the synchronisation box would be hidden, and a hidden field cannot take the
    // focus that this test relies on.
    SetOpxSync(1, 0);
    Change([&] { FileSaver::SyncConfig(kTrial, block.props)->ip4Subnet = 0xC0A82B00u; });
    panel->SyncToProps(Desc());
    panel->SetConnected(true);
    // The watch restyles the box and sends the configuration once.
    panel->Update();
    // Reads off the requests that belong to the connection, so that the checks for silence further
    // down see only what the typed entries cause.
    while (!capture.Next(300).isEmpty()) {
    }
    panel->show();
    // Focus and key events need a window that is really on screen and active, so this test, unlike
    // most of the others, shows the panel.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
    panel->activateWindow();
    QLineEdit* a = W<QLineEdit>("lineEdit_SyncIP4A");
    QLineEdit* b = W<QLineEdit>("lineEdit_SyncIP4B");
    ASSERT_EQ(b->text(), QStringLiteral("168"));
    NumberFieldGuard* guard = panel->NumberGuard(b);
    ASSERT_NE(guard, nullptr);
    // Focus may arrive late, so the lambda waits up to two seconds for it. A failed assertion
    // inside leaves the lambda only.
    const auto focus = [&](QLineEdit* field) {
        field->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(TestUtil::WaitUntil([&] { return field->hasFocus(); }, 2000));
    };
    // The user counts as told when the guard has a message and its note is visible; a stored text
    // alone is not enough.
    const auto told = [](NumberFieldGuard* g) {
        return !g->Message().isEmpty() && g->ShownNote() && g->ShownNote()->isVisible();
    };
    // Letters, hexadecimal notation, an empty field and a number one above the range. Each is
    // ended with Return and must bring back 168, the octet in use.
    for (const QString& typed : {QStringLiteral("abc"), QStringLiteral("0x10"), QString(), QStringLiteral("256")}) {
        SCOPED_TRACE(typed.toStdString());
        focus(b);
        TestUtil::TypeOver(b, typed);
        QTest::keyClick(b, Qt::Key_Return);
        EXPECT_EQ(b->text(), QStringLiteral("168"));
        EXPECT_TRUE(told(guard)) << guard->Message().toStdString();
    }
    EXPECT_TRUE(capture.Quiet());

    focus(a);
    TestUtil::TypeOver(a, QStringLiteral("10"));
    focus(b);
    TestUtil::TypeOver(b, QStringLiteral("x"));
    // The click first takes the focus from the second field, which ends the entry x and restores
    // 168. Then the button sends what the fields show, 10.168.43, as 0A A8 2B 00. The 10 in the
    // first field was a valid entry and stays, though it was not yet in use.
    QTest::mouseClick(W<QPushButton>("btn_SetSyncSubnet"), Qt::LeftButton);
    EXPECT_EQ(a->text(), QStringLiteral("10"));
    EXPECT_EQ(b->text(), QStringLiteral("168"));
    const QByteArray got = capture.Next();
    ASSERT_EQ(got.size(), 156);
    EXPECT_EQ(Get32(got, 20), 0x0AA82B00u);

    NumberFieldGuard* first = panel->NumberGuard(a);
    // Nothing confirms the subnet, so the panel gives up after its answer time and shows 192
    // again. Update() is called inside the loop because the panel notices the expiry there, and
    // three seconds are added to its limit for slow runs.
    EXPECT_TRUE(TestUtil::WaitUntil(
        [&] {
            panel->Update();
            return a->text() == QStringLiteral("192") && first->Message().contains(QLatin1String("10.168.43"));
        },
        FileSaveUI::AnswerWaitMsec + 3000))
        << a->text().toStdString() << " " << first->Message().toStdString();
    EXPECT_TRUE(told(first));
}

// The handler shortens the text in the field itself, which is a further change of that text. The
// check for silence at the end makes sure that this gives no second request.
TEST_F(PanelHandlers, LongCommentIsCutTo200)
{
    W<QPlainTextEdit>("text_Comnts")->setPlainText(QString(250, QLatin1Char('c')));
    panel->OnCommentsChng();
    EXPECT_EQ(W<QPlainTextEdit>("text_Comnts")->toPlainText().size(), 200);
    EXPECT_EQ(W<QLabel>("label_ComntsLabel")->text(), QStringLiteral("Comment (200/200 characters):"));
    const QByteArray got = capture.Next();
    ASSERT_EQ(got.size(), 276);
    // The length at byte 18 is that of the shortened comment, not of the 250 characters typed.
    EXPECT_EQ(Get16(got, 18), 200);
    EXPECT_TRUE(capture.Quiet());
}

// Choosing EDF switches segments off before it changes the format, and the requests are checked in
// that order: segments at byte 32 first, then the format at byte 24. Going back to NEV makes the
// box usable again but does not check it, so the user has to turn segments on anew.
TEST_F(PanelHandlers, EdfFormatsAreNotSegmented)
{
    QCheckBox* seg = W<QCheckBox>("checkBox_AutoSegEnable");
    seg->setChecked(true);
    panel->OnFormatChng(FileSaveUI::EDF_PLUS_FORMAT_TEXT);
    EXPECT_FALSE(seg->isChecked());
    EXPECT_FALSE(seg->isEnabled());
    const QByteArray segments = capture.Next();
    EXPECT_EQ(Get32(segments, 32), 0u);
    const QByteArray format = capture.Next();
    EXPECT_EQ(Get32(format, 24), 1u);
    panel->OnFormatChng(FileSaveUI::NEV_NSX_FORMAT_TEXT);
    EXPECT_TRUE(seg->isEnabled());
    EXPECT_FALSE(seg->isChecked());
    EXPECT_EQ(Get32(capture.Next(), 24), 0u);
}

// A segment size that is no size above 0 is refused when the field is
// left: nothing is sent, the field shows the size in use again and a line
// beside it says why; a size is sent and clears the line.
TEST_F(PanelHandlers, ASegmentSizeThatIsNoSizeIsRefusedAndTheSizeInUseShown)
{
    // 10 MB in use; the unit index 0 is the MB that appears in the refusal text below.
    Change([&] {
        Desc()->autoSegEnabled = 1;
        Desc()->autoSegSize = 10.0f;
        Desc()->autoSegUnits = 0;
    });
    panel->SyncToProps(Desc());
    panel->SetConnected(true);
    panel->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
    panel->activateWindow();
    QLineEdit* field = W<QLineEdit>("lineEdit_AutoSegSize");
    // An entry ends when the field loses the focus, so a second widget is needed to take it.
    QWidget* elsewhere = W<QPlainTextEdit>("text_Comnts");
    const struct
    {
        const char* typed;
        float sent;  // 0: nothing sent
        const char* shown;
        bool refused;
    } rows[] = {
        {"abc", 0, "10.00", true},
        {"0", 0, "10.00", true},
        {"-3", 0, "10.00", true},
        {"25", 25.0f, nullptr, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.typed);
        field->setFocus();
        ASSERT_TRUE(TestUtil::WaitUntil([&] { return field->hasFocus(); }, 2000));
        // Selecting everything makes the typed characters replace the old size instead of adding
        // to it.
        field->selectAll();
        QTest::keyClicks(field, QLatin1String(r.typed));
        elsewhere->setFocus();
        ASSERT_TRUE(TestUtil::WaitUntil([&] { return !field->hasFocus(); }, 2000));
        QByteArray sent;
        // Keeps the last request and reads until none follows. The first wait is long only if one
        // is due.
        for (QByteArray got = capture.Next(r.sent > 0 ? 2000 : 300); !got.isEmpty(); got = capture.Next(300))
            sent = got;
        if (r.sent > 0) {
            ASSERT_EQ(sent.size(), 888);
            float size = 0;
            // The size is a float at byte 36, copied out because Get32 would give its bits as a
            // whole number.
            std::memcpy(&size, sent.constData() + 36, 4);
            EXPECT_FLOAT_EQ(size, r.sent);
        } else {
            EXPECT_TRUE(sent.isEmpty());
        }
        if (r.shown) {
            EXPECT_EQ(field->text(), QLatin1String(r.shown));
        }
        QLabel* why = W<QLabel>("label_AutoSegSizeMsg");
        ASSERT_NE(why, nullptr);
        // Visibility is asked relative to the panel, so the answer does not depend on the state of
        // the window itself.
        EXPECT_EQ(why->isVisibleTo(panel.get()), r.refused);
        if (r.refused) {
            EXPECT_EQ(why->text(), QStringLiteral("\"%1\" is no size above 0: 10.00 MB in use").arg(QLatin1String(r.typed)));
        }
    }
}

TEST_F(PanelHandlers, DefaultPathUnderTheHomeFolder)
{
    QTemporaryDir home;
    const QByteArray oldHome = qgetenv("HOME");
    // HOME points to a temporary folder for this one call, so the handler creates its folders
    // there and not in the home of whoever runs the test. It is put back before the checks, so a
    // failing one cannot leave it changed.
    qputenv("HOME", home.path().toLocal8Bit());
    panel->OnDefaultPathClicked(false);
    qputenv("HOME", oldHome);
    // The canonical path is used because the temporary folder may be reached through a symbolic
    // link, while the panel reports the resolved path.
    const QString dir = QStringLiteral("%1/Corvane/dataFiles/%2")
                            .arg(QDir(home.path()).canonicalPath(),
                                 QDate::currentDate().toString(QStringLiteral("yyyyMMdd")));
    EXPECT_TRUE(QDir(dir).exists());
    const QByteArray got = capture.Next();
    ASSERT_EQ(got.size(), 888);
    // The path is a field of 512 bytes from byte 118 on, and its text ends at the first zero byte.
    const QByteArray path = got.mid(118, 512);
    EXPECT_EQ(QString::fromUtf8(path.left(path.indexOf('\0'))), dir + QStringLiteral("/datafile"));
}

TEST_F(PanelHandlers, TriggerChangesOnlyForTheSaversFourTriggers)
{
    // The saver owns four triggers with consecutive ids, first to first + 3. The last of them is
    // accepted and the id after it is refused, which checks the upper limit from both sides.
    const quint16 first = FileSaver::FirstDigTrigID(kTrial, block.props);
    QSDigitalTriggerDesc trig{};
    trig.header.vendor = 1;
    trig.header.type = 128;
    trig.input = 1;
    trig.transition = 1;
    // The low 16 bits of the GUID carry the trigger's id, and the request has it again at byte 10.
    // The cast keeps the sum within those bits.
    panel->HandleDigTrigChanged(0x96000000u | quint16(first + 3), 0, trig);
    const QByteArray got = capture.Next();
    ASSERT_EQ(got.size(), 24);
    EXPECT_EQ(Get16(got, 10), quint16(first + 3));
    EXPECT_EQ(Get16(got, 16), 1);
    LogCapture log;
    panel->HandleDigTrigChanged(0x96000000u | quint16(first + 4), 0, trig);
    // The refusal sends nothing and leaves a log line with the GUID as eight hexadecimal digits,
    // padded with zeros.
    EXPECT_TRUE(capture.Quiet());
    EXPECT_TRUE(log.Has(QStringLiteral("invalid digital triggering prop GUID [0x%1]")
                            .arg(0x96000000u | quint16(first + 4), 8, 16, QLatin1Char('0'))
                            .toLatin1()));
}

// The offline question belongs to one outage of one recording: it goes
// when the instrument is back or when the recording ends, and its "Stop
// Recording" stops that recording only, never one begun since.
TEST_F(PanelHandlers, TheOfflineQuestionEndsWithWhatItAsksAbout)
{
    // A prompt with real dialogs is used here, because the test is about a box that stays open
    // while the panel goes on working.
    CorvaneQtPrompt real;
    CorvaneScriptedPrompt::Scope scope(&real);
    // Silent for longer than the rings hold: offline, not a stall.
    const auto ask = [&]() -> QMessageBox* {
        // The clock is set a minute back and the run state to unresponsive before the panel is
        // told. The box is then looked up among the panel's children by its title; null means that
        // no question is open.
        cache.SetProcClock(1, 30000, QDateTime::currentMSecsSinceEpoch() - 60000);
        cache.SetProcRunState(1, Vexa::RunStateUnresponsive);
        panel->HandleProcStateChng(1);
        for (QMessageBox* b : panel->findChildren<QMessageBox*>())
            if (b->isVisible() && b->windowTitle() == QLatin1String("Recording Error"))
                return b;
        return nullptr;
    };
    const auto stopOf = [](QMessageBox* b) -> QAbstractButton* {
        for (QAbstractButton* button : b->buttons())
            if (button->text() == QLatin1String("Stop Recording"))
                return button;
        return nullptr;
    };
    // Stop requests sent (status 4 in a descriptor request).
    const auto stops = [&] {
        // Counts the stop requests among all that arrived and empties the queue, so each count
        // starts afresh.
        int n = 0;
        for (QByteArray r = capture.Next(300); !r.isEmpty(); r = capture.Next(300))
            n += r.size() == 888 && Get32(r, 62) == Corvane::RecStopRequested ? 1 : 0;
        return n;
    };
    quint32 start = 60000;
    // Each call begins a different recording. The start time moves on by 60000, and it is what
    // tells one recording from another. Update() lets the panel take note of it before the outage
    // begins.
    const auto record = [&] {
        start += 60000;
        Change([&] {
            Desc()->status = Corvane::RecRecording;
            Desc()->startTime = start;
        });
        panel->Update();
    };
    const struct
    {
        const char* name;
        // What ends the question in each row: the processor running with a fresh clock, or the
        // saver going to stopped.
        std::function<void()> over;
    } ends[] = {
        {"the instrument is back",
         [&] {
             cache.SetProcClock(1, 30000, QDateTime::currentMSecsSinceEpoch());
             cache.SetProcRunState(1, Vexa::RunStateRunning);
             panel->HandleProcStateChng(1);
         }},
        {"the recording ended",
         [&] {
             SetStatus(Corvane::RecStopped);
             panel->Update();
         }},
    };
    for (const auto& e : ends) {
        SCOPED_TRACE(e.name);
        record();
        // The panel may delete the box when it closes it. The guarded pointer turns null in that
        // case, where a plain one would dangle in the wait below.
        QPointer<QMessageBox> box = ask();
        ASSERT_TRUE(box);
        e.over();
        EXPECT_TRUE(TestUtil::WaitUntil([&] { return !box || !box->isVisible(); }, 2000));
        // Closing the question by itself is not an answer, so no stop may be sent.
        EXPECT_EQ(stops(), 0);
        // In the second row the processor is still down at this point. Running again is set here,
        // so the next outage starts from a working instrument.
        cache.SetProcRunState(1, Vexa::RunStateRunning);
    }

    // Answered once another recording began (no refresh between): nothing.
    record();
    QPointer<QMessageBox> box = ask();
    ASSERT_TRUE(box);
    // The start time changes without an Update(), so the box of the earlier recording is still
    // open when it is clicked. The click itself has to compare the recordings.
    start += 60000;
    Change([&] { Desc()->startTime = start; });
    stopOf(box)->click();
    EXPECT_EQ(stops(), 0);

    // Answered for its own recording: that recording stops.
    cache.SetProcRunState(1, Vexa::RunStateRunning);
    record();
    box = ask();
    ASSERT_TRUE(box);
    stopOf(box)->click();
    EXPECT_EQ(stops(), 1);
    cache.SetProcRunState(1, Vexa::RunStateRunning);
}

TEST_F(PanelHandlers, HardwareErrorsShownOncePerErrorAndOnlyWhileRecording)
{
    StandardDialog* dlg = panel->mMsgDialog;
    // An error that arrives while stopped is remembered but not shown, so the same one does not
    // pop up when a recording starts later.
    panel->OnVexaErrMsg(3, 1000, 1, 2, 0, 0, QStringLiteral("tripped"));
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(panel->mHwErrors.size(), 1);

    SetStatus(Corvane::RecRecording);
    panel->OnVexaErrMsg(3, 1000, 1, 2, 0, 0, QStringLiteral("tripped"));  // seen while stopped
    EXPECT_FALSE(dlg->isVisible());
    // The second argument differs, 2000 instead of 1000, and that makes it a new error although
    // its source is the same.
    panel->OnVexaErrMsg(3, 2000, 1, 2, 0, 0, QStringLiteral("tripped again"));
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Hardware Error Detected"));
    EXPECT_EQ(dlg->GetText(), VexaErrWrapper(3, 2000, 1, 2, 0, 0, QStringLiteral("tripped again")).ToStr(nullptr));
    EXPECT_TRUE(dlg->SoundActive());
    dlg->SetSoundActive(false);
    dlg->hide();
    // The dialog was closed by hand, and a repeat of an error already shown must not open it
    // again.
    panel->OnVexaErrMsg(3, 2000, 1, 2, 0, 0, QStringLiteral("tripped again"));
    EXPECT_FALSE(dlg->isVisible());
    // A hardware error only informs; no request, and so no stop, goes out for it.
    EXPECT_TRUE(capture.Quiet());
}

// ---- Mends -------------------------------------------------------------------

TEST_F(Panel, StuckCounterCostsOneWaitPerPass)
{
    SetOpxSync(1, 0);
    quint32* counter = FileSaver::CounterOf(Desc());
    // Moves the counter without finishing the change, so a reader sees a write in progress and
    // waits. The second increment after the sync puts the counter back in order.
    __atomic_fetch_add(counter, 1u, __ATOMIC_RELEASE);  // a writer that never finishes
    LogCapture log;
    // The log level is lowered for this one sync so that its debug lines are captured, and it is
    // restored before the checks.
    const int threshold = VexaLogger::Threshold();
    VexaLogger::SetThreshold(VexaLogger::LOG_DEBUG);
    panel->SyncToProps();
    VexaLogger::SetThreshold(VexaLogger::LogLevel(threshold));
    __atomic_fetch_add(counter, 1u, __ATOMIC_RELEASE);
    // One copy waited its second; the panel's accessors skipped the rest.
    int waited = 0;
    // Only waits logged from the panel's own methods count. More than one would mean that each
    // accessor waited out its own time limit, which adds up to a long freeze of the display.
    for (const QByteArray& e : log.Entries())
        waited += e.contains("Could not copy property") && e.contains("FileSaveUI::") ? 1 : 0;
    EXPECT_EQ(waited, 1);
    EXPECT_TRUE(log.Has("copies skipped after a copy timed out"));
}

// Works without the fixture, because the fixture binds the panel. Here the cache has a model but
// no saver block, so Init() finds nothing and the calls after it run with no properties behind
// them.
TEST(PanelUnbound, SendsNothingAndNeverCrashes)
{
    IdCache cache{150, 33};
    ASSERT_TRUE(cache.LoadModel(QStringLiteral("small")));
    RequestCapture capture;
    CorvaneScriptedPrompt prompt;
    CorvaneScriptedPrompt::Scope scope(&prompt);
    CorvaneSilentTonePlayer tones;
    CorvaneTonePlayer* before = CorvaneTonePlayer::SetCurrent(&tones);
    {
        // The inner scope ends the panel's life while the silent player is still in force; only
        // then is the earlier player put back.
        LogCapture log;
        const int threshold = VexaLogger::Threshold();
        VexaLogger::SetThreshold(VexaLogger::LOG_DEBUG);
        FileSaveUI panel(&cache);
        EXPECT_FALSE(panel.Init());
        VexaLogger::SetThreshold(VexaLogger::LogLevel(threshold));
        EXPECT_TRUE(log.Has("Could not find a valid FileSaver UUID"));
        panel.SetConnected(true);
        panel.Update();
        panel.SyncToProps();
        panel.RequestStart();
        panel.RequestStop();
        panel.RequestPauseToggle();
        panel.OnDefaultPathClicked(false);
        panel.OnPathFieldChng(QStringLiteral("/x"));
        panel.OnAutoStopEnableChng(true);
        panel.OnAutoStopTimeEdited(QStringLiteral("5"));
        panel.OnFormatChng(FileSaveUI::EDF_PLUS_FORMAT_TEXT);
        panel.OnAutoSegEnableChng(true);
        panel.OnCommentsChng();
        panel.OnToneEnableChng(true);
        panel.OnClearPrevFiles();
        panel.OnToggleDigTrigsVisible();
        panel.OnIP4SyncEnabled(true);
        panel.HandleProcStateChng(1);
        panel.OnVexaErrMsg(1, 2, 1, 0, 0, 0, QStringLiteral("e"));
        panel.SetColorScheme(0);
        // A list of the wrong length is refused, but the list the panel produces must load again
        // even without a saver.
        EXPECT_FALSE(panel.LoadSettings(QStringList{QStringLiteral("one")}));
        EXPECT_TRUE(panel.LoadSettings(panel.SettingsList()));
        QSettings settings(QTemporaryDir().filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
        EXPECT_TRUE(panel.LoadSettings(&settings));
    }
    CorvaneTonePlayer::SetCurrent(before);
    // Checked after the panel is gone, so requests, questions and tones from its destruction would
    // be seen too.
    EXPECT_TRUE(capture.Quiet());
    EXPECT_EQ(prompt.Count(), 0);
    EXPECT_EQ(tones.Count(), 0);
}

// ---- Settings and colours ---------------------------------------------------

class PanelSettings : public PanelHandlers
{
protected:
    void SetUp() override
    {
        // The base fixture must run first, since the tests here work with the bound panel it
        // creates.
        PanelHandlers::SetUp();
        ASSERT_TRUE(dir.isValid());
        settings = std::make_unique<QSettings>(dir.filePath(QStringLiteral("corvane.ini")), QSettings::IniFormat);
    }
    // Declared before the settings so that it is destroyed after them: QSettings may still write
    // its file while it is being destroyed, and the folder has to exist then.
    QTemporaryDir dir;
    std::unique_ptr<QSettings> settings;
};

TEST_F(PanelSettings, SavesTheTwentyKeysButNeverTheSamplePath)
{
    // The key of the file name must stay first, because it is taken out of the expected list by
    // its position below.
    const char* keys[] = {
        CorvaneSettings::FileSaveFileName_KEY,      CorvaneSettings::FileSaveFileNumber_KEY,
        CorvaneSettings::FileSaveAutoIncr_KEY,      CorvaneSettings::FileSaveComments_KEY,
        CorvaneSettings::FileSaveAutoStop_KEY,      CorvaneSettings::FileSaveAutoStopTime_KEY,
        CorvaneSettings::FileSaveAutoStopBaseIdx_KEY, CorvaneSettings::FileSavePlayTone_KEY,
        CorvaneSettings::FileSaveRemoteCtrl_KEY,    CorvaneSettings::FileSaveAutoSegEnabled_KEY,
        CorvaneSettings::FileSaveDisableStopAfter_KEY, CorvaneSettings::FileSaveSyncVideoFile_KEY,
        CorvaneSettings::FileSaveFormat_KEY,        CorvaneSettings::FileSaveAutoSegIncr_KEY,
        CorvaneSettings::FileSaveAutoSegUnits_KEY,  CorvaneSettings::FileSaveShowSyncForm_KEY,
        CorvaneSettings::FileEDFSaveType_KEY,       CorvaneSettings::FileEDFAValue_KEY,
        CorvaneSettings::FileEDFYMinValue_KEY,      CorvaneSettings::FileSaveMuteHwErrorSound_KEY,
    };
    // The fresh form holds the sample path.
    W<QLineEdit>("lineEdit_AutoSegSize")->setText(QStringLiteral("abc"));
    // None of the three number fields holds a usable number now. Saving must put the defaults in
    // their place, 100, 0.0005 and 0.01, instead of zeros or text.
    W<QLineEdit>("lineEdit_EDFValueA")->setText(QString());
    W<QLineEdit>("lineEdit_EDFValueYMin")->setText(QStringLiteral("x"));
    panel->SaveSettings(settings.get());
    QStringList want;
    for (const char* k : keys)
        want << QLatin1String(k);
    // Removed before sorting, while its position is still known. 19 keys remain, since a sample
    // path is not a choice of the user and is left out. Both lists are sorted because the order of
    // the stored keys does not matter.
    want.removeFirst();
    QStringList got = settings->allKeys();
    std::sort(want.begin(), want.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want);
    EXPECT_FLOAT_EQ(settings->value(QLatin1String(CorvaneSettings::FileSaveAutoSegIncr_KEY)).toFloat(), 100.0f);
    EXPECT_FLOAT_EQ(settings->value(QLatin1String(CorvaneSettings::FileEDFAValue_KEY)).toFloat(), 0.0005f);
    EXPECT_FLOAT_EQ(settings->value(QLatin1String(CorvaneSettings::FileEDFYMinValue_KEY)).toFloat(), 0.01f);

    // With a path of the user's own in the field, the twentieth key is written as well.
    W<QLineEdit>("lineEdit_FilePathBase")->setText(QStringLiteral("/data/rec"));
    panel->SaveSettings(settings.get());
    EXPECT_EQ(settings->allKeys().size(), 20);
    EXPECT_EQ(settings->value(QLatin1String(CorvaneSettings::FileSaveFileName_KEY)).toString(),
              QStringLiteral("/data/rec"));
    // Without settings, or before the form exists: nothing.
    LogCapture log;
    panel->SaveSettings(nullptr);
    EXPECT_TRUE(log.Has("QSettings arg was NULL"));
}

TEST_F(PanelSettings, LoadRestoresFormatMuteAndSwitchesStopAfterOff)
{
    panel->SetConnected(true);
    // The saver has a stop-after time of 600 s and the form shows it before loading, so there is a
    // time to remember when the setting switches it off.
    Change([&] { Desc()->autoStopSec = 600; });
    panel->SyncAutoStopItems(Desc());
    settings->setValue(QLatin1String(CorvaneSettings::FileSaveFormat_KEY), 1);
    settings->setValue(QLatin1String(CorvaneSettings::FileSaveMuteHwErrorSound_KEY), true);
    settings->setValue(QLatin1String(CorvaneSettings::FileSaveDisableStopAfter_KEY), true);
    EXPECT_TRUE(panel->LoadSettings(settings.get()));

    EXPECT_EQ(W<QComboBox>("comboBox_Format")->currentText(), FileSaveUI::EDF_PLUS_FORMAT_TEXT);
    EXPECT_FALSE(W<QCheckBox>("checkBox_AutoSegEnable")->isChecked());
    EXPECT_FALSE(W<QCheckBox>("checkBox_AutoSegEnable")->isEnabled());
    EXPECT_TRUE(panel->IsHwErrorSoundMuted());
    EXPECT_FALSE(W<QCheckBox>("checkBox_AutoStopFlag")->isChecked());
    // The loop gathers the three effects from all requests sent, so their order and number are
    // left open. Format, stop-after time and segments are at bytes 24, 28 and 32.
    bool formatSent = false, segmentsOff = false, stopAfterOff = false;
    for (QByteArray r = capture.Next(); !r.isEmpty(); r = capture.Next(300)) {
        formatSent = formatSent || Get32(r, 24) == 1;
        segmentsOff = segmentsOff || Get32(r, 32) == 0;
        stopAfterOff = stopAfterOff || Get32(r, 28) == 0;
    }
    EXPECT_TRUE(formatSent);
    EXPECT_TRUE(segmentsOff);
    EXPECT_TRUE(stopAfterOff);
    // Once the saver has it off, checking the box brings the time back.
    Change([&] { Desc()->autoStopSec = 0; });
    // The block is set to 0 by hand first, as nothing applies the captured request. The switch
    // then restores 600 s, shown as 10.0 minutes.
    panel->OnAutoStopEnableChng(true);
    EXPECT_EQ(W<QLineEdit>("lineEdit_AutoStopTime")->text(), QStringLiteral("10.0"));
    EXPECT_EQ(NextStopAfter(), 600);
}

TEST_F(PanelSettings, AFormatBeyondTheThreeIsTakenAsNevNsx)
{
    panel->SetConnected(true);
    // The box is moved away from index 0 first, so finding it there after loading proves that the
    // panel set it.
    W<QComboBox>("comboBox_Format")->setCurrentIndex(2);
    settings->setValue(QLatin1String(CorvaneSettings::FileSaveFormat_KEY), 7);
    LogCapture log;
    EXPECT_TRUE(panel->LoadSettings(settings.get()));
    EXPECT_EQ(W<QComboBox>("comboBox_Format")->currentIndex(), 0);
    EXPECT_TRUE(W<QCheckBox>("checkBox_AutoSegEnable")->isEnabled());
    EXPECT_TRUE(log.Has("File format [7] in the settings is not a format"));
}

// The processor has a sync role, but no Update() runs, so the settings alone decide about the box.
// A missing key counts as not asked for.
TEST_F(PanelSettings, SyncFormShownAtLoadOnlyWhenAsked)
{
    SetOpxSync(1, 0);
    QWidget* box = W<QWidget>("widget_MultiOpxSync");
    panel->LoadSettings(settings.get());
    EXPECT_TRUE(box->isHidden());
    settings->setValue(QLatin1String(CorvaneSettings::FileSaveShowSyncForm_KEY), true);
    panel->LoadSettings(settings.get());
    EXPECT_FALSE(box->isHidden());
}

TEST_F(PanelSettings, TextFormOfTenEntries)
{
    // Sets up the trigger section first, so the list is taken from a complete form.
    panel->SetupDigTrigUI();
    const QStringList list = panel->SettingsList();
    ASSERT_EQ(list.size(), 10);
    EXPECT_EQ(list[1], QStringLiteral("0"));
    QStringList changed = list;
    // Values in the form in which the panel writes them, because the list read back must match
    // exactly. 42 without its leading zeros would come back as a different text.
    changed[2] = QStringLiteral("0042");
    changed[4] = QStringLiteral("1");
    changed[5] = QStringLiteral("30.0");  // what the stop-after switch shows for a saver at 0
    EXPECT_TRUE(panel->LoadSettings(changed));
    EXPECT_EQ(panel->SettingsList(), changed);
    // Nine and eleven entries are both refused, and the last check shows that a refused list
    // changes nothing in the form.
    EXPECT_FALSE(panel->LoadSettings(changed.mid(1)));
    EXPECT_FALSE(panel->LoadSettings(changed + QStringList{QStringLiteral("extra")}));
    EXPECT_EQ(panel->SettingsList(), changed);
}

TEST_F(PanelSettings, SchemeRecoloursTheTriggerSection)
{
    // The section must exist before the next lines, which reach into it for the status widget.
    panel->SetupDigTrigUI();
    QLabel* toggle = W<QLabel>("label_DigTrigUiTgl");
    QLabel* status = panel->mDigTrigUI->StatusWidget();
    // Scheme 0 has light text and scheme 1 dark text. Both the toggle and the status widget inside
    // the section must follow each switch.
    panel->SetColorScheme(0);
    EXPECT_EQ(toggle->styleSheet(), QStringLiteral("font-size: 10px; color: rgb(220,220,220);"));
    EXPECT_TRUE(status->styleSheet().contains(QStringLiteral("#FF8300"))) << status->styleSheet().toStdString();
    panel->SetColorScheme(1);
    EXPECT_EQ(toggle->styleSheet(), QStringLiteral("font-size: 10px; color: rgb(40,40,40);"));
    EXPECT_TRUE(status->styleSheet().contains(QStringLiteral("#FF6C00")));
    // The small model offers no digital input, so the toggle shows this text, and recolouring
    // leaves it alone.
    EXPECT_EQ(toggle->text(), QStringLiteral("[ No Digital Inputs Found ]"));
}

} // namespace
