/*
 * Turns one line of an icon list into a picture. Parse() fills an IconEntry, and Draw() looks its
 * glyph word up in Table() and runs the matching function on a 100 x 100 canvas scaled and centred
 * in the icon. "picture" and "logo" bypass the table because they work in real pixels, and "pulse"
 * and "blink" are animations that Frames() renders. The glyph functions change the painter's pen,
 * brush and sometimes its transform without restoring them, which works because each image gets
 * its own painter.
 */
#include "IconPainter.h"

#include <QFont>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QtMath>

#include <functional>

namespace {

// Glyphs are drawn on a 100 x 100 canvas and scaled to the icon's size;
// wide or tall icons keep the glyph's aspect and centre it.
using GlyphFn = std::function<void(QPainter&, const IconEntry&)>;

// The width is in canvas units and scales with the icon: 16 units on a 32-pixel icon come out
// about 5 pixels wide. The round cap also matters for drawPoint(), which several glyphs use to get
// round dots.
QPen Pen(const QColor& c, qreal w)
{
    QPen p(c, w);
    p.setCapStyle(Qt::RoundCap);
    p.setJoinStyle(Qt::RoundJoin);
    return p;
}

// Glyphs that use this are drawn pointing right. The y axis points down, so positive angles turn
// clockwise and "down" is 90. A missing or unknown first argument gives 0, which leaves the glyph
// pointing right.
int Rotation(const IconEntry& s)
{
    const QString d = s.args.value(0);
    if (d == QLatin1String("left"))
        return 180;
    if (d == QLatin1String("up"))
        return 270;
    if (d == QLatin1String("down"))
        return 90;
    return 0;
}

// Parse() splits on spaces, so an underscore stands for a space inside one argument: "Wave_Lens"
// and "2" give "Wave Lens 2". The text takes in all arguments from the given index, keywords
// included.
QString Text(const IconEntry& s, int from = 0)
{
    return s.args.mid(from).join(QLatin1Char(' ')).replace(QLatin1Char('_'), QLatin1Char(' '));
}

// Turns about the canvas centre (50, 50) instead of the origin. The transform stays in force for
// everything drawn afterwards, so call it before drawing.
void Rotate(QPainter& p, int deg)
{
    p.translate(50, 50);
    p.rotate(deg);
    p.translate(-50, -50);
}

void Arrow(QPainter& p, const IconEntry& s)
{
    Rotate(p, Rotation(s));
    p.setPen(Qt::NoPen);
    p.setBrush(s.color);
    p.drawPolygon(QPolygonF({{12, 38}, {55, 38}, {55, 18}, {90, 50}, {55, 82}, {55, 62}, {12, 62}}));
}

void DoubleArrow(QPainter& p, const IconEntry& s)
{
    Rotate(p, Rotation(s));
    p.setPen(Qt::NoPen);
    p.setBrush(s.color);
    p.drawPolygon(QPolygonF({{10, 15}, {48, 50}, {10, 85}}));
    p.drawPolygon(QPolygonF({{50, 15}, {88, 50}, {50, 85}}));
}

void Triangle(QPainter& p, const IconEntry& s)
{
    Rotate(p, Rotation(s));
    p.setPen(Qt::NoPen);
    p.setBrush(s.color);
    p.drawPolygon(QPolygonF({{25, 10}, {85, 50}, {25, 90}}));
}

void Dot(QPainter& p, const IconEntry& s)
{
    p.setPen(Pen(s.color.darker(140), 4));
    p.setBrush(s.color);
    p.drawEllipse(QPointF(50, 50), 42, 42);
}

void Ring(QPainter& p, const IconEntry& s)
{
    p.setPen(Pen(s.color, 10));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(50, 50), 36, 36);
}

void Plus(QPainter& p, const IconEntry& s)
{
    p.setPen(Pen(s.color, 16));
    p.drawLine(QPointF(50, 18), QPointF(50, 82));
    p.drawLine(QPointF(18, 50), QPointF(82, 50));
}

void Minus(QPainter& p, const IconEntry& s)
{
    p.setPen(Pen(s.color, 16));
    p.drawLine(QPointF(18, 50), QPointF(82, 50));
}

void Cross(QPainter& p, const IconEntry& s)
{
    p.setPen(Pen(s.color, 14));
    p.drawLine(QPointF(22, 22), QPointF(78, 78));
    p.drawLine(QPointF(78, 22), QPointF(22, 78));
}

void Check(QPainter& p, const IconEntry& s)
{
    p.setPen(Pen(s.color, 14));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF({{18, 52}, {42, 76}, {84, 24}}));
}

void Stop(QPainter& p, const IconEntry& s)
{
    p.setPen(Pen(s.color.darker(140), 3));
    p.setBrush(s.color);
    p.drawRoundedRect(QRectF(20, 20, 60, 60), 6, 6);
}

void Pause(QPainter& p, const IconEntry& s)
{
    p.setPen(Pen(s.color.darker(140), 3));
    p.setBrush(s.color);
    p.drawRoundedRect(QRectF(22, 18, 20, 64), 4, 4);
    p.drawRoundedRect(QRectF(58, 18, 20, 64), 4, 4);
}

