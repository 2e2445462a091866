// The fast-settle panel, its "All" row and the custom location editor on
// processors built from the full model's front-end template (catalog
// fixture, offscreen); the acknowledging instrument answers every request.
#include "FrontEndPanelsSupport.h"
#include "LayoutCheck.h"

#include "CorvaneException.h"
#include "CorvaneVexaBoolControl.h"
#include "CorvaneVexaComboControl.h"
#include "CorvaneVexaFloatControl.h"
#include "CustomFastSettleControl.h"
#include "LogCapture.h"
#include "QSFastSettleControl.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QTest>
#include <QTreeWidget>

using namespace FePanels;

namespace {

// Flag value the tests hand to SetFlags to make a property unavailable.
constexpr quint16 Inactive = 0x0004;

// A test loads front ends into the cache first and builds the panel second, because the
// constructor already decides which front ends get a row. After that it either plays the
// instrument through Set, or operates a widget and counts the requests that arrive.
class FastSettle : public Fixture
{
protected:
    std::unique_ptr<QSFastSettleControl> Panel(quint8 proc = 1)
    {
        // The panel gets no parent, so the returned pointer is its only owner. It works on the
        // fixture's cache through a raw pointer and so has to be destroyed before the fixture; a
        // local in a test body is. For an unknown processor the constructor throws, which Refusal
        // turns into text.
        return std::make_unique<QSFastSettleControl>(mCache.get(), proc, nullptr, QMap<QString, QVariant>());
    }
    static QStringList RowTexts(const QSFastSettleControl& panel)
    {
        QStringList texts;
        // Item 0 is the "All" row, and the front ends are its children, so the texts come in the
        // order the tree shows them.
        QTreeWidgetItem* all = panel.Tree()->topLevelItem(0);
        for (int i = 0; i < all->childCount(); ++i)
            texts << all->child(i)->text(0);
        return texts;
    }
    // The instrument's own change of a front end's fast-settle property,
    // then the host's refresh.
    template <typename T>
    void Set(QSFastSettleControl& panel, quint8 module, const char* name, T value)
    {
        // T is deduced from the argument, so callers cast to the property's own width, such as
        // quint16 for fsSource or quint8 for fsAtLimit. This path adds no request, so later
        // request counts cover only what the widgets sent.
        SetValue(Guid(module, QString::fromLatin1(name)), value);
        panel.Update(false);
    }
    // Requests and acknowledgements settle, then the host refreshes.
    void Settle(QSFastSettleControl& panel, int requests)
    {
        // The count is awaited first and the quiet check then catches requests beyond it. A failed
        // ASSERT leaves only this helper: the refresh is skipped, but the calling test goes on.
        ASSERT_TRUE(mInstrument->WaitRequests(requests));
        EXPECT_TRUE(mInstrument->Quiet());
        panel.Update(false);
    }
    // Only a CorvaneException is turned into text; another exception type would pass through and
    // fail the test. When nothing is thrown, the placeholder text equals no expected message, so
    // the comparison in the caller fails visibly.
    static QString Refusal(const std::function<void()>& make)
    {
        try {
            make();
        } catch (const CorvaneException& e) {
            return e.Messages().join("|");
        }
        return QStringLiteral("<no exception>");
    }
};

QList<FrontEnd> Three()
{
    // Each entry starts with module, port and slot: module 1 at port 0 slot 0, module 3 at port 0
    // slot 1, module 5 at port 1 slot 0. Three rows are enough for two to agree while one differs.
    return {{1, 0, 0}, {3, 0, 1, "tovik2+stim front end", "K70122"}, {5, 1, 0, "garrit+stim front end", "K70116"}};
}

} // namespace

// ---------------------------------------------------------------------------
// Construction

struct GateCase
{
    // Becomes the last part of the test's name, so it has to be unique in the table and made of
    // letters and digits.
    const char* name;
    const char* label;
    const char* version;  // empty: unreadable numbers
    // Whether module 3 gets a row beside the one of module 1.
    bool row;
};

class VersionGate : public FastSettle, public ::testing::WithParamInterface<GateCase>
{
};

