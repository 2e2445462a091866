// The routing tables of the full model's processor on the catalog fixture,
// with the instrument's side played by a listener on the request-forward
// port and the owner's handler writing each request into the connection:
// switching a row on and off, following acknowledgements, tracking the
// focused source, sources without listed signals, routings outside the
// list, an open list, and the table's form.
#include "Instrument.h"
#include "RoutingTestSupport.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QGridLayout>
#include <QScrollArea>

#include <gtest/gtest.h>

using namespace RoutingTest;

namespace {

class Table : public Fixture
{
protected:
    void SetUp() override
    {
        Fixture::SetUp();
        mInstrument = std::make_unique<Instrument>(mCache.get());
    }
    // The owner's handler: every request written into the connection.
    void Host(VexaSignalRoutingWidget* table)
    {
        QObject::connect(table, &VexaSignalRoutingWidget::RoutingChangeRequest, table,
                         [this](quint32 out, quint32 signal) { EXPECT_TRUE(SendRouting(mCache.get(), out, signal)); });
    }
    // The signal the cached connection names.
    quint32 Routed(quint32 out) const { return RoutedSignal(Stored(out)); }
    bool Acknowledged(quint32 out, quint32 signal)
    {
        return TestUtil::WaitUntil([&] { return Routed(out) == signal; }, 2000);
    }
    static int IndexOf(ChannelCombo* picker, quint32 source)
    {
        for (int i = 0; picker->Combo() && i < picker->Combo()->count(); ++i) {
            if (picker->Combo()->itemData(i).toUInt() == source)
                return i;
        }
        return -1;
    }
    static QStringList Entries(const VexaSignalRoutingItem* row)
    {
        QStringList texts;
        for (int i = 0; i < row->SignalCombo()->count(); ++i)
            texts << row->SignalCombo()->itemText(i);
        return texts;
    }
    // The controls of an off row, as the state table has them.
    static void ExpectOff(const VexaSignalRoutingItem* row)
    {
        EXPECT_FALSE(row->EnableBox()->isChecked());
        EXPECT_FALSE(row->TrackingBox()->isChecked());
        EXPECT_FALSE(row->TrackingBox()->isEnabled());
        EXPECT_FALSE(row->SourcePicker()->Editable());
        EXPECT_FALSE(row->SourcePicker()->isEnabled());
        EXPECT_TRUE(row->SignalCombo()->isHidden());
    }
    static void ExpectRoutedByHand(const VexaSignalRoutingItem* row)
    {
        EXPECT_TRUE(row->EnableBox()->isChecked());
        EXPECT_FALSE(row->TrackingBox()->isChecked());
        EXPECT_TRUE(row->TrackingBox()->isEnabled());
        EXPECT_TRUE(row->SourcePicker()->Editable());
        EXPECT_TRUE(row->SourcePicker()->isEnabled());
        EXPECT_FALSE(row->SignalCombo()->isHidden());
    }

    std::unique_ptr<Instrument> mInstrument;
};

} // namespace

