// The OpenGL chart recorder: one row per group of raster lines, each line
// one selected signal of the panel's signal set, with a label area at the
// left and a signal region in which every pixel column holds one time bin.
//
// The panel follows its signal set: signals selected there become lines,
// unselected ones and those a regeneration of the set drops leave. It groups
// its lines by type, by source or by source overlaid, orders them by name,
// channel map index or pin, mirrors row highlights into the set's highlight
// flags, and saves and restores its lines and modes as a settings map. Its
// own signal server thread cuts every signal into time bins; the timed
// Update takes them into the lines.
//
// Everything here runs on the GUI thread; the only other thread is the
// signal server's, reached through its feeds and its Create/DeleteFeed
// requests. The panel owns its lines (and, through the server, their feeds)
// and its groups; the signal set is the caller's and must outlive the panel.
#pragma once

#include "CorvaneGLWidget.h"
#include "GLFramebufferText.h"
#include "GLScratchFramebuffer.h"
#include "RasterTypes.h"
#include "SignalFocusRecord.h"
#include "VexaGlobals.h"
#include "VexaSignalMetadata.h"
#include "VexaSignalServer.h"

#include <QFont>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPoint>
#include <QSet>
#include <QString>
#include <QVariant>
#include <QVector>

#include <memory>

class QAction;
class QMenu;
class QOpenGLFramebufferObject;
class RasterLine;
class RasterLineGroup;
class VexaSignalSet;

class RasterGLPanel : public CorvaneGLWidget
{
    Q_OBJECT
public:
    // Dynamic properties of context-menu actions: what the action does, and
    // for the colour operations an index into CorvaneColorScheme::ColorSet.
    static const char* const QObjectProperty_ListOperation;  // "listOperation"
    static const char* const QObjectProperty_Color;          // "colorIdx"

    // Settings keys.
    static const QString KEY_RasterMode;
    static const QString KEY_RasterSpeed;
    static const QString KEY_SortMode;
    static const QString KEY_ColorOn;
    static const QString KEY_ClipOn;
    static const QString KEY_SelectedSigs;
    static const QString KEY_LineHights;
    static const QString KEY_LineRanges;
    static const QString KEY_TopVisLine;
    static const QString KEY_SigAvg;
    static const QString KEY_AutoFitOn;

    // Limits of values restored from a settings map, which a host may read
    // from a file the user can edit: rows stay within int geometry.
    static constexpr int MaxRestoredHeight = 1001;
    static constexpr int MaxRestoredHalfRange = 50000000;
    static constexpr int MaxRestoredMsecPerBin = 10000;
    static constexpr int DefaultMsecPerBin = 10;

    // With autoUpdate the base's 20 ms timer drives Update(). Throws
    // CorvaneException (logged) for a null cache or signal set.
    RasterGLPanel(VexaCache* cache, VexaSignalSet* signalSet, bool autoUpdate, QGLFormat* format, QWidget* parent,
                  QMap<QString, QVariant> settings);
    // Stops the server thread, then releases the lines, their feeds and the
    // groups.
    ~RasterGLPanel() override;

    void SetupUI();
    void Connect();

    // ---- Settings ----
    QMap<QString, QVariant> Settings() const override;
    virtual void LoadSettings(QMap<QString, QVariant> settings);
    // The first row whose top is at or below the viewport's top; 0 (logged)
    // when there is none.
    int FirstVisibleGroupIdx() const;
    void InitLines(QList<quint32> guids, QMap<quint32, int> heights, QMap<quint32, int> ranges,
                   QMap<quint32, float> averages, QMap<quint32, bool> autoFits);
    // Channel label -> channel map index from processor 1's channel map;
    // true when the index holds an entry.
    bool BuildMapIndex();

    // ---- Grouping, order and the display cache ----
    void SortLines();
    void SortLinesBySignalType();
    void SortLinesBySignalSource(bool overlaid);
    void UpdateDisplayCache();
    void SetGroupsHighlighted(bool highlighted);
    QList<int> HighlightedGroupIdxs() const;
    RasterLineGroup* GroupFromGroupKey(quint32 key) const;

