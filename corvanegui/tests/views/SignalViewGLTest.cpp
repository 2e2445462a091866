// Signal views drawn by a GL host on the Xvfb display and read back: borders
// and backgrounds in the focus and highlight colours as the focus record in
// the master catalog moves (also while its writer is stuck), placement under
// zoom, the speaker icons of the audio outputs, and vertex buffers that only
// their own context deletes.
#include "CorvaneException.h"
#include "GLTestSupport.h"
#include "SignalViewTestSupport.h"
#include "TestUtil.h"

#include <QElapsedTimer>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <gtest/gtest.h>

using namespace SignalViewTest;

namespace {

constexpr quint32 SourceA = 0x01020010;
constexpr quint32 SourceB = 0x01020011;

const float Blue[3] = {0, 0, 1};
const float Green[3] = {0, 1, 0};
const float Grey[3] = {0.6f, 0.6f, 0.6f};
const float ViewBg[3] = {0.3f, 0, 0};
const float FocusBg[3] = {0, 0, 0.5f};
const float HlghtBg[3] = {0.5f, 0, 0.5f};
const float HlghtBorder[3] = {1, 1, 0};
const float Orange[3] = {1, 0.5f, 0};

class SignalViewGL : public ::testing::Test
{
protected:
    // One catalog for the whole suite: loading the model is the slow part.
    static void SetUpTestSuite() { shared = new Signals; }
    static void TearDownTestSuite()
    {
        delete shared;
        shared = nullptr;
    }

    SignalViewGL()
    {
        CorvaneColorScheme::SetColor(scheme.bg, ViewBg);
        CorvaneColorScheme::SetColor(scheme.bgFocus, FocusBg);
        CorvaneColorScheme::SetColor(scheme.bgHlght, HlghtBg);
        CorvaneColorScheme::SetColor(scheme.borderHlght, HlghtBorder);
        CorvaneColorScheme::SetColor(scheme.borderFocus, Green);
        CorvaneColorScheme::SetColor(scheme.gridMajor, Orange);
        sig.Focus(0, 0); // no view's source
    }

    // A view owned by the host (its child), placed and initialised there.
    TestView* Add(TestHost& host, QPointF corner, QSizeF size, quint32 guid, quint32 source)
    {
        auto* v = new TestView(&sig.Cache(), sig.Metadata(guid, source), sig.Feed(guid), &scheme, corner, size,
                               &host.origin, &host.visibleSize, &host.zoom, &host);
        host.Adopt(v);
        return v;
    }

    static ::testing::AssertionResult Is(int x, int y, const float* rgb)
    {
        const QColor c = GLTest::ReadPixel(x, y);
        if (GLTest::Near(c, rgb[0], rgb[1], rgb[2]))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "pixel " << x << "," << y << " is " << c.name().toStdString();
    }

    static Signals* shared;
    Signals& sig = *shared;
    CorvaneColorScheme scheme;
};

Signals* SignalViewGL::shared = nullptr;

bool IsBuffer(unsigned int name)
{
    return QOpenGLContext::currentContext()->functions()->glIsBuffer(name);
}

} // namespace

