// The digital-input trigger panel: validity of the four rows, status texts
// and colours, the enable flow, publishing, following a saver block while
// the user edits a row, the either-edge trigger, and the settings string.
#include "QSDigitalInputTriggerUI.h"
#include "RecordingPanelTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "VexaPropertyRecords.h"

namespace {

// Drives the trigger panel as a bare widget and checks what it shows, what it emits and what
// settings text it writes. TriggerPanel fills the rows through the child widgets, which it finds
// by object name; BindGuids() gives the panel its ids with null descriptors, so the signals can be
// checked without a saver block. BoundTriggers adds a block on the heap whose descriptors the
// panel reads again in Update() once the block's counter has moved. Rows run Start, Stop, Pause,
// Unpause throughout, and that index is also the action number in the signals.
constexpr quint32 kEnableGuid = 0x96210007;
// Id of the Start row; row a uses this plus a, so Unpause is 0x962100C5.
constexpr quint32 kTrigGuid0 = 0x962100C2;
// The order is the panel's action index, and the words complete the object names of the widgets,
// so neither can change here alone.
const char* const kActions[] = {"Start", "Stop", "Pause", "Unpause"};

// None, SMA 1 to 4, Parallel.
enum Input { None = 0, Sma1 = 1, Sma2 = 2, Sma3 = 3, Sma4 = 4, Par = 5 };
// Like the Input values, these serve both as combo box index and as descriptor value; the validity
// test compares published descriptors with them directly.
enum Edge { HiLo = 0, LoHi = 1 };

// The defaults let a case name only what matters to it: {Sma1} is SMA 1, HiLo, mask 0xFFFF, value
// 0x0000.
struct RowSet
{
    int input = None;
    int edge = HiLo;
    // Kept as text, not numbers, so that a case can hold what a user might type, such as "ff" or
    // "zz".
    const char* mask = "0xFFFF";
    const char* value = "0x0000";
};

class TriggerPanel : public ::testing::Test
{
protected:
    // Puts the action's word in place of %1: action 2 with "comboBox_%1TriggerInput" looks for
    // comboBox_PauseTriggerInput. The result is null if the name or the widget type does not
    // match, and the callers use it unchecked.
    template <typename T>
    T* Find(int action, const char* kind) const
    {
        return panel.findChild<T*>(QString::fromLatin1(kind).arg(QLatin1String(kActions[action])));
    }
    QComboBox* Input(int a) const { return Find<QComboBox>(a, "comboBox_%1TriggerInput"); }
    QComboBox* Edge(int a) const { return Find<QComboBox>(a, "comboBox_%1TriggerSMAChangeSelector"); }
    QLineEdit* Mask(int a) const { return Find<QLineEdit>(a, "lineEdit_%1TriggerParallelMask"); }
    QLineEdit* Value(int a) const { return Find<QLineEdit>(a, "lineEdit_%1TriggerParallelCompare"); }
    // The box and the status label have no parent, so findChild() on the panel would not reach
    // them.
    QCheckBox* Box() const { return panel.EnabledWidget(); }
    QLabel* Status() const { return panel.StatusWidget(); }

    // The form as a user would leave it (selectors through their signals).
    void Set(const RowSet (&rows)[4])
    {
        // Row by row the form passes through half-filled states, and the panel may react to each
        // of them. Tests that count signals therefore start or clear their spies after this.
        for (int a = 0; a < 4; ++a) {
            Mask(a)->setText(QString::fromLatin1(rows[a].mask));
            Value(a)->setText(QString::fromLatin1(rows[a].value));
            Edge(a)->setCurrentIndex(rows[a].edge);
            Input(a)->setCurrentIndex(rows[a].input);
        }
        // setText() emits no textEdited, the signal Qt keeps for typing, so this call has the
        // status and the box judged on all four finished rows.
        panel.UpdateForm();
    }
    void BindGuids()
    {
        // A null descriptor leaves the row with an id to emit under but nothing to follow.
        for (int a = 0; a < 4; ++a)
            panel.SetTrigger(kTrigGuid0 + quint32(a), a, nullptr);
        panel.SetEnabled(kEnableGuid, false, nullptr);
    }

