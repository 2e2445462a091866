// The pattern editor panel in-process on a live network: opxsim on the
// stimulation model (a stimulating front end of every kind) and the cache
// server host as child processes, a hardware browser linked and answered
// as the stimulation program answers it, boxes answered by a scripted
// prompt. What a play did is read from opxsim's stimulation log.
#pragma once

#include "LiveNetwork.h"

#include "CorvaneException.h"
#include "CorvaneScriptedPrompt.h"
#include "RizavPattern.h"
#include "StimEditGL.h"
#include "StimEditUI.h"
#include "StimEditView.h"
#include "StimHardwareBrowser.h"
#include "StimLog.h"
#include "StimPatternBank.h"
#include "StimPlayer.h"
#include "StimScore.h"
#include "StimStepUI.h"
#include "VexaGlobals.h"
#include "VexaPropertyRecords.h"
#include "ui_StimEditUI.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace StimEditPanelTest {

// Pins of the stimulation model's front ends (processor 1).
constexpr unsigned int Pin(unsigned int port, unsigned int slot, unsigned int pin)
{
    return 1u << 24 | port << 16 | (slot - 1) << 8 | pin;
}
constexpr unsigned int A2(unsigned int pin) { return Pin(0, 2, pin); }  // K70179, 1 µA, resistor
constexpr unsigned int A3(unsigned int pin) { return Pin(0, 3, pin); }  // K70146 (module 5), resistor
constexpr unsigned int A4(unsigned int pin) { return Pin(0, 4, pin); }  // K70146 (module 7), resistor
constexpr unsigned int B1(unsigned int pin) { return Pin(1, 1, pin); }  // K70116, 0.5 µA
constexpr unsigned int B2(unsigned int pin) { return Pin(1, 2, pin); }  // "sorvel+stim front end", 5 µA
constexpr unsigned int C1(unsigned int pin) { return Pin(2, 1, pin); }  // K70107, typed step
constexpr unsigned int C2(unsigned int pin) { return Pin(2, 2, pin); }  // K70107, typed step, 75 steps
constexpr unsigned int C4(unsigned int pin) { return Pin(2, 4, pin); }  // K70188, no step at all

// The units whose step the user types; the browser asks for those it lacks.
inline const QString TypedSerial = QStringLiteral("K70107-0071v3.17");
inline const QStringList OtherTypedSerials{QStringLiteral("K70107-0072v3.17"), QStringLiteral("K70104-0081v3.17")};

inline bool Wait(const std::function<bool()>& until, int ms = 10000)
{
    return TestUtil::WaitUntil(until, ms);
}

