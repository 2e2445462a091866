/*
 * Checks an integer field while it is typed and repairs it when the edit ends. A number above the
 * top is refused at once, but one below the bottom stays Intermediate, since more digits may
 * follow; fixup then raises it to the bottom.
 */
#include "IntValidator.h"

#include <QCoreApplication>
#include <QHelpEvent>
#include <QLineEdit>

IntValidator::IntValidator(int bottom, int top, QObject* parent, QLineEdit* field)
    : QIntValidator(bottom, top, parent), mField(field)
{
}

void IntValidator::Update()
{
    if (mField)
        mField->setWhatsThis(QStringLiteral("Input Type\tInteger\nMinimum\t%1\nMaximum\t%2").arg(bottom()).arg(top()));
}

void IntValidator::ShowHelp() const
{
    if (!mField)
        return;
    const QPoint at(500, -50);
    QCoreApplication::postEvent(mField, new QHelpEvent(QEvent::WhatsThis, at, mField->mapToGlobal(at)));
}

QValidator::State IntValidator::validate(QString& text, int& pos) const
{
    State r = QIntValidator::validate(text, pos);
    if (r == Intermediate) {
        // Must precede toInt, which reads empty text as 0 and would refuse it under a negative
        // top.
        if (text.isEmpty())
            return r;
        r = text.toInt() <= top() ? Intermediate : Invalid;
    }
    if (r == Invalid)
        ShowHelp();
    return r;
}

void IntValidator::fixup(QString& text) const
{
    int pos = 0;
    const State r = validate(text, pos);
    // With a range of 10 to 50, "7" arrives here and becomes "10".
    if (r == Intermediate) {
        const int v = text.toInt();
        if (v > top())
            text = QString::number(top());
        else if (v < bottom())
            text = QString::number(bottom());
        else
            text = QString::number(mCurrentValue);
    } else if (r == Invalid) {
        text = QString::number(mCurrentValue);
    }
    if (r != Acceptable)
        ShowHelp();
}