TEST_F(Table, RulesReadTheSourceFromTheCache)
{
    auto analog = AnalogTable();
    auto digital = DigitalTable();
    const VexaSignalRoutingItem* a = analog->Items().at(0);
    const VexaSignalRoutingItem* d = digital->Items().at(0);
    auto guids = [](const QList<VexaSignalMetadata*>& list) {
        QList<quint32> g;
        for (const VexaSignalMetadata* md : list)
            g << md->mGUID;
        return g;
    };
    // An electrode (its front end's own samples, then the processing
    // module's streams): no spike events for an analog output; the preview
    // for analog, the spike events for digital.
    const quint32 samples = SigGuid(1, 1, 1, 0);
    EXPECT_EQ(guids(a->RoutableSignals(Elec(0), VexaSignalRoutingItem::AnalogOutput)),
              (QList<quint32>{samples, Raw(0), Lfp(0), SpkPreview(0)}));
    EXPECT_EQ(guids(a->RoutableSignals(Elec(0), VexaSignalRoutingItem::DigitalOutput)),
              (QList<quint32>{samples, Raw(0), Lfp(0), Spike(0), SpkPreview(0)}));
    EXPECT_EQ(a->DefaultSignal(Elec(0)), SpkPreview(0));
    EXPECT_EQ(d->DefaultSignal(Elec(0)), Spike(0));
    EXPECT_TRUE(a->RoutableSignals(0, VexaSignalRoutingItem::AnalogOutput).isEmpty());
    EXPECT_EQ(a->DefaultSignal(0), 0u);

    // A module descriptor that cannot be read: no group, so every signal is
    // routable, and no default.
    ASSERT_TRUE(mCache->BeginRewrite(PropGuid(1, 1, 0)));
    EXPECT_EQ(guids(a->RoutableSignals(Elec(0), VexaSignalRoutingItem::AnalogOutput)),
              (QList<quint32>{samples, Raw(0), Lfp(0), Spike(0), SpkPreview(0)}));
    EXPECT_EQ(a->DefaultSignal(Elec(0)), 0u);
    ASSERT_TRUE(mCache->EndRewrite(PropGuid(1, 1, 0)));
}

TEST_F(Table, EnableRequestsTheDefaultAndFollowsTheAcknowledgement)
{
    auto table = DigitalTable();
    Host(table.get());
    ASSERT_EQ(table->Items().size(), 4);
    VexaSignalRoutingItem* row = table->Items().at(0);
    const quint32 out = Output(34, 0);
    EXPECT_EQ(row->OutputGUID(), out);
    EXPECT_EQ(row->OutputLabel()->text(), "Digital Out 1");
    EXPECT_EQ(row->Type(), VexaSignalRoutingItem::DigitalOutput);
    ExpectOff(row);

    QSignalSpy requests(table.get(), &VexaSignalRoutingWidget::RoutingChangeRequest);
    row->EnableBox()->setChecked(true);
    const quint32 source = row->SourcePicker()->SelectedChannel();
    const quint32 wanted = row->DefaultSignal(source);
    ASSERT_NE(wanted, 0u);
    ASSERT_FALSE(requests.isEmpty());
    EXPECT_EQ(Requests(requests).last(), qMakePair(out, wanted));
    EXPECT_EQ(row->SignalCombo()->currentText(), "Spike Events");
    ExpectRoutedByHand(row);

    // Once the instrument names the signal the requests stop.
    ASSERT_TRUE(Acknowledged(out, wanted));
    const int sent = requests.count();
    for (int i = 0; i < 3; ++i)
        table->Update();
    EXPECT_EQ(requests.count(), sent);
    EXPECT_EQ(row->OutputSignal(), wanted);
    ExpectRoutedByHand(row);

    // Off: signal 0, and the row follows the cleared connection.
    row->EnableBox()->setChecked(false);
    EXPECT_EQ(Requests(requests, sent), (QList<QPair<quint32, quint32>>{{out, 0}}));
    ASSERT_TRUE(Acknowledged(out, 0));
    table->Update();
    ExpectOff(row);
    EXPECT_EQ(requests.count(), sent + 1);
}