TEST_P(VersionGate, DecidesTheRowOfAGatedModel)
{
    const GateCase& c = GetParam();
    FrontEnd gated{3, 0, 1, QString::fromLatin1(c.label), "K70116"};
    // An empty version keeps the default here, since the model needs numbers to load at all; the
    // block below then takes them away.
    if (*c.version)
        gated.version = QString::fromLatin1(c.version);
    Load({{1, 0, 0}, gated});
    if (!*c.version) {
        // The simulator's models always carry the numbers: the text is
        // rewritten in the catalog.
        QByteArray desc = Stored(PropGuid(1, 3, 0));
        // The field's place in the stored packet is the start of the property plus the field's
        // offset inside the module descriptor.
        const int at = kVexaPropertyOffset + int(offsetof(VexaModuleDesc, hardwareVersion));
        // Without 16 bytes at this place the replacement would change the length of the packet
        // instead of overwriting the field.
        ASSERT_GE(desc.size(), at + 16);
        // The text has 11 characters and 5 zero bytes follow, 16 in all. The explicit length is
        // needed because the constructor would otherwise stop at the first zero byte and the
        // packet would shrink by 5. No "v3.1" part remains, so there are no numbers to read.
        desc.replace(at, 16, QByteArray("K70116-0003\0\0\0\0\0", 16));
        ASSERT_TRUE(mCache->RewriteProperty(desc));
    }
    // The panel is built only after the catalog was rewritten, because the gate is applied during
    // construction.
    auto panel = Panel();
    // Module 1 is in the table either way, so the count is 2 when module 3 passes and 1 when it
    // does not. The lookup of key 3 makes sure that the right module is the one missing.
    EXPECT_EQ(panel->SourceCtrls().size(), c.row ? 2 : 1);
    EXPECT_EQ(panel->FsFrontEnds().contains(3), c.row);
}

// Exceeding either number of a model's limit is enough: garrit is refused at 3.1 but accepted at
// 3.2 and also at 4.0, although 0 is below 1. The limit depends on the model, as oskel D is
// refused at 1.1 and accepted at 1.2 and 2.1. Unreadable numbers keep the row, and garrit2 gets
// one even at 0.0.
INSTANTIATE_TEST_SUITE_P(
    Table, VersionGate,
    ::testing::Values(GateCase{"GarritHw3Fw1", "garrit front end", "K70116-0003v3.1", false},
                      GateCase{"GarritHw4Fw0", "garrit front end", "K70116-0003v4.0", true},
                      GateCase{"GarritHw3Fw2", "garrit front end", "K70116-0003v3.2", true},
                      GateCase{"GarritUnreadable", "garrit front end", "", true},
                      GateCase{"TovikHw3Fw1", "tovik front end", "K70116-0003v3.1", false},
                      GateCase{"OskelSHw3Fw1", "oskel S front end", "K70116-0003v3.1", false},
                      GateCase{"OskelDHw1Fw1", "oskel D front end", "K70116-0003v1.1", false},
                      GateCase{"OskelDHw2Fw1", "oskel D front end", "K70116-0003v2.1", true},
                      GateCase{"OskelDHw1Fw2", "oskel D front end", "K70116-0003v1.2", true},
                      GateCase{"Garrit2Hw0Fw0", "garrit2 front end", "K70116-0003v0.0", true}),
    [](const ::testing::TestParamInfo<GateCase>& info) { return std::string(info.param.name); });

TEST_F(FastSettle, RefusesAnUnknownProcessorAndOneWithoutFastSettle)
{
    // Processor 1 exists but its only front end offers no fast settle, while processor 9 does not
    // exist, so the two calls reach different refusals. Each message has to arrive both in the
    // exception and in the log.
    Load({{1, 0, 0, "ulmo-32 front end"}});
    LogCapture log;
    EXPECT_EQ(Refusal([&] { Panel(9); }), "Processor [9] not found");
    EXPECT_TRUE(log.Has("Processor [9] not found"));
    EXPECT_EQ(Refusal([&] { Panel(1); }), "No front ends with fast settle abilities found");
    EXPECT_TRUE(log.Has("No front ends with fast settle abilities found"));
}

