// The signal view base and the voltage view without pixels: construction
// and its refusals, placement and the two families of coordinate mappings,
// offsets that follow the host, redraw flags, decorations, cursor requests,
// the microvolt grid step, audio outputs, the display range and the
// threshold control's part in it.
#include "CacheTestSupport.h"
#include "CorvaneException.h"
#include "GLTestSupport.h"
#include "SignalViewTestSupport.h"
#include "TestUtil.h"

#include <QElapsedTimer>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <limits>

using namespace SignalViewTest;

namespace {

// The two sources let a test give views the same or different sources while each keeps its own
// signal.
constexpr quint32 SourceA = 0x01020010;
constexpr quint32 SourceB = 0x01020011;

// Base for the tests that need real metadata and feeds. The views it builds get no colour scheme
// and no visible-size pointer, so a test that depends on either has to construct its TestView
// itself.
class SignalViewBase : public ::testing::Test
{
protected:
    // One catalog for the whole suite: loading the model is the slow part.
    static void SetUpTestSuite() { shared = new Signals; }
    static void TearDownTestSuite()
    {
        delete shared;
        shared = nullptr;
    }

    // The caller owns the view even when it has a parent. Declare the result after the parent, and
    // after the origin and zoom it points to: the view then goes first and leaves its parent's
    // child list. The other way round, the parent would delete the child and the unique_ptr would
    // delete it again.
    std::unique_ptr<TestView> NewView(QPointF corner, QSizeF size, QWidget* parent, QPointF* origin = nullptr,
                                      float* zoom = nullptr, quint32 guid = RawSignal(1), quint32 source = SourceA)
    {
        return std::make_unique<TestView>(&sig.Cache(), sig.Metadata(guid, source), sig.Feed(guid), nullptr, corner,
                                          size, origin, nullptr, zoom, parent);
    }

    static Signals* shared;
    // Bound when gtest builds the fixture object for a test, which happens after SetUpTestSuite,
    // so shared already points to the catalog.
    Signals& sig = *shared;
};

Signals* SignalViewBase::shared = nullptr;

} // namespace

TEST_F(SignalViewBase, RefusesMissingSignalWithBothReasonsLogged)
{
    // The capture has to exist before the constructor runs, because the refusal is logged as well
    // as thrown.
    LogCapture log;
    try {
        TestView v(&sig.Cache(), nullptr, nullptr, nullptr, QPointF(), QSizeF(1, 1), nullptr, nullptr, nullptr,
                   nullptr);
        FAIL() << "constructed without a signal";
    } catch (const CorvaneException& e) {
        // Both reasons are joined with <br> into one message, so the list has a single entry and
        // not two.
        EXPECT_EQ(e.Messages(),
                  QStringList{QStringLiteral("SignalMetadata argument is NULL.<br>SignalFeed argument is NULL.")});
        // The location is compared as literal text, so a change to the signature that the
        // constructor reports must be repeated here.
        EXPECT_EQ(e.Location(),
                  QStringLiteral("SignalView::SignalView(VexaCache *, VexaSignalMetadata *, VexaSignalFeed *, "
                                 "CorvaneColorScheme *, QString, QPointF, QSizeF, QPointF *, QSizeF *, float *, "
                                 "bool, bool, bool, QWidget *, QMap<QString, QVariant>)"));
    }
    EXPECT_TRUE(log.Has("SignalMetadata argument is NULL.<br>SignalFeed argument is NULL."));

    // With only the feed missing, its reason stands alone, without a separator.
    try {
        TestView v(&sig.Cache(), sig.Metadata(RawSignal(1), SourceA), nullptr, nullptr, QPointF(), QSizeF(1, 1),
                   nullptr, nullptr, nullptr, nullptr);
        FAIL() << "constructed without a feed";
    } catch (const CorvaneException& e) {
        EXPECT_EQ(e.Messages(), QStringList{QStringLiteral("SignalFeed argument is NULL.")});
    }
    // A null cache is refused even with a valid signal and feed; here only the exception type is
    // checked.
    EXPECT_THROW(TestView(nullptr, sig.Metadata(RawSignal(1), SourceA), sig.Feed(RawSignal(1)), nullptr, QPointF(),
                          QSizeF(1, 1), nullptr, nullptr, nullptr, nullptr),
                 CorvaneException);
}

