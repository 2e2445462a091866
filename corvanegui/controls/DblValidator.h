// A float validator that knows the field it serves: it keeps the range, the
// decimals and the value last shown (display units), writes the field's
// What's This help, pops that help up when a text is refused, and pulls an
// out-of-range number back to the nearer bound.
#pragma once

#include <QDoubleValidator>
#include <QPointer>

class QLineEdit;

class DblValidator : public QDoubleValidator
{
    Q_OBJECT
public:
    DblValidator(double bottom, double top, int decimals, QObject* parent, QLineEdit* field);

    void SetCurrentValue(float value) { mCurrentValue = value; }
    float CurrentValue() const { return mCurrentValue; }
    // Writes the field's help text from the range and decimals.
    void Update();

    State validate(QString& text, int& pos) const override;
    void fixup(QString& text) const override;

private:
    float mCurrentValue = 0.0f;
    QPointer<QLineEdit> mField;
};
