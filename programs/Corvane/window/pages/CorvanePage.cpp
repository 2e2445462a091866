#include "CorvanePage.h"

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