    // ---- Lines in and out, labels, colours ----
    RasterLine* NewLine(const VexaSignalMetadata* pMetadata);
    bool DeleteGroup(quint32 key);
    void DeleteHighlightedGroups();
    RasterLine* Line(quint32 signalGUID) const;
    int GroupIndexFromSignalGUID(quint32 signalGUID) const;
    quint32 GroupKeyFromSignalGUID(quint32 signalGUID) const;
    static QString StripSortPrefix(QString text);
    QString GetPhysLabelDef(const VexaSignalMetadata* pMetadata) const;
    QString GetPhysLabelUser(const VexaSignalMetadata* pMetadata) const;
    bool SetLineColor(quint32 signalGUID, const float* rgb);
    bool SetSourceLabel(quint32 signalGUID, QString text);
    bool SetSignalLabel(quint32 signalGUID, QString text);
    void ReassignLineColors();

    // ---- Highlight model ----
    bool SetGroupHighlighted(RasterLineGroup* group, bool highlighted, bool redraw);
    bool SetGroupHighlighted(quint32 key, bool highlighted, bool redraw);
    void SetGroupsHighlighted(bool highlighted, QList<RasterLineGroup*> groups);
    int SetGroupsHighlighted(bool highlighted, QList<int> idxs);
    int ToggleGroupsHighlighted(QList<int> idxs);
    int HighlightGroupRange(quint32 key1, quint32 key2);
    void HighlightSignal(quint32 signalGUID);
    bool GroupIsHighlighted(int idx) const;
    // 0 when fewer than n + 1 groups are highlighted (0 is also a key).
    quint32 KeyOfGroupHighlightedNAgo(int n) const;
    quint32 KeyOfGroupHighlightedMostRecently() const { return KeyOfGroupHighlightedNAgo(0); }
    int GroupIndexFromKey(quint32 key) const;

    // ---- Hit tests (absolute y from the top of the first row; panel y
    // from the top of the viewport) ----
    int IndexOfGroupAtAbsoluteY(int y) const;
    int IndexOfGroupAtGLPanelY(int y) const;
    QList<int> IndexesOfGroupsAtGLPanelY(int y) const;
    QList<int> GroupsInAbsoluteYRange(int y1, int y2) const;
    QList<int> GroupsInBoundingRect(QPoint p1, QPoint p2) const;

    // ---- Vertical scrolling ----
    void VScrollToGroup(int idx);
    void VScrollNGroups(int n);
    void VScrollNPages(int n);
    void VScrollToTop();
    void VScrollToBottom();
    void PositionLastGroupAtVportBottom();
    void VScrollToHFraction(float f);

    // ---- Moving the highlight (arrow and page keys) and the rows ----
    bool ChangeHighlight1Group(bool up, bool extend);
    bool ChangeHighlightNGroups(int n, bool extend);
    bool ChangeHighlightNPages(int n, bool extend);
    bool HighlightNextGroup(bool extend);
    bool HighlightPrevGroup(bool extend);
    // Moves the highlighted blocks (rows; in overlaid mode whole sources)
    // n places together; the others close up in their old order.
    void MoveHighlightedGroups(int n);

    // ---- The context menu ----
    // The menu for a click at a panel position, its actions its children;
    // null where no row is hit.
    QMenu* NewContextMenu(QPoint clickPoint);

    // ---- Row geometry queries ----
    int AbsoluteYFromViewportY(int vy) const;
    int ViewportYBottomOfLastGroup() const;
    int LastVisibleGroupIdx() const;
    QList<int> IndexesOfGroupsAtAbsoluteY(int y) const;
    bool GroupIsVisible(quint32 key) const;
    quint32 KeyOfGroupHighlightedFirst() const;
    QList<quint32> HighlightedSignalGUIDs() const;
    RasterLineGroup* GroupFromSignalGUID(quint32 signalGUID) const;
    int HalfDisplayRangeIndex(RasterLine* line) const;
    void DebugMsg(QString) const {}

    // ---- Time scale, heights, ranges and viewport ----
    void SetTimeScale(int idx);
    void UpdateTimeWindow();
    void ChangeHeightOfHighlighted(bool increase, bool toLimit);
    void SetLineHeightByIdx(RasterLine* line, int idx);
    void ChangeRangeOfHighlighted(int steps);
    int HalfDisplayRangeContaining(float value) const;
    void MoveSignalViewport(int x, int y);
    void PositionGroupAtVportTop(int idx);
    void PositionGroupInVport(int idx, int offsetPix, bool allowPastEnd);
    int ViewportYFromAbsoluteY(int y) const;
    void UpdateWidths(bool force);

    // ---- The update cycle ----
    void UpdateAvailability();
    void UpdateFocus();
    void UpdateHighlighting();
    void UpdateAudioIcons();
    void MatchLinesToNeighbors(QHash<RasterLine*, RasterLineGroup*> newLines);