TEST_F(FastSettle, RowsComeInModuleOrderAndLeaveOutUnusableFrontEnds)
{
    // Modules 1 and 3 are usable. Module 5 lacks its trigger and module 7 loses its properties
    // below, so two of the four front ends remain.
    Load({{1, 0, 0},
          {3, 0, 1, "tovik2 front end", "K70122"},
          {5, 1, 0, "garrit2 front end", "K70116", QString(), true, false},  // no trigger
          {7, 1, 1, "garrit HV front end"}});
    // Every fast-settle property of module 7 unavailable: no row, no message.
    for (const char* name : {"fsSource", "fsType", "fsDuration", "fsStim", "fsStimDuration", "fsAtLimit", "fsTrigger"})
        SetFlags(Guid(7, QString::fromLatin1(name)), Inactive);
    // Capturing starts after loading, so the message found below comes from building the panel.
    LogCapture log;
    auto panel = Panel();
    // A row's text is the port letter, the slot counted from 1 and the label without " front end":
    // port 0 slot 1 with "tovik2 front end" gives "A-2 tovik2".
    EXPECT_EQ(RowTexts(*panel), (QStringList{"A-1 garrit2+stim", "A-2 tovik2"}));
    EXPECT_TRUE(log.Has("Could not locate module scoped property Fast Settle Trigger"));
    const QMap<quint8, QString> expected{{1, "A-1 garrit2+stim"}, {3, "A-2 tovik2"}};
    EXPECT_EQ(panel->FsFrontEnds(), expected);
    EXPECT_EQ(panel->Tree()->topLevelItem(0)->text(0), "All");
    // Every list holds one control per row.
    for (const auto& list : {panel->TypeCtrls(), panel->DurationCtrls(), panel->StimCtrls(), panel->StimDurationCtrls(),
                             panel->AtLimitCtrls(), panel->TriggerCtrls()})
        EXPECT_EQ(list.size(), 2);
    ASSERT_TRUE(panel->TreeCustom());
    EXPECT_EQ(panel->HelpButtons().size(), 3);
}

// At the panel's default size (its form's) every name, choice and title
// shows whole: the names at a size that fits their column, the choices as
// wide as their longest item.
TEST_F(FastSettle, EveryTextShowsWholeAtTheDefaultSize)
{
    Load(Three());
    auto panel = Panel();
    panel->show();
    EXPECT_EQ(panel->size(), QSize(992, 379));
    // Pending layout and resize events have to be handled before the geometry is measured.
    QCoreApplication::processEvents();
    const QStringList faults = TestUtil::LayoutFaults(panel.get());
    EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
}

TEST_F(FastSettle, LaysOutItsColumnsFromTheTitleBarWidth)
{
    Load(Three());
    auto panel = Panel();
    panel->resize(800, 400);
    panel->show();
    // The title bar takes the panel's width less what surrounds it.
    for (int i = 0; i < 3 && panel->TitleBar()->width() != 800; ++i) {
        panel->resize(panel->width() + 800 - panel->TitleBar()->width(), 400);
        QCoreApplication::processEvents();
    }
    // The numbers that follow hold for a title bar of exactly 800 pixels, so nothing further is
    // worth checking at another width.
    ASSERT_EQ(panel->TitleBar()->width(), 800);
    QTreeWidget* tree = panel->Tree();
    // The last section stretches over whatever the tree's viewport leaves.
    const int widths[] = {125, 12, 96, 96, 84, 12, 121, 97, 12, 50};
    // The loop stops before ColManual, whose width depends on the viewport. The array needs an
    // entry for each column before it, or the index would run past the end.
    for (int c = 0; c < QSFastSettleControl::ColManual; ++c)
        EXPECT_EQ(tree->columnWidth(c), widths[c]) << "column " << c;
    auto* bar = panel->TitleBar()->layout();
    // Items 2 and 4 of the bar have to be spacers: spacerItem() returns null for a widget or a
    // layout, so another item order would crash here instead of failing a comparison.
    EXPECT_EQ(bar->itemAt(2)->spacerItem()->sizeHint().width(), 25);
    EXPECT_EQ(bar->itemAt(4)->spacerItem()->sizeHint().width(), 34);
    // Both titles are looked up by object name, and findChild returns null once a name changes in
    // the form.
    QWidget* dig = panel->TitleBar()->findChild<QWidget*>("widget_DigTrigTitle");
    QWidget* stim = panel->TitleBar()->findChild<QWidget*>("widget_StimTrigTitle");
    // Either title may vary by 40 pixels between its minimum and maximum, 219 to 259 here and 162
    // to 202 below.
    EXPECT_EQ(dig->minimumWidth(), 219);
    EXPECT_EQ(dig->maximumWidth(), 259);
    EXPECT_EQ(stim->minimumWidth(), 162);
    EXPECT_EQ(stim->maximumWidth(), 202);
    TestUtil::Screenshot(panel.get(), QStringLiteral("fast_settle_panel"));
}

