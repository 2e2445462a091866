/*
 * Draws a battery gauge laid out on a plane of 65 by 25 units, multiplied by the scale.
 * SetPercent() and OnTimerChange() only store a value and ask for a repaint; paintEvent() clamps
 * it, picks the colour and draws the bar first, so that outline and text lie over it.
 */
#include "BatteryWidget.h"

#include <QPainter>
#include <QPainterPath>

BatteryWidget::BatteryWidget(QString name, float scale) : QWidget(nullptr), mName(std::move(name)), mScale(scale)
{
    // The gauge's size is fixed by its scale; set once here rather than on
    // every paint, where a resize would fight the host layout.
    const int width = int(65 * mScale);
    resize(width, int(25 * mScale));
    setMinimumWidth(width);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::MinimumExpanding);
}

void BatteryWidget::SetPercent(int percent)
{
    mPercent = percent;
    update();
}

void BatteryWidget::OnTimerChange()
{
    mPercent = mPercent >= 100 ? 0 : mPercent + 1;
    update();
}

void BatteryWidget::paintEvent(QPaintEvent* event)
{
    const float s = mScale;
    // Clamped for drawing only; Percent() still returns what was set.
    const int p = qBound(0, mPercent, 100);
    QWidget::paintEvent(event);

    QPainter painter(this);
    QFont font = painter.font();
    // Scales below 0.1 would give a pixel size of 0, which Qt refuses.
    font.setPixelSize(qMax(1, int(10 * s)));
    painter.setFont(font);
    painter.setRenderHint(QPainter::Antialiasing);

    QColor level;
    // 19 is red, 20 and 49 are orange, 50 is green.
    if (p < 20)
        level = QColor(255, 0, 0, 100);
    else if (p < 50)
        level = QColor(255, 128, 0, 100);
    else
        level = QColor(0, 255, 0, 100);

    QPainterPath bar;
    bar.addRoundedRect(QRectF(21 * s, 6 * s, 33 * s * p / 100.0, 12 * s), 4 * s, 4 * s);
    painter.setPen(QPen(level, s));
    painter.fillPath(bar, level);
    painter.drawPath(bar);

    const QColor outline(33, 64, 125, 255);
    const QRectF body(20 * s, 5 * s, 35 * s, 14 * s);
    painter.setPen(QPen(outline, 3 * s));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(body, 4 * s, 4 * s);
    painter.drawRoundedRect(QRectF(55 * s, 12 * s - 3, 3, 6), 2 * s, 2 * s);

    painter.drawText(QRectF(0, 8 * s, 20 * s, 14 * s), Qt::AlignHCenter | Qt::AlignBottom, mName);
    painter.setPen(Qt::black);
    painter.drawText(body, Qt::AlignCenter, QStringLiteral("%1%").arg(p));
}
