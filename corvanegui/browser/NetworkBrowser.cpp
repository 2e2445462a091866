// The browser's frame: construction and form, formats and their switching,
// the update cycle, following the set, the selection interface, the
// visibility toggle, title and style sheets.
#include "NetworkBrowser.h"

#include "CorvaneException.h"
#include "CorvaneStyles.h"
#include "VexaCache.h"
#include "VexaLogger.h"
#include "VexaSignalMetadata.h"
#include "ui_NetworkBrowser.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>

namespace {

// Ties one browsing-format bit to its text in the format combo box. The text passes through
// QString::fromLatin1, so it has to stay within Latin-1.
struct FormatEntry
{
    int bit;
    const char* text;
};

// The order here is the order of the combo box entries. PopulateBrowsingFormatCombo skips rows
// whose bit is not offered, so an entry's index is not its position in this table; code that needs
// the format reads the bit from the entry's user data.
const FormatEntry kFormats[] = {
    {NetworkBrowser::SignalTreeView, "Signal Tree View"},
    {NetworkBrowser::SignalTableView, "Signal Table View"},
    {NetworkBrowser::SourcesComboBoxView, "Sources ComboBox View"},
    {NetworkBrowser::StreamTypeComboBoxView, "Stream Type ComboBox View"},
    {NetworkBrowser::StreamsComboBoxView, "Streams ComboBox View"},
};

// 8 | 16 = 24. Both stream formats share the widget tree_Streams, and Offers() tests for any
// common bit, so Offers(kStreamFormats) holds as soon as one of the two is offered.
constexpr int kStreamFormats = NetworkBrowser::StreamTypeComboBoxView | NetworkBrowser::StreamsComboBoxView;
// Width used on expanding when no earlier width is known, that is when mLastWidth is 0 or less.
constexpr int kFirstExpandWidth = 260;
constexpr int kToggleSize = 30;
constexpr int kToggleIconSize = 26;

const char kExpandIcon[] = ":/corvane_global/gfx-fn-windowexpand.png";
const char kCollapseIcon[] = ":/corvane_global/gfx-fn-windowcollapse.png";

// Looks the text up under the translation context "CorvaneRaster", which the translation files
// must use too. Without a matching entry Qt returns the text unchanged.
QString ToggleTip(const char* text)
{
    return QCoreApplication::translate("CorvaneRaster", text);
}

} // namespace

// Ownership is decided from the set parameter before a set is made: null means the browser makes,
// updates and deletes its own. The steps in the body depend on each other: SetupUI may already
// build the stream tree and so needs the set, MakeConnections needs the form's widgets, and
// GenerateViews fills the views last.
NetworkBrowser::NetworkBrowser(const VexaCache* cache, VexaSignalSet::SelecState state, VexaSignalSet* set,
                               int formats, int format, bool showToolBar, quint16 streamExclusionFlags,
                               QList<quint32> guids, QWidget* parent)
    : QWidget(parent),
      mCache(cache),
      mSignalSet(set),
      mOwnsSignalSet(set == nullptr),
      mBrowsingFormat(format),
      mBrowsingFormats(formats),
      mStreamExclusionFlags(streamExclusionFlags),
      mShowToolBar(showToolBar)
{
    // Checked before a set is allocated, so the throw leaves nothing behind for the destructor,
    // which does not run for a half-built object.
    if (!cache)
        throw CorvaneException(QStringLiteral("VexaCache is NULL"), QString());
    if (!mSignalSet) {
        // The set sends publish requests through the cache; the browser
        // itself only reads it.
        mSignalSet = new VexaSignalSet(const_cast<VexaCache*>(cache), state, guids);
    }
    // Read before the views are generated. If an own set changes during that first GenerateViews,
    // its counter differs from this value and the next UpdateViews does the work instead of
    // returning early.
    mSetModCount = mSignalSet->ModCount();
    mLabelFont = font();
    mLabelFont.setPointSize(9);
    mCellFont = mLabelFont;

    mUi = std::make_unique<Ui_NetworkBrowser>();
    SetupUI();
    MakeConnections();
    GenerateViews();
}

