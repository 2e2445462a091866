/*
 * Maps between list index and grid place, reading the borrowed view list on each call and freeing
 * only the size objects appended to it.
 */
#include "CorvaneGLWidgetArrangement.h"

CorvaneGLWidgetArrangement::CorvaneGLWidgetArrangement() = default;

CorvaneGLWidgetArrangement::~CorvaneGLWidgetArrangement()
{
    ClearSizes();
}

void CorvaneGLWidgetArrangement::SetViews(const QList<SignalView*>* views)
{
    mViews = views;
}

SignalView* CorvaneGLWidgetArrangement::View(int row, int col) const
{
    if (!mViews || row < 0 || row >= rowCount || col < 0 || col >= colCount)
        return nullptr;
    // Computed in 64 bits so that large counts cannot overflow before the bounds test. With 3
    // columns, row 2, column 1 gives index 7, and Location() turns 7 back into (1, 2).
    const qint64 index = qint64(row) * colCount + col;
    return index < mViews->size() ? mViews->at(int(index)) : nullptr;
}

QPoint CorvaneGLWidgetArrangement::Location(SignalView* view) const
{
    if (!mViews)
        return QPoint(-1, -1);
    const int i = mViews->indexOf(view);
    if (i < 0)
        return QPoint(-1, -1);
    // A creator sets at least one column before asking; none is no place.
    if (colCount <= 0)
        return QPoint(-1, -1);
    return QPoint(i % colCount, i / colCount);
}

void CorvaneGLWidgetArrangement::AppendViewSize(QSizeF* size)
{
    if (size)
        mViewSizes.append(size);
}

void CorvaneGLWidgetArrangement::ClearSizes()
{
    qDeleteAll(mViewSizes);
    mViewSizes.clear();
}
