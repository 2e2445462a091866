// The results panel of impedance measurement: one table row per enabled test
// of an ImpedanceTestSet and per test that holds a result, with the pin's place in the electrode map, the
// test parameters as the pin's front end applies them, and the measured
// magnitude and phase (the instrument's three codes shown as words). A
// change of the set (Modified) rebuilds the rows; new results (the
// checker's NewTestResults, forwarded by the owner) refresh the result
// cells, colour the magnitude cells by the impedance zones and hand every
// result to the cap viewer's head map. The columns keep within the
// table's width where they can, their titles wrapping when narrowed.
//
// GUI thread only. The measuring thread writes results into the same set,
// so the viewer reads it only while it holds the set's lock, with bounded
// waits: a rebuild tries once for 20 ms, a refresh four times for 500 ms;
// a view that cannot lock skips the update and waits for the next signal.
// The set, the map, the client and the cap viewer belong to the owner and
// outlive the viewer; the owner announces a replaced map (SetElectrodeMap)
// before it deletes the old one.
#pragma once

#include "CorvaneControl.h"

#include <QHash>
#include <QPointer>
#include <QVector>

class CapViewer;
class ElectrodeMap;
class ImpedanceTestSet;
class QSNetworkInfo;
class QTableWidget;
class Ui_ImpedanceViewer;
class VexaClient;
struct ImpedanceTest;

class ImpedanceViewer : public CorvaneControl
{
    Q_OBJECT
public:
    enum class Column { MapIndex, MapGroup, MapName, Pin, Frequency, Current, Cycles, Magnitude, Phase };

    // Rebuild and refresh waits on the set's lock.
    static constexpr int RebuildLockMs = 20;
    static constexpr int RefreshLockMs = 500;
    static constexpr int RefreshLockTries = 4;

    // Shows the cap viewer when a client and a cap viewer are given and
    // processor 1 has mapped channels. Throws CorvaneException when the
    // network description cannot be built.
    ImpedanceViewer(VexaCache* cache, QWidget* parent, QMap<QString, QVariant> settings, VexaClient* client,
                    CapViewer* capViewer);
    ~ImpedanceViewer() override;

    // Follows the set's Modified() instead of the previous set's; rebuilds.
    bool ShowTestSet(ImpedanceTestSet* set);
    // Stops following the set shown and forgets it; the rows stay until the
    // next rebuild.
    bool ClearView();
    // The map of the map columns (none allowed); resets the cap viewer's
    // layout and results, then rebuilds.
    void SetElectrodeMap(const ElectrodeMap* map);
    void SetTestParamsVisible(bool visible);
    void SetTestParamsEditable(bool editable);

    bool TestParamsVisible() const { return mTestParamsVisible; }
    bool TestParamsEditable() const { return mTestParamsEditable; }
    const ElectrodeMap* ElecMap() const { return mElecMap; }
    QTableWidget* Table() const;
    // The column's index in the table as it is set up; -1 when absent.
    int ColumnIndex(Column column) const;

    // The cell texts of a result (magnitude in ohms or a code). The phase
    // reads "-NA-" where the front end reports none.
    static QString MagnitudeText(float magnitude);
    static QString PhaseText(float magnitude, float phase, bool phaseNotAvailable);
    // The value the cap viewer colours by: kOhms, the too-low and too-high
    // codes unscaled.
    static float CapValue(float magnitude);

public slots:
    void OnTestSetModified();
    void OnNewTestsResults();

private:
    // Per call: front-end texts asked once per front end.
    class FrontEndTexts;
    class ColumnFitter;

    void SetupTable();
    void UpdateUI();
    void UpdateResultFields();
    bool LockForRefresh();
    void FillRow(int row, const ImpedanceTest& test, FrontEndTexts& frontEnds);
    // A Frequency, Current or Cycles text as the pin's front end applies the
    // test: fixed texts on the wireless front end, a fixed current on the
    // tovik kinds, else the set's options at the test's indices.
    QString ParameterText(Column column, const QString& frontEndType, const ImpedanceTest& test) const;
    void WriteResult(int row, const ImpedanceTest& test, FrontEndTexts& frontEnds);
    // Turns sorting on and sorts: by Map Index, then group, then name with a
    // map; by Pin, then the next column without.
    void SortRows();
    // Sizes the columns to their cells and titles within the viewport's
    // width, titles wrapping where a column must be narrower than its title.
    // The cells of the columns given are measured again, the others' last
    // widths kept (a rebuild measures all).
    void FitColumns(const QVector<Column>& measure);
    void Follow(bool follow);

    QSNetworkInfo* mNetInfo = nullptr;
    QPointer<ImpedanceTestSet> mTestSet;
    const ElectrodeMap* mElecMap = nullptr;
    bool mTestParamsVisible = true;
    bool mTestParamsEditable = false;
    Ui_ImpedanceViewer* mUi;
    VexaClient* mClient;
    CapViewer* mCapViewer;
    QVector<Column> mColumns;
    ColumnFitter* mFitter = nullptr;
    QVector<int> mCellWidths;  // by column: the widest cell as last measured
};
