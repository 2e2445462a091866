// What the recording page tells the user around outages and late starts,
// in sessions with the simulator (full model): the offline question ends
// with its outage and never stops the next recording; every recording of
// one run tells its own outage; messages that come together stay readable,
// name the processor and front end of each stream and fit the screen, and
// the disk fill time leaves the silent span out; at four times real time
// (the full model without its raw streams) every press of Record starts
// at the press, a Stop during a start is taken, and no stale box comes
// with a recording that runs.
#include "RecordingTestSupport.h"

#include <QApplication>
#include <QFile>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include "CorvaneGUI.h"
#include "CorvaneScriptedPrompt.h"
#include "CorvaneWindowPlacement.h"
#include "Screenshot.h"
#include "StandardDialog.h"
#include "VexaSignalMetadata.h"
#include "VexaSignalSet.h"

namespace {

constexpr quint32 kSecond = 30000;

// The scripted prompt, but the panel's "Recording Error" question shows as
// the program shows it, without blocking, and stays up until it is
// answered or closed.
class HeldQuestions : public CorvaneScriptedPrompt
{
public:
    void Open(QDialog* dialog, std::function<void(int)> answered) override
    {
        if (dialog && dialog->windowTitle() == QLatin1String("Recording Error")) {
            held << dialog;
            CorvaneQtPrompt().Open(dialog, std::move(answered));
            return;
        }
        CorvaneScriptedPrompt::Open(dialog, std::move(answered));
    }
    QList<QPointer<QDialog>> held;
};

class RecordingAlarms : public RecordingSessionFixture
{
protected:
    // The panel's "Recording Error" questions stay up unanswered, as when
    // the user looks away; every other box is answered as scripted.
    HeldQuestions held;
    CorvaneScriptedPrompt::Scope heldScope{&held};

