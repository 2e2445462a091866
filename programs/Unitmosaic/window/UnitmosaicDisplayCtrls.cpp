// The tool bar's display controls of the Unit Mosaic window: the style
// switch, the heat-map fields, scale, hold and clear.
#include "Unitmosaic.h"

#include "ui_Unitmosaic.h"

#include "CorvaneConstants.h"
#include "EventSignalView.h"
#include "MultiViewWidget.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

// A field's number; text that is no finite number (among them "nan" and
// "inf") reads as 0.
float FieldValue(const QString& text)
{
    // toFloat reads in the C locale, so the decimal sign is a point and "2,5" reads as 0. The
    // parse can succeed for "inf" and "nan", hence the second test.
    bool ok = false;
    const float v = text.toFloat(&ok);
    return ok && std::isfinite(v) ? v : 0.0f;
}

// Digits after the point that a bound field is rewritten with: as many as
// the user typed after the last point when they make a number above 0,
// else 1.
int FieldDecimals(const QString& text)
{
    if (!text.contains(QLatin1Char('.')))
        return 1;
    const QStringList parts = text.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    // Text made only of points leaves no parts, and last() must not be called on an empty list.
    if (parts.isEmpty())
        return 1;
    bool ok = false;
    // Leading zeros count as digits: "2.05" has the tail 5 but gives 2 decimals, while "3.00" has
    // the tail 0 and gives 1.
    const int tail = parts.last().toInt(&ok, 10);
    return ok && tail > 0 ? int(parts.last().size()) : 1;
}

// A bound's period in ms; a missing bound (0 Hz) is the largest finite
// period, so no view is handed an infinite one.
float PeriodMs(float hz)
{
    // Dividing by 0 gives infinity here, and so can a tiny rate by overflow; both end as FLT_MAX.
    const float ms = 1000.0f / hz;
    return std::isfinite(ms) ? ms : FLT_MAX;
}

// An index, not a count: Corvane::VoltRanges needs at least 21 entries, in ascending order for
// RangeIndex to work.
constexpr int kLastRange = 20;

} // namespace

// ---------------------------------------------------------------------------
// Style switch and heat-map fields

void Unitmosaic::OnSikeViewStyleChng()
{
    const int mode = ui->slider_SpikeOrHeat->value() != 0 ? 1 : 0;
    if (mode == mDisplayMode)
        return;
    mDisplayMode = mode;
    SetDisplayStyleOnSpikeViews(mode);
    UpdateToolBar();
}

void Unitmosaic::SetDisplayStyleOnSpikeViews(int style)
{
    for (EventSignalView* view : mMultiView->panel.SpikeViews())
        view->SetDisplayStyle(style);
}

int Unitmosaic::CorrectRefresh(const QString& text)
{
    // Text that is no integer parses as 0 and so becomes the minimum of 100 ms.
    return std::max(text.toInt(nullptr, 10), HeatRefreshMinMs);
}

void Unitmosaic::OnHeatRefreshTimeChng()
{
    const int ms = CorrectRefresh(ui->lineEdit_HeatMapRefreshTime->text());
    // The field is rewritten only when the value was corrected: "50" becomes "100", "250" stays as
    // typed.
    if (ms != ui->lineEdit_HeatMapRefreshTime->text().toInt(nullptr, 10))
        ui->lineEdit_HeatMapRefreshTime->setText(QStringLiteral("%1").arg(ms));
    SetSpikeViewHeatMapRefreshTime(ms);
}

void Unitmosaic::SetSpikeViewHeatMapRefreshTime(int ms)
{
    for (EventSignalView* view : mMultiView->panel.SpikeViews())
        view->SetHeatMapRefresh(ms);
}

// Works in periods, where the order is reversed: the cold bound has the longer one. Cold "50"
// against hot "20" gives 20 ms against 50 ms, so cold takes 50 ms and its text becomes "20.0". An
// empty hot field counts as FLT_MAX and pulls cold down to "0.0"; an empty cold field never
// crosses.
Unitmosaic::Bound Unitmosaic::CorrectBound(const QString& ownText, const QString& otherText, bool cold)
{
    const int decimals = FieldDecimals(ownText);
    float hz = FieldValue(ownText);
    float ms = hz > 0.0f ? 1000.0f / hz : FLT_MAX;
    const float otherMs = PeriodMs(FieldValue(otherText));
    // Cold never above hot in Hz: the bound that would cross takes the
    // other's value.
    if (cold ? otherMs > ms : ms > otherMs) {
        ms = otherMs;
        hz = 1000.0f / otherMs;
    }
    // The decimals come from the field's own text even when the value is the other's, so the text
    // may be rounded while the period is not.
    return {QStringLiteral("%1").arg(double(hz), 0, 'f', decimals), ms};
}

void Unitmosaic::OnHeatMapColdBoundChng()
{
    const Bound b =
        CorrectBound(ui->lineEdit_HeatMapColdFreq->text(), ui->lineEdit_HeatMapHotFreq->text(), true);
    ui->lineEdit_HeatMapColdFreq->setText(b.text);
    SetSpikeViewHeatMapColdBound(b.periodMs);
}

