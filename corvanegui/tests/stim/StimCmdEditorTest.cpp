// The command-word editor and its dialog over a pattern editor panel on a
// live network: opxsim on the stimulation model and the cache server host
// as child processes, boxes answered by a scripted prompt. What a play sent
// is read from opxsim's stimulation log.
#include "StimEditPanelTestSupport.h"

#include "CorvaneException.h"
#include "CorvaneScriptedPrompt.h"
#include "StimCmdEditUI.h"
#include "StimCmdEditor.h"
#include "StimEditUI.h"
#include "StimPattern.h"
#include "StimPatternBank.h"
#include "StimPlayer.h"
#include "StimScore.h"
#include "VexaGlobals.h"
#include "VexaHardwareAddress.h"
#include "ui_StimCmdEditUI.h"
#include "ui_StimCmdEditor.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cfloat>
#include <functional>
#include <memory>

namespace {

// Pins of the K70179 front end at A-2 (module 1, a 1 µA step).
using StimEditPanelTest::A2;
using StimEditPanelTest::Wait;

QList<StimCmdEditUI*> OpenDialogs()
{
    QList<StimCmdEditUI*> dialogs;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<StimCmdEditUI*>(w))
            dialogs << dialog;
    return dialogs;
}

class StimCmdEdit : public StimEditPanelTest::StimModelSuite<StimCmdEdit>
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(MakeModel());
        mPanel = NewPanel(QMap<QString, QVariant>());
    }
    // The dialog before the panel it edits for.
    void ReleaseViews() override { mDialog.reset(); }

    // A panel shown where the dialog does not cover it.
    std::unique_ptr<StimEditUI> NewPanel(const QMap<QString, QVariant>& settings)
    {
        auto panel = StimModelSuite::NewPanel(settings);
        panel->resize(1087, 451);
        panel->move(10, 10);
        panel->show();
        return panel;
    }

    QList<StimItem> Select(const QList<unsigned int>& channels)
    {
        QList<StimItem> items;
        for (unsigned int c : channels)
            items << StimItem(c, mBank->LatestPattern(c, true));
        EXPECT_GT(mPanel->SetItems(items), 0.0f);
        mPanel->SelectItems(items);
        return items;
    }
    QMap<unsigned int, QByteArray> PatternWords(const QList<StimItem>& items)
    {
        QStringList errors;
        return mPlayer->WordArrays(items, errors);
    }

    // The dialog on the fixture's map, shown and active (the form's text
    // fields act on the keyboard focus).
    void Open()
    {
        mDialog = std::make_unique<StimCmdEditUI>(Cache(), mPanel.get(), mPlayer.get(), mMap, nullptr);
        mDialog->move(30, 500);
        mDialog->show();
        mDialog->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(mDialog.get()));
    }
    StimCmdEditor* Ed() const { return mDialog->Editor(); }
    Ui_StimCmdEditor* F() const { return Ed()->Form(); }

    // The field of a word, found by its place in the channel's row.
    QLineEdit* Field(unsigned int channel, int index) const
    {
        QWidget* row = Ed()->Row(channel);
        QLayoutItem* item = row ? row->layout()->itemAt(index == 0 ? 0 : index + 1) : nullptr;
        auto* field = item ? qobject_cast<QLineEdit*>(item->widget()) : nullptr;
        EXPECT_TRUE(field) << index;
        if (field) {
            EXPECT_EQ(field->property("Prp_StimWordIdx").toInt(), index);
        }
        return field;
    }
    int Count(unsigned int channel) const { return Ed()->Words().value(channel).size() / 4; }
    quint32 W(unsigned int channel, int index) const
    {
        const QByteArray bytes = Ed()->Words().value(channel);
        return index < bytes.size() / 4 ? qFromLittleEndian<quint32>(bytes.constData() + 4 * index) : 0xDEADBEEFu;
    }
    QList<quint32> Ws(unsigned int channel) const
    {
        QList<quint32> words;
        for (int i = 0; i < Count(channel); ++i)
            words << W(channel, i);
        return words;
    }
    // Every field shows its word and carries its position.
    void ExpectRowMatchesWords(unsigned int channel) const
    {
        QLayout* row = Ed()->Row(channel)->layout();
        const int n = Count(channel);
        ASSERT_EQ(row->count(), n + 3);
        for (int i = 0; i < n; ++i) {
            QLineEdit* field = Field(channel, i);
            ASSERT_TRUE(field);
            EXPECT_EQ(field->text(), StimCmdEditor::WordText(W(channel, i))) << i;
            EXPECT_EQ(field->property("Prp_StimChannel").toUInt(), channel);
        }
    }

    static void Click(QWidget* w, bool control = false)
    {
        QTest::mouseClick(w, Qt::LeftButton, control ? Qt::ControlModifier : Qt::NoModifier, QPoint(10, 10));
    }
    // Typed over the whole text, key by key, as a user types.
    static void Type(QLineEdit* field, const QString& text)
    {
        field->setFocus();
        field->selectAll();
        if (text.isEmpty())
            QTest::keyClick(field, Qt::Key_Backspace);
        else
            QTest::keyClicks(field, text);
    }
    void SetWord(unsigned int channel, int index, quint32 word)
    {
        QLineEdit* field = Field(channel, index);
        Type(field, StimCmdEditor::WordText(word));
        QTest::keyClick(field, Qt::Key_Return);
        ASSERT_EQ(W(channel, index), word);
    }

    // The play's enable and disable both logged.
    static bool PlayEnded(quint64 from)
    {
        const QList<QJsonObject> enables = StimLog("enable", from);
        return enables.size() >= 2 && enables.last().value("value").toInt() == 0;
    }

    // The player waits 25 ms for the instrument to enable stimulation and
    // refuses the play when the answer comes later, as it can on a loaded
    // machine: a bounded number of tries. The stimulation log's end before
    // the play that started.
    quint64 PlayUntilStarted()
    {
        quint64 from = 0;
        for (int tries = 0; tries < 5 && !mPlayer->PatternIsPlaying(); ++tries) {
            from = StimLogEnd();
            F()->button_Play->click();
        }
        EXPECT_TRUE(mPlayer->PatternIsPlaying());
        return from;
    }

    QMap<QString, QVariant> mMap;
    std::unique_ptr<StimCmdEditUI> mDialog;
    CorvaneScriptedPrompt mPrompt;
    CorvaneScriptedPrompt::Scope mScope{&mPrompt};
};


} // namespace