    QSDigitalInputTriggerUI panel;
};

// ---- Validity ----------------------------------------------------------------

struct ValidityCase
{
    const char* name;
    // Start, Stop, Pause, Unpause.
    RowSet rows[4];
    bool valid;
};

// Start/Stop and Pause/Unpause follow different rules. Masks 0x00FF and 0x0F0F share 0x000F, where
// 0x0010 and 0x0100 both read 0: that fails as Start/Stop but passes as Pause/Unpause, whose own
// masked values differ. ParallelPairPasses shares the same 0x000F with values 1 and 2, so the two
// can be told apart. A value of zero is accepted for Start and refused for Unpause.
const ValidityCase kValidity[] = {
    {"AllNone", {{None}, {None}, {None}, {None}}, false},
    {"StartWithoutStop", {{Sma1}, {None}, {None}, {None}}, false},
    {"StartStopOneInputOneEdge", {{Sma1}, {Sma1}, {None}, {None}}, false},
    {"StartStopOneInputOppositeEdges", {{Sma1, HiLo}, {Sma1, LoHi}, {None}, {None}}, true},
    {"StartStopTwoInputs", {{Sma1}, {Sma2}, {None}, {None}}, true},
    {"PauseWithoutUnpause", {{Sma1}, {Sma2}, {Sma3}, {None}}, false},
    {"UnpauseWithoutPause", {{Sma1}, {Sma2}, {None}, {Sma3}}, false},
    {"FourInputs", {{Sma1}, {Sma2}, {Sma3}, {Sma4}}, true},
    {"ThreeRowsOnOneInput", {{Sma1, HiLo}, {Sma1, LoHi}, {Sma1, HiLo}, {Sma2}}, false},
    {"PauseUnpauseMaskedValuesDiffer",
     {{Sma1}, {Sma2}, {Par, HiLo, "0x00FF", "0x0010"}, {Par, HiLo, "0x0F0F", "0x0100"}}, true},
    {"StartStopAgreeOnSharedBits", {{Par, HiLo, "0x00FF", "0x0010"}, {Par, HiLo, "0x0F0F", "0x0100"}, {None}, {None}},
     false},
    {"StartValueOutsideMask", {{Par, HiLo, "0x00FF", "0x0100"}, {Sma1}, {None}, {None}}, false},
    {"UnpauseValueZero", {{Sma1}, {Sma2}, {Sma3}, {Par, HiLo, "0xFFFF", "0x0000"}}, false},
    {"UnpauseValueOutsideMask", {{Sma1}, {Sma2}, {Sma3}, {Par, HiLo, "0x00F0", "0x0100"}}, false},
    {"StartValueZero", {{Par, HiLo, "0x00FF", "0x0000"}, {Sma1}, {None}, {None}}, true},
    {"ParallelPairPasses", {{Par, HiLo, "0x00FF", "0x0001"}, {Par, HiLo, "0x000F", "0x0002"}, {None}, {None}}, true},
    {"StopValueOutsideMask", {{Par, HiLo, "0x00FF", "0x0001"}, {Par, HiLo, "0x000F", "0x0011"}, {None}, {None}},
     false},
    {"NoSharedMaskBit", {{Par, HiLo, "0x00FF", "0x0001"}, {Par, HiLo, "0xFF00", "0x0200"}, {None}, {None}}, false},
    {"HexWithoutPrefix", {{Par, HiLo, "ff", "1"}, {Sma1}, {None}, {None}}, true},
    {"UnreadableParallelMask", {{Par, HiLo, "zz", "0x0001"}, {Sma1}, {None}, {None}}, false},
    {"UnreadableMaskOfAnSmaRow", {{Sma1, HiLo, "zz", "?"}, {Sma2}, {None}, {None}}, true},
    {"HighBitsIgnored", {{Par, HiLo, "0x100FF", "0x10001"}, {Sma1}, {None}, {None}}, true},
};

class TriggerValidity : public TriggerPanel, public ::testing::WithParamInterface<ValidityCase>
{
};

// Checks the verdict in each place it appears: FormIsValid(), the box, the status text and its
// colour, and whether PublishForm() emits.
TEST_P(TriggerValidity, RowsDecideValidityStatusAndBox)
{
    const ValidityCase& c = GetParam();
    Set(c.rows);
    EXPECT_EQ(panel.FormIsValid(), c.valid);
    EXPECT_EQ(Box()->isEnabled(), c.valid);
    // The inputs are indices from 0 to 5, so the sum is 0 exactly when no row has one. That
    // separates "Not Configured" from "Invalid": AllNone sums to 0, StartWithoutStop to 1.
    int sum = 0;
    for (const RowSet& r : c.rows)
        sum += r.input;
    const QString text = c.valid ? "Valid Trigger Settings" : sum == 0 ? "Not Configured" : "Invalid Trigger Settings";
    const QString color = c.valid ? "rgb(0,100,0)" : sum == 0 ? "orange" : "red";
    EXPECT_EQ(Status()->text(), text);
    EXPECT_EQ(Status()->styleSheet(), QStringLiteral("font-size: 10px; font-weight: bold; color: %1; ").arg(color));
    EXPECT_EQ(panel.FormIsSet(), sum > 0);

    // Publishing: all four rows when valid, nothing otherwise.
    BindGuids();
    // Created after the rows are set and the ids bound, so it counts only what PublishForm()
    // emits.
    QSignalSpy triggers(&panel, &QSDigitalInputTriggerUI::TriggerChanged);
    panel.PublishForm();
    // Must be an ASSERT: the loop below uses the signal count as its bound, and c.rows has only
    // four entries.
    ASSERT_EQ(triggers.size(), c.valid ? 4 : 0);
    for (int a = 0; a < triggers.size(); ++a) {
        EXPECT_EQ(triggers[a][0].toUInt(), kTrigGuid0 + quint32(a));
        EXPECT_EQ(triggers[a][1].toInt(), a);
        const auto d = triggers[a][2].value<QSDigitalTriggerDesc>();
        EXPECT_EQ(d.header.vendor, 1);
        EXPECT_EQ(d.header.type, 128);
        EXPECT_EQ(d.header.flags, 0);
        EXPECT_EQ(d.input, c.rows[a].input);
        EXPECT_EQ(d.transition, c.rows[a].edge);
        // Base 16 reads text with or without the 0x prefix, the cast keeps the low 16 bits
        // (0x100FF becomes 0x00FF), and unreadable text gives 0. UnreadableMaskOfAnSmaRow depends
        // on the last: its form is valid, so "zz" is published as 0.
        EXPECT_EQ(d.parallelMask, quint16(QString(c.rows[a].mask).toUInt(nullptr, 16)));
        EXPECT_EQ(d.parallelCompare, quint16(QString(c.rows[a].value).toUInt(nullptr, 16)));
    }
}

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Rows, TriggerValidity, ::testing::ValuesIn(kValidity),
                         [](const ::testing::TestParamInfo<ValidityCase>& info) { return info.param.name; });

