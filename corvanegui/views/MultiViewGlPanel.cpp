// Views, layouts, the periodic update and painting of the multi-view panel;
// pointer, keys and the plane's mappings are in MultiViewGlPanelNavigation.cpp.
#include "MultiViewGlPanel.h"

#include "ContinuousSignalView.h"
#include "CorvaneException.h"
#include "CorvaneGLWidgetArrangement.h"
#include "CorvaneGLWidgetGridLayout.h"
#include "EventSignalView.h"
#include "GLFramebufferText.h"
#include "PointerState.h"
#include "SignalFocusRecord.h"
#include "VexaCache.h"
#include "VexaLogger.h"
#include "VexaSignalMetadata.h"
#include "VexaSignalServer.h"
#include "VexaSignalSet.h"

#include <QImage>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>

#include <cmath>
#include <vector>

// ZoomIndex finds a level by exact float comparison, so a zoom has to be taken from this table to
// be found; the 1.0 that Relayout sets is index 3.
const float MultiViewGlPanel::ZoomLevels[MultiViewGlPanel::ZoomLevelCount] = {0.1f, 0.2f, 0.4f, 1.0f,
                                                                               2.0f, 4.0f, 10.0f};

namespace {

const char* const kDefaultViewWhere =
    "SignalView *MultiViewGlPanel::DefaultView(const VexaSignalMetadata *, QPointF *, QSizeF *)";
const char* const kDefaultViewsWhere =
    "QList<SignalView *> MultiViewGlPanel::DefaultViews(QList<VexaSignalMetadata *>, QPointF *, QSizeF *)";

constexpr quint8 kContinuousStream = 1;
constexpr quint8 kSpikeStream = 2;

} // namespace

MultiViewGlPanel::MultiViewGlPanel(VexaCache* cache, VexaSignalSet* signalSet, bool runTimer, QWidget* parent,
                                   CorvaneColorScheme scheme, QMap<QString, QVariant> settings)
    : CorvaneGLWidget(cache, KeptPictureGLFormat(), runTimer, parent, settings),
      mSignalSet(signalSet),
      mServer(new VexaSignalServer(cache, nullptr)),
      mViewColors(scheme),
      mPointer(PointerState::System())
{
    mColorScheme = scheme;
    if (!signalSet) {
        const QString message = QStringLiteral("VexaSignalSet was NULL!");
        const QString where = QStringLiteral(
            "MultiViewGlPanel::MultiViewGlPanel(VexaCache *, VexaSignalSet *, bool, QWidget *, CorvaneColorScheme, "
            "QMap<QString, QVariant>)");
        VexaCache::RLog(VexaLogger::LOG_ERROR, message, where);
        throw CorvaneException(message, where);
    }
    // The default clock starts at its first call and restarts from 0 after MsPerDay;
    // UpdateTimeMarkers turns each restart into a day. SetClock can replace it.
    mClock = [this] {
        if (!mElapsed.isValid())
            mElapsed.start();
        return int(mElapsed.elapsed() % MsPerDay);
    };
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_OpaquePaintEvent);
    CorvaneColorScheme::SetColor(mColorScheme.bg, 0.2f, 0.2f, 0.2f);
    SetSignalStateChngTrackingEnabled(true);
}

MultiViewGlPanel::~MultiViewGlPanel()
{
    // Views first, while their feeds' server and the context are there.
    SetSignalStateChngTrackingEnabled(false);
    // With mGridLayout null, DeleteView below skips its search for the view's cell.
    delete mGridLayout;
    delete mArrangement;
    mGridLayout = nullptr;
    mArrangement = nullptr;
    if (context() && context()->isValid())
        makeCurrent();
    while (!mViews.isEmpty())
        DeleteViewAt(mViews.size() - 1);
    ReleaseGL();
}

void MultiViewGlPanel::ReleaseGL()
{
    // The index buffer is deleted only while the panel's own context is current: the same number
    // in another context could name a buffer that is not ours. Otherwise just the name is dropped.
    QOpenGLContext* current = QOpenGLContext::currentContext();
    if (current && context() && current == context()->contextHandle() && mIndexBuffer
        && current->functions()->glIsBuffer(mIndexBuffer))
        current->functions()->glDeleteBuffers(1, &mIndexBuffer);
    mIndexBuffer = 0;
    // Qt frees their names with (or through) the context that made them.
    mFramebuffer.reset();
    qDeleteAll(mStandAloneBuffers);
    mStandAloneBuffers.clear();
}

// ---------------------------------------------------------------- making views

SignalView* MultiViewGlPanel::MakeView(const VexaSignalMetadata* signal, VexaSignalFeed* feed, QPointF bl, QSizeF sz,
                                       QString* failure, QString* typeName)
{
    // The feed passes to this method: on success mFeeds keeps it under the view until DeleteView,
    // on failure it is deleted here, so callers must not touch it after a null. The views receive
    // the addresses of mOrigin, mVisibleExtent and mZoom, not copies, so the panel has to outlive
    // them.
    auto* md = const_cast<VexaSignalMetadata*>(signal);
    SignalView* view = nullptr;
    try {
        if (signal->mStreamType == kContinuousStream) {
            *typeName = QStringLiteral("ContinuousSignalView");
            view = new ContinuousSignalView(mCache, md, feed, &mViewColors,
                                            ContinuousSignalView::DisplaySuffix(mCache, signal->mGUID), bl, sz,
                                            &mOrigin, &mVisibleExtent, &mZoom, false, false, true,
                                            mViewsGetDataCtrls, this, QMap<QString, QVariant>());
        } else if (signal->mStreamType == kSpikeStream) {
            *typeName = QStringLiteral("EventSignalView");
            view = new EventSignalView(mCache, md, feed, &mViewColors,
                                       ContinuousSignalView::DisplaySuffix(mCache, signal->mGUID), false, bl, sz,
                                       &mOrigin, &mVisibleExtent, &mZoom, false, false, true, mViewsGetDataCtrls,
                                       mViewsGetDataCtrls, this, QMap<QString, QVariant>());
        }
    } catch (const CorvaneException& e) {
        *failure = e.Messages().join(QStringLiteral("<br>"));
        view = nullptr;
    }
    if (!view) {
        // Nobody would read it; the server would keep binning it.
        mServer->DeleteFeed(feed);
        return nullptr;
    }
    mFeeds.insert(view, feed);
    return view;
}

