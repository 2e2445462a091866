// The battery gauges against the catalogs of a processor with a battery:
// which models have one, when each gauge shows, the one warning per low
// episode, and the colour and length of the drawn bar.
#include "BatteryIndicator.h"
#include "BatteryWidget.h"
#include "CorvaneScriptedPrompt.h"
#include "LookupTestSupport.h"
#include "VexaCatalogFixture.h"
#include "VexaClient.h"

#include <QHBoxLayout>
#include <QImage>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

// Module 0 of processor 1 with the battery properties that are given.
struct BatteryModel
{
    // A listed part number, so a test has a battery unless it chooses another model.
    QString hardware = QStringLiteral("K70113-0102");
    // An empty optional leaves the property out of the module altogether, which is not the same as
    // a charge of 0 or a detection of false.
    std::optional<qint32> internal;
    std::optional<bool> detected;
    std::optional<qint32> external;
    // The "External Battery" descriptor made with this property type instead.
    quint8 externalType = Vexa::TypeInt;
};

// Each test calls Load() to build the cache and a client on its prefix, makes an indicator and
// polls it by calling OnTimerChange(). Members are destroyed in reverse order, so the client goes
// before the cache it was opened on.
class BatteryTest : public ::testing::Test
{
protected:
    // Replaces the cache first and the client last. A test that loads more than once therefore
    // resets both itself beforehand, or the old client would outlive its cache.
    void Load(const BatteryModel& b, bool withModule0 = true)
    {
        VexaCatalogFixture::Options options;
        mCache = std::make_unique<VexaCatalogFixture>(options);
        mCache->SetServerRunState(VexaMasterCatalog::ServerRunning);
        mCache->StartHeartbeat(20);
        QString error;
        if (withModule0) {
            ModuleMaker m(QStringLiteral("OPX processor"), b.hardware, 1, 0);
            QByteArray pd = TP::Make(Vexa::TypeProcessorDesc);
            TP::Put16(pd, AT(VexaProcessorDesc, activeModules), 0);
            m.Block(Vexa::TypeProcessorDesc, QStringLiteral("Processor Descriptor Block"), {pd});
            if (b.internal)
                Scoped(m, Vexa::TypeInt, QStringLiteral("Internal Battery"), TP::Int(*b.internal), &mInternalId);
            if (b.external) {
                // With another type the same label carries a bool packet, which lets a test
                // present a charge that cannot be read as an integer.
                QByteArray pkt = b.externalType == Vexa::TypeInt ? TP::Int(*b.external) : TP::Bool(*b.external);
                Scoped(m, b.externalType, QStringLiteral("External Battery"), pkt, &mExternalId);
            }
            if (b.detected)
                Scoped(m, Vexa::TypeBool, QStringLiteral("External Battery Detected"), TP::Bool(*b.detected),
                       &mDetectedId);
            ASSERT_TRUE(mCache->AddModule(1, 0, m.Build(0), &error)) << error.toStdString();
        } else {
            ASSERT_TRUE(mCache->AddProcessor(1, &error)) << error.toStdString();
        }
        mClient = std::make_unique<VexaClient>(mCache->Prefix(), 9);
    }

    // Adds the value packet first, because the scope descriptor that gives it its label and type
    // needs the id that Single() returns. The id is also kept so that SetInt() can address the
    // property later.
    static void Scoped(ModuleMaker& m, quint8 type, const QString& label, const QByteArray& value, int* id)
    {
        *id = m.Single(value);
        m.Single(Scope(type, quint16(*id), label));
    }

    // The instrument reports a new charge.
    void SetInt(int id, qint32 value)
    {
        QByteArray pkt = TP::Int(value);
        TP::Put8(pkt, 8, 1);
        TP::Put8(pkt, 9, 0);
        // The id recorded by Scoped() directs the rewrite to the property that Load() made, so the
        // property must have been given to Load().
        TP::Put16(pkt, 10, quint16(id));
        ASSERT_TRUE(mCache->RewriteProperty(pkt));
    }

    // Each call adds one more gauge to mLayout, and the gauge stays there after the indicator is
    // destroyed.
    std::unique_ptr<BatteryIndicator> Indicator(bool external, float scale = 1.0f)
    {
        return std::make_unique<BatteryIndicator>(mClient.get(), mLayout, 2000u, external, scale);
    }

