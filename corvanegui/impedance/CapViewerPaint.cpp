// CapViewer: painting the head map. The normalised layout (-0.25..0.25)
// is mapped onto a square of side min(width, height) centred in the widget.
//
// Layouts come from outside (labels, files) and may hold values that are
// not numbers, infinities, or numbers near the float limit, and a head may
// be too flat for its side noses (whose offsets then need the root of a
// negative number). Every pixel value is therefore converted to int only
// when it is finite and within int's range, rectangles only when their far
// edges are too; a disc, a text or a line that cannot be placed is left
// out and the rest is drawn.
#include "CapViewer.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Nose size as a fraction of the horizontal semi-axis.
constexpr float kNose = 0.075f;

// Smallest font pixel size of a disc's text, and its size per pixel of
// radius above that.
constexpr int kMinFontPixels = 8;
constexpr float kFontPerRadius = 0.6f;

// A text line's backing: its margin around the line, and how far inside the
// disc's outline it reaches (over the outline, under the text).
constexpr qreal kBackingMargin = 2.0;
constexpr qreal kDiscEdge = 2.0;

bool InIntRange(double v)
{
    return v > double(std::numeric_limits<int>::min()) - 1.0 && v < double(std::numeric_limits<int>::max()) + 1.0;
}

// Truncation toward zero of a finite value within int's range.
bool Trunc(double v, int* out)
{
    if (!InIntRange(v))
        return false;
    *out = int(v);
    return true;
}

bool Fits(qint64 v)
{
    return v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max();
}

// A rectangle whose corners all lie within int's range.
bool Rect(qint64 left, qint64 top, qint64 width, qint64 height, QRect* out)
{
    if (!Fits(left) || !Fits(top) || !Fits(width) || !Fits(height) || !Fits(left + width) || !Fits(top + height))
        return false;
    *out = QRect(int(left), int(top), int(width), int(height));
    return true;
}

// A line between two points given as pixel values, when all four convert.
void Line(QPainter& painter, double x1, double y1, double x2, double y2)
{
    int a = 0, b = 0, c = 0, d = 0;
    if (Trunc(x1, &a) && Trunc(y1, &b) && Trunc(x2, &c) && Trunc(y2, &d))
        painter.drawLine(a, b, c, d);
}

QString ResultText(float value)
{
    if (value < 0.0f)
        return QStringLiteral("---");
    if (ImpedanceColor::IsOpen(value))
        return QStringLiteral("OPEN");
    if (ImpedanceColor::IsTooLow(value))
        return QStringLiteral("Low");
    if (ImpedanceColor::IsTooHigh(value))
        return QStringLiteral("High");
    return QString::number(double(value), 'f', 2);
}

} // namespace

void CapViewer::paintEvent(QPaintEvent* event)
{
    paintEventNormalized(event);
}