// Maps a view from grid units, y up, to widget pixels, y down. At zoom 2 with the origin at 0 in a
// panel 400 high, a view of 50 x 30 at (10, 20) gets width 100, height 60, left 20 and bottom 360,
// so its top is at 300. roundSize matters for fractional results: 99 units at zoom 0.4 are 39
// pixels truncated, 40 rounded.
QRect MultiViewGlPanel::WidgetRect(const SignalView* view, bool roundSize) const
{
    const QSizeF g = view->SizeGridUnits();
    const int w = roundSize ? qRound(float(mZoom * g.width())) : int(mZoom * g.width());
    const int h = roundSize ? qRound(float(mZoom * g.height())) : int(mZoom * g.height());
    const QPointF bl = view->BottomLeftGridUnits();
    const int left = qRound(float(bl.x() - mOrigin.x()) * mZoom);
    const int bottom = qRound(float(mPixelHeight) - mZoom * float(bl.y() - mOrigin.y()));
    return QRect(left, bottom - h, w, h);
}

void MultiViewGlPanel::AdoptView(SignalView* view)
{
    view->setGeometry(WidgetRect(view, false));
    view->SetTitleAlignment(mTitleAlignment);
    view->SetModified(true);
    view->SetMouseTracking(mViewMouseTracking);
    // Hidden explicitly, so that it stays hidden when the panel is shown:
    // the panel draws it. It is not shown first: a child of the GL widget
    // gets a native window when shown, whose late configure event would
    // put back the size it had then over every later relayout.
    view->hide();
    // Before initializeGL there is no index buffer to hand out; that method catches up, but only
    // for views already in mViews.
    if (mInitialised) {
        makeCurrent();
        view->SetIndexBuffer(mIndexBuffer);
        view->initializeGL();
    }
}

// Makes one view with its own feed but leaves mViews alone: the caller has to put it there, or the
// panel neither paints nor deletes it. A null bl stands for the current origin, a null sz for the
// whole visible extent. Null comes back for a missing signal, a refused feed, an unsupported
// stream type or a failed constructor; the last three are logged.
SignalView* MultiViewGlPanel::DefaultView(const VexaSignalMetadata* signal, QPointF* bl, QSizeF* sz)
{
    if (!signal)
        return nullptr;
    const QPointF corner = bl ? *bl : mOrigin;
    const QSizeF size = sz ? *sz : mVisibleExtent;
    const QString where = QString::fromLatin1(kDefaultViewWhere);
    VexaSignalFeed* feed = mServer->CreateFeed(signal->mGUID);
    if (!feed) {
        VexaCache::RLog(VexaLogger::LOG_ERROR,
                        QStringLiteral("Could not create feed for signal[%1]").arg(signal->GUIDString()), where);
        return nullptr;
    }
    if (signal->mStreamType != kContinuousStream && signal->mStreamType != kSpikeStream) {
        mServer->DeleteFeed(feed);
        VexaCache::RLog(VexaLogger::LOG_WARNING, QStringLiteral("No view for sig[%1]").arg(signal->GUIDString()),
                        where);
        return nullptr;
    }
    QString failure, typeName;
    SignalView* view = MakeView(signal, feed, corner, size, &failure, &typeName);
    if (!view) {
        VexaCache::RLog(VexaLogger::LOG_WARNING,
                        QStringLiteral("Could not initialize signal view of type[%1] because: [%2]")
                            .arg(typeName, failure),
                        where);
        return nullptr;
    }
    AdoptView(view);
    return view;
}

// Works in two passes, feeds first, then views. The map drops a signal listed twice and sorts by
// pointer, so the returned views need not follow the order or the length of signalList. A signal
// that fails is passed over and does not stop the rest. As with DefaultView, the caller adds the
// views to mViews.
QList<SignalView*> MultiViewGlPanel::DefaultViews(QList<VexaSignalMetadata*> signalList, QPointF* bl, QSizeF* sz)
{
    const QString where = QString::fromLatin1(kDefaultViewsWhere);
    QMap<VexaSignalMetadata*, VexaSignalFeed*> feeds;
    for (VexaSignalMetadata* md : signalList) {
        if (!md) {
            VexaLogger::LogDebug(QStringLiteral("Invalid VexaSignalMetadata"), where, true);
            continue;
        }
        if (feeds.contains(md))
            continue;
        VexaSignalFeed* feed = mServer->CreateFeed(md->mGUID);
        if (!feed) {
            VexaLogger::LogDebug(QStringLiteral("Could not create Feed for sig[%1]").arg(md->mSignalLabel), where,
                                 true);
            continue;
        }
        feeds.insert(md, feed);
    }
    const QPointF corner = bl ? *bl : mOrigin;
    const QSizeF size = sz ? *sz : mVisibleExtent;
    QList<SignalView*> made;
    for (auto it = feeds.constBegin(); it != feeds.constEnd(); ++it) {
        VexaSignalMetadata* md = it.key();
        if (md->mStreamType != kContinuousStream && md->mStreamType != kSpikeStream) {
            mServer->DeleteFeed(it.value());
            continue;
        }
        QString failure, typeName;
        SignalView* view = MakeView(md, it.value(), corner, size, &failure, &typeName);
        if (!view) {
            VexaLogger::LogDebug(QStringLiteral("Could not create view of type[%1] for sig[%2] because[%3]")
                                     .arg(typeName, md->mSignalLabel, failure),
                                 where, true);
            continue;
        }
        AdoptView(view);
        made.append(view);
    }
    return made;
}

// The result holds every GUID asked for, with null where the signal is unknown or got no view. A
// GUID given twice makes two views, both in mViews, while the map keeps the later one.
QMap<quint32, SignalView*> MultiViewGlPanel::AddViews(QList<quint32> signalGUIDs)
{
    QMap<quint32, SignalView*> result;
    for (quint32 guid : signalGUIDs) {
        VexaSignalMetadata* md = mSignalSet->Signals().value(guid, nullptr);
        SignalView* view = md ? DefaultView(md, &mDefaultBottomLeft, &mDefaultSize) : nullptr;
        if (view) {
            mViews.append(view);
            mNeedsLayout = true;
        }
        result.insert(guid, view);
    }
    return result;
}

