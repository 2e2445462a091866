#include "CorvaneRateIndicator.h"

#include "CorvaneRateGLPlot.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSpacerItem>
#include <QVBoxLayout>

CorvaneRateIndicator::CorvaneRateIndicator(QWidget* parent) : QWidget(parent)
{
    auto* main = new QVBoxLayout(this);
    main->setSpacing(6);
    main->setContentsMargins(0, 0, 0, 0);

    auto* titleRow = new QWidget(this);
    auto* titleLayout = new QHBoxLayout(titleRow);
    titleLayout->setSpacing(0);
    titleLayout->setContentsMargins(0, 0, 0, 0);
    mTitle = new QLabel(titleRow);
    mTitle->setStyleSheet(QStringLiteral("QLabel { font: 11px; font-weight: bold; }"));
    titleLayout->addStretch();
    titleLayout->addWidget(mTitle);
    titleLayout->addStretch();
    // Centres the title over the chart rather than over chart and labels.
    titleLayout->addSpacing(45);

    auto* bottomRow = new QWidget(this);
    auto* bottomLayout = new QHBoxLayout(bottomRow);
    bottomLayout->setSpacing(4);
    bottomLayout->setContentsMargins(0, 0, 0, 0);

    mPlotFrame = new QWidget(bottomRow);
    mPlotFrame->setObjectName(QStringLiteral("widget_RatePlot"));
    mPlotFrame->setStyleSheet(
        QStringLiteral("QWidget#widget_RatePlot { background-color: rgb(0,0,0); border-radius: 4px; }"));
    auto* frameLayout = new QVBoxLayout(mPlotFrame);
    frameLayout->setSpacing(0);
    frameLayout->setContentsMargins(2, 2, 2, 2);
    mPlot = new CorvaneRateGLPlot(mPlotFrame);
    frameLayout->addWidget(mPlot);

    auto* axis = new QWidget(bottomRow);
    mAxisLayout = new QVBoxLayout(axis);
    mAxisLayout->setSpacing(0);
    mAxisLayout->setContentsMargins(0, 0, 6, 0);
    for (int k = 0; k < 5; ++k) {
        mAxisLabels[k] = new QLabel(QStringLiteral("-  "), axis);
        mAxisLabels[k]->setStyleSheet(QStringLiteral("QLabel { font-size: 11px }"));
    }
    for (int k = 4; k >= 0; --k) {
        mAxisLayout->addWidget(mAxisLabels[k]);
        if (k > 0) {
            mSpacers[k - 1] = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding);
            mAxisLayout->addItem(mSpacers[k - 1]);
        }
    }

    bottomLayout->addWidget(mPlotFrame, 1);
    bottomLayout->addWidget(axis, 0);
    main->addWidget(titleRow, 0);
    main->addWidget(bottomRow, 1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void CorvaneRateIndicator::SetTitle(QString title)
{
    mTitle->setText(title);
}

void CorvaneRateIndicator::SetMaxRate(float rate)
{
    mPlot->SetMaxRate(rate);
    UpdateAxisLabels(mPlot->GetPlotRange());
}

void CorvaneRateIndicator::SetPlotRange(float range)
{
    mPlot->SetPlotRange(range);
    UpdateAxisLabels(mPlot->GetPlotRange());
}

void CorvaneRateIndicator::UpdateRate(float value)
{
    mPlot->AddValue(value);
}

void CorvaneRateIndicator::SetMsecPerRateUpdate(int ms)
{
    mPlot->SetTimeResolution(unsigned(ms));
}

void CorvaneRateIndicator::SetGradient(unsigned int index)
{
    mPlot->SetGradient(index);
}

void CorvaneRateIndicator::Reset()
{
    mPlot->Reset();
}

void CorvaneRateIndicator::UpdateAxisLabels(float range)
{
    for (int k = 0; k < 5; ++k)
        mAxisLabels[k]->setText(QStringLiteral("- ") + QString::number(k * 0.25 * range, 'f', 0));
}