void Play(QPainter& p, const IconEntry& s)
{
    p.setPen(Pen(s.color.darker(140), 3));
    p.setBrush(s.color);
    p.drawPolygon(QPolygonF({{26, 15}, {84, 50}, {26, 85}}));
}

// The gradient's centre lies up and to the left of the disc's centre, which puts the highlight
// there and makes the disc look like a lit ball.
void Record(QPainter& p, const IconEntry& s)
{
    QRadialGradient g(QPointF(40, 38), 50);
    g.setColorAt(0, s.color.lighter(160));
    g.setColorAt(1, s.color);
    p.setPen(Pen(s.color.darker(160), 4));
    p.setBrush(g);
    p.drawEllipse(QPointF(50, 50), 36, 36);
}

void Gear(QPainter& p, const IconEntry& s)
{
    p.setPen(Qt::NoPen);
    p.setBrush(s.color);
    QPainterPath path;
    const int teeth = 8;
    for (int i = 0; i < teeth * 2; ++i) {
        // The circle is cut into 16 steps of 22.5 degrees, with radius 44 on even steps and 34 on
        // odd ones. Each step starts at the angle where the last one ended but at the other
        // radius, so the joining line forms the side of a tooth.
        const qreal a0 = M_PI * 2 * i / (teeth * 2);
        const qreal a1 = M_PI * 2 * (i + 1) / (teeth * 2);
        const qreal r = (i % 2) ? 34 : 44;
        const QPointF p0(50 + r * qCos(a0), 50 + r * qSin(a0));
        const QPointF p1(50 + r * qCos(a1), 50 + r * qSin(a1));
        if (i == 0)
            path.moveTo(p0);
        else
            path.lineTo(p0);
        path.lineTo(p1);
    }
    path.closeSubpath();
    // The hub is a second outline inside the first, and the odd-even rule turns it into a hole.
    path.addEllipse(QPointF(50, 50), 14, 14);
    path.setFillRule(Qt::OddEvenFill);
    p.drawPath(path);
}

void Folder(QPainter& p, const IconEntry& s)
{
    p.setPen(Pen(s.color.darker(150), 3));
    p.setBrush(s.color.lighter(115));
    p.drawPolygon(QPolygonF({{8, 22}, {38, 22}, {46, 30}, {92, 30}, {92, 82}, {8, 82}}));
    p.setBrush(s.color);
    p.drawRect(QRectF(8, 40, 84, 42));
    // "remote" counts just as the first argument here, whereas the "broken" marks of other glyphs
    // are found at any position.
    if (s.args.value(0) == QLatin1String("remote")) {
        p.setPen(Pen(Qt::white, 5));
        p.drawLine(QPointF(50, 48), QPointF(50, 74));
        p.drawLine(QPointF(36, 74), QPointF(64, 74));
    }
}

void Document(QPainter& p, const IconEntry& s)
{
    p.setPen(Pen(s.color.darker(160), 3));
    p.setBrush(Qt::white);
    p.drawPolygon(QPolygonF({{20, 8}, {64, 8}, {82, 26}, {82, 92}, {20, 92}}));
    p.setPen(Pen(s.color, 5));
    // Draws four text lines, at y 36, 48, 60 and 72; the next would be 84, past the limit.
    for (int y = 36; y <= 76; y += 12)
        p.drawLine(QPointF(30, y), QPointF(72, y));
}

void Save(QPainter& p, const IconEntry& s)
{
    p.setPen(Pen(s.color.darker(160), 3));
    p.setBrush(s.color);
    p.drawPolygon(QPolygonF({{12, 12}, {76, 12}, {88, 24}, {88, 88}, {12, 88}}));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(26, 12, 44, 26));
    p.drawRect(QRectF(24, 54, 52, 34));
}

void Search(QPainter& p, const IconEntry& s)
{
    p.setPen(Pen(s.color, 10));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(42, 42), 24, 24);
    p.setPen(Pen(s.color, 16));
    p.drawLine(QPointF(60, 60), QPointF(84, 84));
}

// Shared by the info, help and warning marks. The font size is in canvas units, so the mark scales
// with the icon. In the triangle the text box runs from y 22 to 92 instead of 0 to 100, which
// lowers the mark into the wide part of the shape.
void Badge(QPainter& p, const QColor& c, const QString& mark, bool triangle = false)
{
    p.setPen(Pen(c.darker(140), 4));
    p.setBrush(c);
    if (triangle)
        p.drawPolygon(QPolygonF({{50, 8}, {94, 88}, {6, 88}}));
    else
        p.drawEllipse(QPointF(50, 50), 44, 44);
    QFont f;
    f.setPixelSize(triangle ? 56 : 64);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRectF(0, triangle ? 22 : 0, 100, triangle ? 70 : 100), Qt::AlignCenter, mark);
}

void Info(QPainter& p, const IconEntry& s) { Badge(p, s.color, QStringLiteral("i")); }
void Help(QPainter& p, const IconEntry& s) { Badge(p, s.color, QStringLiteral("?")); }
void Warn(QPainter& p, const IconEntry& s) { Badge(p, s.color, QStringLiteral("!"), true); }

