// The widget that programs put into their windows to show a multi-view
// panel: the panel fills it edge to edge; a tool bar and two scroll bars are
// built beside it but stay hidden and unconnected. A few settings pass
// through to the panel; for everything else programs use its `panel`.
//
// GUI thread only; the owner's display timer calls Update().
#pragma once

#include "CorvaneWidget.h"
#include "MultiViewGlPanel.h"
#include "MultiViewToolBar.h"

#include <QScrollBar>

class MultiViewWidget : public CorvaneWidget
{
    Q_OBJECT
public:
    // A null signal set throws the panel's CorvaneException (logged).
    MultiViewWidget(VexaCache* cache, VexaSignalSet* signalSet, bool runTimer, QWidget* parent,
                    CorvaneColorScheme scheme, QMap<QString, QVariant> settings);
    ~MultiViewWidget() override;

    CorvaneColorScheme* Colors() { return panel.PanelColors(); }
    CorvaneColorScheme* ViewColors() { return panel.ViewColors(); }
    void SetGridVisible(bool visible) { panel.SetGridVisible(visible); }
    void SetViewTitleAlignment(QFlags<Qt::AlignmentFlag> alignment) { panel.SetTitleAlign(alignment); }
    void SetViewsHaveDataControls(bool on) { panel.SetViewsGetDataCtrls(on); }
    void SetViewsHaveDisplayControls(bool on) { panel.SetViewsGetDisplayCtrls(on); }
    void SetMouseTracking(bool on);
    SignalView* AddView(const VexaSignalMetadata* signal) { return panel.AddView(signal); }
    void Clear() { panel.ClearViews(); }

    MultiViewToolBar* ToolBar() { return &mToolBar; }
    QScrollBar* HorizontalScrollBar() { return &mHorizontal; }
    QScrollBar* VerticalScrollBar() { return &mVertical; }

    using CorvaneWidget::Update;

    MultiViewGlPanel panel;

public slots:
    // Pumps the panel once; the flag is not used. Always true.
    bool Update(bool force) override;

private:
    MultiViewToolBar mToolBar;
    QScrollBar mHorizontal;
    QScrollBar mVertical;
};