SignalView* MultiViewGlPanel::AddView(const VexaSignalMetadata* signal)
{
    return AppendView(signal, &mDefaultBottomLeft, &mDefaultSize);
}

SignalView* MultiViewGlPanel::AppendView(const VexaSignalMetadata* signal, QPointF* bl, QSizeF* sz)
{
    return InsertView(signal, mViews.size(), bl, sz);
}

// idx must lie between 0 and mViews.size(), the latter appending. Placing the view is put off to a
// later Update through mNeedsLayout.
SignalView* MultiViewGlPanel::InsertView(const VexaSignalMetadata* signal, int idx, QPointF* bl, QSizeF* sz)
{
    if (!signal)
        return nullptr;
    SignalView* view = DefaultView(signal, bl, sz);
    if (!view)
        return nullptr;
    mViews.insert(idx, view);
    mNeedsLayout = true;
    return view;
}

QList<SignalView*> MultiViewGlPanel::AddViews(QList<VexaSignalMetadata*> signalList)
{
    return AppendViews(signalList);
}

QList<SignalView*> MultiViewGlPanel::AppendViews(QList<VexaSignalMetadata*> signalList)
{
    if (signalList.isEmpty())
        return QList<SignalView*>();
    const QList<SignalView*> made = DefaultViews(signalList, &mDefaultBottomLeft, &mDefaultSize);
    // Appended back to front: made views A, B, C stand in mViews as C, B, A, and arrangements
    // follow mViews, while the caller gets A, B, C.
    for (int i = made.size() - 1; i >= 0; --i) {
        mViews.append(made.at(i));
        mNeedsLayout = true;
    }
    return made;
}

// Takes the view out of the containers that point to it except mViews, which DeleteViewAt has
// already seen to; calling this alone would leave a dangling entry there.
void MultiViewGlPanel::DeleteView(SignalView* view)
{
    if (mGridLayout) {
        const QPoint cell = mGridLayout->Position(view);
        if (cell.y() >= 0)
            mGridLayout->SetView(cell.y(), cell.x(), nullptr);
    }
    mDragList.removeAll(view);
    if (QOpenGLFramebufferObject* fbo = mStandAloneBuffers.take(view)) {
        if (context() && context()->isValid())
            makeCurrent();
        delete fbo;
    }
    // The view goes before its feed, which it was built on and may still use while being
    // destroyed.
    VexaSignalFeed* feed = mFeeds.take(view);
    delete view;
    if (feed)
        mServer->DeleteFeed(feed);
}

void MultiViewGlPanel::DeleteViewAt(int index)
{
    SignalView* view = mViews.takeAt(index);
    DeleteView(view);
    mRedrawRequested = true;
    mNeedsLayout = true;
}

bool MultiViewGlPanel::RemoveViews(quint32 signalGUID)
{
    // From the back, so that a removal shifts only entries already checked.
    for (int i = mViews.size() - 1; i >= 0; --i) {
        const VexaSignalMetadata* md = mViews.at(i)->Metadata();
        if (md && md->mGUID == signalGUID)
            DeleteViewAt(i);
    }
    return false;
}

bool MultiViewGlPanel::RemoveViewAt(int index)
{
    if (index < 0 || index >= mViews.size())
        return false;
    DeleteViewAt(index);
    return true;
}

bool MultiViewGlPanel::RemoveViews(SignalView* view)
{
    const int index = view ? mViews.indexOf(view) : -1;
    if (index < 0)
        return false;
    DeleteViewAt(index);
    return true;
}

// Drops the layouts along with the views, which is why LoadLayout keeps its own layout out of
// mGridLayout during this call.
void MultiViewGlPanel::ClearViews()
{
    delete mGridLayout;
    delete mArrangement;
    mGridLayout = nullptr;
    mArrangement = nullptr;
    if (mInitialised)
        makeCurrent();
    while (!mViews.isEmpty())
        DeleteViewAt(mViews.size() - 1);
    mNeedsLayout = true;
    mRedrawRequested = true;
}

void MultiViewGlPanel::AddViews(unsigned char streamType)
{
    // Only marks the signals as selected; the views come through the SignalSelected connection, so
    // with tracking off none is added.
    for (VexaSignalMetadata* md : mSignalSet->SignalsFromStreamsOfType(streamType))
        mSignalSet->SetSelected(md->mGUID, true, true);
}

void MultiViewGlPanel::InitViews()
{
    mSignalSet->SelectSubsetByStreamType(kSpikeStream);
}

// ---------------------------------------------------------------- queries and setters

QList<SignalView*> MultiViewGlPanel::Views(quint32 signalGUID, int max) const
{
    QList<SignalView*> out;
    for (SignalView* v : mViews) {
        if (max != -1 && out.size() >= max)
            break;
        if (v->Metadata() && v->Metadata()->mGUID == signalGUID)
            out.append(v);
    }
    return out;
}

QList<EventSignalView*> MultiViewGlPanel::SpikeViews() const
{
    QList<EventSignalView*> out;
    for (SignalView* v : mViews)
        if (auto* e = qobject_cast<EventSignalView*>(v))
            out.append(e);
    return out;
}

QList<SignalView*> MultiViewGlPanel::HighlightedViews() const
{
    QList<SignalView*> out;
    for (SignalView* v : mViews)
        if (v->IsHighlighted())
            out.append(v);
    return out;
}

QList<EventSignalView*> MultiViewGlPanel::HighlightedSpikeViews() const
{
    QList<EventSignalView*> out;
    for (EventSignalView* v : SpikeViews())
        if (v->IsHighlighted())
            out.append(v);
    return out;
}

QList<SignalView*> MultiViewGlPanel::FocusViews()
{
    SignalFocusRecord focus;
    focus.Read(mCache);
    return Views(focus.SignalGUID(), -1);
}

void MultiViewGlPanel::SetViewDecorations(unsigned int mask)
{
    SetViewDecorations(&mViews, mask);
}

