// The stimulation step panel on the full model (catalog fixture,
// offscreen): module 1 (K70116) at A-1, 3 (K70122) at A-2, 5 (K70179) at
// B-1 and 7 (K70146) at B-2, all of the combo kind, the last two with an
// exhaust resistor; and a typed-kind front end built for the test. The
// acknowledging instrument answers the requests.
#include "FrontEndPanelsSupport.h"

#include "CorvaneException.h"
#include "LogCapture.h"
#include "NumberFieldGuard.h"
#include "StimPatternBank.h"
#include "StimStepUI.h"
#include "Typing.h"
#include "VexaComboControl.h"
#include "VexaComboView.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace FePanels;

namespace {

// Packs an address from the top byte down: a fixed 1, port, slot, channel. Channel(1, 1, 2) is
// 0x01010102. Port and slot count from 0, so that one is channel 2 at B-2, and clearing the low
// byte gives the address of its front end.
quint32 Channel(quint8 port, quint8 slot, quint8 ch)
{
    return 1u << 24 | quint32(port) << 16 | quint32(slot) << 8 | ch;
}

class StimStep : public Fixture
{
protected:
    void SetUp() override
    {
        mModel = VexaCatalogFixture::Model(QStringLiteral("full"));
        ASSERT_TRUE(mModel);
        LoadModel(*mModel);
        MakePanel();
    }
    // Also called again by tests that load another model, since the panel makes its controls when
    // it is built. The old panel goes first because it holds a pointer to the bank that the next
    // line replaces. The new spy starts counting at 0.
    void MakePanel()
    {
        mPanel.reset();
        mBank = std::make_unique<StimPatternBank>(mCache.get(), mSteps);
        mPanel = std::make_unique<StimStepUI>(mCache.get(), mBank.get(), nullptr, QMap<QString, QVariant>());
        mSpy = std::make_unique<QSignalSpy>(mBank.get(), &StimContainer::StimStepChanged);
    }
    // A name that is not found records a failure and still returns null to the caller.
    template <typename T>
    T* Find(const char* name) const
    {
        T* w = mPanel->findChild<T*>(QString::fromLatin1(name));
        EXPECT_TRUE(w) << name;
        return w;
    }
    // isHidden reads the widget's own flag. isVisible would also need every parent to be on
    // screen, which these tests do not arrange.
    bool Shown(const char* name) const { return !Find<QWidget>(name)->isHidden(); }
    QString Serial(quint8 module) const { return mCache->ModuleKnSnHwFwStr(1, module); }
    // The slot is looked up by name at run time, so a renamed slot or a changed parameter type
    // shows up here as a failed assertion and not as a build error.
    void Invoke(const char* slot, float value, quint32 frontEnd)
    {
        ASSERT_TRUE(QMetaObject::invokeMethod(mPanel.get(), slot, Q_ARG(float, value), Q_ARG(quint32, frontEnd)));
    }

    // The bank writes its steps into this map, keyed by the module's serial string, and the tests
    // read them here. The order of these members matters: destruction runs upwards, so the panel
    // goes before its bank and the bank before the map.
    QMap<QString, float> mSteps;
    std::unique_ptr<StimPatternBank> mBank;
    std::unique_ptr<StimStepUI> mPanel;
    std::unique_ptr<QSignalSpy> mSpy;
};

// A1 and A1b are two channels of one front end, 0x01000001 and 0x01000002; A2 sits on the next
// slot of the same port.
const quint32 A1 = Channel(0, 0, 1), A1b = Channel(0, 0, 2), A2 = Channel(0, 1, 1);
const quint32 B1 = Channel(1, 0, 1), B2 = Channel(1, 1, 1);

} // namespace

TEST_F(StimStep, RefusesANullBank)
{
    try {
        StimStepUI panel(mCache.get(), nullptr, nullptr, QMap<QString, QVariant>());
        FAIL() << "no exception";
    } catch (const CorvaneException& e) {
        EXPECT_EQ(e.Messages(), QStringList{"StimPatternBank * arg was NULL"});
    }
}