void Error(QPainter& p, const IconEntry& s)
{
    p.setPen(Pen(s.color.darker(140), 4));
    p.setBrush(s.color);
    p.drawEllipse(QPointF(50, 50), 44, 44);
    p.setPen(Pen(Qt::white, 12));
    p.drawLine(QPointF(32, 32), QPointF(68, 68));
    p.drawLine(QPointF(68, 32), QPointF(32, 68));
}

void Bubble(QPainter& p, const IconEntry& s)
{
    p.setPen(Pen(s.color.darker(140), 4));
    p.setBrush(s.color);
    QPainterPath path;
    // The tail starts at y 68, inside the box that ends at 70. simplified() merges the two
    // outlines into one, so no border line is drawn across the place where they meet.
    path.addRoundedRect(QRectF(8, 14, 84, 56), 14, 14);
    path.moveTo(28, 68);
    path.lineTo(22, 90);
    path.lineTo(48, 68);
    p.drawPath(path.simplified());
    p.setPen(Pen(Qt::white, 6));
    for (int x = 30; x <= 70; x += 20)
        p.drawPoint(QPointF(x, 42));
    // Any argument at all, whatever its text, adds the red dot in the corner.
    if (!s.args.isEmpty()) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(220, 40, 40));
        p.drawEllipse(QPointF(82, 18), 14, 14);
    }
}

// A rack unit with a display strip and status lights; "broken" adds a red
// slash, "nuvar" (wide icons) a second, smaller box beside it.
void Instrument(QPainter& p, const IconEntry& s)
{
    // The second box for "nuvar" is not drawn here: Draw() calls this function again with a
    // shifted and smaller canvas. Keep the painter's transform unchanged in this function, since
    // that second call builds on it.
    p.setPen(Pen(s.color.darker(170), 3));
    p.setBrush(s.color);
    p.drawRoundedRect(QRectF(8, 24, 84, 52), 6, 6);
    p.setBrush(s.color.lighter(150));
    p.drawRect(QRectF(16, 34, 44, 14));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(90, 220, 90));
    p.drawEllipse(QPointF(72, 41), 5, 5);
    p.setBrush(QColor(240, 200, 60));
    p.drawEllipse(QPointF(84, 41), 5, 5);
    p.setPen(Pen(s.color.darker(200), 3));
    for (int x = 18; x <= 82; x += 8)
        p.drawLine(QPointF(x, 60), QPointF(x, 68));
    if (s.args.contains(QStringLiteral("broken"))) {
        p.setPen(Pen(QColor(210, 30, 30), 8));
        p.drawLine(QPointF(14, 86), QPointF(86, 14));
    }
}

void FrontEnd(QPainter& p, const IconEntry& s)
{
    p.setPen(Pen(s.color.darker(170), 3));
    p.setBrush(s.color);
    p.drawRoundedRect(QRectF(22, 14, 56, 60), 6, 6);
    p.setPen(Pen(s.color.darker(200), 5));
    for (int x = 30; x <= 70; x += 10)
        p.drawLine(QPointF(x, 74), QPointF(x, 90));
    if (s.args.contains(QStringLiteral("broken"))) {
        p.setPen(Pen(QColor(210, 30, 30), 8));
        p.drawLine(QPointF(14, 86), QPointF(86, 14));
    }
}

void Network(QPainter& p, const IconEntry& s)
{
    const QPointF a(50, 20), b(20, 78), c(80, 78);
    // The lines go first so that the discs cover their ends.
    p.setPen(Pen(s.color.darker(130), 6));
    p.drawLine(a, b);
    p.drawLine(a, c);
    p.drawLine(b, c);
    p.setPen(Pen(s.color.darker(160), 3));
    p.setBrush(s.color);
    for (const QPointF& pt : {a, b, c})
        p.drawEllipse(pt, 14, 14);
}

// The two-way synchronisation mark of the top bar: two linked squares;
// "broken" parts them with a red gap.
void Sync(QPainter& p, const IconEntry& s)
{
    const bool broken = s.args.contains(QStringLiteral("broken"));
    p.setPen(Pen(s.color.darker(150), 3));
    p.setBrush(s.color);
    p.drawRoundedRect(QRectF(6, 30, 34, 40), 5, 5);
    p.drawRoundedRect(QRectF(60, 30, 34, 40), 5, 5);
    p.setPen(Pen(broken ? QColor(210, 30, 30) : s.color.darker(130), 8));
    if (broken) {
        p.drawLine(QPointF(40, 50), QPointF(46, 50));
        p.drawLine(QPointF(54, 50), QPointF(60, 50));
    } else {
        p.drawLine(QPointF(40, 50), QPointF(60, 50));
    }
    // The arguments double as the caption of the left square. With "broken" among them the caption
    // is left out, or the keyword itself would be printed.
    if (!Text(s).isEmpty() && !broken) {
        QFont f;
        f.setPixelSize(30);
        f.setBold(true);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(QRectF(6, 30, 34, 40), Qt::AlignCenter, Text(s));
    }
}

