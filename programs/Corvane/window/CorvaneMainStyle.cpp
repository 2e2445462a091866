#include "CorvaneMainStyle.h"

#include "CorvaneGUI.h"

namespace {

const QString kBlankLine = QStringLiteral(" \n");

QString Line(const QString& text)
{
    return text + kBlankLine;
}

} // namespace

CorvaneMainStyle::Roles CorvaneMainStyle::RolesFor(unsigned int scheme)
{
    Roles r;
    if (IsLight(scheme)) {
        r.pageBg = QLatin1String(CorvaneGUI::LBG_bg1);
        r.panelBg = QLatin1String(CorvaneGUI::LBG_bg2);
        r.plainBg = QLatin1String(CorvaneGUI::LBG_bg3);
        r.text = QLatin1String(CorvaneGUI::LBG_txt);
        r.border = QLatin1String(CorvaneGUI::LBG_bdr);
        r.topBarBorder = QStringLiteral("rgb(100,100,100)");
        r.editBg = QStringLiteral("rgb(240,240,240)");
        r.editBorder = QStringLiteral("rgb(120,120,120)");
        r.topBarGradient = Gradient(170, 210);
        r.recBoxGradient = Gradient(210, 225);
        r.recBoxBorder = QStringLiteral("rgb(180,180,180)");
        r.splitter = QStringLiteral("rgb(190,190,190)");
        r.topBarLogo = QStringLiteral(":/corvane_global/gfx-main-corvanelogo-drk.png");
    } else {
        r.pageBg = QLatin1String(CorvaneGUI::DBG_bg1);
        r.panelBg = QLatin1String(CorvaneGUI::DBG_bg2);
        r.plainBg = QLatin1String(CorvaneGUI::DBG_bg3);
        r.text = QLatin1String(CorvaneGUI::DBG_txt);
        r.border = QLatin1String(CorvaneGUI::DBG_bdr);
        r.topBarBorder = QLatin1String(CorvaneGUI::DBG_bdr);
        r.editBg = QLatin1String(CorvaneGUI::DBG_bg3);
        r.editBorder = QStringLiteral("rgb(140,140,140)");
        r.topBarGradient = Gradient(80, 120);
        r.recBoxGradient = Gradient(90, 110);
        r.recBoxBorder = QStringLiteral("rgb(160,160,160)");
        r.splitter = QStringLiteral("rgb(140,140,140)");
        r.topBarLogo = QStringLiteral(":/corvane_global/gfx-main-corvanelogo-lgt.png");
        r.treeBranchOpen = QStringLiteral("image: url(:/corvane_global/gfx-tree-branch-open-white.png);");
        r.treeBranchClosed = QStringLiteral("image: url(:/corvane_global/gfx-tree-branch-closed-white.png);");
    }
    return r;
}

QString CorvaneMainStyle::Gradient(int from, int to)
{
    return QStringLiteral("qlineargradient(spread:pad, x1: 0.5, y1: 0.5, x2:0, y2:0, "
                          "stop:0 rgba(%1,%1,%1,255), stop:1 rgba(%2,%2,%2,255));")
        .arg(from)
        .arg(to);
}

QString CorvaneMainStyle::BackgroundColor(const QString& value)
{
    return QStringLiteral("background-color: %1;").arg(value);
}

QString CorvaneMainStyle::Color(const QString& value)
{
    return QStringLiteral("color: %1;").arg(value);
}

QString CorvaneMainStyle::BorderBottom(const QString& colour)
{
    return QStringLiteral("border-bottom: 1px solid %1;").arg(colour);
}

QString CorvaneMainStyle::BorderRight(const QString& colour)
{
    return QStringLiteral("border-right: 1px solid %1;").arg(colour);
}

QString CorvaneMainStyle::Rule(const QString& selector, const QStringList& declarations)
{
    QString text = Line(selector) + Line(QStringLiteral("{"));
    for (const QString& d : declarations)
        text += Line(d);
    return text + Line(QStringLiteral("}"));
}

QString CorvaneMainStyle::Pages(const Roles& r)
{
    return QStringLiteral("QWidget#widget_Pages { %1 }").arg(BackgroundColor(r.pageBg));
}

QString CorvaneMainStyle::MainMenuContainer(const Roles& r)
{
    return QStringLiteral(".QWidget { %1 %2 %3 %4 }")
        .arg(BorderRight(r.border), BackgroundColor(r.panelBg), QStringLiteral("border-right-style: solid;"),
             QStringLiteral("border-right-width: 1px;"));
}

