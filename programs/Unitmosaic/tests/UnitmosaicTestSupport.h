// Helpers of the Unit Mosaic tests: the window with its protected hooks
// reachable, its identity arguments, and the window in process on a catalog
// of the simulator's "small" model (32 spike signals) with a settings file
// of its own.
#pragma once

#include "CorvaneScriptedPrompt.h"
#include "EventSignalView.h"
#include "MultiViewWidget.h"
#include "Unitmosaic.h"
#include "VexaCatalogFixture.h"
#include "VexaGlobals.h"
#include "VexaPacket.h"
#include "VexaPropertyRecords.h"
#include "ui_Unitmosaic.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <ostream>

inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace UnitmosaicTest {

class Window : public Unitmosaic
{
public:
    using Unitmosaic::Unitmosaic;
    using Unitmosaic::AcceptCloseRequest;
    using Unitmosaic::AppIcon;
    using Unitmosaic::AppVersion;
    using Unitmosaic::LoadSettings;
    using Unitmosaic::Update;
    using Unitmosaic::WriteSettings;

    // The screen's available area as a test sets it; empty: the real one.
    QRect screenRoom;
    QRect ScreenRoom() const override { return screenRoom.isEmpty() ? Unitmosaic::ScreenRoom() : screenRoom; }
};

inline QStringList Identity(const QString& prefix, int appId = 7)
{
    return {QStringLiteral("APP_ID=%1").arg(appId), QStringLiteral("CORVANE_ID=150"),
            QStringLiteral("SHMEM_PREFIX=") + prefix};
}

class CatalogWindow : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        RegisterVexaMetatypes();
        InitAppGlobals(7, 0);
        sFixture = new VexaCatalogFixture();
        QString error;
        if (!sFixture->LoadModel(QStringLiteral("small"), &error))
            sError = error.toStdString();
        sFixture->StartHeartbeat();
    }
    static void TearDownTestSuite()
    {
        sFixture->StopHeartbeat();
        delete sFixture;
        sFixture = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(sError.empty()) << sError; }
    void TearDown() override { window.reset(); }

    // A new window on the catalog, reading SettingsPath().
    void Make(const QStringList& extra = {})
    {
        if (!QFile::exists(SettingsPath())) {
            QFile file(SettingsPath());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        window.reset();
        window = std::make_unique<Window>(Unitmosaic::DisplayName, QStringLiteral("/bin/Unitmosaic"),
                                          Identity(sFixture->Prefix())
                                              + QStringList{QStringLiteral("SETTINGS_FILE=") + SettingsPath()} + extra,
                                          42);
        ui = window->Form();
    }
    // Shows the window and waits until it is exposed.
    bool Show()
    {
        window->show();
        return QTest::qWaitForWindowExposed(window.get(), 5000);
    }
    QString SettingsPath() const { return settingsDir.filePath(QStringLiteral("unitmosaic.ini")); }
    // The instrument acknowledged a signal's on/off property; the window's
    // set takes it in when it next updates.
    static void SetPublished(quint32 signalGuid, bool on)
    {
        QByteArray desc(kVexaMaxPacketBytes, '\0');
        ASSERT_TRUE(sFixture->SignalDescPktSHMEM(signalGuid, reinterpret_cast<unsigned char*>(desc.data())));
        quint16 onOffId = 0;
        std::memcpy(&onOffId, desc.constData() + kVexaPropertyOffset + offsetof(VexaSignalDesc, onOffPropId), 2);
        QByteArray onOff(kVexaMaxPacketBytes, '\0');
        const quint32 guid = (signalGuid & 0xFFFF0000u) | onOffId;
        ASSERT_TRUE(sFixture->PropPkt(guid, reinterpret_cast<unsigned char*>(onOff.data())));
        onOff.resize(VexaPacketBytes(reinterpret_cast<const VexaPacketHeader*>(onOff.constData())));
        ASSERT_GT(onOff.size(), kVexaValueOffset);
        onOff[kVexaValueOffset] = on ? 1 : 0;
        ASSERT_TRUE(sFixture->RewriteProperty(onOff));
    }
    MultiViewGlPanel& Panel() { return window->MultiView()->panel; }
    QList<EventSignalView*> Views() { return Panel().SpikeViews(); }

    static inline VexaCatalogFixture* sFixture = nullptr;
    static inline std::string sError;
    QTemporaryDir settingsDir;
    std::unique_ptr<Window> window;
    Ui_Unitmosaic* ui = nullptr;
    CorvaneScriptedPrompt prompt;
    CorvaneScriptedPrompt::Scope scope{&prompt};
};

} // namespace UnitmosaicTest
