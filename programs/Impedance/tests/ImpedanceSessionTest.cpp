// The impedance program's window against the simulated instrument: the
// simulator on its "impedance" model and the server host as child
// processes, the window in this process attached to the host's shared
// memory as the program is, its questions answered by a scripted prompt.
// Runs end to end (stimulation off first, each front end's current, the
// measured values in the table), the run's record saved, appended and
// copied, pause, cancel, continuous passes, map changes, the close
// protocol, and the end of the program after the host went away while a
// run waited for an acknowledgement.
#include "CorvaneScriptedPrompt.h"
#include "ElectrodeMap.h"
#include "ImpedanceChecker.h"
#include "ImpedanceCodes.h"
#include "ImpedanceTestSet.h"
#include "ImpedanceTestSupport.h"
#include "ImpedanceViewer.h"
#include "LiveNetwork.h"
#include "MyTableWidgetItem.h"
#include "Screenshot.h"
#include "VexaGlobals.h"
#include "VexaHardwareAddress.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QRegularExpression>
#include <QSet>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtEndian>

#include <memory>

using namespace ImpedanceAppTest;

namespace {

// The model's module of a front end (odd ids from 1, in port-slot order).
int Module(quint32 frontEnd)
{
    const QList<quint32> order = {kGarrit, kTovik, kTovik2, kStim, kHighVolt, A(1, 2), kVond};
    return 2 * order.indexOf(frontEnd) + 1;
}

class ImpedanceSession : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InitAppGlobals(7, 0);
        RegisterVexaMetatypes();
        std::string why;
        ASSERT_TRUE(net.Start(QStringLiteral("impedance"), &why)) << why;
        window = std::make_unique<Window>(ImpedanceApp::DisplayName, QStringLiteral("/bin/Impedance"),
                                          Identity(net.host.Prefix()), 42);
        ui = window->Form();
        window->resize(1100, 560);
        window->show();
    }
    void TearDown() override
    {
        window.reset();
        net.sim.Run(QStringLiteral("change clear"));
    }

    // The request log's change entries of a property, in order of arrival.
    QList<int> Changes(int module, const char* name)
    {
        const quint16 id = quint16(net.Guid(quint8(module), name) & 0xFFFF);
        QList<int> seqs;
        const QJsonArray log = net.sim.Run(QStringLiteral("requests 0 100000")).value("entries").toArray();
        for (const QJsonValue& v : log) {
            const QJsonObject e = v.toObject();
            if (e.value("kind").toString() == "change" && e.value("mod").toInt() == module && e.value("id").toInt() == id)
                seqs << e.value("seq").toInt();
        }
        return seqs;
    }
    QByteArray Stored(int module, const char* name)
    {
        return QByteArray::fromHex(
            net.sim.Run(QStringLiteral("get %1 %2").arg(module).arg(QLatin1String(name))).value("hex").toString().toLatin1());
    }
    int Status() { return window->Checker()->Status(); }
    bool WaitStatus(int status, int ms) { return TestUtil::WaitUntil([&] { return Status() == status; }, ms); }
    // Null while the measuring thread holds the set: no result seen.
    bool HasResult(quint32 pin)
    {
        const ::ImpedanceTest* t = window->TestSet()->Test(pin);
        return t && t->hasResult;
    }
    // Results of the front end's pins in the set.
    int Results(quint32 frontEnd)
    {
        int n = 0;
        for (quint32 pin = 1; pin <= 32; ++pin)
            n += HasResult(frontEnd | pin) ? 1 : 0;
        return n;
    }
    void AnswerClick(const QString& text)
    {
        prompt.AnswerWith([text](QDialog* d) {
            for (QAbstractButton* b : static_cast<QMessageBox*>(d)->buttons())
                if (b->text() == text)
                    b->click();
            return d->result();
        });
    }

    TestUtil::LiveNetwork net;
    CorvaneScriptedPrompt prompt;
    CorvaneScriptedPrompt::Scope scope{&prompt};
    std::unique_ptr<Window> window;
    Ui_ImpedanceApp* ui = nullptr;
};