// ---- Rows, refresh and tracking ----

TEST_F(StimCmdEdit, RowsShowTheSelectedChannelsAndRebuildOnRefreshOrTracking)
{
    Open();
    for (QWidget* column : {F()->widget_Channels, F()->widget_Commands}) {
        ASSERT_EQ(column->layout()->count(), 1);
        EXPECT_TRUE(column->layout()->itemAt(0)->spacerItem());
    }
    EXPECT_FALSE(F()->widget_CmdForm->isEnabled());
    EXPECT_FALSE(F()->button_Delete->isEnabled());

    // Tracking off: only Refresh takes the selection.
    const QList<StimItem> items = Select({A2(2), A2(1)});
    EXPECT_TRUE(Ed()->Words().isEmpty());
    F()->button_Refresh->click();
    const QMap<unsigned int, QByteArray> patterns = PatternWords(items);
    ASSERT_EQ(Ed()->Words(), patterns);
    ASSERT_EQ(Ed()->ChannelBoxes().size(), 2);
    EXPECT_EQ(Ed()->ChannelBoxes()[0]->text(), "1.A.2.01");
    EXPECT_EQ(Ed()->ChannelBoxes()[1]->text(), "1.A.2.02");
    EXPECT_EQ(F()->widget_Channels->layout()->count(), 3);
    EXPECT_TRUE(F()->widget_Channels->layout()->itemAt(2)->spacerItem());
    EXPECT_EQ(F()->widget_Commands->layout()->count(), 3);
    for (unsigned int channel : {A2(1), A2(2)}) {
        SCOPED_TRACE(channel);
        const int n = Count(channel);
        ASSERT_GE(n, 3);
        ExpectRowMatchesWords(channel);
        // The cycle word, a line, n - 1 command words, "+" and the stretch.
        QLayout* row = Ed()->Row(channel)->layout();
        EXPECT_EQ(Field(channel, 0)->styleSheet(), StimCmdEditor::SS_OpxCmd);
        auto* line = qobject_cast<QFrame*>(row->itemAt(1)->widget());
        ASSERT_TRUE(line);
        EXPECT_EQ(line->frameShape(), QFrame::VLine);
        EXPECT_EQ(Field(channel, n - 1)->styleSheet(), StimCmdEditor::SS_StimCmd);
        EXPECT_EQ(row->itemAt(n + 1)->widget()->findChild<QPushButton*>(), Ed()->AddButton(channel));
        EXPECT_EQ(Ed()->AddButton(channel)->text(), "+");
        EXPECT_TRUE(row->itemAt(n + 2)->spacerItem());
    }
    EXPECT_TRUE(Ed()->ChannelBoxes()[0]->isChecked() && Ed()->ChannelBoxes()[1]->isChecked());

    // An edit, a selection and a cleared box stay while tracking is off.
    SetWord(A2(1), 1, 0x1234);
    Click(Field(A2(1), 2));
    Ed()->ChannelBoxes()[1]->setChecked(false);
    Select({A2(3)});
    EXPECT_EQ(Ed()->Words().keys(), (QList<unsigned int>{A2(1), A2(2)}));
    EXPECT_EQ(W(A2(1), 1), 0x1234u);

    // Tracking on: the selection rebuilds, from the untouched patterns.
    F()->checkBox_Track->click();
    Select({A2(1), A2(2)});
    EXPECT_EQ(Ed()->Words(), patterns);
    EXPECT_EQ(PatternWords(items), patterns);
    EXPECT_TRUE(Ed()->SelectedCmdFields().isEmpty());
    EXPECT_FALSE(F()->widget_CmdForm->isEnabled());
    EXPECT_TRUE(Ed()->ChannelBoxes()[0]->isChecked() && Ed()->ChannelBoxes()[1]->isChecked());
    Select({A2(3)});
    EXPECT_EQ(Ed()->Words().keys(), QList<unsigned int>{A2(3)});
    EXPECT_EQ(Ed()->Items().size(), 1);
}

// ---- The bit-field form ----

