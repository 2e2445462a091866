// Helpers of the impedance program's tests: the window with its protected
// hooks reachable, its identity arguments, the front ends of the
// simulator's "impedance" model, a user's click on a front end's check box
// in the window's hardware tree, and the window in process on a catalog of
// that model.
#pragma once

#include "CorvaneScriptedPrompt.h"
#include "HardwareBrowser.h"
#include "HwBrowserTestSupport.h"
#include "ImpedanceApp.h"
#include "VexaCatalogFixture.h"
#include "VexaGlobals.h"
#include "ui_ImpedanceApp.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QFile>
#include <QTemporaryDir>
#include <QTreeWidgetItem>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

// Texts in test messages as text.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace ImpedanceAppTest {

using HwBrowserTest::A;

// The model's impedance-capable front ends.
const quint32 kGarrit = A(0, 0);     // "garrit2 front end": standard
const quint32 kTovik = A(0, 1);      // "tovik front end"
const quint32 kTovik2 = A(0, 2);     // "tovik2 front end"
const quint32 kStim = A(1, 0);       // "tovik2+stim front end"
const quint32 kHighVolt = A(1, 1);   // "tovik2 HV front end"
const quint32 kVond = A(2, 1);       // "vond-32 front end"
const QList<quint32> kFrontEnds = {kGarrit, kTovik, kTovik2, kStim, kHighVolt, kVond};

class Window : public ImpedanceApp
{
public:
    using ImpedanceApp::ImpedanceApp;
    using ImpedanceApp::AcceptCloseRequest;
    using ImpedanceApp::HandleConfigAck;
    using ImpedanceApp::HandleConfigReq;
    using ImpedanceApp::OnTimeoutMsgBoxFinished;
    using ImpedanceApp::PromptSaveResults;
    using ImpedanceApp::LoadSettings;
    using ImpedanceApp::WriteSettings;
    using ImpedanceApp::GetUserEditableSettings;
    using ImpedanceApp::UpdateUserEditableSettings;
    using ImpedanceApp::OpenColorizationSettings;
    using ImpedanceApp::ShowSettingsDialog;
};

inline QStringList Identity(const QString& prefix, int appId = 7)
{
    return {QStringLiteral("APP_ID=%1").arg(appId), QStringLiteral("CORVANE_ID=150"),
            QStringLiteral("SHMEM_PREFIX=") + prefix};
}

// Toggles the check box of the front end's item in the hardware tree, as a
// user's click does; the browser announces the checked pins.
inline void ClickFrontEnd(ImpedanceApp& w, quint32 frontEnd)
{
    QTreeWidgetItem* pin = w.Browser()->HwItems().value(frontEnd | 1u);
    ASSERT_TRUE(pin && pin->parent()) << std::hex << frontEnd;
    HwBrowserTest::Click(pin->parent());
}

inline bool FrontEndChecked(ImpedanceApp& w, quint32 frontEnd)
{
    QTreeWidgetItem* pin = w.Browser()->HwItems().value(frontEnd | 1u);
    return pin && pin->parent() && pin->parent()->checkState(0) == Qt::Checked;
}

// Checks exactly these front ends.
inline void CheckOnly(ImpedanceApp& w, const QList<quint32>& frontEnds)
{
    for (quint32 fe : kFrontEnds)
        if (FrontEndChecked(w, fe) != frontEnds.contains(fe))
            ClickFrontEnd(w, fe);
}

// The object names of the option panel's radio buttons that are checked,
// and of those that are hidden, sorted.
inline QStringList Radios(ImpedanceApp& w, bool (QAbstractButton::*state)() const)
{
    QStringList names;
    for (QAbstractButton* b : w.Form()->widget_ControlBody->findChildren<QAbstractButton*>())
        if ((b->*state)())
            names << b->objectName();
    names.sort();
    return names;
}

inline QStringList CheckedRadios(ImpedanceApp& w)
{
    return Radios(w, &QAbstractButton::isChecked);
}

inline QStringList HiddenRadios(ImpedanceApp& w)
{
    return Radios(w, &QWidget::isHidden);
}

// The window in process on a catalog of the "impedance" model, its
// questions answered by a scripted prompt.
class CatalogWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RegisterVexaMetatypes();
        InitAppGlobals(7, 0);
    }
    void TearDown() override
    {
        window.reset();
        if (fixture)
            fixture->StopHeartbeat();
    }
    // The window on the model with only these of processor 1's modules
    // besides module 0 (all when keepAll), removed as the server removes
    // them; extra arguments after the identity. Its settings file is
    // SettingsPath(), empty at first, unless extra names another.
    void Make(const QList<int>& keep = {}, bool keepAll = true, const QStringList& extra = {})
    {
        if (!QFile::exists(SettingsPath())) {
            QFile file(SettingsPath());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        if (!fixture) {
            fixture = std::make_unique<VexaCatalogFixture>();
            QString error;
            ASSERT_TRUE(fixture->LoadModel(QStringLiteral("impedance"), &error)) << error.toStdString();
            if (!keepAll)
                for (int m = 1; m < 255; ++m)
                    if (!keep.contains(m))
                        fixture->RemoveModule(1, quint8(m));
            fixture->StartHeartbeat();
        }
        window.reset();
        window = std::make_unique<Window>(ImpedanceApp::DisplayName, QStringLiteral("/bin/Impedance"),
                                          Identity(fixture->Prefix()) +
                                              QStringList{QStringLiteral("SETTINGS_FILE=") + SettingsPath()} + extra,
                                          42);
    }
    QString SettingsPath() const { return settingsDir.filePath(QStringLiteral("impedance.ini")); }

    QTemporaryDir settingsDir;

    std::unique_ptr<VexaCatalogFixture> fixture;
    std::unique_ptr<Window> window;
    CorvaneScriptedPrompt prompt;
    CorvaneScriptedPrompt::Scope scope{&prompt};
};

} // namespace ImpedanceAppTest