void MultiViewGlPanel::SetViewDecorations(QList<SignalView*>* list, unsigned int mask)
{
    if (list)
        for (SignalView* v : *list)
            v->SetDefaultDecorations(mask);
}

void MultiViewGlPanel::SetViewsShowDisplayCtrls(bool show)
{
    SetViewsShowDisplayCtrls(&mViews, show);
}

void MultiViewGlPanel::SetViewsShowDisplayCtrls(QList<SignalView*>* list, bool show)
{
    if (list)
        for (SignalView* v : *list)
            v->SetViewControlsVisible(show);
}

void MultiViewGlPanel::SetViewsShowDataCtrls(bool show)
{
    SetViewsShowDataCtrls(&mViews, show);
}

void MultiViewGlPanel::SetViewsShowDataCtrls(QList<SignalView*>* list, bool show)
{
    if (list)
        for (SignalView* v : *list)
            v->SetDataControlsVisible(show);
}

void MultiViewGlPanel::SetSignalStateChngTrackingEnabled(bool enabled)
{
    mTracking = enabled;
    // Disconnect first, so that enabling twice connects once.
    disconnect(mSignalSet, &VexaSignalSet::SignalSelected, this, &MultiViewGlPanel::AddView);
    disconnect(mSignalSet, &VexaSignalSet::SignalUnselected, this,
               qOverload<quint32>(&MultiViewGlPanel::RemoveViews));
    if (enabled) {
        connect(mSignalSet, &VexaSignalSet::SignalSelected, this, &MultiViewGlPanel::AddView);
        connect(mSignalSet, &VexaSignalSet::SignalUnselected, this,
                qOverload<quint32>(&MultiViewGlPanel::RemoveViews));
    }
}

void MultiViewGlPanel::SetTitleAlign(QFlags<Qt::AlignmentFlag> alignment)
{
    mTitleAlignment = alignment;
    for (SignalView* v : qAsConst(mViews)) {
        v->SetTitleAlignment(alignment);
        v->SetModified(true);
    }
}

void MultiViewGlPanel::SetGridVisible(bool visible)
{
    mGridVisible = visible;
    mRedrawRequested = true;
}

void MultiViewGlPanel::SetViewMouseTracking(bool on)
{
    mViewMouseTracking = on;
    setMouseTracking(on);
    for (SignalView* v : qAsConst(mViews))
        v->SetMouseTracking(on);
}

void MultiViewGlPanel::GroupAllWidgets()
{
    for (SignalView* v : qAsConst(mViews))
        v->Groups().append(0);
}

void MultiViewGlPanel::UngroupAllWidgets()
{
    // GroupAllWidgets appends a 0 at every call, so all of them are taken out here.
    for (SignalView* v : qAsConst(mViews))
        v->Groups().removeAll(0);
}

void MultiViewGlPanel::SetOrigin(QPointF origin)
{
    // The views are not moved here: the requested redraw makes paintGL place them against the new
    // origin.
    mOrigin = origin;
    mRedrawRequested = true;
}

int MultiViewGlPanel::ZoomIndex() const
{
    for (int i = 0; i < ZoomLevelCount; ++i)
        if (ZoomLevels[i] == mZoom)
            return i;
    return -1;
}

// ---------------------------------------------------------------- layouts

void MultiViewGlPanel::Relayout()
{
    // Zoom first, as the sizes worked out below are pixels divided by it. A loaded grid wins;
    // otherwise the arrangement is made anew, since the number of views or the panel's size may
    // have changed.
    mZoom = 1.0f;
    if (mGridLayout) {
        LayoutViews(mGridLayout);
        return;
    }
    delete mArrangement;
    mArrangement = AutoArrange(0, 0);
    LayoutViews(mArrangement);
}

void MultiViewGlPanel::LayoutViews()
{
    Relayout();
}

void MultiViewGlPanel::SetLayoutLocked(bool locked)
{
    mLayoutLocked = locked;
    if (locked) {
        Relayout();
        GroupAllWidgets();
    } else {
        UngroupAllWidgets();
    }
}

// Takes ownership of the layout and replaces the current views by those of its cells. A cell that
// holds a view keeps it; one with only a GUID gets a new view if the signal set knows the signal,
// else it stays empty. A null layout changes nothing.
void MultiViewGlPanel::LoadLayout(CorvaneGLWidgetGridLayout* layout)
{
    if (!layout)
        return;
    // Deleted only if it is another one; mGridLayout then stays null during ClearViews, which
    // deletes whatever it finds there.
    if (layout != mGridLayout)
        delete mGridLayout;
    mGridLayout = nullptr;
    ClearViews();
    mGridLayout = layout;
    if (layout->RowCount() < 1) {
        LayoutViews(layout);
        return;
    }
    // The cells that exist, in row and column order: a far cell of a large
    // grid costs no walk over the empty ones before it.
    for (const QPoint& at : layout->CellPositions()) {
        const int row = at.y();
        const int col = at.x();
        SignalView* held = layout->View(row, col);
        if (held) {
            if (!mViews.contains(held))
                mViews.append(held);
            continue;
        }
        VexaSignalMetadata* md = mSignalSet->Signals().value(layout->GUID(row, col), nullptr);
        SignalView* view = md ? DefaultView(md, &mDefaultBottomLeft, &mDefaultSize) : nullptr;
        if (!view)
            continue;
        mViews.append(view);
        mNeedsLayout = true;
        layout->SetView(row, col, view);
    }
    LayoutViews(layout);
}

