// The channel picker over the full model: what an editable picker selects
// and emits, the read-only label, the exclusion mask and stream-type
// requirements taking effect when the list is next built, a channel map
// renaming the list, an empty set and a missing cache.
#include "BrowserTestSupport.h"
#include "ChannelCombo.h"
#include "CorvaneException.h"

#include <QComboBox>
#include <QSignalSpy>

using namespace BrowserTest;

namespace {

constexpr quint16 kSourceMark = 0x0100;  // a property flag bit the tests give sources

class ChannelComboTest : public Fixture
{
protected:
    static QList<quint32> Items(const ChannelCombo& c)
    {
        QList<quint32> guids;
        for (int i = 0; c.Combo() && i < c.Combo()->count(); ++i)
            guids << c.Combo()->itemData(i, Qt::UserRole).toUInt();
        return guids;
    }
    static QStringList Texts(const ChannelCombo& c)
    {
        QStringList texts;
        for (int i = 0; c.Combo() && i < c.Combo()->count(); ++i)
            texts << c.Combo()->itemText(i);
        return texts;
    }
};

} // namespace

TEST_F(ChannelComboTest, EditablePickerListsEveryChannelInChannelOrderAndSelectsTheFirst)
{
    const QList<quint32> sources = Sorted(ChannelCombo(mCache.get(), nullptr, true).SignalSet()->SourcePropGUIDs());
    ASSERT_GT(sources.size(), 200);
    struct Row
    {
        const char* name;
        QString twin;  // the default label two channels are given
    };
    const Row rows[] = {
        {"the full model", QString()},
        {"two channels with one label", QStringLiteral("twin")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (!row.twin.isEmpty()) {
            SetChannelLabel(sources[1], row.twin, false);
            SetChannelLabel(sources[2], row.twin, false);
        }
        ChannelCombo picker(mCache.get(), nullptr, true);
        ASSERT_NE(picker.Combo(), nullptr);
        VexaSignalSet* set = picker.SignalSet();
        QStringList labels;
        for (quint32 source : sources)
            labels << set->SourceLabel(source);
        EXPECT_EQ(Items(picker), sources);
        EXPECT_EQ(Texts(picker), labels);
        if (row.twin.isEmpty()) {
            // Numbers in order, not as text: elec2 before elec10.
            QStringList first;
            for (int n = 1; n <= 12; ++n)
                first << QStringLiteral("elec%1").arg(n);
            EXPECT_EQ(Texts(picker).mid(0, 12), first);
        } else {
            EXPECT_EQ(Texts(picker).mid(1, 2), (QStringList{row.twin, row.twin}));
        }
        EXPECT_EQ(picker.SelectedChannel(), sources.first());
        EXPECT_EQ(picker.Combo()->currentIndex(), 0);
        EXPECT_EQ(picker.Combo()->toolTip(), labels.first());
        EXPECT_TRUE(picker.LabelText() == labels.first());
        EXPECT_TRUE(picker.HasChannel(sources.first()));
        EXPECT_FALSE(picker.HasChannel(PropGuid(1, 2, 1)));  // not a source
        // No signal starts selected in the picker's own set.
        EXPECT_EQ(set->SelectedCount(), 0);
        // Either twin is picked by its own entry.
        if (!row.twin.isEmpty()) {
            picker.Combo()->setCurrentIndex(2);
            EXPECT_EQ(picker.SelectedChannel(), sources[2]);
        }
    }
}

TEST_F(ChannelComboTest, SelectionEmitsOnceForANewListTwiceForAnotherItemAndNeverForTheCurrent)
{
    // Read-only first: no combo, nothing chosen; becoming editable builds
    // and picks as a new editable picker does.
    ChannelCombo picker(mCache.get(), nullptr, false);
    EXPECT_EQ(picker.Combo(), nullptr);
    EXPECT_EQ(picker.SelectedChannel(), 0u);
    EXPECT_EQ(picker.LabelText(), QStringLiteral("-"));
    QSignalSpy changed(&picker, &ChannelCombo::ChannelChanged);

    picker.SetEditable(true);
    const QList<quint32> items = Items(picker);
    ASSERT_GT(items.size(), 5);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toUInt(), items[0]);
    picker.UpdateView();
    EXPECT_EQ(changed.count(), 1);

    struct Row
    {
        const char* name;
        quint32 guid;
        int emitted;
        int currentIndex;
    };
    const Row rows[] = {
        {"another listed source", items[5], 2, 5},
        {"the current source", items[5], 0, 5},
        {"a source not listed", PropGuid(1, 2, 1), 0, 5},
        {"back to the first", items[0], 2, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        changed.clear();
        picker.SelectChannel(row.guid);
        EXPECT_EQ(changed.count(), row.emitted);
        for (const QList<QVariant>& args : qAsConst(changed))
            EXPECT_EQ(args[0].toUInt(), row.guid);
        EXPECT_EQ(picker.Combo()->currentIndex(), row.currentIndex);
        EXPECT_EQ(picker.SelectedChannel(), row.guid);
    }
    // The user's pick: one emission through the connection.
    changed.clear();
    picker.Combo()->setCurrentIndex(3);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toUInt(), items[3]);
    EXPECT_EQ(picker.Combo()->toolTip(), picker.Combo()->itemText(3));
}