TEST_F(ImpedanceSession, StartTurnsStimulationOffAndMeasuresWithEachFrontEndsCurrent)
{
    net.sim.Run(QStringLiteral("impedance fast on"));
    CheckOnly(*window, {kGarrit, kTovik, kStim, kHighVolt});
    ASSERT_TRUE(ui->pushButton_Start->isEnabled());
    ui->pushButton_Start->click();
    EXPECT_FALSE(ui->widget_Selection->isEnabled());
    EXPECT_FALSE(ui->widget_Control->isEnabled());
    EXPECT_FALSE(ui->widget_ProgressContainer->isHidden());
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return ui->progressBar->value() == 100; }, 60000))
        << window->Checker()->Errors().join('|').toStdString();
    EXPECT_EQ(Status(), 5);
    // Every row shows a result once the thread has ended, also when the
    // viewer had to skip a refresh while the thread held the set.
    QTableWidget* table = window->Viewer()->Table();
    const int magColumn = window->Viewer()->ColumnIndex(ImpedanceViewer::Column::Magnitude);
    EXPECT_TRUE(TestUtil::WaitUntil(
        [&] {
            for (int row = 0; row < table->rowCount(); ++row)
                if (table->item(row, magColumn)->text() == QLatin1String("-"))
                    return false;
            return table->rowCount() == 128;
        },
        10000));

    // "Stim Enable" 0 before the first control.
    const QList<int> stimOff = Changes(0, "stimEnable");
    ASSERT_EQ(stimOff.size(), 1);
    EXPECT_EQ(Stored(0, "stimEnable").at(16), '\0');
    // The standard front end at the settings' default current, "10".
    const QList<QPair<quint32, int>> currents = {{kGarrit, 1}, {kTovik, 0}, {kStim, 1}, {kHighVolt, 1}};
    for (const auto& fe : currents) {
        SCOPED_TRACE(Module(fe.first));
        const QList<int> controls = Changes(Module(fe.first), "impControl");
        ASSERT_EQ(controls.size(), 1);
        EXPECT_GT(controls.first(), stimOff.first());
        // Each record: channel, frequency code, current code, cycles.
        const QByteArray control = Stored(Module(fe.first), "impControl");
        ASSERT_EQ(qFromLittleEndian<quint16>(control.constData() + 18), 32 * 4);
        for (int i = 0; i < 32; ++i) {
            const char* record = control.constData() + 28 + 8 * i;
            EXPECT_EQ(qFromLittleEndian<quint16>(record), i);
            EXPECT_EQ(qFromLittleEndian<quint16>(record + 2), 0);
            EXPECT_EQ(qFromLittleEndian<quint16>(record + 4), fe.second);
            EXPECT_EQ(qFromLittleEndian<quint16>(record + 6), 100);
        }
        // The table shows what the instrument measured.
        const QByteArray values = Stored(Module(fe.first), "impMeas");
        const int pinColumn = window->Viewer()->ColumnIndex(ImpedanceViewer::Column::Pin);
        int rows = 0;
        for (int row = 0; row < table->rowCount(); ++row) {
            const quint32 pin = table->item(row, pinColumn)->data(MyTableWidgetItem::PinRole).toUInt();
            if ((pin & ~0xFFu) != fe.first)
                continue;
            const int i = int(pin & 0xFF) - 1;
            const float stored = ImpedanceColor::FromBits(qFromLittleEndian<quint32>(values.constData() + 32 + 8 * i));
            EXPECT_EQ(table->item(row, magColumn)->text(), ImpedanceViewer::MagnitudeText(stored));
            ++rows;
        }
        EXPECT_EQ(rows, 32);
    }
    // A run that ended by itself: the results wait, the pin selection stays
    // closed, Start re-runs.
    EXPECT_TRUE(ui->pushButton_Save->isEnabled());
    EXPECT_TRUE(ui->label_Status->isHidden());
    EXPECT_FALSE(ui->widget_Selection->isEnabled());
    EXPECT_TRUE(ui->pushButton_Start->isEnabled());
    TestUtil::Screenshot(window.get(), QStringLiteral("impedance_app_results"));
}