// ---- Look, colours and the enable flow ------------------------------------------

TEST_F(TriggerPanel, StartsUnboundWithOnlyTheInputSelectorsShown)
{
    panel.show();
    EXPECT_TRUE(Status()->text().isEmpty());
    EXPECT_EQ(Box()->text(), "Enabled");
    EXPECT_FALSE(Box()->isEnabled());
    EXPECT_FALSE(Box()->isChecked());
    // Both widgets are handed out for placing outside the panel, which is why the tests reach them
    // through accessors.
    EXPECT_EQ(Box()->parent(), nullptr);
    EXPECT_EQ(Status()->parent(), nullptr);
    EXPECT_EQ(Box()->styleSheet(), "font: 10px;");
    // This first style differs from the one used with the status texts; it lasts until the form is
    // judged or the colours are set.
    EXPECT_EQ(Status()->styleSheet(), "font: 9px; color: red");
    for (int a = 0; a < 4; ++a) {
        // isVisibleTo() tells whether the widget would show if the panel did, so the answer does
        // not hang on the window really being on screen.
        EXPECT_TRUE(Input(a)->isVisibleTo(&panel));
        EXPECT_FALSE(Edge(a)->isVisibleTo(&panel));
        EXPECT_FALSE(Mask(a)->isVisibleTo(&panel));
        EXPECT_FALSE(Value(a)->isVisibleTo(&panel));
        EXPECT_EQ(Input(a)->font().pointSize(), 9);
        EXPECT_EQ(Edge(a)->font().pointSize(), 9);
    }
    // QMetaType::type() gives 0 for a name it does not know, which is not a registered type.
    // Signal spies need the registration to store the descriptor argument.
    EXPECT_TRUE(QMetaType::isRegistered(QMetaType::type("QSDigitalTriggerDesc")));

    // Choosing an input shows the row's kind.
    Input(1)->setCurrentIndex(Par);
    // A parallel row shows mask and value, an SMA row the edge selector, and a row without input
    // neither.
    EXPECT_FALSE(Edge(1)->isVisibleTo(&panel));
    EXPECT_TRUE(Mask(1)->isVisibleTo(&panel));
    EXPECT_TRUE(Value(1)->isVisibleTo(&panel));
    Input(1)->setCurrentIndex(Sma3);
    EXPECT_TRUE(Edge(1)->isVisibleTo(&panel));
    EXPECT_FALSE(Mask(1)->isVisibleTo(&panel));
    Input(1)->setCurrentIndex(None);
    EXPECT_FALSE(Edge(1)->isVisibleTo(&panel));
    EXPECT_FALSE(Value(1)->isVisibleTo(&panel));
}