NetworkBrowser::~NetworkBrowser()
{
    // The form's views go with the widget; their item signals must not
    // reach a half-destroyed browser.
    mUi->tree_Signals->disconnect(this);
    mUi->table_Signals->disconnect(this);
    mUi->tree_Streams->disconnect(this);
    mUi->combo_Sources->disconnect(this);
    // A set passed in by the caller is still used here, so it must outlive the browser. It is only
    // cut off from this object, while an own set is deleted.
    if (mOwnsSignalSet)
        delete mSignalSet;
    else
        mSignalSet->disconnect(this);
}

// Runs before MakeConnections, so filling the combo box and choosing the first format here reach
// none of the browser's handlers. The combo box must be filled before SetBrowsingFormat, which
// looks for the matching entry to make it current.
void NetworkBrowser::SetupUI()
{
    mUi->setupUi(this);
    // The filter catches the select-all key in eventFilter; views that are not offered do without
    // it.
    if (Offers(SignalTreeView))
        mUi->tree_Signals->installEventFilter(this);
    if (Offers(SignalTableView))
        mUi->table_Signals->installEventFilter(this);
    if (Offers(kStreamFormats))
        mUi->tree_Streams->installEventFilter(this);

    // This attribute has an effect on macOS only, where it turns off the native focus frame.
    for (QWidget* w : {static_cast<QWidget*>(this), static_cast<QWidget*>(mUi->comboBox_ViewSelect),
                       static_cast<QWidget*>(mUi->tree_Signals), static_cast<QWidget*>(mUi->table_Signals),
                       static_cast<QWidget*>(mUi->combo_Sources), static_cast<QWidget*>(mUi->tree_Streams)})
        w->setAttribute(Qt::WA_MacShowFocusRect, false);

    for (QWidget* w : {static_cast<QWidget*>(mUi->widget_ToolBar), static_cast<QWidget*>(mUi->label_Title),
                       static_cast<QWidget*>(mUi->comboBox_ViewSelect), static_cast<QWidget*>(mUi->button_Refresh),
                       static_cast<QWidget*>(mUi->button_Minimize)})
        w->setVisible(mShowToolBar);
    if (mShowToolBar)
        PopulateBrowsingFormatCombo();

    if (Offers(SignalTreeView))
        mUi->tree_Signals->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    if (Offers(SignalTableView)) {
        mUi->table_Signals->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
        // Rows first come ordered by their label.
        mUi->table_Signals->horizontalHeader()->setSortIndicator(0, Qt::AscendingOrder);
    }
    if (Offers(kStreamFormats))
        mUi->tree_Streams->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);

    // Everything starts hidden because SetBrowsingFormat returns at once for a format that is not
    // offered. With formats 3 and format 16, 3 & 16 is 0 and no view is shown.
    mUi->tree_Signals->hide();
    mUi->table_Signals->hide();
    mUi->tree_Streams->hide();
    mUi->widget_Sources->hide();
    // Forced, because mBrowsingFormat already holds this value and the call would otherwise return
    // without showing a view.
    SetBrowsingFormat(mBrowsingFormat, true);

    mUi->comboBox_ViewSelect->setEnabled(true);
    // Hiding the bar leaves the visibility set on each child above untouched, so a later
    // SetToolBarVisible(true) brings back just the contents that showToolBar allowed.
    mUi->widget_ToolBar->hide();
}

void NetworkBrowser::PopulateBrowsingFormatCombo()
{
    for (const FormatEntry& f : kFormats) {
        if (!Offers(f.bit))
            continue;
        mUi->comboBox_ViewSelect->addItem(QString::fromLatin1(f.text));
        // The format bit travels with the entry; SetBrowsingFormat and
        // OnBrowsingFormatSelectionChanged both identify entries by it rather than by index or
        // text.
        mUi->comboBox_ViewSelect->setItemData(mUi->comboBox_ViewSelect->count() - 1, f.bit, Qt::UserRole);
    }
}