    // ---- Drawing (the panel's GL context current, its picture bound) ----
    void DrawAll();
    void AdvanceLines(int n);
    void Scroll(unsigned n, int step, int binsAgo);
    void ScrollNPoints(int n, int binsAgo, unsigned bin);
    void ScrollOne(int binsAgo, unsigned bin);
    void Sweep(unsigned n, int binsAgo, int x);
    void SweepOne(int binsAgo, int x, unsigned bin);
    void ClearSweepArm(int x);
    void DrawSweepArm(int x);
    void DrawSegmentForAllLines(int binsAgo, int x, unsigned bin);
    void DrawLineSegment(int x, int bottom, int height, int top, int pixLow, int pixHeight, int code);
    void DrawGroups(const QList<int>& idxs, bool clearFirst);
    void DrawGroups(bool clearFirst);
    void DrawGroups(const QList<unsigned>& keys, bool clearFirst);
    int CurrentBinSignalViewX() const;

    // ---- Labels, axes, grid, measure tool ----
    void DrawGridLines();
    void DrawLineAxes();
    void DrawTimeGrid(int yBottom, int yTop);
    void DrawYAxis();
    void UpdateLabels(const QList<int>& idxs, bool draw);
    void UpdateLabels(bool draw);
    void UpdateLabels(const QList<unsigned>& keys, bool draw);
    int LabelWidth(QString text, int lineHeight) const;
    QList<int> AudioChannelIDs(const VexaSignalMetadata* pMetadata) const;
    QList<int> AudioChannelIDsInherited(const VexaSignalMetadata* pMetadata) const;
    QString AudioLabel(const VexaSignalMetadata* pMetadata) const;
    int AudioIconWidth(RasterLine* line) const;
    void DrawIcons(RasterLine* line, int x, int y);
    void DrawMeasureTool();

    // What the view and its tool bars show of the panel.
    const QList<int>& LineHeights() const { return mLineHeights; }
    const QList<int>& HalfDisplayRanges() const { return mHalfDisplayRanges; }
    bool Clipping() const { return mClipping; }
    bool ColorEnabled() const { return mColorEnabled; }
    int TotalHeight() const { return mTotalHeight; }
    int VportOffsetY() const { return mVportOffsetY; }

    // The kept picture (what the window shows), read back; null before the
    // first paint.
    QImage Picture();

public slots:
    void Update() override;

    void OnSortSignalsByType();
    void OnSortSignalsBySource();
    void OnSortSignalsBySourceOverlaid();
    void OnSortLinesByAlpha();
    void OnSortLinesByIndex();
    void OnSortLinesByPin();
    void UpdateSort();
    void OnMoveHighlightedLines(int shiftCount);

    void OnUnselectAll();
    void OnSelectAll();
    void OnAllSignalsHighlighted();
    void OnAllSignalsUnhighlighted();

    bool AddSignal(const VexaSignalMetadata* pMetadata, bool highlighted = false, int height = -1, int range = -1,
                   float sigAvg = 0.0, bool autoFit = false);
    bool AddSignals(SigMDataList sigs, bool highlighted = false, int height = -1, int range = -1);
    bool AddSignalToGroup(const VexaSignalMetadata* pMetadata, int groupIndex);
    bool InsertSignal(const VexaSignalMetadata* pMetadata, int groupIndex);
    bool RemoveSignal(quint32 signalGUID);
    bool RemoveSignals(UIntList guids);
    // The set is about to delete these signals' metadata: their lines go now.
    void OnSignalsUnavailable(UIntList guids);

    void ShowContextMenu(QPoint clickPoint);
    void OnCustomContextActionTriggered(QAction* pAction);

    void OnIncreaseTimeScale();
    void OnDecreaseTimeScale();
    void OnSetTimeScaleIndex(int index);
    void OnLineHeightChange(int height);
    void OnLineHeightIncrease();
    void OnLineHeightDecrease();
    void OnLineHeightSetEqual();
    void OnLineGroupAndFitToScreen();
    void OnLineDisplayRangeChange(int range);
    void OnLineDisplayRangeIncrease();
    void OnLineDisplayRangeDecrease();
    void OnLineDisplayRangeSetEqual();
    void OnLineDisplayRangeAutoAdjust();
    void OnSignalViewportTranslationRequested(int newX, int newY);
    void OnSignalModified(quint32 signalGUID);