// The cells of a table row, cut where the title line's titles begin.
QStringList Cut(const QString& titles, const QString& row)
{
    static const QStringList kTitles = {"Array", "Elec", "Pin", "Front End", "Freq(Hz)", "Curr(nA)", "Cycles",
                                        "Mag(kOhms)", "Phase"};
    QStringList cells;
    for (int c = 0; c < kTitles.size(); ++c) {
        const int from = titles.indexOf(kTitles[c]);
        const int to = c + 1 < kTitles.size() ? titles.indexOf(kTitles[c + 1]) : row.size();
        cells << row.mid(from, to - from).trimmed();
    }
    return cells;
}

TEST_F(ImpedanceSession, ARunsRecordIsSavedAppendedAndCopiedAlike)
{
    net.sim.Run(QStringLiteral("impedance fast on"));
    CheckOnly(*window, {kGarrit, kTovik});
    ui->radio_30nA->click();
    ui->radio_Fast->click();
    EXPECT_TRUE(window->TestRunRecord().contains(QStringLiteral("#\r\n# [Test Date]       -\r\n# [Test Time]       -\r\n")));
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    ui->pushButton_Start->click();
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return Status() == 5 && ui->pushButton_Save->isEnabled(); }, 60000));
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);

    const QString record = window->TestRunRecord();
    ASSERT_TRUE(record.endsWith(QStringLiteral("\r\n")));
    QStringList lines = record.split(QStringLiteral("\r\n"));
    lines.removeLast();
    ASSERT_EQ(lines.size(), 10 + 6 * 32);
    const QString rule = QStringLiteral("#") + QString(100, QLatin1Char('='));
    EXPECT_EQ(lines[0], rule);
    EXPECT_EQ(lines[1], QStringLiteral("#"));
    const QRegularExpressionMatch date =
        QRegularExpression(QStringLiteral("^# \\[Test Date\\]       (\\w{3} \\w{3} \\d{1,2} \\d{4})$")).match(lines[2]);
    const QRegularExpressionMatch time =
        QRegularExpression(QStringLiteral("^# \\[Test Time\\]       (\\d\\d:\\d\\d:\\d\\d)$")).match(lines[3]);
    ASSERT_TRUE(date.hasMatch()) << lines[2].toStdString();
    ASSERT_TRUE(time.hasMatch()) << lines[3].toStdString();
    const QDateTime ended(QDate::fromString(date.captured(1), Qt::TextDate),
                          QTime::fromString(time.captured(1), Qt::TextDate));
    EXPECT_TRUE(ended >= before && ended <= after) << lines[2].toStdString() << " " << lines[3].toStdString();
    EXPECT_EQ(lines.mid(4, 4), (QStringList{"# [Test Frequency]  1000 (Hz)", "# [Test Current]    30 (nA)",
                                            "# [Test Cycles]     30", "#"}));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^#  Array +Elec +Pin +Front End +Freq\\(Hz\\) +Curr\\(nA\\) +"
                                                  "Cycles +Mag\\(kOhms\\) +Phase +$"))
                    .match(lines[8])
                    .hasMatch())
        << lines[8].toStdString();
    EXPECT_EQ(lines[9], rule);

    // Rows in hardware order, each with what the instrument measured; the
    // codes as words.
    int codes = 0;
    for (const auto& fe : QList<QPair<quint32, QString>>{{kGarrit, "30"}, {kTovik, "3"}}) {
        const QByteArray values = Stored(Module(fe.first), "impMeas");
        const int first = 10 + 32 * kFrontEnds.indexOf(fe.first);
        for (int i = 0; i < 32; ++i) {
            SCOPED_TRACE(lines[first + i].toStdString());
            const quint32 pin = fe.first | quint32(i + 1);
            const float mag = ImpedanceColor::FromBits(qFromLittleEndian<quint32>(values.constData() + 32 + 8 * i));
            const float phase = ImpedanceColor::FromBits(qFromLittleEndian<quint32>(values.constData() + 36 + 8 * i));
            const QString code = ImpedanceCodes::Text(mag);
            codes += code.isNull() ? 0 : 1;
            EXPECT_EQ(Cut(lines[8], lines[first + i]),
                      (QStringList{"-", "-",
                                   VexaHardwareAddress::ToStringCustom(pin, true, QStringLiteral("Opx"), ':', '-', true),
                                   window->Client()->FrontEndAddrToSerial(fe.first), "1000", fe.second, "30",
                                   code.isNull() ? QString::number(mag / 1000.0f, 'f', 1) : code,
                                   code.isNull() ? QString::number(phase, 'f', 0) : code}));
        }
    }
    EXPECT_EQ(codes, 2 * 5);
    // A front end left unchecked: no settings claimed, no result.
    const QStringList unchecked = Cut(lines[8], lines[10 + 32 * kFrontEnds.indexOf(kStim)]);
    EXPECT_EQ(unchecked.mid(4), (QStringList{"-", "-", "-", "-", "-"}));

    // Saved, appended and copied alike, through the buttons.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("run.txt"));
    prompt.AnswerFiles({path});
    ui->pushButton_Save->click();
    prompt.AnswerFiles({path});
    ui->pushButton_Append->click();
    ui->pushButton_Clipboard->click();
    EXPECT_EQ(prompt.Count(), 2);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), record.toLocal8Bit() + "\r\n\r\n\r\n" + record.toLocal8Bit());
    EXPECT_EQ(QApplication::clipboard()->text(), record);
    EXPECT_FALSE(window->UnsavedResults());

    // With a map in the electrode view: the map's pins by label.
    const QString map = dir.filePath(QStringLiteral("cap.map"));
    ASSERT_TRUE(HwBrowserTest::WriteMap(map, {"A.1.1; Cap.E9;", "A.1.2; Cap.E8;", "A.2.3; Cap.E7;", "A.1.4; Bow.E6;"}));
    window->Browser()->LoadMap(new ElectrodeMap(window->Client(), map));
    ASSERT_EQ(window->Browser()->CurrentView(), 1);
    lines = window->TestRunRecord().split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 15);
    QStringList order;
    for (const QString& line : lines.mid(10, 4))
        order << Cut(lines[8], line).mid(0, 3).join(QLatin1Char(' '));
    EXPECT_EQ(order, (QStringList{"Bow E6 Opx1:A-1-04", "Cap E7 Opx1:A-2-03", "Cap E8 Opx1:A-1-02",
                                  "Cap E9 Opx1:A-1-01"}));

    // Start asks about the results that the stop of the map change left
    // unsaved; a save that writes nothing says so and starts nothing.
    ASSERT_TRUE(window->UnsavedResults());
    const QString electrodeRecord = window->TestRunRecord();
    const QDateTime lastStart = window->LastRunStart();
    prompt.Clear();
    prompt.Answer(QMessageBox::Yes);
    prompt.AnswerFiles({dir.filePath(QStringLiteral("no/such/folder/r.txt"))});
    ui->pushButton_Start->click();
    ASSERT_EQ(prompt.Count(), 3);
    EXPECT_EQ(prompt.Questions()[0].title, QStringLiteral("Unsaved Results"));
    EXPECT_EQ(prompt.Questions()[2].title, QStringLiteral("Results Not Saved"));
    EXPECT_EQ(Status(), 5);
    EXPECT_EQ(window->LastRunStart(), lastStart);
    EXPECT_TRUE(window->UnsavedResults());
    // Saved, then started.
    const QString second = dir.filePath(QStringLiteral("second.txt"));
    prompt.Answer(QMessageBox::Yes);
    prompt.AnswerFiles({second});
    HwBrowserTest::Click(window->Browser()->ElecItems().value(kGarrit | 1)->parent());
    ui->pushButton_Start->click();
    EXPECT_EQ(prompt.Count(), 5);
    EXPECT_NE(window->LastRunStart(), lastStart);
    QFile secondFile(second);
    ASSERT_TRUE(secondFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(secondFile.readAll(), electrodeRecord.toLocal8Bit());
    ASSERT_TRUE(WaitStatus(5, 60000));
}