TEST_F(StimCmdEdit, FormShowsWhatTheSelectedWordsShareAndWritesOnlyItsField)
{
    Select({A2(1), A2(2)});
    Open();
    const unsigned int a = A2(1), b = A2(2);
    // Phase 200 ticks, voltage amplifier, no settle, off->on, delay 5,
    // amplitude 69; the second word also positive.
    const quint32 neg = 200u << 16 | 0x8000u | 0x2000u | 0x0500u | 69u;
    const quint32 pos = neg | 0x80u;
    SetWord(a, 1, neg);
    SetWord(b, 1, pos);
    Click(Field(a, 1));
    Click(Field(b, 1), true);
    EXPECT_TRUE(F()->widget_CmdForm->isEnabled());
    EXPECT_EQ(F()->comboBox_Amplifier->currentText(), "Voltage");
    EXPECT_EQ(F()->comboBox_FastSettle->currentText(), "No");
    EXPECT_EQ(F()->comboBox_Transition->currentText(), "Off->On");
    EXPECT_EQ(F()->lineEdit_Delay->text(), "05");
    EXPECT_EQ(F()->lineEdit_Amplitude->text(), "069");
    EXPECT_EQ(F()->lineEdit_PhaseLen->text(), "6667");
    EXPECT_EQ(F()->comboBox_Polarity->currentIndex(), 2);
    EXPECT_EQ(F()->comboBox_Polarity->currentText(), "");
    EXPECT_EQ(Field(a, 1)->styleSheet(), StimCmdEditor::SS_StimCmdCur);

    F()->comboBox_Polarity->setCurrentIndex(1);
    EXPECT_EQ(W(a, 1), pos);
    EXPECT_EQ(W(b, 1), pos);
    EXPECT_EQ(Field(a, 1)->text(), "0x00c8a5c5");
    EXPECT_EQ(F()->comboBox_Polarity->currentText(), "Pos");
    // The empty entry changes nothing and goes back to the common value.
    F()->comboBox_Polarity->setCurrentIndex(2);
    EXPECT_EQ(F()->comboBox_Polarity->currentIndex(), 1);
    EXPECT_EQ(W(a, 1), pos);

    // Three words on two channels: 1, then 12, in bits 0-6 only.
    Click(Field(a, 1));
    Click(Field(a, 2), true);
    Click(Field(b, 1), true);
    const QList<QPair<unsigned int, int>> three{{a, 1}, {a, 2}, {b, 1}};
    QList<quint32> before;
    for (const auto& w : three)
        before << W(w.first, w.second);
    F()->lineEdit_Amplitude->setFocus();
    F()->lineEdit_Amplitude->selectAll();
    for (const auto& step : {QPair<char, quint32>{'1', 1u}, QPair<char, quint32>{'2', 12u}}) {
        QTest::keyClick(F()->lineEdit_Amplitude, step.first);
        for (int i = 0; i < three.size(); ++i) {
            EXPECT_EQ(W(three[i].first, three[i].second), (before[i] & ~0x7Fu) | step.second) << i;
            EXPECT_EQ(Field(three[i].first, three[i].second)->text(),
                      StimCmdEditor::WordText(W(three[i].first, three[i].second)));
        }
    }
    EXPECT_EQ(F()->lineEdit_Amplitude->text(), "12");  // typed text stays while the field has the focus

    // Control on a selected word deselects it.
    Click(Field(a, 2), true);
    EXPECT_EQ(Ed()->SelectedCmdFields(), (QList<QLineEdit*>{Field(a, 1), Field(b, 1)}));
    EXPECT_EQ(Field(a, 2)->styleSheet(), StimCmdEditor::SS_StimCmd);

    // A click without Control on a cycle word: no command word selected.
    Click(Field(a, 0));
    EXPECT_TRUE(Ed()->SelectedCmdFields().isEmpty());
    EXPECT_EQ(Ed()->SelectedCycleFields(), QList<QLineEdit*>{Field(a, 0)});
    EXPECT_EQ(Field(a, 0)->styleSheet(), StimCmdEditor::SS_OpxCmdCur);
    EXPECT_EQ(Field(a, 1)->styleSheet(), StimCmdEditor::SS_StimCmd);
    EXPECT_FALSE(F()->widget_CmdForm->isEnabled());
    EXPECT_FALSE(F()->button_Delete->isEnabled());
}