void NetworkBrowser::MakeConnections()
{
    // GenerateViews is overloaded, so the version without parameters has to be named; the checked
    // flag of clicked is dropped.
    connect(mUi->button_Refresh, &QPushButton::clicked, this, QOverload<>::of(&NetworkBrowser::GenerateViews));
    connect(mUi->comboBox_ViewSelect, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &NetworkBrowser::OnBrowsingFormatSelectionChanged);
    connect(mUi->tree_Signals, &QTreeWidget::customContextMenuRequested, this,
            &NetworkBrowser::ShowSigTreeContextMenu);
    connect(mUi->tree_Signals, &QTreeWidget::itemClicked, this, &NetworkBrowser::OnSigTreeItemClicked);
    connect(mUi->table_Signals, &QTableWidget::customContextMenuRequested, this,
            &NetworkBrowser::OnSignalTableViewCustomContextMenuRequested);
    connect(mUi->table_Signals, &QTableWidget::itemChanged, this, &NetworkBrowser::OnSignalTableViewItemChanged);
    connect(mUi->tree_Streams, &QTreeWidget::itemChanged, this, &NetworkBrowser::OnStreamTreeViewItemChanged);
    connect(mUi->combo_Sources, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &NetworkBrowser::OnSourceComboBoxViewCurrentIndexChanged);
    // The selection and stream-click connections are made in a method of their own because
    // UpdateViews cuts and restores them around each update.
    SetFeedbackConnected(true);
    connect(mSignalSet, &VexaSignalSet::SignalSelected, this, &NetworkBrowser::OnSignalSelected);
    connect(mSignalSet, &VexaSignalSet::SignalUnselected, this, &NetworkBrowser::OnSignalUnselected);
    connect(mSignalSet, &VexaSignalSet::Modified, this, &NetworkBrowser::OnSignalsModified);
}

// Qt::UniqueConnection makes a repeated call with true harmless: a handler already connected is
// not connected a second time and so does not run twice per signal. The two branches must list the
// same pairs, or a connection would survive the cut.
void NetworkBrowser::SetFeedbackConnected(bool connected)
{
    if (connected) {
        connect(mUi->tree_Signals, &QTreeWidget::itemSelectionChanged, this, &NetworkBrowser::OnSigTreeSelectionChng,
                Qt::UniqueConnection);
        connect(mUi->table_Signals, &QTableWidget::itemSelectionChanged, this,
                &NetworkBrowser::OnSigTableSelectionChng, Qt::UniqueConnection);
        connect(mUi->tree_Streams, &QTreeWidget::itemClicked, this, &NetworkBrowser::OnStrmTreeItmClicked,
                Qt::UniqueConnection);
    } else {
        disconnect(mUi->tree_Signals, &QTreeWidget::itemSelectionChanged, this,
                   &NetworkBrowser::OnSigTreeSelectionChng);
        disconnect(mUi->table_Signals, &QTableWidget::itemSelectionChanged, this,
                   &NetworkBrowser::OnSigTableSelectionChng);
        disconnect(mUi->tree_Streams, &QTreeWidget::itemClicked, this, &NetworkBrowser::OnStrmTreeItmClicked);
    }
}

// The processor number is the top byte of the GUID: for 0x05001234 the shift by 24 leaves 5.
bool NetworkBrowser::ProcRunning(quint32 guid) const
{
    return mCache->ProcIsRunning(quint8(guid >> 24));
}

// ---------------------------------------------------------------------------
// Formats and the update cycle

void NetworkBrowser::GenerateViews()
{
    // Only an own set is updated from here; a set passed in is kept up to date by whoever supplied
    // it.
    if (mOwnsSignalSet)
        mSignalSet->Update(false);
    if (Offers(SignalTreeView))
        GenerateSignalTree();
    if (Offers(SignalTableView))
        GenerateSignalTable();
    if (Offers(kStreamFormats))
        GenerateStreamTree();
    if (Offers(SourcesComboBoxView))
        GenerateSourceComboBox();
}

void NetworkBrowser::GenerateViews(NetworkBrowser::SignalGrouping)
{
    GenerateViews();
}

