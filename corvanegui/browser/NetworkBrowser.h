// The signal browser: shows the signals of a VexaSignalSet in one of five
// browsing formats and lets the user select signals (check boxes),
// highlight them (row selection), pick a signal source, and publish or
// unpublish streams on the instrument.
//
//   1  "Signal Tree View"           processor / type / front end / signal
//   2  "Signal Table View"          one sortable row per published signal
//   4  "Sources ComboBox View"      one entry per signal source
//   8  "Stream Type ComboBox View"  the stream tree (publishing)
//   16 "Streams ComboBox View"      the same tree; answers the selection
//                                   interface (ViewSignals, SelectedSignals)
//
// A check box shows the signal's selected flag in the set and the row
// selection its highlight flag; changing either in a view writes the flag
// back. The owner drives Update() from its timer: a pass whose set counter
// has not moved costs one comparison; otherwise the current view is brought
// up to date in place, or rebuilt when its shape no longer matches the set.
//
// The views live in NetworkBrowser.cpp (frame), NetworkBrowserSignalTree.cpp,
// NetworkBrowserSignalTable.cpp (table and sources) and
// NetworkBrowserStreamTree.cpp.
//
// GUI thread only: the set must live there too, and its signals reach the
// browser directly. The browser owns its form and, when it made it, its set;
// the visibility-toggle buttons belong to the caller, who must keep them
// alive as long as the browser.
#pragma once

#include "CorvaneTreeTypes.h"
#include "VexaGlobals.h"
#include "VexaSignalSet.h"

#include <QFont>
#include <QHash>
#include <QList>
#include <QMap>
#include <QStringList>
#include <QWidget>

#include <memory>

class QAbstractItemView;
class QAction;
class QComboBox;
class QPushButton;
class QTableWidget;
class QTableWidgetItem;
class QTreeWidget;
class QTreeWidgetItem;
class Ui_NetworkBrowser;
class VexaCache;
class VexaSignalMetadata;
class VexaSignalTreeNode;

class NetworkBrowser : public QWidget
{
    Q_OBJECT
public:
    enum BrowsingFormat : int
    {
        SignalTreeView = 1,
        SignalTableView = 2,
        SourcesComboBoxView = 4,
        StreamTypeComboBoxView = 8,
        StreamsComboBoxView = 16
    };
    // Accepted by GenerateViews for callers that name one; it changes nothing.
    enum SignalGrouping : int
    {
        DefaultGrouping = 0
    };

    // formats: the offered format bits; format: the initial one. Without a
    // set the browser makes one (state and guids as VexaSignalSet takes
    // them) and keeps it updated itself. showToolBar governs the tool bar's
    // contents; the bar itself shows after SetToolBarVisible(true). Throws
    // CorvaneException ("VexaCache is NULL") without a cache.
    NetworkBrowser(const VexaCache* cache, VexaSignalSet::SelecState state, VexaSignalSet* set, int formats,
                   int format, bool showToolBar, quint16 streamExclusionFlags, QList<quint32> guids,
                   QWidget* parent = nullptr);
    ~NetworkBrowser() override;

    bool eventFilter(QObject* watched, QEvent* event) override;

    // ---- Formats ----
    void SetBrowsingFormat(int format, bool force = false);
    int CurrentBrowsingFormat() const { return mBrowsingFormat; }
    int OfferedBrowsingFormats() const { return mBrowsingFormats; }

    // ---- Selection interface (the signal lists answer in format 16 only) ----
    void SetSignalsSelected(QList<quint32> guids, bool selected, bool others, bool othersSelected);
    void SetSignalSelected(quint32 guid, bool selected);
    bool ContainsSignal(quint32 guid) const;
    QList<quint32> ViewSignals() const;
    QList<quint32> SelectedSignals() const;
    quint32 SelectedSource() const;
    void SetSelectedSource(quint32 sourceGUID);
    bool ContainsSource(quint32 sourceGUID) const;
    int Width() const;
    VexaSignalSet* SignalSet() const { return mSignalSet; }