void Unitmosaic::OnHeatMapHotBoundChng()
{
    const Bound b =
        CorrectBound(ui->lineEdit_HeatMapHotFreq->text(), ui->lineEdit_HeatMapColdFreq->text(), false);
    ui->lineEdit_HeatMapHotFreq->setText(b.text);
    SetSpikeViewHeatMapHotBound(b.periodMs);
}

void Unitmosaic::SetSpikeViewHeatMapColdBound(float ms)
{
    for (EventSignalView* view : mMultiView->panel.SpikeViews())
        view->SetHeatMapColdBound(ms);
}

void Unitmosaic::SetSpikeViewHeatMapHotBound(float ms)
{
    for (EventSignalView* view : mMultiView->panel.SpikeViews())
        view->SetHeatMapHotBound(ms);
}

// ---------------------------------------------------------------------------
// Scale

int Unitmosaic::RangeIndex(float rangeUv)
{
    // The last range is not compared: anything above the first 20 gets index 20.
    for (int i = 0; i < kLastRange; ++i)
        if (rangeUv <= float(Corvane::VoltRanges.at(i)))
            return i;
    return kLastRange;
}

// Combo entry 0 stands for no common range; entry i + 1 stands for range i. With no views,
// differing ranges or a range of 0, common is 0, which RangeIndex maps to entry 0. Views sharing
// range 3 select entry 4.
void Unitmosaic::UpdateScaleCtrls()
{
    const QList<EventSignalView*> views = TargetViews();
    float common = 0.0f;
    bool same = false;
    if (!views.isEmpty()) {
        common = views.first()->DisplayRngMax();
        same = common != 0.0f;
        for (int i = 1; i < views.size(); ++i) {
            if (views.at(i)->DisplayRngMax() != common) {
                common = 0.0f;
                same = false;
                break;
            }
        }
    }
    const int index = same ? RangeIndex(common) + 1 : RangeIndex(common);
    if (index != ui->cmbo_VoltRange->currentIndex())
        ui->cmbo_VoltRange->setCurrentIndex(index);
}

void Unitmosaic::OnScaleChng(int index)
{
    // Entry 0 changes no view; the update below then puts the combo back to what the views really
    // share.
    if (index >= 1) {
        const float range = float(Corvane::VoltRanges.at(index - 1));
        for (EventSignalView* view : TargetViews())
            view->SetDisplayRng(range);
    }
    UpdateScaleCtrls();
    FocusPanel();
}

void Unitmosaic::StepDisplayRange(int step)
{
    for (EventSignalView* view : TargetViews()) {
        // Each view steps from its own range, so differing views stay apart until they meet at an
        // end. A range between two entries counts as the upper one, so a step of -1 lands on the
        // lower.
        const int index = std::clamp(RangeIndex(view->DisplayRngMax()) + step, 0, kLastRange);
        view->SetDisplayRng(float(Corvane::VoltRanges.at(index)));
    }
    UpdateScaleCtrls();
    FocusPanel();
}

void Unitmosaic::OnDecrDisplayRange()
{
    // Decreasing the display means a larger voltage range, hence the positive step.
    StepDisplayRange(1);
}

void Unitmosaic::OnIncrDisplayRange()
{
    StepDisplayRange(-1);
}

// ---------------------------------------------------------------------------
// Hold and clear

void Unitmosaic::UpdatePersistCombo()
{
    const QList<EventSignalView*> views = TargetViews();
    int p = 0;
    if (!views.isEmpty()) {
        p = views.first()->PersistCount();
        for (int i = 1; i < views.size(); ++i) {
            if (views.at(i)->PersistCount() != p) {
                p = 0;
                break;
            }
        }
    }
    const int* counts = EventSignalView::PersistCounts;
    const int n = EventSignalView::PersistCountsSize;
    int position = -1;
    // A count above the table's last gets the extra position n, which OnPersistChng hands back as
    // SetPersistIdx(n). Other counts must match an entry exactly; one that is not in the table
    // gives -1 and so combo entry 0.
    if (p > counts[n - 1]) {
        position = n;
    } else {
        const int* hit = std::find(counts, counts + n, p);
        position = hit == counts + n ? -1 : int(hit - counts);
    }
    const int index = position + 1;
    if (index != ui->cmbo_Persistence->currentIndex())
        ui->cmbo_Persistence->setCurrentIndex(index);
}

void Unitmosaic::OnPersistChng(int index)
{
    // Combo entries are one ahead of the views' persistence index, as entry 0 sets nothing.
    if (index >= 1) {
        for (EventSignalView* view : TargetViews())
            view->SetPersistIdx(index - 1);
    }
    UpdatePersistCombo();
    FocusPanel();
}

void Unitmosaic::OnClearViews()
{
    for (EventSignalView* view : TargetViews())
        view->Clear();
    FocusPanel();
}