// Shows the one view that belongs to the format and brings the combo box in line. A format that is
// not offered changes nothing, and neither does the current format unless force is set.
void NetworkBrowser::SetBrowsingFormat(int format, bool force)
{
    if (!Offers(format))
        return;
    if (!force && format == mBrowsingFormat)
        return;
    // Must be stored before the combo box is touched below. setCurrentIndex can call back through
    // OnBrowsingFormatSelectionChanged, and that nested call ends at the comparison above because
    // the format is already the current one.
    mBrowsingFormat = format;
    mUi->tree_Signals->hide();
    mUi->table_Signals->hide();
    mUi->widget_Sources->hide();
    mUi->tree_Streams->hide();

    int shown = format;
    if (format == SignalTableView) {
        mUi->table_Signals->show();
    } else if (format == SourcesComboBoxView) {
        mUi->widget_Sources->show();
    } else if (format == StreamTypeComboBoxView || format == StreamsComboBoxView) {
        mUi->tree_Streams->show();
        // Formats 8 and 16 use the same tree, so it is generated anew on each change to either of
        // them.
        GenerateStreamTree();
    } else {
        mUi->tree_Signals->show();
        shown = SignalTreeView;
    }
    // Finds the entry by its format bit. When the tool bar was not asked for, the combo box is
    // empty and the loop does nothing.
    QComboBox* combo = mUi->comboBox_ViewSelect;
    for (int i = 0; i < combo->count(); ++i) {
        if (combo->itemData(i, Qt::UserRole).toInt() == shown)
            combo->setCurrentIndex(i);
    }
}

void NetworkBrowser::OnBrowsingFormatSelectionChanged(int index)
{
    // For index -1, as when the combo box is cleared, itemData is invalid and reads 0, which
    // Offers() rejects, so the current view stays.
    SetBrowsingFormat(mUi->comboBox_ViewSelect->itemData(index, Qt::UserRole).toInt(), false);
}

bool NetworkBrowser::Update(bool force)
{
    // An own set is updated first, so that the comparison of counters in UpdateViews already sees
    // its changes.
    if (mOwnsSignalSet)
        mSignalSet->Update(force);
    UpdateViews(force);
    // Schedules a repaint on every pass while the stream tree is on screen, even when the set's
    // counter has not moved and UpdateViews left the items alone.
    if (mUi->tree_Streams->isVisible())
        mUi->tree_Streams->viewport()->update();
    return true;
}

// Brings the current view in line with the set. The timer pass, the set's Modified signal and
// settings changes all come through here, and the counter comparison keeps repeated calls cheap.
void NetworkBrowser::UpdateViews(bool force)
{
    // Read once, before the view is updated. If the set changes again during the update, the
    // stored value is already behind and the next pass runs again: stored 7 while the set has
    // reached 8 means another update.
    const quint32 modCount = mSignalSet->ModCount();
    if (!force && modCount == mSetModCount) {
        if (mUi->combo_Sources->isVisible())
            GenerateSourceComboBox();
        return;
    }
    // Cut so that selection changes made by the update itself are not taken for the user's and
    // written back to the set. The handlers must be restored on every path below, which is why the
    // switch has no early return.
    SetFeedbackConnected(false);
    bool updated = false;
    switch (mBrowsingFormat) {
    case SignalTreeView:
        updated = UpdateSignalTree(force);
        break;
    case SignalTableView:
        updated = UpdateSignalTable(false);
        break;
    case StreamTypeComboBoxView:
    case StreamsComboBoxView:
        updated = UpdateStreamTree(force);
        break;
    default:
        break;
    }
    SetFeedbackConnected(true);
    // Emitted after the handlers are back in place. Both lists come from methods that answer in
    // format 16 only, so in the other formats the signal carries empty lists.
    if (updated) {
        mSetModCount = modCount;
        emit SignalsChanged(ViewSignals(), SelectedSignals());
    }
    // The source list has no case in the switch; it is generated here when forced or while it is
    // on screen.
    if (force || mUi->combo_Sources->isVisible())
        GenerateSourceComboBox();
}

// ---------------------------------------------------------------------------
// Following the set