// ---------------------------------------------------------------------------
// The "All" row

TEST_F(FastSettle, ChoiceShowsDifferenceAndGoesOnlyToFrontEndsThatOfferAndDifferFromIt)
{
    Load(Three());
    auto panel = Panel();
    // Modules 1 and 3 agree on 1 and module 5 has 2, so the common choice has no single value to
    // show.
    Set(*panel, 1, "fsSource", quint16(1));
    Set(*panel, 3, "fsSource", quint16(1));
    Set(*panel, 5, "fsSource", quint16(2));
    QComboBox* combo = panel->GlobalSourceCombo();
    EXPECT_EQ(combo->currentText(), QSFastSettleControl::MultiOption);
    EXPECT_EQ(combo->itemText(0), " - ");
    EXPECT_EQ(combo->itemData(0, Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));

    // " - " itself sends nothing.
    combo->setCurrentIndex(0);
    EXPECT_TRUE(mInstrument->Quiet());

    combo->setCurrentIndex(combo->findText("Dig In 2"));
    // Module 5 already has the chosen source, so two requests are expected and not three. After
    // the refresh all three agree and the combo can show the choice itself.
    Settle(*panel, 2);
    EXPECT_EQ(RequestsFor(Guid(1, "fsSource")).size(), 1);
    EXPECT_EQ(RequestsFor(Guid(3, "fsSource")).size(), 1);
    EXPECT_TRUE(RequestsFor(Guid(5, "fsSource")).isEmpty());
    EXPECT_EQ(combo->currentText(), "Dig In 2");
}

TEST_F(FastSettle, DurationFieldShowsTheCommonValueOrNothingAndLocksWhenAllAreUnavailable)
{
    Load(Three());
    auto panel = Panel();
    for (quint8 m : {1, 3, 5})
        Set(*panel, m, "fsDuration", 2.5f);
    // The common value is shown with two decimals.
    EXPECT_EQ(panel->GlobalDurationEdit()->text(), "2.50");
    Set(*panel, 5, "fsDuration", 3.0f);
    // One differing front end empties the field but leaves it open for input, so a common value
    // can still be typed.
    EXPECT_EQ(panel->GlobalDurationEdit()->text(), "");
    EXPECT_TRUE(panel->GlobalDurationEdit()->isEnabled());

    SetFlags(Guid(1, "fsStimDuration"), Inactive);
    SetFlags(Guid(3, "fsStimDuration"), Inactive);
    panel->Update(false);
    // Two of three unavailable properties do not lock the field; one front end that can still take
    // the value keeps it open. Only the third one below locks it, and the text then falls back to
    // "0.00".
    EXPECT_TRUE(panel->GlobalStimDurationEdit()->isEnabled());
    SetFlags(Guid(5, "fsStimDuration"), Inactive);
    panel->Update(false);
    EXPECT_FALSE(panel->GlobalStimDurationEdit()->isEnabled());
    EXPECT_EQ(panel->GlobalStimDurationEdit()->text(), "0.00");
}

