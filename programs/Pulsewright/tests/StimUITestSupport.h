// Helpers of the stimulation window's tests: the window with its protected
// hooks reachable, its identity arguments, a temporary applications folder
// whose Pulsewright bundle path the window is given (with, on request, a
// stub kill switch beside it that records its arguments and waits), and
// the stimulation model's pins.
#pragma once

#include "CorvaneScriptedPrompt.h"
#include "StimEditUI.h"
#include "StimHardwareBrowser.h"
#include "StimPattern.h"
#include "StimUI.h"
#include "TestUtil.h"
#include "VexaGlobals.h"
#include "ui_StimUI.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cfloat>
#include <ostream>

inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace StimUITest {

// Pins of the stimulation model's front ends (processor 1).
constexpr unsigned int Pin(unsigned int port, unsigned int slot, unsigned int pin)
{
    return 1u << 24 | port << 16 | (slot - 1) << 8 | pin;
}
constexpr unsigned int A2(unsigned int pin) { return Pin(0, 2, pin); }  // K70179, 1 uA
constexpr unsigned int B1(unsigned int pin) { return Pin(1, 1, pin); }  // K70116, 0.5 uA

inline QStringList Identity(const QString& prefix, int appId = 5)
{
    return {QStringLiteral("APP_ID=%1").arg(appId), QStringLiteral("CORVANE_ID=150"),
            QStringLiteral("SHMEM_PREFIX=") + prefix};
}

// The step sizes of the model's front ends that do not report one, so that
// no start asks for them.
inline void SeedSteps(const QString& ini)
{
    QSettings s(ini, QSettings::IniFormat);
    s.setValue(StimUI::KEY_HwStepSizes, QVariantMap{{"K70107-0071v3.17", 5.0f}, {"K70107-0072v3.17", 1.0f},
                                                    {"K70104-0081v3.17", 1.0f}});
}

class Window : public StimUI
{
public:
    using StimUI::StimUI;
    using StimUI::AcceptCloseRequest;
    using StimUI::LoadSettings;
    using StimUI::Update;
    using StimUI::WriteSettings;
};

// The channel selected in the window's browser, and the one pattern the
// form takes for it made endless: a 10 ms period, no end to the train.
inline void SelectEndless(Window* w, unsigned int channel)
{
    w->HwBrowser()->SelectHardware(channel, true);
    ASSERT_EQ(w->EditUI()->Items().size(), 1);
    StimPattern** h = w->EditUI()->Items().first().pattern;
    ASSERT_TRUE(h && *h);
    (*h)->SetPeriod(10.0f);
    (*h)->SetTrainLength(FLT_MAX);
}

// <root>/apps/Pulsewright.app/Contents/MacOS/Pulsewright is the window's
// program path; the stub kill switch lies at
// <root>/apps/Haltlever.app/Contents/MacOS/Haltlever and appends its
// arguments as one line to <root>/haltlever.log.
struct AppsFolder
{
    QTemporaryDir root;

    QString Apps() const { return root.filePath(QStringLiteral("apps")); }
    QString ProgramPath() const
    {
        const QString dir = Apps() + QStringLiteral("/Pulsewright.app/Contents/MacOS");
        QDir().mkpath(dir);
        return dir + QStringLiteral("/Pulsewright");
    }
    QString StubPath() const { return Apps() + QStringLiteral("/Haltlever.app/Contents/MacOS/Haltlever"); }
    QString LogPath() const { return root.filePath(QStringLiteral("haltlever.log")); }
    bool AddStub() const
    {
        QDir().mkpath(QFileInfo(StubPath()).path());
        QFile stub(StubPath());
        if (!stub.open(QIODevice::WriteOnly))
            return false;
        stub.write(QStringLiteral("#!/bin/sh\necho \"$*\" >> '%1'\nexec sleep 600\n").arg(LogPath()).toUtf8());
        stub.close();
        return stub.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // One line per start of the stub, its arguments.
    QStringList Starts() const
    {
        QFile log(LogPath());
        if (!log.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
};

} // namespace StimUITest