    // ---- The form's widgets ----
    QWidget* MainWidget() const;
    QWidget* ToolBar() const;
    QTreeWidget* StreamsTree() const;
    QTreeWidget* SignalsTree() const;
    QTableWidget* SignalsTable() const;
    QComboBox* SourcesCombo() const;
    QComboBox* FormatCombo() const;
    QPushButton* RefreshButton() const;
    QPushButton* MinimizeButton() const;

    // A new 30 x 30 button, without parent, that collapses and expands the
    // browser; the caller places and owns it.
    QPushButton* VisibilityToggle();

    // ---- Title, tool bar and style sheets ----
    void SetTitle(const QString& text);
    void SetTitleStyleSheet(const QString& css);
    // Both rules select the object name widget_CorvaneNetworkBrowserControlBar.
    void SetToolBarStyleSheet(const QString& css);
    void AppendToToolBarStyleSheet(const QString& css);
    void SetFormatComboVisible(bool visible);
    void SetFormatComboEnabled(bool enabled);
    void SetMinimizeButtonVisible(bool visible);
    void SetRefreshButtonVisible(bool visible);
    void SetTitleVisible(bool visible);
    void SetToolBarVisible(bool visible);

    // ---- Settings of the views ----
    void SetStreamExclusionFlags(quint16 mask);
    quint16 StreamExclusionFlags() const { return mStreamExclusionFlags; }
    void SetSignalTreeDecorated(bool decorated);
    void SetStreamTreeDecorated(bool decorated);
    void SetStreamTreeSignalFilter(Corvane::SignalFilter filter);
    Corvane::SignalFilter StreamTreeSignalFilter() const { return mStrmTreeSignalFilter; }
    void StreamTreeSetNonExpandingStreams(QStringList typeLabels);
    // Point size of the stream tree's top level; never below 6. Takes effect
    // at the next generation.
    void SetBaseFontSize(int size);
    int BaseFontSize() const { return mBaseFontSize; }

    // ---- The views ----
    // Signal tree (format 1).
    void GenerateSignalTree();
    bool UpdateSignalTree(bool force);
    void ShowCustomContextMenu(QAbstractItemView* view, QList<quint32> guids, const QPoint& pos);
    QList<quint32> SignalGUIDsOfSelectedTreeItems() const;
    void RecordSigTreeState();
    void RestoreSigTreeState();
    const QHash<quint32, QTreeWidgetItem*>& SignalTreeItems() const { return mSigTreeItems; }
    // Signal table and source list (formats 2 and 4).
    void GenerateSignalTable();
    bool UpdateSignalTable(bool force);
    QList<quint32> SignalGUIDsOfSelectedTableItems() const;
    const QHash<quint32, QTableWidgetItem*>& SignalTableItems() const { return mSigTableItems; }
    void GenerateSourceComboBox();
    // Stream tree (formats 8 and 16).
    void GenerateStreamTree();
    bool UpdateStreamTree(bool force);
    QList<QTreeWidgetItem*> GenStreamSubTree(VexaSignalTreeNode* node, QHash<quint32, QTreeWidgetItem*>* index,
                                             int level);
    void SaveStrmSelections();
    const QHash<quint32, QTreeWidgetItem*>& StreamTreeItems() const { return mStrmTreeItems; }
    const QMap<quint32, Qt::CheckState>& StreamSelections() const { return mStrmSelections; }

