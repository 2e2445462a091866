// The Unit Mosaic window: one spike-waveform view per published spike signal
// on one multi-view panel, a tool bar above it (map controls, the switch
// between overlaid waveforms and a spike-rate heat map, the heat-map
// fields with their legend and statistics, scale, hold and clear), and two
// battery gauges. Clicking a view tells the core which signal has the
// focus; a double-click, Return or Enter asks it to open the single-channel
// viewer there.
//
// Scale, hold and clear act on the target views: the highlighted spike
// views, or every spike view when none is highlighted. The style switch
// and the heat-map fields always act on every spike view.
//
// The grid follows the instrument's channel map (labels "e12 [3.2]" place
// a channel in column 3, row 2) or a map file the user loads; a map names
// the views, and the labels it replaced come back when it is cleared. The
// replaced labels are kept by signal GUID: the set may regenerate (and
// delete) the metadata objects meanwhile.
//
// GUI thread only, driven by the base's 50 ms tick and the window's own.
#pragma once

#include "AbstractCorvaneWindowApp.h"

#include <QList>
#include <QMap>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTimer>

class BatteryIndicator;
class CorvaneGLWidgetGridLayout;
class EventSignalView;
class SignalView;
class MultiViewWidget;
class QLabel;
class QResizeEvent;
class QShowEvent;
class Ui_Unitmosaic;
class VexaSignalMetadata;
class VexaSignalSet;

class Unitmosaic : public AbstractCorvaneWindowApp
{
    Q_OBJECT
public:
    static const QString KEY_UseGlobalMap;        // "KEY_OverrideGlobalMap"
    static const QString KEY_LatestMapPath;       // "KEY_LatestMapFilePath"
    static const QString KEY_LatestMapDir;        // "KEY_LatestMapFileDirPath"
    static const QString KEY_RecentMaps;          // "KEY_PathsToRecentMapFiles"
    static const QString KEY_DisplayMode;         // "KEY_DisplayMode"
    static const QString KEY_HeatMapRefreshTime;  // "KEY_HeatMapReTime"
    static const QString KEY_HeatMapColdFreq;     // "KEY_HeatMapColdBound"
    static const QString KEY_HeatMapHotFreq;      // "KEY_HeatMapHotBound"
    static const QString GlobalMapLabel;          // "Global"
    static const QString DisplayName;             // "Unit Mosaic"
    static const QString NoSignalsText;
    static constexpr int AnimateIntervalMs = 50;
    static constexpr qint64 StatsIntervalMs = 501;
    static constexpr qint64 GlobalMapIntervalMs = 201;
    static constexpr int MaxRecentMaps = 10;
    static constexpr int HeatRefreshMinMs = 100;
    static constexpr unsigned int ViewFocusFlags = 1;
    static constexpr unsigned int ViewHighlightFlags = 2;
    static constexpr unsigned int ViewDecorations = 36;  // x axis and title
    // Room right of the map group above which each group shows.
    static constexpr int SelectorRoom = 280;
    static constexpr int WaveCtrlsRoom = 750;
    static constexpr int HeatCtrlsRoom = 740;
    static constexpr int LegendRoom = 1015;
    static constexpr int StatsRoom = 1425;
    // What the status line keeps beside its text, each side.
    static constexpr int StatusLineMargin = 12;

    Unitmosaic(QString displayName, QString programPath, QStringList args, quint64 processId,
               QWidget* parent = nullptr);
    ~Unitmosaic() override;

    // The statistics line for the heat-map intervals (ms between spikes,
    // infinite for none) of the views considered.
    static QString StatisticsText(const QList<double>& intervalsMs);
    // The first of the first 20 ranges not below r; 20 when none is.
    static int RangeIndex(float rangeUv);
    // The cold (or hot) field's text after its handler: the text shown and
    // the bound in ms between spikes handed to the views.
    struct Bound
    {
        QString text;
        float periodMs;
    };
    static Bound CorrectBound(const QString& ownText, const QString& otherText, bool cold);
    // The refresh field's value as applied (at least 100 ms).
    static int CorrectRefresh(const QString& text);