void MultiViewGlPanel::LayoutViews(CorvaneGLWidgetGridLayout* layout)
{
    if (!layout || layout->RowCount() == 0 || layout->ColCount() == 0)
        return;
    const int rows = layout->RowCount();
    const int cols = layout->ColCount();
    // Whole pixels per cell: a height of 605 over 3 rows gives 201 each, and the 2 left over stay
    // free at the bottom, as the rows are counted from the top.
    const int cellH = height() / rows;
    const int cellW = width() / cols;
    const float gridW = float(cellW) / mZoom;
    const float gridH = float(cellH) / mZoom;
    // The lower edge of row 0, as views are placed by their bottom left with y up. At zoom 1 and
    // origin 0, 600 pixels in 3 rows give 400 for row 0, 200 for row 1 and 0 for row 2.
    const float top = float(double(float(mPixelHeight - cellH) / mZoom) + mOrigin.y());
    const float rowStart = float(mOrigin.x());
    // Only the cells that exist: row r sits r cell heights below the top,
    // column c c cell widths right of the row start.
    for (const QPoint& at : layout->CellPositions()) {
        if (SignalView* v = layout->View(at.y(), at.x())) {
            v->SetSizeGridUnits(gridW, gridH);
            v->SetBottomLeftGridUnits(
                QPointF(double(rowStart + float(at.x()) * gridW), double(top - float(at.y()) * gridH)));
        }
    }
    UpdateViewPositions(mViews, PlaceSize | PlacePosition | PlaceRedraw);
    UpdateViewBorders(mViews);
    mResized = true;
    mRedrawRequested = true;
}

// Chooses the shape and the view sizes for mViews; the caller owns the result. A 0 asks for that
// count to be worked out, and rows wins when both are given. With 7 views, 0 and 0, and neither
// the one-row nor the one-column shape, the square root 2.65 rounds up to 3 columns, and 7 over 3
// rounds up to 3 rows.
CorvaneGLWidgetArrangement* MultiViewGlPanel::AutoArrange(int rows, int cols)
{
    const int n = mViews.size();
    rows = qMax(0, rows);
    cols = qMax(0, cols);
    // Gives 0 for a divisor of 0, so an empty panel ends up with 0 rows and 0 columns.
    const auto ceilDiv = [](int a, int b) { return b > 0 ? (a + b - 1) / b : 0; };
    if (rows == 0 && cols == 0) {
        if (mArrangeShape == ArrangeOneRow)
            cols = n;
        else if (mArrangeShape == ArrangeOneColumn)
            cols = n > 0 ? 1 : 0;
        else
            cols = int(std::ceil(std::sqrt(double(n))));
        rows = ceilDiv(n, cols);
    } else if (rows == 0) {
        rows = ceilDiv(n, cols);
    } else {
        cols = ceilDiv(n, rows);
    }
    auto* arrangement = new CorvaneGLWidgetArrangement;
    arrangement->rowCount = qMax(0, rows);
    arrangement->colCount = qMax(0, cols);
    arrangement->SetViews(&mViews);
    const double panelW = double(mPixelWidth) / mZoom;
    const double w = arrangement->colCount > 0 ? panelW / arrangement->colCount : 0.0;
    const double h = arrangement->rowCount > 0 ? (double(mPixelHeight) / mZoom) / arrangement->rowCount : 0.0;
    // One size for all views: LayoutViews reads a single entry as shared. The weighted mode below
    // appends one entry for each view instead.
    if (mArrangeSizeMode != ArrangeWeightedWidths || cols == 0) {
        arrangement->AppendViewSize(new QSizeF(w, h));
        return arrangement;
    }
    for (int first = 0; first < n; first += cols) {
        const int last = qMin(n, first + cols);
        // Each row shares the panel's width in proportion to the widths its views have now: 100
        // and 300 in a panel 800 wide become 200 and 600. A negative width counts as 0.
        double sum = 0.0;
        for (int i = first; i < last; ++i)
            sum += qMax(0.0, mViews.at(i)->SizeGridUnits().width());
        for (int i = first; i < last; ++i) {
            // A row without widths yet shares equally.
            const double share = sum > 0.0 ? qMax(0.0, mViews.at(i)->SizeGridUnits().width()) / sum
                                           : 1.0 / (last - first);
            arrangement->AppendViewSize(new QSizeF(panelW * share, h));
        }
    }
    return arrangement;
}

void MultiViewGlPanel::LayoutViews(CorvaneGLWidgetArrangement* arrangement)
{
    if (!arrangement)
        return;
    // The positions below are counted from (0, 0), so a panned origin would shift the whole
    // arrangement.
    mOrigin = QPointF(0.0, 0.0);
    const QList<QSizeF*>& sizes = arrangement->ViewSizes();
    const int cols = arrangement->ColCount();
    const int rows = arrangement->RowCount();
    if (cols > 0 && !sizes.isEmpty()) {
        double x = 0.0;
        for (int i = 0; i < mViews.size(); ++i) {
            // A single size serves all the views; otherwise a view beyond the end of the list
            // takes the last one.
            const QSizeF size = *sizes.at(sizes.size() == 1 ? 0 : qMin(i, sizes.size() - 1));
            const int row = i / cols;
            // x builds on the width just set for the view before, so the views must be walked in
            // order. Row 0 is at the top: with 2 rows of height 300 it gets y 300, row 1 gets 0.
            if (i % cols == 0)
                x = 0.0;
            else
                x += mViews.at(i - 1)->SizeGridUnits().width();
            QSizeF s = size;
            mViews.at(i)->SetSizeGridUnits(s);
            mViews.at(i)->SetBottomLeftGridUnits(QPointF(x, (rows - 1 - row) * size.height()));
        }
    }
    UpdateViewPositions(mViews, PlaceSize | PlacePosition | PlaceRedraw);
    UpdateViewBorders(mViews);
    mResized = true;
    mRedrawRequested = true;
}

