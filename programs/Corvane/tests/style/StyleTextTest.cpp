// The style-sheet texts of the main window's two colour schemes, on their
// own: rule layout, the window-wide sections and their order, the frame
// rules, the dialog style and the four group-box styles.
#include "CorvaneGUI.h"
#include "CorvaneMainStyle.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

using S = CorvaneMainStyle;

// Every line of a multi-line text ends in a blank.
bool LinesEndInBlank(const QString& text)
{
    // The texts end in a newline, so the split leaves an empty last piece that would fail the
    // check: "a \n} \n" gives "a ", "} " and "". Skipping empty parts drops that piece. A line
    // holding a single blank is not empty, so it stays and passes.
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& line : lines)
        if (!line.endsWith(QLatin1Char(' ')))
            return false;
    // An empty text has no line to fail the loop, so it is turned down here instead of passing
    // unexamined.
    return !lines.isEmpty();
}

} // namespace

TEST(MainStyleText, RuleIsOneSelectorBraceOrDeclarationPerLine)
{
    // Two declarations give five lines: the selector, the opening brace, one line for each
    // declaration and the closing brace. Each ends in a blank and a newline, the last one too, so
    // rules can be appended to one another without a separator.
    EXPECT_EQ(S::Rule(".QLineEdit", {"color: red;", "border-radius: 2px;"}),
              ".QLineEdit \n{ \ncolor: red; \nborder-radius: 2px; \n} \n");
    // Each of the two numbers is a grey level, used for red, green and blue alike with alpha 255:
    // 170 becomes rgba(170,170,170,255) at stop 0. The text brings its own semicolon, so a caller
    // that ends the declaration itself gets two.
    EXPECT_EQ(S::Gradient(170, 210), "qlineargradient(spread:pad, x1: 0.5, y1: 0.5, x2:0, y2:0, "
                                     "stop:0 rgba(170,170,170,255), stop:1 rgba(210,210,210,255));");
}

TEST(MainStyleText, FrameRulesOfBothSchemes)
{
    // Scheme 1 is the light one and scheme 0 the dark one. The roles hold a scheme's colours and
    // image paths, and the functions below take them in place of the scheme number.
    const S::Roles light = S::RolesFor(1);
    // The colour is read from the window class's constant, so a new value there moves both sides
    // of the compare. The selector and the layout are literal and have to match to the blank.
    EXPECT_EQ(S::Pages(light), QStringLiteral("QWidget#widget_Pages { background-color: %1; }")
                                   .arg(QLatin1String(CorvaneGUI::LBG_bg1)));
    // The gradient's own semicolon stays, so the top bar ends in ";; }".
    EXPECT_TRUE(S::TopBar(light).endsWith("stop:1 rgba(210,210,210,255));; }")) << S::TopBar(light).toStdString();
    // Only the two ends of the top bar's text are compared, up to the gradient's opening bracket
    // and from its last stop on. The numbers between them are not pinned by these lines.
    EXPECT_TRUE(S::TopBar(light).startsWith("QWidget#widget_CorvaneTopBar { border-bottom: 1px solid "
                                            "rgb(100,100,100); background-color: qlineargradient("));
    EXPECT_EQ(S::MainMenuContainer(light),
              QStringLiteral(".QWidget { border-right: 1px solid rgb(140,140,140); background-color: %1; "
                             "border-right-style: solid; border-right-width: 1px; }")
                  .arg(QLatin1String(CorvaneGUI::LBG_bg2)));
    EXPECT_EQ(S::NetStatus(light), "QWidget#widget_NetStatus{ border-bottom: 1px solid rgb(140,140,140); }");
    // The image names run opposite to the schemes: the light scheme takes the "-drk" logo, and the
    // dark scheme further down takes the "-lgt" one.
    EXPECT_EQ(light.topBarLogo, ":/corvane_global/gfx-main-corvanelogo-drk.png");

    const S::Roles dark = S::RolesFor(0);
    EXPECT_TRUE(S::TopBar(dark).startsWith("QWidget#widget_CorvaneTopBar { border-bottom: 1px solid "
                                           "rgb(240,240,240);"));
    EXPECT_TRUE(S::TopBar(dark).endsWith("stop:1 rgba(120,120,120,255));; }"));
    EXPECT_EQ(dark.topBarLogo, ":/corvane_global/gfx-main-corvanelogo-lgt.png");
    // The doubled semicolon shows up in the multi-line layout too: one from the gradient, one from
    // the declaration, then the blank and the newline that end the line.
    EXPECT_TRUE(S::RecordingPage(dark).contains("stop:1 rgba(110,110,110,255));; \n"));
    // The second argument becomes the object name behind "QWidget#", so the rule reaches only a
    // widget of that name.
    EXPECT_TRUE(S::AppsMenu(dark, "widget_AppsMenu").startsWith("QWidget#widget_AppsMenu \n{ \n"));

    // Tree-branch marks only in the dark scheme, each rule's body the mark alone.
    EXPECT_EQ(S::TreeBranches(light), "QTreeView::branch:open:has-children \n{ \n \n} \n"
                                      "QTreeView::branch:closed:has-children \n{ \n \n} \n");
    EXPECT_EQ(S::TreeBranches(dark),
              "QTreeView::branch:open:has-children \n{ \nimage: url(:/corvane_global/gfx-tree-branch-open-white.png); "
              "\n} \nQTreeView::branch:closed:has-children \n{ \nimage: "
              "url(:/corvane_global/gfx-tree-branch-closed-white.png); \n} \n");
    // The recording page carries its own copy of the branch rules at its end, besides the one in
    // the window-wide TreeBranches section.
    EXPECT_TRUE(S::RecordingPage(dark).endsWith(S::TreeBranches(dark)));
    for (const QString& text : {S::InstPropInfoTB(dark), S::InstPropInfo(light), S::RecordingPage(dark),
                                S::AppsMenu(light, "x"), S::Dialog(dark)})
        EXPECT_TRUE(LinesEndInBlank(text)) << text.toStdString();
}