TEST_F(SignalViewBase, StartsWithItsDefaultsAndAGreyBorder)
{
    CorvaneColorScheme scheme;
    CorvaneColorScheme::SetColor(scheme.bg, 0.1f, 0.2f, 0.3f);
    // The extra entry is there to show that the view's copy of the scheme does not take it over:
    // ExtraCount is 0 below.
    scheme.Add(QStringLiteral("extra"), scheme.bg, false);
    TestView v(&sig.Cache(), sig.Metadata(RawSignal(1), SourceA), sig.Feed(RawSignal(1)), &scheme, QPointF(1, 2),
               QSizeF(-3, 4), nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(v.ColorScheme()->bg[2], 0.3f);
    EXPECT_EQ(v.ColorScheme()->border[0], 0.6f);
    EXPECT_EQ(v.ColorScheme()->ExtraCount(), 0);
    // The view's own border became 0.6 grey while the caller's scheme keeps its default, so the
    // view changes a copy and one scheme can serve several views.
    EXPECT_EQ(scheme.border[0], CorvaneColorScheme::border_DEF[0]);
    EXPECT_EQ(v.FocusFlags(), 3u);
    EXPECT_EQ(v.HighlightFlags(), 3u);
    // 15 is all four border bits: 1 left, 2 right, 4 top and 8 bottom.
    EXPECT_EQ(v.VisibleBorders(), 15u);
    EXPECT_EQ(v.BorderPix(), 1);
    EXPECT_TRUE(v.IsModified());
    EXPECT_TRUE(v.MarkedGeometry().isNull());
    EXPECT_TRUE(v.GridOn() && v.GridLabelsOn() && v.Decoration4On() && v.TitleOn());
    EXPECT_FALSE(v.XAxisOn() || v.Decoration3On());
    EXPECT_EQ(v.TitleAlignment(), Qt::AlignLeft | Qt::AlignTop);
    EXPECT_EQ(v.VertexBuffer(), 0u);
    EXPECT_EQ(v.HostPanel(), nullptr);
    EXPECT_TRUE(v.IsStandAlone());
    // The constructor keeps the size as given; only the setters clamp.
    EXPECT_EQ(v.SizeGridUnits(), QSizeF(-3, 4));
    EXPECT_DOUBLE_EQ(v.DisplayRngMax(), 200.0);
    EXPECT_EQ(v.RequestedGridLines(), 8);
    // Without a threshold control nothing sets a minimum, so even a range of 0.001 is valid.
    EXPECT_EQ(v.RequiredDisplayRng(), 0.0f);
    EXPECT_TRUE(v.DisplayRngIsValid(0.001f));
    EXPECT_EQ(v.ThreshCtrl(), nullptr);
}

// Ties go towards positive infinity, not away from zero: -2.5 becomes -2, where std::round would
// give -3. A pixel edge therefore rounds the same way on both sides of zero.
TEST_F(SignalViewBase, RoundingHalvesGoUp)
{
    const struct
    {
        double in, out;
    } cases[] = {{-2.5, -2}, {2.5, 3}, {-2.6, -3}, {-0.5, 0}, {0.49, 0}, {-1.5, -1}, {7.5, 8}, {-7.49, -7}};
    for (const auto& c : cases)
        EXPECT_EQ(SignalView::RoundHalfUp(c.in), c.out) << c.in;
    // Infinity and values far beyond any integer type must come back unchanged, which a conversion
    // through an integer could not do.
    EXPECT_TRUE(std::isinf(SignalView::RoundHalfUp(std::numeric_limits<double>::infinity())));
    EXPECT_EQ(SignalView::RoundHalfUp(1e300), 1e300);
}

TEST_F(SignalViewBase, GridPointsMapToHostPixels)
{
    TestHost host(&sig.Cache());
    host.resize(200, 200);

    // No host pointers: origin (0, 0), zoom 1; in the host, then stand-alone.
    auto inHost = NewView(QPointF(10, 20), QSizeF(100, 50), &host);
    auto alone = NewView(QPointF(10, 20), QSizeF(100, 50), nullptr);
    EXPECT_FALSE(inHost->IsStandAlone());
    EXPECT_TRUE(alone->IsStandAlone());
    EXPECT_EQ(inHost->HostPanel(), static_cast<SignalViewHost*>(&host));
    QPoint p(3, 4);
    // The view's corner is added to the point: 3 + 10 = 13 and 4 + 20 = 24. The stand-alone view
    // below has no offset and leaves the point alone.
    inHost->MapFromGridToViewport(&p, false);
    EXPECT_EQ(p, QPoint(13, 24));
    p = QPoint(3, 4);
    alone->MapFromGridToViewport(&p, false);
    EXPECT_EQ(p, QPoint(3, 4));

    // Zoom 2, origin (5, 5): offset (10, 30).
    QPointF origin(5, 5);
    float zoom = 2.0f;
    auto zoomed = NewView(QPointF(10, 20), QSizeF(100, 50), &host, &origin, &zoom);
    // The offset is (corner - origin) * zoom: (10 - 5) * 2 = 10 and (20 - 5) * 2 = 30. The
    // mappings below build on these stored values.
    zoomed->UpdateVportOffset();
    EXPECT_EQ(zoomed->PixelOffsetX(), 10.0f);
    EXPECT_EQ(zoomed->PixelOffsetY(), 30.0f);
    // The scale form only multiplies by the zoom, without the offset; the flag turns rounding on.
    // 1.5 * 2 = 3, and 1.3 * 2 stays 2.6 unrounded.
    EXPECT_EQ(zoomed->MapFromGridToViewportScale(1.5f, true), 3.0f);
    EXPECT_EQ(zoomed->MapFromGridToViewportScale(1.3f, false), 2.6f);
    // Rounding comes after scaling and shifting: 0.25 * 2 + 10 = 10.5 becomes 11. The unrounded
    // form keeps -0.25 * 2 + 30 = 29.5.
    EXPECT_EQ(zoomed->MapGridXToViewportX(0.25f, true), 11.0f);
    EXPECT_EQ(zoomed->MapGridYToViewportY(-0.25f, false), 29.5f);
    // The corners are scaled and shifted, so the right edge is 2.25 * 2 + 10 = 14.5, rounded to
    // 15. The border width is a length and is only scaled, 1.5 * 2 = 3.
    TRect r(0, 0, 2.25f, 1, 1.5f);
    zoomed->MapFromGridToViewport(&r, true);
    EXPECT_EQ(r, TRect(10, 30, 15, 32));
    EXPECT_EQ(r.borderWidth, 3.0f);
    // Null pointers must be accepted by both overloads; the casts choose which one is called.
    zoomed->MapFromGridToViewport(static_cast<TRect*>(nullptr), true);
    zoomed->MapFromGridToViewport(static_cast<QPoint*>(nullptr), true);

    // Shown as a widget of its own, a view is stand-alone: no offset.
    ASSERT_TRUE(GLTest::ShowAndWait(&host));
    inHost->show();
    EXPECT_TRUE(inHost->IsStandAlone());
    EXPECT_EQ(inHost->PixelOffsetX(), 0.0f);
    // Hiding the view brings the host offset back without another UpdateVportOffset, so
    // PixelOffsetX depends on the view's current state and not just on the last update.
    inHost->hide();
    EXPECT_FALSE(inHost->IsStandAlone());
    EXPECT_EQ(inHost->PixelOffsetX(), 10.0f);

    // A view in a host that draws it only as a widget is stand-alone too.
    TestView own(&sig.Cache(), sig.Metadata(RawSignal(2), SourceA), sig.Feed(RawSignal(2)), nullptr, QPointF(10, 20),
                 QSizeF(1, 1), nullptr, nullptr, nullptr, &host, false);
    EXPECT_TRUE(own.IsStandAlone());
    // A parent that is no SignalViewHost gives no host panel, so the view counts as stand-alone
    // although it has a parent.
    QWidget plain;
    auto notGL = NewView(QPointF(10, 20), QSizeF(1, 1), &plain);
    EXPECT_TRUE(notGL->IsStandAlone());
    EXPECT_EQ(notGL->HostPanel(), nullptr);
}

TEST_F(SignalViewBase, ViewPixelsClampIntoTheViewBeforeTheShift)
{
    TestHost host(&sig.Cache());
    host.resize(300, 300);
    auto v = NewView(QPointF(10, 20), QSizeF(100, 50), &host);
    // The clamping limits come from the widget's pixel size, so the view needs its real geometry
    // before anything is mapped.
    host.Place(v.get());
    ASSERT_EQ(v->size(), QSize(100, 50));
    v->UpdateVportOffset();

    struct Case
    {
        const char* name;
        unsigned int borders;
        TRect in;
        TRect out;
    };
    // Corners read left, bottom, right, top. The view is 100 by 50 at offset (10, 20). A visible
    // border takes one pixel from its side: with all four, x is held to 1..99 and becomes 11..109,
    // and y is held to 1..49 and becomes 21..69. Without borders the limits are 0..100 and 0..50.
    // Corners are clamped one by one, so a reversed rectangle stays reversed.
    const Case cases[] = {
        {"all borders", 15, TRect(-5, -5, 200, 200), TRect(11, 21, 109, 69)},
        {"no borders", 0, TRect(-5, -5, 200, 200), TRect(10, 20, 110, 70)},
        {"left and bottom", 9, TRect(-5, -5, 200, 200), TRect(11, 21, 110, 70)},
        {"inside", 15, TRect(2.5f, 3.4f, 50, 40), TRect(13, 23, 60, 60)},
        {"reversed corners", 15, TRect(200, 200, -5, -5), TRect(109, 69, 11, 21)},
    };
    for (const Case& c : cases) {
        // The last case leaves all four borders visible, and the point mappings after the loop
        // count on that.
        v->SetVisibleBorders(c.borders);
        TRect r = c.in;
        r.borderWidth = 4.4f;
        v->MapToCurrentViewport(&r, true);
        EXPECT_EQ(r, c.out) << c.name;
        EXPECT_EQ(r.borderWidth, 4.0f) << c.name; // only rounded
    }
    v->MapToCurrentViewport(static_cast<TRect*>(nullptr), true);

    // The point form lifts 0 to 1; the single-coordinate forms keep 0 and
    // lift negatives to 1.
    QPoint p(0, 0);
    v->MapToCurrentViewport(&p);
    EXPECT_EQ(p, QPoint(11, 21));
    p = QPoint(500, 500);
    v->MapToCurrentViewport(&p);
    EXPECT_EQ(p, QPoint(109, 69));
    // Only values outside 0..100 are pulled in to the border limits: 0 and 100 pass through as 10
    // and 110, while -5 becomes 1 + 10 = 11 and 101 becomes 99 + 10 = 109.
    EXPECT_EQ(v->MapToCurrentViewportX(0), 10);
    EXPECT_EQ(v->MapToCurrentViewportX(-5), 11);
    EXPECT_EQ(v->MapToCurrentViewportX(100), 110);
    EXPECT_EQ(v->MapToCurrentViewportX(101), 109);
    EXPECT_EQ(v->MapToCurrentViewportY(-1), 21);
    EXPECT_EQ(v->MapToCurrentViewportY(51), 69);
    // The way back subtracts the offset and does not clamp: 500 - 20 = 480, far outside the 50
    // pixel height.
    EXPECT_EQ(v->MapToWidgetX(10), 0);
    EXPECT_EQ(v->MapToWidgetY(500), 480);
}

TEST_F(SignalViewBase, OffsetFollowsTheHostOnlyThroughUpdate)
{
    // The view keeps pointers to these two and reads them at each update, so they are declared
    // before it and outlive it.
    QPointF origin(0, 0);
    float zoom = 1.0f;
    TestHost host(&sig.Cache());
    auto v = NewView(QPointF(10, 20), QSizeF(10, 10), &host, &origin, &zoom);
    v->UpdateVportOffset();
    ASSERT_EQ(v->PixelOffsetX(), 10.0f);

    // This value and the next lie on either side of 1e-12, the difference up to which Qt's QPointF
    // comparison calls two points equal: 1e-13 still passes as (0, 0), 1e-11 no longer does.
    origin.setX(1e-13);
    EXPECT_TRUE(v->Update(false));
    EXPECT_EQ(v->LastOrigin(), QPointF(0, 0));
    origin.setX(1e-11);
    v->Update();
    EXPECT_EQ(v->LastOrigin(), QPointF(1e-11, 0));
    origin = QPointF(5, 5);
    zoom = 3.0f;
    EXPECT_EQ(v->PixelOffsetX(), 10.0f); // not before the next Update
    // Cleared to show that following the host does not mark the view modified, although the offset
    // moves to (10 - 5) * 3 = 15 and (20 - 5) * 3 = 45.
    v->SetModified(false);
    v->Update(true);
    EXPECT_EQ(v->PixelOffsetX(), 15.0f);
    EXPECT_EQ(v->PixelOffsetY(), 45.0f);
    EXPECT_EQ(v->LastZoom(), 3.0f);
    EXPECT_FALSE(v->IsModified());
    // A NaN origin counts as a move and is recomputed, not kept.
    origin.setX(std::numeric_limits<double>::quiet_NaN());
    v->Update();
    EXPECT_TRUE(std::isnan(v->PixelOffsetX()));
}

TEST_F(SignalViewBase, PlacementSettersMarkModifiedAsTheyShould)
{
    QWidget parent;
    parent.resize(200, 100);
    auto v = NewView(QPointF(0, 0), QSizeF(10, 10), &parent);

    // Negative sizes become 0, for each dimension on its own. The constructor does not do this.
    v->SetSizeGridUnits(-3.0f, 4.0f);
    EXPECT_EQ(v->SizeGridUnits(), QSizeF(0, 4));
    QSizeF big(1.1, -2);
    v->SetSizeGridUnits(big);
    // The size is stored by way of float, so 1.1 comes back as double(1.1f) and an exact
    // comparison with 1.1 would fail.
    EXPECT_EQ(v->SizeGridUnits(), QSizeF(double(1.1f), 0));
    v->SetWidthGridUnits(-1);
    v->SetHeightGridUnits(7);
    EXPECT_EQ(v->SizeGridUnits(), QSizeF(0, 7));

    // Setting the value already held clears a pending modification.
    ASSERT_TRUE(v->IsModified());
    // 1 is the border width a new view already has. A setter sets the flag to whether its value
    // changed, so the order of these calls decides the result: a later call that changes nothing
    // wipes the mark of an earlier one.
    v->SetBorderPix(1);
    EXPECT_FALSE(v->IsModified());
    v->SetBorderPix(2);
    EXPECT_TRUE(v->IsModified());
    v->SetWidthIsFixed(false);
    EXPECT_FALSE(v->IsModified());
    v->SetHeightIsFixed(true);
    EXPECT_TRUE(v->IsModified());
    v->SetModified(false);
    // The border mask really changes here, from 15 to 3, yet this setter leaves the flag alone; a
    // caller that needs a repaint has to ask for it.
    v->SetVisibleBorders(3);
    EXPECT_FALSE(v->IsModified());
    v->SetLeftGridUnits(4);
    EXPECT_TRUE(v->IsModified());
    EXPECT_EQ(v->BottomLeftGridUnits(), QPointF(4, 0));

    v->SetModified(false);
    // A null metadata pointer leaves the view unmodified even though the feed is valid.
    v->SetSignal(nullptr, sig.Feed(RawSignal(3)));
    EXPECT_FALSE(v->IsModified());
    VexaSignalMetadata* md = sig.Metadata(RawSignal(3), SourceB);
    v->SetSignal(md, sig.Feed(RawSignal(3)));
    EXPECT_EQ(v->Metadata(), md);
    EXPECT_TRUE(v->IsModified());

    // Geometry in the parent's bottom-up pixels, and moves from a mark.
    v->setGeometry(20, 30, 40, 10);
    // The parent is 100 high, so the top edge is 100 - 30 = 70. Edges are inclusive pixels: the
    // bottom is 70 - 10 + 1 = 61 and the right is 20 + 40 - 1 = 59. The width of 2 was set by
    // SetBorderPix above.
    const TRect g = v->GeometryViewportUnits();
    EXPECT_EQ(g, TRect(20, 61, 59, 70));
    EXPECT_EQ(g.borderWidth, 2.0f);
    v->MarkGeometry();
    // Each move starts from the mark and not from the current place, so the second call replaces
    // the first: (20 + 1, 30 + 2). A drag can thus pass its total distance every time without
    // adding up errors.
    v->TranslateFromMarkedPosition(5, -7);
    v->TranslateFromMarkedPosition(1, 2);
    EXPECT_EQ(v->geometry(), QRect(21, 32, 40, 10));
}

TEST_F(SignalViewBase, RedrawRequestsWaitForThePaint)
{
    auto v = NewView(QPointF(0, 0), QSizeF(10, 10), nullptr);
    v->SetModified(false);
    // Redraw only sets the flag; the draw count stays 0 until a paint happens.
    v->Redraw();
    EXPECT_TRUE(v->IsModified());
    EXPECT_EQ(v->DrawCount(), 0u);
    v->RefreshFocus();
    EXPECT_TRUE(v->FocusRefreshRequested());
    v->SetModified(false);
    v->RequestRedraw();
    EXPECT_TRUE(v->IsModified());
    v->ResizeGL(5, 5);
    EXPECT_TRUE(v->IsResized());
}

TEST_F(SignalViewBase, DecorationMaskSetsSixFlags)
{
    auto v = NewView(QPointF(0, 0), QSizeF(10, 10), nullptr);
    // An alignment other than the default, to show that SetDefaultDecorations resets it to top
    // left whatever the mask says.
    v->SetTitleAlignment(Qt::AlignRight | Qt::AlignBottom);
    v->SetModified(false);
    v->SetDefaultDecorations(63);
    EXPECT_TRUE(v->GridOn() && v->GridLabelsOn() && v->XAxisOn() && v->Decoration3On() && v->Decoration4On() &&
                v->TitleOn());
    EXPECT_EQ(v->TitleAlignment(), Qt::AlignLeft | Qt::AlignTop);
    v->SetTitleAlignment(Qt::AlignRight);
    v->SetDefaultDecorations(0);
    EXPECT_FALSE(v->GridOn() || v->GridLabelsOn() || v->XAxisOn() || v->Decoration3On() || v->Decoration4On() ||
                 v->TitleOn());
    EXPECT_EQ(v->TitleAlignment(), Qt::AlignLeft | Qt::AlignTop);
    // Bit 4 is the x axis and bit 32 the title; bits missing from the mask are switched off, not
    // left as they were.
    v->SetDefaultDecorations(4 | 32);
    EXPECT_TRUE(v->XAxisOn() && v->TitleOn());
    EXPECT_FALSE(v->GridOn() || v->Decoration4On());
    EXPECT_FALSE(v->IsModified());
}

TEST_F(SignalViewBase, CursorShowsTheLastRequestUntilAllAreReleased)
{
    TestHost host(&sig.Cache());
    auto v = NewView(QPointF(0, 0), QSizeF(10, 10), &host);

    // Releasing before any request changes nothing.
    host.setCursor(Qt::WaitCursor);
    // With no request recorded, a release must not reset the cursor that the host set for itself.
    v->ReleaseCursor(QStringLiteral("nobody"));
    EXPECT_EQ(host.cursor().shape(), Qt::WaitCursor);

    // Hidden in the host: the host's cursor changes.
    v->SetCursor(Qt::CrossCursor, QStringLiteral("A"));
    v->SetCursor(Qt::ClosedHandCursor, QStringLiteral("B"));
    EXPECT_EQ(host.cursor().shape(), Qt::ClosedHandCursor);
    // A's request is still open, so the cursor stays as last set; it does not fall back to the
    // shape A asked for.
    v->ReleaseCursor(QStringLiteral("B"));
    EXPECT_EQ(host.cursor().shape(), Qt::ClosedHandCursor);
    v->ReleaseCursor(QStringLiteral("stranger"));
    EXPECT_EQ(host.cursor().shape(), Qt::ClosedHandCursor);
    // A second request under the same name replaces the first, so one release is enough to end it.
    v->SetCursor(Qt::SizeVerCursor, QStringLiteral("A"));
    EXPECT_EQ(v->CursorRequests().size(), 1);
    v->ReleaseCursor(QStringLiteral("A"));
    // The last release sets the arrow; the wait cursor from before the first request is not
    // restored.
    EXPECT_EQ(host.cursor().shape(), Qt::ArrowCursor);
    // The counter counts SetCursor calls, A, B and A again, and releases do not lower it.
    EXPECT_EQ(v->CursorRequestCount(), 3);

    // A shown view takes the cursor itself.
    auto alone = NewView(QPointF(0, 0), QSizeF(10, 10), nullptr);
    alone->show();
    alone->SetCursor(Qt::CrossCursor, QStringLiteral("A"));
    EXPECT_EQ(alone->cursor().shape(), Qt::CrossCursor);
    alone->ReleaseCursor(QStringLiteral("A"));
    EXPECT_EQ(alone->cursor().shape(), Qt::ArrowCursor);
    // Hidden without a host, requests are only recorded.
    alone->hide();
    alone->SetCursor(Qt::CrossCursor, QStringLiteral("A"));
    EXPECT_EQ(alone->cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(alone->CursorRequests().value(QStringLiteral("A")), Qt::CrossCursor);
}

TEST_F(SignalViewBase, MicrovoltGridStepFitsOneLinePer40Pixels)
{
    struct Case
    {
        float halfRange;
        int height;
        int requested;
        float step;
        int lines;
    };
    // A line needs 40 pixels, so 200 pixels hold 5 lines and 39 hold none. In row two, 200 / 8 =
    // 25 gives a step of 30 and 200 / 30 = 6 lines. At 40 pixels the step is 110, the first
    // multiple of ten that leaves one line, as 200 / 100 would still be two. A zero or tiny range
    // gives step 1 without lines; an infinite range or no requested lines gives 0 for both.
    const Case cases[] = {
        {200, 200, 8, 40, 5}, {200, 400, 8, 30, 6}, {200, 40, 8, 110, 1}, {200, 39, 8, 0, 0},
        {50, 400, 8, 6, 8},   {0, 400, 8, 1, 0},    {200, 400, 0, 0, 0},  {0.5f, 400, 8, 1, 0},
        {1000, 400, 8, 200, 5}, {std::numeric_limits<float>::infinity(), 400, 8, 0, 0},
    };
    auto v = NewView(QPointF(0, 0), QSizeF(10, 10), nullptr);
    for (const Case& c : cases) {
        v->resize(100, c.height);
        // The count goes in as the number wanted and comes out as the number that fits, so it is
        // set anew for each case.
        int lines = c.requested;
        EXPECT_EQ(v->MicrovoltsPerHTick(c.halfRange, &lines), c.step) << c.halfRange << " uV, " << c.height << " px";
        EXPECT_EQ(lines, c.lines) << c.halfRange << " uV, " << c.height << " px";
    }
}

TEST_F(SignalViewBase, AudioOutputsOfSignalAndSourceRedrawOnChange)
{
    TestHost host(&sig.Cache());
    auto v = NewView(QPointF(0, 0), QSizeF(10, 10), &host, nullptr, nullptr, RawSignal(4), SourceA);
    // Outputs are numbered from 1 by their place in the list: signal 4 at places 0 and 2 gives
    // outputs 1 and 3.
    host.audioSignals = {RawSignal(4), RawSignal(5), RawSignal(4)};
    host.audioSources = {SourceA, SourceB, SourceA, SourceA};
    v->UpdateAudioChannelIDs();
    EXPECT_EQ(v->SignalAudioOutputs(), QList<int>({1, 3}));
    EXPECT_EQ(v->SourceAudioOutputs(), QList<int>({1, 3, 4}));
    // Both lists changed, but one update asks for one redraw. The same lists again ask for none.
    EXPECT_EQ(v->redraws, 1);
    v->UpdateAudioChannelIDs();
    EXPECT_EQ(v->redraws, 1);
    // Only the source list changes now, and that alone is enough for a second redraw.
    host.audioSources = {SourceB};
    v->UpdateAudioChannelIDs();
    EXPECT_TRUE(v->SourceAudioOutputs().isEmpty());
    EXPECT_EQ(v->redraws, 2);

    // Without a host the lists stay.
    auto alone = NewView(QPointF(0, 0), QSizeF(10, 10), nullptr, nullptr, nullptr, RawSignal(4), SourceA);
    alone->UpdateAudioChannelIDs();
    EXPECT_TRUE(alone->SignalAudioOutputs().isEmpty());
    EXPECT_EQ(alone->redraws, 0);
}

TEST_F(SignalViewBase, MouseAndTextGoThroughTheHost)
{
    TestHost host(&sig.Cache());
    host.resize(200, 100);
    auto v = NewView(QPointF(10, 20), QSizeF(50, 30), &host);
    host.Place(v.get());
    v->hide(); // drawn in the host, not shown with it
    ASSERT_TRUE(GLTest::ShowAndWait(&host));
    EXPECT_FALSE(host.ViewIsUnderMouse(nullptr));
    // This moves the real pointer of the display, and the window system reports it later, so the
    // result is polled for up to two seconds.
    QCursor::setPos(host.mapToGlobal(v->geometry().center()));
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return v->UnderMouse(); }, 2000));
    QCursor::setPos(host.mapToGlobal(QPoint(150, 5)));
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return !v->UnderMouse(); }, 2000));

    // Text points are view pixels, clamped and shifted into the host.
    v->UpdateVportOffset();
    host.makeCurrent();
    v->RenderText(QPoint(0, 100), QStringLiteral("t"), 9);
    ASSERT_EQ(host.texts.size(), 1);
    // The view is 50 by 30 with all borders visible: x 0 is lifted to 1 and becomes 11, and y 100
    // is held to 29 and becomes 49.
    EXPECT_EQ(host.texts[0].p, QPoint(11, 49));
    EXPECT_EQ(host.texts[0].font.pointSize(), 9);

    auto alone = NewView(QPointF(0, 0), QSizeF(10, 10), nullptr);
    alone->RenderText(QPoint(1, 1), QStringLiteral("t"), 9);
    EXPECT_FALSE(alone->UnderMouse());

    // Input reaching a view stops there.
    alone->show();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // Qt events start out accepted, so they are ignored first; otherwise the check after sending
    // would pass even if the view had done nothing.
    press.ignore();
    QCoreApplication::sendEvent(alone.get(), &press);
    EXPECT_TRUE(press.isAccepted());
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
    key.ignore();
    QCoreApplication::sendEvent(alone.get(), &key);
    EXPECT_TRUE(key.isAccepted());
}

