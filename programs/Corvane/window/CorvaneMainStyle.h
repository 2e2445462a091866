// The style-sheet texts of the main window for its two colour schemes:
// 1 is Dark-on-Light, any other number Light-on-Dark. The window has no
// colour objects; every colour reaches the screen through these texts.
// Pure text generation, so the window (CorvaneGUI) only applies them.
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

class CorvaneMainStyle
{
public:
    // The colour roles of one scheme, as style-sheet values.
    struct Roles
    {
        QString pageBg;
        QString panelBg;
        QString plainBg;
        QString text;
        QString border;
        QString topBarBorder;
        QString editBg;
        QString editBorder;
        QString topBarGradient;  // ends in its own ';'
        QString recBoxGradient;  // ends in its own ';'
        QString recBoxBorder;
        QString splitter;
        QString topBarLogo;        // resource path of the top-bar logo
        QString treeBranchOpen;    // a whole declaration, or empty
        QString treeBranchClosed;  // a whole declaration, or empty
    };

    static bool IsLight(unsigned int scheme) { return scheme == 1; }
    static Roles RolesFor(unsigned int scheme);

    // The grey radial gradient of the top bar and the recording boxes.
    static QString Gradient(int from, int to);
    // Single declarations.
    static QString BackgroundColor(const QString& value);
    static QString Color(const QString& value);
    static QString BorderBottom(const QString& colour);
    static QString BorderRight(const QString& colour);
    // One rule, written a selector, brace or declaration per line, each
    // line ending in a blank.
    static QString Rule(const QString& selector, const QStringList& declarations);

    // Frame and page widgets.
    static QString Pages(const Roles& r);
    static QString MainMenuContainer(const Roles& r);
    static QString TopBar(const Roles& r);
    static QString NetStatus(const Roles& r);
    static QString InstPropInfoTB(const Roles& r);
    static QString InstPropInfo(const Roles& r);
    static QString AppsMenu(const Roles& r, const QString& objectName);
    static QString RecordingPage(const Roles& r);
    static QString TreeBranches(const Roles& r);

    // The sections of the window-wide style sheet by name; Join puts them
    // together in key order.
    static QString Buttons(unsigned int scheme);
    static QMap<QString, QString> Sections(unsigned int scheme);
    static QString Join(const QMap<QString, QString>& sections);

    static QString Dialog(const Roles& r);
    static QString GroupBox(unsigned int scheme, bool expanded);
};
