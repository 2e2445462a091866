// The saved-configuration manager in a user's session: a real cache server
// and core (the core writes the files, on its own thread), the simulated
// processor of the small model on the loopback, and questions answered by a
// scripted prompt. A configuration saved with a comment comes back after a
// change; edited copies ask as their comparison says; "Apply and Replace"
// writes over the file it restored, and leaves it alone when the restore
// failed; and the start-up default waits for the processor.
#include "ConfigTestManager.h"
#include "ConfigTestSupport.h"

#include "CorvaneCore.h"
#include "CorvaneCoreHarness.h"
#include "CorvaneScriptedPrompt.h"
#include "SimulatorProcess.h"
#include "TestUtil.h"
#include "VexaCatalogFixture.h"
#include "VexaNetworkConfigHelper.h"
#include "VexaPropertyRecords.h"
#include "VexaServer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>

using H = VexaNetworkConfigHelper;

namespace {

constexpr quint8 kProc = 1;
// Position of the chosen item within a cached packet: the start of the property record plus the
// offset of the field inside it. Reading and changing the value both depend on it.
constexpr int kComboCurrentAt = kVexaPropertyOffset + int(offsetof(VexaComboBox, currentItem));
constexpr quint16 kSavedResolution = 0;
// It has to differ from the saved value, or a restore that does nothing would look like a success.
constexpr quint16 kChangedResolution = 3;

// Reads the chosen item from the cached packet, low byte first: the bytes 03 00 give 3. A missing
// or short packet gives 0xFFFF, which equals neither of the two values used here. The casts to
// quint8 keep a byte of 0x80 or more from being sign-extended.
quint16 Resolution(const VexaCache& cache)
{
    const quint32 guid = cache.ModuleScopedPropTargetGUID(kProc, 1, QStringLiteral("Stim Resolution"));
    const QByteArray pkt = CachedPacket(cache, kProc, 1, quint16(guid));
    return pkt.size() < kComboCurrentAt + 2 ? 0xFFFF : quint16(quint8(pkt[kComboCurrentAt]) |
                                                                quint8(pkt[kComboCurrentAt + 1]) << 8);
}

// The instrument's "Stim Resolution" of front end 1 changed, as a user would.
bool SetResolution(VexaCache& cache, quint16 item)
{
    const quint32 guid = cache.ModuleScopedPropTargetGUID(kProc, 1, QStringLiteral("Stim Resolution"));
    QByteArray pkt = CachedPacket(cache, kProc, 1, quint16(guid));
    if (pkt.size() < kComboCurrentAt + 2)
        return false;
    pkt[kComboCurrentAt] = char(item & 0xFF);
    pkt[kComboCurrentAt + 1] = char(item >> 8);
    const QByteArray part = pkt.mid(kVexaPropertyOffset);
    return cache.RequestPropChange(guid, reinterpret_cast<const quint8*>(part.constData()), part.size()) &&
           TestUtil::WaitUntil([&] { return Resolution(cache) == item; }, 60000);
}

} // namespace