void CapViewer::paintEventNormalized(QPaintEvent*)
{
    if (mData.electrodes.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const float cx = float(width()) / 2.0f;
    const float cy = float(height()) / 2.0f;
    const float S = std::min(4.0f * cx, 4.0f * cy);
    DrawHeadEllipses(painter, S, S, int(cx), int(cy));

    QFont font = painter.font();
    for (auto it = mData.electrodes.constBegin(); it != mData.electrodes.constEnd(); ++it)
        PaintElectrode(painter, font, it.key(), it.value(), S, cx, cy);
}

void CapViewer::PaintElectrode(QPainter& painter, QFont& font, const QString& label, const CapElectrodeInfo& e,
                               float S, float cx, float cy)
{
    int px = 0, py = 0, ir = 0;
    const float rr = e.radius * S;
    if (!Trunc(e.x * S + cx, &px) || !Trunc(e.y * S + cy, &py) || !Trunc(rr, &ir))
        return;
    painter.setPen(e.borderColor);
    painter.setBrush(QBrush(e.backColor, Qt::SolidPattern));
    QRect disc;
    if (Rect(qint64(px) - ir, qint64(py) - ir, 2 * qint64(ir), 2 * qint64(ir), &disc))
        painter.drawEllipse(disc);

    int left = 0, top = 0, side = 0, fontPixels = 0;
    if (!Trunc(float(px) - 2.0f * rr, &left) || !Trunc(float(py) - 2.0f * rr, &top) || !Trunc(4.0f * rr, &side) ||
        !Trunc(kFontPerRadius * rr, &fontPixels))
        return;
    QRect square;
    if (!Rect(left, top, side, side, &square))
        return;
    font.setPixelSize(std::max(kMinFontPixels, fontPixels));
    painter.setFont(font);
    const int flags = Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextWordWrap;
    const QString value = ResultText(e.value);
    const QString text = label + QLatin1Char('\n') + value;
    BackTextLines(painter, e, square, flags, {label, value}, QPointF(px, py), ir);
    painter.setPen(e.textColor);
    painter.drawText(square, flags, text);
}

void CapViewer::BackTextLines(QPainter& painter, const CapElectrodeInfo& e, const QRect& square, int flags,
                              const QStringList& lines, const QPointF& centre, int ir)
{
    // The text square is twice the disc's diameter, so a line wider than
    // the disc (a three-digit value already) runs off it onto whatever lies
    // beside: white digits on a light head, dark ones on a dark neighbour.
    // Such a line gets a backing in the disc's own colour, opaque, so that
    // every character stands on the colour its text colour was chosen for;
    // the disc itself is left as drawn.
    if (!e.backColor.isValid() || lines.isEmpty())
        return;
    const QFontMetrics metrics = painter.fontMetrics();
    const QRect block = painter.boundingRect(square, flags, lines.join(QLatin1Char('\n')));
    const qreal lineHeight = metrics.height();
    const qreal inner = std::max(0.0, qreal(ir) - kDiscEdge);
    QPainterPath disc;
    disc.addEllipse(centre, inner, inner);
    QColor fill = e.backColor;
    fill.setAlpha(255);
    for (int i = 0; i < lines.size(); ++i) {
        const qreal width = metrics.horizontalAdvance(lines[i]);
        // Lines stack from the block's top, the last one ends at its bottom.
        const qreal top = i + 1 == lines.size() ? block.bottom() + 1 - lineHeight : block.top() + i * lineHeight;
        const QRectF box = QRectF(square.x() + (square.width() - width) / 2.0, top, width, lineHeight)
                               .adjusted(-kBackingMargin, -kBackingMargin, kBackingMargin, kBackingMargin);
        bool onDisc = true;
        for (const QPointF& corner : {box.topLeft(), box.topRight(), box.bottomLeft(), box.bottomRight()}) {
            const QPointF d = corner - centre;
            onDisc = onDisc && d.x() * d.x() + d.y() * d.y() <= inner * inner;
        }
        if (onDisc)
            continue;
        QPainterPath backing;
        backing.addRect(box);
        painter.fillPath(backing.subtracted(disc), fill);
    }
}

void CapViewer::DrawHeadEllipses(QPainter& painter, float scaleX, float scaleY, int centreX, int centreY)
{
    for (const CapHeadData& head : qAsConst(mData.heads)) {
        painter.setPen(QColor(0, 0, 0, 255));
        painter.setBrush(Qt::NoBrush);
        const float hx = head.x * scaleX + float(centreX);
        const float hy = head.y * scaleY + float(centreY);
        const float rw = head.width * scaleX;
        const float rh = head.height * scaleY;
        int ix = 0, iy = 0, irw = 0, irh = 0;
        const bool haveX = Trunc(hx, &ix);
        const bool haveY = Trunc(hy, &iy);
        QRect outline;
        if (haveX && haveY && Trunc(rw, &irw) && Trunc(rh, &irh) &&
            Rect(qint64(ix) - irw, qint64(iy) - irh, 2 * qint64(irw), 2 * qint64(irh), &outline))
            painter.drawEllipse(outline);

        const QString options = head.options.toUpper();
        if (options.contains(QLatin1Char('H')) && haveY)
            Line(painter, hx - rw, iy, hx + rw, iy);
        if (options.contains(QLatin1Char('V')) && haveX)
            Line(painter, ix, hy + rh, ix, hy - rh);
        // A head without width or height has no place for a nose.
        if (rw == 0.0f || rh == 0.0f)
            continue;
        const float n = kNose * rw;
        const float bx = std::sqrt(rw * rw - n * n * rw * rw / (rh * rh));
        const float by = std::sqrt(rh * rh - n * n * rh * rh / (rw * rw));
        if (options.contains(QLatin1Char('R')) && haveY) {
            Line(painter, hx + rw + n, iy, hx + bx, hy + n);
            Line(painter, hx + rw + n, iy, hx + bx, hy - n);
        }
        if (options.contains(QLatin1Char('L')) && haveY) {
            Line(painter, hx - rw - n, iy, hx - bx, hy + n);
            Line(painter, hx - rw - n, iy, hx - bx, hy - n);
        }
        if (options.contains(QLatin1Char('U')) && haveX) {
            Line(painter, ix, hy - rh - n, hx + n, hy - by);
            Line(painter, ix, hy - rh - n, hx - n, hy - by);
        }
        if (options.contains(QLatin1Char('D')) && haveX) {
            Line(painter, ix, hy + rh + n, hx + n, hy + by);
            Line(painter, ix, hy + rh + n, hx - n, hy + by);
        }
    }
}