TEST_F(StimStep, ShowsNothingUntilASelectionQualifies)
{
    EXPECT_FALSE(Shown("widget_StimStepOverride"));
    // An empty selection is a call like any other, but it qualifies no front end, so the box stays
    // hidden.
    mPanel->HardwareChanged({});
    EXPECT_FALSE(Shown("widget_StimStepOverride"));
    EXPECT_EQ(Find<QLabel>("label_StimExhaustNA")->text(), "-not available-");
    // Controls exist for every stimulating front end from the start.
    for (quint32 fe : {A1 & ~0xFFu, A2 & ~0xFFu, B1 & ~0xFFu, B2 & ~0xFFu})
        EXPECT_TRUE(mPanel->StepControl(fe)) << std::hex << fe;
    // Exhaust controls are made only where the model has a resistor, which module 1 lacks.
    EXPECT_FALSE(mPanel->ExhaustControl(A1 & ~0xFFu));
    EXPECT_TRUE(mPanel->ExhaustControl(B2 & ~0xFFu));
    // Four channels shrink to two front ends: the channel byte is cleared, repeats are dropped and
    // the order of first appearance is kept.
    EXPECT_EQ(mPanel->FrontEnds({A1, A1b, A2, A1}), (UIntList{A1 & ~0xFFu, A2 & ~0xFFu}));
}

TEST_F(StimStep, AComboChoiceReachesTheBankOnlyAtTheUpdateAfterTheAcknowledgement)
{
    mPanel->HardwareChanged({A1, A1b, A2});
    EXPECT_TRUE(Shown("widget_StimStepOverride"));
    EXPECT_TRUE(Shown("widget_StepFormNewStyle"));
    EXPECT_FALSE(Shown("widget_StepFormOldStyle"));
    ASSERT_TRUE(mPanel->StepView());
    EXPECT_EQ(mPanel->StepView()->Controls().size(), 2);
    QComboBox* combo = mPanel->StepView()->ComboBox();
    combo->setCurrentIndex(combo->findText("5"));
    // Three channels are selected but A1 and A1b share a front end, so the choice makes two
    // requests, one for each module.
    ASSERT_TRUE(mInstrument->WaitRequests(2));
    EXPECT_EQ(RequestsFor(Guid(1, "stimRes")).size(), 1);
    EXPECT_EQ(RequestsFor(Guid(3, "stimRes")).size(), 1);
    // The requests alone leave the bank untouched; the step is handed over in Update.
    EXPECT_FALSE(mSteps.contains(Serial(1)));
    EXPECT_EQ(mSpy->count(), 0);
    mPanel->Update(false);
    EXPECT_EQ(mSteps.value(Serial(1)), 5.0f);
    EXPECT_EQ(mSteps.value(Serial(3)), 5.0f);
    // At least one signal is asked for, so the test does not fix whether two front ends give one
    // signal or two.
    EXPECT_GE(mSpy->count(), 1);

    // Never acknowledged: the bank keeps its step.
    mInstrument->acknowledge = false;
    combo->setCurrentIndex(combo->findText("10"));
    // The count runs on from the first choice: two requests then and two now.
    ASSERT_TRUE(mInstrument->WaitRequests(4));
    mPanel->Update(false);
    mPanel->Update(false);
    EXPECT_EQ(mSteps.value(Serial(1)), 5.0f);
}

TEST_F(StimStep, StimEnableLocksTheComboAndEnableSwitchesItOff)
{
    mPanel->HardwareChanged({A1});
    const quint32 enable = mPanel->StimEnableGuid();
    // Turns stimulation on in the cache, as if the instrument had reported it; the panel notices
    // at the next Update.
    SetValue(enable, quint8(1));
    mPanel->Update(false);
    EXPECT_FALSE(Find<QWidget>("widget_StimStepComboBox")->isEnabled());
    EXPECT_TRUE(Shown("btn_EnableStimStepCombo"));
    Find<QPushButton>("btn_EnableStimStepCombo")->click();
    ASSERT_TRUE(mInstrument->WaitRequests(1));
    const QByteArray off = mInstrument->requests.first();
    EXPECT_EQ(Instrument::Target(off), enable);
    // The button asks for "off" by writing 0 to the same property that locked the combo.
    EXPECT_EQ(off.at(kVexaValueOffset), 0);
    // The click does not unlock the combo by itself. The lock follows the cached value, which
    // Update reads again.
    mPanel->Update(false);
    EXPECT_TRUE(Find<QWidget>("widget_StimStepComboBox")->isEnabled());
    EXPECT_FALSE(Shown("btn_EnableStimStepCombo"));
}