TEST_F(SignalViewBase, ThresholdsWidenTheDisplayRange)
{
    QWidget parent;
    auto v = NewView(QPointF(0, 0), QSizeF(10, 10), &parent);
    v->resize(100, 202);
    // A height of 202 leaves 100 pixels for the range on one side of the middle: 100 / 200 = 0.5.
    EXPECT_EQ(v->PixPerVurizVolt(), 0.5f);

    bool deleted = false;
    auto* control = new TestThresholdControl(v.get(), &deleted);
    v->SetThresholdControl(control);
    EXPECT_EQ(v->RequiredDisplayRng(), 0.0f);
    control->high = 150.0f;
    control->low = -120.0f;
    // The larger distance from zero counts, so 150 wins over -120.
    EXPECT_EQ(v->RequiredDisplayRng(), 150.0f);
    v->SetModified(false);
    v->SetDisplayRng(100);
    // A range below what the thresholds need is replaced by the needed one plus a tenth, 150 *
    // 1.1, so the line does not lie on the edge. A range that is large enough, like 300 below, is
    // taken as given.
    EXPECT_EQ(v->DisplayRngMax(), 150.0f * 1.1f);
    EXPECT_TRUE(v->IsModified());
    v->SetDisplayRng(300);
    EXPECT_EQ(v->DisplayRngMax(), 300.0f);
    EXPECT_EQ(v->PixPerVurizVolt(), 100.0f / 300.0f);

    v->SetModified(false);
    // A range equal to the threshold is still valid, and a valid answer leaves the flag alone. An
    // invalid answer marks the view modified, so this query can have a side effect.
    EXPECT_TRUE(v->DisplayRngIsValid(150));
    EXPECT_FALSE(v->IsModified());
    EXPECT_FALSE(v->DisplayRngIsValid(140));
    EXPECT_EQ(control->marks, 5);
    EXPECT_TRUE(v->IsModified());
    // A threshold at its off value no longer counts, which leaves -120 as the one to satisfy.
    control->high = control->highOff;
    EXPECT_FALSE(v->DisplayRngIsValid(110)); // the low one, -120
    EXPECT_TRUE(v->DisplayRngIsValid(120));
    control->low = control->lowOff;
    EXPECT_TRUE(v->DisplayRngIsValid(1));
    // Every pixel scale divides by the range: values that are no range
    // leave it as it is, unmarked.
    v->SetModified(false);
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                      -std::numeric_limits<float>::infinity(), 0.0f, -0.0f, -50.0f}) {
        v->SetDisplayRng(bad);
        EXPECT_EQ(v->DisplayRngMax(), 300.0f) << bad;
        EXPECT_FALSE(v->IsModified()) << bad;
    }
    // Thresholds that need more than a float holds do not make it endless.
    control->low = -std::numeric_limits<float>::max();
    // The needed range times 1.1 overflows a float to infinity, so the old 300 stays, although 10
    // alone would have been a usable request.
    v->SetDisplayRng(10);
    EXPECT_EQ(v->DisplayRngMax(), 300.0f);

    // The view takes its control with it, so control dangles from here on. The reset is explicit
    // because the control writes to deleted when it ends, and at the end of the scope deleted
    // would be gone before v.
    v.reset();
    EXPECT_TRUE(deleted);
}

