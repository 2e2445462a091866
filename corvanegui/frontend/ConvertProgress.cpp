#include "ConvertProgress.h"

#include "ui_ConvertProgress.h"

#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

ConvertProgress::ConvertProgress(QWidget* parent) : QDialog(parent), mUi(new Ui_ConvertProgress)
{
    mUi->setupUi(this);
    // The form places its parts by hand, the box taller than the window and
    // the text in a line of fixed width: a path of a few dozen characters or
    // a second line was cut. Laid out, the window keeps its size and grows
    // for a longer text.
    auto* box = new QVBoxLayout(mUi->groupBox);
    box->setContentsMargins(10, 12, 10, 12);
    box->setSpacing(12);
    box->addWidget(mUi->label, 1);
    box->addWidget(mUi->progressBar);
    auto* window = new QVBoxLayout(this);
    window->setContentsMargins(10, 10, 11, 10);
    window->addWidget(mUi->groupBox);
    setMinimumSize(size());
    SetContinuous();
}

ConvertProgress::~ConvertProgress()
{
    delete mUi;
}

void ConvertProgress::SetContinuous()
{
    mUi->progressBar->setRange(0, 0);
    update();
}

void ConvertProgress::SetMinMaxPercent(int lowest, int highest)
{
    mMinPercent = lowest;
    mMaxPercent = highest;
    mUi->progressBar->setRange(lowest, highest);
    update();
}

void ConvertProgress::SetPercent(int percent)
{
    // Until a range is given both bounds are 0, so the busy bar stays busy.
    if (percent < mMinPercent)
        percent = mMinPercent;
    if (percent > mMaxPercent)
        percent = mMaxPercent;
    mUi->progressBar->setValue(percent);
    update();
}

void ConvertProgress::SetStatusText(QString text)
{
    // As wide as the longest line needs, up to the screen's width; a longer
    // line wraps between its words.
    QLabel* label = mUi->label;
    const QScreen* s = screen();
    const int widest = s ? s->availableGeometry().width() - 40 : 800;
    const int chrome = width() - label->width();
    int need = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
        need = qMax(need, label->fontMetrics().horizontalAdvance(line) + 2 * label->margin() + 2);
    const bool wrap = need + chrome > widest;
    label->setWordWrap(wrap);
    label->setText(text);
    // Wider and taller for a longer text, never smaller.
    const int w = qMax(width(), qMin(need + chrome, widest));
    const int h = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(w) : sizeHint().height();
    resize(w, qMax(height(), h));
}

void ConvertProgress::SetStatusTitle(QString title)
{
    mUi->groupBox->setTitle(title);
}

void ConvertProgress::PlaceClear(QWidget* box) const
{
    if (!box || !isVisible())
        return;
    box->ensurePolished();
    box->adjustSize();
    const QRect mine = frameGeometry();
    QRect r(QPoint(0, 0), box->frameGeometry().size());
    const QScreen* s = screen();
    const QRect room = s ? s->availableGeometry() : QRect();
    const int gap = 8;
    const int centre = mine.center().x() - r.width() / 2;
    const QPoint tries[] = {{centre, mine.bottom() + 1 + gap},
                            {centre, mine.top() - gap - r.height()},
                            {mine.right() + 1 + gap, mine.top()},
                            {mine.left() - gap - r.width(), mine.top()}};
    QPoint at = tries[0];
    for (const QPoint& p : tries) {
        r.moveTopLeft(p);
        if (room.isEmpty() || room.contains(r)) {
            at = p;
            break;
        }
    }
    box->move(at);
}