// The panel as it is seen, when CORVANE_SCREENSHOT_DIR is set.
inline void Screenshot(QWidget* w, const QString& name)
{
    const QString dir = qEnvironmentVariable("CORVANE_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QCoreApplication::processEvents();
    QDir().mkpath(dir);
    QGuiApplication::primaryScreen()->grabWindow(w->winId()).save(QDir(dir).filePath(name + ".png"));
}

// The stimulation model on a live network of the suite's own, with the
// bank, score and player a stimulation program keeps; the panels' suites
// build on it.
template <typename Suite>
class StimModelSuite : public TestUtil::LiveNetworkSuite<Suite>
{
protected:
    using Net = TestUtil::LiveNetworkSuite<Suite>;
    static void SetUpTestSuite()
    {
        RegisterVexaMetatypes();
        qRegisterMetaType<UIntList>("UIntList");
        InitAppGlobals(5, 0);
        Net::StartNetwork(QStringLiteral("stim"));
    }

    // The bank, score and player on the step sizes in mSteps.
    void MakeModel()
    {
        ASSERT_TRUE(Net::sNet) << Net::sWhy;
        Sim("fault clear");
        mBank = std::make_unique<StimPatternBank>(Cache(), mSteps);
        mScore = std::make_unique<StimScore>(Cache(), mSteps);
        mPlayer = std::make_unique<StimPlayer>(Cache());
    }
    // Stimulation stopped, then the views, then the model.
    void TearDown() override
    {
        if (mPlayer)
            mPlayer->StopAllStim();
        ReleaseViews();
        mPanel.reset();
        mPlayer.reset();
        mScore.reset();
        mBank.reset();
    }
    // What a suite made on the model, in the order it must go; the panel
    // goes after it.
    virtual void ReleaseViews() {}

    std::unique_ptr<StimEditUI> NewPanel(const QMap<QString, QVariant>& settings)
    {
        return std::make_unique<StimEditUI>(Cache(), mBank.get(), mScore.get(), mPlayer.get(), QList<StimItem>(),
                                            false, nullptr, settings);
    }

    static VexaCache* Cache() { return Net::sNet->client.get(); }
    static QJsonObject Sim(const QString& command) { return Net::sNet->sim.Run(command); }
    // Stimulation log entries of a kind from sequence number from on, and
    // the sequence number of the log's next entry.
    static QList<QJsonObject> StimLog(const char* kind, quint64 from = 0)
    {
        return ::StimLog::Entries(Net::sNet->sim.LogEntries(QStringLiteral("stim"), from), kind);
    }
    static quint64 StimLogEnd() { return Net::sNet->sim.NextLogEntry(QStringLiteral("stim")); }

    QMap<QString, float> mSteps;
    std::unique_ptr<StimPatternBank> mBank;
    std::unique_ptr<StimScore> mScore;
    std::unique_ptr<StimPlayer> mPlayer;
    std::unique_ptr<StimEditUI> mPanel;
};

class StimEditPanel : public StimModelSuite<StimEditPanel>
{
protected:
    void SetUp() override
    {
        mSteps.insert(TypedSerial, 5.0f);
        for (const QString& serial : OtherTypedSerials)
            mSteps.insert(serial, 1.0f);
        ASSERT_NO_FATAL_FAILURE(MakeModel());
        mBrowser = std::make_unique<StimHardwareBrowser>(Cache(), mBank.get(), nullptr, QMap<QString, QVariant>(), true);
        mPanel = NewPanel(QMap<QString, QVariant>());
        mPanel->SetHwBrowser(mBrowser.get());
        // As the stimulation program answers the browser's selection.
        QObject::connect(mBrowser.get(), QOverload<UIntList>::of(&StimHardwareBrowser::HardwareSelected),
                         mPanel.get(), [this](UIntList channels) {
                             mBrowserSelections << channels;
                             if (mHostAnswers)
                                 mPanel->SetItems(Items(channels));
                         });
        mPanel->resize(1087, 451);
        mPanel->move(10, 10);
        mPanel->show();
        ASSERT_TRUE(Wait([this] { return mPanel->isVisible(); }));
    }
    // The panel before the browser it was linked to.
    void ReleaseViews() override
    {
        mPanel.reset();
        mBrowser.reset();
    }

    // How the form's messages name a channel.
    static QString Key(unsigned int channel)
    {
        return QStringLiteral("[%1]").arg(Cache()->ChannelPhysLabel(channel));
    }
    Ui_StimEditUI* Form() const { return mPanel->Form(); }

    // The newest pattern of each channel, made when it has none.
    QList<StimItem> Items(const QList<unsigned int>& channels)
    {
        QList<StimItem> items;
        for (unsigned int c : channels)
            items << StimItem(c, mBank->LatestPattern(c, true));
        return items;
    }
    static RizavPattern* Rizav(const StimItem& item) { return static_cast<RizavPattern*>(*item.pattern); }

    // Items taken and all of them selected in the preview.
    QList<StimItem> Select(const QList<unsigned int>& channels)
    {
        const QList<StimItem> items = Items(channels);
        EXPECT_GT(mPanel->SetItems(items), 0.0f);
        mPanel->SelectItems(items);
        return items;
    }

    // The current item of a front end's combo property, set on the
    // instrument, and the bank's answer waited for.
    void SetCombo(quint8 module, const char* name, quint16 index, const QString& serial, float ohms)
    {
        quint8 pkt[kVexaMaxPacketBytes] = {};
        ASSERT_TRUE(Cache()->PropPkt(sNet->Guid(module, name), pkt));
        pkt[0] = 5;
        const int at = kVexaPropertyOffset + int(offsetof(VexaComboBox, currentItem));
        pkt[at] = quint8(index & 0xFF);
        pkt[at + 1] = quint8(index >> 8);
        ASSERT_TRUE(VexaCache::SendConfigReq(reinterpret_cast<const VexaConfigPacket*>(pkt), Vexa::AddressModeClear));
        ASSERT_TRUE(Wait([&] { return mBank->ExhaustResistance(serial) == ohms; })) << mBank->ExhaustResistance(serial);
    }

    static bool StimEnabled()
    {
        quint8 pkt[kVexaMaxPacketBytes] = {};
        return Cache()->PropPkt(sNet->Guid(0, "stimEnable"), pkt) && pkt[kVexaValueOffset] != 0;
    }

    // The field given the keyboard focus in the active panel, as a click
    // into it gives it.
    bool Focus(QLineEdit* field)
    {
        // Another test's window on the shared display can take the
        // activation away in between: asked again, a few times.
        for (int attempt = 0; attempt < 5; ++attempt) {
            mPanel->activateWindow();
            if (!QTest::qWaitForWindowActive(mPanel.get(), 5000))
                continue;
            field->setFocus(Qt::MouseFocusReason);
            if (Wait([field] { return field->hasFocus(); }, 3000))
                return true;
        }
        return false;
    }
    // Typed into a focused field over what it held, then Return.
    bool Enter(QLineEdit* field, const QString& text, bool finish = true)
    {
        if (!Focus(field))
            return false;
        field->selectAll();
        QTest::keyClicks(field, text);
        if (finish)
            QTest::keyClick(field, Qt::Key_Return);
        return true;
    }

    void Play() { Form()->button_StartPatStim->click(); }
    void Stop() { Form()->button_StopPatStim->click(); }
    bool Idle() const { return !mPanel->StimPlaying() && Form()->button_StartPatStim->isEnabled(); }
    // One period of p played from the form, and the command words of the
    // first request the simulator received for it.
    void PlayOnePeriod(RizavPattern* p, std::vector<uint32_t>* words)
    {
        p->SetTrainLength(p->Period());
        const quint64 from = StimLogEnd();
        Play();
        ASSERT_EQ(mPrompt.Count(), 0) << mPrompt.Last().text.toStdString();
        ASSERT_TRUE(Wait([this] { return Idle(); }, 15000));
        QList<QJsonObject> requests;
        ASSERT_TRUE(Wait([&] { return !(requests = StimLog("request", from)).isEmpty(); }));
        for (const QJsonValue& w : requests.first().value("words").toArray())
            words->push_back(w.toObject().value("hex").toString().toUInt(nullptr, 16));
    }

    std::unique_ptr<StimHardwareBrowser> mBrowser;
    QList<UIntList> mBrowserSelections;
    bool mHostAnswers = true;
    CorvaneScriptedPrompt mPrompt;
    CorvaneScriptedPrompt::Scope mScope{&mPrompt};
};


} // namespace StimEditPanelTest