void Link(QPainter& p, const IconEntry& s)
{
    const bool broken = s.args.contains(QStringLiteral("broken"));
    p.setPen(Pen(s.color, 10));
    p.setBrush(Qt::NoBrush);
    p.save();
    p.translate(50, 50);
    p.rotate(-45);
    // The corner radius 14 is half the height of 28, which makes each link a pill. Whole links
    // meet at x 0; broken ones end at -8 and start at 8. These coordinates are relative to the
    // centre, after the move and the turn by 45 degrees.
    p.drawRoundedRect(QRectF(broken ? -48 : -40, -14, 40, 28), 14, 14);
    p.drawRoundedRect(QRectF(broken ? 8 : 0, -14, 40, 28), 14, 14);
    p.restore();
}

void Pencil(QPainter& p, const IconEntry& s)
{
    p.setPen(Pen(s.color.darker(160), 3));
    p.setBrush(s.color);
    p.drawPolygon(QPolygonF({{70, 10}, {90, 30}, {36, 84}, {12, 90}, {18, 64}}));
}

void Curve(QPainter& p, const IconEntry& s)
{
    const bool redo = s.args.value(0) == QLatin1String("redo");
    if (redo) {
        // Mirrors the canvas so that x becomes 100 - x: the arrow tip at x 10 lands at 90. Redo is
        // thus the undo drawing flipped, and a change to the shape below affects both.
        p.translate(100, 0);
        p.scale(-1, 1);
    }
    p.setPen(Pen(s.color, 10));
    p.setBrush(Qt::NoBrush);
    QPainterPath path;
    path.moveTo(26, 40);
    path.cubicTo(50, 18, 90, 30, 82, 78);
    p.drawPath(path);
    p.setPen(Qt::NoPen);
    p.setBrush(s.color);
    p.drawPolygon(QPolygonF({{10, 46}, {40, 22}, {40, 58}}));
}

void Refresh(QPainter& p, const IconEntry& s)
{
    if (s.args.contains(QStringLiteral("flipped"))) {
        p.translate(100, 0);
        p.scale(-1, 1);
    }
    p.setPen(Pen(s.color, 10));
    p.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. The arc
    // runs from 30 to 310 degrees, and the arrowhead below sits at its 30-degree end.
    p.drawArc(QRectF(18, 18, 64, 64), 30 * 16, 280 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(s.color);
    p.drawPolygon(QPolygonF({{66, 8}, {90, 30}, {60, 38}}));
}

void Grid(QPainter& p, const IconEntry& s)
{
    p.setPen(Pen(s.color.darker(150), 3));
    p.setBrush(s.color.lighter(130));
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            p.drawRect(QRectF(10 + c * 28, 10 + r * 28, 24, 24));
}

void Raster(QPainter& p, const IconEntry& s)
{
    p.setPen(Pen(s.color, 5));
    // The uneven x positions are shared by the four rows. Leaving out marks where (i + r) is a
    // multiple of 3 makes the rows differ: row 0 skips marks 0, 3 and 6, row 1 skips 2 and 5.
    const int xs[] = {14, 22, 40, 47, 63, 80, 86};
    for (int r = 0; r < 4; ++r)
        for (int i = 0; i < 7; ++i)
            if ((i + r) % 3 != 0)
                p.drawLine(QPointF(xs[i], 16 + r * 20), QPointF(xs[i], 28 + r * 20));
}

void Wave(QPainter& p, const IconEntry& s)
{
    p.setPen(Pen(s.color, 7));
    p.setBrush(Qt::NoBrush);
    QPainterPath path;
    path.moveTo(6, 50);
    // One period is 44 units, so the 88 units of width hold two full waves. The minus sign makes
    // the curve start upwards, as y grows downwards: at x 17 it reaches y 20.
    for (int x = 6; x <= 94; x += 2)
        path.lineTo(x, 50 - 30 * qSin((x - 6) * M_PI / 22));
    p.drawPath(path);
}

void Spike(QPainter& p, const IconEntry& s)
{
    p.setPen(Pen(s.color, 7));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF({{6, 56}, {34, 56}, {42, 14}, {52, 86}, {60, 44}, {70, 56}, {94, 56}}));
}

void List(QPainter& p, const IconEntry& s)
{
    p.setPen(Pen(s.color, 9));
    for (int y = 22; y <= 78; y += 18) {
        p.drawPoint(QPointF(16, y));
        p.drawLine(QPointF(32, y), QPointF(86, y));
    }
}

// Draws a head and shoulders around the given point, with k scaling both. The chord spans 180
// degrees in sixteenths, so just the upper half of the ellipse shows. For (38, 56) and k 1 the
// head is centred at y 34 and the shoulders reach from 52 to 80.
void Person(QPainter& p, const QColor& c, QPointF at, qreal k)
{
    p.setPen(Pen(c.darker(150), 3));
    p.setBrush(c);
    p.drawEllipse(at + QPointF(0, -22 * k), 14 * k, 14 * k);
    p.drawChord(QRectF(at.x() - 26 * k, at.y() - 4 * k, 52 * k, 56 * k), 0, 180 * 16);
}

void Users(QPainter& p, const IconEntry& s)
{
    // The paler person at the back must be drawn first, so that the front one overlaps it.
    Person(p, s.color.lighter(130), QPointF(64, 48), 0.9);
    Person(p, s.color, QPointF(38, 56), 1.0);
}