TEST_F(SignalViewGL, FocusedSourceShowsOnEveryViewOfIt)
{
    TestHost host(&sig.Cache());
    host.setFixedSize(100, 80);
    ASSERT_TRUE(GLTest::ShowAndWait(&host));
    TestView* a1 = Add(host, QPointF(10, 10), QSizeF(30, 20), RawSignal(1), SourceA);
    TestView* a2 = Add(host, QPointF(50, 10), QSizeF(30, 20), RawSignal(2), SourceA);
    TestView* b = Add(host, QPointF(10, 45), QSizeF(30, 20), RawSignal(3), SourceB);
    TestView* h = Add(host, QPointF(50, 45), QSizeF(30, 20), RawSignal(4), SourceB);
    a2->SetVisibleBorders(0);
    b->SetVisibleBorders(1 | 2);
    h->SetHighlighted(true);
    h->SetHighlightFlags(1);
    host.Render(); // Mesa sizes the window's buffers at the first frame

    sig.Focus(RawSignal(1), SourceA);
    host.Render();
    EXPECT_TRUE(Is(5, 5, Blue));
    // Both views of the focused source: four focus-coloured lines, even
    // where no border is visible, and the focus background.
    for (int x0 : {10, 50}) {
        EXPECT_TRUE(Is(x0, 20, Green));
        EXPECT_TRUE(Is(x0 + 29, 20, Green));
        EXPECT_TRUE(Is(x0 + 15, 29, Green));
        EXPECT_TRUE(Is(x0 + 15, 10, Green));
        EXPECT_TRUE(Is(x0 + 1, 20, FocusBg));
        EXPECT_TRUE(Is(x0 + 15, 20, FocusBg));
        EXPECT_TRUE(Is(x0 + 30, 20, Blue));
    }
    // The other source: only its visible borders, in grey.
    EXPECT_TRUE(Is(10, 55, Grey));
    EXPECT_TRUE(Is(39, 55, Grey));
    EXPECT_TRUE(Is(25, 64, ViewBg));
    EXPECT_TRUE(Is(25, 45, ViewBg));
    EXPECT_TRUE(Is(25, 55, ViewBg));
    // Highlighted with flags 1: all four lines in the highlight colour,
    // the usual background.
    EXPECT_TRUE(Is(50, 55, HlghtBorder));
    EXPECT_TRUE(Is(79, 55, HlghtBorder));
    EXPECT_TRUE(Is(65, 64, HlghtBorder));
    EXPECT_TRUE(Is(65, 45, HlghtBorder));
    EXPECT_TRUE(Is(65, 55, ViewBg));

    // Flags choose what focus and highlight change.
    a1->SetFocusFlags(0);
    a2->SetFocusFlags(1);
    h->SetHighlightFlags(2);
    host.Render();
    EXPECT_TRUE(Is(10, 20, Grey));
    EXPECT_TRUE(Is(25, 20, ViewBg));
    EXPECT_TRUE(Is(50, 20, Green));
    EXPECT_TRUE(Is(65, 20, ViewBg));
    EXPECT_TRUE(Is(50, 55, Grey));
    EXPECT_TRUE(Is(65, 64, Grey));
    EXPECT_TRUE(Is(65, 55, HlghtBg));
    a2->SetFocusFlags(0);
    host.Render();
    EXPECT_TRUE(Is(50, 20, ViewBg)); // no visible borders, no focus colour

    // The focus moves to the other source.
    a1->SetFocusFlags(3);
    sig.Focus(RawSignal(3), SourceB);
    host.Render();
    EXPECT_TRUE(Is(10, 20, Grey));
    EXPECT_TRUE(Is(25, 64, Green));
    EXPECT_TRUE(Is(25, 55, FocusBg));
}

TEST_F(SignalViewGL, StuckFocusWriterLeavesTheLastFocusShown)
{
    TestHost host(&sig.Cache());
    host.setFixedSize(60, 40);
    ASSERT_TRUE(GLTest::ShowAndWait(&host));
    TestView* a = Add(host, QPointF(5, 5), QSizeF(20, 20), RawSignal(1), SourceA);
    TestView* b = Add(host, QPointF(30, 5), QSizeF(20, 20), RawSignal(2), SourceB);
    host.Render();
    sig.Focus(RawSignal(2), SourceB);
    host.Render();
    ASSERT_TRUE(Is(30, 10, Green));

    // A writer that stopped half-way (counter odd, bytes of the next
    // focus): the paint still ends and shows the last whole record.
    sig.BeginFocusWrite();
    sig.WriteFocusBytes(RawSignal(1), SourceA);
    QElapsedTimer clock;
    clock.start();
    host.Render();
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_TRUE(Is(30, 10, Green));
    EXPECT_TRUE(Is(5, 10, Grey));
    EXPECT_TRUE(b->SourceHasFocus());
    EXPECT_FALSE(a->SourceHasFocus());

    sig.EndFocusWrite();
    host.Render();
    EXPECT_TRUE(Is(5, 10, Green));
    EXPECT_TRUE(Is(30, 10, Grey));
}