    std::unique_ptr<VexaCatalogFixture> mCache;
    std::unique_ptr<VexaClient> mClient;
    QWidget mHost;
    QHBoxLayout* mLayout = new QHBoxLayout(&mHost);
    CorvaneScriptedPrompt mPrompt;
    // Declared after mPrompt, so it is destroyed before the prompt it points to.
    CorvaneScriptedPrompt::Scope mScope{&mPrompt};
    int mInternalId = 0;
    int mExternalId = 0;
    int mDetectedId = 0;
};

// The rightmost column of the bar's row whose colour matches.
int BarEnd(const QImage& img, int y, bool (*match)(QColor))
{
    // Stays -1 when no pixel matches, so a bar drawn in the wrong colour shows up as a wrong end
    // too.
    int end = -1;
    for (int x = 0; x < img.width(); ++x)
        if (match(img.pixelColor(x, y)))
            end = x;
    return end;
}

bool Green(QColor c) { return c.green() - c.red() > 60 && c.green() - c.blue() > 60; }
bool Red(QColor c) { return c.red() - c.green() > 60 && c.red() - c.blue() > 60; }
// Red must exceed green, and green exceed blue, by more than 25 each: (255, 165, 0) passes with 90
// and 165, while pure red fails because its green and blue are equal.
bool Orange(QColor c) { return c.red() - c.green() > 25 && c.green() - c.blue() > 25; }

} // namespace

// The part number may stand anywhere in the hardware text but must match in case. All cases carry
// a charge of 80, so a percentage of -1 comes from the model and not from a missing property.
TEST_F(BatteryTest, OnlyListedPartNumbersHaveABattery)
{
    const struct
    {
        const char* name;
        QString hardware;
        bool has;
    } cases[] = {
        {"first listed", "K70113-0102", true},     {"last listed", "K70176", true},
        {"inside the text", "xxK70161yy", true},   {"unlisted model", "K70110-0042", false},
        {"lower case", "k70113-0102", false},      {"empty", "", false},
    };
    for (const auto& c : cases) {
        BatteryModel b;
        b.hardware = c.hardware;
        b.internal = 80;
        Load(b);
        auto ind = Indicator(false);
        EXPECT_EQ(ind->HasBattery(), c.has) << c.name;
        ind->OnTimerChange();
        ASSERT_TRUE(ind->Gauge());
        // isHidden() is tested because the host window is not shown here; isVisible() would be
        // false for every gauge.
        EXPECT_EQ(!ind->Gauge()->isHidden(), c.has) << c.name;
        EXPECT_EQ(ind->Percent(), c.has ? 80 : -1) << c.name;
        mClient.reset();
        mCache.reset();
    }
    // A processor without module 0 in the cache.
    Load(BatteryModel(), false);
    auto ind = Indicator(false);
    EXPECT_FALSE(ind->HasBattery());
    ind->OnTimerChange();
    EXPECT_TRUE(ind->Gauge()->isHidden());
    // No battery means no warning either, although the percentage is -1; an internal gauge that
    // has a battery but no charge does warn.
    EXPECT_EQ(mPrompt.Count(), 0);
}

