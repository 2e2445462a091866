/*
 * Checks a decimal field while it is typed and pulls a number outside the range to the nearer
 * bound. Refused text posts a What's This event to the field, which shows the text last written by
 * Update, so Update has to run again after the range or decimals change. When an edit ends without
 * acceptable text, fixup goes back to the value last given to SetCurrentValue.
 */
#include "DblValidator.h"

#include <QCoreApplication>
#include <QHelpEvent>
#include <QLineEdit>

namespace {
QString General(double v)
{
    return QString::number(v, 'g', 6);
}
} // namespace

DblValidator::DblValidator(double bottom, double top, int decimals, QObject* parent, QLineEdit* field)
    : QDoubleValidator(bottom, top, decimals, parent), mField(field)
{
    setNotation(QDoubleValidator::StandardNotation);
}

void DblValidator::Update()
{
    if (mField)
        mField->setWhatsThis(QStringLiteral("Input Type\tFloat\nMinimum\t%1\nMaximum\t%2\nPrecision\t%3")
                                 .arg(General(bottom()), General(top()))
                                 .arg(decimals()));
}

QValidator::State DblValidator::validate(QString& text, int& pos) const
{
    const float f = text.toFloat();
    State r = QDoubleValidator::validate(text, pos);
    if (r == Intermediate && !text.isEmpty())
        r = (bottom() <= f && f <= top()) ? Intermediate : Invalid;
    // Posted before the clamping below: with a top of 10, "25" raises the help and still comes
    // back as "10", Acceptable.
    if (r == Invalid && mField) {
        const QPoint at(500, -50);
        QCoreApplication::postEvent(mField, new QHelpEvent(QEvent::WhatsThis, at, mField->mapToGlobal(at)));
    }
    if (f > top()) {
        text = General(top());
        return Acceptable;
    }
    if (f < bottom()) {
        text = General(bottom());
        return Acceptable;
    }
    return r;
}

void DblValidator::fixup(QString& text) const
{
    int pos = 0;
    const State r = validate(text, pos);
    if (r == Intermediate) {
        const float f = text.toFloat();
        if (f > top())
            text = General(top());
        else if (f < bottom())
            text = General(bottom());
        else
            text = General(mCurrentValue);
    } else if (r == Invalid) {
        text = General(mCurrentValue);
    }
}