// Puts the views' grid-unit rectangles onto the widgets, as far as the flags ask; ResizeGL is
// called for each view even if nothing moved. Null entries are passed over.
void MultiViewGlPanel::UpdateViewPositions(QList<SignalView*>& list, unsigned int flags)
{
    for (SignalView* v : list) {
        if (!v)
            continue;
        QRect r = v->geometry();
        const QRect mapped = WidgetRect(v, true);
        if (flags & PlaceSize)
            r.setSize(mapped.size());
        if (flags & PlacePosition) {
            // The left and bottom edges are fixed and the top follows from r's height, which is
            // still the old one without PlaceSize; the top of mapped would then be off.
            const QPointF bl = v->BottomLeftGridUnits();
            const int left = qRound(float(bl.x() - mOrigin.x()) * mZoom);
            const int bottom = qRound(float(mPixelHeight) - mZoom * float(bl.y() - mOrigin.y()));
            r.moveTo(left, bottom - r.height());
        }
        const QSize before = v->size();
        v->setGeometry(r);
        v->ResizeGL(r.width(), r.height());
        if (before != r.size())
            mResized = true;
    }
    // Sorts the views into two kinds. One that overlaps an earlier view by at least 2 x 2 pixels
    // is shown, and PaintStandAloneViews paints it into its own buffer; the others stay hidden and
    // are painted into the panel's picture. An overlap of a single pixel, which rounding of
    // neighbouring edges can give, does not count.
    if (flags & PlaceOverlap) {
        for (int i = 0; i < list.size(); ++i) {
            SignalView* v = list.at(i);
            if (!v)
                continue;
            if (v->isVisible())
                v->hide();
            const QRect r = v->geometry();
            for (int j = 0; j < i; ++j) {
                if (!list.at(j))
                    continue;
                const QRect both = r.intersected(list.at(j)->geometry());
                if (both.width() >= 2 && both.height() >= 2) {
                    v->show();
                    break;
                }
            }
        }
    }
    if (flags & PlaceRedraw)
        for (SignalView* v : list)
            if (v)
                v->Redraw();
}

void MultiViewGlPanel::UpdateViewBorders(QList<SignalView*>& list)
{
    for (SignalView* v : list) {
        if (!v)
            continue;
        // Bits 2 and 8 are set for every view, 1 and 4 only where Neighbor returns nothing: with
        // neither neighbour the mask is 15, with both it is 10.
        unsigned int sides = 2 | 8;
        if (!Neighbor(v, -1, 0))
            sides |= 1;
        if (!Neighbor(v, 0, -1))
            sides |= 4;
        v->SetVisibleBorders(sides);
    }
}

// ---------------------------------------------------------------- periodic update

void MultiViewGlPanel::SetClock(std::function<int()> clock)
{
    // The clock has to give milliseconds that restart from 0 after MsPerDay; a value below the
    // last one counts as a new day.
    mClock = std::move(clock);
}

void MultiViewGlPanel::SetPointerState(PointerState* pointer)
{
    mPointer = pointer ? pointer : PointerState::System();
}

void MultiViewGlPanel::UpdateTimeMarkers()
{
    const int elapsed = mClock();
    if (!mTimeStarted) {
        mTimeStarted = true;
        mPreviousElapsed = elapsed;
    }
    // A smaller reading means the clock started over: MsPerDay - 10 followed by 10 raises mDays by
    // one, and mCurrentTime moves on by 20.
    if (elapsed < mPreviousElapsed)
        ++mDays;
    mPreviousElapsed = elapsed;
    mCurrentTime = mDays * MsPerDay + elapsed;
}

void MultiViewGlPanel::UpdateDataFeeds()
{
    // A late update after timely ones ends a hold (a drag, a starved
    // moment): the data of the hold is skipped. Late updates one after
    // another are the pace of a loaded machine; skipping at each would
    // drop everything since the last one, and nothing would ever be drawn.
    const bool late = quint32(mCurrentTime - mLastServerUpdate) > BacklogSkipMs;
    // Gaps that are short, long, long pass false, true, false here: the backlog is skipped once,
    // at the first late update.
    mServer->Update(late && !mLastUpdateLate);
    mLastUpdateLate = late;
    mLastServerUpdate = mCurrentTime;
}

void MultiViewGlPanel::UpdateFocus()
{
    SignalFocusRecord focus;
    focus.Read(mCache);
    // The source GUID packs three fields: 0x01020003 splits into 1, 2 and 3. They are compared
    // with those of the last change, so a steady focus costs no refresh.
    const quint32 source = focus.SourceGUID();
    const quint8 processor = quint8(source >> 24);
    const quint8 module = quint8(source >> 16);
    const quint16 property = quint16(source);
    if (processor == mFocusProcessor && module == mFocusModule && property == mFocusProperty)
        return;
    // Put together again from the old fields, which is why they are overwritten only after the
    // loop; just the views that lose or gain the focus are refreshed.
    const quint32 old = quint32(mFocusProcessor) << 24 | quint32(mFocusModule) << 16 | mFocusProperty;
    for (SignalView* v : qAsConst(mViews)) {
        const VexaSignalMetadata* md = v->Metadata();
        if (md && (md->mSourceGUID == old || md->mSourceGUID == source))
            v->RefreshFocus();
    }
    mFocusProcessor = processor;
    mFocusModule = module;
    mFocusProperty = property;
}

void MultiViewGlPanel::UpdateAudioChannels()
{
    QList<quint32> signalGUIDs, sourceGUIDs;
    if (mCache->AudioOutputs(signalGUIDs, sourceGUIDs)) {
        mAudioSignals = signalGUIDs;
        mAudioSources = sourceGUIDs;
    }
}

void MultiViewGlPanel::Update()
{
    if (!mInitialised)
        return;
    // Time first, as UpdateDataFeeds measures its gap with mCurrentTime.
    UpdateTimeMarkers();
    UpdateDataFeeds();
    UpdateFocus();
    UpdateAudioChannels();
    // Additions and removals only raise mNeedsLayout; it becomes mResized here, so that paintGL
    // places the views once for all of them, through HandleResize.
    if (mNeedsLayout) {
        mNeedsLayout = false;
        mResized = true;
    }
    // Stand-alone views (step 6) tick inside the paint, where their
    // framebuffers can be bound.
    updateGL();
}

// ---------------------------------------------------------------- GL