TEST_F(TriggerPanel, StatusColoursCanBeReplaced)
{
    // Arguments are the valid, the invalid and the not-configured colour. The last one shows at
    // once, although no row has been touched.
    panel.SetStatusColors("green", "maroon", "gray");
    EXPECT_EQ(Status()->styleSheet(), "font-size: 10px; font-weight: bold; color: gray; ");
    Set({{Sma1}, {None}, {None}, {None}});
    EXPECT_EQ(Status()->styleSheet(), "font-size: 10px; font-weight: bold; color: maroon; ");
    Set({{Sma1}, {Sma2}, {None}, {None}});
    EXPECT_EQ(Status()->styleSheet(), "font-size: 10px; font-weight: bold; color: green; ");
}

TEST_F(TriggerPanel, EnableFollowsValidity)
{
    BindGuids();
    QSignalSpy enabled(&panel, &QSDigitalInputTriggerUI::EnabledChanged);

    // Invalid: asking for true sends false and leaves the box unchecked.
    panel.OnEnabledChanged(true);
    ASSERT_EQ(enabled.size(), 1);
    EXPECT_EQ(enabled[0][0].toUInt(), kEnableGuid);
    EXPECT_FALSE(enabled[0][1].toBool());
    EXPECT_FALSE(Box()->isChecked());

    // Valid: the user's click goes through.
    Set({{Sma1}, {Sma2}, {None}, {None}});
    // Filling the rows may already have emitted; only the click below is to be counted.
    enabled.clear();
    // Without a parent the box is a window of its own and has to be shown before it can take a
    // click.
    Box()->show();
    ASSERT_TRUE(Box()->isEnabled());
    // Aims near the left edge at mid-height, where the check mark is; the centre of a wide box
    // could lie beyond its clickable part.
    QTest::mouseClick(Box(), Qt::LeftButton, Qt::NoModifier, QPoint(5, Box()->height() / 2));
    ASSERT_EQ(enabled.size(), 1);
    EXPECT_TRUE(enabled[0][1].toBool());
    EXPECT_TRUE(Box()->isChecked());

    // An edit that makes the form invalid switches triggering off.
    enabled.clear();
    QSignalSpy triggers(&panel, &QSDigitalInputTriggerUI::TriggerChanged);
    Input(1)->setCurrentIndex(None);
    // Start alone is no valid form, so the single change of Stop's input must send one false and
    // publish no row.
    ASSERT_EQ(enabled.size(), 1);
    EXPECT_FALSE(enabled[0][1].toBool());
    EXPECT_FALSE(Box()->isChecked());
    EXPECT_FALSE(Box()->isEnabled());
    EXPECT_EQ(triggers.size(), 0);

    // The user's edit of a field is published at once, all four rows.
    Input(1)->setCurrentIndex(Par);
    // Choosing the parallel input publishes as well, since Start on SMA 1 and Stop on the parallel
    // port are valid; drop that before typing.
    triggers.clear();
    Mask(1)->setFocus();
    // End only moves the cursor, so Backspace is the one edit and accounts for exactly four
    // signals.
    QTest::keyClick(Mask(1), Qt::Key_End);
    QTest::keyClick(Mask(1), Qt::Key_Backspace);
    EXPECT_EQ(Mask(1)->text(), "0xFFF");
    ASSERT_EQ(triggers.size(), 4);
    EXPECT_EQ(triggers[1][2].value<QSDigitalTriggerDesc>().parallelMask, 0x0FFF);
}

