// The colour schemes applied to a real main window: what each widget and
// the window get, the round trip between the schemes, the dialogs restyled
// with the scheme, and the collapsible group boxes.
#include "StyleTestSupport.h"

#include "AboutDialog.h"
#include "CorvaneMainStyle.h"
#include "CorvaneTonePlayer.h"  // StandardDialog.h needs the complete type
#include "StandardDialog.h"

#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

using S = CorvaneMainStyle;

// All tests of the suite share one window, so what a test leaves behind (scheme, titles, hidden
// widgets) is what the next one finds. For that reason each test sets its scheme before it checks
// anything, and puts back what it toggled or hid on the window's pages.
class WindowStyle : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { sWindow = new StyleWindow; }
    static void TearDownTestSuite()
    {
        delete sWindow;
        sWindow = nullptr;
    }
    StyleGUI* Gui() { return sWindow->gui.get(); }
    Ui_CorvaneGUI* Ui() { return Gui()->mUi; }

    // Every style sheet of the window, its widgets and its message dialog.
    QHash<QString, QString> AllSheets()
    {
        // The sheets are keyed by object name. Widgets without a name are left out, and of several
        // with the same name only the last one found is kept. The window is not among its own
        // children, so it gets an entry of its own.
        QHash<QString, QString> sheets;
        sheets.insert(QStringLiteral("(window)"), Gui()->styleSheet());
        const QList<QWidget*> widgets = Gui()->findChildren<QWidget*>();
        for (QWidget* w : widgets)
            if (!w->objectName().isEmpty())
                sheets.insert(w->objectName(), w->styleSheet());
        return sheets;
    }

    static StyleWindow* sWindow;
};

// Only a pointer is static. A window as a static object would be constructed before main(), while
// Qt needs its QApplication before the first widget.
StyleWindow* WindowStyle::sWindow = nullptr;

} // namespace

TEST_F(WindowStyle, EachSchemeReachesTheFrameAndThePages)
{
    // The first number is what is set, the second the palette expected from it. Scheme 5 has to
    // look like 0.
    const struct
    {
        unsigned int scheme;
        unsigned int palette;
    } cases[] = {{1, 1}, {0, 0}, {5, 0}};
    for (const auto& c : cases) {
        Gui()->SetColorScheme(c.scheme);
        // The number is kept as given: after SetColorScheme(5) the member holds 5, although the
        // sheets are those of palette 0.
        EXPECT_EQ(Gui()->mColorScheme, c.scheme);
        const S::Roles r = S::RolesFor(c.palette);
        EXPECT_EQ(Ui()->widget_Pages->styleSheet(), S::Pages(r)) << c.scheme;
        EXPECT_EQ(Ui()->widget_MainMenuContainer->styleSheet(), S::MainMenuContainer(r));
        EXPECT_EQ(Ui()->widget_CorvaneTopBar->styleSheet(), S::TopBar(r));
        EXPECT_EQ(Gui()->NetworkForm()->widget_NetStatus->styleSheet(), S::NetStatus(r));
        EXPECT_EQ(Gui()->PropertyForm()->widget_InstPropInfoTB->styleSheet(), S::InstPropInfoTB(r));
        EXPECT_EQ(Gui()->PropertyForm()->widget_InstPropInfo->styleSheet(), S::InstPropInfo(r));
        EXPECT_EQ(Gui()->ApplicationsForm()->widget_AppsMenu->styleSheet(), S::AppsMenu(r, QStringLiteral("widget_AppsMenu")));
        EXPECT_EQ(Ui()->RecordingPage->styleSheet(), S::RecordingPage(r));
        EXPECT_EQ(Gui()->mMsgDlg->styleSheet(), S::Dialog(r));
        EXPECT_EQ(Gui()->GroupBoxStyle(true), S::GroupBox(c.palette, true));
        // The window's own sheet: the eight sections in key order, once each.
        EXPECT_EQ(Gui()->mStyleSheets, S::Sections(c.palette));
        EXPECT_EQ(Gui()->styleSheet(), S::Join(S::Sections(c.palette)));
        // A window that added to its old sheet at a scheme change would hold these rules twice on
        // the second pass of the loop.
        EXPECT_EQ(Gui()->styleSheet().count(QStringLiteral(".QLabel {")), 1);
        EXPECT_EQ(Gui()->styleSheet().count(QStringLiteral(".QPushButton \n{")), 1);
        // QPixmap has no equality operator, so the logos are compared as images. The null check
        // comes first because two null images are equal, and an image missing from the resources
        // would otherwise pass.
        const QImage logo = Ui()->label_CorvaneTopBarMainIcon->pixmap(Qt::ReturnByValue).toImage();
        EXPECT_FALSE(logo.isNull());
        EXPECT_EQ(logo, QPixmap(r.topBarLogo).toImage()) << c.scheme;
    }
}

TEST_F(WindowStyle, LightToDarkAndBackGivesBackTheSameTexts)
{
    Gui()->SetColorScheme(1);
    const QHash<QString, QString> light = AllSheets();
    Gui()->SetColorScheme(0);
    const QHash<QString, QString> dark = AllSheets();
    // These two checks prove that the dark scheme really changed something. Otherwise the round
    // trip below would hold without any restyling.
    EXPECT_NE(dark.value(QStringLiteral("(window)")), light.value(QStringLiteral("(window)")));
    EXPECT_NE(dark.value(QStringLiteral("widget_Pages")), light.value(QStringLiteral("widget_Pages")));
    Gui()->SetColorScheme(1);
    const QHash<QString, QString> again = AllSheets();
    for (auto it = light.cbegin(); it != light.cend(); ++it)
        EXPECT_EQ(again.value(it.key()), it.value()) << it.key().toStdString();
    // The loop walks only the names of the first light pass, and value() returns an empty string
    // for a missing name. The size check catches a widget that appeared, or one with an empty
    // sheet that vanished.
    EXPECT_EQ(again.size(), light.size());
}