TEST_F(FastSettle, TypedDurationIsSentOnlyWhenItIsAFiniteNumber)
{
    Load(Three());
    auto panel = Panel();
    QLineEdit* field = panel->GlobalDurationEdit();
    // Qt's own number conversion accepts "inf" and "nan", so these two are refused only if the
    // value is also tested for being finite. "1.5x" does not convert, and the empty text stands
    // for ENTER in a blank field.
    for (const char* text : {"1.5x", "inf", "nan", ""}) {
        field->clear();
        QTest::keyClicks(field, QString::fromLatin1(text));
        // For the empty text no key is pressed, so there is no typing that could set this tool
        // tip. The text while typing has no full stop; the one after ENTER has.
        if (*text) {
            EXPECT_EQ(field->toolTip(), "Invalid input") << text;
        }
        EXPECT_EQ(panel->DurationToolTipMode(), 1);
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_EQ(field->toolTip(), "Invalid input.") << text;
        EXPECT_EQ(panel->DurationToolTipMode(), 1);
    }
    EXPECT_TRUE(mInstrument->Quiet());

    // 0.5 is every front end's duration already, except module 5's.
    Set(*panel, 5, "fsDuration", 3.0f);
    field->clear();
    QTest::keyClicks(field, "0.5");
    EXPECT_EQ(field->toolTip(), "Press ENTER to apply changes");
    QTest::keyClick(field, Qt::Key_Return);
    // The text is rewritten with two decimals as soon as ENTER is handled, before the request is
    // awaited.
    EXPECT_EQ(field->text(), "0.50");
    EXPECT_EQ(panel->DurationToolTipMode(), 0);
    Settle(*panel, 1);
    ASSERT_EQ(mInstrument->requests.size(), 1);
    EXPECT_EQ(Instrument::Target(mInstrument->requests.first()), Guid(5, "fsDuration"));
    EXPECT_EQ(Value<float>(Guid(5, "fsDuration")), 0.5f);
}

struct AutoCase
{
    const char* name;
    // States of modules 1 and 3 before the click.
    bool first, second;
    // State of both modules after the click.
    bool expected;
};

class AutoClick : public FastSettle, public ::testing::WithParamInterface<AutoCase>
{
};

TEST_P(AutoClick, TurnsAllOnUnlessAllAreOn)
{
    const AutoCase& c = GetParam();
    Load({{1, 0, 0}, {3, 0, 1}});
    auto panel = Panel();
    Set(*panel, 1, "fsAtLimit", quint8(c.first));
    Set(*panel, 3, "fsAtLimit", quint8(c.second));
    // Both on shows a tick, one on the partial mark, none on an empty box.
    const Qt::CheckState shown = c.first && c.second ? Qt::Checked
                                 : c.first || c.second ? Qt::PartiallyChecked : Qt::Unchecked;
    EXPECT_EQ(panel->GlobalAutoCheck()->checkState(), shown);
    panel->GlobalAutoCheck()->click();
    // The box takes its new state with the click, before the instrument has answered.
    EXPECT_EQ(panel->GlobalAutoCheck()->checkState(), c.expected ? Qt::Checked : Qt::Unchecked);
    // Only modules whose state differs from the target get a request. With the first on and the
    // second off the target is on, so the sum is 0 + 1 = 1; in the other two cases both differ and
    // it is 2.
    const int sent = (c.first != c.expected) + (c.second != c.expected);
    Settle(*panel, sent);
    EXPECT_EQ(mInstrument->requests.size(), sent);
    // Covers the module that got no request as well, which has to hold the target state already.
    for (quint8 m : {1, 3})
        EXPECT_EQ(Value<quint8>(Guid(m, "fsAtLimit")), quint8(c.expected));
}

// One case for each state the box can show before the click: empty, partial and ticked.
INSTANTIATE_TEST_SUITE_P(Table, AutoClick,
                         ::testing::Values(AutoCase{"NoneOn", false, false, true},
                                           AutoCase{"OneOfTwoOn", true, false, true},
                                           AutoCase{"AllOn", true, true, false}),
                         [](const ::testing::TestParamInfo<AutoCase>& info) { return std::string(info.param.name); });

TEST_F(FastSettle, ManualButtonFiresEveryTriggerOnce)
{
    Load(Three());
    auto panel = Panel();
    panel->GlobalManualButton()->click();
    // The requests are awaited directly, without a refresh of the panel, as only their number and
    // targets matter. The quiet check rules out a fourth one.
    ASSERT_TRUE(mInstrument->WaitRequests(3));
    EXPECT_TRUE(mInstrument->Quiet());
    for (quint8 m : {1, 3, 5})
        EXPECT_EQ(RequestsFor(Guid(m, "fsTrigger")).size(), 1);
}

// ---------------------------------------------------------------------------
// The custom location editor