TEST_F(StimStep, ExhaustRowFollowsTheModelsOfTheSelectedChannels)
{
    // K70146 channels only: the combo.
    mPanel->HardwareChanged({B2, Channel(1, 1, 2)});
    ASSERT_TRUE(mPanel->ExhaustView());
    EXPECT_FALSE(mPanel->ExhaustView()->isHidden());
    EXPECT_FALSE(Shown("label_StimExhaustNA"));
    EXPECT_FALSE(Shown("label_ExhaustWarning"));
    TestUtil::Screenshot(mPanel.get(), QStringLiteral("stim_step_combo"));

    // K70179 and K70146: "---", the K70146 channel first in the tool tip.
    mPanel->HardwareChanged({B1, B2});
    EXPECT_EQ(Find<QLabel>("label_StimExhaustNA")->text(), "---");
    EXPECT_TRUE(Shown("label_ExhaustWarning"));
    EXPECT_TRUE(mPanel->ExhaustView()->isHidden());
    QString tip = Find<QLabel>("label_ExhaustWarning")->toolTip();
    // An entry gives the port as a letter and the slot counted from 1, so Channel(1, 1, 1) reads
    // B.2.01. Matching from "selected." to the end of the text shows that no other channel is
    // listed.
    EXPECT_TRUE(tip.endsWith("selected.\nelec-1.B.2.01,elec-1.B.1.01,</span></p></body></html>")) << tip.toStdString();

    // A channel without a resistor comes after the two groups; the list
    // replaces the previous one.
    mPanel->HardwareChanged({A1, B1, B2});
    tip = Find<QLabel>("label_ExhaustWarning")->toolTip();
    EXPECT_TRUE(tip.endsWith("selected.\nelec-1.B.2.01,elec-1.B.1.01,elec-1.A.1.01,</span></p></body></html>"))
        << tip.toStdString();
    TestUtil::Screenshot(mPanel.get(), QStringLiteral("stim_step_warning"));
}

TEST_F(StimStep, LoadedStepsAndExhaustValuesSelectTheInstrumentItems)
{
    const quint32 fe1 = A1 & ~0xFFu, fe7 = B2 & ~0xFFu;
    Invoke("OnStimStepChanged", 3.0f, fe1);     // no such label
    Invoke("OnStimStepChanged", 5.0f, 0x09000000u);  // no control
    Invoke("OnExhaustChanged", 0.0f, fe7);
    Invoke("OnExhaustChanged", 10000.0f, fe7);  // already current
    // Checked before the two valid calls, so that the two requests awaited below can only be
    // theirs. An unknown label, an address without a control and an item already current each send
    // nothing.
    EXPECT_TRUE(mInstrument->Quiet());
    Invoke("OnStimStepChanged", 5.0f, fe1);
    Invoke("OnExhaustChanged", 100000.0f, fe7);
    ASSERT_TRUE(mInstrument->WaitRequests(2));
    // The instrument holds the item's index and not the step: label 5 is item 2 of the step list,
    // just as 100000 is item 2 of the exhaust list.
    EXPECT_EQ(Value<quint16>(Guid(1, "stimRes")), 2);
    EXPECT_EQ(Value<quint16>(Guid(7, "exhaust")), 2);
}

TEST_F(StimStep, TypedStepReachesTheBankOnlyWhenItIsAFinitePositiveNumber)
{
    // Replaces the full model by a single front end of the typed kind. The panel made in SetUp
    // belongs to the old model, so it is built anew.
    Load({{1, 0, 0, "garrit2+stim front end", "K70200"}});
    MakePanel();
    mPanel->HardwareChanged({A1});
    EXPECT_TRUE(Shown("widget_StepFormOldStyle"));
    EXPECT_FALSE(Shown("widget_StepFormNewStyle"));
    QLineEdit* field = Find<QLineEdit>("lineEdit_StimHwStep");
    EXPECT_EQ(field->text(), "0.0");
    // "inf" is the entry that needs the finite check: Qt parses it as a number, and it is above 0.
    for (const char* text : {"0", "-1", "abc", "inf"}) {
        field->setText(QString::fromLatin1(text));
        // setText does not count as finished editing, so the button is what submits the entry.
        Find<QPushButton>("btn_ApplyStimHwStep")->click();
        EXPECT_TRUE(mSteps.isEmpty()) << text;
    }
    EXPECT_EQ(mSpy->count(), 0);
    field->setText("2.5");
    Find<QPushButton>("btn_ApplyStimHwStep")->click();
    EXPECT_EQ(mSteps.value(Serial(1)), 2.5f);
    // Exactly one signal, so the four refused entries gave none.
    EXPECT_EQ(mSpy->count(), 1);
    // A typed step lives in the bank alone and no request goes out for it.
    EXPECT_TRUE(mInstrument->Quiet());
}

