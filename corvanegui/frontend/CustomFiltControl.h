// The custom IIR filter editor of the front-end filter panel. It edits the
// second-order-section filter descriptions (property type 26) of one or
// more front ends as one: it shows their stages when they all agree and an
// entry cell when they differ; the user types or pastes coefficients (or
// lets the built-in 3rd-order Butterworth band-pass designer write them),
// loads them into the table for review and applies them, which sends one
// config request per bound description and announces each with
// CustomFilterWritten. The label can be written alone.
//
// The panel changes the instrument only by config requests: it has no
// timer, reads the cache again only when it is bound again, and never
// waits for acknowledgements. Binding copies each description's whole
// packet (under the change counter); selectors and their items are read in
// place, always within their packets' size bytes. Stage counts are the
// instrument's word: every read and write stays inside the packet, and a
// Load of more stages than the bound descriptions can hold is refused.
//
// Everything runs on the GUI thread of the host, which owns the panel.
// Message boxes go through CorvanePrompt::Current().
//
// The band-pass designer's numerics (CustomFiltControlDesign.cpp) read and
// change no state of the panel; they compute in double precision.
#pragma once

#include "CorvaneWidget.h"

#include <QByteArray>
#include <QList>
#include <QPlainTextEdit>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVector>

#include <complex>

class NumberFieldGuard;
class QMessageBox;
class QResizeEvent;
class QShowEvent;
class QTableWidget;
class Ui_CustomFiltControl;

class CustomFiltControl : public CorvaneWidget
{
    Q_OBJECT
public:
    // Root lists and polynomials (entry 0 the highest power, read in z^-1).
    typedef QVector<std::complex<double>> Roots;
    typedef QVector<std::complex<double>> Polynomial;
    // One stage: b0, b1, b2, a0, a1, a2 (a0 = 1).
    typedef QVector<double> Stage;
    typedef QVector<Stage> StageList;

    // Coefficients per stage as the instrument stores them: b0, b1, a1, a2.
    static constexpr int CoeffsPerStage = 4;
    // The designer's filter order (three stages).
    static constexpr int DesignOrder = 3;

    CustomFiltControl(VexaCache* cache, QList<quint32> props, QWidget* parent, QMap<QString, QVariant> settings);
    ~CustomFiltControl() override;

    void Connect();

    // Binds the panel to these filter descriptions. False for an empty list
    // and when a description is absent, of another type or cannot be read
    // (nothing is bound then).
    bool SetFiltProps(QList<quint32> props);
    // Binds the panel to the "Custom" descriptions that these filter
    // selectors (combo boxes) offer, one per selector, and takes the
    // sampling rate from their labels. False for an empty list and when the
    // count found differs from the count of selectors; else SetFiltProps.
    bool SetFiltPropsFromCombos(QList<quint32> selectors);
    // The sampling rate (Hz) a selector label names; 0 when none.
    static int ReadSamplingRate(QString label);

    // The table: count coefficients as stages, "Filter Disabled" for 0.
    void PopulateTable(int count, float* coeffs);
    // The one-cell table that invites entry.
    void ClearTableForEntry();
    void UpdateLabelBar(bool editing, bool enabled);
    void UpdateSummaryTxt();
    QTableWidget* Table() const;
    void ResizeTable();

    // Typed coefficients: whole stages of finite floats, or an empty list
    // with one message per problem appended to errors.
    static QList<float> ParseInput(QString text, QStringList& errors);
    // Writes coefficients and/or the label into every bound description.
    void RequestFltChng(QList<float> coeffs, QString label, bool chngCoeffs, bool chngLbl);

