// How the threshold overlay finds a spike channel's properties and lays out
// its "Thresholding" row, on the catalog fixture with edited models: the
// channel index picks each block's entry; every failure logs its text,
// throws it, and leaves a continuous view of the channel's source without
// an overlay.
#include "ContinuousSignalView.h"
#include "CorvaneException.h"
#include "CorvaneVexaBoolControl.h"
#include "CorvaneVexaFloatArrayControl.h"
#include "CorvaneVexaTriggerControl.h"
#include "LogCapture.h"
#include "ThresholdTestSupport.h"
#include "VexaSignalSet.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <functional>

using namespace SignalViewTest;

namespace {

using R = SignalTestRings;

// Writes one value byte of a property as the instrument would.
bool InstrumentSetsByte(VexaCatalogFixture& cache, quint32 guid, quint8 value)
{
    // The packet's first byte holds its length in 32-bit words, so a packet is at most 255 * 4 =
    // 1020 bytes and fits the 1024 byte buffer.
    quint8 buf[1024] = {};
    if (!cache.PropPkt(guid, buf))
        return false;
    // Just this one byte changes; the header and the rest of the packet go back as they were read.
    buf[kVexaValueOffset] = value;
    return cache.RewriteProperty(QByteArray(reinterpret_cast<const char*>(buf), buf[0] * 4));
}

// QIcon has no comparison by content, so both icons are rendered at 20 by 20 and their images
// compared pixel by pixel.
bool SameIcon(const QIcon& a, const char* path)
{
    return a.pixmap(20, 20).toImage() == QIcon(QLatin1String(path)).pixmap(20, 20).toImage();
}

// A continuous view of channel j's LFP signal, with the threshold flag, in
// a host whose signal set holds the channel's spike signal.
struct Bed
{
    explicit Bed(const SimModel& model)
        : sig(model), set(&sig.Cache(), VexaSignalSet::AllSelected, {}), host(&sig.Cache())
    {
        // Has to be in place before View() runs, because each view is handed the host when it is
        // constructed.
        host.signalSet = &set;
    }
    // The LFP signal keeps the channel in the low bits of one stream, while SpikeSignal gives each
    // channel a stream of its own: channel 5 is LfpStream | 5 here and FirstSpikeStream + 0x500
    // there.
    ContinuousSignalView* View(int j)
    {
        auto* v = new ContinuousSignalView(&sig.Cache(), set.Signals().value(R::LfpStream | quint32(j)),
                                           sig.Feed(RawSignal(j)), nullptr, QStringLiteral("cont"), QPointF(0, 0),
                                           QSizeF(200, 100), &host.origin, &host.visibleSize, &host.zoom, false,
                                           false, true, true, &host, {});
        host.Adopt(v);
        return v;
    }

    // The declaration order matters: set and host are built from sig's cache, so sig must be
    // constructed first and destroyed last.
    Signals sig;
    VexaSignalSet set;
    TestHost host;
};

} // namespace