TEST_F(ChannelComboTest, ReadOnlyLabelShowsTheSourceOrADash)
{
    ChannelCombo picker(mCache.get(), nullptr, true);
    const quint32 first = picker.SelectedChannel();
    const QString label = picker.SignalSet()->SourceLabel(first);
    QPointer<QComboBox> combo = picker.Combo();

    picker.SetEditable(false);
    EXPECT_EQ(picker.Combo(), nullptr);
    EXPECT_EQ(picker.LabelText(), label);
    picker.SetShowSrcLabel(false);
    EXPECT_EQ(picker.LabelText(), QStringLiteral("-"));
    picker.SetShowSrcLabel(true);
    picker.SelectChannel(PropGuid(1, 2, 1));  // no source: no label
    EXPECT_EQ(picker.LabelText(), QStringLiteral("-"));
    // The dropped combo goes with the next event loop pass.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(combo.isNull());

    // A click on the label of an enabled picker makes it editable again.
    picker.SelectChannel(first);
    QMetaObject::invokeMethod(&picker, "OnLabelClicked");
    ASSERT_NE(picker.Combo(), nullptr);
    EXPECT_TRUE(picker.Editable());
    picker.SetEditable(false);
    picker.setEnabled(false);
    QMetaObject::invokeMethod(&picker, "OnLabelClicked");
    EXPECT_FALSE(picker.Editable());
}