void Shield(QPainter& p, const IconEntry& s)
{
    p.setPen(Pen(s.color.darker(150), 4));
    p.setBrush(s.color);
    QPainterPath path;
    path.moveTo(50, 8);
    path.lineTo(86, 22);
    path.cubicTo(86, 60, 70, 80, 50, 92);
    path.cubicTo(30, 80, 14, 60, 14, 22);
    path.closeSubpath();
    p.drawPath(path);
}

// Two arrows pointing apart ("grow") or together ("shrink"), on the axis
// given by the second word ("h" or "v").
void Resize(QPainter& p, const IconEntry& s)
{
    // Any first word other than "grow" gives the shrinking form, and any second word other than
    // "v" the horizontal one. The arrows are laid out horizontally and turned by 90 degrees for
    // "v".
    const bool grow = s.args.value(0) == QLatin1String("grow");
    if (s.args.value(1) == QLatin1String("v"))
        Rotate(p, 90);
    p.setPen(Qt::NoPen);
    p.setBrush(s.color);
    if (grow) {
        p.drawPolygon(QPolygonF({{6, 50}, {30, 26}, {30, 74}}));
        p.drawPolygon(QPolygonF({{94, 50}, {70, 26}, {70, 74}}));
    } else {
        p.drawPolygon(QPolygonF({{46, 50}, {22, 26}, {22, 74}}));
        p.drawPolygon(QPolygonF({{54, 50}, {78, 26}, {78, 74}}));
    }
    p.setPen(Pen(s.color, 8));
    // Growing arrows share one shaft from 30 to 70. Shrinking ones need two, from the outer edges
    // to the arrowheads, so the second is added below.
    p.drawLine(QPointF(grow ? 30 : 6, 50), QPointF(grow ? 70 : 22, 50));
    if (!grow)
        p.drawLine(QPointF(78, 50), QPointF(94, 50));
}

// A window frame: "collapse" / "expand" / "equal" / "fill" marks.
void Window(QPainter& p, const IconEntry& s)
{
    p.setPen(Pen(s.color.darker(140), 4));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(10, 14, 80, 72));
    p.setBrush(s.color);
    p.drawRect(QRectF(10, 14, 80, 14));
    // "min" is accepted too and draws a short line near the bottom. Any other word, or none,
    // leaves the plain frame with its title bar. "expand" sets no brush of its own, so it is
    // filled with the title bar's colour.
    const QString mode = s.args.value(0);
    p.setPen(Pen(s.color, 6));
    if (mode == QLatin1String("collapse"))
        p.drawLine(QPointF(30, 60), QPointF(70, 60));
    else if (mode == QLatin1String("expand"))
        p.drawRect(QRectF(28, 42, 44, 32));
    else if (mode == QLatin1String("equal")) {
        p.drawLine(QPointF(24, 48), QPointF(76, 48));
        p.drawLine(QPointF(24, 66), QPointF(76, 66));
    } else if (mode == QLatin1String("fill")) {
        p.setBrush(s.color.lighter(140));
        p.drawRect(QRectF(18, 36, 64, 42));
    } else if (mode == QLatin1String("min")) {
        p.drawLine(QPointF(30, 74), QPointF(70, 74));
    }
}

void Clipboard(QPainter& p, const IconEntry& s)
{
    p.setPen(Pen(s.color.darker(160), 3));
    p.setBrush(s.color);
    p.drawRoundedRect(QRectF(18, 14, 64, 78), 6, 6);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(26, 26, 48, 58));
    // The clip comes last because it must cover the top edge of both board and sheet.
    p.setBrush(s.color.darker(140));
    p.drawRoundedRect(QRectF(36, 6, 28, 14), 4, 4);
}

void Monitor(QPainter& p, const IconEntry& s)
{
    p.setPen(Pen(s.color.darker(160), 4));
    // The screen and its green trace keep fixed colours; the entry's colour shows in the stand
    // and, darkened, in the outline.
    p.setBrush(QColor(40, 40, 40));
    p.drawRoundedRect(QRectF(8, 12, 84, 58), 5, 5);
    p.setBrush(s.color);
    p.drawRect(QRectF(40, 70, 20, 10));
    p.drawRect(QRectF(26, 80, 48, 8));
    p.setPen(Pen(QColor(90, 220, 90), 5));
    p.drawPolyline(QPolygonF({{16, 46}, {34, 46}, {42, 26}, {52, 60}, {60, 40}, {84, 40}}));
}

void Colorize(QPainter& p, const IconEntry&)
{
    // The three colours are fixed and the entry's own colour is ignored, though Parse() still
    // demands a valid one. The partial opacity lets the discs blend where they overlap.
    const QColor cs[] = {QColor(220, 60, 60), QColor(60, 170, 60), QColor(60, 90, 220)};
    const QPointF at[] = {{50, 36}, {36, 62}, {64, 62}};
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 3; ++i) {
        QColor c = cs[i];
        c.setAlpha(190);
        p.setBrush(c);
        p.drawEllipse(at[i], 26, 26);
    }
}

