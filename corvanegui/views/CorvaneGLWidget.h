// Base of the library's OpenGL panels: a QGLWidget built with the process's
// property cache, a 20 ms timer that drives the subclass's Update(), a
// colour scheme, the paint-protocol flags and helpers that map the viewport
// to widget pixels (origin bottom-left, y upwards) and outline rectangles.
#pragma once

#include "CorvaneColorScheme.h"

#include <QGLWidget>
#include <QMap>
#include <QString>
#include <QTimer>
#include <QVariant>

class TRect;
class VexaCache;

class CorvaneGLWidget : public QGLWidget
{
    Q_OBJECT
public:
    // A null format selects GLFormat_DEF; a null cache is refused with
    // CorvaneException. The timer starts (20 ms) only when start is true.
    CorvaneGLWidget(VexaCache* cache, QGLFormat* format, bool start, QWidget* parent,
                    QMap<QString, QVariant> settings);
    ~CorvaneGLWidget() override;

    static const QGLFormat GLFormat_DEF;
    static constexpr int UpdatePeriodMs = 20;

    virtual QMap<QString, QVariant> Settings() const;
    void Connect();

    // Viewport over the whole widget, one GL unit per pixel, (0, 0) at the
    // bottom-left corner; leaves the model-view matrix current.
    void MapVportToWidget();
    // Fills bands of `width` inside the rectangle for each side bit
    // (1 x1 side, 2 x2 side, 4 y2 side, 8 y1 side) in the current colour.
    void DrawRectOutline(float x1, float y1, float x2, float y2, unsigned int sides, float width);
    void DrawRectOutline(const TRect& r, unsigned int sides, float width);

    VexaCache* Cache() const { return mCache; }
    QTimer* UpdateTimer() { return &mUpdateTimer; }
    CorvaneColorScheme* ColorScheme() { return &mColorScheme; }
    bool IsInitialised() const { return mInitialised; }

public slots:
    virtual void Update() = 0;
    void ManualUpdate();

protected:
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    virtual void HandleResize() = 0;
    virtual void DrawBG();

    VexaCache* mCache;
    QTimer mUpdateTimer;
    CorvaneColorScheme mColorScheme;
    bool mInitialised = false;
    bool mResized = false;
    bool mRedrawRequested = false;
    bool mManualUpdate = false;
};