TEST_F(ChannelComboTest, MaskAndRequirementsApplyWhenTheListIsNextBuilt)
{
    // The analog inputs' sources carry the test's flag bit.
    ChannelCombo probe(mCache.get(), nullptr, true);
    QList<quint32> analog;
    for (quint32 source : probe.SignalSet()->SourcePropGUIDs()) {
        if ((source >> 16 & 0xFF) == 33) {
            analog << source;
            SetPropFlags(source, kSourceMark);
        }
    }
    ASSERT_EQ(analog.size(), 16);

    ChannelCombo picker(mCache.get(), nullptr, true);
    const int all = Items(picker).size();
    QSignalSpy changed(&picker, &ChannelCombo::ChannelChanged);

    // Requirements alone leave the filled list as it is.
    picker.AddStreamTypeRequirement(Vexa::StreamSpike);
    picker.AddStreamTypeRequirement(Vexa::StreamSpike);
    EXPECT_EQ(picker.StreamTypeRequirements(), QList<quint8>{Vexa::StreamSpike});
    EXPECT_EQ(Items(picker).size(), all);

    // A new mask builds it again, with both rules: only front-end channels,
    // which feed spike streams (the wireless front end's too).
    picker.SetStreamExclusionFlags(kSourceMark);
    const QList<quint32> spiky = Items(picker);
    EXPECT_EQ(spiky.size(), 6 * 32);
    for (quint32 source : spiky) {
        EXPECT_FALSE(analog.contains(source));
        EXPECT_TRUE(picker.SignalSet()->StreamTypesFromSource(source).contains(quint8(Vexa::StreamSpike)));
    }
    // The same mask again keeps the list and its items.
    picker.SetStreamExclusionFlags(kSourceMark);
    EXPECT_EQ(Items(picker), spiky);

    // Without requirements, and the mask off: everything is back, once
    // rebuilt; the selected source stayed listed throughout.
    picker.ClearStreamTypeRequirements();
    EXPECT_EQ(Items(picker).size(), spiky.size());
    picker.SetStreamExclusionFlags(0);
    EXPECT_EQ(Items(picker).size(), all);
    EXPECT_EQ(changed.count(), 0);

    // A selected source that the mask removes stays selected; nothing is
    // emitted.
    picker.SelectChannel(analog[0]);
    changed.clear();
    picker.SetStreamExclusionFlags(kSourceMark);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(picker.SelectedChannel(), analog[0]);
    EXPECT_FALSE(Items(picker).contains(analog[0]));
}

TEST_F(ChannelComboTest, AChannelMapRenamesTheListOnTheNextUpdate)
{
    ChannelCombo picker(mCache.get(), nullptr, true);
    const quint32 source = picker.SelectedChannel();
    ASSERT_FALSE(mCache->ProcHasMappedChannels(1));
    const int before = Items(picker).size();

    SetChannelLabel(source, QStringLiteral("elec007 [probe 1]"), true);
    ASSERT_TRUE(mCache->ProcHasMappedChannels(1));
    picker.Update();
    EXPECT_EQ(picker.SignalSet()->SourceLabel(source), QStringLiteral("elec007 "));
    EXPECT_TRUE(Texts(picker).contains(QStringLiteral("elec007 ")));
    EXPECT_EQ(Items(picker).size(), before);
    EXPECT_EQ(picker.SelectedChannel(), source);
    EXPECT_EQ(picker.Combo()->currentText(), QStringLiteral("elec007 "));
    // Nothing changed since: nothing to do.
    picker.Update();
    EXPECT_EQ(picker.SelectedChannel(), source);
}

TEST_F(ChannelComboTest, AnEmptySetAndAMissingCache)
{
    VexaCatalogFixture empty;
    ChannelCombo picker(&empty, nullptr, true);
    ASSERT_NE(picker.Combo(), nullptr);
    EXPECT_EQ(picker.Combo()->count(), 0);
    EXPECT_EQ(picker.SelectedChannel(), 0u);
    EXPECT_EQ(picker.LabelText(), QStringLiteral("-"));
    QSignalSpy changed(&picker, &ChannelCombo::ChannelChanged);
    picker.Update(true);
    EXPECT_EQ(changed.count(), 0);

    try {
        ChannelCombo none(nullptr, nullptr, true);
        FAIL() << "no exception";
    } catch (const CorvaneException& e) {
        EXPECT_EQ(e.Messages(), QStringList{QStringLiteral("VexaCache is NULL")});
        EXPECT_TRUE(e.Location().isEmpty());
    }
}

TEST_F(ChannelComboTest, AGivenSetIsListedAndKept)
{
    QPointer<VexaSignalSet> set = new VexaSignalSet(mCache.get(), VexaSignalSet::NoneSelected, {});
    {
        ChannelCombo picker(mCache.get(), set, false);
        EXPECT_EQ(picker.SignalSet(), set.data());
        picker.SetEditable(true);
        EXPECT_EQ(picker.Combo()->count(), set->SourceLabels({}).size());
        Screenshot(&picker, QStringLiteral("channel-combo"));
    }
    ASSERT_FALSE(set.isNull());
    delete set.data();
}