void LineColor(QPainter& p, const IconEntry& s)
{
    p.setPen(Pen(s.color, 12));
    p.drawLine(QPointF(12, 80), QPointF(88, 20));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(220, 60, 60));
    p.drawRect(QRectF(12, 12, 30, 30));
}

void Hoop(QPainter& p, const IconEntry& s)
{
    // The trace is a fixed dark grey; the entry's colour applies to the upright bar alone.
    p.setPen(Pen(QColor(60, 60, 60), 6));
    p.drawPolyline(QPolygonF({{6, 60}, {30, 60}, {40, 20}, {52, 84}, {60, 50}, {94, 50}}));
    p.setPen(Pen(s.color, 8));
    p.drawLine(QPointF(36, 30), QPointF(36, 70));
}

void Map(QPainter& p, const IconEntry& s)
{
    p.setPen(Pen(s.color.darker(150), 3));
    p.setBrush(s.color.lighter(150));
    p.drawEllipse(QPointF(50, 54), 38, 42);
    p.setBrush(s.color);
    for (int r = 0; r < 3; ++r)
        for (int c = -1; c <= 1; ++c)
            p.drawEllipse(QPointF(50 + c * 20, 34 + r * 20), 6, 6);
    // The keyword here is "break", not the "broken" that the other glyphs look for.
    if (s.args.contains(QStringLiteral("break"))) {
        p.setPen(Pen(QColor(210, 30, 30), 8));
        p.drawLine(QPointF(14, 86), QPointF(86, 14));
    }
}

// Text in a rounded box, for tool buttons whose best mark is a word.
void Label(QPainter& p, const IconEntry& s)
{
    p.setPen(Pen(s.color.darker(150), 3));
    p.setBrush(s.color.lighter(170));
    p.drawRoundedRect(QRectF(4, 4, 92, 92), 12, 12);
    QFont f;
    // Bold capitals are about 0.75 of the pixel size wide; fit the box.
    f.setPixelSize(qMin(56, int(88 / (0.75 * qMax(1, Text(s).size())))));
    f.setBold(true);
    p.setFont(f);
    p.setPen(s.color.darker(180));
    p.drawText(QRectF(0, 0, 100, 100), Qt::AlignCenter | Qt::TextWordWrap, Text(s));
}

void Clear(QPainter& p, const IconEntry& s)
{
    p.setPen(Pen(s.color.darker(150), 3));
    p.setBrush(s.color.lighter(140));
    p.drawRect(QRectF(12, 12, 76, 76));
    p.setPen(Pen(s.color, 8));
    p.drawLine(QPointF(28, 72), QPointF(72, 28));
}

// Draws nothing, so the icon stays fully transparent. Its table entry is what makes the word
// "blank" valid for Parse() and Draw().
void Blank(QPainter&, const IconEntry&) {}

void Desktop(QPainter& p, const IconEntry& s)
{
    p.setPen(Pen(s.color.darker(160), 4));
    p.setBrush(s.color.lighter(140));
    p.drawRoundedRect(QRectF(8, 12, 84, 62), 5, 5);
    p.setBrush(s.color);
    p.drawRect(QRectF(16, 20, 30, 22));
    p.drawRect(QRectF(52, 36, 32, 28));
    p.drawRect(QRectF(30, 78, 40, 8));
}

// Pictures that stand for a whole program or page: drawn without the
// 100-unit square so that wide and tall ones fill their frame.
void Picture(QPainter& p, const IconEntry& s, const QSize& size)
{
    const QRectF r(0, 0, size.width(), size.height());
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, s.color.lighter(150));
    g.setColorAt(1, s.color);
    p.setPen(Pen(s.color.darker(150), qMax(1.0, size.height() / 40.0)));
    p.setBrush(g);
    // The frame is pulled in by one pixel on each side so that its outline is not cut off at the
    // image edge. Pen width and corner radius follow the height, since nothing is scaled here.
    p.drawRoundedRect(r.adjusted(1, 1, -1, -1), size.height() / 8.0, size.height() / 8.0);
    const QString text = Text(s);
    if (!text.isEmpty()) {
        QFont f;
        f.setBold(true);
        // The size is the smaller of 0.6 of the height and what fits the width at 0.62 of the size
        // per letter. "Lens" on 64 x 64 gives 38 by height and 25 by width, so 25. Very long texts
        // stop shrinking at 6 and can then be wider than the picture.
        f.setPixelSize(qMax(6, int(qMin(size.height() * 0.6, size.width() / (0.62 * text.size())))));
        p.setFont(f);
        p.setPen(s.color.darker(220));
        p.drawText(r, Qt::AlignCenter, text);
    }
}

