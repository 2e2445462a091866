// A control for a float-array property (type 29): a column of rows, one per
// element, the last element at the top, each with a label, "<", a value
// field and ">". A typed value or a step changes one element of the packet
// copy and sends the whole property. Each field takes only a number within
// Minimum..Maximum (NumberFieldGuard): anything else is refused with a word
// and the rows show the instrument's values again. An element at the
// property's Minimum or Maximum shows "-" and its row is disabled. When the instrument changes
// the array's length the rows are rebuilt (the length is limited to the
// values the packet holds) and the labels set on them applied again.
#pragma once

#include "CorvaneVexaPropertyControl.h"

#include <QList>
#include <QMap>
#include <QStringList>

#include <memory>

class NumberFieldGuard;
class QLabel;
class QLineEdit;
class QPushButton;
class Ui_CorvaneVexaFloatArrayControl;

class CorvaneVexaFloatArrayControl : public CorvaneVexaPropertyControl
{
    Q_OBJECT
public:
    static constexpr int RowHeight = 22;

    // Throws CorvaneException when the property cannot be bound.
    CorvaneVexaFloatArrayControl(VexaCache* cache, quint32 propGUID, QWidget* parent,
                                 QMap<QString, QVariant> settings);
    ~CorvaneVexaFloatArrayControl() override;

    // Row r (0 = top) gets labels[r], or "item(%1)" with its element number
    // counted from 1 when the list is shorter.
    void SetItemLabels(QStringList labels);
    void SetItemLabel(int row, QString text);
    // Lasts until the next refresh.
    void SetItemEnabled(int row, bool enabled);

    // The number of elements the packet copy holds (its Length, limited to
    // the values the packet has room for), and their fields.
    int Length() const;
    float Minimum() const;
    float Maximum() const;
    float Element(int e) const;
    int RowCount() const { return mRows.size(); }
    QLabel* RowLabel(int row) const { return mRowLabels.value(row); }
    QLineEdit* RowField(int row) const { return mFields.value(row); }
    QWidget* Row(int row) const { return mRows.value(row); }
    QPushButton* DecreaseButton(int row) const { return mDecButtons.value(row); }
    QPushButton* IncreaseButton(int row) const { return mIncButtons.value(row); }
    QWidget* Container() const;
    NumberFieldGuard* RowGuard(int row) const { return mGuards.value(row); }
    // The last word to the user about an entry in any row (empty after a
    // taken one).
    QString EntryMessage() const { return mMessage; }

    // "%1" with the value in fixed notation, two decimals.
    static QString DisplayText(float value);

public slots:
    void HandlePropertyChanged() override;
    void OnItemValueEditingFinished();
    void OnChangeValueButtonPushed();

protected:
    void RequestAnswered(bool taken) override;
    void RequestUnanswered() override;

private:
    void BuildRows(int count);
    void BuildRow(int element, int count);
    void ApplyLabels();
    void RefreshRows();
    void SetElement(int e, float value);

    QList<QLabel*> mRowLabels;
    QList<QLineEdit*> mFields;
    QList<QWidget*> mRows;
    QList<QPushButton*> mDecButtons;
    QList<QPushButton*> mIncButtons;
    QList<NumberFieldGuard*> mGuards;
    QString mMessage;
    int mRequestRow = -1;  // the row whose value was sent last
    int mRowHeight = RowHeight;
    std::unique_ptr<Ui_CorvaneVexaFloatArrayControl> mUi;
    // The labels set by the owner, applied again after a rebuild.
    bool mHasLabelList = false;
    QStringList mLabelList;
    QMap<int, QString> mRowLabelsSet;
};
