// The chart recorder as a host embeds it: the GL panel with a vertical
// scroll bar at its right, and the two tool bars (RasterToolBar) that the
// host takes through ToolBars() and places itself. The view draws nothing
// and keeps no raster state: it wires panel and tool bars together, keeps
// the scroll bar in step with the panel's rows, and passes the settings,
// the update and the double click on.
//
// GUI thread only; the panel's server thread never calls into the view.
#pragma once

#include "CorvaneWidget.h"
#include "RasterToolBar.h"

#include <memory>

class QScrollBar;
class RasterGLPanel;
class VexaSignalSet;

class RasterView : public CorvaneWidget
{
    Q_OBJECT
public:
    // Throws CorvaneException (logged) for a null cache or signal set,
    // before any panel exists. With autoUpdate the panel's own 20 ms timer
    // updates it; otherwise the host calls Update().
    RasterView(VexaCache* cache, VexaSignalSet* signalSet, bool autoUpdate, QWidget* parent,
               QMap<QString, QVariant> settings);
    ~RasterView() override;

    // The panel's settings map.
    QMap<QString, QVariant> Settings() const override;
    // Nothing: the panel took its settings from the constructor's map.
    void LoadSettings(QMap<QString, QVariant> settings) override;

    RasterGLPanel* Panel() const { return mPanel; }
    RasterToolBar* ToolBar() const { return mToolBar.get(); }
    QScrollBar* VScrollBar() const { return mVScrollBar; }

    using CorvaneWidget::Update;

public slots:
    // For the host: the scroll bar from the panel's current rows.
    void OnResize();
    // Updates the panel; true.
    bool Update(bool force) override;
    void OnPanelGeometryUpdated(int totalWth, int totalHgt, int vportOffsetX, int vportOffsetY);
    // Shown with the range 0 .. total - panel height while the rows fill
    // the panel, hidden otherwise.
    void OnUpdateScrollBar(int totalHeightPix, int viewportOffsetY);
    void OnVScrollChng(int newValue);
    void OnLineDoubleClicked(quint32 signalGUID, quint32 sourcePropertyGUID);
    void OnShowStreamType(bool showStreamType);

signals:
    void SignalDoubleClicked(quint32 signalGUID, quint32 srcPropGUID);
    void UpdateGLPanelSort();
    void ShowStreamType(bool show);

private:
    void Connect();

    QScrollBar* mVScrollBar;
    RasterGLPanel* mPanel = nullptr;
    // The view's for its whole life; the tool bars go to the host that
    // places them.
    std::unique_ptr<RasterToolBar> mToolBar;
};