TEST_F(StimCmdEdit, FieldValuesConvertAndClamp)
{
    Select({A2(1)});
    Open();
    const unsigned int c = A2(1);
    // A value beyond the field's bits shows what the word holds at once,
    // and the message line says it was limited.
    struct Case
    {
        QLineEdit* Ui_StimCmdEditor::*field;
        const char* typed;
        quint32 mask;
        quint32 stored;  // the field's bits
        const char* shownTyping;
        const char* shownAfter;  // once the focus left
        const char* message;
    };
    const Case cases[] = {
        {&Ui_StimCmdEditor::lineEdit_Amplitude, "999", 0x7Fu, 127u, "127", "127",
         "Amplitude (steps) [999] was limited to 127."},
        {&Ui_StimCmdEditor::lineEdit_Amplitude, "200", 0x7Fu, 127u, "127", "127",
         "Amplitude (steps) [200] was limited to 127."},
        {&Ui_StimCmdEditor::lineEdit_Amplitude, "128", 0x7Fu, 127u, "127", "127",
         "Amplitude (steps) [128] was limited to 127."},
        {&Ui_StimCmdEditor::lineEdit_Amplitude, "127", 0x7Fu, 127u, "127", "127", ""},
        {&Ui_StimCmdEditor::lineEdit_Amplitude, "126", 0x7Fu, 126u, "126", "126", ""},
        // Text that is no number in range: the word keeps the value it had
        // before the entry (12abc put back the 5 it had before its first
        // key), and the message line says so.
        {&Ui_StimCmdEditor::lineEdit_Amplitude, "-1", 0x7Fu, 5u, "-1", "005",
         "Amplitude (steps) [-1] was refused: not a whole number from 0 to 127. The words hold 005."},
        {&Ui_StimCmdEditor::lineEdit_Amplitude, "abc", 0x7Fu, 5u, "abc", "005",
         "Amplitude (steps) [abc] was refused: not a whole number from 0 to 127. The words hold 005."},
        {&Ui_StimCmdEditor::lineEdit_Amplitude, "12abc", 0x7Fu, 5u, "12abc", "005",
         "Amplitude (steps) [12abc] was refused: not a whole number from 0 to 127. The words hold 005."},
        {&Ui_StimCmdEditor::lineEdit_Amplitude, "", 0x7Fu, 5u, "", "005",
         "Amplitude (steps) [] was refused: not a whole number from 0 to 127. The words hold 005."},
        {&Ui_StimCmdEditor::lineEdit_Delay, "-1", 0x1F00u, 10u << 8, "-1", "10",
         "Delay (ticks) [-1] was refused: not a whole number from 0 to 31. The words hold 10."},
        {&Ui_StimCmdEditor::lineEdit_PhaseLen, "1e3", 0xFFFF0000u, 0x42u << 16, "1e3", "2200",
         "Phase Len (usec) [1e3] was refused: not a whole number from 17 to 2184500. The words hold 2200."},
        {&Ui_StimCmdEditor::lineEdit_Delay, "40", 0x1F00u, 31u << 8, "31", "31", "Delay (ticks) [40] was limited to 31."},
        {&Ui_StimCmdEditor::lineEdit_Delay, "32", 0x1F00u, 31u << 8, "31", "31", "Delay (ticks) [32] was limited to 31."},
        {&Ui_StimCmdEditor::lineEdit_Delay, "31", 0x1F00u, 31u << 8, "31", "31", ""},
        {&Ui_StimCmdEditor::lineEdit_Delay, "7", 0x1F00u, 7u << 8, "7", "07", ""},
        {&Ui_StimCmdEditor::lineEdit_PhaseLen, "100", 0xFFFF0000u, 3u << 16, "100", "100", ""},
        // A length is the nearest whole number of ticks, and one changed on
        // the way says so; one that would last no tick is refused.
        {&Ui_StimCmdEditor::lineEdit_PhaseLen, "34", 0xFFFF0000u, 1u << 16, "34", "33",
         "Phase Len (usec) [34] was changed to 33: a word lasts whole ticks of 33.3 us."},
        {&Ui_StimCmdEditor::lineEdit_PhaseLen, "33", 0xFFFF0000u, 1u << 16, "33", "33", ""},
        {&Ui_StimCmdEditor::lineEdit_PhaseLen, "50", 0xFFFF0000u, 2u << 16, "50", "67",
         "Phase Len (usec) [50] was changed to 67: a word lasts whole ticks of 33.3 us."},
        {&Ui_StimCmdEditor::lineEdit_PhaseLen, "133", 0xFFFF0000u, 4u << 16, "133", "133", ""},
        {&Ui_StimCmdEditor::lineEdit_PhaseLen, "17", 0xFFFF0000u, 1u << 16, "17", "33",
         "Phase Len (usec) [17] was changed to 33: a word lasts whole ticks of 33.3 us."},
        {&Ui_StimCmdEditor::lineEdit_PhaseLen, "10", 0xFFFF0000u, 0x42u << 16, "10", "2200",
         "Phase Len (usec) [10] was refused: a word lasts at least one tick of 33.3 us, typed as 17 or more. The "
         "words hold 2200."},
        {&Ui_StimCmdEditor::lineEdit_PhaseLen, "0", 0xFFFF0000u, 0x42u << 16, "0", "2200",
         "Phase Len (usec) [0] was refused: a word lasts at least one tick of 33.3 us, typed as 17 or more. The "
         "words hold 2200."},
        {&Ui_StimCmdEditor::lineEdit_PhaseLen, "3000000", 0xFFFF0000u, 0xFFFF0000u, "2184500", "2184500",
         "Phase Len (usec) [3000000] was limited to 2184500."},
        {&Ui_StimCmdEditor::lineEdit_PhaseLen, "2184501", 0xFFFF0000u, 0xFFFF0000u, "2184500", "2184500",
         "Phase Len (usec) [2184501] was limited to 2184500."},
        {&Ui_StimCmdEditor::lineEdit_PhaseLen, "2184500", 0xFFFF0000u, 0xFFFF0000u, "2184500", "2184500", ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.typed);
        SetWord(c, 1, 0x00420A05u);
        Click(Field(c, 1));
        EXPECT_EQ(F()->label_FormMsg->text(), "");
        QLineEdit* field = F()->*k.field;
        Type(field, QString::fromLatin1(k.typed));
        EXPECT_EQ(W(c, 1) & k.mask, k.stored);
        EXPECT_EQ(W(c, 1) & ~k.mask, 0x00420A05u & ~k.mask);
        EXPECT_EQ(field->text(), k.shownTyping);
        EXPECT_EQ(F()->label_FormMsg->text(), k.message);
        F()->checkBox_Track->setFocus();
        EXPECT_EQ(field->text(), k.shownAfter);
        // The word field and the form field show one value.
        quint32 word = 0;
        ASSERT_TRUE(StimCmdEditor::ParseWord(Field(c, 1)->text(), &word));
        EXPECT_EQ(word, W(c, 1));
    }

    // Return shows what the word holds, with the message kept.
    SetWord(c, 1, 0x00420A05u);
    Click(Field(c, 1));
    Type(F()->lineEdit_Amplitude, "abc");
    QTest::keyClick(F()->lineEdit_Amplitude, Qt::Key_Return);
    EXPECT_TRUE(F()->lineEdit_Amplitude->hasFocus());
    EXPECT_EQ(F()->lineEdit_Amplitude->text(), "005");
    EXPECT_EQ(W(c, 1), 0x00420A05u);
    EXPECT_TRUE(F()->label_FormMsg->text().endsWith("The words hold 005."));

    // A phase piece of 65,535 ticks.
    SetWord(c, 2, 0xFFFF0000u);
    Click(Field(c, 2));
    EXPECT_EQ(F()->lineEdit_PhaseLen->text(), "2184500");

    // Typed words, with and without "0x"; other text keeps the word.
    for (const char* typed : {"1f", "0x1F"}) {
        SCOPED_TRACE(typed);
        SetWord(c, 2, 0x55u);
        Type(Field(c, 2), QString::fromLatin1(typed));
        EXPECT_EQ(W(c, 2), 31u);
        EXPECT_EQ(Field(c, 2)->text(), typed);
        QTest::keyClick(Field(c, 2), Qt::Key_Return);
        EXPECT_EQ(Field(c, 2)->text(), "0x0000001f");
    }
    Type(Field(c, 2), "zz");
    EXPECT_EQ(W(c, 2), 31u);
    EXPECT_EQ(Field(c, 2)->text(), "zz");
    QTest::keyClick(Field(c, 2), Qt::Key_Enter);
    EXPECT_EQ(Field(c, 2)->text(), "0x0000001f");
    // Word 0 is typed into like any word.
    SetWord(c, 0, 0x3000000Au);
}