class CustomLocation : public FastSettle
{
protected:
    // Module 1 at A-1 (port 0 slot 0), 3 at port 1 slot 2, 5 at port 0
    // slot 3, all stimulating; module 1's location is its custom choice.
    void SetUp() override
    {
        Load({{1, 0, 0}, {3, 1, 2, "tovik2+stim front end", "K70122"}, {5, 0, 3, "garrit+stim front end"}});
        mPanel = Panel();
        // The editor lists a front end only while its stimulation location is the custom choice,
        // so without this step its tree would stay empty.
        Set(*mPanel, 1, "fsStim", quint16(CustomFastSettleControl::CustomLocationItem));
        mEditor = mPanel->CustomEditor();
        // A fatal failure in SetUp keeps the test body from running, so no test works with a
        // missing entry or child.
        ASSERT_EQ(mEditor->Tree()->topLevelItemCount(), 1);
        mEntry = mEditor->Tree()->topLevelItem(0);
        ASSERT_EQ(mEntry->childCount(), 3);
    }
    // Reads through mEntry, so after a rebuild of the tree mEntry has to be fetched again before
    // this is used.
    QTreeWidgetItem* Child(int i) const { return mEntry->child(i); }
    QPushButton* Button(const char* name) const { return mEditor->findChild<QPushButton*>(name); }

    std::unique_ptr<QSFastSettleControl> mPanel;
    // Borrowed from the panel, like the entry below; the fixture deletes neither.
    CustomFastSettleControl* mEditor = nullptr;
    QTreeWidgetItem* mEntry = nullptr;
};

TEST_F(CustomLocation, ConfirmSendsTheTickedFrontEndsAsOneMask)
{
    EXPECT_EQ(mEntry->text(0), "A-1 garrit2+stim");
    // Outside editing the entry is disabled, and OnEdit is what opens it.
    EXPECT_FALSE(mEntry->flags() & Qt::ItemIsEnabled);
    mEditor->OnEdit();
    EXPECT_TRUE(mEditor->IsEditing());
    Child(1)->setCheckState(0, Qt::Checked);  // port 1 slot 2
    EXPECT_EQ(mEntry->checkState(0), Qt::PartiallyChecked);
    Child(2)->setCheckState(0, Qt::Checked);  // port 0 slot 3
    Button("button_Confirm")->click();
    EXPECT_FALSE(mEditor->IsEditing());
    // Two ticks give a single request, because nothing is sent before the confirmation.
    Settle(*mPanel, 1);
    ASSERT_EQ(mInstrument->requests.size(), 1);
    const QByteArray sent = mInstrument->requests.first();
    EXPECT_EQ(Instrument::Target(sent), Guid(1, "fsStimCustom"));
    // Each front end has bit port * 4 + slot: port 1 slot 2 gives bit 6, 0x40, and port 0 slot 3
    // gives bit 3, 0x08, together 0x48. The value is read from the packet as little-endian
    // whatever the host's byte order.
    EXPECT_EQ(qFromLittleEndian<quint32>(sent.constData() + kVexaValueOffset), 0x48u);
    EXPECT_EQ(Value<quint32>(Guid(1, "fsStimCustom")), 0x48u);
    // The acknowledged mask shows after the rebuild.
    mEntry = mEditor->Tree()->topLevelItem(0);
    EXPECT_EQ(Child(0)->checkState(0), Qt::Unchecked);
    EXPECT_EQ(Child(1)->checkState(0), Qt::Checked);
    EXPECT_EQ(Child(2)->checkState(0), Qt::Checked);
}

TEST_F(CustomLocation, ConfirmWithoutChangeSendsNothing)
{
    mEditor->OnEdit();
    // The second call undoes the first, so the mask is back at its starting value. Having touched
    // a box is not enough to cause a request.
    Child(0)->setCheckState(0, Qt::Checked);
    Child(0)->setCheckState(0, Qt::Unchecked);
    mEditor->OnConfirm();
    EXPECT_FALSE(mEditor->IsEditing());
    EXPECT_TRUE(mInstrument->Quiet());
}

