// The front-end filter panel of the main program's configuration page: one
// table row per filtered stream of every front end of its processors, with
// the front end's id and type, the stream and its sampling rate, and three
// combo boxes. The instrument offers a stream's filter as one selector (a
// combo-box property) whose items refer to second-order-section filter
// descriptions; the panel splits that list in two: the High-Pass combo
// lists the distinct low cut-offs (custom filters last) and the Low-Pass
// combo the filters that share the chosen one. A stream's notch selector
// has the third combo. The custom filter editor (CustomFiltControl) sits
// below the table and edits the custom filters of the selected or focused
// combo.
//
// The panel changes the instrument only by config requests (address mode
// 0) and never waits for them: a choice updates the row at once, and the
// host's next Update() redraws the row from the cache, so a refused or lost
// request shows the instrument's item again. With "same type" on, a choice
// goes to every row of the same front-end type and stream. A selector item
// requested is not requested again while the request is pending, that is
// until the selector's acknowledged time stamp moves.
//
// Everything runs on the GUI thread of the host, which owns the panel. The
// cache is read in place (selectors and items, always within their
// packets' size bytes) or through copies under the change counter (filter
// descriptions, selectors); the panel keeps no lock.
//
// The class is split by concern: the records and the table build
// (VexaFilterControl.cpp), texts, lookups, form and layout
// (VexaFilterControlTexts.cpp), the side panel and custom filters
// (VexaFilterControlCustom.cpp), and choices and the refresh
// (VexaFilterControlEditing.cpp).
#pragma once

#include "CorvaneWidget.h"
#include "MultiComboControl.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QVector>

#include <map>

class CustomFiltControl;
class QComboBox;
class QEvent;
class QResizeEvent;
class QShowEvent;
class QTableWidget;
class Ui_VexaFilterControl;

// Items of one selector that refer to filter descriptions, as parallel
// lists.
struct FilterControlGuids
{
    QVector<QString> labels;  // Filter Label of the description
    QVector<quint32> items;   // item index within the selector
    QVector<quint32> guids;   // GUID of the description
};

// One filter item of a row's selector, in item order.
struct FilterVexaLookup
{
    QString label = QStringLiteral("UNUSED");
    float lowCutoff = -1.0f;
    float highCutoff = -1.0f;
    int groupPos = 0;
    quint32 guid = 0;
};

// One row of the main table.
struct FilterControlRow
{
    QString filterLabel;  // Property Label of the filter selector
    QString notchLabel;   // of the attached notch selector; empty: none
    int feIndex = 0;      // position of the front end in the build's sorted list
    QString feId;
    QString feType;
    QString stream;       // first word of filterLabel
    qint64 notchGuid = -1;
    quint32 filterGuid = 0;
    float highPassFreq = 0;  // the current high-pass key
    int highPassIdx = 0;     // its index in highPassFreqs (High-Pass combo); -1: none
    int lowPassIdx = 0;      // position in the key's group (Low-Pass combo); -1: none
    QVector<float> highPassFreqs;  // keys of groups, ascending
    QVector<FilterVexaLookup> lookups;
    QComboBox* highPassCombo = nullptr;  // cell widgets of table_Main
    QComboBox* lowPassCombo = nullptr;
    std::map<float, FilterControlGuids> groups;  // by high-pass key
    FilterControlGuids notchItems;
};

class VexaFilterControl : public CorvaneWidget
{
    Q_OBJECT
public:
    // The high-pass key of every custom filter; the largest key, so last.
    static constexpr float LOW_PASS_CUSTOM = 9999999.0f;
    // What mCellGuids holds for the High-Pass and Low-Pass cells (the
    // property behind both is the row's filter selector).
    static constexpr quint32 HIGH_PASS_SELECTOR_ID = 1001;
    static constexpr quint32 LOW_PASS_SELECTOR_ID = 1002;
    enum Column
    {
        ColFrontEndId,
        ColFrontEndType,
        ColStream,
        ColSamplingRate,
        ColHighPass,
        ColLowPass,
        ColNotch,
        ColumnCount
    };

    // What CorvaneWidget throws (a null cache) reaches the caller.
    VexaFilterControl(VexaCache* cache, QList<quint8> processors, QWidget* parent, QMap<QString, QVariant> settings);
    ~VexaFilterControl() override;

    void InitCtrls();
    // Builds the table for these processors unless their set is the one
    // built (order and repeats do not count).
    void SetProcessors(QList<quint8> processors);

    // ---- For the host ----
    QTableWidget* MainTable() const;
    QTableWidget* SelectionTable() const;
    CustomFiltControl* CustomFiltCtrl() const { return mCustomFilt; }
    bool HasConfigurableFilters() const { return !mCellCombos.isEmpty(); }
    // The previous state of the switch.
    bool SetSameTypeSelected(bool on);

    QMap<QString, QVariant> Settings() const override;
    void LoadSettings(QMap<QString, QVariant> settings) override;