TEST(MainStyleText, WindowSectionsInKeyOrder)
{
    for (unsigned int scheme : {0u, 1u}) {
        const QMap<QString, QString> sections = S::Sections(scheme);
        // QMap hands out its keys sorted, so a section's name decides its place in the joined
        // sheet. Place matters: among Qt style rules of equal specificity the last one wins, so
        // renaming a section can change what is drawn.
        EXPECT_EQ(sections.keys(), (QStringList{"Buttons", "CheckBoxes", "Dialogs", "Labels", "LineEdits",
                                                "MessageBoxes", "Splitters", "TreeBranches"}));
        // The joined text is rebuilt by hand with one blank before and one after each section. Two
        // sections "x" and "y" give " x  y ", with two blanks where they meet.
        QString expected;
        for (const QString& key : sections.keys())
            expected += " " + sections.value(key) + " ";
        EXPECT_EQ(S::Join(sections), expected);
    }
    const S::Roles dark = S::RolesFor(0);
    const QMap<QString, QString> s = S::Sections(0);
    // Labels and check boxes are one-line rules with a blank at both ends, unlike the line-by-line
    // layout of the sections checked after them.
    EXPECT_EQ(s.value("Labels"), " .QLabel { color: rgb(245,245,245); } ");
    EXPECT_EQ(s.value("CheckBoxes"), " .QCheckBox { color: rgb(245,245,245); } ");
    // Both declarations stand on one line here, parted by two blanks. The compare is exact, so
    // this spacing counts as well.
    EXPECT_EQ(s.value("Splitters"), "QSplitter::handle \n{ \nwidth: 2px;  background-color: rgb(140,140,140); \n} \n");
    EXPECT_EQ(s.value("LineEdits"), ".QLineEdit \n{ \ncolor: rgb(245,245,245); \nborder: 1px solid rgb(140,140,140); "
                                    "\nborder-radius: 2px; \nbackground-color: rgb(120,120,120); \n} \n");
    EXPECT_EQ(s.value("Dialogs"), QStringLiteral(".QDialog \n{ \ncolor: rgb(245,245,245); \nbackground-color: %1; \n} \n")
                                      .arg(dark.pageBg));
    EXPECT_EQ(s.value("TreeBranches"), S::TreeBranches(dark));
    EXPECT_EQ(S::Sections(1).value("LineEdits"),
              ".QLineEdit \n{ \ncolor: rgb(40,40,40); \nborder: 1px solid rgb(120,120,120); "
              "\nborder-radius: 2px; \nbackground-color: rgb(240,240,240); \n} \n");
}

// The dark text is derived from the light one by two replacements and then compared whole, so a
// third difference between the schemes fails, be it only a blank.
TEST(MainStyleText, ButtonStylesDifferInBorderAndGradientEndOnly)
{
    const QString light = S::Buttons(1);
    const QString dark = S::Buttons(0);
    // These two checks show that the light text holds the pieces about to be replaced.
    // QString::replace leaves the text as it is when it finds nothing, and the mismatch would then
    // surface only in the long compare below.
    EXPECT_TRUE(light.contains("border-color: rgb(160, 160, 160); \n"));
    EXPECT_TRUE(light.contains("stop:1 rgba(180, 180, 180, 255)); \n"));
    QString darkened = light;
    // Every occurrence is replaced, not just the first, so the border colour has to change in the
    // dark text wherever the light text has it.
    darkened.replace("border-color: rgb(160, 160, 160);", "border-color: rgb(55,55,55);");
    darkened.replace("stop:1 rgba(180, 180, 180, 255));", "stop:1 rgba(160, 160, 160, 255));");
    EXPECT_EQ(darkened, dark);
    EXPECT_TRUE(light.startsWith(".QPushButton \n{ \nmargin: 0px; \npadding-top: 3px; \n"));
    EXPECT_TRUE(light.contains(".QPushButton:pressed \n{ \n"));
    EXPECT_TRUE(LinesEndInBlank(light));
}