// Logos: the program's name in the colour given, no frame.
void Logo(QPainter& p, const IconEntry& s, const QSize& size)
{
    // The fallback name also keeps the text length above zero for the division in the font size.
    const QString text = Text(s).isEmpty() ? QStringLiteral("Corvane") : Text(s);
    const QRectF r(0, 0, size.width(), size.height());
    if (size.height() > size.width()) {
        // A tall logo is turned to read from bottom to top. Moving back by the swapped half sizes
        // puts the origin at the corner of a lying box, so 32 x 128 is drawn into as 128 x 32. The
        // box below must swap its sides under the same condition.
        p.translate(size.width() / 2.0, size.height() / 2.0);
        p.rotate(-90);
        p.translate(-size.height() / 2.0, -size.width() / 2.0);
    }
    const QSizeF box = size.height() > size.width() ? QSizeF(size.height(), size.width()) : QSizeF(r.size());
    QFont f;
    f.setBold(true);
    f.setPixelSize(qMax(6, int(qMin(box.height() * 0.8, box.width() / (0.62 * text.size())))));
    p.setFont(f);
    p.setPen(s.color);
    p.drawText(QRectF(QPointF(0, 0), box), Qt::AlignCenter, text);
}

// Built once, on first use. A new glyph needs its entry here, after which Glyphs(), Parse() and
// Draw() all know it. The keys are case-sensitive.
const QHash<QString, GlyphFn>& Table()
{
    static const QHash<QString, GlyphFn> table = {
        {QStringLiteral("arrow"), Arrow},       {QStringLiteral("dblarrow"), DoubleArrow},
        {QStringLiteral("triangle"), Triangle}, {QStringLiteral("dot"), Dot},
        {QStringLiteral("ring"), Ring},         {QStringLiteral("plus"), Plus},
        {QStringLiteral("minus"), Minus},       {QStringLiteral("cross"), Cross},
        {QStringLiteral("check"), Check},       {QStringLiteral("stop"), Stop},
        {QStringLiteral("pause"), Pause},       {QStringLiteral("play"), Play},
        {QStringLiteral("record"), Record},     {QStringLiteral("gear"), Gear},
        {QStringLiteral("folder"), Folder},     {QStringLiteral("document"), Document},
        {QStringLiteral("save"), Save},         {QStringLiteral("search"), Search},
        {QStringLiteral("info"), Info},         {QStringLiteral("help"), Help},
        {QStringLiteral("warn"), Warn},         {QStringLiteral("error"), Error},
        {QStringLiteral("bubble"), Bubble},     {QStringLiteral("instrument"), Instrument},
        {QStringLiteral("frontend"), FrontEnd}, {QStringLiteral("network"), Network},
        {QStringLiteral("sync"), Sync},         {QStringLiteral("link"), Link},
        {QStringLiteral("pencil"), Pencil},     {QStringLiteral("curve"), Curve},
        {QStringLiteral("refresh"), Refresh},   {QStringLiteral("grid"), Grid},
        {QStringLiteral("raster"), Raster},     {QStringLiteral("wave"), Wave},
        {QStringLiteral("spike"), Spike},       {QStringLiteral("list"), List},
        {QStringLiteral("users"), Users},       {QStringLiteral("shield"), Shield},
        {QStringLiteral("resize"), Resize},     {QStringLiteral("window"), Window},
        {QStringLiteral("clipboard"), Clipboard}, {QStringLiteral("monitor"), Monitor},
        {QStringLiteral("colorize"), Colorize}, {QStringLiteral("linecolor"), LineColor},
        {QStringLiteral("hoop"), Hoop},         {QStringLiteral("map"), Map},
        {QStringLiteral("label"), Label},       {QStringLiteral("clear"), Clear},
        {QStringLiteral("blank"), Blank},       {QStringLiteral("desktop"), Desktop},
    };
    return table;
}

} // namespace

QStringList IconPainter::Glyphs()
{
    // Adds the four words that are handled outside the table. Hash keys come in no fixed order,
    // hence the sort.
    QStringList names = Table().keys();
    names << QStringLiteral("picture") << QStringLiteral("logo") << QStringLiteral("pulse") << QStringLiteral("blink");
    names.sort();
    return names;
}

QColor IconPainter::NamedColor(const QString& name)
{
    // The table is asked before Qt, so "green" is the softer (50, 160, 60) and not Qt's own green.
    // Words missing here, such as "navy", still work if QColor knows them.
    static const QHash<QString, QColor> named = {
        {QStringLiteral("blue"), QColor(70, 110, 200)},   {QStringLiteral("lightblue"), QColor(170, 186, 255)},
        {QStringLiteral("gray"), QColor(130, 130, 130)},  {QStringLiteral("grey"), QColor(130, 130, 130)},
        {QStringLiteral("lightgray"), QColor(200, 200, 200)}, {QStringLiteral("dark"), QColor(50, 50, 50)},
        {QStringLiteral("black"), QColor(20, 20, 20)},    {QStringLiteral("white"), QColor(245, 245, 245)},
        {QStringLiteral("red"), QColor(205, 40, 40)},     {QStringLiteral("green"), QColor(50, 160, 60)},
        {QStringLiteral("yellow"), QColor(230, 190, 40)}, {QStringLiteral("orange"), QColor(235, 140, 40)},
        {QStringLiteral("purple"), QColor(140, 70, 180)}, {QStringLiteral("teal"), QColor(40, 150, 150)},
    };
    if (named.contains(name))
        return named.value(name);
    return QColor(name);   // "#rrggbb"; invalid when it is neither
}

