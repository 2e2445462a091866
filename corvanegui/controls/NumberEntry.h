// What a user typed into a number field, judged once: the whole text (white
// space aside) must be a finite number in the C notation (a point before
// decimals, an exponent allowed), a whole number in digits for an integer
// field, and lie within the field's range. Nothing that fails becomes a
// value: the caller gets the verdict and the words that tell the user why.
#pragma once

#include <QString>

struct NumberEntry
{
    enum Verdict { Taken, Empty, NotANumber, DecimalComma, NotWhole, BelowMinimum, AboveMaximum };

    // bottom and top in the field's units, taken within slack of them;
    // whole asks for an integer.
    static NumberEntry Judge(const QString& text, double bottom, double top, bool whole, double slack = 0.0);
    // Whether text can still grow into a number (sign, digits, a point or
    // comma, an exponent): a keystroke that makes it anything else is
    // refused. A comma or an exponent in an integer field is let in, so that
    // the entry is refused whole with its reason instead of its keystroke
    // alone ("7,5" must not become 75).
    static bool CouldBecomeNumber(const QString& text);
    // Any finite number a float holds (what a step button starts from).
    static bool FloatIn(const QString& text, float* value);
    // A limit as the field's messages write it: six significant digits.
    static QString LimitText(double v);
    // "number" or "whole number".
    static QString Kind(bool whole);

    bool IsTaken() const { return verdict == Taken; }
    // Why the entry was not taken, in the user's words; empty when taken.
    QString Reason() const;

    Verdict verdict = Empty;
    double value = 0.0;  // the number, when there is one
    QString text;        // what was typed, trimmed
    double bottom = 0.0;
    double top = 0.0;
    bool whole = false;
};