// ---- Following the saver ----------------------------------------------------------

class BoundTriggers : public TriggerPanel
{
protected:
    static constexpr quint16 kTrial = 3000;

    // Hands over the trial descriptor, which holds the counter, then the rows, then the enable
    // flag with its current value. Whatever a test stores before this call is what the form first
    // shows.
    void Bind()
    {
        panel.SetTrialDesc(block.Desc());
        for (int a = 0; a < 4; ++a)
            panel.SetTrigger(kTrigGuid0 + quint32(a), a, Trig(a));
        panel.SetEnabled(kEnableGuid, Enable()->value != 0, Enable());
    }
    // Points into the block itself, so a write through it is what the panel reads next.
    QSDigitalTriggerDesc* Trig(int a) { return FileSaver::DigTrig(kTrial, block.props, a); }
    VexaBool* Enable() { return FileSaver::TrigEnable(kTrial, block.props); }
    // Writes all four fields inside one Change(), which raises the counter before and after, so a
    // reader can notice a row caught halfway.
    void Store(int a, quint16 input, quint16 edge, quint16 mask = 0xFFFF, quint16 value = 0)
    {
        block.Change([&] {
            Trig(a)->input = input;
            Trig(a)->transition = edge;
            Trig(a)->parallelMask = mask;
            Trig(a)->parallelCompare = value;
        });
    }

    // Declared before the block, whose constructor already uses it; members are built in
    // declaration order.
    VexaCache owner{QStringLiteral("owner"), 7};
    HeapBlock block{kTrial, &owner};
};

TEST_F(BoundTriggers, FormFollowsTheSaverButNotARowUnderEdit)
{
    // Stored before Bind(), so the first look at the form shows what binding alone picks up.
    Store(0, Sma1, LoHi);
    Store(1, Par, HiLo, 0x00FF, 0x0002);
    block.Change([&] { Enable()->value = 1; });
    Bind();
    panel.show();
    EXPECT_EQ(Input(0)->currentIndex(), Sma1);
    EXPECT_EQ(Edge(0)->currentIndex(), LoHi);
    EXPECT_EQ(Input(1)->currentIndex(), Par);
    EXPECT_EQ(Mask(1)->text(), "0x00FF");
    EXPECT_EQ(Value(1)->text(), "0x0002");
    EXPECT_TRUE(Edge(0)->isVisibleTo(&panel));
    EXPECT_TRUE(Mask(1)->isVisibleTo(&panel));
    EXPECT_TRUE(Box()->isChecked());
    EXPECT_EQ(Status()->text(), "Valid Trigger Settings");

    // The user types in Stop's mask; the saver changes Start and Stop.
    QApplication::setActiveWindow(&panel);
    Mask(1)->setFocus();
    // Window activation and focus can arrive late, and without real focus the panel would see no
    // row under edit.
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return Mask(1)->hasFocus(); }, 2000));
    Mask(1)->setText("ff");
    Store(0, Sma2, HiLo);
    Store(1, Par, HiLo, 0x0F00, 0x0100);
    QSignalSpy triggers(&panel, &QSDigitalInputTriggerUI::TriggerChanged);
    panel.Update();
    // Start has no focus and takes the new input and edge.
    EXPECT_EQ(Input(0)->currentIndex(), Sma2);
    EXPECT_EQ(Edge(0)->currentIndex(), HiLo);
    EXPECT_EQ(Mask(1)->text(), "ff");
    // Only the mask has the focus, yet the value beside it keeps its text too: an edit holds back
    // the whole row, not just one field.
    EXPECT_EQ(Value(1)->text(), "0x0002");
    EXPECT_EQ(triggers.size(), 0);  // nothing following the saver is published

    // Once the edit is over the row follows; a typed mask that reads as the
    // stored one is left as typed.
    Mask(1)->clearFocus();
    // Moves the focus on to Start, which makes that the held row and releases Stop.
    Input(0)->setFocus();
    // "ff" reads as 0x00FF, equal to the stored mask, so the text stays; the value 0x0100 differs
    // from the shown 0x0002 and is rewritten.
    Store(1, Par, HiLo, 0x00FF, 0x0100);
    panel.Update();
    EXPECT_EQ(Mask(1)->text(), "ff");
    EXPECT_EQ(Value(1)->text(), "0x0100");
    EXPECT_EQ(Input(0)->currentIndex(), Sma2);  // now under edit itself

    // The saver's enable flag comes through without an EnabledChanged.
    QSignalSpy enabled(&panel, &QSDigitalInputTriggerUI::EnabledChanged);
    block.Change([&] { Enable()->value = 0; });
    panel.Update();
    EXPECT_FALSE(Box()->isChecked());
    EXPECT_EQ(enabled.size(), 0);
    EXPECT_EQ(triggers.size(), 0);

    // Without a counter change nothing is read.
    Trig(1)->parallelCompare = 0x0040;
    // The write above went round Change(), so the counter still stands where the last Update() saw
    // it.
    panel.Update();
    EXPECT_EQ(Value(1)->text(), "0x0100");
}