    // ---- The window's parts, for its tests ----
    Ui_Unitmosaic* Form() const { return ui; }
    MultiViewWidget* MultiView() const { return mMultiView; }
    VexaSignalSet* SignalSet() const { return mSignalSet; }
    BatteryIndicator* InternalBattery() const { return mBatteryInternal; }
    BatteryIndicator* ExternalBattery() const { return mBatteryExternal; }
    QTimer* AnimateTimer() { return &mAnimateTimer; }
    int DisplayMode() const { return mDisplayMode; }
    bool UseGlobalMap() const { return mUseGlobalMap; }
    bool GlobalMapLoaded() const { return mGlobalMapLoaded; }
    QString LatestMapPath() const { return mLatestMapPath; }
    QString LatestMapDir() const { return mLatestMapDir; }
    QStringList RecentMapFiles() const { return mRecentMapFiles; }
    bool Constructed() const { return mConstructed; }
    bool SplitterLaidOut() const { return mSplitterLaidOut; }
    // The statistics in the status line, shown in heat-map mode while the
    // tool bar has no room for them.
    QLabel* StatusStatistics() const { return mStatusStatistics; }
    // Scale, hold and clear act on these.
    QList<EventSignalView*> TargetViews() const;

    void SetupUI();
    void SetupMenu();
    void SetupToolBar();
    void SetupMainView();
    void SetupSplitterLayout();
    void Connect();
    void SetSignals(QList<VexaSignalMetadata*> signalList, bool showSplash);
    void UpdateWindowTitle();
    void UpdateToolBar();
    void UpdateGlobalMap();
    void HandleToolbarResize();
    void UpdateStatistics();

    // ---- Display controls ----
    void SetDisplayStyleOnSpikeViews(int style);
    void SetSpikeViewHeatMapRefreshTime(int ms);
    void SetSpikeViewHeatMapColdBound(float ms);
    void SetSpikeViewHeatMapHotBound(float ms);
    void UpdateScaleCtrls();
    void UpdatePersistCombo();

    // ---- Map files and the instrument's map ----
    static const QString MapFileDialogTitle;  // "Select a Unitmosaic map file to load"
    static const QString MapFileFilter;       // "Unit Mosaic Map Files (*.map);;"
    static const QString MapFileErrorTitle;   // "Map File Error"
    static const QString OldFormatTitle;      // "Warning: Old File Format"
    static const QString MapIconPath;