void NetworkBrowser::OnSignalSelected(const VexaSignalMetadata* pSignal)
{
    if (!pSignal || !mSignalSet->Signals().contains(pSignal->mGUID))
        return;
    const quint32 guid = pSignal->mGUID;
    if (QTreeWidgetItem* leaf = mSigTreeItems.value(guid))
        leaf->setCheckState(0, Qt::Checked);
    if (QTableWidgetItem* cell = mSigTableItems.value(guid))
        cell->setCheckState(Qt::Checked);
    if (QTreeWidgetItem* item = mStrmTreeItems.value(guid))
        item->setCheckState(0, Qt::Checked);
}

void NetworkBrowser::OnSignalUnselected(quint32 signalGUID)
{
    if (!mSignalSet->Signals().contains(signalGUID))
        return;
    if (QTreeWidgetItem* leaf = mSigTreeItems.value(signalGUID))
        leaf->setCheckState(0, Qt::Unchecked);
    if (QTableWidgetItem* cell = mSigTableItems.value(signalGUID))
        cell->setCheckState(Qt::Unchecked);
    if (QTreeWidgetItem* item = mStrmTreeItems.value(signalGUID))
        item->setCheckState(0, Qt::Unchecked);
}

void NetworkBrowser::OnSignalModified(quint32 signalGUID)
{
    const VexaSignalMetadata* md = mSignalSet->Signals().value(signalGUID);
    if (!md)
        return;
    if (QTreeWidgetItem* leaf = mSigTreeItems.value(signalGUID))
        leaf->setSelected(md->mHighlighted);
    if (QTableWidgetItem* cell = mSigTableItems.value(signalGUID)) {
        QTableWidget* table = cell->tableWidget();
        if (table) {
            // In a table each cell is selected by itself, so the highlight is applied across the
            // whole row. Columns without an item are skipped.
            const int row = cell->row();
            for (int c = 0; c < table->columnCount(); ++c) {
                if (QTableWidgetItem* other = table->item(row, c))
                    other->setSelected(md->mHighlighted);
            }
        }
    }
}

void NetworkBrowser::OnSignalsModified()
{
    UpdateViews(false);
}

// ---------------------------------------------------------------------------
// Selection interface

void NetworkBrowser::SetSignalSelected(quint32 guid, bool selected)
{
    if (mBrowsingFormat != StreamsComboBoxView || mSignalSet->IsSelected(guid) == selected)
        return;
    mSignalSet->SetSelected(guid, selected, true);
    QTreeWidgetItem* item = mStrmTreeItems.value(guid);
    if (!item)
        return;
    // An item holding several signals reads checked while any is selected.
    const QStringList texts = item->data(0, Qt::UserRole).toStringList();
    // The item keeps its GUIDs as decimal strings, and the check box is worked out from all of
    // them. With three signals of which one is still selected the count is 1 and the item stays
    // checked; only at 0 does it become unchecked.
    int selectedCount = 0;
    for (const QString& text : texts)
        selectedCount += mSignalSet->IsSelected(text.toUInt()) ? 1 : 0;
    const bool allClear = texts.isEmpty() || selectedCount == 0;
    item->setCheckState(0, allClear ? Qt::Unchecked : Qt::Checked);
}

// Walks the set's GUIDs, so entries of guids that the set does not know are ignored. For a set of
// 1, 2, 3 with guids {2}, selected true, others true and othersSelected false, signal 2 is
// switched on and 1 and 3 off; with others false, 1 and 3 keep their state.
void NetworkBrowser::SetSignalsSelected(QList<quint32> guids, bool selected, bool others, bool othersSelected)
{
    const QList<quint32> all = mSignalSet->GUIDs();
    for (quint32 guid : all) {
        if (guids.contains(guid))
            SetSignalSelected(guid, selected);
        else if (others)
            SetSignalSelected(guid, othersSelected);
    }
}

bool NetworkBrowser::ContainsSignal(quint32 guid) const
{
    // isHidden() reports the tree's own hidden flag, not whether it is on screen, so a tree inside
    // a hidden parent is still searched. With the tree itself hidden the answer is true for any
    // GUID.
    if (mUi->tree_Streams->isHidden())
        return true;
    return mStrmTreeItems.contains(guid);
}

