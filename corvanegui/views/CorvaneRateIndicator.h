// Small meter showing the recent history of one rate: bold title, the
// scrolling chart in a black rounded frame and five axis labels on its right.
#pragma once

#include <QWidget>

class CorvaneRateGLPlot;
class QLabel;
class QSpacerItem;
class QVBoxLayout;

class CorvaneRateIndicator : public QWidget
{
    Q_OBJECT
public:
    explicit CorvaneRateIndicator(QWidget* parent);

    void SetTitle(QString title);
    void SetMaxRate(float rate);
    void SetPlotRange(float range);
    void UpdateRate(float value);
    void SetMsecPerRateUpdate(int ms);
    void SetGradient(unsigned int index);
    void Reset();
    void UpdateAxisLabels(float range);

    CorvaneRateGLPlot* Plot() const { return mPlot; }
    QLabel* TitleLabel() const { return mTitle; }
    // Label 0 is the bottom one, 4 the top one.
    QLabel* AxisLabel(int index) const { return mAxisLabels[index]; }

private:
    QLabel* mTitle;
    QWidget* mPlotFrame;
    QVBoxLayout* mAxisLayout;
    QSpacerItem* mSpacers[4];
    QLabel* mAxisLabels[5];
    CorvaneRateGLPlot* mPlot;
};
