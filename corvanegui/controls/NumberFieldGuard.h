// The input validator and event filter of a property control's value
// field, so that the field takes only a number within its range and shows
// the instrument's value once an entry is over.
//
// A keystroke that cannot belong to a number is not entered. Return with an
// entry that is not taken (no number, out of range, a keystroke refused)
// puts the instrument's value back, says why beside the field and goes no
// further: the field emits neither returnPressed nor editingFinished, so
// nothing is sent and no trigger fires. After Return with a taken entry and
// after the field loses the focus, the field is redrawn from the control's
// copy once the handlers have run (the acknowledgement redraws it again).
// The validator calls an entry acceptable exactly when Judge takes it, so
// the field's own signals come only with taken entries.
//
// GUI thread only. The guard is a child of its control; the field is not
// owned (the fast-settle panel moves it into a layout of its own).
#pragma once

#include "NumberEntry.h"

#include <QPointer>
#include <QValidator>

#include <functional>

class QLabel;
class QLineEdit;
class QTimer;

class NumberFieldGuard : public QValidator
{
    Q_OBJECT
public:
    // whole: an integer field. redraw: puts the control's copy into the
    // field. focusOutEnters: whether the field's control sends on a loss of
    // focus (editingFinished); when not, what was typed but not entered is
    // dropped with a word.
    NumberFieldGuard(QLineEdit* field, bool whole, bool focusOutEnters, std::function<void()> redraw,
                     QObject* parent);
    ~NumberFieldGuard() override;

    // The range in the field's units; Judge takes its limits, and numbers
    // within slack of them.
    void SetRange(double bottom, double top, double slack = 0.0);
    double Bottom() const { return mBottom; }
    double Top() const { return mTop; }
    // The field's text as an entry.
    NumberEntry Judge() const;
    // Redraws the field from the copy and says why the entry was not taken.
    void Refuse(const NumberEntry& entry);
    // Shows a message under the field (and keeps it for Message()); an
    // empty one clears it. The note stays NoteMsec, or until the next
    // keystroke in the field: a tool tip would go with the click that took
    // the focus away.
    void Tell(const QString& message);
    QString Message() const { return mMessage; }
    // The note under the field; null before the first message.
    QLabel* Note() const { return mNote; }
    static constexpr int NoteMsec = 8000;
    // True while the field finishes its edit because it lost the focus: an
    // edit finished that way enters a new value but fires no trigger.
    bool LosingFocus() const { return mLosingFocus; }

    State validate(QString& text, int& pos) const override;
    // Nothing is mended: an entry that is not taken stays unacceptable, so
    // the field announces no finished edit for it.
    void fixup(QString&) const override {}

signals:
    void Told(const QString& message);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnInputRejected();
    // After a loss of focus: the copy back in the field, with a word when
    // the text left there was not entered.
    void Settle(const NumberEntry& left, bool entered);
    QString Kind() const;
    QString Kept() const;
    // The field, or null once it is being destroyed: found by qobject_cast,
    // which a QPointer's static cast would not be while the field's own
    // destructor still sends it events.
    QLineEdit* Field() const;

    QPointer<QObject> mField;
    bool mWhole;
    bool mFocusOutEnters;
    std::function<void()> mRedraw;
    double mBottom = 0.0;
    double mTop = 0.0;
    double mSlack = 0.0;
    // A keystroke was refused and nothing was typed since: Return enters
    // nothing (the field would otherwise enter the value it already shows).
    bool mKeystrokeRefused = false;
    bool mLosingFocus = false;
    int mEdits = 0;  // keystrokes that changed the text
    QString mMessage;
    QPointer<QLabel> mNote;
    QTimer* mNoteTimer = nullptr;
};