    // The path of the map now shown (the given one, or the file it was
    // converted to); empty when nothing was loaded.
    QString LoadMapFile(QString path);
    void LoadGlobalMapLayout();
    // The layout of processor 1's channel labels; null without a placed
    // channel. Channel problems are logged as warnings and appended.
    CorvaneGLWidgetGridLayout* ParseGlobalMap(QStringList& messages);
    // A map file in the current or the old format: its layout (null when no
    // entry names a spike signal); pins and labels of the accepted entries
    // are appended, every problem to messages (which, not empty, stops the
    // read before it starts).
    CorvaneGLWidgetGridLayout* ParseMapFileNew(QString path, QStringList& messages, QList<quint32>& pins,
                                               QList<QString>& labels);
    CorvaneGLWidgetGridLayout* ParseMapFileOld(QString path, QStringList& messages, QList<quint32>& pins,
                                               QList<QString>& labels);
    // Each pin's spike signal in its cell, a later entry replacing an
    // earlier one; null without a cell.
    CorvaneGLWidgetGridLayout* GenerateLayout(QList<quint32>& pins, QList<QPoint>& positions,
                                              QStringList& messages);
    // Names each pin's spike signal by its label, keeping the labels
    // replaced for a clear.
    void LoadMapLabels(QList<quint32>& pins, QList<QString>& labels, QStringList& messages);
    // Shows the layout on the panel, which takes it; null does nothing.
    void LoadLayout(CorvaneGLWidgetGridLayout* layout);
    // The panel's grid as a current-format file, replacing a file at the
    // path only with overwrite; a failed write leaves the file there was.
    bool WriteMapFile(QString path, QStringList& messages, bool overwrite);
    bool WriteMapFile(QString path, bool overwrite);
    void FormatSignalViews();
    // The highlighted views, each once.
    QList<SignalView*> CurrentViews() const;
    // The view labels a map replaced, by signal GUID.
    QMap<quint32, QString> SavedViewLabels() const { return mSavedViewLabels; }

public slots:
    void OnAnimate();
    void HandleBrowserSizeChng(int widthPix, int heightPix);
    void HandleViewDoubleClicked(quint32 signalGUID, quint32 signalSourcePropGUID);
    void HandleHiglightChng();
    void OnSelectMapFile();
    void OnClearMapFile();
    void OnUseGlobalMapChng(bool isChecked);
    void OnSikeViewStyleChng();
    void OnHeatRefreshTimeChng();
    void OnHeatMapColdBoundChng();
    void OnHeatMapHotBoundChng();
    void OnDecrDisplayRange();
    void OnIncrDisplayRange();
    void OnScaleChng(int index);
    void OnPersistChng(int index);
    void OnClearViews();
    void OnMenuExpand();

protected slots:
    void Update() override;
    bool AcceptCloseRequest() override;
    void OnAbout() override;
    bool HandleConfigReq(VexaConfigPacket* pkt) override;
    bool HandleConfigAck(VexaConfigPacket* pkt) override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    QIcon AppIcon() override;
    QString AppVersion() override;
    void LoadSettings(QSettings* settings) override;
    void WriteSettings(QSettings* settings) override;
    // The screen's available area (empty without a screen).
    virtual QRect ScreenRoom() const;

private:
    // Widens the window to the width, or as far as its screen allows, and
    // keeps it on the screen; never narrows it.
    void ExpandTo(int newWidth);
    // The widest the window may be: the screen's available width less the
    // window's frame.
    int AvailableWidth() const;
    // Every target view stepped one entry along the ranges (+1 larger).
    void StepDisplayRange(int step);
    void FocusPanel();
    int MapGroupWidth() const;
    // The window's look of one view: focus and highlight, and its colours.
    void StyleView(SignalView* view);
    // The first spike signal (GUID not 0) of the pin; null when none.
    VexaSignalMetadata* SpikeSignalOfPin(quint32 pin) const;
    // A map file read with one line reader; see ParseMapFileNew.
    template <class Reader>
    CorvaneGLWidgetGridLayout* ReadMapFile(const QString& path, QStringList& messages, QList<quint32>& pins,
                                           QList<QString>& labels, Reader readLine);
    // LoadMapFile, telling whether a box already reported a failed load,
    // and what went wrong that no box showed.
    QString LoadMapFile(const QString& path, bool* reported, QString* unshown);
    // The view labels a map replaced back (the channel's default label for
    // one it had none for, while the instrument's map is not followed).
    void RestoreViewLabels();
    // A "Map File Error" box; the detailed text only when not empty.
    void ShowMapFileError(const QString& text, const QString& detailed = QString());

    QTimer mAnimateTimer;
    qint64 mLastStatsMs = 0;
    qint64 mLastGlobalMapCheckMs = 0;
    VexaSignalSet* mSignalSet = nullptr;
    MultiViewWidget* mMultiView = nullptr;
    int mDisplayMode = 0;
    bool mGlobalMapLoaded = false;
    bool mUseGlobalMap = true;
    QString mLatestMapPath;
    QString mLatestMapDir;
    QStringList mRecentMapFiles;
    QMap<quint32, QString> mSavedViewLabels;
    int mMapNameWidth = 0;
    bool mConstructed = false;
    bool mSplitterLaidOut = false;
    Ui_Unitmosaic* ui = nullptr;
    BatteryIndicator* mBatteryInternal = nullptr;
    BatteryIndicator* mBatteryExternal = nullptr;
    QLabel* mStatusStatistics = nullptr;
};