    // ---- Cells and lookups ----
    quint32 Prop(int row, int col) const;
    QComboBox* Combo(int row, int col) const;
    void SetCombo(int row, int col, quint32 guid, QComboBox* combo);
    void SetConnected(bool on);
    static QString GetHzString(float hz);
    // Texts for a custom filter property: "Custom", or "<label> (Custom)".
    QString CustomFltLabel(quint32 guid) const;
    // The selector item's filter GUID, with its key, its position in the
    // key's group and the key's index; 0 (nothing written) when no group of
    // the row holds the item.
    quint32 FindMatchingSosGuid(quint32 item, int row, float* key, quint32* pos, quint32* keyIdx) const;
    void ResizeCols();

    // ---- Side panel and custom filters ----
    QList<quint32> CustomFltsToEdit();
    void UpdateCustom();
    void UpdateView();
    bool UpdateSimilarCustomFilters(int row, QString feType, QString stream, QList<float> coeffs, QString label,
                                    bool chngCoeffs, bool chngLbl);
    bool UpdateSimilarCustomNotchFilters(int row, QString feType, QString stream, QList<float> coeffs,
                                         QString label, bool chngCoeffs, bool chngLbl);
    // False when the description cannot be copied or cannot hold the stages.
    bool ModifyCustomFilter(quint32 prop, QList<float> coeffs, QString label, bool chngCoeffs, bool chngLbl);

    // ---- Requests ----
    void SetPropByItem(quint32 guid, int item);
    void SetPropFromCombo(QComboBox* combo);

    // ---- State, for the host and tests ----
    QList<quint8> Processors() const { return mProcessors; }
    QStringList FilterLabels() const { return mFilterLabels; }
    const QVector<FilterControlRow>& Rows() const { return mRows; }
    QHash<int, quint32> CellGuids() const { return mCellGuids; }
    bool SameType() const { return mSameType; }
    static int CellKey(int row, int col) { return row * ColumnCount + col; }

    using CorvaneWidget::Update;

public slots:
    bool Update(bool force) override;
    void UpdateTableStyle();
    void OnItmSelectionChng();
    void OnMainHeaderResized(int idx, int oldSz, int newSz);
    void OnFltComboIdxChng(int curr);
    void OnCustomFilterWritten(quint32 prop, QList<float> coeffs, QString label, bool chngCoeffs, bool chngLbl);
    void ModifyLowPassChange(int curr, QObject* src, bool recurse);
    void ModifyLowPassChange(int curr, QObject* src) { ModifyLowPassChange(curr, src, false); }
    void ModifyHighPassChange(int curr, QObject* src, bool recurse);
    void ModifyHighPassChange(int curr, QObject* src) { ModifyHighPassChange(curr, src, false); }
    void CopyLowHighPass(int srcRow);
    QString GetCustomFilterName(int nRow) const;
    qint32 GetSamplingRate(QString streamName) const;
    int FindHighPassIndex(int row, float val) const;
    void UpdateHighLowPassSelection(int row);
    void OnSameTypeChanged(int state);
    QString StripLowPassString(QString lowPassFull) const;

signals:
    void SameTypeChanged(int state);

protected:
    // The row records, for a subclass that sets up what a build cannot.
    QVector<FilterControlRow>& RowRecords() { return mRows; }

    bool eventFilter(QObject* obj, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // A selector item requested and the selector's acknowledged time stamp
    // when it was requested.
    struct Requested
    {
        int item = 0;
        quint32 stamp = 0;
    };

    // The row's selector items that refer to filter descriptions: its
    // groups, lookups and notch items.
    void ReadSelectorItems(int row);
    bool ValidRow(int row) const { return row >= 0 && row < mRows.size(); }
    // The row whose cell the combo is (its "row" and "col" properties), with
    // a table item there; -1 otherwise.
    int RowOfCombo(QObject* obj, int col) const;
    // The rows of the same front-end type and stream as this one, but it.
    QList<int> Siblings(int row) const;
    // Shows the selector's current item in the row's two combos; force
    // redraws even when the row already shows it (the build).
    void ShowSelectorItem(int row, bool force);
    // Refills the Low-Pass combo from the group of the row's key.
    void FillLowPassCombo(int row);
    // Shows the notch selector's current item in the row's notch cell.
    void UpdateNotchCell(int row);
    void SetCellText(int row, int col, const QString& text);
    // A filter description's Filter Label from the cache; fallback when it
    // cannot be read.
    QString FilterLabel(quint32 guid, const QString& fallback) const;

    QList<quint8> mProcessors;
    QHash<int, quint32> mCellGuids;
    QHash<int, QComboBox*> mCellCombos;
    QStringList mFilterLabels;
    // Named bindings of combos that move several selectors together; none
    // is made yet.
    QMap<QString, MultiComboControl> mMultiCombos;
    bool mShown = false;
    bool mUpdating = false;
    CustomFiltControl* mCustomFilt = nullptr;
    QVector<FilterControlRow> mRows;
    bool mSameType = false;
    QHash<quint32, Requested> mRequestedItems;
    Ui_VexaFilterControl* mUi;
};