TEST(VoltageSignalViewIcons, SizeMarginAndPitchFollowTheViewSize)
{
    struct Case
    {
        int w, h;
        int size, margin, pitch;
    };
    // The size stays between 2 and 8 even for an empty or a huge view, and the pitch is 3 * size +
    // 2 in each row, for example 3 * 8 + 2 = 26.
    const Case cases[] = {
        {300, 150, 8, 9, 26}, {90, 60, 4, 8, 14}, {40, 20, 2, 7, 8}, {1000, 1000, 8, 9, 26},
        {180, 90, 6, 8, 20},  {150, 75, 6, 8, 20}, {0, 0, 2, 7, 8},
    };
    for (const Case& c : cases) {
        // Index 2 of 3 is the last icon, which is anchored to the right edge. For 300 by 150 that
        // is x = 300 - 16 - 9 = 275 and y = 150 - 3 - 24 = 123; the first icon stands at 275 - 52
        // = 223.
        const auto last = VoltageSignalView::AudioIconPlacement(c.w, c.h, 2, 3);
        EXPECT_EQ(last.size, c.size) << c.w << "x" << c.h;
        EXPECT_EQ(last.margin, c.margin) << c.w << "x" << c.h;
        EXPECT_EQ(last.pitch, c.pitch) << c.w << "x" << c.h;
        EXPECT_EQ(last.x, c.w - 2 * c.size - c.margin);
        EXPECT_EQ(last.y, c.h - 3 - 3 * c.size);
        // Earlier entries stand one pitch further left each.
        EXPECT_EQ(VoltageSignalView::AudioIconPlacement(c.w, c.h, 0, 3).x, last.x - 2 * c.pitch);
    }
}

