// The fixture of the saved-configuration manager tests: the small model on
// the catalog fixture as the instruments, a folder of files saved from it
// (edited so that they compare otherwise or fail validation), the manager
// over that folder with its state open to the tests, a writer standing in
// for the core's (it writes the file on this thread, or nothing), and a
// scripted prompt answering every question.
#pragma once

#include "ConfigTestManager.h"
#include "CorvaneException.h"
#include "CorvaneScriptedPrompt.h"
#include "TestUtil.h"
#include "VexaCatalogFixture.h"
#include "VexaConfigManager.h"
#include "VexaNetworkConfigHelper.h"
#include "ui_VexaConfigManager.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

// The core's writer in this thread: every request recorded, and the file
// written from the cache unless told not to.
struct FakeWriter
{
    const VexaCache* cache = nullptr;
    bool writes = true;
    QStringList paths;
    QStringList comments;
    QList<bool> existed;  // whether a file was at the path when asked

    void Attach(VexaConfigManager* manager)
    {
        QObject::connect(manager, &VexaConfigManager::ConfigSaved, manager, [this](QString path, QString comment) {
            paths << path;
            comments << comment;
            existed << QFileInfo::exists(path);
            if (writes) {
                EXPECT_TRUE(VexaNetworkConfigHelper::SaveNetworkConfig(cache, path, comment)) << path.toStdString();
            }
        });
    }
};

inline QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class ManagerTest : public ::testing::Test
{
public:
    static void SetUpTestSuite()
    {
        sModel = new VexaCatalogFixture;
        ASSERT_TRUE(sModel->LoadModel(QStringLiteral("small")));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("base.wfg"));
        ASSERT_TRUE(VexaNetworkConfigHelper::SaveNetworkConfig(sModel, path, QStringLiteral("saved for the tests")));
        sBase = new QByteArray(ReadFile(path));
    }
    static void TearDownTestSuite()
    {
        delete sBase;
        sBase = nullptr;
        delete sModel;
        sModel = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(mDir.isValid());
        writer.cache = sModel;
    }
    void TearDown() override { mgr.reset(); }

    enum Variant { Identical, PartNumber, OtherType, Firmware7, Firmware8, SchemaInvalid };

    // The saved file, edited to compare with the model as named.
    static QByteArray Bytes(Variant v)
    {
        QByteArray b = *sBase;
        auto replace = [&](const char* from, const char* to) {
            EXPECT_TRUE(b.contains(from)) << from;
            b.replace(from, to);
        };
        auto firmware = [&](const char* text) {
            const int at = b.indexOf("<firmware_rev>") + int(qstrlen("<firmware_rev>"));
            const int end = b.indexOf("</firmware_rev>", at);
            ASSERT_TRUE(at > 20 && end > at);
            b.replace(at, end - at, text);
        };
        switch (v) {
        case Identical: break;
        case PartNumber:  // code 2
            replace("<serial_no>K70116-0101</serial_no>", "<serial_no>K70116-0999</serial_no>");
            break;
        case OtherType:  // code 5
            replace("<serial_no>K70116-0101</serial_no>", "<serial_no>K79999-0101</serial_no>");
            replace("<type>garrit2+stim</type>", "<type>tovik2</type>");
            break;
        case Firmware7: firmware("1.4"); break;
        case Firmware8: firmware("1.3"); break;
        case SchemaInvalid:
            replace("<vexa_id>", "<vexa_idx>");
            replace("</vexa_id>", "</vexa_idx>");
            break;
        }
        return b;
    }

    QString PathOf(const QString& name) const { return mDir.filePath(name + QStringLiteral(".wfg")); }

    // Writes a file whole under a temporary name and renames it in place,
    // with a modification time of its own, as the writer does.
    void Put(const QString& name, const QByteArray& bytes, const QString& folder = QString())
    {
        const QString dir = folder.isEmpty() ? mDir.path() : folder;
        const QString tmp = dir + QStringLiteral("/.part");
        QFile f(tmp);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(bytes), bytes.size());
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(++mStamp), QFileDevice::FileModificationTime));
        f.close();
        ASSERT_EQ(std::rename(QFile::encodeName(tmp).constData(),
                              QFile::encodeName(dir + QLatin1Char('/') + name + QStringLiteral(".wfg")).constData()),
                  0);
    }
    void Put(const QString& name, Variant v) { Put(name, Bytes(v)); }

    // The manager over the test's folder, its options from the map (the
    // listed folder the test's own unless the map names one).
    TestManager* Make(QMap<QString, QVariant> settings = {}, VexaCache* cache = nullptr)
    {
        mgr.reset();
        mgr = std::make_unique<TestManager>(cache ? cache : sModel, mDir.path(), nullptr, QMap<QString, QVariant>());
        if (!settings.contains(VexaConfigManager::Key_CurrentDir))
            settings.insert(VexaConfigManager::Key_CurrentDir, mDir.path());
        writer.Attach(mgr.get());
        mgr->LoadSettings(settings);
        mgr->resize(450, 649);
        mgr->show();
        return mgr.get();
    }

    // Until the list shows these names, top to bottom. The watcher
    // validates about a file a second under the sanitizers.
    bool Listed(const QStringList& names, int ms = 60000)
    {
        return TestUtil::WaitUntil([&] { return mgr->ListedConfigs() == names; }, ms);
    }

    // Answers the next box by clicking its button of that text; the box's
    // button texts go to shown.
    void Click(const QString& text)
    {
        prompt.AnswerWith([this, text](QDialog* d) {
            auto* box = qobject_cast<QMessageBox*>(d);
            QStringList texts;
            for (QAbstractButton* b : box ? box->buttons() : QList<QAbstractButton*>())
                texts << b->text();
            shown << texts;
            for (QAbstractButton* b : box ? box->buttons() : QList<QAbstractButton*>())
                if (b->text() == text) {
                    b->click();
                    return box->result();
                }
            ADD_FAILURE() << "no button " << text.toStdString();
            return int(QDialog::Rejected);
        });
    }

    template <typename T>
    T* W(const char* name) const
    {
        return mgr->findChild<T*>(QLatin1String(name));
    }

    // Files of the folder, by name.
    QStringList Files() const { return QDir(mDir.path()).entryList(QDir::Files, QDir::Name); }

    static VexaCatalogFixture* sModel;
    static QByteArray* sBase;
    QTemporaryDir mDir;
    int mStamp = 0;
    FakeWriter writer;
    // The button texts of each box answered by Click.
    QList<QStringList> shown;
    std::unique_ptr<TestManager> mgr;
    CorvaneScriptedPrompt prompt;
    CorvaneScriptedPrompt::Scope scope{&prompt};
};