QString CorvaneMainStyle::TopBar(const Roles& r)
{
    // The gradient keeps its own semicolon, so the text holds ";;".
    return QStringLiteral("QWidget#widget_CorvaneTopBar { %1 %2 }")
        .arg(BorderBottom(r.topBarBorder), BackgroundColor(r.topBarGradient));
}

QString CorvaneMainStyle::NetStatus(const Roles& r)
{
    return QStringLiteral("QWidget#widget_NetStatus{ %1 }").arg(BorderBottom(r.border));
}

QString CorvaneMainStyle::InstPropInfoTB(const Roles& r)
{
    return Rule(QStringLiteral("QWidget#widget_InstPropInfoTB"),
                {QStringLiteral("border: 1px solid %1;").arg(r.border), QStringLiteral("border-bottom: 0px;"),
                 BackgroundColor(r.plainBg), QStringLiteral("border-top-left-radius: 5px;"),
                 QStringLiteral("border-top-right-radius: 5px;")});
}

QString CorvaneMainStyle::InstPropInfo(const Roles& r)
{
    return Rule(QStringLiteral("QWidget#widget_InstPropInfo"),
                {QStringLiteral("border: 1px solid %1;").arg(r.border),
                 QStringLiteral("border-bottom-left-radius: 5px;"),
                 QStringLiteral("border-bottom-right-radius: 5px;")});
}

QString CorvaneMainStyle::AppsMenu(const Roles& r, const QString& objectName)
{
    return Rule(QStringLiteral("QWidget#%1").arg(objectName), {BackgroundColor(r.panelBg)}) +
           Rule(QStringLiteral(".QListWidget"), {Color(r.text)});
}

QString CorvaneMainStyle::TreeBranches(const Roles& r)
{
    return Rule(QStringLiteral("QTreeView::branch:open:has-children"), {r.treeBranchOpen}) +
           Rule(QStringLiteral("QTreeView::branch:closed:has-children"), {r.treeBranchClosed});
}

QString CorvaneMainStyle::RecordingPage(const Roles& r)
{
    return Rule(QStringLiteral("QWidget#RecordingPage"), {QStringLiteral("background-color: transparent;")}) +
           Rule(QStringLiteral(".QGroupBox"),
                {QStringLiteral("border: 1px solid %1;").arg(r.recBoxBorder), QStringLiteral("border-radius: 3px;"),
                 BackgroundColor(r.recBoxGradient)}) +
           Rule(QStringLiteral(".QListWidget"), {Color(r.text)}) +
           Rule(QStringLiteral("QFrame[frameShape=\"4\"]"), {QStringLiteral("border: 1px solid %1;").arg(r.recBoxBorder)}) +
           TreeBranches(r);
}

QString CorvaneMainStyle::Buttons(unsigned int scheme)
{
    const bool light = IsLight(scheme);
    const QString border = light ? QStringLiteral("rgb(160, 160, 160)") : QStringLiteral("rgb(55,55,55)");
    const int grey = light ? 180 : 160;
    return Rule(QStringLiteral(".QPushButton"),
                {QStringLiteral("margin: 0px;"), QStringLiteral("padding-top: 3px;"),
                 QStringLiteral("padding-bottom: 3px;"), QStringLiteral("padding-left: 3px;"),
                 QStringLiteral("padding-right: 3px;"), QStringLiteral("border-width: 1px;"),
                 QStringLiteral("border-radius: 3px;"), QStringLiteral("border-color: %1;").arg(border),
                 QStringLiteral("font-size: 10px;"), QStringLiteral("border-style: solid;"),
                 QStringLiteral("background-color: qlineargradient(spread:pad, x1:0, y1:0, x2:0, y2:1, "
                                "stop:0 rgba(255, 255, 255, 255), stop:0.1 rgba(240, 240, 240, 255), "
                                "stop:1 rgba(%1, %1, %1, 255));")
                     .arg(grey)}) +
           Rule(QStringLiteral(".QPushButton::disabled"),
                {QStringLiteral("color: rgb(140,140,140);"), QStringLiteral("border: 1px solid rgb(180,180,180);")}) +
           Rule(QStringLiteral(".QPushButton:pressed"),
                {QStringLiteral("background-color: qlineargradient(spread:pad, x1:0, y1:0, x2:0, y2:1, "
                                "stop:0 rgba(255, 255, 255, 255), stop:0.2 rgba(140, 140, 140, 255), "
                                "stop:1 rgba(220, 220, 220, 255));")});
}