    void SetSignalsClipped(bool isClipping);
    void OnToggleMeasureTool();
    void OnToggleRasterMode();
    void OnToggleRasterPaused();
    void HandleColorEnabledChanged(bool isEnabled);
    void HandleShowStreamTypeChanged(bool isEnabled);
    void HandleColorResetRequest();
    void HandleAutoFitMode();
    void HandleAutoFitReset();

signals:
    void GeometryChanged(int wthPix, int hgtPix, int vportOffsetX, int vportOffsetY);
    void TimeWindowChanged(float sec);
    void SignalRegionWidthChanged(QList<float> timeList, int index);
    void HighlightChng(QList<quint32> sigs, QList<int> ranges, QList<QString> units, QList<int> hgtts);
    void ClippingChanged(bool enabled);
    void SortingChanged(int criteria);
    void ColorEnabledChngd(bool enabled);
    void MeasureToolToggled(bool enabled);
    void RasterModeToggled(int mode);
    void RasterPauseToggled(bool isPaused);
    void LineDoubleClicked(quint32 signalGUID, quint32 srcPropGUID);
    void SignalFocusIn(quint32 signalGUID, quint32 srcPropGUID);
    void ClockDomainReset(quint32 clkDescGUID);
    void ChangeMapSort(Corvane::MappedSortType sortType);
    void SetShowStreamTypeChecked(bool isChecked);

protected:
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void HandleResize() override;
    void initializeGL() override;
    void paintGL() override;
    void DrawBG() override;
    // Where the measure tool reads the pointer, in panel coordinates.
    virtual QPoint MeasureCursorPos() const;

    // One row of a drawing pass: a group that starts a row, or in overlaid
    // mode also the further groups of its source, which share the row.
    struct DrawRow
    {
        int idx;            // into mGroups
        RasterLineGroup* group;
        int top;            // GL y of the row's top
        int height;
        bool highlighted;
        bool focused;
        bool startsRow;     // false for a group overlaid on the previous one
        quint32 source;
    };
    // The rows of every group whose first line is there, top to bottom.
    QVector<DrawRow> DrawRows();
    static int LastRowStart(const QVector<DrawRow>& rows);
    // What a frame pass carries from one drawn row to the next.
    struct FrameWalk
    {
        bool prevTall = false;
        bool prevBottomLine = false;
        bool prevFocused = false;
        bool topFocusSeen = false;
        quint32 prevSource = 0;
    };
    // A row's background over x1 .. x2 with its guide lines and, with
    // timeGrid, the time grid's bars over the row; then its separators
    // across the panel.
    void DrawRowFrame(const DrawRow& row, bool isLast, int x1, int x2, FrameWalk& walk,
                      const QList<int>& guides = QList<int>(), bool timeGrid = false);
    // The tick's bin step: counts the server's new bins, advances the clock,
    // marks a processor second among them and repaints.
    void CountBins();
    // The common end of the height and range commands that move rows.
    struct RelayoutMark
    {
        int first, oldTop, oldVh, oldVy;
    };
    RelayoutMark MarkRelayout() const;
    void Relayout(const RelayoutMark& mark);
    void ClampViewportBottom();
    // Indexes of the groups with one of the keys, or of every group.
    QList<int> GroupIdxs(const QList<unsigned>* keys) const;
    // Lines of the highlighted groups, by key as the commands walk them.
    QList<RasterLine*> HighlightedLines() const;
    bool EnsureFramebuffer();
    void CopyToWindow();
    void Text(double x, double y, const QString& text, const QFont& font, const float* rgb);
    QFont LabelFont(int pixelSize, bool italic = false) const;
    int RangeIndex(int v) const;

    // A line's place in a regrouping: by type text, sort label, GUID.
    struct SortEntry
    {
        QString type;
        QString label;
        quint32 guid;
        RasterLine* line;
    };

    static void OrderEntries(QList<SortEntry>& entries);
    // The sort label of a line: its user label with the mapped sort's
    // prefix, else its default label.
    QString SortLabel(const RasterLine* line) const;
    // One new row per line in the given order, each as high as the line's
    // old row until the next display-cache rebuild; every line enters
    // mGroupOfLine with its new row.
    QList<RasterLineGroup*> NewRows(const QList<SortEntry>& order, const QMap<RasterLine*, RasterLineGroup*>& old);
    // The common end of both regroupings: the new groups replace the old
    // ones, which are deleted; highlights move to the new groups of the
    // lines whose old group was highlighted.
    void ReplaceGroups(QList<RasterLineGroup*> newGroups, const QSet<RasterLine*>& highlightedLines);
    // Scrolls to y (the horizontal offset back to 0) and asks for a redraw
    // when that moves the view.
    void SetViewY(int y);
    int BottomOffset() const;
    // Rebuilds the row labels and the signal region width once GL is set up.
    void RefreshLabels();
    // Releases a line that is in no group: its feed through the server,
    // then the line.
    void ReleaseLine(RasterLine* line);
    // After a row at `row` changed: the display cache, and when the row
    // lies above the first visible one the view moves on a row.
    void RelayoutAround(int row, int firstVisible);
    // Highlights every row or none, then takes the keyboard focus.
    void HighlightEveryRow(bool highlighted);
    // Highlights the first row and scrolls to the top, or the last row and
    // scrolls to the bottom.
    void HighlightEnd(bool last);
    // SignalFocusIn for the first line of a row; nothing for a bad index.
    void EmitFocusIn(int idx);