// The edge selector has entries for HiLo and LoHi only. The panel has to remember a stored
// either-edge transition by other means than the selector's index, or publishing all four rows
// after an edit elsewhere would overwrite it.
TEST_F(BoundTriggers, EitherEdgeTriggerIsKeptThroughAnEditOfAnotherRow)
{
    Store(0, Sma1, QSDigitalInputTrigger::EitherEdge);
    Store(1, Sma2, HiLo);
    Bind();
    EXPECT_EQ(Input(0)->currentIndex(), Sma1);
    EXPECT_EQ(Edge(0)->currentIndex(), -1);  // no entry for either edge
    EXPECT_EQ(Status()->text(), "Valid Trigger Settings");

    QSignalSpy triggers(&panel, &QSDigitalInputTriggerUI::TriggerChanged);
    Edge(1)->setCurrentIndex(LoHi);
    ASSERT_EQ(triggers.size(), 4);
    // The selector still stands at -1 here; the descriptor must carry the stored transition, not
    // that index.
    EXPECT_EQ(triggers[0][2].value<QSDigitalTriggerDesc>().transition, QSDigitalInputTrigger::EitherEdge);
    EXPECT_EQ(triggers[0][2].value<QSDigitalTriggerDesc>().input, Sma1);
    EXPECT_EQ(triggers[1][2].value<QSDigitalTriggerDesc>().transition, LoHi);

    // Re-reading the same descriptor changes nothing.
    block.Change([] {});
    triggers.clear();
    QSignalSpy enabled(&panel, &QSDigitalInputTriggerUI::EnabledChanged);
    // The empty Change() still raised the counter by two, so this call does read the block again.
    panel.Update();
    EXPECT_EQ(Edge(0)->currentIndex(), -1);
    EXPECT_EQ(triggers.size(), 0);

    // Either edge shares its input with no other row.
    Input(1)->setCurrentIndex(Sma1);
    // Two rows may share an SMA input only on opposite edges, and a row on either edge leaves no
    // opposite one.
    EXPECT_FALSE(panel.FormIsValid());
    EXPECT_EQ(triggers.size(), 0);
}

// ---- The settings string ------------------------------------------------------------

const char kUntouched[] = "<0><0><0><0><0><0><0><0><0><0xFFFF><0xFFFF><0xFFFF><0xFFFF><0x0000><0x0000><0x0000><0x0000>";