    // One outage of the simulator's data (its clock runs on): returns once
    // it is over.
    void Outage(int ms)
    {
        const auto last = [&] { return sim.Run(QStringLiteral("status")).value(QStringLiteral("outage")).toObject(); };
        const double before = last().value(QStringLiteral("from")).toDouble(-1);
        EXPECT_TRUE(sim.Run(QStringLiteral("fault outage %1").arg(ms)).value(QStringLiteral("ok")).toBool());
        QJsonObject o;
        EXPECT_TRUE(TestUtil::WaitUntil(
            [&] {
                o = last();
                return !o.isEmpty() && o.value(QStringLiteral("from")).toDouble() != before;
            },
            ms + 60000));
    }
    // The report boxes up now, as "title|text": the window's message dialog
    // and every message box shown.
    QStringList ShownReports(RecordingWindow* w) const
    {
        QStringList out;
        if (w->MsgDlg()->isVisible())
            out << w->MsgDlg()->windowTitle() + QLatin1Char('|') + w->MsgDlg()->GetText();
        for (QWidget* up : QApplication::topLevelWidgets())
            if (auto* b = qobject_cast<QMessageBox*>(up))
                if (b->isVisible())
                    out << b->windowTitle() + QLatin1Char('|') + b->text();
        for (QMessageBox* b : w->findChildren<QMessageBox*>())
            if (b->isVisible() && !b->isWindow())
                out << b->windowTitle() + QLatin1Char('|') + b->text();
        return out;
    }
    // Every report so far: those up now and those the prompt answered.
    QStringList AllReports(RecordingWindow* w) const
    {
        QStringList out = ShownReports(w);
        for (const CorvaneScriptedPrompt::Question& q : held.Questions())
            out << q.title + QLatin1Char('|') + q.text;
        return out;
    }
    quint32 StartTime() const
    {
        return static_cast<const volatile VexaRecordingTrialDescriptor*>(core->MainFileSaver()->TrialDesc())->startTime;
    }
    QString Label(RecordingWindow* w, const char* name) const
    {
        auto* l = w->FileSavePanel()->findChild<QLabel*>(QLatin1String(name));
        return l ? l->text() : QString();
    }
    void Record(RecordingWindow* w)
    {
        ASSERT_TRUE(TestUtil::WaitUntil([&] { return Button(w, "btn_Start")->isEnabled(); }, 30000))
            << Label(w, "label_CtrlsWarning").toStdString();
        ASSERT_TRUE(Press(w, "btn_Start"));
        ASSERT_TRUE(WaitStatus(Corvane::RecRecording));
    }
    void Stop(RecordingWindow* w)
    {
        ASSERT_TRUE(TestUtil::WaitUntil([&] { return Button(w, "btn_Stop")->isEnabled(); }, 10000));
        ASSERT_TRUE(Press(w, "btn_Stop"));
        ASSERT_TRUE(WaitStatus(Corvane::RecStopped));
    }
    // Closes the window's message dialog as a user does, with OK.
    void CloseMessages(RecordingWindow* w)
    {
        if (w->MsgDlg()->isVisible())
            w->MsgDlg()->OnOkButtonClicked();
    }
};

// The instrument drops out for 5 s during a recording and comes back: the
// question whether to stop goes once the instrument is back, and the next
// recording runs to its own Stop even when the old question is answered
// with its default, "Stop Recording", after it started.
TEST_F(RecordingAlarms, TheOfflineQuestionEndsWithItsOutageAndNeverStopsTheNextRecording)
{
    RecordingWindow* w = Page();
    OpenPage(w);
    Record(w);
    ASSERT_TRUE(WaitElapsed(1500));
    Outage(5000);
    ASSERT_FALSE(held.held.isEmpty()) << "no offline question";
    QPointer<QDialog> question = held.held.first();
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return server->ProcIsRunning(1); }, 30000));
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return !question || !question->isVisible(); }, 5000))
        << "the question outlived the outage";
    Stop(w);
    ASSERT_TRUE(w->FileSavePanel()->RequestTrialPathChng(data.filePath(QStringLiteral("second"))));
    ASSERT_TRUE(WaitPath(data.filePath(QStringLiteral("second"))));
    Record(w);
    const quint32 second = StartTime();
    if (auto* box = qobject_cast<QMessageBox*>(question.data()))
        if (box->isVisible() && box->defaultButton())
            box->defaultButton()->click();
    EXPECT_FALSE(WaitStatus(Corvane::RecStopped, 8000)) << "the old question stopped the new recording";
    EXPECT_EQ(StartTime(), second);
    Stop(w);
}

// Three recordings in one run of Corvane, each with an outage: each tells
// the user that an instrument appears unavailable, not only the first.
TEST_F(RecordingAlarms, EveryRecordingOfOneRunTellsItsOutage)
{
    RecordingWindow* w = Page();
    OpenPage(w);
    const QString unavailable = QStringLiteral("One or more instruments appears to be unavailable");
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        const QString base = data.filePath(QStringLiteral("outage%1").arg(n));
        ASSERT_TRUE(w->FileSavePanel()->RequestTrialPathChng(base));
        ASSERT_TRUE(WaitPath(base));
        CloseMessages(w);
        Record(w);
        ASSERT_TRUE(WaitElapsed(1500));
        Outage(3000);
        EXPECT_TRUE(log->Has(unavailable.toUtf8(), 10000));
        EXPECT_EQ(log->Count(unavailable.toUtf8()), n);
        EXPECT_TRUE(TestUtil::WaitUntil([&] { return ShownReports(w).join('\n').contains(unavailable); }, 10000))
            << ShownReports(w).join(QLatin1Char('\n')).toStdString();
        Stop(w);
    }
}