    const QList<int> mLineHeights;
    const QList<int> mHalfDisplayRanges;
    const QList<int> mTimeScales;
    bool mGLReady = false;
    bool mResetDrawPos = true;
    bool mShown = false;
    // The cache and the colour scheme are the base's.
    VexaSignalSet* mSignalSet;
    VexaSignalServer mSignalServer;
    bool mColorEnabled = false;
    QMap<RasterLine*, RasterLineGroup*> mGroupOfLine;
    quint8 mFocusGUIDBytes[4] = {};
    QList<quint32> mAudioSignalGUIDs;
    QList<quint32> mAudioSourceGUIDs;
    QList<RasterLineGroup*> mGroups;
    int mNextGroupKey = 0;
    QHash<quint32, quint32> mHighlightedGroups;
    QMap<quint32, int> mSourceRowHeights;
    QMap<quint32, bool> mSourceHighlighted;
    QMap<quint32, bool> mSourceFocused;
    QMap<quint32, QList<int>*> mSourceGroupIdxs;
    QList<int> mGroupTops;
    QList<int> mGroupBottoms;
    int mSeenHighlightCount = 0;
    int mSeenSetModCount = 0;
    int mHighlightSeq = 1;
    int mSeenHighlightSeq = 0;
    int mSeenLineCount = 0;
    int mLabelledLineCount = 0;
    int mRangeChangeCount = 0;
    int mSeenRangeChangeCount = 0;
    int mSeenTotalHeight = 0;
    int mSeenHighlightedCount = 0;
    int mTotalHeight = 0;
    int mVportHeight = 0;
    int mPanelWidth = 0;
    int mLabelWidth = 300;
    int mSignalRegionWidth = 0;
    int mVportOffsetX = 0;
    int mVportOffsetY = 0;
    static constexpr int TimeMarkCount = 8192;
    quint8 mTimeMarks[TimeMarkCount] = {};
    int mRasterMode = 0;
    int mModeBeforePause = 0;
    int mSortCriteria = 1;
    bool mLinesChanged = false;
    bool mClipping = true;
    bool mMeasureToolOn = false;
    int mMeasureTextX = 0;
    int mMeasureTextY = 0;
    QString mMeasureText;
    QFont mMeasureFont;
    quint32 mPrevClock = 0;
    quint32 mCurClock = 0;
    quint64 mClockWraps = 0;
    quint64 mCurTimeMs = 0;
    quint64 mNextMarkMs = 0;
    quint64 mUpdateCount = 0;
    quint64 mBinsReceived = 0;
    quint64 mBinsDrawn = 0;
    quint64 mServerBinCount = 0;
    quint64 mNewBinCount = 0;
    int mDrawX = 0;
    int mMsecPerBin = 40;
    float mTimeWindowSec = 0.0f;
    bool mShowStreamType = true;
    int mWheelPixPerDegree = 10;
    QHash<RasterLine*, RasterLineGroup*> mNewLines;
    RasterLine* mLineToReveal = nullptr;
    QPoint mPressPos;
    int mMappedSortType = Corvane::SortByName;
    QMap<QString, int> mMapIndex;
    // The shared focus record as last read by the display cache.
    SignalFocusRecord mFocusRecord;
    // The picture, kept between paints and copied to the window at the end
    // of each: a single-buffered window need not keep its pixels.
    std::unique_ptr<QOpenGLFramebufferObject> mFramebuffer;
    GLScratchFramebuffer mScratch;
    // The rows of the columns being drawn, laid out once per paint.
    QVector<DrawRow> mColumnRows;
    bool mColumnRowsValid = false;
    // Texts of the current paint, drawn together before the copy.
    QVector<GLFramebufferTextItem> mTexts;
};
