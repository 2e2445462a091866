// An integer validator that knows the field it serves: it keeps the range
// and the value last shown (both in display units), writes the field's
// What's This help and pops that help up on the field when a text is
// refused.
#pragma once

#include <QIntValidator>
#include <QPointer>

class QLineEdit;

class IntValidator : public QIntValidator
{
    Q_OBJECT
public:
    IntValidator(int bottom, int top, QObject* parent, QLineEdit* field);

    void SetCurrentValue(qint32 value) { mCurrentValue = value; }
    qint32 CurrentValue() const { return mCurrentValue; }
    // Writes the field's help text from the range.
    void Update();

    State validate(QString& text, int& pos) const override;
    void fixup(QString& text) const override;

private:
    void ShowHelp() const;

    qint32 mCurrentValue = 0;
    QPointer<QLineEdit> mField;
};