// A run at 30 nA / Fast, then a channel map from the instrument: the map
// unchecks every pin but the buttons keep the user's choice, the record
// still states the run it holds, its rows agree with what the instrument
// was told to measure, and the Grid shows the rows the record fills; after
// Clear the choice is still 30 nA / Fast, for the next run too.
TEST_F(ImpedanceSession, TheRecordStatesItsRunAfterAChannelMapArrives)
{
    net.sim.Run(QStringLiteral("impedance fast on"));
    CheckOnly(*window, {kGarrit});
    ui->radio_30nA->click();
    ui->radio_Fast->click();
    ui->pushButton_Start->click();
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return Status() == 5 && ui->pushButton_Save->isEnabled(); }, 60000));
    // What the instrument was told: current code 2, 30 cycles, every channel.
    const QByteArray control = Stored(Module(kGarrit), "impControl");
    ASSERT_EQ(qFromLittleEndian<quint16>(control.constData() + 18), 32 * 4);
    for (int i = 0; i < 32; ++i) {
        EXPECT_EQ(qFromLittleEndian<quint16>(control.constData() + 28 + 8 * i + 4), 2) << i;
        EXPECT_EQ(qFromLittleEndian<quint16>(control.constData() + 28 + 8 * i + 6), 30) << i;
    }

    // The instrument's channel labels make the global map.
    QTemporaryDir dir;
    QFile map(dir.filePath(QStringLiteral("labels.map")));
    ASSERT_TRUE(map.open(QIODevice::WriteOnly));
    for (int pin = 1; pin <= 32; ++pin)
        map.write(QStringLiteral("1.A.1.%1;cap.e%2\n").arg(pin, 3, 10, QLatin1Char('0')).arg(pin).toLatin1());
    map.close();
    QStringList errors;
    QStringList warnings;
    ASSERT_TRUE(window->Client()->ProcLoadChannelMap(1, map.fileName(), errors, warnings)) << errors.join('\n').toStdString();
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return window->Browser()->ElecMap() != nullptr; }, 10000));
    EXPECT_EQ(window->Browser()->ElecMap()->MapFilePath(), ElectrodeMap::GlobalMapLabel);
    ASSERT_EQ(window->Browser()->CurrentView(), 1);
    // The buttons keep the user's choice, as the run did.
    EXPECT_TRUE(ui->radio_30nA->isChecked());
    EXPECT_TRUE(ui->radio_Fast->isChecked());

    const QString record = window->TestRunRecord();
    QStringList lines = record.split(QStringLiteral("\r\n"));
    lines.removeLast();
    ASSERT_EQ(lines.size(), 10 + 32);
    EXPECT_EQ(lines.mid(4, 3), (QStringList{"# [Test Frequency]  1000 (Hz)", "# [Test Current]    30 (nA)",
                                            "# [Test Cycles]     30"}));
    QSet<QString> recorded;
    for (const QString& line : lines.mid(10)) {
        const QStringList cells = Cut(lines[8], line);
        SCOPED_TRACE(line.toStdString());
        EXPECT_EQ(cells.mid(4, 3), (QStringList{"1000", "30", "30"}));
        EXPECT_NE(cells[7], QStringLiteral("-"));
        recorded << cells[2];
    }
    // The Grid: the same 32 pins, each with its result.
    QTableWidget* table = window->Viewer()->Table();
    const int pinColumn = window->Viewer()->ColumnIndex(ImpedanceViewer::Column::Pin);
    const int magColumn = window->Viewer()->ColumnIndex(ImpedanceViewer::Column::Magnitude);
    ASSERT_EQ(table->rowCount(), 32);
    QSet<QString> shown;
    for (int row = 0; row < table->rowCount(); ++row) {
        const quint32 pin = table->item(row, pinColumn)->data(MyTableWidgetItem::PinRole).toUInt();
        shown << VexaHardwareAddress::ToStringCustom(pin, true, QStringLiteral("Opx"), ':', '-', true);
        EXPECT_NE(table->item(row, magColumn)->text(), QStringLiteral("-")) << row;
    }
    EXPECT_EQ(shown, recorded);
    TestUtil::Screenshot(window.get(), QStringLiteral("impedance_after_map"));

    // Cleared, and the map's electrodes checked for the next run: the
    // choice stands, and the set takes it.
    prompt.Answer(QMessageBox::Yes);
    ui->pushButton_Clear->click();
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return Status() == 0; }, 10000)) << Status();
    HwBrowserTest::Click(window->Browser()->ElecItems().value(kGarrit | 1)->parent());
    EXPECT_TRUE(ui->radio_30nA->isChecked());
    EXPECT_TRUE(ui->radio_Fast->isChecked());
    const ::ImpedanceTest* test = window->TestSet()->Test(kGarrit | 1);
    ASSERT_TRUE(test);
    EXPECT_EQ(test->currIdx, 2);
    EXPECT_EQ(test->cycles, 30);
}

