// The EDF+ conversion dialog: which file kinds it offers for a chosen
// file, the base name and destination it derives, when Convert is enabled,
// and a real recording of the writer converted through it to an EDF+ file
// that EDFlib opens, with the progress window showing the converter's
// texts. Every file and message box is answered by the scripted prompt.
#include "ConvertProgress.h"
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

void Touch(const QString& path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
}

QCheckBox* Box(QDialog& d, const QString& kind)
{
    return d.findChild<QCheckBox*>("checkBox_" + kind);
}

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
    CorvaneScriptedPrompt::Scope scope{&prompt};
    QTemporaryDir dir;

    QString Path(const QString& name) { return QDir::toNativeSeparators(dir.filePath(name)); }
    void ChooseSource(Nxx2EdfUI& d, const QString& path)
    {
        prompt.AnswerFiles(path.isEmpty() ? QStringList() : QStringList{path});
        d.findChild<QPushButton*>("btn_Source")->click();
    }
    void ChooseDestination(Nxx2EdfUI& d, const QString& path)
    {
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
    EXPECT_EQ(prompt.Count(), 0);
}

// The kinds offered, the lists, the EDF+ file and the Convert button for a
// chosen file and destination.
TEST_F(ConversionDialog, KindsBaseNameDestinationAndEnabling)
{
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
        QStringList nxx;
        QString nev;
        QString edf;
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
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        Nxx2EdfUI d(nullptr);
        ChooseSource(d, r.source);
        if (!r.dest.isEmpty())
            ChooseDestination(d, r.dest);
        EXPECT_EQ(d.findChild<QLineEdit*>("lineEdit_Source")->text(), r.shown);
        EXPECT_EQ(Checked(d), r.kinds);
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
    Box(d, "nev")->setChecked(false);
    EXPECT_TRUE(d.NevFile().isEmpty());
    Box(d, "nev")->setChecked(true);
    EXPECT_EQ(d.NevFile(), Path("rec.nev"));

    // A cancelled file dialog changes nothing.
    ChooseSource(d, "");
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
    EXPECT_TRUE(Convert(d)->isEnabled());
    EXPECT_TRUE(d.NxxFiles().isEmpty());
    prompt.Answer(QMessageBox::Ok);
    d.show();
    Convert(d)->click();
    const auto q = prompt.Last();
    EXPECT_EQ(q.kind, CorvaneScriptedPrompt::Dialog);
    EXPECT_EQ(q.title, "Corvane Conversion to EDF+");
    EXPECT_EQ(q.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_EQ(q.text, QString::fromStdString(NevNxxConvert::getTextErrorMessage(-9, "")));
    EXPECT_FALSE(q.text.isEmpty());
    EXPECT_FALSE(QFile::exists(dir.filePath("rec.edf")));
    EXPECT_FALSE(d.isVisible());
}

TEST_F(ConversionDialog, AnUnreadableContinuousFileFailsWithTheAdditionCode)
{
    Touch(dir.filePath("rec.ns5"));  // empty: no header
    Nxx2EdfUI d(nullptr);
    ChooseSource(d, Path("rec.ns5"));
    ChooseDestination(d, dir.path());
    prompt.Answer(QMessageBox::Ok);
    Convert(d)->click();
    EXPECT_EQ(prompt.Last().text, QString::fromStdString(NevNxxConvert::getTextErrorMessage(-22, "")));
    EXPECT_EQ(prompt.Last().text, "An Unknown Error Has Occurred!");
}

TEST_F(ConversionDialog, StatusCallbackDrivesTheProgressWindow)
{
    ConvertProgress p(nullptr);
    auto* label = p.findChild<QLabel*>("label");
    auto* bar = p.findChild<QProgressBar*>("progressBar");
    Nxx2EdfUI::MergeStatusUpdate(nullptr, "ignored", 50);  // no context: nothing
    Nxx2EdfUI::MergeStatusUpdate(&p, "Writing x.edf", -1);
    EXPECT_EQ(label->text(), "Writing x.edf");
    Nxx2EdfUI::MergeStatusUpdate(&p, "", 40);
    EXPECT_EQ(label->text(), "Writing x.edf");
    EXPECT_EQ(bar->maximum(), 0);  // no range given: stays busy
    p.SetMinMaxPercent(0, 100);
    Nxx2EdfUI::MergeStatusUpdate(&p, "", 40);
    EXPECT_EQ(bar->value(), 40);
    Nxx2EdfUI::MergeStatusUpdate(&p, "", 101);
    EXPECT_EQ(bar->value(), 40);
}

// A recording of the writer (NSx and NEV, two segments) converted through
// the dialog.
TEST_F(ConversionDialog, RecordingBecomesEdfPlusThatEdflibOpens)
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
    for (quint32 t = t0 + 1200; t <= t0 + 9000; t += 600) {
        rig.SendUntil(t);
        rig.Drain();
    }
    quint32 stop = t0 + 8400;
    rig.w->CloseFiles(&stop, &ok);
    ASSERT_TRUE(ok && rig.errors.isEmpty()) << rig.errors.join("; ").toStdString();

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
    bool busy = false, shown = false;
    prompt.AnswerWith([&](QDialog* box) {
        if (auto* p = d.findChild<ConvertProgress*>()) {
            shown = p->isVisible();
            statusAtEnd = p->findChild<QLabel*>("label")->text();
            auto* bar = p->findChild<QProgressBar*>("progressBar");
            busy = bar->minimum() == 0 && bar->maximum() == 0;
            EXPECT_EQ(p->windowTitle(), "Convert Nxx/NEV to EDF+");
            EXPECT_EQ(p->findChild<QGroupBox*>("groupBox")->title(), "");
        }
        EXPECT_FALSE(d.isVisible());
        static_cast<QMessageBox*>(box)->button(QMessageBox::Ok)->click();
        return int(QMessageBox::Ok);
    });
    PaintedStatus painted;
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
    ASSERT_TRUE(d.findChild<ConvertProgress*>());
    EXPECT_FALSE(d.findChild<ConvertProgress*>()->isVisible());

    edf_hdr_struct hdr{};
    ASSERT_EQ(edfopen_file_readonly(edfPath.toLocal8Bit().constData(), &hdr, EDFLIB_READ_ALL_ANNOTATIONS), 0)
        << "EDFlib " << hdr.filetype;
    EXPECT_EQ(hdr.filetype, EDFLIB_FILETYPE_EDFPLUS);
    EXPECT_EQ(hdr.edfsignals, 3);  // two raw channels and one LFP channel
    EXPECT_GT(hdr.datarecords_in_file, 0);
    EXPECT_GT(hdr.annotations_in_file, 1);
    edfclose_file(hdr.handle);
}
