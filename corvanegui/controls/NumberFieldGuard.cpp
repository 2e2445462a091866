#include "NumberFieldGuard.h"

#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include <utility>

NumberFieldGuard::NumberFieldGuard(QLineEdit* field, NumberEntry::Form form, FocusOut focusOut,
                                   std::function<void()> redraw, QObject* parent)
    : QValidator(parent), mField(field), mFocusOut(focusOut), mRedraw(std::move(redraw))
{
    mRule.form = form;
    mRedrawAfterEntry = focusOut != FocusOutKeeps;
    field->setValidator(this);
    field->installEventFilter(this);
    connect(field, &QLineEdit::textEdited, this, [this] {
        mEditing = true;
        ++mEdits;
    });
}

NumberFieldGuard::~NumberFieldGuard()
{
    delete mNote;
    if (QLineEdit* field = Field()) {
        field->removeEventFilter(this);
        if (field->validator() == this)
            field->setValidator(nullptr);
    }
}

QLineEdit* NumberFieldGuard::Field() const
{
    return qobject_cast<QLineEdit*>(mField.data());
}

void NumberFieldGuard::SetRange(double bottom, double top, double slack)
{
    mRule.bottom = bottom;
    mRule.top = top;
    mRule.slack = slack;
}

NumberEntry NumberFieldGuard::Judge() const
{
    QLineEdit* field = Field();
    return NumberEntry::Judge(field ? field->text() : QString(), mRule);
}

QValidator::State NumberFieldGuard::validate(QString& text, int&) const
{
    // Never Invalid: a keystroke dropped without a word would turn "0x10"
    // into 10. What cannot be taken waits for the end of the entry.
    return NumberEntry::Judge(text, mRule).IsTaken() ? Acceptable : Intermediate;
}

QString NumberFieldGuard::KeptText() const
{
    if (mKept)
        return mKept();
    QLineEdit* field = Field();
    return field ? QStringLiteral(" The instrument keeps %1.").arg(field->text()) : QString();
}

void NumberFieldGuard::Redraw()
{
    mEditing = false;
    if (mRedraw)
        mRedraw();
}

void NumberFieldGuard::Refuse(const NumberEntry& entry)
{
    Redraw();
    Tell(mExplain ? mExplain(entry) : entry.Reason() + KeptText());
    emit Refused();
    emit EntryEnded();
}

void NumberFieldGuard::SetNoteLabel(QLabel* label)
{
    mNoteLabel = label;
}

void NumberFieldGuard::Tell(const QString& message)
{
    mMessage = message;
    if (mNoteLabel) {
        mNoteLabel->setText(message);
        mNoteLabel->setVisible(!message.isEmpty());
        emit Told(message);
        return;
    }
    QLineEdit* field = Field();
    if (message.isEmpty() || !field) {
        if (mNote)
            mNote->hide();
        emit Told(message);
        return;
    }
    if (!mNote) {
        // A window of its own, like a tool tip, that takes no focus; it
        // goes with the field.
        mNote = new QLabel(field, Qt::ToolTip | Qt::FramelessWindowHint);
        mNote->setObjectName(QStringLiteral("label_FieldNote"));
        mNote->setAttribute(Qt::WA_ShowWithoutActivating);
        mNote->setForegroundRole(QPalette::ToolTipText);
        mNote->setBackgroundRole(QPalette::ToolTipBase);
        mNote->setAutoFillBackground(true);
        mNote->setMargin(4);
        mNote->setWordWrap(true);
        mNote->setMaximumWidth(360);
        mNoteTimer = new QTimer(mNote);
        mNoteTimer->setSingleShot(true);
        connect(mNoteTimer, &QTimer::timeout, mNote, &QWidget::hide);
    }
    mNote->setText(message);
    mNote->adjustSize();
    mNote->move(field->mapToGlobal(QPoint(0, field->height() + 2)));
    mNote->show();
    mNoteTimer->start(NoteMsec);
    emit Told(message);
}

void NumberFieldGuard::Settle(const NumberEntry& left, bool entered)
{
    QLineEdit* field = Field();
    if (!field)
        return;
    if (!left.IsTaken()) {
        Refuse(left);
        return;
    }
    Redraw();
    const NumberEntry shown = Judge();
    if (!entered && !(shown.IsTaken() && shown.value == left.value))
        Tell(QStringLiteral("%1 was not sent: Return sends a value.").arg(left.text) + KeptText());
}

bool NumberFieldGuard::eventFilter(QObject* watched, QEvent* event)
{
    QLineEdit* field = Field();
    if (!field || watched != field)
        return false;
    if (event->type() == QEvent::Hide && mNote)
        mNote->hide();
    if (!field->isEnabled() || field->isReadOnly())
        return false;
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key != Qt::Key_Return && key != Qt::Key_Enter) {
            // Typing again: the last word has been read.
            if (mNote && key != Qt::Key_Shift)
                mNote->hide();
            return false;
        }
        const NumberEntry entry = Judge();
        if (!entry.IsTaken()) {
            Refuse(entry);
            return true;
        }
        // A word about an earlier entry is no word about this one.
        Tell(QString());
        mEditing = false;
        emit EntryEnded();
        if (mRedrawAfterEntry) {
            // The handlers run on the field's signals; then the value shows.
            QTimer::singleShot(0, this, [this] {
                if (mRedraw)
                    mRedraw();
            });
        }
        return false;
    }
    if (event->type() == QEvent::FocusOut) {
        // A menu of the field's own takes the focus for a moment only.
        if (static_cast<QFocusEvent*>(event)->reason() == Qt::PopupFocusReason)
            return false;
        const NumberEntry entry = Judge();
        if (mFocusOut == FocusOutKeeps) {
            if (!entry.IsTaken())
                Refuse(entry);
            return false;
        }
        mLosingFocus = true;
        // The field decides on its edit first (it announces only a taken
        // one); the value in use goes back once that is done, unless the
        // user has typed into the field again by then.
        const int edits = mEdits;
        QTimer::singleShot(0, this, [this, entry, edits] {
            mLosingFocus = false;
            QLineEdit* field = Field();
            if (!field || edits != mEdits)
                return;
            Settle(entry, mFocusOut == FocusOutEnters);
        });
        return false;
    }
    return false;
}