// The words of a pattern are charge-balanced: a length that would leave
// them unbalanced (the negative phase cut short, or gone) is refused and the
// words stay as they were; both phases changed together keep the balance and
// are taken.
TEST_F(StimCmdEdit, ALengthThatUnbalancesAPatternIsRefused)
{
    Select({A2(1)});
    Open();
    const unsigned int c = A2(1);
    const QList<quint32> pattern = Ws(c);
    // 100 µs at -3 steps, 100 µs off, 100 µs at +3 steps, the rest.
    ASSERT_EQ(pattern.mid(1, 3), (QList<quint32>{0x0003A003u, 0x00038000u, 0x0003A083u}));
    Click(Field(c, 1));
    for (const char* typed : {"34", "10"}) {
        SCOPED_TRACE(typed);
        Type(F()->lineEdit_PhaseLen, QString::fromLatin1(typed));
        EXPECT_EQ(Ws(c), pattern);
        EXPECT_TRUE(F()->label_FormMsg->text().endsWith("The words hold 100.")) << F()->label_FormMsg->text().toStdString();
        F()->checkBox_Track->setFocus();
        EXPECT_EQ(F()->lineEdit_PhaseLen->text(), "100");
    }
    EXPECT_TRUE(F()->label_FormMsg->text().contains("refused: a word lasts at least one tick"));
    Click(Field(c, 1));
    Type(F()->lineEdit_PhaseLen, "34");
    EXPECT_EQ(F()->label_FormMsg->text(), "Phase Len (usec) [34] was refused: it would leave the charge-balanced words of "
                                          + VexaHardwareAddress::ToString(c, true) + " unbalanced. The words hold 100.");
    // The message reads whole on its line below the tool bar.
    QApplication::processEvents();
    QLabel* const message = F()->label_FormMsg;
    EXPECT_EQ(message->parentWidget(), Ed());
    EXPECT_GE(message->height(), message->heightForWidth(message->width()));
    EXPECT_GE(message->geometry().top(), F()->widget_BottomTB->geometry().bottom());

    // Both phases: taken, in whole ticks.
    Click(Field(c, 1));
    Click(Field(c, 3), true);
    Type(F()->lineEdit_PhaseLen, "67");
    EXPECT_EQ(W(c, 1), 0x0002A003u);
    EXPECT_EQ(W(c, 3), 0x0002A083u);
    EXPECT_EQ(W(c, 2), pattern[2]);
    EXPECT_EQ(F()->label_FormMsg->text(), "");
}

TEST_F(StimCmdEdit, TextThatIsNoUnsignedNumberChangesNothing)
{
    Select({A2(1)});
    Open();
    const unsigned int c = A2(1);
    SetWord(c, 1, 0x00420A05u);
    Click(Field(c, 1));
    // Whole texts at once, as a paste brings them.
    const char* const notDecimal[] = {"", " ", "-5", "+5", "12a", "1.5", "4294967296", "0x"};
    for (QLineEdit* field : {F()->lineEdit_Amplitude, F()->lineEdit_Delay, F()->lineEdit_PhaseLen}) {
        for (const char* text : notDecimal) {
            SCOPED_TRACE(field->objectName().toStdString() + " '" + text + "'");
            field->setText(QString::fromLatin1(text));
            emit field->textEdited(QString::fromLatin1(text));
            EXPECT_EQ(W(c, 1), 0x00420A05u);
        }
    }
    for (const char* text : {"", " ", "-5", "+5", "1.5", "0x", "0x-1", "g1", "100000000"}) {
        SCOPED_TRACE(text);
        emit Field(c, 1)->textEdited(QString::fromLatin1(text));
        EXPECT_EQ(W(c, 1), 0x00420A05u);
    }
    // The largest word and a decimal text that fits 32 bits are taken.
    emit Field(c, 1)->textEdited(QStringLiteral("ffffffff"));
    EXPECT_EQ(W(c, 1), 0xFFFFFFFFu);
    emit Field(c, 1)->textEdited(QStringLiteral("0"));
    emit F()->lineEdit_Amplitude->textEdited(QStringLiteral("4294967295"));
    EXPECT_EQ(W(c, 1), 0x7Fu);
    emit F()->lineEdit_PhaseLen->textEdited(QStringLiteral("4294967295"));
    EXPECT_EQ(W(c, 1), 0xFFFF007Fu);
}