class Session : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mDir.isValid());
        core = std::make_unique<CorvaneCoreHarness<>>(QStringLiteral("configsession"), false);
        // Past the core's quiet start.
        gStartUTC -= CorvaneCore::QuietStartMsec + 1000;
        // The start time has been moved back by the quiet period plus one second before the core
        // runs, so the tests need not sit through that period.
        ASSERT_TRUE(core->core->Start());
        // The server belongs to the core; this pointer is good only until the core is reset.
        server = core->server;
    }
    void TearDown() override
    {
        // The manager works on the core's server and is connected to the core, so it goes first.
        mgr.reset();
        core.reset();
    }

    // Not part of SetUp, because the start-up default test needs a manager that exists before any
    // processor does. It returns once discovery is complete, so the tests can read properties
    // right away.
    void StartSimulator()
    {
        ASSERT_TRUE(sim.Start({QStringLiteral("--model"), QStringLiteral("small"), QStringLiteral("--mode"),
                               QStringLiteral("localhost")}))
            << sim.Out().All().toStdString();
        ASSERT_TRUE(TestUtil::WaitUntil([&] { return server->ProcsFullyDiscovered(); }, 60000));
    }

    // The manager as the main window makes it: the core writes its saves.
    void Make(QMap<QString, QVariant> settings = {})
    {
        // The manager is built with empty settings, and the real ones are loaded after the
        // connections are made. Loading them can already start a save or a default restore, whose
        // signals would otherwise be lost.
        mgr = std::make_unique<TestManager>(server, mDir.path(), nullptr, QMap<QString, QVariant>());
        // The core writes on its own thread, so a save that returned true may not be on disk yet.
        // The tests wait for the file or its row before they use it.
        QObject::connect(mgr.get(), &VexaConfigManager::ConfigSaved, core->core,
                         &AbstractCorvaneProcess::WriteConfigToWFG);
        loaded = std::make_unique<QSignalSpy>(mgr.get(), &VexaConfigManager::ConfigLoaded);
        settings.insert(VexaConfigManager::Key_CurrentDir, mDir.path());
        mgr->LoadSettings(settings);
        mgr->resize(450, 649);
        // The widget is sized and shown because the mouse clicks and tool tips need rows with a
        // real position in the viewport.
        mgr->show();
    }

    QString PathOf(const QString& name) const { return mDir.filePath(name + QStringLiteral(".wfg")); }
    bool Listed(const QStringList& names)
    {
        // Names and order must both match. The wait covers the write on the core's thread and the
        // time the list takes to notice the file.
        return TestUtil::WaitUntil([&] { return mgr->ListedConfigs() == names; }, 60000);
    }
    template <typename T>
    T* W(const char* name) const
    {
        // findChild gives null for an unknown name and the callers use the result directly, so the
        // name must be that of an existing child.
        return mgr->findChild<T*>(QLatin1String(name));
    }
    void ClickRow(const QString& name)
    {
        QListWidget* list = mgr->List();
        ASSERT_NE(mgr->Row(name), nullptr);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualItemRect(mgr->Row(name)).center());
    }
    void Click(const QString& text)
    {
        // The text is captured by value, because the function runs when the box opens, after Click
        // has returned. A dialog that is no message box, or has no such button, is recorded as a
        // failure and rejected, so the test does not hang on it.
        prompt.AnswerWith([text](QDialog* d) {
            auto* box = qobject_cast<QMessageBox*>(d);
            for (QAbstractButton* b : box ? box->buttons() : QList<QAbstractButton*>())
                if (b->text() == text) {
                    b->click();
                    return box->result();
                }
            ADD_FAILURE() << "no button " << text.toStdString();
            return int(QDialog::Rejected);
        });
    }
    // The restore's result reported, then its end: the manager is back.
    ::testing::AssertionResult RestoreEnded(int loads)
    {
        // The number is the total since Make and not since the last restore: a test with three
        // restores passes 1, 2 and 3.
        if (!TestUtil::WaitUntil([&] { return loaded->count() == loads; }, 60000))
            return ::testing::AssertionFailure() << "no ConfigLoaded";
        // The result signal comes before the end of the restore, and a load started in between
        // would be refused. Both conditions must hold before the next step.
        if (!TestUtil::WaitUntil([&] { return mgr->mConfigHelper == nullptr && mgr->isEnabled(); }, 20000))
            return ::testing::AssertionFailure() << "the restore did not end";
        return ::testing::AssertionSuccess();
    }
    QString ToolTip(const QString& name)
    {
        QListWidget* list = mgr->List();
        const QPoint pos = list->visualItemRect(mgr->Row(name)).center();
        // The help event stands in for a resting mouse. sendEvent returns after the event is
        // handled, so the tip for this row can be read straight away.
        QHelpEvent e(QEvent::ToolTip, pos, list->viewport()->mapToGlobal(pos));
        QApplication::sendEvent(list->viewport(), &e);
        return list->toolTip();
    }
    // A copy of a saved file with its first text of the element replaced.
    void Edited(const QString& from, const QString& to, const QByteArray& element, const QByteArray& text)
    {
        QByteArray b = ReadAll(PathOf(from));
        const QByteArray open = "<" + element + ">";
        // For "<firmware_rev>", 14 characters long, a missing element gives -1 + 14 = 13, and the
        // check below fails because it wants more than 14.
        const int at = b.indexOf(open) + open.size();
        const int end = b.indexOf("</" + element + ">", at);
        ASSERT_TRUE(at > open.size() && end > at);
        b.replace(at, end - at, text);
        ASSERT_TRUE(WriteAll(PathOf(to), b));
    }

    QTemporaryDir mDir;
    std::unique_ptr<CorvaneCoreHarness<>> core;
    VexaServer* server = nullptr;
    TestUtil::SimulatorProcess sim;
    std::unique_ptr<TestManager> mgr;
    std::unique_ptr<QSignalSpy> loaded;
    CorvaneScriptedPrompt prompt;
    // Declared after the prompt it points to, so it is destroyed first and the prompt outlives its
    // use.
    CorvaneScriptedPrompt::Scope scope{&prompt};
};

