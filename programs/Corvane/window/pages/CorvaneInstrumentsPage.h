// The instruments page, the root page shown at start, in its own form: the
// instrument network tree beside the stack of the details pages (network,
// processor configuration, front end, property), whose empty widgets the
// details pages' own forms fill. The page builds and refreshes the tree
// (processor items, front-end groups, the stream-enable trees, the
// properties on demand, the style by part number and colour scheme), offers
// its context menu and view options, and shows the details page of the
// selection. The window sets it up with its own form and hands it the
// details pages.
//
// GUI thread only; the cache's shared-memory texts are read without locks
// and a change during a pass is picked up by the next regeneration.
#pragma once

#include <QFont>
#include <QList>
#include <QMap>

#include "CorvanePage.h"

class CorvaneModulePage;
class CorvaneNetworkPage;
class CorvaneProcConfigPage;
class CorvanePropertyPage;
class QPoint;
class QTreeWidget;
class QTreeWidgetItem;
class Ui_InstrumentsPage;
class VexaCache;
class VexaStreamEnableTree;

class CorvaneInstrumentsPage : public CorvanePage
{
    Q_OBJECT
public:
    using CorvanePage::CorvanePage;
    ~CorvaneInstrumentsPage() override;

    // Null until the page is set up.
    Ui_InstrumentsPage* Form() const { return mUi; }
    void Retranslate() override;

    // The details pages, by their index in the stack; the window keeps
    // them as its children.
    void SetDetailsPages(CorvaneNetworkPage* network, CorvaneProcConfigPage* procConfig, CorvaneModulePage* module,
                         CorvanePropertyPage* property);
    QList<CorvanePage*> DetailsPages() const;
    // The data rate chart, shown with the network's top item and the input
    // signals.
    void SetRateIndicator(QWidget* chart) { mRateIndicator = chart; }
    // The widths of the tree's column and the details column.
    QList<int> ColumnWidths() const;
    void SetColumnWidths(const QList<int>& widths);
    // The columns' widths into the settings (and the handle at its width).
    void SaveColumnWidths() const;

    // The 500 ms refresh of what is visible (everything when forced).
    void Refresh(bool force);
    // The refresh of the property and front-end pages while they show.
    void UpdateDetailsPanels(bool force);
    // Sets a details page up, then shows it.
    void ShowDetailsPage(int index);
    // The details page of a tree item.
    void ShowItemDetails(QTreeWidgetItem* item);
    void ShowProcPanel(quint8 proc);
    bool ProcPanelShown() const { return mProcPanelShown; }
    // The selected front end's address; 0 when the selection is none.
    quint32 SelectedFrontEnd() const;

    // The tree: generation from the cache, regeneration when the network or
    // a front end changed, the stream-enable trees and the style pass.
    void GenerateTree(VexaCache* cache);
    void UpdateTree();
    void UpdateStreamEnableTrees();
    void UpdateTreeStyle();
    // Widens the tree's pane, from the details pane's room above its
    // minimum, until every shown item's text ends inside it: the tree
    // elides what does not. Never narrows it, nor widens the window.
    void FitTreePane();
    const QMap<quint8, VexaStreamEnableTree*>& StreamEnableTrees() const { return mStreamEnableTrees; }
    const QMap<quint8, QTreeWidgetItem*>& ProcItems() const { return mProcItems; }
    const QMap<quint8, QList<bool>*>& ViewOptions() const { return mViewOptions; }
    const QMap<quint32, quint16>& ModuleFlags() const { return mModuleFlags; }
    void ShowContextMenu(const QPoint& pointClicked);
    // Toggles the view option an action of the context menu carries.
    void ToggleViewOption(QObject* action);

    static bool NuvarIsPresent(QList<quint8> procs, const VexaCache* cache);
    static bool ProcIsNuvar(quint8 proc, const VexaCache* cache);
    // The image of a processor item: by the first known part number in the
    // serial number text, the Nuvar variant and the colour scheme.
    static QString ProcImageName(const QString& serial, bool nuvarVariant, unsigned int scheme);
    // Sets the trigger of module 0 that restarts the processor's software;
    // false when it has none.
    static bool SendRestartTrigger(const VexaCache* cache, quint8 proc);

signals:
    // A stream-enable tree needs the map editor regenerated.
    void StreamTreeRegenRequired();
    // The style pass found every front end healthy.
    void FrontEndsHealthy();

protected:
    void BuildForm() override;
    void Start() override;

private:
    QTreeWidgetItem* NewProcItem(quint8 proc, QFont font);
    void UpdateProcItemLabel(const VexaCache* cache, quint8 proc, QTreeWidgetItem* item);
    QTreeWidgetItem* FrontEndTree(const VexaCache* cache, quint8 proc, int fontPointSize, int rowHeight);
    VexaStreamEnableTree* NewStreamEnableTree(VexaCache* cache, QTreeWidgetItem* item, quint8 proc,
                                              int fontPointSize);
    void UpdatePropsTree(const VexaCache* cache, QTreeWidgetItem* procItem, quint8 proc, QList<bool>* viewOptions,
                         QFont font, int fontPointSize);
    QTreeWidgetItem* GenPropsSubtree(const VexaCache* cache, quint8 proc, QFont font, int fontPointSize);
    void RemoveAbsentProcs(const VexaCache* cache, QTreeWidget* tree, QTreeWidgetItem* top);

    Ui_InstrumentsPage* mUi = nullptr;
    CorvaneNetworkPage* mNetworkPage = nullptr;
    CorvaneProcConfigPage* mProcConfigPage = nullptr;
    CorvaneModulePage* mModulePage = nullptr;
    CorvanePropertyPage* mPropertyPage = nullptr;
    QWidget* mRateIndicator = nullptr;
    // The tree items of each processor (an entry lives exactly as long as
    // its item), its stream-enable tree (owned), the view options of each id
    // (255: all, owned), the front-end module flags at the last style pass,
    // and the regeneration bookkeeping.
    QMap<quint8, QTreeWidgetItem*> mProcItems;
    QMap<quint8, VexaStreamEnableTree*> mStreamEnableTrees;
    QMap<quint8, QList<bool>*> mViewOptions;
    QMap<quint32, quint16> mModuleFlags;

    quint32 mTreeGenCount = 0xFFFFFFFFu;
    bool mViewOptionsModified = false;
    bool mTreeGenerated = false;
    // The details pane's minimum width and the tree's viewport width when
    // the tree's pane was last fitted.
    int mFittedDetailsMinimum = -1;
    int mFittedViewport = -1;
    bool mProcPanelShown = false;
};
