/*
 * Turns the command line into log lines, runs a program's start-up under a guard and installs the
 * application's style. The guard turns either of two exception types into text, logs it and hands
 * it with a heading to the error box. That box runs through the current CorvanePrompt, so a
 * scripted prompt can answer it without a user. The style wraps the platform's own and changes the
 * drawing of a single primitive.
 */
#include "CorvaneStartup.h"

#include "CorvaneException.h"
#include "CorvanePrompt.h"
#include "VexaException.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"

#include <QApplication>
#include <QMessageBox>
#include <QPixmap>
#include <QProxyStyle>
#include <QStyleOption>

namespace {

class ItemCheckStyle : public QProxyStyle
{
public:
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override
    {
        if (element != PE_IndicatorItemViewItemCheck || !option) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
        }
        // The option is const and belongs to the caller, so the palette is swapped in a copy. An
        // option of another type fills just the QStyleOption part, and the item fields keep their
        // defaults.
        QStyleOptionViewItem copy;
        if (const auto* item = qstyleoption_cast<const QStyleOptionViewItem*>(option))
            copy = *item;
        else
            static_cast<QStyleOption&>(copy) = *option;
        // The application palette brings its own current group, so the option's group is carried
        // over; without that a disabled item would lose its disabled colours.
        const QPalette::ColorGroup group = option->palette.currentColorGroup();
        copy.palette = QApplication::palette();
        copy.palette.setCurrentColorGroup(group);
        QProxyStyle::drawPrimitive(element, &copy, painter, widget);
    }
};

} // namespace

QStringList HandleMainArgs(int argc, char** argv)
{
    QStringList lines{QStringLiteral("processing main() args")};
    // A null argv yields the first line alone, and a null entry is listed as "next arg []".
    for (int i = 0; i < argc && argv; ++i)
        lines << QStringLiteral("next arg [%1]").arg(QString::fromLocal8Bit(argv[i] ? argv[i] : ""));
    return lines;
}

void ShowStartupErrDialog(QString errorText, QString mainText)
{
    QMessageBox box;
    box.setIconPixmap(QPixmap(QStringLiteral(":/corvane_global/gfx-common-prog-error.png")));
    box.setTextFormat(Qt::RichText);
    box.setText(mainText);
    box.setInformativeText(errorText);
    box.setStandardButtons(QMessageBox::Ok);
    CorvanePrompt::Current()->Exec(&box);
}

QString StartupErrorHeading(const QString& displayName)
{
    return QStringLiteral("Error Starting %1").arg(displayName);
}

int RunGuardedStartup(const QString& displayName, int errorExitCode, const std::function<int()>& body)
{
    QString error;
    try {
        return body();
    } catch (const CorvaneException& e) {
        error = QString::fromUtf8(e.What(QStringLiteral("\n\n")));
    } catch (const VexaException& e) {
        error = QString::fromUtf8(e.What(QStringLiteral("\n\n")));
    }
    if (!error.isEmpty()) {
        // Logged before the box opens, since the box blocks until it is closed.
        VexaLogger::Log(int(gAppID), VexaLogger::LOG_ERROR, error, QStringLiteral("int main(int, char **)"), false);
        ShowStartupErrDialog(error, StartupErrorHeading(displayName));
    }
    return errorExitCode;
}

void SetApplicationStyle(QApplication& app)
{
    // The application takes ownership of the style, so it is not deleted here.
    app.setStyle(new ItemCheckStyle);
}