TEST_F(Session, ASavedConfigurationComesBackWithItsComment)
{
    StartSimulator();
    Make();
    W<QPushButton>("button_ConfigSaveCurrent")->click();
    W<QLineEdit>("lineEdit_Name")->setText(QStringLiteral("session"));
    W<QTextEdit>("textEdit_DlgComments")->setPlainText(QStringLiteral("saved in a session"));
    W<QPushButton>("pushButton_Accept")->click();
    ASSERT_TRUE(Listed({"session"}));
    EXPECT_EQ(H::CommentFromFile(PathOf(QStringLiteral("session"))), QStringLiteral("saved in a session\n"));
    // The core's writer adds the recording section.
    EXPECT_EQ(H::Sections(PathOf(QStringLiteral("session")), QStringLiteral("FileSaveProps")).size(), 1);
    EXPECT_TRUE(ToolTip(QStringLiteral("session")).contains(QStringLiteral("\nsaved in a session\n")));

    // The value is changed after the save, so that the restore can be seen to bring the old one
    // back.
    ASSERT_TRUE(SetResolution(*server, kChangedResolution));
    ClickRow(QStringLiteral("session"));
    W<QPushButton>("button_ConfigLoad")->click();
    EXPECT_FALSE(mgr->isEnabled());
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return loaded->count() == 1; }, 60000));
    EXPECT_EQ(loaded->at(0).at(0).toString(), PathOf(QStringLiteral("session")));
    EXPECT_TRUE(mgr->rowTexts.contains(QStringLiteral("session     Load [Succeeded]"))) << mgr->rowTexts.join('|').toStdString();
    // Checked as soon as success is reported: the instrument's value must be back by then, not at
    // some later time.
    EXPECT_EQ(Resolution(*server), kSavedResolution);
    ASSERT_TRUE(RestoreEnded(1));
    // The row shows its plain name again once the restore has ended, without the result text.
    EXPECT_EQ(mgr->List()->item(0)->text(), QStringLiteral("session"));
    EXPECT_EQ(prompt.Count(), 0);
}

TEST_F(Session, EditedFilesAskAsTheirComparisonSaysAndApplyAndReplaceKeepsTheFile)
{
    StartSimulator();
    Make();
    ASSERT_TRUE(mgr->SaveCurrent(QStringLiteral("base"), QStringLiteral("kept comment"), false, Corvane::SaveByUser,
                                 false));
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return QFileInfo::exists(PathOf(QStringLiteral("base"))); }, 60000));
    // The two revisions give two different results: 1.4 counts as older but compatible, code 7,
    // and 1.3 as not compatible, code 8.
    Edited(QStringLiteral("base"), QStringLiteral("fw7"), "firmware_rev", "1.4");
    Edited(QStringLiteral("base"), QStringLiteral("fw8"), "firmware_rev", "1.3");
    QByteArray serial = ReadAll(PathOf(QStringLiteral("base")));
    ASSERT_TRUE(serial.contains("<serial_no>K70116-0101</serial_no>"));
    // Edited would change the first serial number in the file, whichever it is. Matching the text
    // together with its value changes the intended one.
    serial.replace("<serial_no>K70116-0101</serial_no>", "<serial_no>K70116-0999</serial_no>");
    ASSERT_TRUE(WriteAll(PathOf(QStringLiteral("serial.v2")), serial));
    ASSERT_TRUE(Listed({"base", "fw7", "fw8", "serial.v2"}));
    // A file that does not fit gets a row without any flags, so it cannot be picked in the list.
    // The load below passes the path directly and still has to explain the refusal.
    EXPECT_EQ(mgr->Row(QStringLiteral("fw8"))->flags(), Qt::NoItemFlags);
    EXPECT_TRUE(mgr->Row(QStringLiteral("serial.v2"))->font().italic());

    // Code 8: told, not restored.
    EXPECT_FALSE(mgr->LoadConfig(PathOf(QStringLiteral("fw8"))));
    EXPECT_TRUE(prompt.Last().text.contains(QStringLiteral("is NOT compatible")));
    // Code 7: restored after "Continue".
    ASSERT_TRUE(SetResolution(*server, kChangedResolution));
    Click(QStringLiteral("Continue"));
    ASSERT_TRUE(mgr->LoadConfig(PathOf(QStringLiteral("fw7"))));
    EXPECT_TRUE(prompt.Last().text.contains(QStringLiteral("does not contain all properties")));
    ASSERT_TRUE(RestoreEnded(1));
    EXPECT_EQ(Resolution(*server), kSavedResolution);

    // Code 2 with "Apply and Replace": restored, then written over the same
    // file with its comment; it now fits the connected front end.
    ASSERT_TRUE(SetResolution(*server, kChangedResolution));
    Click(QStringLiteral("Apply and Replace"));
    ASSERT_TRUE(mgr->LoadConfigFromItem(mgr->Row(QStringLiteral("serial.v2"))));
    EXPECT_TRUE(prompt.Last().text.contains(QStringLiteral("\tK70116-0999\tK70116-0101")));
    ASSERT_TRUE(RestoreEnded(2));
    EXPECT_EQ(Resolution(*server), kSavedResolution);
    // The write starts with the end of the restore and runs on the core's thread, so the
    // comparison is repeated until it gives 0.
    ASSERT_TRUE(TestUtil::WaitUntil(
        [&] { return H::Compare(PathOf(QStringLiteral("serial.v2")), server, nullptr, nullptr) == 0; }, 60000));
    EXPECT_EQ(H::CommentFromFile(PathOf(QStringLiteral("serial.v2"))), QStringLiteral("kept comment\n"));
    // The full listing shows that the replacement made no file beside the old one, such as a
    // "serial.wfg" cut at the dot.
    EXPECT_EQ(QDir(mDir.path()).entryList({"*.wfg"}, QDir::Files, QDir::Name),
              (QStringList{"base.wfg", "fw7.wfg", "fw8.wfg", "serial.v2.wfg"}));
    EXPECT_TRUE(ToolTip(QStringLiteral("serial.v2")).contains(QStringLiteral("\nkept comment\n")));

    // A failed restore (the processor's answers lost) leaves the file as it is.
    serial = ReadAll(PathOf(QStringLiteral("serial.v2")));
    // The replacement has put the connected serial number into the file; the foreign one is put
    // back so that the question comes up again.
    serial.replace("<serial_no>K70116-0101</serial_no>", "<serial_no>K70116-0999</serial_no>");
    ASSERT_TRUE(WriteAll(PathOf(QStringLiteral("serial.v2")), serial));
    // The row turns italic once the list has seen the edited file. Before that it still stands for
    // the matching version.
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return mgr->Row(QStringLiteral("serial.v2"))->font().italic(); }, 60000));
    ASSERT_TRUE(SetResolution(*server, kChangedResolution));
    // The faults come after SetResolution, which itself needs the processor's answer. A reply
    // without "ok" reads as false and skips the rest of the test.
    if (!sim.Run(QStringLiteral("fault config on")).value(QStringLiteral("ok")).toBool() ||
        !sim.Run(QStringLiteral("fault drop 1 9.9.9")).value(QStringLiteral("ok")).toBool())
        GTEST_SKIP() << "this simulator cannot lose its configuration answers";
    Click(QStringLiteral("Apply and Replace"));
    ASSERT_TRUE(mgr->LoadConfigFromItem(mgr->Row(QStringLiteral("serial.v2"))));
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return loaded->count() == 3; }, 60000));
    EXPECT_TRUE(mgr->rowTexts.contains(QStringLiteral("serial.v2     Load [Failed]"))) << mgr->rowTexts.join('|').toStdString();
    // The faults are lifted after the failure has been reported, so they cannot turn it into a
    // success.
    sim.Run(QStringLiteral("fault clear"));
    ASSERT_TRUE(RestoreEnded(3));
    // A write on the core's thread would come late, so a second is allowed for it before the bytes
    // are compared. Checked at once, the file could look untouched by chance.
    TestUtil::WaitUntil([] { return false; }, 1000);
    EXPECT_EQ(ReadAll(PathOf(QStringLiteral("serial.v2"))), serial);
}

