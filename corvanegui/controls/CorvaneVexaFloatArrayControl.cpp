/*
 * Shows the floats of one property record as rows and turns edits of a row back into a write to
 * the packet copy. Rows are built from the highest element down, so row r stands for element rows
 * - 1 - r, and the row lists share that index. An edit finds its row through sender(), changes one
 * element, notes the row in mRequestRow and sends the packet; the answer handlers use that row for
 * their message. A property change rebuilds the rows if the length differs, then rewrites every
 * field from the copy.
 */
#include "CorvaneVexaFloatArrayControl.h"

#include "CorvaneControlMath.h"
#include "CorvaneStyles.h"
#include "NumberFieldGuard.h"
#include "VexaPropertyRecords.h"
#include "ui_CorvaneVexaFloatArrayControl.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cmath>
#include <cstddef>
#include <cstring>

namespace {
// Byte offsets from the start of the packet, not of the property record, so they are added to mPkt
// directly.
constexpr int kValuesAt = kVexaPropertyOffset + int(offsetof(VexaFloatArray, values));
constexpr int kMinimumAt = kVexaPropertyOffset + int(offsetof(VexaFloatArray, minimum));
constexpr int kMaximumAt = kVexaPropertyOffset + int(offsetof(VexaFloatArray, maximum));
constexpr int kLengthAt = kVexaPropertyOffset + int(offsetof(VexaFloatArray, length));

// Adding the content to the layout makes the holder its parent, so widgets created without a
// parent are deleted along with their row.
QWidget* Holder(QWidget* parent, QWidget* content)
{
    auto* holder = new QWidget(parent);
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    return holder;
}
} // namespace

CorvaneVexaFloatArrayControl::CorvaneVexaFloatArrayControl(VexaCache* cache, quint32 propGUID, QWidget* parent,
                                                           QMap<QString, QVariant> settings)
    : CorvaneVexaPropertyControl(cache, propGUID, parent, settings), mUi(new Ui_CorvaneVexaFloatArrayControl)
{
    mUi->setupUi(this);
    BuildRows(Length());
    HandlePropertyChanged();
}

// Runs while the row lists and mUi still exist. The QObject base deletes the child widgets only
// after these members are gone, so no child signal may reach a handler by then.
CorvaneVexaFloatArrayControl::~CorvaneVexaFloatArrayControl()
{
    DisconnectChildren();
}

QString CorvaneVexaFloatArrayControl::DisplayText(float value)
{
    return QStringLiteral("%1").arg(double(value), 0, 'f', 2, QLatin1Char('0'));
}

QWidget* CorvaneVexaFloatArrayControl::Container() const
{
    return mUi->widget_Container;
}

// The stored length is cut to the whole floats that fit behind kValuesAt: 10 bytes there hold 2
// values, whatever the record claims. A packet ending before the values gives 0. Element and
// SetElement rely on this bound for their memory access.
int CorvaneVexaFloatArrayControl::Length() const
{
    quint16 length = 0;
    std::memcpy(&length, mPkt + kLengthAt, sizeof(length));
    const int room = qMax(0, (PacketBytes() - kValuesAt) / int(sizeof(float)));
    return qMin(int(length), room);
}

float CorvaneVexaFloatArrayControl::Minimum() const
{
    float v;
    std::memcpy(&v, mPkt + kMinimumAt, sizeof(v));
    return v;
}

float CorvaneVexaFloatArrayControl::Maximum() const
{
    float v;
    std::memcpy(&v, mPkt + kMaximumAt, sizeof(v));
    return v;
}

// An index outside the array reads as 0, which can't be told from a stored 0.
float CorvaneVexaFloatArrayControl::Element(int e) const
{
    float v = 0.0f;
    if (e >= 0 && e < Length())
        std::memcpy(&v, mPkt + kValuesAt + 4 * e, sizeof(v));
    return v;
}

// Changes only the local copy and ignores an index outside the array; the caller sends the packet
// afterwards.
void CorvaneVexaFloatArrayControl::SetElement(int e, float value)
{
    if (e >= 0 && e < Length())
        std::memcpy(mPkt + kValuesAt + 4 * e, &value, sizeof(value));
}

void CorvaneVexaFloatArrayControl::BuildRows(int count)
{
    // The old rows say nothing more: a field losing its focus while it is
    // deleted must not reach the handlers.
    for (QWidget* row : qAsConst(mRows))
        for (QObject* child : row->findChildren<QObject*>())
            disconnect(child, nullptr, this, nullptr);
    QLayout* layout = mUi->verticalLayout;
    // takeAt hands over the layout item without deleting it or its widget, so both are deleted
    // here. The stretches have no widget, and deleting null does nothing.
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // These pointers went with the row widgets, and the guards with their fields. All the lists
    // are emptied together because one row number indexes each of them.
    mRowLabels.clear();
    mFields.clear();
    mRows.clear();
    mDecButtons.clear();
    mIncButtons.clear();
    mGuards.clear();
    mUi->widget_Container->setMinimumHeight(count * mRowHeight);
    mUi->verticalLayout->addStretch(1);
    for (int i = count - 1; i >= 0; --i)
        BuildRow(i, count);
    mUi->verticalLayout->addStretch(1);
}

