// Dense row-by-column arrangement over a list of signal views, which the
// multi-view panel builds when it arranges its views itself: view i sits in
// row i / columns, column i % columns. The creator sets the counts and the
// view list (not owned) and appends the view sizes (owned): one size for all
// views or one per view.
#pragma once

#include <QList>
#include <QPoint>
#include <QSizeF>

class SignalView;

class CorvaneGLWidgetArrangement
{
public:
    CorvaneGLWidgetArrangement();
    virtual ~CorvaneGLWidgetArrangement();
    CorvaneGLWidgetArrangement(const CorvaneGLWidgetArrangement&) = delete;
    CorvaneGLWidgetArrangement& operator=(const CorvaneGLWidgetArrangement&) = delete;

    int RowCount() const { return rowCount; }
    int ColCount() const { return colCount; }
    // The list must outlive the arrangement's use of it.
    void SetViews(const QList<SignalView*>* views);
    // Null outside the counts or past the list's end.
    SignalView* View(int row, int col) const;
    // (column, row) of the view's first index; (-1, -1) when absent.
    QPoint Location(SignalView* view) const;
    // Takes the size; null is ignored.
    void AppendViewSize(QSizeF* size);
    void ClearSizes();
    const QList<QSizeF*>& ViewSizes() const { return mViewSizes; }

    int rowCount = 0;
    int colCount = 0;

private:
    QList<QSizeF*> mViewSizes;
    const QList<SignalView*>* mViews = nullptr;
};
