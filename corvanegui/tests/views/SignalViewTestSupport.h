// Stand-ins for the neighbours of the signal views in their tests: a GL
// host panel that lays views out from their grid rectangles and paints them
// in its own context, a threshold control with a low and a high threshold,
// a concrete voltage view, and real signal metadata and feeds over a
// catalog fixture loaded with the small model.
#pragma once

#include "CorvaneGLWidget.h"
#include "SignalTestRings.h"
#include "SignalViewHost.h"
#include "SignalViewThresholdControl.h"
#include "VexaClockDomainMonitor.h"
#include "VexaMasterCatalog.h"
#include "VexaSignalMetadata.h"
#include "VoltageSignalView.h"

#include <QCursor>
#include <QFont>

#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

namespace SignalViewTest {

// The small model's raw stream: signals 1.2.1.1 .. 1.2.1.32.
constexpr quint32 RawSignal(int i)
{
    return SignalTestRings::RawStream | quint32(i);
}

// Signal metadata, feeds and the master catalog's focus record.
class Signals
{
public:
    Signals() : mMonitor(&mRings.Fixture(), mRings.Fixture().ClockDomainGUID(SignalTestRings::RawStream)) {}
    // Over an edited small model.
    explicit Signals(const SimModel& model)
        : mRings(model), mMonitor(&mRings.Fixture(), mRings.Fixture().ClockDomainGUID(SignalTestRings::RawStream))
    {
    }

    VexaCatalogFixture& Cache() { return mRings.Fixture(); }
    SignalTestRings& Rings() { return mRings; }
    VexaClockDomainMonitor& Monitor() { return mMonitor; }

    VexaSignalMetadata* Metadata(quint32 guid, quint32 sourceGUID)
    {
        mMetadata.emplace_back(new VexaSignalMetadata(guid, sourceGUID, 0, QString(), 0, 0, QString(), QString(),
                                                      QString(), QString(), QString(), false, false, true, 0,
                                                      -8192.0f, 8191.0f, 1e-6f));
        return mMetadata.back().get();
    }
    VexaSignalFeed* Feed(quint32 guid) { return mMonitor.GetFeed(guid); }

    // Writes the focus record as the core does: the counter odd while the
    // bytes change, even again after. Safe against a reader on another
    // thread.
    void BeginFocusWrite()
    {
        quint32* w = Words();
        __atomic_store_n(&w[0], __atomic_load_n(&w[0], __ATOMIC_RELAXED) + 1u, __ATOMIC_RELAXED);
        std::atomic_thread_fence(std::memory_order_release);
    }
    void WriteFocusBytes(quint32 signalGUID, quint32 sourceGUID)
    {
        // Signal bytes processor first, then the source's processor, module
        // and little-endian property id.
        const unsigned char bytes[8] = {
            quint8(signalGUID >> 24), quint8(signalGUID >> 16), quint8(signalGUID >> 8), quint8(signalGUID),
            quint8(sourceGUID >> 24), quint8(sourceGUID >> 16), quint8(sourceGUID), quint8(sourceGUID >> 8)};
        quint32 words[2];
        std::memcpy(words, bytes, 8);
        quint32* w = Words();
        __atomic_store_n(&w[1], words[0], __ATOMIC_RELAXED);
        __atomic_store_n(&w[2], words[1], __ATOMIC_RELAXED);
    }
    void EndFocusWrite()
    {
        quint32* w = Words();
        __atomic_store_n(&w[0], __atomic_load_n(&w[0], __ATOMIC_RELAXED) + 1u, __ATOMIC_RELEASE);
    }
    void Focus(quint32 signalGUID, quint32 sourceGUID)
    {
        BeginFocusWrite();
        WriteFocusBytes(signalGUID, sourceGUID);
        EndFocusWrite();
    }

private:
    quint32* Words() { return reinterpret_cast<quint32*>(Cache().MasterW()); }

    SignalTestRings mRings;
    VexaClockDomainMonitor mMonitor;
    std::vector<std::unique_ptr<VexaSignalMetadata>> mMetadata;
};

// A low threshold in use above its off value, a high one below its off
// value, as the spike views' threshold overlay keeps them.
class TestThresholdControl : public SignalViewThresholdControl
{
public:
    TestThresholdControl(SignalView* view, bool* deleted) : mView(view), mDeleted(deleted) {}
    ~TestThresholdControl() override
    {
        if (mDeleted)
            *mDeleted = true;
    }

    float RequiredDisplayRng() const override
    {
        float needed = 0.0f;
        if (low != lowOff)
            needed = qMax(needed, qAbs(low));
        if (high != highOff)
            needed = qMax(needed, qAbs(high));
        return needed;
    }
    bool DisplayRngIsValid(float range) override
    {
        const bool lowOut = low > lowOff && low < -range;
        const bool highOut = high < highOff && high > range;
        if (!lowOut && !highOut)
            return true;
        marks = 5;
        mView->RequestRedraw();
        return false;
    }
    quint32 ChangeCount() const override { return changes; }