TEST(ThresholdSetup, TheChannelIndexPicksEachBlocksEntry)
{
    Bed bed(*ThresholdModel());
    ContinuousSignalView* v = bed.View(5);
    QSVurizThresholdControl* o = v->ThresholdOverlay();
    ASSERT_NE(o, nullptr);
    // BlockGUID takes the block's first property number and adds the channel, so for channel 5
    // each control must point at the sixth entry of its own block.
    EXPECT_EQ(o->HiLoCtrl()->PropGUID(), BlockGUID(bed.sig.Cache(), kValuesBlock, 5));
    EXPECT_EQ(o->MirrorCtrl()->PropGUID(), BlockGUID(bed.sig.Cache(), kMirrorBlock, 5));
    EXPECT_EQ(o->AutoThreshCtrl()->PropGUID(), BlockGUID(bed.sig.Cache(), kAutoBlock, 5));
    // Without the block BlockGUID gives 0 for both channels and this fails, so the match on the
    // values block above cannot be one zero equal to another.
    EXPECT_NE(BlockGUID(bed.sig.Cache(), kValuesBlock, 5), BlockGUID(bed.sig.Cache(), kValuesBlock, 0));
    EXPECT_EQ(o->parentWidget(), v);
    EXPECT_EQ(o->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    EXPECT_EQ(o->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    // The continuous view keeps the row out of its tool bar.
    v->ToolBar(SignalView::ControlClass(SignalView::ViewControls | SignalView::DataControls));
    // isHidden asks for the widget's own state, so the answer does not depend on the view being on
    // screen.
    EXPECT_TRUE(o->isHidden());

    // The last spike stream is channel 31; a stream before the first spike
    // stream or 32 past it is no channel.
    QSVurizThresholdControl last(&bed.sig.Cache(), SpikeSignal(31), v, v, {});
    EXPECT_EQ(last.HiLoCtrl()->PropGUID(), BlockGUID(bed.sig.Cache(), kValuesBlock, 31));
    LogCapture log;
    // One GUID for each end of the range: SpikeSignal(31) is FirstSpikeStream + 0x1F00 and still
    // valid, SpikeSignal(32) at + 0x2000 is the first one past it.
    for (quint32 guid : {R::LfpStream | 5u, SpikeSignal(32)}) {
        const QString text = QStringLiteral("The spike signal GUID [%1] is invalid").arg(guid);
        try {
            QSVurizThresholdControl bad(&bed.sig.Cache(), guid, v, v, {});
            ADD_FAILURE() << "made for " << guid;
        } catch (const CorvaneException& e) {
            // Comparing the whole list also proves that the exception carries exactly one message.
            EXPECT_EQ(e.Messages(), QStringList{text});
            EXPECT_EQ(e.Location(), QStringLiteral("void QSVurizThresholdControl::InitCtrls(quint32)"));
        }
        // The log is shared by both passes, but the text holds the GUID, so the second pass cannot
        // be satisfied by the first one's entry.
        EXPECT_TRUE(log.Has(text.toUtf8()));
    }
    // The spike GUID is a valid one here, which leaves the null view as the sole reason to throw.
    try {
        QSVurizThresholdControl none(&bed.sig.Cache(), SpikeSignal(5), nullptr, v, {});
        ADD_FAILURE() << "made without a view";
    } catch (const CorvaneException& e) {
        EXPECT_EQ(e.Messages(), QStringList{QStringLiteral("SignalView arg was NULL")});
    }
    EXPECT_TRUE(log.Has("SignalView arg was NULL"));
}

TEST(ThresholdSetup, TheThresholdingRow)
{
    Bed bed(*ThresholdModel());
    ContinuousSignalView* v = bed.View(2);
    QSVurizThresholdControl* o = v->ThresholdOverlay();
    ASSERT_NE(o, nullptr);
    o->show();

    const QList<QLabel*> labels = o->findChildren<QLabel*>();
    const auto title = std::find_if(labels.begin(), labels.end(),
                                    [](QLabel* l) { return l->text() == QLatin1String("Thresholding"); });
    // Must stop the test on failure, since the lines below dereference the iterator.
    ASSERT_NE(title, labels.end());
    EXPECT_EQ((*title)->styleSheet(), QStringLiteral("font: 9px;"));
    EXPECT_EQ((*title)->height(), 14);

    // "hi" edits "Values"[1], "lo" "Values"[0]; an off value shows "-".
    CorvaneVexaFloatArrayControl* editor = o->HiLoCtrl();
    ASSERT_EQ(editor->RowCount(), 2);
    EXPECT_EQ(editor->RowLabel(0)->text(), QStringLiteral("hi"));
    EXPECT_EQ(editor->RowLabel(1)->text(), QStringLiteral("lo"));
    // The model stores {-50, 8191.75}. Row 0 reads the second value, which equals the upper limit
    // and so counts as off; row 1 reads the first and shows it with two decimals.
    EXPECT_EQ(editor->RowField(0)->text(), QStringLiteral("-"));
    EXPECT_EQ(editor->RowField(1)->text(), QStringLiteral("-50.00"));
    EXPECT_GE(editor->minimumWidth(), 100);

    QPushButton* mirror = o->MirrorCtrl()->Button();
    EXPECT_FALSE(mirror->isChecked());
    EXPECT_TRUE(mirror->text().isEmpty());
    // The tool tip names what a click would do, not the current state: unchecked offers ON,
    // checked offers OFF.
    EXPECT_EQ(mirror->toolTip(), QStringLiteral("Turn threshold mirroring ON"));
    EXPECT_TRUE(SameIcon(mirror->icon(), ":/corvane_global/gfx-common-unlink.png"));
    ASSERT_TRUE(InstrumentSetsByte(bed.sig.Cache(), BlockGUID(bed.sig.Cache(), kMirrorBlock, 2), 1));
    // Taken after the packet is rewritten and before Update, so a change counted by the update
    // itself would show.
    const quint32 changes = o->ChangeCount();
    o->Update(false);
    EXPECT_TRUE(mirror->isChecked());
    EXPECT_EQ(mirror->toolTip(), QStringLiteral("Turn threshold mirroring OFF"));
    EXPECT_TRUE(SameIcon(mirror->icon(), ":/corvane_global/gfx-common-link.png"));
    // Mirroring is the instrument's business: the lines are untouched.
    EXPECT_EQ(o->ChangeCount(), changes);

    CorvaneVexaTriggerControl* autoThreshold = o->AutoThreshCtrl();
    EXPECT_EQ(autoThreshold->Button()->text(), QStringLiteral("Auto Threshold"));
    EXPECT_EQ(autoThreshold->Button()->toolTip(), QStringLiteral("Auto-threshold this channel"));
    // isVisibleTo(o) tells whether the child would be visible if o were, which keeps these checks
    // independent of the windows above o.
    EXPECT_FALSE(autoThreshold->Description()->isVisibleTo(o));
    EXPECT_EQ(autoThreshold->height(), 20);

    // Hidden controls hide the editor alone.
    o->SetControlsVisible(false);
    EXPECT_FALSE(editor->isVisibleTo(o));
    EXPECT_TRUE(o->MirrorCtrl()->isVisibleTo(o));
    EXPECT_TRUE(autoThreshold->isVisibleTo(o));
    o->SetControlsVisible(true);
    EXPECT_TRUE(editor->isVisibleTo(o));
    ASSERT_TRUE(InstrumentSetsByte(bed.sig.Cache(), BlockGUID(bed.sig.Cache(), kMirrorBlock, 2), 0));
}

// One way to break the setup and the error expected from it. A case either removes a whole block
// through editBlocks, with entry null and packet Kept, or names a single property in entry and
// spoils its packet.
struct FailCase
{
    // Also becomes the suffix of the generated test name, so it must be unique and made of
    // letters, digits and underscores.
    const char* name;
    // May be empty: ThresholdModel calls it just when it is set.
    std::function<void(QJsonArray&)> editBlocks;
    // The model name of the property the text names, and what becomes of
    // its packet in the catalog.
    const char* entry;
    // Missing leaves the block in place but empties the packet; ABool keeps a packet there, but
    // one of the wrong type.
    enum { Kept, Missing, ABool } packet;
    int channel;
    // The text with the property GUID (signed) for %1 where it has one.
    const char* text;
    // Compared in full with the exception's location, so it must spell the signature exactly,
    // argument types included.
    const char* location;
};

// GoogleTest finds this by argument lookup and prints the case name instead of the raw bytes of
// the struct.
void PrintTo(const FailCase& c, std::ostream* os)
{
    *os << c.name;
}

class ThresholdSetupFailure : public ::testing::TestWithParam<FailCase>
{
};

// Each case is checked twice: through the view, which catches the error and logs it in a text of
// its own, and by constructing the overlay directly, where the original exception must come out.
TEST_P(ThresholdSetupFailure, LogsThrowsAndLeavesTheViewWithoutAnOverlay)
{
    const FailCase& c = GetParam();
    std::shared_ptr<SimModel> model = ThresholdModel(c.editBlocks);
    QString text = QString::fromLatin1(c.text);
    // Cases that remove a block have no property to name, so their text holds no %1 and is used as
    // it stands.
    if (c.entry) {
        SimModuleDef* m = model->Processor(1)->Module(2);
        const quint16 id = m->names.value(QLatin1String(c.entry));
        // A name the model does not know yields 0, and without this stop the edit below would land
        // on property 0.
        ASSERT_NE(id, 0) << c.entry;
        if (c.packet == FailCase::Missing)
            m->props[id] = QByteArray();
        if (c.packet == FailCase::ABool) // the mirror entry's packet in its place
            m->props[id] = m->props[m->names.value(QStringLiteral("threshMirror[%1]").arg(c.channel))];
        // Builds the GUID of module 1.2 from the property number. The top byte is 1, so the signed
        // value is positive: number 7 prints as 16908295.
        text = text.arg(qint32(0x01020000u | id));
    }
    // Built after the edits, since the bed takes its catalog from the model.
    Bed bed(*model);
    // Must exist before the view is made, because the failure is logged during its construction.
    LogCapture log;
    ContinuousSignalView* v = bed.View(c.channel);
    EXPECT_EQ(v->ThresholdOverlay(), nullptr);
    EXPECT_EQ(v->ThreshCtrl(), nullptr);
    EXPECT_TRUE(log.Has(QStringLiteral("Failed to create threshold ctrl because: [%1]").arg(text).toUtf8()));
    // Two locations are expected in the log: the view's, where the error was caught, and the
    // overlay's, where it arose.
    EXPECT_TRUE(log.Has("bool ContinuousSignalView::InitThreshCtls()"));
    EXPECT_TRUE(log.Has(c.location));
    try {
        QSVurizThresholdControl o(&bed.sig.Cache(), SpikeSignal(c.channel), v, v, {});
        ADD_FAILURE() << "made";
    } catch (const CorvaneException& e) {
        EXPECT_EQ(e.Messages(), QStringList{text});
        EXPECT_EQ(e.Location(), QLatin1String(c.location));
    }
    // The view works on without one.
    v->Update(false);
    // With no overlay there are no thresholds that ask for room, so the required range is 0.
    EXPECT_EQ(v->RequiredDisplayRng(), 0.0f);
}

// Each of the three blocks is tried without the block and without the property, and the values
// block also with a Bool packet. The index in entry must equal the channel, as in
// "threshMirror[6]" with 6; otherwise the case would spoil a property its view does not use and
// nothing would fail.
INSTANTIATE_TEST_SUITE_P(
    Cases, ThresholdSetupFailure,
    ::testing::Values(
        FailCase{"NoValuesBlock", [](QJsonArray& b) { RemoveBlock(b, kValuesBlock); }, nullptr, FailCase::Kept, 5,
                 "Could not find threshold prop for signal[5] proc[1]:mod[2]",
                 "void QSVurizThresholdControl::InitHiLoCtrls(quint8, quint8, quint32)"},
        FailCase{"NoValuesProperty", {}, "thresh[5]", FailCase::Missing, 5,
                 "Could not find hi threshold prop [propGUID:%1]",
                 "void QSVurizThresholdControl::InitHiLoCtrls(quint8, quint8, quint32)"},
        FailCase{"ValuesNotAPairOfFloats", {}, "thresh[5]", FailCase::ABool, 5,
                 "Could not find hi threshold prop [propGUID:%1]",
                 "void QSVurizThresholdControl::InitHiLoCtrls(quint8, quint8, quint32)"},
        FailCase{"NoMirrorBlock", [](QJsonArray& b) { RemoveBlock(b, kMirrorBlock); }, nullptr, FailCase::Kept, 5,
                 "Could not find threshold mirror prop for signal[5] proc[1]:mod[2]",
                 "void QSVurizThresholdControl::InitMirrorCtrls(quint8, quint8, quint32)"},
        FailCase{"NoMirrorProperty", {}, "threshMirror[6]", FailCase::Missing, 6,
                 "[void QSVurizThresholdControl::InitMirrorCtrls(quint8, quint8, quint32)] - Could not find "
                 "threshold mirror property [propGUID:%1]",
                 "void QSVurizThresholdControl::InitMirrorCtrls(quint8, quint8, quint32)"},
        FailCase{"NoAutoThresholdBlock", [](QJsonArray& b) { RemoveBlock(b, kAutoBlock); }, nullptr, FailCase::Kept, 5,
                 "Can't find auto threshold trigger prop for signal[5] proc[1]:mod[2]",
                 "void QSVurizThresholdControl::InitAutoThreshCtrls(quint8, quint8, quint32)"},
        FailCase{"NoAutoThresholdProperty", {}, "autoThresh[7]", FailCase::Missing, 7,
                 "Could not find auto-thresholding trigger property [propGUID:%1]",
                 "void QSVurizThresholdControl::InitAutoThreshCtrls(quint8, quint8, quint32)"}),
    [](const ::testing::TestParamInfo<FailCase>& info) { return std::string(info.param.name); });