TEST_F(SignalViewGL, ZoomedViewsKeepOnePixelLines)
{
    TestHost host(&sig.Cache());
    host.setFixedSize(60, 40);
    host.origin = QPointF(5, 5);
    host.zoom = 2.0f;
    ASSERT_TRUE(GLTest::ShowAndWait(&host));
    TestView* v = Add(host, QPointF(10, 10), QSizeF(10, 5), RawSignal(1), SourceA);
    host.Render();
    host.Render();
    // Grid (10, 10)-(20, 15) lies at host pixels (10, 10)-(30, 20).
    EXPECT_EQ(v->size(), QSize(20, 10));
    EXPECT_TRUE(Is(10, 15, Grey));
    EXPECT_TRUE(Is(11, 15, ViewBg));
    EXPECT_TRUE(Is(29, 15, Grey));
    EXPECT_TRUE(Is(28, 15, ViewBg));
    EXPECT_TRUE(Is(20, 19, Grey));
    EXPECT_TRUE(Is(20, 10, Grey));
    EXPECT_TRUE(Is(30, 15, Blue));
    EXPECT_TRUE(Is(20, 20, Blue));
    EXPECT_TRUE(Is(9, 15, Blue));

    // Panning moves the view at the next update.
    host.origin = QPointF(0, 5);
    host.Render();
    EXPECT_TRUE(Is(20, 15, Grey));
    EXPECT_TRUE(Is(19, 15, Blue));
}

TEST_F(SignalViewGL, SpeakerIconsForTheSourceAudioOutputs)
{
    TestHost host(&sig.Cache());
    host.setFixedSize(320, 170);
    ASSERT_TRUE(GLTest::ShowAndWait(&host));
    TestView* v = Add(host, QPointF(10, 10), QSizeF(300, 150), RawSignal(1), SourceA);
    host.audioSources = {SourceB, SourceA, SourceB, SourceB, SourceA, SourceB, SourceA};
    v->UpdateAudioChannelIDs();
    ASSERT_EQ(v->SourceAudioOutputs(), QList<int>({2, 5, 7}));
    host.Render();
    host.texts.clear();
    host.Render();

    // Size 8, pitch 26: anchors 233, 259 and 285 in host pixels, y 133.
    for (int ax : {233, 259, 285}) {
        EXPECT_TRUE(Is(ax + 1, 135, Orange)) << ax;  // body
        EXPECT_TRUE(Is(ax + 12, 128, Orange)) << ax; // cone
        EXPECT_TRUE(Is(ax + 17, 135, Orange)) << ax; // inner bar
        EXPECT_TRUE(Is(ax + 17, 129, Orange)) << ax;
        EXPECT_TRUE(Is(ax + 18, 135, ViewBg)) << ax;
        EXPECT_TRUE(Is(ax + 19, 135, Orange)) << ax; // outer bar
        EXPECT_TRUE(Is(ax + 19, 131, ViewBg)) << ax;
        EXPECT_TRUE(Is(ax + 20, 135, ViewBg)) << ax;
    }
    ASSERT_EQ(host.texts.size(), 3);
    const QPoint at[3] = {QPoint(239, 132), QPoint(265, 132), QPoint(291, 132)};
    const QString numbers[3] = {QStringLiteral("2"), QStringLiteral("5"), QStringLiteral("7")};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(host.texts[i].p, at[i]);
        EXPECT_EQ(host.texts[i].text, numbers[i]);
        EXPECT_EQ(host.texts[i].font.pixelSize(), 11);
        EXPECT_TRUE(host.texts[i].font.bold());
    }

    // Smaller views draw smaller icons, without numbers.
    TestView* small = Add(host, QPointF(10, 10), QSizeF(90, 60), RawSignal(2), SourceA);
    v->hide();
    host.views.removeOne(v);
    small->UpdateAudioChannelIDs();
    host.texts.clear();
    host.Render();
    EXPECT_TRUE(host.texts.isEmpty());
    // s = 4, pitch 14: the last anchor at 90 - 8 - 8 = 74, y 60 - 15 = 45.
    EXPECT_TRUE(Is(10 + 74 + 1, 10 + 45 + 1, Orange));
    EXPECT_TRUE(Is(10 + 74 - 14 + 1, 10 + 45 + 1, Orange));
}

