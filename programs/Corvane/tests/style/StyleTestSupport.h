// A main window on a real cache server and a started core process object,
// with its protected state open to the style and settings-dialog tests.
#pragma once

#include "CorvaneCoreHarness.h"
#include "CorvaneGUI.h"
#include "Ui_ApplicationsPage.h"
#include "Ui_CorvaneGUI.h"
#include "Ui_PropertyPage.h"
#include "Ui_NetworkPage.h"
#include "Ui_ProcConfigPage.h"

#include <memory>

class StyleGUI : public CorvaneGUI
{
public:
    using CorvaneGUI::CorvaneGUI;
    using CorvaneGUI::ApplicationsForm;
    using CorvaneGUI::mAboutDlg;
    using CorvaneGUI::mColorScheme;
    using CorvaneGUI::mMsgDlg;
    using CorvaneGUI::mSettings;
    using CorvaneGUI::mStyleSheets;
    using CorvaneGUI::mUi;
    using CorvaneGUI::PropertyForm;
    using CorvaneGUI::NetworkForm;
    using CorvaneGUI::ProcConfigForm;
    using CorvaneGUI::ShowAbout;
    using CorvaneGUI::ShowSettings;
};

// The server, the core and the window, on a settings file of the test's own.
class StyleWindow : public CorvaneCoreHarness<>
{
public:
    StyleWindow() : CorvaneCoreHarness(QStringLiteral("styletest"))
    {
        gui = std::make_unique<StyleGUI>(core, settings.get());
    }
    ~StyleWindow() { gui.reset(); }

    std::unique_ptr<StyleGUI> gui;
};
