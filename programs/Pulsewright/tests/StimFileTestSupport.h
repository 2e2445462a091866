// Helpers of the configuration file tests: the simulator's stimulation model
// cut down and edited (front ends kept, moved, renamed) in catalog
// fixtures, with the window's bank, score and step table and a file browser
// on them; every box is answered by a scripted prompt.
//
// Front ends of the stimulation model used here (processor 1):
//   module 1  K70179-0042v13   A-2  1 uA per step, exhaust resistor 100
//   module 3  K70116-0007v11   B-1  0.5 uA per step
//   module 5  K70146-0051v3.17 A-3  1 uA per step, exhaust resistor 5000
//   module 7  K70146-0052v3.17 A-4  likewise
#pragma once

#include "CorvaneScriptedPrompt.h"
#include "StimFileBrowser.h"
#include "StimPattern.h"
#include "StimPatternBank.h"
#include "StimScore.h"
#include "TestUtil.h"
#include "VexaCatalogFixture.h"
#include "VexaGlobals.h"
#include "VexaPacket.h"
#include "VexaPropertyRecords.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <set>

inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace StimFileTest {

constexpr quint32 FrontEnd(quint32 port, quint32 slot)
{
    return 1u << 24 | port << 16 | slot << 8;
}

const quint32 FeA1 = FrontEnd(0, 0), FeA2 = FrontEnd(0, 1), FeA3 = FrontEnd(0, 2), FeA4 = FrontEnd(0, 3);
const quint32 FeB1 = FrontEnd(1, 0);
const QString K70179 = QStringLiteral("K70179-0042v13");
const QString K70116 = QStringLiteral("K70116-0007v11");
const QString Unit51 = QStringLiteral("K70146-0051v3.17");
const QString Unit52 = QStringLiteral("K70146-0052v3.17");

// The stimulation model with only the given front-end modules on
// processor 1.
inline std::shared_ptr<SimModel> ModelWith(const std::set<quint8>& keep)
{
    auto model = VexaCatalogFixture::EditableModel(TestUtil::SourcePath(QStringLiteral("simulator/models/stim.json")));
    SimProcessorDef* proc = model->Processor(1);
    std::vector<SimModuleDef> modules;
    for (const SimModuleDef& m : proc->modules) {
        if (m.id == 0 || keep.count(m.id))
            modules.push_back(m);
    }
    proc->modules = modules;
    // The processor is discovered once the modules it announces are there.
    QByteArray& desc = proc->Module(0)->props[proc->ProcessorDescId()];
    const quint16 active = quint16(modules.size() - 1);
    std::memcpy(desc.data() + kVexaPropertyOffset + offsetof(VexaProcessorDesc, activeModules), &active,
                sizeof(active));
    return model;
}

// The front end of a module plugged into another port and slot.
inline void Move(SimModel& model, quint8 module, quint8 port, quint8 slot)
{
    SimModuleDef* m = model.Processor(1)->Module(module);
    for (size_t id = 0; id < m->props.size(); ++id) {
        if (m->props[id].isEmpty() || m->PropType(quint16(id)) != Vexa::TypePhysicalChannelDesc)
            continue;
        m->props[id][int(kVexaPropertyOffset + offsetof(VexaPhysicalChannelDesc, portIndex))] = char(port);
        m->props[id][int(kVexaPropertyOffset + offsetof(VexaPhysicalChannelDesc, frontEndIndex))] = char(slot);
    }
}

// Another unit of the same model in the module's place.
inline void Rename(SimModel& model, quint8 module, const QByteArray& from, const QByteArray& to)
{
    model.Processor(1)->Module(module)->props[0].replace(from, to);
}

// A file's whole content; empty when it cannot be read.
inline QByteArray Read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool Write(const QString& path, const QByteArray& content)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

// What a box with push buttons of its own offered, and the click.
struct Offered
{
    QStringList enabled;
    QString text;
    QString detailed;
};

// Clicks the push button with this text (when enabled) in the next box,
// recording which buttons were enabled.
inline std::function<int(QDialog*)> Click(const QString& button, Offered* offered = nullptr)
{
    return [button, offered](QDialog* d) {
        auto* box = qobject_cast<QMessageBox*>(d);
        EXPECT_TRUE(box);
        if (!box)
            return int(QDialog::Rejected);
        if (offered) {
            offered->enabled.clear();
            for (QAbstractButton* b : box->buttons()) {
                if (b->isEnabled() &&
                    !b->text().startsWith(QStringLiteral("Show Details")))
                    offered->enabled << b->text();
            }
            offered->text = box->text();
            offered->detailed = box->detailedText();
        }
        for (QAbstractButton* b : box->buttons()) {
            if (b->text() == button)
                b->click();
        }
        return int(QDialog::Rejected);
    };
}

class Fixture : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        RegisterVexaMetatypes();
        qRegisterMetaType<UIntList>("UIntList");
    }

    // The network of the model, with empty bank and score and a new
    // browser on them (the step table survives, as the window's does).
    void Use(const SimModel& model, QMap<QString, QVariant> settings = QMap<QString, QVariant>())
    {
        mBrowser.reset();
        mScore.reset();
        mBank.reset();
        mCache = std::make_unique<VexaCatalogFixture>();
        QString error;
        ASSERT_TRUE(mCache->LoadModel(model, &error)) << error.toStdString();
        mBank = std::make_unique<StimPatternBank>(mCache.get(), mSteps);
        mScore = std::make_unique<StimScore>(mCache.get(), mSteps);
        if (settings.isEmpty())
            settings.insert(StimFileBrowser::Key_LastFilePath, mDir.path());
        mBrowser = std::make_unique<StimFileBrowser>(mCache.get(), mBank.get(), mScore.get(), nullptr, settings);
    }

    QString Path(const QString& name) const { return mDir.filePath(name); }

    // A new pattern on the channel, marked as used.
    StimPattern** Pattern(quint32 channel)
    {
        StimPattern** handle = mBank->New(channel);
        EXPECT_TRUE(handle);
        if (handle)
            (*handle)->Touch();
        return handle;
    }

    QTemporaryDir mDir;
    std::unique_ptr<VexaCatalogFixture> mCache;
    QMap<QString, float> mSteps;
    std::unique_ptr<StimPatternBank> mBank;
    std::unique_ptr<StimScore> mScore;
    std::unique_ptr<StimFileBrowser> mBrowser;
    CorvaneScriptedPrompt mPrompt;
    CorvaneScriptedPrompt::Scope mScope{&mPrompt};
};

} // namespace StimFileTest