TEST_F(ImpedanceSession, PauseHoldsTheNextFrontEndsTrigger)
{
    // Medium accuracy: about 3 s per front end.
    CheckOnly(*window, {kGarrit, kTovik});
    ui->pushButton_Start->click();
    // A pause asked before the first front end holds that one: ask once it
    // measures.
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return Changes(Module(kGarrit), "impCycle").size() == 1; }, 30000));
    ui->pushButton_Pause->click();
    EXPECT_FALSE(ui->label_PauseDetails->isHidden());
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return window->Checker()->IsPaused(); }, 60000));
    EXPECT_EQ(Results(kGarrit), 32);
    EXPECT_EQ(Changes(Module(kGarrit), "impCycle").size(), 1);
    // Held: no trigger for the second front end while paused.
    TestUtil::WaitUntil([] { return false; }, 1500);
    EXPECT_EQ(Changes(Module(kTovik), "impCycle").size(), 0);
    EXPECT_EQ(Status(), 2);
    window->UpdateUI();
    EXPECT_EQ(ui->pushButton_Pause->text(), QStringLiteral("UnPause"));
    EXPECT_EQ(ui->label_Status->text(), QStringLiteral("[Paused]"));
    EXPECT_FALSE(ui->label_PauseDetails->isHidden());

    ui->pushButton_Pause->click();
    EXPECT_TRUE(ui->label_PauseDetails->isHidden());
    EXPECT_NE(Status(), 2);
    ASSERT_TRUE(WaitStatus(5, 60000));
    EXPECT_EQ(Changes(Module(kTovik), "impCycle").size(), 1);
    EXPECT_EQ(Results(kTovik), 32);
}

