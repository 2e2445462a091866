// The EDF+ dialogs. The conversion dialog: which file kinds it offers for
// a chosen file, the base name and destination it derives, when Convert is
// enabled, and a real recording of the writer converted through it to an
// EDF+ file that EDFlib opens, with the progress window showing the
// converter's texts. The merge dialog: how it counts a recording's EDF+
// files, when Merge is enabled, the merge of a real recording's events into
// copies beside its files, and the replacement of the originals by the
// copies. Every file and message box is answered by the scripted prompt.
#include "ConvertProgress.h"
#include "EdfNevMergeUI.h"
#include "CorvaneScriptedPrompt.h"
#include "NevNxxConvert.h"
#include "Nxx2EdfUI.h"
#include "RecFileTestUtil.h"
#include "RecWriterRig.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <edflib.h>

namespace {

// Creates an empty file, or empties one that exists. That is enough where a dialog goes by file
// names. A failed assertion leaves just this helper and not the calling test.
void Touch(const QString& path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
}

// The check boxes are named after their kind, such as checkBox_ns5; a kind the form lacks gives
// null.
QCheckBox* Box(QDialog& d, const QString& kind)
{
    return d.findChild<QCheckBox*>("checkBox_" + kind);
}

// Collects in the order of mValidExt, whatever order the files were found in, so expected lists
// must follow it: ns2, ns5, nev, nf2. A box counts when it is both enabled and checked.
QStringList Checked(QDialog& d)
{
    QStringList out;
    for (const QString& kind : Nxx2EdfUI::mValidExt) {
        QCheckBox* b = Box(d, kind);
        if (b && b->isEnabled() && b->isChecked())
            out << kind;
    }
    return out;
}

// The status texts a progress window's label paints, in order, each once.
class PaintedStatus : public QObject
{
public:
    QStringList texts;
    // Meant to be installed on the application, so it sees the events of all widgets and has to
    // pick out paints of the progress window's label. A repaint with an unchanged text is dropped
    // by comparing it with the last entry. Returning false lets the event go on to its widget.
    bool eventFilter(QObject* o, QEvent* e) override
    {
        auto* label = qobject_cast<QLabel*>(o);
        if (e->type() == QEvent::Paint && label && label->objectName() == "label" &&
            qobject_cast<ConvertProgress*>(label->window()) && (texts.isEmpty() || texts.last() != label->text()))
            texts << label->text();
        return false;
    }
};

class ConversionDialog : public ::testing::Test
{
protected:
    CorvaneScriptedPrompt prompt;
    // Refers to prompt, so it is declared after it: members are destroyed in reverse order, and
    // the scope is gone before the prompt it points to.
    CorvaneScriptedPrompt::Scope scope{&prompt};
    QTemporaryDir dir;

    // The dialog's paths are compared as strings, so the expected ones need the platform's
    // separators.
    QString Path(const QString& name) { return QDir::toNativeSeparators(dir.filePath(name)); }
    void ChooseSource(Nxx2EdfUI& d, const QString& path)
    {
        // The answer is queued first, because the click opens the file dialog and does not return
        // before it is answered. An empty list stands for a dialog the user cancelled.
        prompt.AnswerFiles(path.isEmpty() ? QStringList() : QStringList{path});
        d.findChild<QPushButton*>("btn_Source")->click();
    }
    void ChooseDestination(Nxx2EdfUI& d, const QString& path)
    {
        // The directory dialog draws its answer from the same queue as the file dialog, so answers
        // must be queued in the order of the clicks.
        prompt.AnswerFiles(path.isEmpty() ? QStringList() : QStringList{path});
        d.findChild<QPushButton*>("btn_Destination")->click();
    }
    QPushButton* Convert(Nxx2EdfUI& d) { return d.findChild<QPushButton*>("pushButton_convert"); }
};

} // namespace