// An outage with spike previews of two channels of each front end
// published: the recording's error and the stream report are both still
// readable 10 s later, each stream line names its processor and front end
// and none repeats, the box fits the screen at a readable width, and the
// disk fill time goes on from the rate before the outage.
TEST_F(RecordingAlarms, AnOutagesMessagesStayReadableAndTheFillTimeHolds)
{
    VexaSignalSet set(server, VexaSignalSet::NoneSelected, QList<quint32>());
    set.Update(true);
    QHash<quint32, int> perSource;
    QList<quint32> previews;
    for (const VexaSignalMetadata* md : set.Signals())
        if (md->mTypeLabel == QLatin1String("SpkPreview") && perSource[md->mSourceGUID & 0xFFFF0000u]++ < 2)
            previews << md->mGUID;
    ASSERT_GE(previews.size(), 4);
    for (quint32 p : previews)
        set.SetPublished(p, true);

    RecordingWindow* w = Page();
    OpenPage(w);
    Record(w);
    ASSERT_TRUE(WaitElapsed(4000));
    // The fill time shown once the rate is known, in seconds.
    const auto fillSeconds = [&]() -> double {
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("^about ([0-9.]+) (sec|min|hrs|days)$")).match(Label(w, "label_RemTime"));
        if (!m.hasMatch())
            return -1;
        const double unit = m.captured(2) == "sec" ? 1 : m.captured(2) == "min" ? 60 : m.captured(2) == "hrs" ? 3600 : 86400;
        return m.captured(1).toDouble() * unit;
    };
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return fillSeconds() > 0; }, 20000)) << Label(w, "label_RemTime").toStdString();
    const double before = fillSeconds();

    Outage(5000);
    const QString recError = QStringLiteral("It is recommended that you stop the current recording");
    const QString streamError = QStringLiteral("packets dropped");
    EXPECT_TRUE(TestUtil::WaitUntil(
        [&] {
            w->UpdateStreamStatus();
            const QString all = ShownReports(w).join('\n');
            return all.contains(recError) && all.contains(streamError);
        },
        15000))
        << ShownReports(w).join(QLatin1Char('\n')).toStdString();
    TestUtil::WaitUntil([] { return false; }, 10000);
    const QString shown = ShownReports(w).join(QLatin1Char('\n'));
    EXPECT_TRUE(shown.contains(recError)) << shown.toStdString();
    EXPECT_TRUE(shown.contains(streamError)) << shown.toStdString();
    // The stream lines: one per stream kind of a front end, each naming them.
    QStringList lines;
    for (QString part : QString(shown).remove(QRegularExpression(QStringLiteral("</?font[^>]*>")))
                            .split(QRegularExpression(QStringLiteral("<br>|\\n"))))
        if (part.contains(streamError))
            lines << part.trimmed().remove(QRegularExpression(QStringLiteral(",$|^Stream: ")));
    ASSERT_FALSE(lines.isEmpty());
    QStringList repeated, unnamed;
    const QRegularExpression named(QStringLiteral("Processor 1\\b.*\\b[A-D]-[0-9]\\b"));
    for (const QString& line : qAsConst(lines)) {
        if (lines.count(line) > 1 && !repeated.contains(line))
            repeated << line;
        if (!line.contains(named))
            unnamed << line;
    }
    EXPECT_TRUE(repeated.isEmpty()) << repeated.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(QLatin1Char('\n')).toStdString();
    StandardDialog* msg = w->MsgDlg();
    ASSERT_TRUE(msg->isVisible());
    const QRect screen = CorvaneWindowPlacement::AvailableArea(msg);
    EXPECT_TRUE(screen.contains(msg->frameGeometry()));
    EXPECT_LE(msg->width(), 800) << "the box does not wrap its text";
    TestUtil::Screenshot(msg, QStringLiteral("recording-outage-messages"));

    // The rate leaves the silent span out: the fill time is still about
    // what it was before the outage.
    ASSERT_TRUE(WaitStatus(Corvane::RecRecording));
    TestUtil::WaitUntil([] { return false; }, 3000);
    const double after = fillSeconds();
    EXPECT_GT(after, before / 3) << Label(w, "label_RemTime").toStdString() << " before: " << before << " s";
    EXPECT_LT(after, before * 3) << Label(w, "label_RemTime").toStdString() << " before: " << before << " s";
    Stop(w);
}