TEST(MainStyleText, DialogStyleFillsTheBorderIntoLabelAndWidgetRules)
{
    const S::Roles light = S::RolesFor(1);
    EXPECT_EQ(S::Dialog(light), "QDialog \n{ \nbackground-color: rgb(200,200,200); \n} \n"
                                ".QLabel \n{ \ncolor: rgb(40,40,40); \nborder-color: rgb(140,140,140); \n} \n"
                                ".QWidget \n{ \nborder-color: rgb(140,140,140); \n} \n");
    // The dark border colour must appear twice, once in the label rule and once in the widget
    // rule. A count of one would mean that one of them missed the scheme's border.
    EXPECT_EQ(S::Dialog(S::RolesFor(0)).count("border-color: rgb(240,240,240);"), 2);
}

TEST(MainStyleText, GroupBoxStylesOfBothSchemesAndStates)
{
    // This opening is common to all four texts. The second argument of GroupBox tells the expanded
    // look (true) from the collapsed one (false).
    const QString head = ".QGroupBox \n{ \nfont-size: 10px; \nfont-weight: bold; \nmargin-top: 14px; \nmargin-left: 7px; \n";
    EXPECT_EQ(S::GroupBox(1, true),
              head + "border: 1px solid rgb(140,140,140); \nborder-radius: 3px; \nbackground-color: "
                     "qlineargradient(spread:pad, x1:0.463, y1:0, x2:0.497, y2:1, stop:0 rgba(190, 190, 190, 255), "
                     "stop:0.79803 rgba(180, 180, 180, 255)); \n} \n"
                     ".QGroupBox::title \n{ \nfont-size: 11px; \npadding: 3px; \nsubcontrol-origin: margin; \n"
                     "subcontrol-position: top left; \ncolor: rgb(40, 40, 40); \nborder: 1px solid rgb(120,120,120); \n"
                     "background-color: rgb(160,160,160); \nborder-radius: 3px; \n} \n");
    // Collapsed, the box loses its frame: the background has alpha 0 and the border is 0px wide.
    // The title keeps its own border and fill, so it stays visible as a bar.
    EXPECT_EQ(S::GroupBox(1, false),
              head + "background-color: rgba(0,0,0,0); \nborder: 0px; \n} \n"
                     ".QGroupBox::title \n{ \nfont: 11px; \npadding: 3px; \nsubcontrol-origin: margin; \n"
                     "subcontrol-position: top left; \ncolor: rgb(40, 40, 40); \nborder: 1px solid rgb(120,120,120); \n"
                     "background-color: rgb(160,160,160); \nborder-radius: 3px; \n} \n");
    // The four texts are not one pattern with the colours swapped: only the dark expanded title
    // ends in the left and top offsets.
    EXPECT_EQ(S::GroupBox(0, true),
              head + "border: 1px solid rgb(160,160,160); \nborder-radius: 3px; \nbackground-color: "
                     "qlineargradient(spread:pad, x1:0.463, y1:0, x2:0.497, y2:1, stop:0 rgba(70, 70, 70, 255), "
                     "stop:0.79803 rgba(90, 90, 90, 255)); \n} \n"
                     ".QGroupBox::title \n{ \nfont-size: 11px; \npadding: 3px; \nsubcontrol-origin: margin; \n"
                     "subcontrol-position: top left; \ncolor: rgb(245, 245, 245); \nborder: 1px solid rgb(220,220,220); \n"
                     "background-color: rgb(120,120,120); \nborder-radius: 3px; \nleft: 0px; \ntop: 0px; \n} \n");
    EXPECT_EQ(S::GroupBox(0, false),
              head + "background-color: rgba(0,0,0,0); \nborder: 0px; \n} \n"
                     ".QGroupBox::title \n{ \nfont-size: 11px; \npadding: 3px; \nsubcontrol-origin: margin; \n"
                     "subcontrol-position: top left; \ncolor: rgb(245, 245, 245); \nborder: 1px solid rgb(220,220,220); \n"
                     "background-color: rgb(120,120,120); \nborder-radius: 3px; \n} \n");
}

TEST(MainStyleText, AnySchemeButOneIsTheDarkScheme)
{
    // The scheme is unsigned, so a stored -1 would arrive as 0xFFFFFFFF, the largest value tried
    // here. It has to give the dark texts just as 2 and 7 do.
    for (unsigned int scheme : {2u, 7u, 0xFFFFFFFFu}) {
        EXPECT_EQ(S::Sections(scheme), S::Sections(0)) << scheme;
        EXPECT_EQ(S::GroupBox(scheme, true), S::GroupBox(0, true)) << scheme;
        EXPECT_EQ(S::Dialog(S::RolesFor(scheme)), S::Dialog(S::RolesFor(0))) << scheme;
        EXPECT_EQ(S::TopBar(S::RolesFor(scheme)), S::TopBar(S::RolesFor(0))) << scheme;
    }
    // Without this line the equalities above would also hold if the scheme number were ignored
    // altogether.
    EXPECT_NE(S::Sections(1), S::Sections(0));
}
