// What a user typed into a number field, judged once: the whole text (white
// space aside) must be a finite number in the C notation (a point before
// decimals, an exponent allowed), a whole number in digits for an integer
// field, hexadecimal digits (with or without "0x") for a hexadecimal field,
// and lie within the field's range. Nothing that fails becomes a value: the
// caller gets the verdict and the words that tell the user why.
#pragma once

#include <QString>

struct NumberEntry
{
    enum Verdict { Taken, Empty, NotANumber, DecimalComma, NotWhole, NotHex, BelowMinimum, AboveMaximum };
    enum Form { Real, Whole, Hex };

    // What a field takes: numbers of the form from bottom to top (within
    // slack of them), bottom itself refused when aboveBottom is set, top
    // when belowTop is. An infinite top is no limit.
    struct Rule
    {
        double bottom = 0.0;
        double top = 0.0;
        Form form = Real;
        bool aboveBottom = false;
        bool belowTop = false;
        double slack = 0.0;
    };

    static NumberEntry Judge(const QString& text, const Rule& rule);
    // bottom and top in the field's units, taken within slack of them;
    // whole asks for an integer.
    static NumberEntry Judge(const QString& text, double bottom, double top, bool whole, double slack = 0.0);
    // Any finite number a float holds (what a step button starts from).
    static bool FloatIn(const QString& text, float* value);
    // A limit as the field's messages write it: six significant digits, or
    // "0x" and four hexadecimal digits.
    static QString LimitText(double v, Form form = Real);
    // "number", "whole number" or "hexadecimal number".
    static QString Kind(Form form);
    // "from 0 to 100", "above 0", "above 0, up to 10", "above 0, below 10".
    static QString RangeText(const Rule& rule);

    bool IsTaken() const { return verdict == Taken; }
    // Why the entry was not taken, in the user's words; empty when taken.
    QString Reason() const;

    Verdict verdict = Empty;
    double value = 0.0;  // the number, when there is one
    QString text;        // what was typed, trimmed
    Rule rule;
};