// At four times real time, the simulator's streams shared by four threads,
// with the rings the main program gives its streams. The full model's raw
// streams are off: at this rate they alone are about 480,000 packets a
// second, more than a loaded two-core host takes in (how the intake keeps
// up under load is the benchmarks' to measure). The clock, and so the
// ticks a start and a Stop take, run as fast with the streams that are
// left, about 18,000 packets a second.
class RecordingFast : public RecordingAlarms
{
protected:
    void SetUp() override
    {
        ringMsec = CorvaneGUI::StreamBufferMsec;
        QFile in(TestUtil::SourcePath(QStringLiteral("simulator/models/full.json")));
        QFile out(data.filePath(QStringLiteral("fast.json")));
        ASSERT_TRUE(in.open(QIODevice::ReadOnly)) << in.fileName().toStdString();
        const QByteArray text = in.readAll().replace("\"rawOn\": 1", "\"rawOn\": 0");
        ASSERT_TRUE(out.open(QIODevice::WriteOnly) && out.write(text) == text.size());
        out.close();
        modelPath = out.fileName();
        RecordingAlarms::SetUp();
    }
    QStringList SimulatorArgs() const override
    {
        return {QStringLiteral("--model"), modelPath,
                QStringLiteral("--mode"), QStringLiteral("localhost"),
                QStringLiteral("--clock-rate"), QStringLiteral("4"),
                QStringLiteral("--send-threads"), QStringLiteral("4")};
    }
    QString modelPath;
};

// Ten presses of Record each start within a second of processor time of
// the press; a Stop pressed while a start is under way is taken; no box
// says that a recording did not start, or could not be completed, while it
// runs or after it closed whole.
TEST_F(RecordingFast, EveryPressStartsAtThePressAndAStopDuringTheStartIsTaken)
{
    RecordingWindow* w = Page();
    OpenPage(w);
    const QRegularExpression stale(QStringLiteral("did not start|Could not trim|Could not complete"));
    for (int n = 1; n <= 10; ++n) {
        SCOPED_TRACE(n);
        const QString base = data.filePath(QStringLiteral("try%1").arg(n, 4, 10, QLatin1Char('0')));
        ASSERT_TRUE(w->FileSavePanel()->RequestTrialPathChng(base));
        ASSERT_TRUE(WaitPath(base));
        ASSERT_TRUE(TestUtil::WaitUntil([&] { return Button(w, "btn_Start")->isEnabled(); }, 30000));
        const quint32 pressed = server->ProcClock(1);
        ASSERT_TRUE(Press(w, "btn_Start"));
        ASSERT_TRUE(WaitStatus(Corvane::RecRecording, 15000)) << AllReports(w).join('\n').toStdString();
        const quint32 start = StartTime();
        EXPECT_LE(qAbs(qint32(start - pressed)), qint32(kSecond)) << "pressed at " << pressed << ", started at " << start;
        ASSERT_TRUE(TestUtil::WaitUntil([&] { return server->ProcClock(1) - start > 4 * kSecond; }, 10000));
        Stop(w);
        TestUtil::WaitUntil([] { return false; }, 300);
        EXPECT_FALSE(AllReports(w).join('\n').contains(stale)) << AllReports(w).join('\n').toStdString();
    }

    // Stop while the start is being taken.
    const QString base = data.filePath(QStringLiteral("stopped"));
    ASSERT_TRUE(w->FileSavePanel()->RequestTrialPathChng(base));
    ASSERT_TRUE(WaitPath(base));
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return Button(w, "btn_Start")->isEnabled(); }, 30000));
    ASSERT_TRUE(Press(w, "btn_Start"));
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return Button(w, "btn_Stop")->isEnabled(); }, 10000));
    ASSERT_TRUE(Press(w, "btn_Stop"));
    EXPECT_TRUE(WaitStatus(Corvane::RecStopped, 5000));
    EXPECT_FALSE(TestUtil::WaitUntil([&] { return Status() != Corvane::RecStopped; }, 5000))
        << "the recording started after its Stop";
    EXPECT_FALSE(AllReports(w).join('\n').contains(stale)) << AllReports(w).join('\n').toStdString();
}

} // namespace