TEST_F(ConversionDialog, FormAndFreshState)
{
    Nxx2EdfUI d(nullptr);
    EXPECT_EQ(d.size(), QSize(575, 444));
    EXPECT_EQ(d.windowTitle(), "Convert Nxx/NEV to EDF+");
    EXPECT_FALSE(d.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(d.findChild<QLineEdit*>("lineEdit_Source")->text().isEmpty());
    EXPECT_TRUE(d.findChild<QLineEdit*>("lineEdit_Destination")->text().isEmpty());
    EXPECT_EQ(d.findChild<QLabel*>("label_FileNameField_2")->text(), "              Source:");
    EXPECT_EQ(Box(d, "nf6")->text(), ".nf6 (7500 Samples/Sec)");
    EXPECT_EQ(Nxx2EdfUI::mValidExt.size(), 12);
    for (const QString& kind : Nxx2EdfUI::mValidExt) {
        ASSERT_TRUE(Box(d, kind)) << kind.toStdString();
        EXPECT_FALSE(Box(d, kind)->isEnabled());
        EXPECT_FALSE(Box(d, kind)->isChecked());
    }
    EXPECT_FALSE(Convert(d)->isEnabled());
    // Building the dialog must not ask the user anything.
    EXPECT_EQ(prompt.Count(), 0);
}

// The kinds offered, the lists, the EDF+ file and the Convert button for a
// chosen file and destination.
TEST_F(ConversionDialog, KindsBaseNameDestinationAndEnabling)
{
    // The names are chosen to be awkward: "rec.001" has a dot inside its base, so the cut must be
    // made at the last dot, and "plain" has none at all.
    ASSERT_TRUE(QDir(dir.path()).mkpath("run.2") && QDir(dir.path()).mkpath("out") && QDir(dir.path()).mkpath("only"));
    for (const char* f : {"run.2/rec.001.ns5", "run.2/rec.001.nev", "run.2/rec.001.nf2", "run.2/plain", "run.2/plain.ns2",
                          "run.2/ev.nev", "only/rec.nev"})
        Touch(dir.filePath(f));
    const QString data = Path("run.2") + QDir::separator();
    const QString out = Path("out");
    const struct
    {
        const char* name;
        QString source, dest;
        QString shown;
        QStringList kinds;
        // The chosen continuous files in the order of the kinds. The event file is kept apart, in
        // nev.
        QStringList nxx;
        QString nev;
        QString edf;
        // True in just the rows that also have an EDF+ path: Convert needs a destination and at
        // least one continuous file, and an event file alone is not enough.
        bool convert;
    } rows[] = {
        {"ns5, nf2 and nev", data + "rec.001.ns5", out, data + "rec.001.n??", {"ns5", "nev", "nf2"},
         {data + "rec.001.ns5", data + "rec.001.nf2"}, data + "rec.001.nev", out + "/rec.001.edf", true},
        {"any file of the recording", data + "rec.001.nev", out, data + "rec.001.n??", {"ns5", "nev", "nf2"},
         {data + "rec.001.ns5", data + "rec.001.nf2"}, data + "rec.001.nev", out + "/rec.001.edf", true},
        {"destination ending in a separator", data + "rec.001.ns5", out + "/", data + "rec.001.n??",
         {"ns5", "nev", "nf2"}, {data + "rec.001.ns5", data + "rec.001.nf2"}, data + "rec.001.nev",
         out + "/rec.001.edf", true},
        {"no destination yet", data + "rec.001.ns5", "", data + "rec.001.n??", {"ns5", "nev", "nf2"},
         {data + "rec.001.ns5", data + "rec.001.nf2"}, data + "rec.001.nev", "", false},
        // A dot in a folder name does not end the base.
        {"a name without a dot is the whole base", data + "plain", out, data + "plain.n??", {"ns2"},
         {data + "plain.ns2"}, "", out + "/plain.edf", true},
        {"event file alone", data + "ev.nev", out, data + "ev.n??", {"nev"}, {}, data + "ev.nev", "", false},
        {"nothing beside it", data + "none.ns5", out, data + "none.n??", {}, {}, "", "", false},
    };
    // A new dialog for each row, so no source, list or directory is left over from the row before.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        Nxx2EdfUI d(nullptr);
        ChooseSource(d, r.source);
        if (!r.dest.isEmpty())
            ChooseDestination(d, r.dest);
        EXPECT_EQ(d.findChild<QLineEdit*>("lineEdit_Source")->text(), r.shown);
        EXPECT_EQ(Checked(d), r.kinds);
        // Goes through all kinds, so a box enabled without a matching file is caught as well.
        for (const QString& kind : Nxx2EdfUI::mValidExt)
            EXPECT_EQ(Box(d, kind)->isEnabled(), r.kinds.contains(kind)) << kind.toStdString();
        EXPECT_EQ(d.NxxFiles(), r.nxx);
        EXPECT_EQ(d.NevFile(), r.nev);
        EXPECT_EQ(d.DestFile(), r.edf);
        EXPECT_EQ(Convert(d)->isEnabled(), r.convert);
        EXPECT_EQ(d.findChild<QLineEdit*>("lineEdit_Destination")->text(), r.dest);
    }
    // The questions as asked.
    const auto q = prompt.Questions();
    // The prompt collects the questions of all rows. The first two belong to the first row, where
    // the source is chosen before the destination; the size check guards the indexing.
    ASSERT_GE(q.size(), 2);
    EXPECT_EQ(q[0].kind, CorvaneScriptedPrompt::OpenFile);
    EXPECT_EQ(q[0].title, "Open save file");
    EXPECT_EQ(q[0].dir, "/temp");
    EXPECT_EQ(q[0].filter, "Corvane save files (*.ns? *.nf? *.nev);;All Files (*)");
    EXPECT_EQ(q[1].kind, CorvaneScriptedPrompt::Directory);
    EXPECT_EQ(q[1].title, "Select Output Directory");
    EXPECT_EQ(q[1].dir, QDir::currentPath());
}