TEST_F(TriggerPanel, SettingsOfTheUntouchedForm)
{
    // Seventeen fields: the enable flag, then four each of inputs, edges, masks and values, each
    // group in row order.
    EXPECT_EQ(panel.SettingsStr(), kUntouched);
    const QMap<QString, QVariant> map = panel.Settings();
    EXPECT_EQ(map.size(), 17);
    EXPECT_EQ(map.value("TrigEnabled"), QVariant(false));
    // The enable entry is expected as a bool, the row entries as the same text the settings string
    // carries.
    EXPECT_EQ(map.value("StartInput"), QVariant("0"));
    EXPECT_EQ(map.value("UnpauseEdge"), QVariant("0"));
    EXPECT_EQ(map.value("PauseMask"), QVariant("0xFFFF"));
    EXPECT_EQ(map.value("UnpuaseVal"), QVariant("0x0000"));

    Set({{Sma1, LoHi}, {Sma1, HiLo}, {None}, {None}});
    Box()->setChecked(true);
    // With the flag first, inputs 1,1,0,0 come before edges 1,0,0,0: Start and Stop share SMA 1 on
    // opposite edges, a valid pair.
    EXPECT_EQ(panel.SettingsStr(),
              "<1><1><1><0><0><1><0><0><0><0xFFFF><0xFFFF><0xFFFF><0xFFFF><0x0000><0x0000><0x0000><0x0000>");
}

TEST_F(TriggerPanel, SettingsRoundTripRandomForms)
{
    // The fixed seed gives the same forms on each run, so a failing round can be repeated.
    QRandomGenerator random(39);
    // Includes empty, unreadable and unprefixed texts, because the round trip must keep the text
    // as typed and not a number made from it.
    const QStringList texts = {"", "0x00FF", "ff", "0x0001", "0x0F0F", "1", "0xFFFF", "0x0000", "zz", "0x10"};
    int valid = 0;
    QSDigitalInputTriggerUI& from = panel;
    // Kept across the rounds, so a field that loading failed to set would still show the previous
    // round's content.
    QSDigitalInputTriggerUI to;
    for (int round = 0; round < 200; ++round) {
        for (int a = 0; a < 4; ++a) {
            from.findChild<QComboBox*>(QStringLiteral("comboBox_%1TriggerInput").arg(kActions[a]))
                ->setCurrentIndex(int(random.bounded(6)));
            from.findChild<QComboBox*>(QStringLiteral("comboBox_%1TriggerSMAChangeSelector").arg(kActions[a]))
                ->setCurrentIndex(int(random.bounded(2)));
            from.findChild<QLineEdit*>(QStringLiteral("lineEdit_%1TriggerParallelMask").arg(kActions[a]))
                ->setText(texts[int(random.bounded(texts.size()))]);
            from.findChild<QLineEdit*>(QStringLiteral("lineEdit_%1TriggerParallelCompare").arg(kActions[a]))
                ->setText(texts[int(random.bounded(texts.size()))]);
        }
        // setChecked() also works on a disabled box, so an invalid form can be saved with the flag
        // at 1.
        from.EnabledWidget()->setChecked(random.bounded(2) == 1);
        const QString text = from.SettingsStr();
        ASSERT_TRUE(to.LoadSettingsStr(text)) << text.toStdString();
        // The box stays checked only on a valid form.
        QString expected = text;
        // The first three characters are the enable field, "<0>" or "<1>"; loading an invalid form
        // clears it and keeps the rest.
        if (!from.FormIsValid())
            expected.replace(0, 3, "<0>");
        EXPECT_EQ(to.SettingsStr(), expected);
        valid += from.FormIsValid() ? 1 : 0;
    }
    EXPECT_GT(valid, 5);  // the rounds cover valid forms too
}

