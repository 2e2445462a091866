// The chart recorder's two tool bars: grouping, mapped sort, clipping, speed,
// mode, colours and select all on the first; move, height, range, fit,
// auto-fit and the measure tool on the second. Clicks become signals for the
// panel and the slots show the panel's state; the object holds no state of
// its own and never calls the panel (RasterView wires the two). The host
// places the tool bars, which then belong to it, and may add controls.
//
// GUI thread only.
#pragma once

#include "RasterTypes.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QVariant>

class QAction;
class QCheckBox;
class QComboBox;
class QToolBar;
class QWidget;

class RasterToolBar : public QObject
{
    Q_OBJECT
public:
    explicit RasterToolBar(QObject* parent = nullptr);
    // A tool bar that no host has placed (still without a parent) goes with
    // the object; placed ones are the host's.
    ~RasterToolBar() override;

    void SetupUI();
    void Connect();

    // The tool bars: 0 the view's, 1 the lines'. Any other index, or a null
    // widget, does nothing.
    int ToolBarCount() const { return 2; }
    QList<QToolBar*> ToolBars() const;
    QToolBar* ToolBar(int i) const;
    QToolBar* Last() const;
    void AppendWidget(int i, QWidget* widget);
    void AppendSeparator(int i);
    // Before the action at that position; at or past the end before the
    // last action.
    void InsertWidget(int i, int pos, QWidget* widget);
    void InsertSeparator(int i, int pos);

    QMap<QString, QVariant> Settings() const;

    // The panel's heights and half display ranges, each item holding its
    // value in Qt::UserRole after a blank item 0 (no common value).
    void SetLineHeights(QList<int> heights);
    void SetLineRanges(QList<int> ranges);

    QComboBox* RangeCombo() const { return mRangeCombo; }
    QComboBox* HeightCombo() const { return mHeightCombo; }
    QComboBox* SpeedCombo() const { return mSpeedCombo; }
    QCheckBox* ColorsCheck() const { return mColorsCheck; }

public slots:
    void HandleSortingChanged(int criteria);
    void HandleMappedSortingChanged(Corvane::MappedSortType sortType);
    void HandleClippingChanged(bool state);
    void HandleMeaureToolToggled(bool enabled);
    void HandleRasterModeToggled(int mode);
    void HandleColorEnabledChngd(bool enabled);
    void HandleRasterPauseToggled(bool paused);
    void OnHighlightChng(QList<quint32> GUIDs, QList<int> ranges, QList<QString> rangeUnits, QList<int> heights);
    void OnSignalRegionWidthChanged(QList<float> timeList, int index);
    void SetColors(bool enabled);
    void SetCheckboxStreamType(bool) {}
    void SetShowStreamType(bool) {}
    void LoadSettings(QMap<QString, QVariant>) {}

    void OnEnableColorsChanged(bool isEnabled);
    void OnResetColorsClicked();
    void OnShowStreamTypeChanged(bool isChecked);
    void OnSweepSpeedChanged(int idx);
    void OnLineRangeChanged(int idx);
    void OnLineHeightChanged(int idx);
    void MoveHighlightedLinesUp();
    void MoveHighlightedLinesDown();
    void OnTurnClippingOnClicked();
    void OnTurnClippingOffClicked();

signals:
    void GroupLinesByType();
    void GroupLinesBySource();
    void GroupLinesBySourceOverlaid();
    void SortLinesByAlpha();
    void SortLinesByIndex();
    void SortLinesByPin();
    void MoveHighlightedLines(int shiftCount);
    void ColorEnabledChanged(bool isEnabled);
    void ColorResetRequest();
    void SignalClippingChangeRequest(bool isClipping);
    void ShowStreamTypeChanged(bool isChecked);
    void SweepSpeedChanged(int idx);
    void SelectAllLines();
    void UnselectAllLines();
    void LineDisplayRangeDecrease();
    void LineDisplayRangeSetEqual();
    void LineDisplayRangeIncrease();
    void LineDisplayRangeAutoAdjust();
    void LineDisplayRangeChange(int uV);
    void LineHeightChange(int pix);
    void LineHeightDecrease();
    void LineHeightSetEqual();
    void LineHeightIncrease();
    void LinesGroupAndFitToScreen();
    void DecreaseSweepSpeed();
    void IncreaseSweepSpeed();
    void ToggleMeasureTool();
    void ToggleRasterMode();
    void ToggleRasterPaused();
    void AutoFitAdjust();
    void AutoFitReset();

private:
    // The action at that position, held within the bar; null for an empty
    // bar (inserting before null appends).
    static QAction* ActionAt(QToolBar* bar, int pos);
    // The combo box's item value at idx, for 1 <= idx < count.
    static bool ItemValue(const QComboBox* combo, int idx, int* value);
    // Selects the last item whose value equals every value, else item 0.
    static void SelectCommonValue(QComboBox* combo, const QList<int>& values);

public:
    // The controls, for the host and the tests.
    QToolBar* mViewToolBar;
    QToolBar* mLineToolBar;
    QAction* mGroupByTypeAct = nullptr;
    QAction* mGroupBySourceAct = nullptr;
    QAction* mOverlayBySourceAct = nullptr;
    QAction* mMoveUpAct = nullptr;
    QAction* mMoveDownAct = nullptr;
    QAction* mSelectAllAct = nullptr;
    QAction* mUnselectAllAct = nullptr;
    QAction* mRangeIncreaseAct = nullptr;
    QAction* mRangeEqualAct = nullptr;
    QAction* mRangeDecreaseAct = nullptr;
    QAction* mRangeFitAct = nullptr;
    QAction* mClipOnAct = nullptr;
    QAction* mClipOffAct = nullptr;
    QAction* mRangeComboAct = nullptr;
    QAction* mHeightComboAct = nullptr;
    QAction* mHeightDecreaseAct = nullptr;
    QAction* mHeightEqualAct = nullptr;
    QAction* mHeightIncreaseAct = nullptr;
    QAction* mFitToScreenAct = nullptr;
    QAction* mSpeedComboAct = nullptr;
    QAction* mSlowerAct = nullptr;
    QAction* mFasterAct = nullptr;
    QAction* mMeasureAct = nullptr;
    QAction* mRasterModeAct = nullptr;
    QAction* mPauseAct = nullptr;
    QAction* mColorsCheckAct = nullptr;
    QAction* mReapplyColorsAct = nullptr;
    QAction* mSortByNameAct = nullptr;
    QAction* mSortByIndexAct = nullptr;
    QAction* mSortByPinAct = nullptr;
    QComboBox* mRangeCombo;
    QComboBox* mHeightCombo;
    QComboBox* mSpeedCombo;
    QCheckBox* mColorsCheck;
    bool mFillingSpeedCombo = false;
    QAction* mAutoFitOnAct = nullptr;
    QAction* mAutoFitOffAct = nullptr;
};
