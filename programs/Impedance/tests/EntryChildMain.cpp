// The impedance program's entry with every box answered as a user who
// closes it, for the entry tests: each question is printed on standard
// output as one line "box <title>|<text>|<informative>" when it is asked.
#include "CorvaneScriptedPrompt.h"
#include "ImpedanceMain.h"

#include <cstdio>

namespace {

class PrintingPrompt : public CorvaneScriptedPrompt
{
public:
    QMessageBox::StandardButton Message(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                        const QString& text, QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton) override
    {
        Print(title, text, QString());
        return CorvaneScriptedPrompt::Message(parent, icon, title, text, buttons, defaultButton);
    }
    int Exec(QDialog* dialog) override
    {
        const int result = CorvaneScriptedPrompt::Exec(dialog);
        const Question q = Last();
        Print(q.title, q.text, q.informative);
        return result;
    }

private:
    static void Print(const QString& title, const QString& text, const QString& informative)
    {
        std::printf("box %s|%s|%s\n", qPrintable(title), qPrintable(QString(text).replace('\n', ' ')),
                    qPrintable(QString(informative).replace('\n', ' ')));
        std::fflush(stdout);
    }
};

} // namespace

int main(int argc, char** argv)
{
    PrintingPrompt prompt;
    CorvaneScriptedPrompt::Scope scope(&prompt);
    const int code = ImpedanceMain(argc, argv);
    std::printf("exit %d\n", code);
    return code;
}