TEST_F(ImpedanceSession, CancelAnsweredNoFinishesAndYesEndsARunWaitingForItsTrigger)
{
    net.sim.Run(QStringLiteral("impedance fast on"));
    CheckOnly(*window, {kGarrit, kTovik});
    ui->pushButton_Start->click();
    prompt.Answer(QMessageBox::No);
    ui->pushButton_Cancel->click();
    ASSERT_EQ(prompt.Count(), 1);
    EXPECT_EQ(prompt.Last().title, QStringLiteral("Warning"));
    EXPECT_EQ(prompt.Last().text, QStringLiteral("Are you sure you want to cancel<br>the impedance test?"));
    ASSERT_TRUE(WaitStatus(5, 60000));
    EXPECT_EQ(Results(kTovik), 32);

    // The second front end never acknowledges its trigger.
    net.sim.Run(QStringLiteral("change drop %1 impCycle").arg(Module(kTovik)));
    // A run that ended by itself leaves the unsaved-results flag as it was,
    // and its end shows once the thread has ended.
    EXPECT_FALSE(window->UnsavedResults());
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return ui->pushButton_Start->isEnabled(); }, 5000));
    EXPECT_FALSE(ui->pushButton_Cancel->isEnabled());
    ui->pushButton_Start->click();
    ASSERT_TRUE(TestUtil::WaitUntil(
        [&] { return Results(kGarrit) == 32 && Changes(Module(kTovik), "impCycle").size() == 2; }, 60000))
        << Results(kGarrit) << " results, " << Changes(Module(kTovik), "impCycle").size() << " triggers, status "
        << Status();
    EXPECT_EQ(Results(kTovik), 0);
    EXPECT_EQ(Status(), 3);
    EXPECT_TRUE(ui->pushButton_Cancel->isEnabled());
    prompt.Clear();
    prompt.Answer(QMessageBox::Yes);
    ui->pushButton_Cancel->click();
    EXPECT_EQ(prompt.Count(), 1);
    EXPECT_EQ(Status(), 4);
    EXPECT_FALSE(window->Checker()->isRunning());
    EXPECT_FALSE(ui->label_Status->isHidden());
    EXPECT_EQ(ui->label_Status->text(), QStringLiteral("[Canceled]"));
    EXPECT_EQ(Results(kGarrit), 32);
    EXPECT_EQ(Results(kTovik), 0);
    EXPECT_TRUE(window->UnsavedResults());
    EXPECT_TRUE(ui->pushButton_Save->isEnabled());

    // Start with unsaved results asks; Cancel changes nothing.
    prompt.Clear();
    prompt.Answer(QMessageBox::Cancel);
    ui->pushButton_Start->click();
    ASSERT_EQ(prompt.Count(), 1);
    EXPECT_EQ(prompt.Last().title, QStringLiteral("Unsaved Results"));
    EXPECT_EQ(Status(), 4);
    EXPECT_EQ(Results(kGarrit), 32);

    // "Yes (Never Ask)" ends a run and stops the question; measured at the
    // instrument's pace, so that the run is caught going.
    net.sim.Run(QStringLiteral("change clear"));
    net.sim.Run(QStringLiteral("impedance fast off"));
    prompt.Clear();
    prompt.Answer(QMessageBox::No);
    ui->pushButton_Start->click();
    ASSERT_TRUE(WaitStatus(3, 10000));
    AnswerClick(QStringLiteral("Yes (Never Ask)"));
    ui->pushButton_Cancel->click();
    EXPECT_EQ(prompt.Count(), 2);
    EXPECT_FALSE(window->AskBeforeCancelling());
    EXPECT_FALSE(window->Checker()->isRunning());
}

