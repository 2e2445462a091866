// The window as the user sees it on the X display, on catalogs of the
// simulator's "impedance" model with a tovik and a tovik2+stim front end
// checked: the results status bar has its colour and the two notes shown
// are red.
#include "CorvaneScriptedPrompt.h"
#include "ImpedanceTestSupport.h"
#include "Screenshot.h"
#include "TestUtil.h"
#include "VexaCatalogFixture.h"
#include "VexaGlobals.h"

#include <QLabel>

#include <functional>

using namespace ImpedanceAppTest;

namespace {

// Pixels inside the widget's rectangle of the window's picture that match.
int Count(const QImage& shot, QWidget* window, QWidget* w, const std::function<bool(QColor)>& match)
{
    const QRect r(w->mapTo(window, QPoint(0, 0)), w->size());
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += shot.valid(x, y) && match(QColor(shot.pixel(x, y))) ? 1 : 0;
    return n;
}

TEST(ImpedanceScreenshot, StatusBarColourAndRedNotes)
{
    RegisterVexaMetatypes();
    InitAppGlobals(7, 0);
    CorvaneScriptedPrompt prompt;
    CorvaneScriptedPrompt::Scope scope(&prompt);
    VexaCatalogFixture fixture;
    ASSERT_TRUE(fixture.LoadModel(QStringLiteral("impedance")));
    fixture.StartHeartbeat();
    {
        Window window(ImpedanceApp::DisplayName, QStringLiteral("/bin/Impedance"), Identity(fixture.Prefix()), 42);
        window.setWindowTitle(ImpedanceApp::DisplayName);
        window.resize(1100, 600);
        window.show();
        CheckOnly(window, {kTovik, kStim});
        window.Browser()->HwItems().value(kTovik | 1)->parent()->setExpanded(true);
        TestUtil::WaitUntil([] { return false; }, 300);
        const QImage shot = window.grab().toImage();
        TestUtil::Screenshot(&window, QStringLiteral("impedance_app_window"));
        Ui_ImpedanceApp* ui = window.Form();
        EXPECT_GT(Count(shot, &window, ui->widget_ResultsStatus,
                        [](QColor c) { return c == QColor(194, 183, 144); }),
                  500);
        for (QLabel* note : {ui->label_TovikWarningMsg, ui->label_Tovik2StimWarningMsg}) {
            ASSERT_TRUE(note->isVisible());
            // Small text is anti-aliased: red strokes, mostly blended.
            EXPECT_GT(Count(shot, &window, note,
                            [](QColor c) { return c.red() > 200 && c.green() < 150 && c.blue() < 150; }),
                      20)
                << note->objectName().toStdString();
            // The form's other labels are not red.
            EXPECT_EQ(Count(shot, &window, ui->label_3,
                            [](QColor c) { return c.red() > 200 && c.green() < 150 && c.blue() < 150; }),
                      0);
        }
        EXPECT_FALSE(ui->label_Tovik2HVWarningMsg->isVisible());
    }
    fixture.StopHeartbeat();
}

} // namespace