TEST_F(TriggerPanel, WrongFieldCountsChangeNothing)
{
    BindGuids();
    QSignalSpy enabled(&panel, &QSDigitalInputTriggerUI::EnabledChanged);
    QSignalSpy triggers(&panel, &QSDigitalInputTriggerUI::TriggerChanged);
    const QString seventeen = "<1><1><2><0><0><0><0><0><0><0xFFFF><0xFFFF><0xFFFF><0xFFFF><0x0000><0x0000><0x0000><0x0000>";
    const QString cases[] = {
        QString(),
        "<1><1><2><0><0><0><0><0><0><0xFFFF><0xFFFF><0xFFFF><0xFFFF><0x0000><0x0000><0x0000>",
        seventeen + "<0>",
        "1,1,2,0,0,0,0,0,0",
        "<1<1>",
    };
    // In turn: no field, sixteen fields, eighteen, no brackets, and a bracket opened twice. Each
    // must be refused before anything is applied, as the form still reads as untouched afterwards.
    for (const QString& text : cases) {
        EXPECT_FALSE(panel.LoadSettingsStr(text)) << text.toStdString();
        EXPECT_EQ(panel.SettingsStr(), kUntouched);
    }
    EXPECT_EQ(enabled.size(), 0);
    EXPECT_EQ(triggers.size(), 0);

    // Text around the brackets makes no field.
    EXPECT_TRUE(panel.LoadSettingsStr("abc" + QString(seventeen).replace("><0><0><0><0><0><0>", ">xyz<0><0><0><0><0><0>")));
    // The flag survives as 1 because Start on SMA 1 and Stop on SMA 2 form a valid pair.
    EXPECT_EQ(panel.SettingsStr(), seventeen);
}

TEST_F(TriggerPanel, LoadedFormIsPublishedLikeAnEdit)
{
    BindGuids();
    // One list for both signals, since two separate spies would not show which came first.
    QList<QString> order;
    QObject::connect(&panel, &QSDigitalInputTriggerUI::EnabledChanged, [&](quint32 guid, bool on) {
        EXPECT_EQ(guid, kEnableGuid);
        order << QStringLiteral("enabled %1").arg(on);
    });
    QObject::connect(&panel, &QSDigitalInputTriggerUI::TriggerChanged, [&](quint32, int action, QSDigitalTriggerDesc) {
        order << QStringLiteral("trigger %1").arg(action);
    });

    ASSERT_TRUE(panel.LoadSettingsStr("<1><1><2><0><0><0><0><0><0><0xFFFF><0xFFFF><0xFFFF><0xFFFF><0x0000><0x0000>"
                                      "<0x0000><0x0000>"));
    ASSERT_GE(order.size(), 5);
    // Only the last five entries are fixed; signals sent earlier, while the fields are being
    // filled in, are allowed.
    EXPECT_EQ(order.mid(order.size() - 5),
              QList<QString>({"enabled 1", "trigger 0", "trigger 1", "trigger 2", "trigger 3"}));
    EXPECT_TRUE(Box()->isChecked());

    // An invalid form: true, then false, and no trigger after them.
    order.clear();
    ASSERT_TRUE(panel.LoadSettingsStr("<1><1><0><0><0><0><0><0><0><0xFFFF><0xFFFF><0xFFFF><0xFFFF><0x0000><0x0000>"
                                      "<0x0000><0x0000>"));
    // Start has an input and Stop has none, so the flag is sent as 1 and then withdrawn. Searching
    // from the end skips whatever came before that.
    const int last = order.lastIndexOf("enabled 1");
    ASSERT_GE(last, 0);
    EXPECT_EQ(order.mid(last), QList<QString>({"enabled 1", "enabled 0"}));
    EXPECT_FALSE(Box()->isChecked());

    // Non-numbers count as 0; an index without an entry shows none.
    order.clear();
    ASSERT_TRUE(panel.LoadSettingsStr("<x><9><1><0><0><-3><1><0><0><><0x00FF><a<b><c><0x0001><0x0002><><>"));
    EXPECT_FALSE(Box()->isChecked());
    // Index 9 lies past the last entry, and QComboBox then selects none, which reads back as -1.
    EXPECT_EQ(Input(0)->currentIndex(), -1);
    EXPECT_EQ(Input(1)->currentIndex(), Sma1);
    EXPECT_EQ(Edge(0)->currentIndex(), -1);
    EXPECT_EQ(Mask(0)->text(), "");
    // In "<a<b>" the second bracket starts the field anew, so "b" is the mask and "a" is lost. The
    // cleared selectors are written out as -1, not as the 9 and -3 that were loaded.
    EXPECT_EQ(panel.SettingsStr(), "<0><-1><1><0><0><-1><1><0><0><><0x00FF><b><c><0x0001><0x0002><><>");
}

} // namespace
