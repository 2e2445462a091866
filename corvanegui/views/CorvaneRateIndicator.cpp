/*
 * Builds the meter's widgets and passes rates and settings on to the chart. While there is no
 * chart, settings are kept in members and values in a queue; the first show asks for the chart,
 * and MakePlot() replays both into it. The axis labels follow the plot range and are rewritten by
 * SetMaxRate() and SetPlotRange().
 */
#include "CorvaneRateIndicator.h"

#include "CorvaneFirstPaint.h"
#include "CorvaneRateGLPlot.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QSpacerItem>
#include <QVBoxLayout>

CorvaneRateIndicator::CorvaneRateIndicator(QWidget* parent, PlotCreation creation) : QWidget(parent)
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
    // The selector names the frame's object name so that the black background does not spread to
    // the widgets inside it.
    mPlotFrame->setStyleSheet(
        QStringLiteral("QWidget#widget_RatePlot { background-color: rgb(0,0,0); border-radius: 4px; }"));
    auto* frameLayout = new QVBoxLayout(mPlotFrame);
    frameLayout->setSpacing(0);
    frameLayout->setContentsMargins(2, 2, 2, 2);
    if (creation == PlotCreation::Now) {
        mPlot = new CorvaneRateGLPlot(mPlotFrame);
        frameLayout->addWidget(mPlot);
    } else {
        // Takes the chart's place in the layout, so that nothing moves when
        // the chart comes; the frame's black shows through it.
        mPlotPlaceholder = new QWidget(mPlotFrame);
        mPlotPlaceholder->setMinimumSize(CorvaneRateGLPlot::MinimumWidth, CorvaneRateGLPlot::MinimumHeight);
        mPlotPlaceholder->setMaximumSize(CorvaneRateGLPlot::MaximumWidth, CorvaneRateGLPlot::MaximumHeight);
        frameLayout->addWidget(mPlotPlaceholder);
    }

    auto* axis = new QWidget(bottomRow);
    mAxisLayout = new QVBoxLayout(axis);
    mAxisLayout->setSpacing(0);
    mAxisLayout->setContentsMargins(0, 0, 6, 0);
    for (int k = 0; k < 5; ++k) {
        mAxisLabels[k] = new QLabel(QStringLiteral("-  "), axis);
        mAxisLabels[k]->setStyleSheet(QStringLiteral("QLabel { font-size: 11px }"));
    }
    // Added from the top down, so label 4 comes first and label 0 last. The expanding spacers
    // between neighbours share the spare height, which spreads the labels evenly along the chart.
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

void CorvaneRateIndicator::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A meter can be hidden and shown again before its chart exists; the flag keeps that from
    // asking for a second one.
    if (mPlot || mPlotRequested)
        return;
    mPlotRequested = true;
    // The callback may run after the meter has been destroyed; the guarded pointer is null by then
    // and the call is skipped.
    QPointer<CorvaneRateIndicator> self(this);
    CorvaneFirstPaint::Then(window(), [self] {
        if (self)
            self->MakePlot();
    });
}

void CorvaneRateIndicator::MakePlot()
{
    mPlot = new CorvaneRateGLPlot(mPlotFrame);
    // The range never exceeds the maximum, so this order restores both.
    mPlot->SetMaxRate(mMaxRate);
    mPlot->SetPlotRange(mPlotRange);
    mPlot->SetGradient(mGradient);
    mPlot->SetTimeResolution(mMsPerUpdate);
    // Values dropped from the front still moved the ring on: placeholders
    // for them put each kept value in the slot it would have had.
    for (unsigned int k = 0; k < mDroppedValues % CorvaneRateGLPlot::HistoryLength; ++k)
        mPlot->AddValue(0.0f);
    for (float value : qAsConst(mPendingValues))
        mPlot->AddValue(value);
    mPendingValues.clear();
    mDroppedValues = 0;
    // replaceWidget() hands back the old layout item, which the caller must delete; the
    // placeholder widget itself is separate and goes next.
    delete mPlotFrame->layout()->replaceWidget(mPlotPlaceholder, mPlot);
    delete mPlotPlaceholder;
    mPlotPlaceholder = nullptr;
    // A widget created under a parent that is already visible starts out hidden.
    mPlot->show();
}

void CorvaneRateIndicator::SetMaxRate(float rate)
{
    if (mPlot) {
        mPlot->SetMaxRate(rate);
        // Read back from the chart, since lowering the maximum may have lowered the range as well,
        // and the labels must show the range in force.
        mPlotRange = mPlot->GetPlotRange();
    } else {
        mMaxRate = rate;
        mPlotRange = qMin(mPlotRange, rate);
    }
    UpdateAxisLabels(mPlotRange);
}

void CorvaneRateIndicator::SetPlotRange(float range)
{
    if (mPlot) {
        mPlot->SetPlotRange(range);
        mPlotRange = mPlot->GetPlotRange();
    } else {
        mPlotRange = range;
        mMaxRate = qMax(mMaxRate, range);
    }
    UpdateAxisLabels(mPlotRange);
}

void CorvaneRateIndicator::UpdateRate(float value)
{
    if (mPlot) {
        mPlot->AddValue(value);
        return;
    }
    // The chart shows no more than its history.
    if (mPendingValues.size() == int(CorvaneRateGLPlot::HistoryLength)) {
        mPendingValues.removeFirst();
        ++mDroppedValues;
    }
    mPendingValues.append(value);
}

void CorvaneRateIndicator::SetMsecPerRateUpdate(int ms)
{
    mMsPerUpdate = unsigned(ms);
    if (mPlot)
        mPlot->SetTimeResolution(mMsPerUpdate);
}

void CorvaneRateIndicator::SetGradient(unsigned int index)
{
    mGradient = index;
    if (mPlot)
        mPlot->SetGradient(index);
}

void CorvaneRateIndicator::Reset()
{
    // Clears the values but keeps ranges, gradient and update period.
    mPendingValues.clear();
    mDroppedValues = 0;
    if (mPlot)
        mPlot->Reset();
}

void CorvaneRateIndicator::UpdateAxisLabels(float range)
{
    // Splits the range into quarters: a range of 200 gives 0, 50, 100, 150 and 200 from bottom to
    // top, rounded to whole numbers.
    for (int k = 0; k < 5; ++k)
        mAxisLabels[k]->setText(QStringLiteral("- ") + QString::number(k * 0.25 * range, 'f', 0));
}