TEST_F(WindowStyle, AboutBoxFollowsTheSchemeOnceItExists)
{
    Gui()->SetColorScheme(1);
    // The window is shared, so the box may exist already. If not, ShowAbout creates it, and it
    // must come up in the scheme set just before.
    if (!Gui()->mAboutDlg)
        Gui()->ShowAbout();
    ASSERT_NE(Gui()->mAboutDlg, nullptr);
    EXPECT_EQ(Gui()->mAboutDlg->styleSheet(), S::Dialog(S::RolesFor(1)));
    Gui()->SetColorScheme(0);
    EXPECT_EQ(Gui()->mAboutDlg->styleSheet(), S::Dialog(S::RolesFor(0)));
    Gui()->mAboutDlg->hide();
    // A null dialog is ignored.
    Gui()->UpdateDialogStyle(nullptr);
}

TEST_F(WindowStyle, GroupBoxCollapsesAndExpandsWithItsTitleMark)
{
    // Each pass starts from the expanded box, so the second toggle at the end is needed for the
    // next scheme as well as for later tests.
    for (unsigned int scheme : {1u, 0u}) {
        Gui()->SetColorScheme(scheme);
        QGroupBox* box = Gui()->NetworkForm()->grpBx_NetTraffic;
        QWidget* content = Gui()->NetworkForm()->widget_NetTraffic;
        // With no content passed in, the toggle acts on the layout's first item, so this must be
        // the widget whose state is checked.
        ASSERT_EQ(box->layout()->itemAt(0)->widget(), content);
        ASSERT_EQ(box->title(), QStringLiteral("Network Info [-]"));
        // isHidden() tells the widget's own state, while isVisible() would also be false as long
        // as a parent is not shown.
        ASSERT_FALSE(content->isHidden());
        EXPECT_EQ(box->styleSheet(), S::GroupBox(scheme, true));

        Gui()->OnToggleGroupBox(box);
        EXPECT_EQ(box->title(), QStringLiteral("Network Info [+]"));
        EXPECT_TRUE(content->isHidden());
        EXPECT_EQ(box->styleSheet(), S::GroupBox(scheme, false));
        // The restyling reads the mark.
        Gui()->UpdateColors();
        EXPECT_EQ(box->styleSheet(), S::GroupBox(scheme, false));

        Gui()->OnToggleGroupBox(box);
        EXPECT_EQ(box->title(), QStringLiteral("Network Info [-]"));
        EXPECT_FALSE(content->isHidden());
        EXPECT_EQ(box->styleSheet(), S::GroupBox(scheme, true));
    }
}

TEST_F(WindowStyle, TitleWithoutDashIsStyledCollapsedWhateverItsContent)
{
    Gui()->SetColorScheme(1);
    // "Advanced Options [+]" with its content shown.
    QGroupBox* box = Gui()->NetworkForm()->grpBx_NetOpts;
    QWidget* content = Gui()->NetworkForm()->widget_NetOpts;
    const bool wasHidden = content->isHidden();
    // Title and content are made to disagree, and the restyling must go by the title: "[+]" gives
    // the collapsed style although the content shows.
    content->setVisible(true);
    Gui()->UpdateColors();
    EXPECT_EQ(box->styleSheet(), S::GroupBox(1, false));
    content->setHidden(wasHidden);
}

TEST_F(WindowStyle, ToggleWithAGivenContentOrWithoutOneIgnored)
{
    Gui()->SetColorScheme(1);
    // A given content widget is flipped instead of the layout's first item.
    QGroupBox given(QStringLiteral("Given [+]"));
    // The box has no layout, so only the second argument can supply the content to flip.
    QWidget other;
    other.setVisible(false);
    Gui()->OnToggleGroupBox(&given, &other);
    EXPECT_FALSE(other.isHidden());
    EXPECT_EQ(given.title(), QStringLiteral("Given [-]"));
    EXPECT_EQ(given.styleSheet(), S::GroupBox(1, true));

    // No layout, an empty layout, a spacer first: nothing changes.
    QGroupBox bare(QStringLiteral("Bare [-]"));
    QGroupBox empty(QStringLiteral("Empty [-]"));
    new QVBoxLayout(&empty);
    QGroupBox spaced(QStringLiteral("Spaced [-]"));
    auto* layout = new QVBoxLayout(&spaced);
    // A stretch is a layout item without a widget. The toggle looks at item 0 only and does not go
    // on to the label at index 1.
    layout->addStretch();
    auto* after = new QLabel(QStringLiteral("after the spacer"));
    layout->addWidget(after);
    // Until the page code fills it, the form's filter box is such a box.
    for (QGroupBox* box : {&bare, &empty, &spaced, Gui()->ProcConfigForm()->grpBx_InstFilts}) {
        const QString title = box->title();
        const QString sheet = box->styleSheet();
        Gui()->OnToggleGroupBox(box);
        EXPECT_EQ(box->title(), title) << box->objectName().toStdString();
        EXPECT_EQ(box->styleSheet(), sheet);
    }
    EXPECT_FALSE(after->isHidden());
    // A null box must be ignored too. Returning without a crash is the whole check.
    Gui()->OnToggleGroupBox(nullptr);
}
