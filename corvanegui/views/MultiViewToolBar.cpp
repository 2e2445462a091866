/*
 * Sets up the tile button and the check box, places them in a row and closes the row with a
 * vertical line. Both controls are value members that also have the bar as their Qt parent. As
 * members they are destroyed before QWidget's destructor runs and take themselves off its child
 * list, so they are not deleted twice. The layouts are on the heap and belong to the bar.
 */
#include "MultiViewToolBar.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>

MultiViewToolBar::MultiViewToolBar(VexaCache* cache, QWidget* parent, QMap<QString, QVariant> settings)
    : CorvaneWidget(cache, parent, settings), mTileButton(this), mLockedCheckBox(this)
{
    // Passing this installs the layout on the bar, which is how layout() finds it in the
    // destructor.
    auto* outer = new QHBoxLayout(this);
    outer->setObjectName(QStringLiteral("MainLayout"));
    outer->setSpacing(6);
    outer->setContentsMargins(0, 0, 0, 0);

    mTileButton.setObjectName(QStringLiteral("ButtonToTileWidgetsSquare"));
    mTileButton.setMinimumSize(30, 30);
    mTileButton.setMaximumSize(30, 30);
    mTileButton.setStyleSheet(QString());
    mTileButton.setIcon(QIcon(QStringLiteral(":/corvane_global/gfx-submenu-apptabs-multiview.png")));
    mTileButton.setIconSize(QSize(26, 26));
    mTileButton.setToolTip(tr("CorvaneRaster"));
    mTileButton.setText(QString());

    mLockedCheckBox.setObjectName(QStringLiteral("CheckBoxToToggleSignalViewArrangementLocked"));
    mLockedCheckBox.setMinimumSize(60, 30);
    mLockedCheckBox.setMaximumSize(60, 30);
    mLockedCheckBox.setStyleSheet(QStringLiteral("font: 10px;"));
    mLockedCheckBox.setToolTip(tr("CorvaneRaster"));
    mLockedCheckBox.setText(QStringLiteral("locked"));
    // The equal minimum and maximum above still hold the box at 60 by 30, whatever the policy
    // allows.
    mLockedCheckBox.setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    auto* inner = new QHBoxLayout;
    inner->setSpacing(18);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->addWidget(&mTileButton, 0);
    inner->addWidget(&mLockedCheckBox, 0);
    outer->addLayout(inner, 0);
    outer->addWidget(NewVLine(this, 0));

    setObjectName(QStringLiteral("CorvaneMultiViewToolBar"));
    setMinimumSize(122, 30);
    setMaximumSize(16777215, 40);
}

MultiViewToolBar::~MultiViewToolBar()
{
    // The layouts still list the two members; take them out before the
    // members go, ahead of QWidget's deletion of the children.
    if (layout())
        delete layout();
}