TEST_F(Table, TrackingFollowsTheFocusedSource)
{
    auto table = DigitalTable();
    Host(table.get());
    VexaSignalRoutingItem* row = table->Items().at(0);
    const quint32 out = Output(34, 0);
    QSignalSpy requests(table.get(), &VexaSignalRoutingWidget::RoutingChangeRequest);

    // Routed by the instrument: shown as it is, nothing asked.
    Route(out, Spike(0));
    table->Update();
    ExpectRoutedByHand(row);
    EXPECT_EQ(row->SourcePicker()->SelectedChannel(), Elec(0));
    EXPECT_EQ(Entries(row), QStringList{"Spike Events"});
    EXPECT_TRUE(requests.isEmpty());

    Focus(Elec(4), Spike(4));
    row->TrackingBox()->setChecked(true);
    EXPECT_EQ(row->SourcePicker()->SelectedChannel(), Elec(4));
    EXPECT_FALSE(row->SourcePicker()->isEnabled());
    ASSERT_FALSE(requests.isEmpty());
    EXPECT_EQ(Requests(requests).last(), qMakePair(out, Spike(4)));
    EXPECT_EQ(table->TrackingConnections(), QList<quint32>{out});
    ASSERT_TRUE(Acknowledged(out, Spike(4)));
    table->Update();
    requests.clear();

    // A focus change on a poll: the new source's default, requested.
    Focus(Elec(7));
    table->Update();
    EXPECT_EQ(row->SourcePicker()->SelectedChannel(), Elec(7));
    ASSERT_FALSE(requests.isEmpty());
    EXPECT_EQ(Requests(requests).last(), qMakePair(out, Spike(7)));
    ASSERT_TRUE(Acknowledged(out, Spike(7)));
    table->Update();
    requests.clear();

    // The analog inputs are not offered to digital outputs: the source
    // stays.
    Focus(PropGuid(1, 33, Id(33, QStringLiteral("phys[0]"))));
    table->Update();
    EXPECT_EQ(row->SourcePicker()->SelectedChannel(), Elec(7));
    EXPECT_TRUE(requests.isEmpty());
    EXPECT_TRUE(row->TrackingBox()->isChecked());
}

TEST_F(Table, TrackingConnectionsAreRestoredByGuid)
{
    auto table = DigitalTable();
    const quint32 out0 = Output(34, 0), out2 = Output(34, 2);
    Route(out0, Spike(0));
    Route(out2, Spike(2));
    table->Update();
    // An output without a row counts as not restored.
    EXPECT_EQ(table->SetTrackingConnections({out0, 0x01FF0001u, out2}), 2);
    EXPECT_EQ(table->TrackingConnections(), (QList<quint32>{out0, out2}));
    EXPECT_EQ(table->SetTrackingConnections({out2}), 1);
    EXPECT_EQ(table->TrackingConnections(), QList<quint32>{out2});
    EXPECT_EQ(table->SetTrackingConnections({}), 0);
    EXPECT_TRUE(table->TrackingConnections().isEmpty());
}

TEST_F(Table, ASourceWithoutListedSignalsAsksNothingUntilEnableToggles)
{
    auto table = DigitalTable();
    VexaSignalRoutingItem* row = table->Items().at(1);
    const quint32 out = Output(34, 1);
    Publish(Spike(1), false);
    table->Update();
    row->EnableBox()->setChecked(true);

    QSignalSpy requests(table.get(), &VexaSignalRoutingWidget::RoutingChangeRequest);
    const int at = IndexOf(row->SourcePicker(), Elec(1));
    ASSERT_GE(at, 0);
    row->SourcePicker()->Combo()->setCurrentIndex(at);
    EXPECT_EQ(Entries(row), QStringList{VexaSignalRoutingItem::NoSignalsText});
    EXPECT_FALSE(row->SignalCombo()->isEnabled());
    for (int i = 0; i < 3; ++i)
        table->Update();
    EXPECT_TRUE(requests.isEmpty());

    row->EnableBox()->setChecked(false);
    row->EnableBox()->setChecked(true);
    EXPECT_EQ(Requests(requests), (QList<QPair<quint32, quint32>>{{out, 0}, {out, 0}}));
    EXPECT_EQ(row->SourcePicker()->SelectedChannel(), Elec(1));
}

TEST_F(Table, ARoutingOutsideTheListMakesTheLastEntryCurrent)
{
    auto table = AnalogTable();
    VexaSignalRoutingItem* row = table->Items().at(0);
    const quint32 out = Output(33, 0);
    EXPECT_EQ(row->OutputLabel()->text(), "Audio Out 1");
    QSignalSpy requests(table.get(), &VexaSignalRoutingWidget::RoutingChangeRequest);

    // Spike events cannot feed an analog output.
    Route(out, Spike(0));
    table->Update();
    EXPECT_TRUE(row->EnableBox()->isChecked());
    EXPECT_EQ(row->SourcePicker()->SelectedChannel(), Elec(0));
    // Raw is offered while unpublished; the preview is no continuous stream.
    EXPECT_EQ(Entries(row), (QStringList{"raw", "LFP"}));
    EXPECT_EQ(row->SignalCombo()->currentText(), "LFP");
    ASSERT_FALSE(requests.isEmpty());
    EXPECT_EQ(Requests(requests).last(), qMakePair(out, Lfp(0)));
}