QList<quint32> NetworkBrowser::ViewSignals() const
{
    QList<quint32> guids;
    if (mBrowsingFormat != StreamsComboBoxView)
        return guids;
    // The items sit in a QHash, so the order of the returned GUIDs is arbitrary and callers must
    // not rely on it.
    for (auto it = mStrmTreeItems.cbegin(); it != mStrmTreeItems.cend(); ++it) {
        const VexaSignalMetadata* md = mSignalSet->Signals().value(it.key());
        if (md && md->mPublished)
            guids.append(it.key());
    }
    return guids;
}

QList<quint32> NetworkBrowser::SelectedSignals() const
{
    QList<quint32> guids;
    if (mBrowsingFormat != StreamsComboBoxView)
        return guids;
    for (auto it = mStrmTreeItems.cbegin(); it != mStrmTreeItems.cend(); ++it) {
        const VexaSignalMetadata* md = mSignalSet->Signals().value(it.key());
        // The state is read from the item's check box, not from the set. Signals that share one
        // item therefore share its state, and the published flag and the running processor are
        // then tested for each signal.
        if (md && md->mPublished && it.value()->checkState(0) == Qt::Checked && ProcRunning(it.key()))
            guids.append(it.key());
    }
    return guids;
}

quint32 NetworkBrowser::SelectedSource() const
{
    // Reads 0 when the combo box is empty or the entry carries no GUID; ContainsSource likewise
    // never accepts 0 as a source.
    return mUi->combo_Sources->currentData(Qt::UserRole).toUInt();
}

void NetworkBrowser::SetSelectedSource(quint32 sourceGUID)
{
    QComboBox* combo = mUi->combo_Sources;
    // A GUID of 0 or one that is not listed falls back to the first entry; an empty list is left
    // as it is.
    if (sourceGUID != 0 && ContainsSource(sourceGUID)) {
        for (int i = 0; i < combo->count(); ++i) {
            if (combo->itemData(i, Qt::UserRole).toUInt() == sourceGUID)
                combo->setCurrentIndex(i);
        }
    } else if (combo->count() > 0) {
        combo->setCurrentIndex(0);
    }
}

bool NetworkBrowser::ContainsSource(quint32 sourceGUID) const
{
    const QComboBox* combo = mUi->combo_Sources;
    for (int i = 0; i < combo->count(); ++i) {
        const quint32 guid = combo->itemData(i, Qt::UserRole).toUInt();
        if (guid != 0 && guid == sourceGUID)
            return true;
    }
    return false;
}

int NetworkBrowser::Width() const
{
    switch (mBrowsingFormat) {
    case SignalTableView:
        return mUi->table_Signals->width();
    case SignalTreeView:
        return mUi->tree_Signals->width();
    case SourcesComboBoxView:
        return mUi->combo_Sources->width();
    // The two stream formats, 8 and 16, end here because they share one tree.
    default:
        return mUi->tree_Streams->width();
    }
}

// ---------------------------------------------------------------------------
// Highlight all and the select-all key

void NetworkBrowser::HighlightAllItems()
{
    if (mBrowsingFormat == SignalTreeView)
        SelectAllSigTreeLeaves(true);
    else if (mBrowsingFormat == StreamsComboBoxView)
        mSignalSet->SetHighlighted(true);
}

void NetworkBrowser::UnhighlightAllItems()
{
    if (mBrowsingFormat == SignalTreeView)
        SelectAllSigTreeLeaves(false);
    else if (mBrowsingFormat == StreamsComboBoxView)
        mSignalSet->SetHighlighted(false);
}

bool NetworkBrowser::eventFilter(QObject*, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    // Control, or Command on macOS, which Qt reports as Control.
    if (key->key() != Qt::Key_A || !(key->modifiers() & Qt::ControlModifier))
        return false;
    // Returning true afterwards consumes the key, so the view's own select-all does not run as
    // well; every other event returns false and goes on to the view.
    HighlightAllItems();
    return true;
}

// ---------------------------------------------------------------------------
// Visibility toggle