// Typed and ended by Return as a user does: an entry that is no step above
// 0 is refused with a word and the bank's step shown again; a step goes to
// the bank and shows.
TEST_F(StimStep, TypedStepEntriesEndShowingTheBanksStep)
{
    Load({{1, 0, 0, "garrit2+stim front end", "K70200"}});
    MakePanel();
    mPanel->HardwareChanged({A1});
    QLineEdit* field = Find<QLineEdit>("lineEdit_StimHwStep");
    NumberFieldGuard* guard = mPanel->StepGuard();
    // "0x10" has to be refused as text and not read as 16, and an empty field counts as a wrong
    // entry too.
    for (const QString& typed : {QStringLiteral("abc"), QStringLiteral("0x10"), QString(), QStringLiteral("0"),
                                 QStringLiteral("-1")}) {
        SCOPED_TRACE(typed.toStdString());
        TestUtil::TypeOver(field, typed);
        QTest::keyClick(field, Qt::Key_Return);
        // The bank has no step for this module yet, which the field shows as 0.0.
        EXPECT_EQ(field->text(), "0.0");
        EXPECT_FALSE(guard->Message().isEmpty());
        EXPECT_TRUE(mSteps.isEmpty());
    }
    TestUtil::TypeOver(field, QStringLiteral("2.5"));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(mSteps.value(Serial(1)), 2.5f);
    // The bank has the step at once, but the field may show it a little later, hence the wait of
    // up to two seconds.
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return field->text() == QStringLiteral("2.5"); }, 2000));
    EXPECT_TRUE(guard->Message().isEmpty());
}

TEST_F(StimStep, FrontEndsWithDifferentStepsHideTheBox)
{
    mPanel->HardwareChanged({A1, A2});
    EXPECT_TRUE(Shown("widget_StimStepOverride"));
    // The box was shown while both front ends held the same step. This changes only module 3, and
    // the next HardwareChanged compares the two again.
    SetValue(Guid(3, "stimRes"), quint16(2));  // 5 uA on A-2
    mPanel->HardwareChanged({A1, A2});
    EXPECT_FALSE(Shown("widget_StimStepOverride"));
}

TEST_F(StimStep, AStepLabelMatchingTwoDescriptorsLeavesThatFrontEndOut)
{
    // Module 3's hardware corner descriptor renamed so that "Stim
    // Resolution" names two of its descriptors.
    bool renamed = false;
    for (quint32 guid : mCache->ModuleScopedPropDescGUIDs(1, 3)) {
        QByteArray desc = Stored(guid);
        const int at = kVexaPropertyOffset + int(offsetof(VexaModuleScopePropertyDesc, label));
        // The length test comes first, so a packet too short to hold a whole label is passed over
        // before its label is looked at.
        if (desc.size() < at + kVexaLabelLen || !desc.mid(at).startsWith("Hardware Filter High-Pass Corner"))
            continue;
        // The zero padding fills the whole label field. The packet keeps its size, and nothing of
        // the longer old label is left behind the new one.
        desc.replace(at, kVexaLabelLen, QByteArray("Stim Resolution (corner)").leftJustified(kVexaLabelLen, '\0'));
        ASSERT_TRUE(mCache->RewriteProperty(desc));
        renamed = true;
    }
    // Without a renamed descriptor there would be no double match and the checks below would have
    // no ground.
    ASSERT_TRUE(renamed);
    LogCapture log;
    mPanel->HardwareChanged({A1, A2});
    // The renamed label only begins with "Stim Resolution", so the search evidently accepts more
    // than an exact match.
    EXPECT_TRUE(log.Has("[2] mod scoped props of type [Stim Resolution]"));
    ASSERT_TRUE(mPanel->StepView());
    // The control left is that of A-1. For module 3 neither of the two matches is picked.
    EXPECT_EQ(mPanel->StepView()->Controls().size(), 1);
}
