// Scrolling bar chart of one rate: the last 512 values as 4-pixel bars,
// newest at the right edge, coloured by a three-stop vertical gradient,
// with a grey marker about once per second of history.
#pragma once

#include <QGLWidget>
#include <QString>

struct RatePlotGradient
{
    char name[33];
    float colour1[3];
    float colour2[3];
    float colour3[3];
    float fraction; // of the maximum rate at which colour 2 sits
};

extern const float RATE_PLOT_PLOT_BG_COLOR[3];
extern const float RATE_PLOT_PLOT_LN_COLOR[3];
extern const RatePlotGradient RATE_PLOT_GRADIENTS[7];

class CorvaneRateGLPlot : public QGLWidget
{
    Q_OBJECT
public:
    static constexpr unsigned int HistoryLength = 512;
    static constexpr int MinimumWidth = 72;
    static constexpr int MinimumHeight = 30;
    static constexpr int MaximumWidth = 2056;
    static constexpr int MaximumHeight = 2048;

    explicit CorvaneRateGLPlot(QWidget* parent);

    void AddValue(float v);
    void SetMaxRate(float r);
    void SetPlotRange(float r);
    void SetGradient(unsigned int index);
    void SetTimeResolution(unsigned int ms);
    void Reset();
    float GetMaxRate() const { return mMaxRate; }
    float GetPlotRange() const { return mPlotRange; }

    unsigned int BarCount() const { return mBarCount; }
    unsigned int WriteIndex() const { return mWriteIndex; }
    float SmallestVisibleValue() const { return mMinVisible; }
    float Stop2Value() const { return mStop2Value; }
    const float* Stop2Colour() const { return mStop2Colour; }
    float Stop3Value() const { return mStop3Value; }
    const float* Stop3Colour() const { return mStop3Colour; }
    // GL_VERSION of this widget's context, read in initializeGL (empty
    // before); the main window's OpenGL box shows it.
    QString GLVersion() const { return mGLVersion; }

protected:
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void paintGL() override;

private:
    void Refresh();

    float mHistory[HistoryLength] = {};
    unsigned int mBarCount = 0;
    unsigned int mWriteIndex = 0;
    unsigned int mMsPerUpdate = 100;
    bool mGLReady = false;
    float mMaxRate = 1.0f;
    float mPlotRange = 1.0f;
    float mMinVisible = 0.0f;
    unsigned int mGradient = 0;
    float mStop1Colour[3] = {0, 0, 0};
    float mStop2Value = 0.0f;
    float mStop2Colour[3] = {0, 0, 0};
    float mStop3Value = 0.0f;
    float mStop3Colour[3] = {0, 0, 0};
    QString mGLVersion;
};
