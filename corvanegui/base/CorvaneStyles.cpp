/*
 * Builds the button style sheets as text from one shared template. Normal writes the plain rule
 * from a border colour, corner declarations and a last gradient colour, and the disabled and
 * pressed rules are appended to it. Those two carry a pseudo-state and so outrank the plain rule,
 * but just for the properties they name; padding, for one, still comes from the plain rule.
 */
#include "CorvaneStyles.h"

namespace {

const char* const kDisabled = ".QPushButton:disabled\n{\n\tcolor: rgb(140,140,140);\n"
                              "\tborder: 1px solid rgb(180,180,180);\n}\n";
const char* const kPressed =
    ".QPushButton:pressed\n{\n\tbackground-color: qlineargradient(spread:pad, x1:0, y1:0, x2:0, y2:1, "
    "stop:0 rgba(255, 255, 255, 255), stop:0.2 rgba(140, 140, 140, 255), stop:1 rgba(220, 220, 220, 255));\n}\n";

// The radius argument holds whole declarations, each with its own tab and line end, because the
// template adds neither around %2.
QString Normal(const QString& borderColor, const QString& radius, const QString& gradientEnd)
{
    return QStringLiteral(".QPushButton\n{\n\tmargin: 0px;\n\tpadding: 3px 3px 3px 3px;\n"
                          "\tborder: 1px solid %1;\n%2\tfont-size: 10px;\n"
                          "\tbackground-color: qlineargradient(spread:pad, x1:0, y1:0, x2:0, y2:1, "
                          "stop:0 rgba(255, 255, 255, 255), stop:0.1 rgba(240, 240, 240, 255), stop:1 %3);\n}\n")
        .arg(borderColor, radius, gradientEnd);
}

QString Step(const char* left, const char* right)
{
    // Step("left", "right") rounds both left corners by 3px and squares both right ones, so the
    // straight edge faces the other way from the rounded one.
    const QString radius = QStringLiteral("\tborder-top-%1-radius: 3px;\n\tborder-bottom-%1-radius: 3px;\n"
                                          "\tborder-top-%2-radius: 0px;\n\tborder-bottom-%2-radius: 0px;\n")
                               .arg(QLatin1String(left), QLatin1String(right));
    return Normal(QStringLiteral("rgb(150, 150, 150)"), radius, QStringLiteral("rgba(220, 220, 220, 255)")) +
           QLatin1String(kDisabled) + QLatin1String(kPressed);
}

} // namespace

namespace CorvaneStyles {

QString PushButton()
{
    return Normal(QStringLiteral("rgb(160, 160, 160)"), QStringLiteral("\tborder-radius: 3px;\n"),
                  QStringLiteral("rgba(180, 180, 180, 255)")) +
           QLatin1String(kDisabled) + QLatin1String(kPressed);
}

QString PushButton(const QString& declaration)
{
    // " font: 9px;" becomes ".QPushButton { font: 9px; }". It ranks equal to the plain rule and
    // wins by coming later, so it replaces the 10px font size.
    return PushButton() + QStringLiteral(".QPushButton { %1 }\n").arg(declaration.trimmed());
}

QString StepButtonLeft()
{
    return Step("left", "right");
}

QString StepButtonRight()
{
    return Step("right", "left");
}

} // namespace CorvaneStyles
