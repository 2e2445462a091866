/*
 * Lays out the panel and the scroll bars in a grid without gaps and forwards updates and mouse
 * tracking to the panel. The tool bar is a child but not in the grid.
 */
#include "MultiViewWidget.h"

#include <QGridLayout>

MultiViewWidget::MultiViewWidget(VexaCache* cache, VexaSignalSet* signalSet, bool runTimer, QWidget* parent,
                                 CorvaneColorScheme scheme, QMap<QString, QVariant> settings)
    : CorvaneWidget(cache, parent, settings),
      panel(cache, signalSet, runTimer, this, scheme, QMap<QString, QVariant>()),
      mToolBar(cache, this, QMap<QString, QVariant>()),
      mHorizontal(Qt::Horizontal, this),
      mVertical(Qt::Vertical, this)
{
    auto* grid = new QGridLayout(this);
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(0);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(&panel, 0, 0);
    grid->addWidget(&mHorizontal, 1, 0);
    grid->addWidget(&mVertical, 0, 1);
    grid->setColumnStretch(0, 1);
    mHorizontal.setTracking(true);
    mVertical.setTracking(true);
    panel.setFocusPolicy(Qt::StrongFocus);
    panel.setFocus(Qt::OtherFocusReason);
    // Copies the lock state once; later changes in the panel do not reach the box.
    mToolBar.LockedCheckBox()->setChecked(panel.LayoutLocked());
    mToolBar.hide();
    mHorizontal.hide();
    mVertical.hide();
}

MultiViewWidget::~MultiViewWidget()
{
    // The layout lists the members; it goes before they do.
    delete layout();
}

bool MultiViewWidget::Update(bool)
{
    panel.Update();
    return true;
}

void MultiViewWidget::SetMouseTracking(bool on)
{
    // The attribute covers this widget alone; the panel has to pass the setting to its views.
    setAttribute(Qt::WA_MouseTracking, on);
    panel.SetViewMouseTracking(on);
}
