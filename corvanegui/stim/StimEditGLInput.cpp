// How the pattern preview answers the mouse, the keyboard and the wheel:
// the scale buttons, clicks and the rubber band over the preview cells, the
// selection keys and the wheel over the three large regions.
#include "StimEditGL.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// Edges included.
bool Contains(const TRect& r, float x, float y)
{
    return x >= r.left && x <= r.right && y >= r.bottom && y <= r.top;
}

// Strict on every side.
bool Overlaps(const TRect& a, const TRect& b)
{
    return a.right > b.left && b.right > a.left && a.top > b.bottom && b.top > a.bottom;
}

} // namespace

unsigned int StimEditGL::PreviewAtMouse(QPoint p) const
{
    const float x = float(p.x());
    const float y = float(p.y());
    if (!Contains(mPreview, x, y))
        return 0;
    for (auto cell = mCells.cbegin(); cell != mCells.cend(); ++cell)
        if (Contains(cell.key(), x, y) && cell.value().channel != 0)
            return cell.value().channel;
    return 0;
}

UIntList StimEditGL::PreviewsInRect(TRect r) const
{
    UIntList channels;
    if (!Overlaps(r, mPreview))
        return channels;
    for (auto cell = mCells.cbegin(); cell != mCells.cend(); ++cell)
        if (Overlaps(r, cell.key()))
            channels.append(cell.value().channel);
    return channels;
}

void StimEditGL::mousePressEvent(QMouseEvent* event)
{
    if (event->buttons() & Qt::RightButton)
        return;
    mPressPt = QPoint(event->x(), height() - event->y());
    const float x = float(mPressPt.x());
    const float y = float(mPressPt.y());
    // The buttons answer whether they are drawn or not.
    for (int s = 0; s < ScaleCount; ++s) {
        // Minus widens the span (the next, larger entry), plus narrows it.
        if (Contains(mScaleCtrls[s].minus, x, y))
            ShiftScale(Scale(s), 1);
        if (Contains(mScaleCtrls[s].plus, x, y))
            ShiftScale(Scale(s), -1);
    }
    const Qt::KeyboardModifiers mods = event->modifiers();
    const unsigned int channel = PreviewAtMouse(mPressPt);
    if (mods & (Qt::ShiftModifier | Qt::ControlModifier)) {
        if ((mods & Qt::ControlModifier) && channel != 0) {
            ToggleSelected(channel);
            mRedrawRequested = true;
        }
    } else if (channel != 0) {
        SetSelected(channel);
        mRedrawRequested = true;
    }
}

void StimEditGL::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton) || (event->modifiers() & Qt::ControlModifier))
        return;
    const QPoint p(event->x(), height() - event->y());
    const TRect band(float(std::min(mPressPt.x(), p.x())), float(std::min(mPressPt.y(), p.y())),
                     float(std::max(mPressPt.x(), p.x())), float(std::max(mPressPt.y(), p.y())));
    const UIntList channels = PreviewsInRect(band);
    if (channels.isEmpty() || channels == mSelection)
        return;
    SetSelected(channels);
    mRedrawRequested = true;
}

void StimEditGL::keyPressEvent(QKeyEvent* event)
{
    const Qt::KeyboardModifiers mods = event->modifiers();
    switch (event->key()) {
    case Qt::Key_A:
        if (mods & Qt::ControlModifier)
            SelectItems(mItems);
        break;
    case Qt::Key_Escape:
        SelectItems(QList<StimItem>());
        break;
    case Qt::Key_Up:
        ModSelection(-1, mods);
        break;
    case Qt::Key_Down:
        ModSelection(1, mods);
        break;
    default:
        break;
    }
    CorvaneGLWidget::keyPressEvent(event);
}

void StimEditGL::ModSelection(int direction, Qt::KeyboardModifiers modifiers)
{
    const UIntList channels = Channels();
    if (channels.isEmpty())
        return;
    const int count = channels.size();
    int target = direction > 0 ? 0 : count - 1;
    if (!mSelection.isEmpty()) {
        const int i = channels.indexOf(mSelection.last());
        target = direction > 0 ? std::min(i + 1, count - 1) : std::max(i - 1, 0);
    }
    if (!(modifiers & Qt::ShiftModifier)) {
        SetSelected(channels.at(target));
    } else {
        UIntList selection = mSelection;
        if (selection.isEmpty()) {
            selection.append(channels.at(target));
        } else {
            // The selection grows away from its first channel; a key the
            // other way takes its last channel back.
            const bool growsDown = selection.size() == 1
                                       ? direction > 0
                                       : channels.indexOf(selection.last()) > channels.indexOf(selection.first());
            if (growsDown != (direction > 0))
                selection.removeLast();
            else
                selection.append(channels.at(target));
        }
        SetSelected(selection);
    }
    mRedrawRequested = true;
}

void StimEditGL::wheelEvent(QWheelEvent* event)
{
    // Qt turns a vertical wheel into a horizontal one while Alt is held.
    const QPoint angle = event->angleDelta();
    const int delta = angle.y() != 0 ? angle.y() : angle.x();
    // One notch (120 eighths of a degree) away from the user narrows by one
    // step, toward the user widens; less than a notch does nothing.
    const int n = int(std::trunc(std::trunc(delta * -0.125) / 15.0));
    const QPointF pos = event->position();
    const float x = float(pos.x());
    const float y = float(height() - pos.y());
    const Qt::KeyboardModifiers mods = event->modifiers();
    if (Contains(mWave, x, y)) {
        if (mods & Qt::ShiftModifier)
            ShiftScale(WaveTime, n);
        else if (mods & Qt::AltModifier)
            ShiftScale(WaveAmp, n);
    } else if (Contains(mPeriod, x, y)) {
        if (mods & Qt::ShiftModifier)
            ShiftScale(PeriodTime, n);
    } else if (Contains(mTrain, x, y)) {
        if (mods & Qt::ShiftModifier)
            ShiftScale(TrainTime, n);
    }
    mRedrawRequested = true;
}
