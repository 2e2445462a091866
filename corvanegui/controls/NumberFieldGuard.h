// The input validator and event filter of a number field, so that the field
// takes only a number within its range and shows the value in use once an
// entry is over: the instrument's, for a property control, or the stored
// setting's, for a form field.
//
// Every keystroke goes in, so that the field shows what was typed; the
// entry is judged whole (NumberEntry) when it ends. Return with an entry
// that is not taken (no number, out of range) puts the value in use back,
// says why beside the field and goes no further: the field emits neither
// returnPressed nor editingFinished, so nothing is sent and no trigger
// fires. After Return with a taken entry (unless the owner redraws on its
// own) and after the field loses the focus, the field is redrawn once the
// handlers have run (the answer redraws it again). The validator calls an
// entry acceptable exactly when Judge takes it, so the field's own signals
// come only with taken entries.
//
// GUI thread only. The guard is a child of its owner; the field is not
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
    // What a loss of focus does with a taken entry.
    enum FocusOut
    {
        // The owner takes it (on editingFinished, or at every keystroke);
        // the field then shows the value in use.
        FocusOutEnters,
        // Only Return enters: what was typed is dropped with a word and the
        // value in use shown.
        FocusOutDrops,
        // A field of a form that a button or the whole form applies: the
        // text stays. An entry that is not taken is refused at once, before
        // the click that took the focus is handled.
        FocusOutKeeps
    };
    // redraw: puts the value in use into the field.
    NumberFieldGuard(QLineEdit* field, NumberEntry::Form form, FocusOut focusOut, std::function<void()> redraw,
                     QObject* parent);
    ~NumberFieldGuard() override;

    // The range in the field's units; Judge takes its limits, and numbers
    // within slack of them.
    void SetRange(double bottom, double top, double slack = 0.0);
    void SetRule(const NumberEntry::Rule& rule) { mRule = rule; }
    const NumberEntry::Rule& Rule() const { return mRule; }
    double Bottom() const { return mRule.bottom; }
    double Top() const { return mRule.top; }
    // The field's text as an entry.
    NumberEntry Judge() const;
    // Redraws the field and says why the entry was not taken.
    void Refuse(const NumberEntry& entry);
    // Shows the value in use (the owner's redraw); the entry is over.
    void Redraw();
    // Shows a message under the field (and keeps it for Message()); an
    // empty one clears it. The note stays NoteMsec, or until the next
    // keystroke in the field: a tool tip would go with the click that took
    // the focus away.
    void Tell(const QString& message);
    QString Message() const { return mMessage; }
    // The note under the field; null before the first message.
    QLabel* Note() const { return mNote; }
    // Where the messages show: the owner's label, or the note.
    QLabel* ShownNote() const { return mNoteLabel ? mNoteLabel.data() : mNote.data(); }
    static constexpr int NoteMsec = 8000;
    // A label of the owner's form that shows the messages in place of the
    // note under the field (shown with one, hidden without).
    void SetNoteLabel(QLabel* label);
    // The words of a refusal; by default the entry's reason and what the
    // field shows then (KeptText).
    void SetExplain(std::function<QString(const NumberEntry&)> explain) { mExplain = std::move(explain); }
    // What a word ends with, about the value in use: " The instrument
    // keeps 4.00." with the field's text, unless the owner says otherwise.
    QString KeptText() const;
    void SetKept(std::function<QString()> kept) { mKept = std::move(kept); }
    // Whether Return on a taken entry redraws the field once the handlers
    // ran (true at construction, except for FocusOutKeeps). An owner whose request is answered later
    // than that, from a value it does not hold meanwhile, redraws on the
    // answer instead.
    void SetRedrawAfterEntry(bool on) { mRedrawAfterEntry = on; }
    // True while the field finishes its edit because it lost the focus: an
    // edit finished that way enters a new value but fires no trigger.
    bool LosingFocus() const { return mLosingFocus; }
    // The user has typed since the entry last ended: the owner leaves the
    // field's text alone meanwhile.
    bool Editing() const { return mEditing; }

    State validate(QString& text, int& pos) const override;
    // Nothing is mended: an entry that is not taken stays unacceptable, so
    // the field announces no finished edit for it.
    void fixup(QString&) const override {}

signals:
    void Told(const QString& message);
    // An entry was refused (after its redraw and its word).
    void Refused();
    // An entry ended by Return or a refusal: what the field shows next is
    // no longer being typed.
    void EntryEnded();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // After a loss of focus: the value in use back in the field, with a word
    // when the text left there was not entered.
    void Settle(const NumberEntry& left, bool entered);
    // The field, or null once it is being destroyed: found by qobject_cast,
    // which a QPointer's static cast would not be while the field's own
    // destructor still sends it events.
    QLineEdit* Field() const;

    QPointer<QObject> mField;
    NumberEntry::Rule mRule;
    FocusOut mFocusOut;
    std::function<void()> mRedraw;
    std::function<QString(const NumberEntry&)> mExplain;
    std::function<QString()> mKept;
    bool mRedrawAfterEntry = true;
    bool mLosingFocus = false;
    bool mEditing = false;
    int mEdits = 0;  // keystrokes that changed the text
    QString mMessage;
    QPointer<QLabel> mNote;
    QPointer<QLabel> mNoteLabel;
    QTimer* mNoteTimer = nullptr;
};