TEST_F(ConversionDialog, ChecksCancelledDialogsAndOrder)
{
    for (const char* f : {"rec.ns2", "rec.ns5", "rec.nev", "other.ns5"})
        Touch(dir.filePath(f));
    Nxx2EdfUI d(nullptr);
    ChooseSource(d, Path("rec.ns5"));
    ChooseDestination(d, dir.path());
    ASSERT_TRUE(Convert(d)->isEnabled());
    EXPECT_EQ(d.NxxFiles(), QStringList({Path("rec.ns2"), Path("rec.ns5")}));

    // Unchecking and checking again moves the file to the end.
    Box(d, "ns2")->setChecked(false);
    EXPECT_EQ(d.NxxFiles(), QStringList({Path("rec.ns5")}));
    Box(d, "ns2")->setChecked(true);
    EXPECT_EQ(d.NxxFiles(), QStringList({Path("rec.ns5"), Path("rec.ns2")}));
    // The event file is a single path and not part of the list, so its box empties and restores it
    // without touching the order of the others.
    Box(d, "nev")->setChecked(false);
    EXPECT_TRUE(d.NevFile().isEmpty());
    Box(d, "nev")->setChecked(true);
    EXPECT_EQ(d.NevFile(), Path("rec.nev"));

    // A cancelled file dialog changes nothing.
    ChooseSource(d, "");
    // Not only the button but also the base of the earlier choice must survive the cancelled
    // dialog.
    EXPECT_EQ(d.SourceBase(), Path("rec"));
    EXPECT_TRUE(Convert(d)->isEnabled());

    // A cancelled directory dialog empties the directory but keeps the line
    // and the button; the next source choice then disables Convert.
    ChooseDestination(d, "");
    EXPECT_TRUE(d.DestDir().isEmpty());
    EXPECT_EQ(d.findChild<QLineEdit*>("lineEdit_Destination")->text(), dir.path());
    EXPECT_TRUE(Convert(d)->isEnabled());
    ChooseSource(d, Path("other.ns5"));
    EXPECT_FALSE(Convert(d)->isEnabled());

    // Cancel closes the dialog.
    d.show();
    d.findChild<QPushButton*>("pushButton_cancel")->click();
    EXPECT_FALSE(d.isVisible());
}