// For example, "go 48x24 arrow blue left" gives the name "go", a size of 48 x 24, the glyph
// "arrow" and the one argument "left". A blank line counts as an error, so the caller must drop
// such lines first. The entry is filled before the colour and glyph are checked, so after a false
// result its contents must not be used. Both pointers must be valid.
bool IconPainter::Parse(const QString& line, IconEntry* entry, QString* error)
{
    const QStringList words = line.simplified().split(QLatin1Char(' '));
    if (words.size() < 4) {
        *error = QStringLiteral("expected: name WxH glyph colour [args]");
        return false;
    }
    const QStringList wh = words[1].split(QLatin1Char('x'));
    bool okW = false;
    bool okH = false;
    const int w = wh.value(0).toInt(&okW);
    const int h = wh.value(1).toInt(&okH);
    // The count check rejects sizes such as "16x16x2", whose first two numbers alone would pass. A
    // missing part reads as an empty text, which fails toInt(). Each side must be from 1 to 1024.
    if (wh.size() != 2 || !okW || !okH || w < 1 || h < 1 || w > 1024 || h > 1024) {
        *error = QStringLiteral("bad size [%1]").arg(words[1]);
        return false;
    }
    entry->name = words[0];
    entry->size = QSize(w, h);
    entry->glyph = words[2];
    entry->color = NamedColor(words[3]);
    entry->args = words.mid(4);
    if (!entry->color.isValid()) {
        *error = QStringLiteral("bad colour [%1]").arg(words[3]);
        return false;
    }
    if (!Glyphs().contains(entry->glyph)) {
        *error = QStringLiteral("unknown glyph [%1]").arg(entry->glyph);
        return false;
    }
    return true;
}

bool IconPainter::Draw(const IconEntry& entry, QImage* image, QString* error)
{
    QImage img(entry.size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    if (entry.glyph == QLatin1String("picture")) {
        Picture(p, entry, entry.size);
    } else if (entry.glyph == QLatin1String("logo")) {
        Logo(p, entry, entry.size);
    } else {
        // An unknown word yields an empty function, which tests false. This also happens for
        // "pulse" and "blink": Parse() accepts them, but they have to go to Frames().
        const auto fn = Table().value(entry.glyph);
        if (!fn) {
            *error = QStringLiteral("unknown glyph [%1]").arg(entry.glyph);
            return false;
        }
        const qreal side = qMin(entry.size.width(), entry.size.height());
        // "nuvar" instruments are twice as wide: the instrument and, beside
        // it, a smaller Nuvar unit.
        const bool pair = entry.args.contains(QStringLiteral("nuvar")) && entry.size.width() >= 2 * entry.size.height();
        // Centres the square canvas: a 48 x 24 icon has side 24, so it moves 12 pixels right and
        // scales by 0.24. With a pair, two squares are centred together, which for 64 x 32 means
        // no shift at all.
        p.translate((entry.size.width() - (pair ? 2 : 1) * side) / 2.0, (entry.size.height() - side) / 2.0);
        p.scale(side / 100.0, side / 100.0);
        fn(p, entry);
        if (pair) {
            // These are canvas units of the first glyph, so the small unit covers x 110 to 190 of
            // the 200 available. The step relies on the glyph having left the transform as it was.
            // "broken" stays among the arguments, so both units get the slash.
            p.translate(110, 20);
            p.scale(0.8, 0.8);
            IconEntry nuvar = entry;
            nuvar.color = entry.color.lighter(120);
            nuvar.args.removeAll(QStringLiteral("nuvar"));
            Instrument(p, nuvar);
        }
    }
    // Painting must end before the image is read for the conversion. The caller's image is written
    // on success alone.
    p.end();
    *image = img.convertToFormat(QImage::Format_ARGB32);
    return true;
}

// Gives eight frames for "pulse" and two for any other glyph: a full disc, then an empty frame.
// All have the entry's size, as GifWriter::Encode() requires.
QList<QImage> IconPainter::Frames(const IconEntry& entry)
{
    QList<QImage> frames;
    const int count = entry.glyph == QLatin1String("pulse") ? 8 : 2;
    for (int i = 0; i < count; ++i) {
        QImage img(entry.size, QImage::Format_ARGB32);
        img.fill(Qt::transparent);
        QPainter p(&img);
        // GIF pixels are either opaque or transparent, so smooth edges would be lost in the
        // encoder anyway; without them each pixel is already one or the other.
        p.setRenderHint(QPainter::Antialiasing, false);
        const qreal side = qMin(entry.size.width(), entry.size.height());
        p.translate((entry.size.width() - side) / 2.0, (entry.size.height() - side) / 2.0);
        p.scale(side / 100.0, side / 100.0);
        p.setPen(Qt::NoPen);
        if (entry.glyph == QLatin1String("pulse")) {
            // A red dot that swells and fades back, once per cycle.
            const qreal phase = qSin(M_PI * i / count);
            p.setBrush(i % 2 ? entry.color : entry.color.darker(130));
            p.drawEllipse(QPointF(50, 50), 24 + 20 * phase, 24 + 20 * phase);
        } else if (i == 0) {
            p.setBrush(entry.color);
            p.drawEllipse(QPointF(50, 50), 42, 42);
        }
        frames << img;
    }
    return frames;
}