QPushButton* NetworkBrowser::VisibilityToggle()
{
    auto* button = new QPushButton;
    button->setMinimumSize(kToggleSize, kToggleSize);
    button->setMaximumSize(kToggleSize, kToggleSize);
    button->setStyleSheet(CorvaneStyles::PushButton());
    button->setIcon(QIcon(QString::fromLatin1(kExpandIcon)));
    button->setIconSize(QSize(kToggleIconSize, kToggleIconSize));
    button->setToolTip(ToggleTip("Show Signals"));
    button->setText(QString());
    connect(button, &QPushButton::clicked, this, &NetworkBrowser::OnToggleVisibilty);
    // A button the caller deletes early must not stay in the list.
    connect(button, &QObject::destroyed, this, [this, button] { mToggleButtons.removeAll(button); });
    mToggleButtons.append(button);
    return button;
}

void NetworkBrowser::OnToggleVisibilty()
{
    // sender() is null when the slot is called as a plain function rather than through a signal,
    // and then there is no button to update.
    QObject* from = sender();
    if (!from)
        return;
    auto* button = qobject_cast<QPushButton*>(from);
    if (!button) {
        VexaLogger::LogWarning(QStringLiteral("Signal sender was not of expected type"),
                               QStringLiteral("void NetworkBrowser::OnToggleVisibilty()"), false);
        return;
    }
    const QRect before = geometry();
    // The width itself is the state: above 0 the browser counts as expanded and is collapsed, at 0
    // it is expanded. Position and height are kept in both directions.
    if (before.width() > 0) {
        button->setIcon(QIcon(QString::fromLatin1(kExpandIcon)));
        button->setToolTip(ToggleTip("Browse Signals"));
        setGeometry(before.x(), before.y(), 0, before.height());
        // Must follow setGeometry. On a visible widget that call runs resizeEvent, which stores
        // the new width, 0, in mLastWidth; assigned earlier, the width to return to would be lost.
        mLastWidth = before.width();
    } else {
        if (isHidden())
            show();
        button->setIcon(QIcon(QString::fromLatin1(kCollapseIcon)));
        button->setToolTip(ToggleTip("Hide Signals"));
        // Checked after show(), which can deliver a pending resize event and set mLastWidth to 0.
        // The width then becomes 260 instead of expanding to nothing.
        if (mLastWidth <= 0)
            mLastWidth = kFirstExpandWidth;
        setGeometry(before.x(), before.y(), mLastWidth, before.height());
    }
    // Reports the size the widget really has now, which can differ from the requested one when
    // minimum or maximum sizes apply.
    emit SizeChanged(width(), height());
}

void NetworkBrowser::resizeEvent(QResizeEvent* event)
{
    // Follows every resize, including those made by a layout or splitter, so a later expansion
    // returns to the last width. A collapse from outside stores 0 here, and OnToggleVisibilty then
    // uses kFirstExpandWidth.
    mLastWidth = event->size().width();
    const bool collapsed = mLastWidth == 0;
    for (QPushButton* button : qAsConst(mToggleButtons)) {
        button->setIcon(QIcon(QString::fromLatin1(collapsed ? kExpandIcon : kCollapseIcon)));
        button->setToolTip(ToggleTip(collapsed ? "Browse Signals" : "Hide Signals"));
    }
    QWidget::resizeEvent(event);
}

// ---------------------------------------------------------------------------
// Title, tool bar, style sheets and settings

void NetworkBrowser::SetTitle(const QString& text)
{
    QLabel* label = mUi->label_Title;
    label->setText(text);
    // The minimum width is the text's width in the label's font plus 5 pixels, so a layout cannot
    // cut the title: a text 80 pixels wide gives 85.
    label->setMinimumSize(label->fontMetrics().horizontalAdvance(text) + 5, label->height());
}

void NetworkBrowser::SetTitleStyleSheet(const QString& css)
{
    // The rule selects the label by object name, so it does not spread to other widgets. Passing
    // both strings to one arg() call replaces them in a single pass; chained calls would also
    // replace a percent marker inside the first string.
    mUi->label_Title->setStyleSheet(QStringLiteral("QWidget#%1{ %2 }").arg(mUi->label_Title->objectName(), css));
}