    float low = -10000.0f;
    float lowOff = -10000.0f;
    float high = 10000.0f;
    float highOff = 10000.0f;
    quint32 changes = 0;
    int marks = 0;

private:
    SignalView* mView;
    bool* mDeleted;
};

// A voltage view that draws its background, border and audio icons.
class TestView : public VoltageSignalView
{
public:
    TestView(VexaCache* cache, VexaSignalMetadata* md, VexaSignalFeed* feed, CorvaneColorScheme* scheme,
             QPointF corner, QSizeF size, QPointF* origin, QSizeF* visible, float* zoom, QWidget* parent,
             bool drawsInHost = true)
        : VoltageSignalView(cache, md, feed, scheme, QStringLiteral("view"), corner, size, origin, visible, zoom,
                            false, false, drawsInHost, true, parent, {})
    {
    }
    void Clear() override {}
    QWidget* ToolBar(SignalView::ControlClass) override { return &mToolBar; }
    void SetViewControlsVisible(bool) override {}
    void SetDataControlsVisible(bool) override {}
    void Redraw() override
    {
        ++redraws;
        VoltageSignalView::Redraw();
    }
    void DrawAll() override
    {
        ++mDrawCount;
        DrawBackground();
        DrawBorder();
        DrawAudioIcns();
    }
    void paintGL() override
    {
        mPainting = true;
        if (mModified || mFocusRefreshRequested) {
            DrawAll();
            mModified = false;
            mFocusRefreshRequested = false;
        }
        mPainting = false;
    }
    // Attaches a threshold control, as the derived views do.
    void SetThresholdControl(SignalViewThresholdControl* control) { mThreshCtrl = control; }

    int redraws = 0;
};

// Host panel: keeps the views as hidden children placed from their grid
// rectangles and paints them inside its own context.
class TestHost : public CorvaneGLWidget, public SignalViewHost
{
public:
    explicit TestHost(VexaCache* cache) : CorvaneGLWidget(cache, nullptr, false, nullptr, {})
    {
        CorvaneColorScheme::SetColor(mColorScheme.bg, 0.0f, 0.0f, 1.0f);
    }

    // Widget geometry from the grid rectangle, as the multi-view panel sets it.
    void Place(SignalView* v)
    {
        const QPointF corner = v->BottomLeftGridUnits();
        const QSizeF size = v->SizeGridUnits();
        const int w = int(size.width() * zoom);
        const int h = int(size.height() * zoom);
        const int x = int((corner.x() - origin.x()) * zoom);
        const int bottom = int((corner.y() - origin.y()) * zoom);
        v->setGeometry(x, height() - bottom - h, w, h);
    }
    void Adopt(SignalView* v)
    {
        views.append(v);
        Place(v);
        v->SetModified(true);
        v->show();
        v->hide();
        if (IsInitialised()) {
            makeCurrent();
            v->initializeGL();
        }
    }
    // Paints every view from scratch and leaves the context current for
    // readback.
    void Render()
    {
        makeCurrent();
        MapVportToWidget();
        DrawBG();
        for (SignalView* v : qAsConst(views)) {
            v->Redraw();
            v->Update(false);
            v->UpdateGL();
        }
        glFinish();
    }

    // One refresh of the panel: every view's update tick, which paints what
    // is new on what the last refresh left; the context stays current.
    void Tick()
    {
        makeCurrent();
        MapVportToWidget();
        for (SignalView* v : qAsConst(views))
            v->Update(false);
        glFinish();
    }

    bool ViewIsUnderMouse(SignalView* view) const override
    {
        return view && view->geometry().contains(mapFromGlobal(QCursor::pos()));
    }
    void RenderText(QPoint p, QString text, QFont font) override
    {
        texts.append({p, text, font});
        renderText(double(p.x()), double(p.y()), 1.0, text, font);
    }
    QList<quint32> AudioOutputSignalGUIDs() const override { return audioSignals; }
    QList<quint32> AudioOutputSourceGUIDs() const override { return audioSources; }
    VexaSignalSet* SignalSet() const override { return signalSet; }

    void Update() override {}
    void HandleResize() override { MapVportToWidget(); }
    void paintGL() override {}
    void initializeGL() override
    {
        CorvaneGLWidget::initializeGL();
        for (SignalView* v : qAsConst(views))
            v->initializeGL();
    }

    struct Text
    {
        QPoint p;
        QString text;
        QFont font;
    };
    QPointF origin{0.0, 0.0};
    QSizeF visibleSize{100.0, 100.0};
    float zoom = 1.0f;
    QList<quint32> audioSignals;
    QList<quint32> audioSources;
    VexaSignalSet* signalSet = nullptr;
    QList<Text> texts;
    QList<SignalView*> views;
};

} // namespace SignalViewTest