void MultiViewGlPanel::initializeGL()
{
    for (GLenum cap : {GL_DEPTH_TEST, GL_DITHER, GL_SCISSOR_TEST, GL_STENCIL_TEST, GL_CULL_FACE, GL_FOG,
                       GL_LIGHTING})
        glDisable(cap);
    glAlphaFunc(GL_GEQUAL, 0.5f);
    glEnable(GL_ALPHA_TEST);
    glShadeModel(GL_FLAT);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    for (GLenum m : {GL_PROJECTION, GL_MODELVIEW, GL_TEXTURE}) {
        glMatrixMode(m);
        glLoadIdentity();
    }
    glMatrixMode(GL_MODELVIEW);
    mPixelWidth = width();
    mPixelHeight = height();
    mOrigin = QPointF(0.0, 0.0);
    mVisibleExtent = QSizeF(mPixelWidth / double(mZoom), mPixelHeight / double(mZoom));

    QOpenGLFunctions* f = context()->contextHandle()->functions();
    // The indices simply count from 0 to IndexCount - 1; one buffer serves all the views, which
    // get its name.
    std::vector<quint32> indices(IndexCount);
    for (int i = 0; i < IndexCount; ++i)
        indices[size_t(i)] = quint32(i);
    GLuint name = 0;
    f->glGenBuffers(1, &name);
    f->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, name);
    f->glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * sizeof(quint32)), indices.data(),
                    GL_STATIC_DRAW);
    // glIsBuffer is true only for a name that has been bound, hence the check after the bind.
    // glGetError can also return an error recorded earlier, which then stops the initialisation
    // here too.
    const GLenum error = f->glGetError();
    if (!f->glIsBuffer(name) || error != GL_NO_ERROR)
        throw CorvaneException(tr("Could not initialize openGL IBO. Error Codes: IBO[%1]").arg(error),
                               QStringLiteral("virtual void MultiViewGlPanel::initializeGL()"));
    mIndexBuffer = name;
    for (SignalView* v : qAsConst(mViews)) {
        v->SetIndexBuffer(mIndexBuffer);
        v->initializeGL();
    }
    // Set last: after a throw above, Update and paintGL keep returning at once.
    mInitialised = true;
}

void MultiViewGlPanel::resizeGL(int w, int h)
{
    CorvaneGLWidget::resizeGL(w, h);
}

// True means a new buffer without a picture in it, so the caller must redraw everything. The size
// is at least 1 x 1, as a framebuffer of size 0 cannot be complete.
bool MultiViewGlPanel::EnsureFramebuffer()
{
    const QSize size(qMax(1, width()), qMax(1, height()));
    if (mFramebuffer && mFramebuffer->size() == size)
        return false;
    mFramebuffer.reset(new QOpenGLFramebufferObject(size, QOpenGLFramebufferObject::NoAttachment, GL_TEXTURE_2D,
                                                    GL_RGBA8));
    return true;
}

// Brings the picture kept in mFramebuffer up to date, then copies it to the window. Between full
// redraws each hidden view adds only its Update to what is already there; a full redraw starts
// with the background and places all the views anew.
void MultiViewGlPanel::paintGL()
{
    if (!mInitialised)
        return;
    if (EnsureFramebuffer())
        mRedrawRequested = true;
    mFramebuffer->bind();
    if (mFirstPaint) {
        mRedrawRequested = true;
        mFirstPaint = false;
    }
    if (mResized) {
        HandleResize();
        mRedrawRequested = true;
    }
    UpdateViewport();
    if (mRedrawRequested) {
        DrawBG();
        DrawGrid();
        UpdateViewPositions(mViews, PlacePosition | PlaceSize | PlaceOverlap | PlaceRedraw);
    }
    for (SignalView* v : qAsConst(mViews)) {
        if (v->isVisible())
            continue;
        if (mRedrawRequested)
            v->Redraw();
        v->Update(false);
    }
    PaintStandAloneViews(mRedrawRequested);
    // Cleared only now: placing the views may have raised mResized again, and both painting passes
    // read mRedrawRequested.
    mResized = false;
    mRedrawRequested = false;
    mFramebuffer->release();
    CopyToWindow();
}

void MultiViewGlPanel::PaintStandAloneViews(bool redrawAll)
{
    for (auto it = mStandAloneBuffers.begin(); it != mStandAloneBuffers.end();) {
        // The contains test comes first: the key of a view no longer in mViews must not be
        // followed.
        if (!mViews.contains(it.key()) || !it.key()->isVisible()) {
            delete it.value();
            it = mStandAloneBuffers.erase(it);
        } else {
            ++it;
        }
    }
    for (SignalView* v : qAsConst(mViews)) {
        if (!v->isVisible() || v->width() < 1 || v->height() < 1)
            continue;
        // A reference into the map, which adds a null entry for a new view, so the buffer made
        // below is stored by the assignment.
        QOpenGLFramebufferObject*& fbo = mStandAloneBuffers[v];
        bool fresh = false;
        if (!fbo || fbo->size() != v->size()) {
            delete fbo;
            fbo = new QOpenGLFramebufferObject(v->size(), QOpenGLFramebufferObject::NoAttachment, GL_TEXTURE_2D,
                                               GL_RGBA8);
            fresh = true;
        }
        fbo->bind();
        v->RemapViewport();
        // A fresh buffer has no picture, so its view is drawn in full even when the panel is not.
        if (redrawAll || fresh) {
            v->ResizeGL(v->width(), v->height());
            v->Redraw();
        }
        v->Update(false);
        fbo->release();
    }
    // Releasing a view's buffer binds the default framebuffer, so the panel's own is bound again,
    // with its viewport and matrices, before paintGL goes on.
    mFramebuffer->bind();
    UpdateViewport();
}