TEST_F(Table, AnUnknownSignalShowsTheOutputUnrouted)
{
    auto table = AnalogTable();
    VexaSignalRoutingItem* row = table->Items().at(2);
    Route(Output(33, 2), SigGuid(1, 99, 1, 0));
    table->Update();
    ExpectOff(row);
}

TEST_F(Table, PollsLeaveAnOpenListAlone)
{
    auto table = AnalogTable();
    VexaSignalRoutingItem* row = table->Items().at(0);
    const quint32 out = Output(33, 0);
    Route(out, Lfp(0));
    table->Update();
    table->show();
    ASSERT_EQ(Entries(row), (QStringList{"raw", "LFP"}));

    row->SignalCombo()->showPopup();
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return !row->ListClosed(); }, 2000));
    // The instrument moves the output to another source meanwhile.
    Route(out, Lfp(5));
    table->Update();
    EXPECT_EQ(row->SignalCombo()->currentText(), "LFP");
    EXPECT_EQ(row->SignalCombo()->currentData().toUInt(), Lfp(0));

    row->SignalCombo()->hidePopup();
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return row->ListClosed(); }, 2000));
    table->Update();
    EXPECT_EQ(row->SourcePicker()->SelectedChannel(), Elec(5));
    EXPECT_EQ(row->SignalCombo()->currentData().toUInt(), Lfp(5));
}

TEST_F(Table, FormHeadersStylesAndClear)
{
    auto table = AnalogTable();
    EXPECT_EQ(table->objectName(), "VexaSignalRoutingWidget");
    const char* const headers[][2] = {{"label_Enable", "Enable"},
                                      {"label_Output", "Output Channel"},
                                      {"label_Track", "Tracking"},
                                      {"label_Source", "Source Channel"},
                                      {"label_Signal", "Signal Type"}};
    for (const auto& h : headers) {
        const auto* label = table->findChild<QLabel*>(QLatin1String(h[0]));
        ASSERT_NE(label, nullptr) << h[0];
        EXPECT_EQ(label->text(), h[1]);
    }
    auto* grid = table->findChild<QGridLayout*>(QStringLiteral("gridLayout"));
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->rowCount(), 7);  // the headers and six outputs
    EXPECT_EQ(grid->columnStretch(1), 2);
    EXPECT_EQ(table->Items().at(0)->SourcePicker()->size(), QSize(110, 18));

    // Routed rows as the user sees them, in the form's own width.
    Route(Output(33, 0), Lfp(0));
    Route(Output(33, 3), Raw(9));
    table->Update();
    table->resize(467, 200);
    table->show();
    TestUtil::Screenshot(table.get(), QStringLiteral("routing-table-analog"));

    table->SetHeaderStyle(QStringLiteral("QWidget { color: red; }"));
    EXPECT_EQ(table->findChild<QWidget*>(QStringLiteral("widget_Signal"))->styleSheet(), "QWidget { color: red; }");
    table->SetItemStyle(QStringLiteral("QScrollArea { border: 0px; }"));
    EXPECT_EQ(table->findChild<QScrollArea*>(QStringLiteral("scrollArea"))->styleSheet(),
              "QScrollArea { border: 0px; }");

    QPointer<QComboBox> combo = table->Items().at(0)->SignalCombo();
    table->Clear();
    EXPECT_TRUE(table->Items().isEmpty());
    EXPECT_TRUE(combo.isNull());
    EXPECT_TRUE(table->TrackingConnections().isEmpty());
}