QMap<QString, QString> CorvaneMainStyle::Sections(unsigned int scheme)
{
    const Roles r = RolesFor(scheme);
    QMap<QString, QString> s;
    s.insert(QStringLiteral("Labels"), QStringLiteral(" .QLabel { %1 } ").arg(Color(r.text)));
    s.insert(QStringLiteral("CheckBoxes"), QStringLiteral(" .QCheckBox { %1 } ").arg(Color(r.text)));
    s.insert(QStringLiteral("Buttons"), Buttons(scheme));
    s.insert(QStringLiteral("LineEdits"),
             Rule(QStringLiteral(".QLineEdit"),
                  {Color(r.text), QStringLiteral("border: 1px solid %1;").arg(r.editBorder),
                   QStringLiteral("border-radius: 2px;"), BackgroundColor(r.editBg)}));
    s.insert(QStringLiteral("Splitters"),
             Rule(QStringLiteral("QSplitter::handle"),
                  {QStringLiteral("width: 2px;  %1").arg(BackgroundColor(r.splitter))}));
    s.insert(QStringLiteral("TreeBranches"), TreeBranches(r));
    s.insert(QStringLiteral("Dialogs"), Rule(QStringLiteral(".QDialog"), {Color(r.text), BackgroundColor(r.pageBg)}));
    s.insert(QStringLiteral("MessageBoxes"),
             Rule(QStringLiteral(".QMessageBox"), {Color(r.text), BackgroundColor(r.pageBg)}));
    return s;
}

QString CorvaneMainStyle::Join(const QMap<QString, QString>& sections)
{
    QString sheet;
    for (auto it = sections.cbegin(); it != sections.cend(); ++it)
        sheet += QStringLiteral(" %1 ").arg(it.value());
    return sheet;
}

QString CorvaneMainStyle::Dialog(const Roles& r)
{
    return Rule(QStringLiteral("QDialog"), {BackgroundColor(r.plainBg)}) +
           Rule(QStringLiteral(".QLabel"), {Color(r.text), QStringLiteral("border-color: %1;").arg(r.border)}) +
           Rule(QStringLiteral(".QWidget"), {QStringLiteral("border-color: %1;").arg(r.border)});
}

QString CorvaneMainStyle::GroupBox(unsigned int scheme, bool expanded)
{
    QStringList box{QStringLiteral("font-size: 10px;"), QStringLiteral("font-weight: bold;"),
                    QStringLiteral("margin-top: 14px;"), QStringLiteral("margin-left: 7px;")};
    QStringList title;
    const bool light = IsLight(scheme);
    if (expanded) {
        box << QStringLiteral("border: 1px solid %1;").arg(light ? QStringLiteral("rgb(140,140,140)")
                                                                 : QStringLiteral("rgb(160,160,160)"))
            << QStringLiteral("border-radius: 3px;")
            << QStringLiteral("background-color: qlineargradient(spread:pad, x1:0.463, y1:0, x2:0.497, y2:1, "
                              "stop:0 rgba(%1, %1, %1, 255), stop:0.79803 rgba(%2, %2, %2, 255));")
                   .arg(light ? 190 : 70)
                   .arg(light ? 180 : 90);
    } else {
        box << QStringLiteral("background-color: rgba(0,0,0,0);") << QStringLiteral("border: 0px;");
    }
    // The title tab; the collapsed light tab sets its size through "font".
    title << ((light && !expanded) ? QStringLiteral("font: 11px;") : QStringLiteral("font-size: 11px;"))
          << QStringLiteral("padding: 3px;") << QStringLiteral("subcontrol-origin: margin;")
          << QStringLiteral("subcontrol-position: top left;");
    if (light) {
        title << QStringLiteral("color: rgb(40, 40, 40);") << QStringLiteral("border: 1px solid rgb(120,120,120);")
              << QStringLiteral("background-color: rgb(160,160,160);");
    } else {
        title << QStringLiteral("color: rgb(245, 245, 245);") << QStringLiteral("border: 1px solid rgb(220,220,220);")
              << QStringLiteral("background-color: rgb(120,120,120);");
    }
    title << QStringLiteral("border-radius: 3px;");
    if (!light && expanded)
        title << QStringLiteral("left: 0px;") << QStringLiteral("top: 0px;");
    return Rule(QStringLiteral(".QGroupBox"), box) + Rule(QStringLiteral(".QGroupBox::title"), title);
}