void NetworkBrowser::SetToolBarStyleSheet(const QString& css)
{
    mUi->widget_ToolBar->setStyleSheet(QStringLiteral("QWidget#widget_CorvaneNetworkBrowserControlBar{ %1 }").arg(css));
}

void NetworkBrowser::AppendToToolBarStyleSheet(const QString& css)
{
    // Keeps the present sheet and adds a rule after it. Both rules have the same selector, so the
    // later one wins where a property occurs in both, and other properties set earlier stay in
    // force.
    mUi->widget_ToolBar->setStyleSheet(QStringLiteral("%1 QWidget#widget_CorvaneNetworkBrowserControlBar{%2}")
                                           .arg(mUi->widget_ToolBar->styleSheet(), css));
}

void NetworkBrowser::SetFormatComboVisible(bool visible) { mUi->comboBox_ViewSelect->setVisible(visible); }
void NetworkBrowser::SetFormatComboEnabled(bool enabled) { mUi->comboBox_ViewSelect->setEnabled(enabled); }
void NetworkBrowser::SetMinimizeButtonVisible(bool visible) { mUi->button_Minimize->setVisible(visible); }
void NetworkBrowser::SetRefreshButtonVisible(bool visible) { mUi->button_Refresh->setVisible(visible); }
void NetworkBrowser::SetTitleVisible(bool visible) { mUi->label_Title->setVisible(visible); }
void NetworkBrowser::SetToolBarVisible(bool visible) { mUi->widget_ToolBar->setVisible(visible); }

void NetworkBrowser::SetStreamExclusionFlags(quint16 mask)
{
    // An unchanged mask is dropped here to spare rebuilding every offered view.
    if (mask == mStreamExclusionFlags)
        return;
    mStreamExclusionFlags = mask;
    GenerateViews();
}

void NetworkBrowser::SetSignalTreeDecorated(bool decorated)
{
    if (decorated == mSigTreeDecorated)
        return;
    mSigTreeDecorated = decorated;
    // Forced, because a changed setting does not move the set's counter and UpdateViews would
    // otherwise return early.
    UpdateViews(true);
}

void NetworkBrowser::SetStreamTreeDecorated(bool decorated)
{
    if (decorated == mStrmTreeDecorated)
        return;
    mStrmTreeDecorated = decorated;
    GenerateStreamTree();
}

void NetworkBrowser::SetStreamTreeSignalFilter(Corvane::SignalFilter filter)
{
    if (filter == mStrmTreeSignalFilter)
        return;
    mStrmTreeSignalFilter = filter;
    GenerateStreamTree();
}

void NetworkBrowser::StreamTreeSetNonExpandingStreams(QStringList typeLabels)
{
    // Unlike the setters above there is no comparison with the old list, so each call rebuilds the
    // stream tree.
    mNonExpandingStreams = typeLabels;
    GenerateStreamTree();
}

void NetworkBrowser::SetBaseFontSize(int size)
{
    // Only stored here, with no view rebuilt; a size of 4 becomes 6.
    mBaseFontSize = qMax(6, size);
}

// ---------------------------------------------------------------------------
// The form's widgets

QWidget* NetworkBrowser::MainWidget() const { return mUi->widget_Main; }
QWidget* NetworkBrowser::ToolBar() const { return mUi->widget_ToolBar; }
QTreeWidget* NetworkBrowser::StreamsTree() const { return mUi->tree_Streams; }
QTreeWidget* NetworkBrowser::SignalsTree() const { return mUi->tree_Signals; }
QTableWidget* NetworkBrowser::SignalsTable() const { return mUi->table_Signals; }
QComboBox* NetworkBrowser::SourcesCombo() const { return mUi->combo_Sources; }
QComboBox* NetworkBrowser::FormatCombo() const { return mUi->comboBox_ViewSelect; }
QPushButton* NetworkBrowser::RefreshButton() const { return mUi->button_Refresh; }
QPushButton* NetworkBrowser::MinimizeButton() const { return mUi->button_Minimize; }