    // Enabled-flag operations on trees (Qt's item-enabled flag).
    static void TreeWidgetSetEnabled(QTreeWidget* tree, bool enabled);
    static void TreeBranchSetEnabled(QTreeWidgetItem* item, bool enabled);
    static bool SubtreeHasEnabled(QTreeWidgetItem* item);

signals:
    void SizeChanged(int width, int height);
    void SelectionChanged();
    void SignalsChanged(UIntList all, UIntList selected);
    void SourceSelectionChanged(quint32 sourcePropGUID);
    void SignalFocusIn(quint32 signalGUID, quint32 signalSourcePropGUID);

public slots:
    // One pass of the owner's timer; always true.
    virtual bool Update(bool force);
    bool Update() { return Update(false); }
    void GenerateViews();
    void GenerateViews(NetworkBrowser::SignalGrouping mode);
    void OnSignalSelected(const VexaSignalMetadata* pSignal);
    void OnSignalUnselected(quint32 signalGUID);
    void OnSignalModified(quint32 signalGUID);
    void OnSignalsModified();
    void OnToggleVisibilty();
    void HighlightAllItems();
    void UnhighlightAllItems();

protected:
    void resizeEvent(QResizeEvent* event) override;

protected slots:
    void OnBrowsingFormatSelectionChanged(int index);
    // Signal tree.
    void ShowSigTreeContextMenu(const QPoint& clickPoint);
    void OnSignalTreeViewCustomContextActionTriggered(QAction* pTriggeredAction);
    void OnSigTreeItemClicked(QTreeWidgetItem* pItem, int column);
    void OnSigTreeItemChng(QTreeWidgetItem* pItem, int column);
    void OnSigTreeSelectionChng();
    // Signal table and sources.
    void OnSignalTableViewCustomContextMenuRequested(const QPoint& pos);
    void OnSignalTableViewItemChanged(QTableWidgetItem* cell);
    void OnSigTableSelectionChng();
    void OnSignalTableViewCustomContextActionTriggered(QAction* action);
    void OnSourceComboBoxViewCurrentIndexChanged(int index);
    // Stream tree.
    void OnStrmTreeItmClicked(QTreeWidgetItem* item, int column);
    void OnStreamTreeViewItemChanged(QTreeWidgetItem* item, int column);

private:
    void SetupUI();
    void PopulateBrowsingFormatCombo();
    void MakeConnections();
    // The update cycle of one pass.
    void UpdateViews(bool force);
    // The connections through which a view's own programmatic changes
    // would reach the user handlers; cut while a view is updated.
    void SetFeedbackConnected(bool connected);
    bool Offers(int formatBits) const { return (mBrowsingFormats & formatBits) != 0; }
    bool ProcRunning(quint32 guid) const;

    // Signal tree helpers.
    QTreeWidgetItem* NewSigTreeGroup(const QString& text, const VexaSignalTreeNode* node, bool running);
    void SelectAllSigTreeLeaves(bool select);
    void SelectSigTreeLeaf(quint32 guid, bool select);

    // Stream tree helpers.
    void MergeStreamLevels(QTreeWidgetItem* top);
    // Brings states and enabled flags in line with the set, the filter and
    // the saved choices (the in-place part of an update pass).
    void ApplyStreamStates();
    // The saved-choice key of a stream-tree item: its smallest GUID.
    static quint32 StreamItemKey(const QTreeWidgetItem* item);
    void SaveStrmSelection(QTreeWidgetItem* item);

    const VexaCache* mCache;
    VexaSignalSet* mSignalSet;
    bool mOwnsSignalSet;
    quint32 mSetModCount = 0;
    int mBrowsingFormat;
    int mBrowsingFormats;
    QList<QPushButton*> mToggleButtons;
    quint16 mStreamExclusionFlags;
    QHash<QTreeWidgetItem*, bool> mSigTreeExpanded;
    QHash<quint32, QTreeWidgetItem*> mSigTreeItems;
    QHash<quint32, QTableWidgetItem*> mSigTableItems;
    QHash<quint32, QTreeWidgetItem*> mStrmTreeItems;
    bool mStrmSaveSuspended = false;
    QMap<quint32, Qt::CheckState> mStrmSelections;
    int mLastWidth = 260;
    bool mShowToolBar;
    bool mSigTreeDecorated = false;
    bool mStrmTreeDecorated = false;
    QStringList mNonExpandingStreams;
    Corvane::SignalFilter mStrmTreeSignalFilter = Corvane::AllSignals;
    QFont mLabelFont;
    QFont mCellFont;
    int mBaseFontSize = 13;
    std::unique_ptr<Ui_NetworkBrowser> mUi;
};
