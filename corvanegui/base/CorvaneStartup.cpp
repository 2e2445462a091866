#include "CorvaneStartup.h"

#include "CorvanePrompt.h"

#include <QMessageBox>
#include <QPixmap>

QStringList HandleMainArgs(int argc, char** argv)
{
    QStringList lines{QStringLiteral("processing main() args")};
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