TEST_F(BatteryTest, ConstructionAddsAHiddenGaugeAndPollsOnItsTimer)
{
    BatteryModel b;
    b.internal = 60;
    Load(b);
    auto internal = Indicator(false);
    auto external = Indicator(true, 0.8f);
    ASSERT_EQ(mLayout->count(), 2);
    EXPECT_EQ(mLayout->itemAt(0)->widget(), internal->Gauge());
    EXPECT_EQ(mLayout->stretch(0), 20);
    EXPECT_EQ(internal->Gauge()->Name(), "Int.");
    EXPECT_EQ(external->Gauge()->Name(), "Ext.");
    EXPECT_EQ(internal->GetName(true), "Internal");
    EXPECT_EQ(external->GetName(true), "External");
    EXPECT_FLOAT_EQ(external->Gauge()->Scale(), 0.8f);
    // The unscaled width is 65, and 65 * 0.8 = 52.
    EXPECT_EQ(external->Gauge()->minimumWidth(), 52);
    EXPECT_EQ(internal->Timer()->interval(), 2000);
    EXPECT_TRUE(internal->Timer()->isActive());

    mHost.show();
    // Even in a visible host the gauge stays hidden until the first poll, which is 2000 ms away at
    // this point.
    EXPECT_FALSE(internal->Shown());
    EXPECT_FALSE(internal->Gauge()->isVisible());
    // Polls come from the timer alone.
    internal->Timer()->setInterval(10);
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return internal->Gauge()->isVisible(); }, 3000));
    EXPECT_EQ(internal->Gauge()->Percent(), 60);
    // Its own timer still has the 2000 ms interval, so it has not been polled yet. A poll would
    // show it, as an external gauge with nothing reported is shown.
    EXPECT_FALSE(external->Gauge()->isVisible());

    // The gauge stays with the host after the indicator is gone.
    QPointer<BatteryWidget> gauge = internal->Gauge();
    internal.reset();
    EXPECT_TRUE(gauge);
}