TEST_F(SignalViewGL, VertexBuffersBelongToTheirContext)
{
    // a is destroyed half-way, its context with it.
    TestHost* a = new TestHost(&sig.Cache());
    TestHost b(&sig.Cache());
    for (TestHost* h : {a, &b}) {
        h->setFixedSize(40, 40);
        ASSERT_TRUE(GLTest::ShowAndWait(h));
        h->Render();
    }
    TestView* va = Add(*a, QPointF(0, 0), QSizeF(10, 10), RawSignal(1), SourceA);
    TestView* vb = Add(b, QPointF(0, 0), QSizeF(10, 10), RawSignal(2), SourceA);
    b.makeCurrent();
    ASSERT_NE(vb->VertexBuffer(), 0u);
    ASSERT_TRUE(IsBuffer(vb->VertexBuffer()));

    // Initialised again in another context: the old buffer is left to its
    // own context, whatever its number names here.
    va->initializeGL();
    EXPECT_TRUE(IsBuffer(vb->VertexBuffer()));
    EXPECT_TRUE(IsBuffer(va->VertexBuffer()));
    EXPECT_NE(va->VertexBuffer(), vb->VertexBuffer());

    // Again in its own context: the old buffer goes.
    const unsigned int before = va->VertexBuffer();
    va->initializeGL();
    EXPECT_TRUE(IsBuffer(va->VertexBuffer()));
    EXPECT_TRUE(va->VertexBuffer() == before || !IsBuffer(before));
    EXPECT_TRUE(IsBuffer(vb->VertexBuffer()));

    // A view whose context is gone forgets its buffer: the same number
    // names other views' buffers in the context current at its end.
    auto* orphan = Add(*a, QPointF(0, 0), QSizeF(10, 10), RawSignal(3), SourceA);
    orphan->setParent(nullptr);
    va->setParent(nullptr); // its buffer now lives in b's context
    std::unique_ptr<TestView> keepVa(va);
    delete a;
    b.makeCurrent();
    delete orphan;
    EXPECT_TRUE(IsBuffer(vb->VertexBuffer()));
    EXPECT_TRUE(IsBuffer(va->VertexBuffer()));

    // In its own context, the destructor deletes it.
    TestView* vd = Add(b, QPointF(0, 0), QSizeF(10, 10), RawSignal(4), SourceA);
    const unsigned int name = vd->VertexBuffer();
    b.views.removeOne(vd);
    b.makeCurrent();
    ASSERT_TRUE(IsBuffer(name));
    delete vd;
    EXPECT_FALSE(IsBuffer(name));

    // Without any current context no buffer can be made.
    b.doneCurrent();
    TestView loose(&sig.Cache(), sig.Metadata(RawSignal(5), SourceA), sig.Feed(RawSignal(5)), nullptr, QPointF(),
                   QSizeF(1, 1), nullptr, nullptr, nullptr, nullptr);
    try {
        loose.initializeGL();
        FAIL() << "made a buffer without a context";
    } catch (const CorvaneException& e) {
        EXPECT_EQ(e.Messages(), QStringList{QStringLiteral("Could not initialize openGL vertex buffer object")});
    }
    EXPECT_EQ(loose.VertexBuffer(), 0u);
}