// ---- Adding, deleting and moving words ----

TEST_F(StimCmdEdit, WordZeroStaysAndMovesAreBounded)
{
    Select({A2(1)});
    Open();
    const unsigned int c = A2(1);
    while (Count(c) < 6)
        Ed()->AddButton(c)->click();
    ExpectRowMatchesWords(c);
    EXPECT_EQ(W(c, 5), 0u);
    EXPECT_TRUE(Ed()->SelectedCmdFields().isEmpty());
    for (int i = 1; i < 6; ++i)
        SetWord(c, i, 0x100u + quint32(i));
    const quint32 w0 = W(c, 0);

    // Word 0 selected alone: nothing to delete or move; beside word 1 only
    // word 1 goes.
    Click(Field(c, 0));
    EXPECT_FALSE(F()->button_Delete->isEnabled());
    EXPECT_FALSE(F()->button_Left->isEnabled());
    EXPECT_FALSE(F()->button_Right->isEnabled());
    Click(Field(c, 1), true);
    EXPECT_TRUE(F()->button_Delete->isEnabled());
    F()->button_Delete->click();
    EXPECT_EQ(Ws(c), (QList<quint32>{w0, 0x102, 0x103, 0x104, 0x105}));
    ExpectRowMatchesWords(c);

    Click(Field(c, 1));
    EXPECT_FALSE(F()->button_Left->isEnabled());
    EXPECT_TRUE(F()->button_Right->isEnabled());
    QLineEdit* moved = Field(c, 1);
    F()->button_Right->click();
    EXPECT_EQ(Ws(c), (QList<quint32>{w0, 0x103, 0x102, 0x104, 0x105}));
    ExpectRowMatchesWords(c);
    EXPECT_EQ(Ed()->SelectedCmdFields(), QList<QLineEdit*>{moved});
    EXPECT_EQ(Field(c, 2), moved);
    EXPECT_TRUE(F()->button_Left->isEnabled());
    F()->button_Right->click();
    F()->button_Right->click();
    EXPECT_EQ(Ws(c), (QList<quint32>{w0, 0x103, 0x104, 0x105, 0x102}));
    EXPECT_FALSE(F()->button_Right->isEnabled());
    F()->button_Left->click();
    EXPECT_EQ(Ws(c), (QList<quint32>{w0, 0x103, 0x104, 0x102, 0x105}));
    ExpectRowMatchesWords(c);

    // Two words selected move nowhere.
    Click(Field(c, 4), true);
    EXPECT_FALSE(F()->button_Left->isEnabled());
    EXPECT_FALSE(F()->button_Right->isEnabled());
}

TEST_F(StimCmdEdit, DeletingRemovesExactlyTheSelectedWords)
{
    const QList<StimItem> items = Select({A2(1)});
    Open();
    const unsigned int c = A2(1);
    for (const QList<int>& order : {QList<int>{2, 4}, QList<int>{4, 2}}) {
        SCOPED_TRACE(order.first());
        F()->button_Refresh->click();
        while (Count(c) < 6)
            Ed()->AddButton(c)->click();
        while (Count(c) > 6) {
            Click(Field(c, Count(c) - 1));
            F()->button_Delete->click();
        }
        for (int i = 1; i < 6; ++i)
            SetWord(c, i, 0x100u + quint32(i));
        Click(Field(c, order[0]));
        Click(Field(c, order[1]), true);
        F()->button_Delete->click();
        EXPECT_EQ(Ws(c), (QList<quint32>{W(c, 0), 0x101, 0x103, 0x105}));
        ExpectRowMatchesWords(c);
        EXPECT_EQ(Ed()->WordFields().size(), 4);
        EXPECT_TRUE(Ed()->SelectedCmdFields().isEmpty());
        EXPECT_FALSE(F()->widget_CmdForm->isEnabled());
        EXPECT_FALSE(F()->button_Delete->isEnabled());
    }

    // "+" up to the most words one request carries.
    QPushButton* add = Ed()->AddButton(c);
    while (add->isEnabled() && Count(c) < 300)
        add->click();
    EXPECT_EQ(Count(c), StimPattern::MaxRequestWords);
    add->click();
    EXPECT_EQ(Count(c), StimPattern::MaxRequestWords);
    Click(Field(c, 100));
    F()->button_Delete->click();
    EXPECT_TRUE(add->isEnabled());
    ExpectRowMatchesWords(c);

    // Refresh brings the patterns' words back.
    F()->button_Refresh->click();
    EXPECT_EQ(Ed()->Words(), PatternWords(items));
    ExpectRowMatchesWords(c);
}

// ---- Playing ----