// Appends one row at the bottom of the column and at the end of each list. BuildRows must
// therefore call it in descending element order: with 3 elements, row 0 is element 2, labelled
// item[3], and row 2 is element 0, labelled item[1].
void CorvaneVexaFloatArrayControl::BuildRow(int element, int count)
{
    if (element < 0 || element >= count)
        return;
    QWidget* container = mUi->widget_Container;
    auto* row = new QWidget(container);
    row->setMinimumHeight(mRowHeight);
    row->setMaximumHeight(mRowHeight);
    auto* layout = new QHBoxLayout(row);
    layout->setSpacing(0);
    layout->setContentsMargins(2, 2, 2, 2);

    auto* label = new QLabel(QStringLiteral("item[%1]").arg(element + 1), row);
    label->setStyleSheet(QStringLiteral("font: 9px; padding-right: 1px;"));
    label->setMaximumHeight(18);

    // The smaller font goes in a rule of its own: a bare declaration after
    // the rules makes Qt refuse the whole sheet.
    const QString smallFont = QStringLiteral(".QPushButton { font: 8px; }");
    auto* dec = new QPushButton(QStringLiteral("<"));
    dec->setStyleSheet(CorvaneStyles::StepButtonLeft() + smallFont);
    dec->setMaximumSize(18, 18);

    auto* field = new QLineEdit(DisplayText(Element(element)));
    field->setStyleSheet(QStringLiteral("font: 9px;"));
    field->setAlignment(Qt::AlignCenter);
    field->setMinimumHeight(18);
    field->setMaximumHeight(18);
    field->setMaximumWidth(45);

    auto* inc = new QPushButton(QStringLiteral(">"));
    inc->setStyleSheet(CorvaneStyles::StepButtonRight() + smallFont);
    inc->setMaximumSize(18, 18);

    QWidget* fieldHolder = Holder(row, field);
    fieldHolder->setStyleSheet(
        QStringLiteral("border: 1px solid rgb(140,140,140); border-left: 0px; border-right: 0px;"));
    layout->addStretch(1);
    layout->addWidget(label);
    layout->addWidget(Holder(row, dec));
    layout->addWidget(fieldHolder);
    layout->addWidget(Holder(row, inc));
    layout->addStretch(1);
    mUi->verticalLayout->addWidget(row);

    connect(field, &QLineEdit::editingFinished, this, &CorvaneVexaFloatArrayControl::OnItemValueEditingFinished);
    connect(dec, &QPushButton::clicked, this, &CorvaneVexaFloatArrayControl::OnChangeValueButtonPushed);
    connect(inc, &QPushButton::clicked, this, &CorvaneVexaFloatArrayControl::OnChangeValueButtonPushed);

    // The guard lives with its field; refused entries show every row's
    // value again.
    auto* guard = new NumberFieldGuard(field, NumberEntry::Real, NumberFieldGuard::FocusOutEnters,
                                       [this] { RefreshRows(); }, field);
    guard->SetRange(double(Minimum()), double(Maximum()));
    connect(guard, &NumberFieldGuard::Told, this, [this](const QString& message) { mMessage = message; });

    mGuards << guard;
    mRowLabels << label;
    mFields << field;
    mRows << row;
    mDecButtons << dec;
    mIncButtons << inc;
}

// A new list drops the labels set singly before it; those set afterwards win over the list.
void CorvaneVexaFloatArrayControl::SetItemLabels(QStringList labels)
{
    mHasLabelList = true;
    mLabelList = labels;
    mRowLabelsSet.clear();
    ApplyLabels();
}

// A label for a row that doesn't exist at the time of the call is dropped, not kept for later.
void CorvaneVexaFloatArrayControl::SetItemLabel(int row, QString text)
{
    if (row < 0 || row >= mRowLabels.size())
        return;
    mRowLabelsSet.insert(row, text);
    mRowLabels[row]->setText(text);
}

// The list goes first and the single labels over it. With 5 rows and 2 labels, row 2 gets item(3),
// since 5 - 2 = 3. Without a list the names given by BuildRow stay. Single labels beyond the
// present rows are kept and show again once the array is long enough.
void CorvaneVexaFloatArrayControl::ApplyLabels()
{
    const int rows = mRowLabels.size();
    if (mHasLabelList) {
        for (int r = 0; r < rows; ++r)
            mRowLabels[r]->setText(r < mLabelList.size() ? mLabelList[r] : QStringLiteral("item(%1)").arg(rows - r));
    }
    for (auto it = mRowLabelsSet.cbegin(); it != mRowLabelsSet.cend(); ++it)
        if (it.key() < rows)
            mRowLabels[it.key()]->setText(it.value());
}