TEST_F(CustomLocation, EntryTicksItsChildrenAndCancelRestoresTheRememberedMask)
{
    // Mask 0x01 is port 0 slot 0, which is module 1 itself and the first child.
    SetValue(Guid(1, "fsStimCustom"), quint32(0x01));
    mPanel->Update(false);
    // Leaving the custom choice and returning to it makes the editor list the entry anew, so
    // mEntry is fetched again afterwards.
    Set(*mPanel, 1, "fsStim", quint16(0));
    Set(*mPanel, 1, "fsStim", quint16(CustomFastSettleControl::CustomLocationItem));
    mEntry = mEditor->Tree()->topLevelItem(0);
    EXPECT_EQ(mEditor->RememberedMasks(), QList<quint32>{0x01});
    mEditor->OnEdit();
    // Ticking the entry ticks all three children, which differs from the remembered mask in two
    // places and gives the cancel something to undo.
    mEntry->setCheckState(0, Qt::Checked);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Child(i)->checkState(0), Qt::Checked);
    mEditor->OnCancel();
    EXPECT_FALSE(mEditor->IsEditing());
    EXPECT_EQ(Child(0)->checkState(0), Qt::Checked);
    EXPECT_EQ(Child(1)->checkState(0), Qt::Unchecked);
    EXPECT_EQ(Child(2)->checkState(0), Qt::Unchecked);
    EXPECT_EQ(mEntry->checkState(0), Qt::PartiallyChecked);
    EXPECT_TRUE(mInstrument->Quiet());
}

TEST_F(CustomLocation, RebuildWhileEditingStaysEditingAndShowsTheCache)
{
    mEditor->OnEdit();
    // An unconfirmed tick for port 1 slot 2, which the rebuild has to drop in favour of the cached
    // mask.
    Child(1)->setCheckState(0, Qt::Checked);
    mPanel->hide();
    SetValue(Guid(1, "fsStimCustom"), quint32(0x08));  // port 0 slot 3
    Set(*mPanel, 1, "fsStim", quint16(CustomFastSettleControl::CustomLocationItem));
    // Building from the location property again replaces the tree's items. The ticks then come
    // from mask 0x08, so the third child is ticked and the second is not, while the entry stays
    // enabled because editing goes on.
    mEditor->SetFsProps({Guid(1, "fsStim")});
    mEntry = mEditor->Tree()->topLevelItem(0);
    EXPECT_TRUE(mEditor->IsEditing());
    EXPECT_TRUE(mEntry->flags() & Qt::ItemIsEnabled);
    EXPECT_EQ(Child(1)->checkState(0), Qt::Unchecked);
    EXPECT_EQ(Child(2)->checkState(0), Qt::Checked);
    mPanel->show();
    TestUtil::Screenshot(mPanel.get(), QStringLiteral("fast_settle_custom_editing"));
}

TEST_F(CustomLocation, LocationsOtherThanTheCustomChoiceYieldNoEntry)
{
    const quint32 location = Guid(1, "fsStim");
    // Location 2 is not the custom choice, so the refresh takes the entry out of the editor.
    Set(*mPanel, 1, "fsStim", quint16(2));
    EXPECT_EQ(mEditor->Tree()->topLevelItemCount(), 0);
    // Passed by hand: the current item decides, and a property whose label
    // lacks "Fast Settle Stim" is never kept.
    mEditor->SetFsProps({location, Guid(1, "stimRes")});
    EXPECT_EQ(mEditor->Tree()->topLevelItemCount(), 0);
    EXPECT_TRUE(mEditor->KeptProps().isEmpty());
}

TEST(CustomFastSettleMask, HasBitsOnlyForPortsZeroToSevenAndSlotsZeroToThree)
{
    // The bit number is port * 4 + slot: port 1 slot 2 gives 6, and port 7 slot 3 gives 31, the
    // highest bit of the mask.
    EXPECT_EQ(CustomFastSettleControl::MaskBit(0, 0), 0x1u);
    EXPECT_EQ(CustomFastSettleControl::MaskBit(1, 2), 0x40u);
    EXPECT_EQ(CustomFastSettleControl::MaskBit(7, 3), 0x80000000u);
    EXPECT_EQ(CustomFastSettleControl::MaskBit(8, 0), 0u);
    // Slot 4 needs a check of its own: by the formula it would land on bit 4, which belongs to
    // port 1 slot 0. A result of 0 adds nothing to a mask.
    EXPECT_EQ(CustomFastSettleControl::MaskBit(0, 4), 0u);
}
