// The widget library's push-button style sheets: the standard button of
// controls and tool bars, and the "<" / ">" step buttons beside a value
// field. Each rule selects the exact QPushButton class (".QPushButton"), so
// subclasses of QPushButton keep their own look.
#pragma once

#include <QString>

namespace CorvaneStyles {

QString PushButton();
// The standard button with one more declaration (" font: 9px;"): Qt
// refuses a sheet with a declaration after its rules, so it goes into a
// rule of its own.
QString PushButton(const QString& declaration);
QString StepButtonLeft();
QString StepButtonRight();

} // namespace CorvaneStyles
