// The bool control: a click is one request with the requested value shown
// in the check state at once and the texts, icon and tool tip only after the
// instrument's answer; the two looks; requests always follow the value shown.
#include "ControlTestSupport.h"
#include "CorvaneVexaBoolControl.h"

#include <QCheckBox>
#include <QIcon>
#include <QPixmap>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

class BoolControl : public ControlTest
{
protected:
    void SetUp() override
    {
        mOff = Add(TP::Bool(false));
        mOn = Add(TP::Bool(true));
        Load();
        QPixmap red(8, 8), blue(8, 8);
        red.fill(Qt::red);
        blue.fill(Qt::blue);
        mOnIcon = QIcon(red);
        mOffIcon = QIcon(blue);
    }
    std::unique_ptr<CorvaneVexaBoolControl> Make(quint32 guid, CorvaneVexaBoolControl::View view, bool icons = false,
                                                 bool oneIcon = false)
    {
        auto c = std::make_unique<CorvaneVexaBoolControl>(
            mCache.get(), guid, view, QStringLiteral("Loopback on"), QStringLiteral("Loopback off"),
            QStringLiteral("tip on"), QStringLiteral("tip off"), icons || oneIcon ? &mOnIcon : nullptr,
            icons ? &mOffIcon : nullptr, nullptr, QMap<QString, QVariant>());
        c->show();
        return c;
    }
    quint8 CachedValue(quint32 guid) const { return quint8(Stored(guid).at(16)); }

    quint32 mOff = 0;
    quint32 mOn = 0;
    QIcon mOnIcon;
    QIcon mOffIcon;
};

} // namespace

TEST_F(BoolControl, ClickRequestsAndTheAnswerRedraws)
{
    auto c = Make(mOff, CorvaneVexaBoolControl::CheckBoxView);
    QSignalSpy changed(c.get(), &CorvaneVexaPropertyControl::PropertyChanged);
    EXPECT_EQ(c->CheckBox()->text(), QStringLiteral("Loopback off"));
    EXPECT_EQ(c->CheckBox()->toolTip(), QStringLiteral("tip off"));

    QTest::mouseClick(c->CheckBox(), Qt::LeftButton);
    // The request shows at once in the check state and the value...
    EXPECT_TRUE(c->CheckBox()->isChecked());
    EXPECT_TRUE(c->Value());
    // ...while the texts wait for the answer.
    EXPECT_EQ(c->CheckBox()->text(), QStringLiteral("Loopback off"));
    EXPECT_EQ(c->CheckBox()->toolTip(), QStringLiteral("tip off"));
    EXPECT_EQ(changed.count(), 0);

    ASSERT_TRUE(mInstrument.WaitRequests(1));
    ASSERT_TRUE(mInstrument.Quiet());
    ASSERT_EQ(mInstrument.requests.size(), 1);
    const QByteArray request = mInstrument.requests[0];
    EXPECT_EQ(request.size(), 20);
    EXPECT_EQ(request.mid(1, 7), QByteArray(7, '\0'));
    EXPECT_EQ(quint8(request[8]), kProc);
    EXPECT_EQ(quint8(request[9]), kModule);
    EXPECT_EQ(quint8(request[16]), 1);

    // The instrument acknowledged: the next update shows it, once.
    EXPECT_TRUE(c->Update());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(c->CheckBox()->text(), QStringLiteral("Loopback on"));
    EXPECT_EQ(c->CheckBox()->toolTip(), QStringLiteral("tip on"));
    EXPECT_TRUE(c->CheckBox()->isChecked());
    EXPECT_FALSE(c->Update());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(CachedValue(mOff), 1);
}