TEST_F(BatteryTest, OneWarningPerLowEpisode)
{
    BatteryModel b;
    // The highest charge that counts as low, so the very first poll warns.
    b.internal = 19;
    Load(b);
    auto ind = Indicator(false);
    ind->OnTimerChange();
    ASSERT_EQ(mPrompt.Count(), 1);
    const auto q = mPrompt.Last();
    EXPECT_EQ(q.title, "Battery Low");
    EXPECT_EQ(q.text, "Internal battery is less than 20%");
    EXPECT_EQ(q.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_TRUE(ind->Warned());
    EXPECT_EQ(ind->Gauge()->Percent(), 19);
    EXPECT_FALSE(ind->Gauge()->isHidden());

    // The rows run in order on one indicator, each starting from the flag that the row before
    // left, and warnings is the running total. A box appears only below 20 with the flag clear,
    // and only a charge above 20 clears it, so a charge wavering between 19 and 20 does not warn
    // again.
    const struct
    {
        qint32 charge;
        int warnings;
        bool warned;
    } polls[] = {
        {19, 1, true},  // still low: no second box
        {20, 1, true},  // exactly 20 keeps the flag
        {21, 1, false}, // above 20 re-arms
        {20, 1, false}, // exactly 20 is not low
        {5, 2, true},   // a new low episode
        {5, 2, true},
    };
    for (const auto& p : polls) {
        SetInt(mInternalId, p.charge);
        ind->OnTimerChange();
        EXPECT_EQ(mPrompt.Count(), p.warnings) << p.charge;
        EXPECT_EQ(ind->Warned(), p.warned) << p.charge;
    }
}

// A missing charge reads as -1, which is below 20 and so counts as low. The second poll finds the
// flag set and adds no box.
TEST_F(BatteryTest, InternalGaugeWithoutAChargeShowsEmptyAndWarnsOnce)
{
    Load(BatteryModel());
    auto ind = Indicator(false);
    ind->OnTimerChange();
    ind->OnTimerChange();
    EXPECT_FALSE(ind->Gauge()->isHidden());
    EXPECT_EQ(ind->Percent(), -1);
    EXPECT_EQ(mPrompt.Count(), 1);
}

// A readable charge decides alone: 1 to 100 shows the gauge even when detection says false, while
// 0 and 101 hide it even when detection says true. Without a readable charge the percentage is -1
// and the gauge shows unless detection was reported as false.
TEST_F(BatteryTest, ExternalGaugeFollowsDetectionAndCharge)
{
    const struct
    {
        const char* name;
        std::optional<bool> detected;
        std::optional<qint32> charge;
        quint8 chargeType;
        bool shown;
        int percent;
    } cases[] = {
        {"detected, charge 0", true, 0, Vexa::TypeInt, false, 0},
        {"detected, charge 1", true, 1, Vexa::TypeInt, true, 1},
        {"detected, charge 100", true, 100, Vexa::TypeInt, true, 100},
        {"detected, charge 101", true, 101, Vexa::TypeInt, false, 101},
        {"not detected, charge 60", false, 60, Vexa::TypeInt, true, 60},
        {"detected, no charge", true, std::nullopt, Vexa::TypeInt, true, -1},
        {"not detected, no charge", false, std::nullopt, Vexa::TypeInt, false, -1},
        {"detected, charge of the wrong type", true, 1, Vexa::TypeBool, true, -1},
        {"nothing reported", std::nullopt, std::nullopt, Vexa::TypeInt, true, -1},
    };
    for (const auto& c : cases) {
        BatteryModel b;
        // Differs from every expected percentage, so an external gauge that read the internal
        // property would fail.
        b.internal = 90;
        b.detected = c.detected;
        b.external = c.charge;
        b.externalType = c.chargeType;
        Load(b);
        auto ind = Indicator(true);
        ind->OnTimerChange();
        EXPECT_EQ(ind->Shown(), c.shown) << c.name;
        EXPECT_EQ(!ind->Gauge()->isHidden(), c.shown) << c.name;
        EXPECT_EQ(ind->Percent(), c.percent) << c.name;
        // Released in the reverse order of creation: the indicator was given a raw pointer to the
        // client, and the client works on the cache.
        ind.reset();
        mClient.reset();
        mCache.reset();
    }
}

TEST_F(BatteryTest, ExternalWarningNamesTheExternalBattery)
{
    BatteryModel b;
    b.detected = true;
    b.external = 10;
    Load(b);
    auto ind = Indicator(true);
    ind->OnTimerChange();
    ASSERT_EQ(mPrompt.Count(), 1);
    EXPECT_EQ(mPrompt.Last().text, "External battery is less than 20%");
}

TEST(BatteryWidget, BarColourAndLength)
{
    // Scale 2 for room; the bar's row lies between the outline and the text.
    const int s = 2;
    const int row = 15;
    // The bar starts 21 units from the left edge, pixel 42 at this scale, and a full bar is 33
    // units long. A charge of 50 gives 0.5 * 33 * 2 = 33 pixels and so ends near pixel 75.
    const int left = 21 * s;
    // The charges sit on both sides of each colour limit: 19 is red, 20 and 49 are orange, 50 is
    // green. 150 is drawn no longer than 100, though Percent() still returns 150.
    const struct
    {
        int percent;
        bool (*colour)(QColor);
        double length;  // in pixels at this scale
    } cases[] = {
        {50, Green, 16.5 * s}, {100, Green, 33.0 * s}, {150, Green, 33.0 * s},
        {20, Orange, 6.6 * s},  {49, Orange, 16.17 * s}, {19, Red, 6.27 * s},
    };
    for (const auto& c : cases) {
        BatteryWidget w(QStringLiteral("Int."), float(s));
        EXPECT_EQ(w.size(), QSize(65 * s, 25 * s));
        EXPECT_EQ(w.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
        EXPECT_EQ(w.sizePolicy().verticalPolicy(), QSizePolicy::MinimumExpanding);
        w.SetPercent(c.percent);
        EXPECT_EQ(w.Percent(), c.percent);
        const QImage img = w.grab().toImage();
        const int end = BarEnd(img, row, c.colour);
        // Checks colour and length together: if the expected colour is absent, end is -1 and the
        // difference is -43, far outside the 3 pixels allowed for blurred edges.
        EXPECT_NEAR(end - left, c.length, 3.0) << c.percent;
    }
    // Below 0 draws as an empty bar.
    BatteryWidget w(QStringLiteral("Ext."), float(s));
    w.SetPercent(-1);
    const QImage img = w.grab().toImage();
    EXPECT_EQ(BarEnd(img, row, Green), -1);
    // Also holds when there is no red at all, since BarEnd() then returns -1; a few red pixels at
    // the left edge are accepted.
    EXPECT_LE(BarEnd(img, row, Red), left + 3);
}

// The widget's own OnTimerChange() adds 1 to the percentage without any client, and starts again
// at 0 after 100.
TEST(BatteryWidget, DemonstrationStepWrapsAfterFull)
{
    BatteryWidget w(QStringLiteral("Int."), 1.0f);
    w.SetPercent(99);
    w.OnTimerChange();
    EXPECT_EQ(w.Percent(), 100);
    w.OnTimerChange();
    EXPECT_EQ(w.Percent(), 0);
}
