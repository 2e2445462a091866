/*
 * Sets a page up once, on demand, and offers a helper that moves a page's content into a scroll
 * area. SetUp runs the subclass's BuildForm, then Start, then the host's styling, so the later
 * steps can count on the form's widgets.
 */
#include "CorvanePage.h"

#include <QBoxLayout>
#include <QScrollArea>
#include <QWidget>

CorvanePage::CorvanePage(CorvanePageHost* host, QWidget* widget, QObject* parent)
    : QObject(parent), mHost(host), mWidget(widget)
{
}

void CorvanePage::SetUp()
{
    if (mSetUp)
        return;
    // Set first: what the start or the host's styling calls back must not
    // set the page up again.
    mSetUp = true;
    BuildForm();
    Start();
    mHost->StylePage(this);
}

// Returns the new inner widget, owned by the scroll area. A layout that is not a box layout counts
// as none, and then nothing is moved.
QWidget* CorvanePage::ScrollContents(QWidget* page, const QString& name)
{
    auto* layout = qobject_cast<QBoxLayout*>(page->layout());
    auto* contents = new QWidget;
    contents->setObjectName(name + QStringLiteral("Contents"));
    auto* inner = new QBoxLayout(layout ? layout->direction() : QBoxLayout::TopToBottom, contents);
    inner->setContentsMargins(0, 0, 0, 0);
    if (layout) {
        inner->setSpacing(layout->spacing());
        while (layout->count() > 0) {
            // Read before takeAt, since removing the item also drops its stretch from the layout.
            const int stretch = layout->stretch(0);
            QLayoutItem* item = layout->takeAt(0);
            if (QWidget* w = item->widget()) {
                inner->addWidget(w, stretch, item->alignment());
                delete item;
            } else {
                // Spacers and nested layouts move whole, and inner takes ownership of the item.
                inner->addItem(item);
                inner->setStretch(inner->count() - 1, stretch);
            }
        }
    }
    // Never shorter than the contents ask: the area scrolls instead.
    QSizePolicy policy = contents->sizePolicy();
    policy.setVerticalPolicy(QSizePolicy::Minimum);
    contents->setSizePolicy(policy);
    auto* scroll = new QScrollArea(page);
    scroll->setObjectName(name);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("#%1 { border: none; background: transparent; }").arg(name));
    scroll->setWidgetResizable(true);
    scroll->setWidget(contents);
    scroll->viewport()->setAutoFillBackground(false);
    // Added only after the loop, which would otherwise move the scroll area into its own contents.
    if (layout)
        layout->addWidget(scroll);
    return contents;
}