void MultiViewGlPanel::CopyToWindow()
{
    // Drawn as textured rectangles rather than blitted: a blit into the
    // window is clipped by some software drivers only to what they think
    // the window's size is.
    glViewport(0, 0, mPixelWidth, mPixelHeight);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, mPixelWidth, 0.0, mPixelHeight, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glPushAttrib(GL_ENABLE_BIT | GL_TEXTURE_BIT | GL_CURRENT_BIT | GL_COLOR_BUFFER_BIT);
    // Pixels of the picture must reach the window as they are: with the alpha test of initializeGL
    // on, those with alpha below 0.5 would be missing. GL_REPLACE likewise keeps the current
    // colour out.
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    const auto copy = [](GLuint texture, const QRect& to) {
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        // to.top() is the lower edge, as these rectangles count upwards. The far edges add width
        // and height because QRect::right() and bottom() are one less.
        const float l = float(to.left());
        const float b = float(to.top());
        const float r = l + float(to.width());
        const float t = b + float(to.height());
        glBegin(GL_QUADS);
        glTexCoord2f(0.0f, 0.0f);
        glVertex2f(l, b);
        glTexCoord2f(1.0f, 0.0f);
        glVertex2f(r, b);
        glTexCoord2f(1.0f, 1.0f);
        glVertex2f(r, t);
        glTexCoord2f(0.0f, 1.0f);
        glVertex2f(l, t);
        glEnd();
    };
    copy(mFramebuffer->texture(), QRect(QPoint(0, 0), mFramebuffer->size()));
    // In list order, so a view lies over those before it, matching the overlap test in
    // UpdateViewPositions.
    for (SignalView* v : qAsConst(mViews)) {
        QOpenGLFramebufferObject* fbo = mStandAloneBuffers.value(v, nullptr);
        if (!fbo || !v->isVisible())
            continue;
        // A view 50 high at row 100 of a panel 400 high has its lower edge at 400 - 100 - 50 =
        // 250.
        const QRect g = v->geometry();
        // Rectangles here count rows from the bottom.
        copy(fbo->texture(), QRect(g.x(), mPixelHeight - g.y() - g.height(), g.width(), g.height()));
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    glPopAttrib();
}

// Gives the panel's own buffer only: stand-alone views are joined to it just in the window, so
// they are absent here. The image is null before the first paint, and the panel's context stays
// current afterwards.
QImage MultiViewGlPanel::Picture()
{
    if (!mFramebuffer)
        return QImage();
    makeCurrent();
    return mFramebuffer->toImage();
}

void MultiViewGlPanel::UpdateViewport()
{
    mPixelWidth = rect().width();
    mPixelHeight = rect().height();
    // In grid units, cut to whole ones: 805 pixels at zoom 2 show 402.
    mVisibleExtent = QSizeF(std::trunc(mPixelWidth / double(mZoom)), std::trunc(mPixelHeight / double(mZoom)));
    glViewport(0, 0, mPixelWidth, mPixelHeight);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // One GL unit is one pixel with (0, 0) at the bottom left, so zoom is not in the matrices;
    // positions have to be scaled before they are drawn.
    glOrtho(0.0, mPixelWidth, 0.0, mPixelHeight, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void MultiViewGlPanel::HandleResize()
{
    // With the mouse held nothing is laid out anew, so a locked layout is not rearranged during a
    // drag; paintGL still maps the views, as it asks for a redraw after this call.
    if (mMouseHeld)
        return;
    UpdateViewport();
    if (mLayoutLocked)
        Relayout();
    else
        UpdateViewPositions(mViews, PlacePosition | PlaceSize | PlaceOverlap | PlaceRedraw);
}

void MultiViewGlPanel::DrawBG()
{
    glClear(GL_COLOR_BUFFER_BIT);
    glColor3fv(mColorScheme.bg);
    // Painted over the clear, whose colour has alpha 0; glColor3fv gives alpha 1, which passes the
    // alpha test.
    glRectf(0.0f, 0.0f, float(mPixelWidth), float(mPixelHeight));
}

void MultiViewGlPanel::DrawAll()
{
    DrawBG();
    DrawGrid();
    UpdateViewPositions(mViews, PlacePosition | PlaceSize | PlaceOverlap | PlaceRedraw);
}

void MultiViewGlPanel::DrawGrid()
{
    // The lists record the pixel positions of the lines drawn, so they are empty while the grid is
    // hidden.
    mGridX.clear();
    mGridY.clear();
    mAxisX.clear();
    mAxisY.clear();
    if (!mGridVisible)
        return;
    const float step = float(GridSpacing) * mZoom;
    if (!(step > 0.0f))
        return;
    const auto lines = [step](int pixels, double origin, float zoom, QList<float>* out) {
        const int count = int(float(pixels) / step + 1.0f);
        // phase is how far the origin lies past a grid line. With step 10 and zoom 1, origin 25
        // gives f 2.5, phase 5 and a first line at 5, which is grid position 30; origin -25 gives
        // phase -5 and again 5, which is -20. Starting at step for a negative origin would miss
        // that first line.
        const float f = zoom * float(origin) / step;
        const float phase = (f - std::trunc(f)) * step;
        float at = (origin < 0.0 ? 0.0f : step) - phase;
        for (int i = 0; i < count; ++i, at += step)
            out->append(at);
    };
    glColor3fv(mColorScheme.gridMinor);
    lines(mPixelWidth, mOrigin.x(), mZoom, &mGridX);
    lines(mPixelHeight, mOrigin.y(), mZoom, &mGridY);
    for (float x : qAsConst(mGridX))
        glRectf(x, 0.0f, x + 1.0f, float(mPixelHeight));
    for (float y : qAsConst(mGridY))
        glRectf(0.0f, y, float(mPixelWidth), y + 1.0f);
    glColor3fv(mColorScheme.gridMajor);
    // Zero lies at -origin * zoom, so this line shows only for a negative origin: -25 at zoom 2
    // puts it at 50. Drawn after the minor lines, it covers the one at the same place.
    if (mOrigin.x() < 0.0 && std::fabs(mOrigin.x() * mZoom) < mPixelWidth) {
        const float x = float(-mOrigin.x() * mZoom);
        mAxisX.append(x);
        glRectf(x, 0.0f, x + 1.0f, float(mPixelHeight));
    }
    if (mOrigin.y() < 0.0 && std::fabs(mOrigin.y() * mZoom) < mPixelHeight) {
        const float y = float(-mOrigin.y() * mZoom);
        mAxisY.append(y);
        glRectf(0.0f, y, float(mPixelWidth), y + 1.0f);
    }
}

// ---------------------------------------------------------------- host services

void MultiViewGlPanel::RenderText(QPoint p, QString text, QFont font)
{
    GLfloat colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    // The text takes the current GL colour without its alpha, clamped because QColor::fromRgbF
    // expects 0 to 1. p is in GL coordinates, y up. Without a context the white default goes
    // unused, as nothing is drawn.
    if (QOpenGLContext::currentContext())
        glGetFloatv(GL_CURRENT_COLOR, colour);
    const QColor pen = QColor::fromRgbF(qBound(0.0f, colour[0], 1.0f), qBound(0.0f, colour[1], 1.0f),
                                        qBound(0.0f, colour[2], 1.0f));
    DrawGLFramebufferTexts({GLFramebufferTextItem{QPointF(p), text, font, pen}});
}