TEST_F(ImpedanceSession, ContinuousPassesAreSpacedAndNeverOverlap)
{
    net.sim.Run(QStringLiteral("impedance fast on"));
    CheckOnly(*window, {kGarrit, kTovik});
    ui->radioButton_Continuous->click();
    ASSERT_TRUE(window->ContinuousScanning());
    ui->pushButton_Start->click();
    EXPECT_TRUE(window->ContinuousRunActive());
    // The start of every pass, as the window takes it.
    QList<QDateTime> starts{window->LastRunStart()};
    ASSERT_TRUE(TestUtil::WaitUntil(
        [&] {
            if (window->LastRunStart() != starts.last())
                starts << window->LastRunStart();
            return Changes(Module(kGarrit), "impCycle").size() >= 3;
        },
        60000));
    // A continuous run: no start, pause or results, Cancel only, no status text.
    EXPECT_FALSE(ui->pushButton_Start->isEnabled());
    EXPECT_FALSE(ui->pushButton_Pause->isEnabled());
    EXPECT_TRUE(ui->pushButton_Cancel->isEnabled());
    EXPECT_FALSE(ui->pushButton_Save->isEnabled());
    EXPECT_EQ(ui->label_Status->text(), QString());

    prompt.Answer(QMessageBox::Yes);
    ui->pushButton_Cancel->click();
    EXPECT_FALSE(window->ContinuousRunActive());
    EXPECT_FALSE(window->Checker()->isRunning());
    ASSERT_GE(starts.size(), 3);
    for (int i = 1; i < starts.size(); ++i)
        EXPECT_GE(starts.at(i - 1).msecsTo(starts.at(i)), 1001) << i;
    // Every pass measured both front ends before the next began.
    const QList<int> garrit = Changes(Module(kGarrit), "impCycle");
    const QList<int> tovik = Changes(Module(kTovik), "impCycle");
    ASSERT_GE(tovik.size(), garrit.size() - 1);
    for (int i = 0; i < garrit.size(); ++i) {
        if (i < tovik.size()) {
            EXPECT_LT(garrit.at(i), tovik.at(i));
        }
        if (i + 1 < garrit.size()) {
            EXPECT_LT(tovik.at(i), garrit.at(i + 1));
        }
    }

    // With continuous scanning, Start never asks about unsaved results.
    ASSERT_TRUE(window->UnsavedResults());
    prompt.Clear();
    ui->pushButton_Start->click();
    EXPECT_EQ(prompt.Count(), 0);
    EXPECT_TRUE(window->ContinuousRunActive());
    prompt.Answer(QMessageBox::Yes);
    ui->pushButton_Cancel->click();
}