TEST_F(StimCmdEdit, PlaysTheCheckedChannelsAsTyped)
{
    const QList<StimItem> items = Select({A2(1), A2(2), A2(3)});
    for (const StimItem& item : items)
        (*item.pattern)->SetTrainLength(FLT_MAX);
    Open();
    // Channel 1 with a mode in word 0 and a typed amplitude, channel 2 not
    // played.
    const quint32 word0 = W(A2(1), 0);
    SetWord(A2(1), 0, word0 | 0x30000000u);
    Click(Field(A2(1), 1));
    Type(F()->lineEdit_Amplitude, "9");
    const quint32 word1 = W(A2(1), 1);
    ASSERT_EQ(word1 & 0x7Fu, 9u);
    Ed()->ChannelBoxes()[1]->setChecked(false);

    quint64 from = PlayUntilStarted();
    ASSERT_TRUE(Wait([&] { return StimLog("trigger", from).size() == 1; }));
    QList<QJsonObject> requests = StimLog("request", from);
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].value("channel").toInt(), 0);
    EXPECT_EQ(requests[1].value("channel").toInt(), 2);
    EXPECT_EQ(requests[0].value("mode").toInt(), 0);
    const QJsonArray sent = requests[0].value("words").toArray();
    ASSERT_EQ(sent.size(), Count(A2(1)) - 1);
    EXPECT_EQ(sent[0].toObject().value("amplitude").toInt(), 9);
    EXPECT_EQ(sent[0].toObject().value("hex").toString().toUInt(nullptr, 16), word1);
    EXPECT_EQ(requests[0].value("cycles").toInt(), int(word0 & 0xFFFu));

    // Stop: the stop words to the channels in play.
    from = StimLogEnd();
    F()->button_Stop->click();
    ASSERT_TRUE(Wait([&] { return StimLog("request", from).size() >= 2; }));
    for (const QJsonObject& r : StimLog("request", from))
        EXPECT_EQ(r.value("mode").toInt(), 1);
    ASSERT_TRUE(Wait([&] { return !mPlayer->PatternIsPlaying(); }));

    // No box checked: no command word goes out.
    for (QCheckBox* box : Ed()->ChannelBoxes())
        box->setChecked(false);
    from = PlayUntilStarted();
    ASSERT_TRUE(Wait([&] { return PlayEnded(from); }));
    EXPECT_TRUE(StimLog("request", from).isEmpty());

    // "Stim Enable" refused: nothing sent, and no box (the player tells it
    // by its signals); the message line says so.
    Ed()->ChannelBoxes()[0]->setChecked(true);
    Sim("change refuse 0 stimEnable");
    from = StimLogEnd();
    F()->button_Play->click();
    EXPECT_TRUE(StimLog("request", from).isEmpty());
    EXPECT_FALSE(mPlayer->PatternIsPlaying());
    EXPECT_EQ(mPrompt.Count(), 0);
    EXPECT_EQ(F()->label_FormMsg->text(), StimPlayer::EnableFailureText());
    Sim("fault clear");
}

TEST_F(StimCmdEdit, PlayErrorsShowTheStimulationErrorBox)
{
    const QList<StimItem> items = Select({A2(1)});
    (*items[0].pattern)->SetTrainLength(FLT_MAX);
    Open();
    StimPattern** scored = mBank->LatestPattern(A2(2), true);
    (*scored)->SetTrainLength(60000.0f);
    mScore->Add(A2(2), scored, false);
    // As a play, a score's start can miss the enable answer on a loaded
    // machine.
    for (int tries = 0; tries < 5 && !mPlayer->ScoreIsPlaying(); ++tries) {
        QStringList errors;
        ASSERT_GT(mPlayer->Play(mScore.get(), errors, 1, {}), 0.0f) << errors.join('|').toStdString();
        ASSERT_TRUE(Wait([this] { return mPlayer->ScoreIsPlaying() || !mPlayer->isRunning(); }));
    }
    ASSERT_TRUE(mPlayer->ScoreIsPlaying());
    F()->button_Play->click();
    ASSERT_EQ(mPrompt.Count(), 1);
    EXPECT_EQ(mPrompt.Last().title, "Stimulation Error");
    EXPECT_EQ(mPrompt.Last().text,
              "The following errors occurred:<br>The StimPlayer is currently playing other patterns");
    mPlayer->StopAllStim();
}

// ---- Form, construction and the dialog's life ----

TEST_F(StimCmdEdit, FormAndDialogLayout)
{
    Select({A2(1), A2(2)});
    Open();
    EXPECT_EQ(mDialog->windowTitle(), "Stim Command Editor");
    EXPECT_FALSE(mDialog->isModal());
    EXPECT_EQ(mDialog->Form()->widget_EditCtrl->layout()->itemAt(0)->widget(), Ed());
    EXPECT_EQ(Ed()->parentWidget(), mDialog->Form()->widget_EditCtrl);

    F()->retranslateUi(Ed());
    for (QComboBox* combo : {F()->comboBox_Amplifier, F()->comboBox_FastSettle, F()->comboBox_Transition,
                             F()->comboBox_Polarity}) {
        SCOPED_TRACE(combo->objectName().toStdString());
        ASSERT_EQ(combo->count(), 3);
        EXPECT_EQ(combo->itemText(2), "");
    }
    EXPECT_EQ(F()->comboBox_Transition->itemText(0), "On->Off");
    for (QPushButton* button : {F()->button_Refresh, F()->button_Left, F()->button_Right, F()->button_Play,
                                F()->button_Stop}) {
        EXPECT_TRUE(button->text().isEmpty());
        EXPECT_FALSE(button->icon().isNull());
        EXPECT_FALSE(button->autoDefault());
    }
    QStringList order;
    QLayout* form = F()->widget_CmdForm->layout();
    for (int i = 0; i < form->count(); ++i)
        order << form->itemAt(i)->widget()->objectName();
    EXPECT_EQ(order.join(' '), "widget_Amplifier line widget_FastSettle line_2 widget_Transition line_3 widget_Delay "
                               "line_4 widget_Polarity line_5 widget_Amplitude line_7 widget_PhaseLen line_6");

    // ApplySettings leaves the editor as it was built.
    mDialog->ApplySettings({{StimCmdEditor::Key_Track, true}});
    EXPECT_FALSE(F()->checkBox_Track->isChecked());

    Click(Field(A2(1), 1));
    Click(Field(A2(2), 2), true);
    QTest::qWait(50);
    const QString dir = qEnvironmentVariable("CORVANE_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        QDir().mkpath(dir);
        mDialog->grab().save(QDir(dir).filePath("StimCmdEditUI.png"));
    }
}