void CorvaneVexaFloatArrayControl::SetItemEnabled(int row, bool enabled)
{
    if (row >= 0 && row < mRows.size())
        mRows[row]->setEnabled(enabled);
}

// Rewrites every field, so text still being typed in one row is replaced too.
void CorvaneVexaFloatArrayControl::RefreshRows()
{
    const int rows = mRows.size();
    const float minimum = Minimum();
    const float maximum = Maximum();
    for (int r = 0; r < rows; ++r) {
        mGuards[r]->SetRange(double(minimum), double(maximum));
        const float v = Element(rows - 1 - r);
        // Exact comparison works here because a step that reaches a limit stores the limit itself.
        // With a maximum of 10, stepping up from 9.5 stores 10, and the next refresh disables that
        // row.
        const bool atLimit = v == minimum || v == maximum;
        mRows[r]->setEnabled(!atLimit);
        mFields[r]->setText(atLimit ? QStringLiteral("-") : DisplayText(v));
    }
}

void CorvaneVexaFloatArrayControl::HandlePropertyChanged()
{
    // The instrument changed the array's length: rows follow, keeping the
    // labels the owner set.
    if (Length() != mRows.size()) {
        BuildRows(Length());
        ApplyLabels();
    }
    // Comes after a rebuild, since it takes the element numbers from the row count. The signal
    // goes last, so listeners find the rows up to date.
    RefreshRows();
    emit PropertyChanged(mPropGUID, this);
}

// Does nothing when called other than through a field's signal, because sender() then matches no
// row.
void CorvaneVexaFloatArrayControl::OnItemValueEditingFinished()
{
    const int r = mFields.indexOf(qobject_cast<QLineEdit*>(sender()));
    if (r < 0)
        return;
    const NumberEntry entry = mGuards[r]->Judge();
    if (!entry.IsTaken()) {
        mGuards[r]->Refuse(entry);
        return;
    }
    const float x = float(entry.value);
    const int e = mRows.size() - 1 - r;
    if (Element(e) == x)
        return;
    // The element and the row number must be set before sending: the packet carries the first, and
    // the answer's message is worded from the second.
    SetElement(e, x);
    mRequestRow = r;
    mGuards[r]->Tell(QString());
    SendUserRequest();
}

// A taken value needs no word. The row is checked against the present count because a rebuild may
// have left fewer rows since the request.
void CorvaneVexaFloatArrayControl::RequestAnswered(bool taken)
{
    if (!taken && mRequestRow >= 0 && mRequestRow < mGuards.size())
        mGuards[mRequestRow]->Tell(QStringLiteral("The instrument refused the value of %1.")
                                       .arg(mRowLabels[mRequestRow]->text()));
}

void CorvaneVexaFloatArrayControl::RequestUnanswered()
{
    if (mRequestRow >= 0 && mRequestRow < mGuards.size())
        mGuards[mRequestRow]->Tell(QStringLiteral("The instrument did not answer the request for %1.")
                                       .arg(mRowLabels[mRequestRow]->text()) +
                                   mGuards[mRequestRow]->KeptText());
}

// Steps from the number shown in the field, not from the stored element. Text that is no number
// sends nothing and brings the stored values back.
void CorvaneVexaFloatArrayControl::OnChangeValueButtonPushed()
{
    auto* button = qobject_cast<QPushButton*>(sender());
    int r = mDecButtons.indexOf(button);
    double factor = -0.2;
    if (r < 0) {
        r = mIncButtons.indexOf(button);
        factor = 0.2;
    }
    if (r < 0)
        return;
    float x = 0.0f;
    if (!NumberEntry::FloatIn(mFields[r]->text(), &x)) {
        RefreshRows();
        return;
    }
    const double minimum = double(Minimum());
    const double maximum = double(Maximum());
    // A fifth of the value but at least 1, with the sign taken from the button alone. 12.5 steps
    // up by 2.5 to 15, 3 steps by 1 to 4, and -10 steps down by 2 to -12.
    const double step = std::copysign(std::max(std::fabs(factor * double(x)), 1.0), factor);
    double n = double(x) + step;
    if (factor < 0 && n < minimum)
        n = minimum;
    if (factor > 0 && n > maximum)
        n = maximum;
    // Steps land on whole numbers: 7.4 + 1.48 = 8.88 becomes 9. With a maximum of 10.6 the limited
    // value rounds to 11 and is then cut back to 10.6.
    n = CorvaneControlMath::RoundHalfUp(n);
    // A limit that is no whole number must not be overstepped by rounding.
    if (n < minimum)
        n = minimum;
    if (n > maximum)
        n = maximum;
    const int e = mRows.size() - 1 - r;
    // A step that ends on the stored value, as at a limit, sends nothing.
    if (Element(e) == float(n))
        return;
    SetElement(e, float(n));
    mRequestRow = r;
    mGuards[r]->Tell(QString());
    SendUserRequest();
}