TEST_F(ConversionDialog, EveryKindUncheckedRunsEmptyAndReportsTheConvertersError)
{
    Touch(dir.filePath("rec.ns5"));
    Nxx2EdfUI d(nullptr);
    ChooseSource(d, Path("rec.ns5"));
    ChooseDestination(d, dir.path());
    Box(d, "ns5")->setChecked(false);
    // Unchecking a box does not disable the button, so a run with nothing selected is possible and
    // has to end in a message from the converter.
    EXPECT_TRUE(Convert(d)->isEnabled());
    EXPECT_TRUE(d.NxxFiles().isEmpty());
    // The click below does not return until the message box is closed, so its answer must be ready
    // beforehand.
    prompt.Answer(QMessageBox::Ok);
    d.show();
    Convert(d)->click();
    const auto q = prompt.Last();
    EXPECT_EQ(q.kind, CorvaneScriptedPrompt::Dialog);
    EXPECT_EQ(q.title, "Corvane Conversion to EDF+");
    EXPECT_EQ(q.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    // The expected text is fetched from the converter by its code, -9, so new wording would not
    // break the test. The next check makes sure that two empty strings don't count as a match.
    EXPECT_EQ(q.text, QString::fromStdString(NevNxxConvert::getTextErrorMessage(-9, "")));
    EXPECT_FALSE(q.text.isEmpty());
    EXPECT_FALSE(QFile::exists(dir.filePath("rec.edf")));
    // The dialog closes after a failed run just as after a good one.
    EXPECT_FALSE(d.isVisible());
}

TEST_F(ConversionDialog, AnUnreadableContinuousFileFailsWithTheAdditionCode)
{
    Touch(dir.filePath("rec.ns5"));  // empty: no header
    Nxx2EdfUI d(nullptr);
    ChooseSource(d, Path("rec.ns5"));
    ChooseDestination(d, dir.path());
    prompt.Answer(QMessageBox::Ok);
    // The dialog offers files by name and so accepts the empty one. That it has no header comes
    // out in the converter, which reports -22.
    Convert(d)->click();
    EXPECT_EQ(prompt.Last().text, QString::fromStdString(NevNxxConvert::getTextErrorMessage(-22, "")));
    EXPECT_EQ(prompt.Last().text, "An Unknown Error Has Occurred!");
}

TEST_F(ConversionDialog, StatusCallbackDrivesTheProgressWindow)
{
    ConvertProgress p(nullptr);
    auto* label = p.findChild<QLabel*>("label");
    auto* bar = p.findChild<QProgressBar*>("progressBar");
    // The progress window is the callback's context. A call without one must return before using
    // it.
    Nxx2EdfUI::MergeStatusUpdate(nullptr, "ignored", 50);  // no context: nothing
    // Text and percentage work independently: the -1 call still sets the text, and an empty text
    // leaves the label as it is.
    Nxx2EdfUI::MergeStatusUpdate(&p, "Writing x.edf", -1);
    EXPECT_EQ(label->text(), "Writing x.edf");
    Nxx2EdfUI::MergeStatusUpdate(&p, "", 40);
    EXPECT_EQ(label->text(), "Writing x.edf");
    // Qt shows a bar whose minimum and maximum are both 0 as a busy indicator. It takes no value
    // until SetMinMaxPercent() gives it a range.
    EXPECT_EQ(bar->maximum(), 0);  // no range given: stays busy
    p.SetMinMaxPercent(0, 100);
    Nxx2EdfUI::MergeStatusUpdate(&p, "", 40);
    EXPECT_EQ(bar->value(), 40);
    // 101 lies above the range that was set, so the bar stays at 40 instead of jumping to its end.
    Nxx2EdfUI::MergeStatusUpdate(&p, "", 101);
    EXPECT_EQ(bar->value(), 40);
}

// A recording of the writer (NSx and NEV, two segments) converted through
// the dialog.
TEST_F(ConversionDialog, RecordingBecomesEdfPlusThatEdflibOpens)
{
    Rig rig;
    // The two raw channels and the LFP channel are the three signals EDFlib must report at the
    // end; the spike source supplies events for the NEV file.
    rig.selected = {rig.raw | 0, rig.raw | 1, rig.lfp | 0, rig.spike, rig.legacy};
    rig.Make();
    ASSERT_TRUE(rig.w->Initialize());
    const quint32 t0 = 30000;
    rig.sent = t0;
    // Data is sent up to t0 + 1200 before a start at t0 + 600 is requested, so the start tick lies
    // inside data that is already there.
    rig.SendUntil(t0 + 1200);
    quint32 start = t0 + 600;
    bool ok = false;
    ASSERT_GT(rig.w->StartFiles(&start, &ok), 0);
    ASSERT_TRUE(ok);
    // The writer is drained after each step of 600 ticks. The loop runs to t0 + 9000, past the
    // stop at t0 + 8400, so the stop too falls inside data already sent.
    for (quint32 t = t0 + 1200; t <= t0 + 9000; t += 600) {
        rig.SendUntil(t);
        rig.Drain();
    }
    quint32 stop = t0 + 8400;
    rig.w->CloseFiles(&stop, &ok);
    ASSERT_TRUE(ok && rig.errors.isEmpty()) << rig.errors.join("; ").toStdString();

    // A directory apart from the recording's own, so the path checked below can come only from the
    // chosen destination.
    QTemporaryDir out;
    Nxx2EdfUI d(nullptr);
    ChooseSource(d, rig.Path(".ns5"));
    ChooseDestination(d, out.path());
    EXPECT_EQ(Checked(d), QStringList({"ns2", "ns5", "nev"}));
    ASSERT_TRUE(Convert(d)->isEnabled());
    const QString edfPath = QDir(out.path()).filePath("datafile0003.edf");
    EXPECT_EQ(d.DestFile(), edfPath);

    // While the box shows: the progress window is up, busy, and shows the
    // converter's last text.
    QString statusAtEnd;
    // Filled in while the result box is open and checked after the click. They start as false, so
    // the test fails if the progress window is not found.
    bool busy = false, shown = false;
    // Runs inside Convert's click, after the converter has finished and before the progress window
    // is hidden. Its state can be seen at no later point, so it is copied out here.
    prompt.AnswerWith([&](QDialog* box) {
        if (auto* p = d.findChild<ConvertProgress*>()) {
            shown = p->isVisible();
            statusAtEnd = p->findChild<QLabel*>("label")->text();
            auto* bar = p->findChild<QProgressBar*>("progressBar");
            busy = bar->minimum() == 0 && bar->maximum() == 0;
            EXPECT_EQ(p->windowTitle(), "Convert Nxx/NEV to EDF+");
            EXPECT_EQ(p->findChild<QGroupBox*>("groupBox")->title(), "");
            // The result's box covers none of it.
            EXPECT_FALSE(box->frameGeometry().intersects(p->frameGeometry()));
        }
        // The conversion dialog itself is hidden before the result appears.
        EXPECT_FALSE(d.isVisible());
        static_cast<QMessageBox*>(box)->button(QMessageBox::Ok)->click();
        return int(QMessageBox::Ok);
    });
    PaintedStatus painted;
    // Installed on the application, so it catches the progress window whenever the dialog creates
    // it. It is removed straight after the click, and later paints can't add to the list.
    qApp->installEventFilter(&painted);
    d.show();
    Convert(d)->click();
    qApp->removeEventFilter(&painted);

    EXPECT_EQ(prompt.Last().text, "Conversion completed with no errors!");
    EXPECT_TRUE(shown);
    EXPECT_TRUE(busy);
    EXPECT_EQ(statusAtEnd, "Conversion Complete");
    // Every step painted while the converter ran.
    EXPECT_EQ(painted.texts, QStringList({"Verifiying Files", "Writing " + edfPath, "Conversion Complete"}))
        << painted.texts.join(" | ").toStdString();
    EXPECT_FALSE(d.isVisible());
    // The progress window is hidden but stays a child of the dialog. This must hold before the
    // next line dereferences the pointer.
    ASSERT_TRUE(d.findChild<ConvertProgress*>());
    EXPECT_FALSE(d.findChild<ConvertProgress*>()->isVisible());

    edf_hdr_struct hdr{};
    // EDFlib returns 0 on success and puts its error code into filetype on failure, which is why
    // that field is printed.
    ASSERT_EQ(edfopen_file_readonly(edfPath.toLocal8Bit().constData(), &hdr, EDFLIB_READ_ALL_ANNOTATIONS), 0)
        << "EDFlib " << hdr.filetype;
    EXPECT_EQ(hdr.filetype, EDFLIB_FILETYPE_EDFPLUS);
    EXPECT_EQ(hdr.edfsignals, 3);  // two raw channels and one LFP channel
    EXPECT_GT(hdr.datarecords_in_file, 0);
    EXPECT_GT(hdr.annotations_in_file, 1);
    edfclose_file(hdr.handle);
}

// ---- The merge dialog ----

namespace {

// The same arrangement as ConversionDialog for the merge dialog: the answer is queued before the
// click that needs it, and an empty path plays a cancelled dialog.
class MergeDialog : public ::testing::Test
{
protected:
    CorvaneScriptedPrompt prompt;
    CorvaneScriptedPrompt::Scope scope{&prompt};
    QTemporaryDir dir;

    QString Path(const QString& name) { return QDir::toNativeSeparators(dir.filePath(name)); }
    void ChooseSource(EdfNevMergeUI& d, const QString& path)
    {
        prompt.AnswerFiles(path.isEmpty() ? QStringList() : QStringList{path});
        d.findChild<QPushButton*>("btn_Source")->click();
    }
    void ChooseDestination(EdfNevMergeUI& d, const QString& path)
    {
        prompt.AnswerFiles(path.isEmpty() ? QStringList() : QStringList{path});
        d.findChild<QPushButton*>("btn_Destination")->click();
    }
    QPushButton* Merge(EdfNevMergeUI& d) { return d.findChild<QPushButton*>("pushButton_merge"); }
    QString Source(EdfNevMergeUI& d) { return d.findChild<QLineEdit*>("lineEdit_Source")->text(); }
};

void WriteText(const QString& path, const QByteArray& text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

// A missing file and an empty one both give an empty array, so the tests ask QFile::exists() where
// the difference matters.
QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST_F(MergeDialog, CountsFilesUpToTheFirstMissingOneAndEnablesMergeWithADestination)
{
    EdfNevMergeUI fresh(nullptr);
    EXPECT_EQ(fresh.size(), QSize(572, 202));
    EXPECT_EQ(fresh.windowTitle(), "Merge Nev into EDF+");
    EXPECT_FALSE(Merge(fresh)->isEnabled());
    EXPECT_TRUE(Source(fresh).isEmpty());

    // "rec" is complete with three parts, "gap" lacks gap_2 so that gap_3 must not be counted,
    // "lone" has no event file, and "one" has a single part.
    for (const char* f : {"rec.nev", "rec.edf", "rec_1.edf", "rec_2.edf", "gap.nev", "gap.edf", "gap_1.edf",
                          "gap_3.edf", "lone.edf", "one.nev", "one.edf"})
        Touch(dir.filePath(f));
    const struct
    {
        const char* name;
        const char* chosen;
        const char* base;
        // Counts base.edf, base_1.edf, base_2.edf and so on up to the first gap; 0 when the event
        // file is missing.
        int count;
        bool shown;
    } rows[] = {
        {"the event file", "rec.nev", "rec", 3, true},
        {"the first EDF+ file", "rec.edf", "rec", 3, true},
        {"a follower is a base of its own: no rec_1.nev", "rec_1.edf", "rec_1", 0, false},
        {"the count stops at the first missing part", "gap.nev", "gap", 2, true},
        {"no event file", "lone.edf", "lone", 0, false},
        {"one file", "one.edf", "one", 1, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EdfNevMergeUI d(nullptr);
        ChooseSource(d, Path(r.chosen));
        // The base is set even when the choice is of no use, as with "lone", where the source line
        // stays empty.
        EXPECT_EQ(d.SourceBase(), Path(r.base));
        EXPECT_EQ(Source(d), r.shown ? Path(r.base) + ".nev/.[_#]edf" : QString());
        EXPECT_EQ(d.EdfFiles().size(), r.count);
        EXPECT_FALSE(Merge(d)->isEnabled());  // no destination yet
        ChooseDestination(d, dir.path());
        // The destination is the same for all rows, so the number of files alone decides here.
        EXPECT_EQ(Merge(d)->isEnabled(), r.count > 0);
    }
    EdfNevMergeUI d(nullptr);
    // Counting also rebuilds the list: EdfFiles() holds the paths just counted, and a base with no
    // files leaves it empty.
    EXPECT_EQ(d.GetNumberEdfFiles(Path("rec")), 3);
    EXPECT_EQ(d.EdfFiles(), QStringList({Path("rec.edf"), Path("rec_1.edf"), Path("rec_2.edf")}));
    EXPECT_EQ(d.GetNumberEdfFiles(Path("missing")), 0);
    EXPECT_TRUE(d.EdfFiles().isEmpty());

    // A source without its pair keeps the earlier list and the button.
    ChooseSource(d, Path("rec.nev"));
    ChooseDestination(d, dir.path());
    ASSERT_TRUE(Merge(d)->isEnabled());
    ChooseSource(d, Path("lone.edf"));
    EXPECT_TRUE(Source(d).isEmpty());
    EXPECT_EQ(d.EdfFiles().size(), 3);
    EXPECT_TRUE(Merge(d)->isEnabled());
    // A cancelled directory dialog empties the directory; the button keeps
    // its state.
    ChooseDestination(d, "");
    EXPECT_TRUE(d.DestDir().isEmpty());
    EXPECT_TRUE(Merge(d)->isEnabled());

    const auto q = prompt.Questions();
    ASSERT_GE(q.size(), 2);
    EXPECT_EQ(q[0].title, "Open save file");
    EXPECT_EQ(q[0].filter, "Corvane EDF/NEV file (*.nev *.edf);;All Files (*)");
    EXPECT_EQ(q[1].title, "Select Output Directory");
}

// A recording of the writer (EDF+ with NEV, two segments) merged through
// the dialog: copies beside the originals, which stay as they were.
TEST_F(MergeDialog, RecordingsEventsGoIntoMergedCopiesBesideTheOriginals)
{
    Rig rig;
    rig.selected = {rig.raw | 0, rig.raw | 1, rig.lfp | 0, rig.spike, rig.legacy};
    rig.Make();
    ASSERT_TRUE(rig.w->Initialize());
    const quint32 t0 = 30000;
    rig.sent = t0;
    rig.SendUntil(t0 + 1200);
    quint32 start = t0 + 600;
    bool ok = false;
    ASSERT_GT(rig.w->StartFiles(&start, &ok), 0);
    ASSERT_TRUE(ok);
    // Sent past the pause tick at t0 + 7200, so that tick lies inside data the writer already has.
    for (quint32 t = t0 + 1200; t <= t0 + 7800; t += 600) {
        rig.SendUntil(t);
        rig.Drain();
    }
    quint32 pause = t0 + 7200;
    // The pause ends the first EDF+ file, and the resume at t0 + 8400 begins the second, "_1". The
    // NEV file is one for both, so the merge has to divide its events between them.
    rig.w->HandlePauseRequest(&pause, &ok);
    rig.SendUntil(t0 + 9000);
    rig.Drain(true);
    quint32 resume = t0 + 8400;
    ASSERT_GT(rig.w->HandleUnpauseRequest(&resume, &ok), 0);
    for (quint32 t = t0 + 9600; t <= t0 + 13200; t += 600) {
        rig.SendUntil(t);
        rig.Drain();
    }
    quint32 stop = t0 + 12000;
    rig.w->CloseFiles(&stop, &ok);
    ASSERT_TRUE(ok && rig.errors.isEmpty()) << rig.errors.join("; ").toStdString();
    // Exactly two parts must exist, as the arrays and loops below are sized for two.
    ASSERT_TRUE(QFile::exists(rig.Path("_1.edf")));
    ASSERT_FALSE(QFile::exists(rig.Path("_2.edf")));
    // Contents are kept in memory, so the originals can be compared byte for byte after the merge.
    const QByteArray original[2] = {ReadFile(rig.Path(".edf")), ReadFile(rig.Path("_1.edf"))};
    const QByteArray nev = ReadFile(rig.Path(".nev"));

    // Events that become annotations: spikes and digital events.
    int events = 0;
    // The NEV header stores its total size at byte 12, which is where the data packets begin.
    // Packets are 112 bytes here with their id at byte 4. The loop's condition leaves out a packet
    // cut off at the end of the file.
    const int headerBytes = RecFileTest::At<int>(nev, 12);
    for (int at = headerBytes; at + 112 <= nev.size(); at += 112) {
        const quint16 id = RecFileTest::At<quint16>(nev, at + 4);
        if (id == 0 || (id >= 1 && id <= 512))
            ++events;
    }
    // Makes sure there are enough events for the comparison of counts at the end to mean
    // something.
    ASSERT_GT(events, 10);

    QTemporaryDir elsewhere;
    EdfNevMergeUI d(nullptr);
    ChooseSource(d, rig.Path(".nev"));
    // Merge stays disabled without a destination, so one is chosen although the copies don't go
    // there.
    ChooseDestination(d, elsewhere.path());
    EXPECT_EQ(d.EdfFiles().size(), 2);
    ASSERT_TRUE(Merge(d)->isEnabled());
    bool shownDuring = false;
    QString title;
    // Called while the result box is open, the moment at which the progress window still shows.
    // The window's state is copied out for the checks after the click.
    prompt.AnswerWith([&](QDialog* box) {
        if (auto* p = d.findChild<ConvertProgress*>()) {
            shownDuring = p->isVisible();
            title = p->windowTitle();
            EXPECT_FALSE(box->frameGeometry().intersects(p->frameGeometry()));
        }
        EXPECT_FALSE(d.isVisible());
        return int(QMessageBox::Ok);
    });
    d.show();
    Merge(d)->click();
    EXPECT_EQ(prompt.Last().title, "Corvane EDF+/NEV merge");
    EXPECT_EQ(prompt.Last().text, "Merge Successful!");
    EXPECT_TRUE(shownDuring);
    EXPECT_EQ(title, "Merge NEV into EDF+");
    EXPECT_FALSE(d.isVisible());
    EXPECT_FALSE(d.findChild<ConvertProgress*>()->isVisible());

    // Originals untouched, copies beside them, nothing in the destination.
    EXPECT_EQ(ReadFile(rig.Path(".edf")), original[0]);
    EXPECT_EQ(ReadFile(rig.Path("_1.edf")), original[1]);
    EXPECT_TRUE(QDir(elsewhere.path()).entryList(QDir::Files).isEmpty());
    long long annotations = 0;
    QByteArray merged[2];
    // Besides the events, a file's first record may carry its own start
    // time: the "MS offset" list, and the start tick in decimal when the
    // annotation signal has room for it (a start millisecond of one digit).
    const QByteArray startTicks[2] = {QByteArray::number(start), QByteArray::number(resume)};
    for (int f = 0; f < 2; ++f) {
        // "Merged" goes between the base and the part number, so the second copy ends in
        // "Merged_1.edf" and not in "_1Merged.edf".
        const QString path = rig.Path(f == 0 ? "Merged.edf" : "Merged_1.edf");
        merged[f] = ReadFile(path);
        edf_hdr_struct hdr{};
        ASSERT_EQ(edfopen_file_readonly(path.toLocal8Bit().constData(), &hdr, EDFLIB_READ_ALL_ANNOTATIONS), 0)
            << path.toStdString() << " EDFlib " << hdr.filetype;
        EXPECT_EQ(hdr.filetype, EDFLIB_FILETYPE_EDFPLUS);
        for (long long i = 0; i < hdr.annotations_in_file; ++i) {
            edf_annotation_struct a{};
            // A start tick is left out only at onset 0, so an event whose text happens to equal
            // that number later in the file is still counted.
            if (edf_get_annotation(hdr.handle, int(i), &a) == 0 && !strstr(a.annotation, "MS offset") &&
                !(a.onset == 0 && startTicks[f] == a.annotation))
                ++annotations;
        }
        // Closed before the renaming below, since some platforms refuse to replace a file that is
        // open.
        edfclose_file(hdr.handle);
    }
    // The sum over both copies: an event lost at the pause, or written into both parts, would
    // change it.
    EXPECT_EQ(annotations, events);

    // The copies replace the originals.
    EXPECT_TRUE(d.RenameFiles(2));
    // The copies were read before the renaming, so equal contents show that each one took the
    // place of its own original.
    EXPECT_EQ(ReadFile(rig.Path(".edf")), merged[0]);
    EXPECT_EQ(ReadFile(rig.Path("_1.edf")), merged[1]);
    EXPECT_FALSE(QFile::exists(rig.Path("Merged.edf")));
    EXPECT_FALSE(QFile::exists(rig.Path("Merged_1.edf")));
}

TEST_F(MergeDialog, RenameNeverLosesAnOriginal)
{
    // Each file's text names the file, so an original that ends up under another part's name is
    // noticed as well as a lost one.
    for (const char* f : {"rec.nev", "rec.edf", "rec_1.edf", "rec_2.edf"})
        WriteText(dir.filePath(f), QByteArray("original ") + f);
    WriteText(dir.filePath("recMerged.edf"), "merged 0");
    // No copy of rec_1; the copy of rec_2 is a folder, so its rename fails.
    ASSERT_TRUE(QDir(dir.path()).mkdir("recMerged_2.edf"));
    EdfNevMergeUI d(nullptr);
    // RenameFiles() is given just a count, so the base name has to come from the source chosen
    // here.
    ChooseSource(d, Path("rec.nev"));
    // With a count of 0 there is nothing to rename, and that is a success.
    EXPECT_TRUE(d.RenameFiles(0));
    // One part that can't be replaced makes the result false, but part 0, which has a proper copy,
    // is replaced all the same.
    EXPECT_FALSE(d.RenameFiles(3));
    EXPECT_EQ(ReadFile(dir.filePath("rec.edf")), "merged 0");
    EXPECT_EQ(ReadFile(dir.filePath("rec_1.edf")), "original rec_1.edf");
    // The folder can't take the original's place, so the original must be found under its old name
    // with its old contents.
    EXPECT_EQ(ReadFile(dir.filePath("rec_2.edf")), "original rec_2.edf");
    EXPECT_FALSE(QFile::exists(dir.filePath("recMerged.edf")));
}

TEST_F(MergeDialog, AFailedMergeReportsTheConvertersErrorAndLeavesTheFiles)
{
    Touch(dir.filePath("rec.nev"));  // empty: no header
    WriteText(dir.filePath("rec.edf"), "not an EDF+ file");
    EdfNevMergeUI d(nullptr);
    ChooseSource(d, Path("rec.edf"));
    ChooseDestination(d, dir.path());
    // The dialog checks that the files exist and not what they hold, so the failure has to come
    // from the converter.
    ASSERT_TRUE(Merge(d)->isEnabled());
    prompt.Answer(QMessageBox::Ok);
    Merge(d)->click();
    const auto q = prompt.Last();
    EXPECT_EQ(q.title, "Corvane EDF+/NEV merge");
    // The wording is left open: the message must not be empty and must not report success.
    EXPECT_NE(q.text, "Merge Successful!");
    EXPECT_FALSE(q.text.isEmpty());
    EXPECT_EQ(ReadFile(dir.filePath("rec.edf")), "not an EDF+ file");
    // A failed merge leaves no copy behind that a later RenameFiles() could put in place of the
    // original.
    EXPECT_FALSE(QFile::exists(dir.filePath("recMerged.edf")));
}