TEST_F(StimCmdEdit, NullArgumentsAreRefused)
{
    const int before = OpenDialogs().size();
    try {
        StimCmdEditUI dialog(Cache(), mPanel.get(), nullptr, mMap, nullptr);
        FAIL() << "no exception";
    } catch (const CorvaneException& e) {
        EXPECT_EQ(e.Messages(), QStringList{"StimPlayer arg was NULL!"});
        EXPECT_EQ(e.Location(), "StimCmdEditUI::StimCmdEditUI(VexaCache *, StimEditUI *, StimPlayer *, "
                                "QMap<QString, QVariant> &, QWidget *)");
    }
    // The dialog hands the pattern editor on unchecked: the editor refuses it.
    for (StimPlayer* player : {mPlayer.get(), static_cast<StimPlayer*>(nullptr)}) {
        try {
            StimCmdEditor editor(Cache(), nullptr, player, nullptr, QMap<QString, QVariant>());
            FAIL() << "no exception";
        } catch (const CorvaneException& e) {
            EXPECT_EQ(e.Messages(), QStringList{"StimEditUI arg was NULL!"});
            EXPECT_EQ(e.Location(), "StimCmdEditor::StimCmdEditor(VexaCache *, StimEditUI *, StimPlayer *, QWidget *, "
                                    "QMap<QString, QVariant>)");
        }
    }
    EXPECT_THROW(StimCmdEditUI(Cache(), nullptr, mPlayer.get(), mMap, nullptr), CorvaneException);
    try {
        StimCmdEditor editor(Cache(), mPanel.get(), nullptr, nullptr, QMap<QString, QVariant>());
        FAIL() << "no exception";
    } catch (const CorvaneException& e) {
        EXPECT_EQ(e.Messages(), QStringList{"StimPlayer arg was NULL!"});
    }
    EXPECT_THROW(StimCmdEditUI(nullptr, mPanel.get(), mPlayer.get(), mMap, nullptr), CorvaneException);
    EXPECT_EQ(OpenDialogs().size(), before);
}

TEST_F(StimCmdEdit, DialogsLeaveTheirSettingsInThePanelAndEndWithIt)
{
    // The panel's map starts as a copy of its own settings.
    mPanel = NewPanel({{QStringLiteral("KEY_GLViewVisible"), false}});
    Select({A2(1)});
    EXPECT_FALSE(mPanel->CmdEditorOpened());
    mPanel->OpenCmdEditor();
    ASSERT_EQ(OpenDialogs().size(), 1);
    QPointer<StimCmdEditUI> first = OpenDialogs().first();
    EXPECT_TRUE(mPanel->CmdEditorOpened());
    EXPECT_TRUE(mPanel->CmdEditorSettings().isEmpty());
    EXPECT_TRUE(first->isVisible());
    EXPECT_FALSE(first->isModal());
    EXPECT_EQ(first->windowTitle(), "Stim Command Editor");
    EXPECT_EQ(first->Editor()->Words().keys(), QList<unsigned int>{A2(1)});
    EXPECT_FALSE(first->Editor()->Form()->checkBox_Track->isChecked());

    // Closed: exactly the editor's key in the map, and the dialog freed.
    first->Editor()->Form()->checkBox_Track->click();
    first->close();
    EXPECT_EQ(mPanel->CmdEditorSettings(), (QMap<QString, QVariant>{{StimCmdEditor::Key_Track, true}}));
    // ...which the panel's settings carry.
    EXPECT_EQ(mPanel->Settings().value(StimCmdEditor::Key_Track), QVariant(true));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());

    // The next dialog starts from it; one opened beside it from nothing.
    mPanel->OpenCmdEditor();
    ASSERT_EQ(OpenDialogs().size(), 1);
    QPointer<StimCmdEditUI> second = OpenDialogs().first();
    EXPECT_TRUE(second->Editor()->Form()->checkBox_Track->isChecked());
    mPanel->OpenCmdEditor();
    ASSERT_EQ(OpenDialogs().size(), 2);
    QPointer<StimCmdEditUI> third = OpenDialogs().first() == second ? OpenDialogs().last() : OpenDialogs().first();
    EXPECT_FALSE(third->Editor()->Form()->checkBox_Track->isChecked());

    // The panel goes with both open: they are closed and freed first.
    third->Editor()->Form()->button_Refresh->click();
    mPanel.reset();
    EXPECT_TRUE(second.isNull());
    EXPECT_TRUE(third.isNull());
    EXPECT_TRUE(OpenDialogs().isEmpty());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}