TEST_F(SignalViewBase, FocusReadsNeverMixTwoWrites)
{
    // A writer on another thread changes the record as fast as it can; every
    // copy a read accepts is one whole write.
    const auto sourceOf = [](quint32 signal) { return signal ^ 0x5A5A5A5Au; };
    // Relaxed order is enough for reading this flag, since no other data is handed over through
    // it; the writer only has to see it at some point.
    std::atomic<bool> stop{false};
    // From here to the join use EXPECT and never ASSERT: an early return would destroy a running
    // std::thread, which ends the whole program. The source is computed from the signal, so a copy
    // mixed from two writes gives itself away. Multiplying by an odd number modulo 2^32 repeats no
    // value in this loop, so no two writes look alike.
    std::thread writer([&] {
        for (quint32 i = 1; i <= 50000000 && !stop.load(std::memory_order_relaxed); ++i)
            sig.Focus(i * 2654435761u, sourceOf(i * 2654435761u));
    });
    SignalFocusRecord record;
    // Read while the writer runs: from its first writes on, for 300 ms.
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return record.Read(&sig.Cache()) && record.Counter() > 1000; }, 5000));
    int accepted = 0;
    int mixed = 0;
    QElapsedTimer clock;
    clock.start();
    // The iteration limit ends the loop even if the clock does not advance as expected.
    for (int i = 0; i < 10000000 && clock.elapsed() < 300; ++i) {
        // A refused read is normal while the writer is busy; it is skipped and not counted as a
        // failure.
        if (!record.Read(&sig.Cache()))
            continue;
        ++accepted;
        // The writer never writes signal 0, as i starts at 1, so a zero signal did not come from
        // it and need not follow the pairing.
        if (record.SourceGUID() != sourceOf(record.SignalGUID()) && record.SignalGUID() != 0)
            ++mixed;
        // The counter is odd while a write is under way, so an accepted copy must carry an even
        // one.
        EXPECT_EQ(record.Counter() % 2, 0u);
    }
    stop = true;
    writer.join();
    // Without at least one accepted read, a mixed count of 0 would prove nothing.
    EXPECT_GT(accepted, 0);
    EXPECT_EQ(mixed, 0);

    // Nothing to read without a master catalog.
    VexaCache detached(QStringLiteral("nocatalog"), 0);
    // The record still holds its last good copy, yet the read must report failure and not pass old
    // data off as new.
    EXPECT_FALSE(record.Read(&detached));
    EXPECT_FALSE(record.Read(nullptr));
}