TEST_F(Session, TheStartUpDefaultWaitsForTheProcessorAndRestoresOnce)
{
    // Saved from the same model.
    {
        // The catalog fixture lives in its own block and is gone before the manager is made; only
        // the saved file is carried over to the real server.
        VexaCatalogFixture model;
        ASSERT_TRUE(model.LoadModel(QStringLiteral("small")));
        ASSERT_TRUE(H::SaveNetworkConfig(&model, PathOf(QStringLiteral("default")), QStringLiteral("the default")));
    }
    Make({{VexaConfigManager::Key_EnableDefaultConfig, true},
          {VexaConfigManager::Key_DefaultConfigFile, PathOf(QStringLiteral("default"))}});
    // For 1.5 seconds events run with no processor present. The default has to keep its timer
    // going without starting a restore.
    TestUtil::WaitUntil([] { return false; }, 1500);
    EXPECT_EQ(mgr->mConfigHelper, nullptr);
    EXPECT_TRUE(mgr->mDefaultConfigTimer.isActive());

    StartSimulator();
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return loaded->count() == 1; }, 60000));
    EXPECT_EQ(loaded->at(0).at(0).toString(), PathOf(QStringLiteral("default")));
    // The box went with the result.
    EXPECT_EQ(mgr->mDefaultLoadBox, nullptr);
    ASSERT_TRUE(RestoreEnded(1));
    // Another pause after the restore has ended: a default applied twice would raise the count to
    // 2 here.
    TestUtil::WaitUntil([] { return false; }, 1500);
    EXPECT_EQ(loaded->count(), 1);
    EXPECT_FALSE(mgr->mDefaultConfigTimer.isActive());
    EXPECT_EQ(prompt.Count(), 0);
}