TEST_F(ImpedanceSession, LoadingOrClearingAMapStopsTheRunAndTheMapTabFollows)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cap.map"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    for (int pin = 1; pin <= 32; ++pin)
        file.write(QStringLiteral("A.1.%1; Cap.E%1;\n").arg(pin).toLatin1());
    file.close();

    ui->radio_High->click();  // long enough to be caught running
    CheckOnly(*window, {kGarrit, kTovik});
    ui->pushButton_Start->click();
    ASSERT_TRUE(WaitStatus(3, 10000));
    window->Browser()->LoadMap(new ElectrodeMap(window->Client(), path));
    ASSERT_TRUE(window->Browser()->ElecMap());
    EXPECT_EQ(Status(), 4);
    EXPECT_FALSE(window->Checker()->isRunning());
    EXPECT_TRUE(ui->tabWidget->isTabEnabled(1));
    EXPECT_EQ(window->Viewer()->ElecMap(), window->Browser()->ElecMap());

    // The electrode view took over with nothing checked: check the array.
    EXPECT_EQ(window->TestSet()->EnabledTestCount(), 0);
    HwBrowserTest::Click(window->Browser()->ElecItems().value(kGarrit | 1)->parent());
    EXPECT_EQ(window->TestSet()->EnabledTestCount(), 32);
    prompt.Answer(QMessageBox::No);
    ui->pushButton_Start->click();
    ASSERT_TRUE(WaitStatus(3, 10000));
    window->Browser()->ClearMap();
    EXPECT_EQ(Status(), 4);
    EXPECT_FALSE(ui->tabWidget->isTabEnabled(1));
    EXPECT_EQ(window->Viewer()->ElecMap(), nullptr);
}

TEST_F(ImpedanceSession, ClosingAsksOnlyWhileARunGoesOn)
{
    ui->radio_High->click();
    CheckOnly(*window, {kGarrit, kTovik});
    ui->pushButton_Start->click();
    ASSERT_TRUE(WaitStatus(3, 10000));
    AnswerClick(QStringLiteral("Finish Test"));
    EXPECT_FALSE(window->close());
    ASSERT_EQ(prompt.Count(), 1);
    EXPECT_EQ(prompt.Last().title, QStringLiteral("Impedance Warning"));
    EXPECT_EQ(prompt.Last().text,
              QStringLiteral("The impedance test is still in progress.<br>If you stop the test results will not be saved."));
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->Checker()->isRunning());
    // A box closed without an answer keeps the run too.
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->Checker()->isRunning());

    AnswerClick(QStringLiteral("Stop Test"));
    EXPECT_TRUE(window->close());
    EXPECT_EQ(prompt.Count(), 3);
    EXPECT_FALSE(window->Checker()->isRunning());
    EXPECT_FALSE(window->isVisible());

    // No run: closes at once.
    window->show();
    EXPECT_TRUE(window->close());
    EXPECT_EQ(prompt.Count(), 3);
}

TEST_F(ImpedanceSession, TheProgramEndsCleanlyWhenTheServerGoesDuringARun)
{
    net.sim.Run(QStringLiteral("impedance fast on"));
    net.sim.Run(QStringLiteral("change drop %1 impCycle").arg(Module(kTovik)));
    CheckOnly(*window, {kGarrit, kTovik});
    ui->pushButton_Start->click();
    ASSERT_TRUE(TestUtil::WaitUntil(
        [&] { return Results(kGarrit) == 32 && Changes(Module(kTovik), "impCycle").size() == 1; }, 60000));
    net.host.Out().Kill();
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return window->TimeoutBox()->isVisible(); }, 60000));
    // OK in the time-out box ends the program whatever the close box says.
    AnswerClick(QStringLiteral("Finish Test"));
    window->TimeoutBox()->button(QMessageBox::Ok)->click();
    ASSERT_EQ(prompt.Count(), 1);
    EXPECT_EQ(prompt.Last().title, QStringLiteral("Impedance Warning"));
    EXPECT_TRUE(window->Checker()->isRunning());
    // What main does once the event loop has returned: the window goes
    // while the checker still waits for the acknowledgement.
    window.reset();
}

} // namespace