TEST_F(BoolControl, UnansweredRequestLeavesTheOldValueInTheCache)
{
    mInstrument.acknowledge = false;
    auto c = Make(mOff, CorvaneVexaBoolControl::CheckBoxView);
    QSignalSpy changed(c.get(), &CorvaneVexaPropertyControl::PropertyChanged);
    QTest::mouseClick(c->CheckBox(), Qt::LeftButton);
    ASSERT_TRUE(mInstrument.WaitRequests(1));
    EXPECT_FALSE(c->Update());
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(c->CheckBox()->text(), QStringLiteral("Loopback off"));
    EXPECT_TRUE(c->CheckBox()->isChecked());
    EXPECT_TRUE(c->Value());
    EXPECT_EQ(CachedValue(mOff), 0);

    // A second toggle before any answer sends the opposite again.
    QTest::mouseClick(c->CheckBox(), Qt::LeftButton);
    ASSERT_TRUE(mInstrument.WaitRequests(2));
    EXPECT_EQ(quint8(mInstrument.requests[1][16]), 0);
    EXPECT_FALSE(c->Value());

    // A forced refresh shows the cache again.
    QTest::mouseClick(c->CheckBox(), Qt::LeftButton);
    ASSERT_TRUE(mInstrument.WaitRequests(3));
    EXPECT_TRUE(c->Update(true));
    EXPECT_FALSE(c->Value());
    EXPECT_FALSE(c->CheckBox()->isChecked());
}

TEST_F(BoolControl, LooksByView)
{
    struct Row
    {
        const char* name;
        int view;
        bool checkBox;
        bool button;
    };
    const Row rows[] = {{"check box", 0, true, false}, {"button", 1, false, true}, {"other", 2, false, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto c = Make(mOff, CorvaneVexaBoolControl::View(row.view));
        EXPECT_EQ(c->CheckBox()->isVisible(), row.checkBox);
        EXPECT_EQ(c->Button()->isVisible(), row.button);
        EXPECT_TRUE(c->Button()->isCheckable());
        // The control never hides itself.
        c->SetControlsVisible(false);
        EXPECT_TRUE(c->isVisible());
    }
}

TEST_F(BoolControl, ButtonWithIconsShowsOnlyTheIconOfTheValue)
{
    auto c = Make(mOn, CorvaneVexaBoolControl::ButtonView, true);
    EXPECT_TRUE(c->Button()->text().isEmpty());
    EXPECT_EQ(c->Button()->icon().cacheKey(), mOnIcon.cacheKey());
    EXPECT_TRUE(c->Button()->isChecked());
    EXPECT_EQ(c->Button()->toolTip(), QStringLiteral("tip on"));

    // Value on at construction: the first click unchecks and sends 0.
    QTest::mouseClick(c->Button(), Qt::LeftButton);
    ASSERT_TRUE(mInstrument.WaitRequests(1));
    EXPECT_EQ(quint8(mInstrument.requests[0][16]), 0);
    EXPECT_EQ(c->Button()->icon().cacheKey(), mOnIcon.cacheKey());
    EXPECT_TRUE(c->Update());
    EXPECT_EQ(c->Button()->icon().cacheKey(), mOffIcon.cacheKey());
    EXPECT_TRUE(c->Button()->text().isEmpty());
    EXPECT_FALSE(c->Button()->isChecked());

    // With one icon only, the button shows the texts.
    auto one = Make(mOff, CorvaneVexaBoolControl::ButtonView, false, true);
    EXPECT_EQ(one->Button()->text(), QStringLiteral("Loopback off"));
}

TEST_F(BoolControl, ClickSendsTheOppositeOfTheValueShownAfterAnotherProgramChangedIt)
{
    auto c = Make(mOff, CorvaneVexaBoolControl::ButtonView);
    ASSERT_TRUE(Change(mOff, TP::Bool(true)));
    ASSERT_TRUE(c->Update());
    EXPECT_TRUE(c->Button()->isChecked());
    EXPECT_EQ(c->Button()->text(), QStringLiteral("Loopback on"));
    QTest::mouseClick(c->Button(), Qt::LeftButton);
    ASSERT_TRUE(mInstrument.WaitRequests(1));
    EXPECT_EQ(quint8(mInstrument.requests[0][16]), 0);

    // Asking for the value already held sends nothing.
    c->Update();
    c->OnBoolControlToggled(c->Value());
    EXPECT_TRUE(mInstrument.Quiet());
    EXPECT_EQ(mInstrument.requests.size(), 1);
}