    // ---- The band-pass designer ----
    static Polynomial multiplyPolynomials(const Polynomial& a, const Polynomial& b);
    static Polynomial computePolynomial(const Roots& roots);
    // One value in a list above 1 is a grid count (at most MaxGridPoints).
    static QVector<std::complex<double>> computeFrequencyResponse(const Polynomial& b, const Polynomial& a,
                                                                  QVector<double> freqs, double fs);
    static Roots pairPolesZeros(const Roots& roots);
    static StageList zp2sos(const Roots& zeros, const Roots& poles, double gain);
    // The full design, six values per stage; empty out of range.
    static StageList butterBandPassStages(int order, double f1, double f2, double fs);
    // b0, b1, a1, a2 of each stage of the design; empty out of range.
    static QList<double> butterBandPass(int order, double f1, double f2, double fs);
    // One corner field; a field that is not one number appends a message
    // and gives 0 when its one item does not convert, NaN for any other
    // count of items (so the order test never mistakes it for a corner).
    static double ParseButtInput(QString text, QStringList& errors);
    // |H| of a stage list at each frequency.
    static QVector<double> StagesMagnitude(const StageList& stages, const QVector<double>& freqs, double fs);
    // Four-value stages as the instrument runs them: b2 = b0, a0 = 1.
    static StageList InstrumentStages(const QList<float>& coeffs);

    static constexpr int MaxGridPoints = 1 << 20;

    // ---- State, for the host and tests ----
    QList<quint32> FiltProps() const { return mFiltProps; }
    int SamplingRate() const { return mSampleRate; }
    int ActiveCount() const { return mActiveCount; }
    int StageLimit() const { return mStageLimit; }
    QString Label() const { return mLabel; }
    QList<float> PendingCoeffs() const { return mPending; }
    // The coefficient editor while it is open, else null.
    QPlainTextEdit* CoeffEditor() const { return mEditor; }
    bool AskBeforeClearing() const { return mAskBeforeClearing; }
    // The designer's corner fields: 0 the high-pass corner, 1 the
    // low-pass corner; each takes a frequency above 0 and below half the
    // sampling rate.
    NumberFieldGuard* CornerGuard(int i) const { return mCornerGuards[i]; }
    static QString HelpText();

public slots:
    void OnEdit();
    void OnClear();
    void OnLoad();
    void OnCancel();
    void OnApply();
    void OnLabelEdit();
    void OnLabelApply();
    void OnCellClicked(int row, int col);
    void OnCellDoubleClicked(int row, int col);
    void OnHelpClicked();
    void OnButtFiltApply();

signals:
    void CustomFilterWritten(quint32 prop, QList<float> coeffs, QString label, bool chngCoeffs, bool chngLbl);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Removes every item, row and column, and the editor with them.
    void EmptyTable();
    // Deletes the coefficient editor (when open) and clears the flag.
    void DropEditor();
    void ConnectCells(bool on);
    void SetDesignerShown(bool editors, bool values);
    void SetBarButtons(bool edit, bool cancel, bool clear, bool load, bool apply);
    // The warning icon and text of the panel's boxes.
    static void SetUpWarning(QMessageBox& box, const QString& text);
    // A warning box without a parent, through the prompt.
    static void Warn(const QString& text, const QString& detailed = QString());
    // The design's gains beside those the instrument will apply to the
    // text's coefficients, at f1, sqrt(f1 f2) and f2; true to go on.
    bool ConfirmAppliedGains(const QString& text, double f1, double f2);
    bool IsEntryCell() const;
    void SetupCornerGuards();
    // The corners' range from the sampling rate.
    void UpdateCornerRules();
    // H at one frequency: b and a read in z^-1 from entry 0.
    static std::complex<double> Response(const Polynomial& b, const Polynomial& a, double f, double fs);

    Ui_CustomFiltControl* mUi;
    QList<quint32> mFiltProps;
    // Whole config packets as read at binding, in the order bound.
    QList<QByteArray> mCopies;
    QString mLabel;
    int mActiveCount = 0;
    int mStageLimit = 0;
    QList<float> mPending;
    QPointer<QPlainTextEdit> mEditor;
    bool mEditing = false;
    bool mAskBeforeClearing = true;
    bool mShown = false;
    // The label bar is in its editing form (its line edit open).
    bool mLabelBarEditing = false;
    bool mCellsConnected = false;
    int mSampleRate = 0;
    NumberFieldGuard* mCornerGuards[2] = {};
    // What each corner field last took: a refused entry puts it back.
    QString mCornerTexts[2];
};
