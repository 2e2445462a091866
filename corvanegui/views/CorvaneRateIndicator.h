// Small meter showing the recent history of one rate: bold title, the
// scrolling chart in a black rounded frame and five axis labels on its right.
// The chart is an OpenGL widget, whose context costs a noticeable part of a
// window's start; a meter made with PlotCreation::AfterFirstPaint makes it
// only once its window has first been painted (the empty chart is as black as
// its frame) and keeps what it is given until then.
#pragma once

#include <QVector>
#include <QWidget>

class CorvaneRateGLPlot;
class QLabel;
class QSpacerItem;
class QVBoxLayout;

class CorvaneRateIndicator : public QWidget
{
    Q_OBJECT
public:
    enum class PlotCreation { Now, AfterFirstPaint };

    explicit CorvaneRateIndicator(QWidget* parent, PlotCreation creation = PlotCreation::Now);

    void SetTitle(QString title);
    void SetMaxRate(float rate);
    void SetPlotRange(float range);
    void UpdateRate(float value);
    void SetMsecPerRateUpdate(int ms);
    void SetGradient(unsigned int index);
    void Reset();
    void UpdateAxisLabels(float range);

    // Null until the chart is made (see PlotCreation).
    CorvaneRateGLPlot* Plot() const { return mPlot; }
    QLabel* TitleLabel() const { return mTitle; }
    // Label 0 is the bottom one, 4 the top one.
    QLabel* AxisLabel(int index) const { return mAxisLabels[index]; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void MakePlot();

    QLabel* mTitle;
    QWidget* mPlotFrame;
    QWidget* mPlotPlaceholder = nullptr;
    bool mPlotRequested = false;
    // What the chart is given before it exists; the ranges follow its rules.
    float mMaxRate = 1.0f;
    float mPlotRange = 1.0f;
    unsigned int mGradient = 0;
    unsigned int mMsPerUpdate = 100;
    QVector<float> mPendingValues;
    unsigned int mDroppedValues = 0;
    QVBoxLayout* mAxisLayout;
    QSpacerItem* mSpacers[4];
    QLabel* mAxisLabels[5];
    CorvaneRateGLPlot* mPlot = nullptr;
};
