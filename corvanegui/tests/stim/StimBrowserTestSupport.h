// Helpers of the stimulation hardware browser tests: a purpose-built network
// from the simulator's stimulation model, with front ends of three channels
// each, in a catalog fixture:
//
//   processor 1 "OPX 1" (ports A to D)
//     A-1 module 1  "garrit2+stim front end"  K70146-0001  step from the instrument
//     A-2 module 3  "ulmo-32 front end"       K70116-0003  cannot stimulate
//     B-1 module 5  "tovik2+stim HC front end" K70104-0005 step typed by the user
//     C, D          no front end
//   processor 2 "OPX 2" (a serial without a known part number: no ports)
//     A-1 module 1  "garrit3+stim front end"  K70116-0021
//
// The browser asks for the K70104 unit's step; the fixture stores one first
// unless a test wants the prompt. Questions are answered by a scripted
// prompt, so nothing waits for a user.
#pragma once

#include "CorvaneException.h"
#include "CorvaneScriptedPrompt.h"
#include "CorvaneTonePlayer.h"  // StandardDialog.h needs it complete
#include "StandardDialog.h"
#include "StimHardwareBrowser.h"
#include "StimPatternBank.h"
#include "TestUtil.h"
#include "VexaCatalogFixture.h"
#include "VexaGlobals.h"
#include "VexaPropertyRecords.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

namespace StimBrowserTest {

inline quint32 Address(quint32 proc, quint32 port, quint32 slot, quint32 pin)
{
    return proc << 24 | port << 16 | slot << 8 | pin;
}

// Channels of the fixture: A-1 and B-1 of processor 1, A-1 of processor 2.
const quint32 A1 = Address(1, 0, 0, 1), A2 = Address(1, 0, 0, 2), A3 = Address(1, 0, 0, 3);
const quint32 B1 = Address(1, 1, 0, 1), B2 = Address(1, 1, 0, 2), B3 = Address(1, 1, 0, 3);
const quint32 P2 = Address(2, 0, 0, 1);

const QString TypedSerial = QStringLiteral("K70104-0005v3.17");

// The stimulation model rewritten: front ends of `channels` pins and the
// given processors, each {id, label, serial, modules}; modules are stimFe
// variable sets.
inline QJsonObject StimModelWith(int channels, const QJsonArray& processors)
{
    QFile file(TestUtil::SourcePath(QStringLiteral("simulator/models/stim.json")));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    QJsonObject model = QJsonDocument::fromJson(file.readAll()).object();
    QJsonObject templates = model.value("templates").toObject();
    QJsonObject fe = templates.value("stimFe").toObject();
    QJsonArray blocks = fe.value("blocks").toArray();
    for (int b = 0; b < blocks.size(); ++b) {
        QJsonObject block = blocks.at(b).toObject();
        if (block.value("count").toInt() == 32)
            block.insert("count", channels);
        QJsonObject item = block.value("item").toObject();
        if (item.value("signalCount").toInt() == 32) {
            item.insert("signalCount", channels);
            block.insert("item", item);
        }
        blocks.replace(b, block);
    }
    fe.insert("blocks", blocks);
    templates.insert("stimFe", fe);
    model.insert("templates", templates);
    model.insert("processors", processors);
    return model;
}

inline QJsonObject Processor(int id, const QString& part, const QJsonArray& frontEnds)
{
    QJsonArray modules{QJsonObject{{"template", "processor"}, {"id", 0}}};
    for (const QJsonValue& fe : frontEnds)
        modules.append(fe);
    return QJsonObject{{"id", id},
                       {"vendor", "Quellspan"},
                       {"model", "OPX 256"},
                       {"serialNumber", QStringLiteral("%1-000%2").arg(part).arg(id)},
                       {"label", QStringLiteral("OPX %1").arg(id)},
                       {"networks", 1},
                       {"vars", QJsonObject{{"procPart", part}, {"procSerial", QStringLiteral("000%1").arg(id)}}},
                       {"sync", QJsonObject{{"active", 0}, {"role", 0}, {"errors", 0}}},
                       {"hardwareError", false},
                       {"modules", modules}};
}

inline QJsonObject FrontEnd(int id, int port, int slot, int chanBase, const QString& label, const QString& part,
                            const QString& serial, const char* step = nullptr)
{
    QJsonObject vars{{"port", port},   {"slot", slot},     {"chanBase", chanBase},
                     {"feLabel", label}, {"part", part}, {"serial", serial}};
    if (step)
        vars.insert(QLatin1String(step), 1);
    return QJsonObject{{"template", "stimFe"}, {"id", id}, {"vars", vars}};
}

inline QJsonArray TwoProcessors()
{
    return QJsonArray{
        Processor(1, QStringLiteral("K70101"),
                  QJsonArray{FrontEnd(1, 0, 0, 0, "garrit2+stim front end", "K70146", "0001", "stepOne"),
                             FrontEnd(3, 0, 1, 3, "ulmo-32 front end", "K70116", "0003", "stepHalf"),
                             FrontEnd(5, 1, 0, 6, "tovik2+stim HC front end", "K70104", "0005")}),
        Processor(2, QStringLiteral("K70101"),
                  QJsonArray{FrontEnd(1, 0, 0, 0, "garrit3+stim front end", "K70116", "0021", "stepHalf")})};
}

// A model file written into dir and loaded; null on failure.
inline SimModelPtr WriteModel(const QJsonObject& model, const QTemporaryDir& dir)
{
    QFile out(dir.filePath(QStringLiteral("browser.json")));
    if (!out.open(QIODevice::WriteOnly) || out.write(QJsonDocument(model).toJson()) < 0)
        return nullptr;
    out.close();
    QString error;
    SimModelPtr loaded = VexaCatalogFixture::Model(out.fileName(), &error);
    EXPECT_TRUE(loaded) << error.toStdString();
    return loaded;
}

// A processor's serial number in a loaded model. The loader refuses a
// serial without a known part number, so a processor without ports is made
// this way after loading.
inline SimModelPtr WithSerial(const SimModel& model, quint8 p, const QByteArray& serial)
{
    auto edited = std::make_shared<SimModel>(model);
    SimProcessorDef* proc = edited->Processor(p);
    if (!proc)
        return edited;
    QByteArray& desc = proc->Module(0)->props[proc->ProcessorDescId()];
    const int at = kVexaPropertyOffset + int(offsetof(VexaProcessorDesc, serialNumber));
    std::memset(desc.data() + at, 0, kVexaLabelLen);
    std::memcpy(desc.data() + at, serial.constData(), size_t(std::min(serial.size(), int(kVexaLabelLen) - 1)));
    return edited;
}

// A map file of the given lines.
inline bool WriteMap(const QString& path, const QStringList& lines)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    for (const QString& line : lines)
        file.write(line.toLatin1() + '\n');
    return true;
}

// Processor pin's channel label (the user label of its physical-channel
// descriptor) rewritten in a catalog fixture, as the instrument's
// acknowledgement stores it; an empty text clears it.
inline bool SetChannelLabel(VexaCatalogFixture& cache, quint32 pin, const QByteArray& text)
{
    const quint32 guid = cache.ChannelPhysPropGUID(pin);
    QByteArray pkt(kVexaMaxPacketBytes, '\0');
    if (guid == 0 || !cache.PropPkt(guid, reinterpret_cast<unsigned char*>(pkt.data())))
        return false;
    pkt.truncate(quint8(pkt[0]) * kVexaWordBytes);
    const int at = kVexaPropertyOffset + int(offsetof(VexaPhysicalChannelDesc, userLabel));
    if (pkt.size() < at + int(kVexaLabelLen))
        return false;
    pkt.replace(at, kVexaLabelLen, text.left(kVexaLabelLen - 1).leftJustified(kVexaLabelLen, '\0'));
    return cache.RewriteProperty(pkt);
}

// The browser's members, open to the tests.
class Probe : public StimHardwareBrowser
{
public:
    using StimHardwareBrowser::StimHardwareBrowser;
    using StimHardwareBrowser::mElectrodeHwItems;
    using StimHardwareBrowser::mElectrodeItems;
    using StimHardwareBrowser::mElectrodeMap;
    using StimHardwareBrowser::mGlobalMapLoaded;
    using StimHardwareBrowser::mHwItems;
    using StimHardwareBrowser::mItemsToExpand;
    using StimHardwareBrowser::mSelecting;
    using StimHardwareBrowser::mUnplacedItems;

    // Makes the global map's construction fail as a map that cannot be
    // built does; counts the attempts.
    bool failGlobalMap = false;
    int globalMapAttempts = 0;

protected:
    ElectrodeMap* NewGlobalMap() override
    {
        ++globalMapAttempts;
        if (failGlobalMap)
            throw CorvaneException(QStringLiteral("no global map"), QStringLiteral("test"));
        return StimHardwareBrowser::NewGlobalMap();
    }
};

// One line per item, indented two blanks a level: its text, then "|" and
// the flags that matter ("s" selectable, "e" enabled, "-" none) and, on a
// channel item, "@" and its address in hex.
inline void Outline(QTreeWidgetItem* item, int depth, QStringList* lines)
{
    QString flags;
    if (item->flags() & Qt::ItemIsSelectable)
        flags += QLatin1Char('s');
    if (item->flags() & Qt::ItemIsEnabled)
        flags += QLatin1Char('e');
    QString line = QString(depth * 2, QLatin1Char(' ')) + item->text(0) + QLatin1Char('|') +
                   (flags.isEmpty() ? QStringLiteral("-") : flags);
    const QVariant address = item->data(0, StimHardwareBrowser::ChannelRole);
    if (address.isValid())
        line += QStringLiteral("@%1").arg(address.toUInt(), 0, 16);
    *lines << line;
    for (int i = 0; i < item->childCount(); ++i)
        Outline(item->child(i), depth + 1, lines);
}

inline QStringList Outline(QTreeWidget* tree)
{
    QStringList lines;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        Outline(tree->topLevelItem(i), 0, &lines);
    return lines;
}

class Fixture : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        RegisterVexaMetatypes();
        qRegisterMetaType<UIntList>("UIntList");
    }

    void SetUp() override { Load(StimModelWith(3, TwoProcessors())); }

    void Load(const QJsonObject& json)
    {
        ASSERT_TRUE(mDir.isValid());
        mModel = WriteModel(json, mDir);
        ASSERT_TRUE(mModel);
        mModel = WithSerial(*mModel, 2, "K70199-0002");
        mBank.reset();
        mCache = std::make_unique<VexaCatalogFixture>();
        QString error;
        ASSERT_TRUE(mCache->LoadModel(*mModel, &error)) << error.toStdString();
        mBank = std::make_unique<StimPatternBank>(mCache.get(), mSteps);
    }

    // A browser with the append flag; the typed step is stored first unless
    // the test is about the prompt.
    std::unique_ptr<Probe> Make(bool append = true, bool storeTypedStep = true,
                                QMap<QString, QVariant> settings = QMap<QString, QVariant>())
    {
        if (storeTypedStep)
            mSteps.insert(TypedSerial, 0.5f);
        return std::make_unique<Probe>(mCache.get(), mBank.get(), nullptr, settings, append);
    }

    static QTreeWidget* HwTree(StimHardwareBrowser* b)
    {
        return b->findChild<QTreeWidget*>(QStringLiteral("treeWidget_HardwareTree"));
    }
    static QTreeWidget* ElectrodeTree(StimHardwareBrowser* b)
    {
        return b->findChild<QTreeWidget*>(QStringLiteral("treeWidget_ElectrodeTree"));
    }

    QTemporaryDir mDir;
    SimModelPtr mModel;
    std::unique_ptr<VexaCatalogFixture> mCache;
    QMap<QString, float> mSteps;
    std::unique_ptr<StimPatternBank> mBank;
    CorvaneScriptedPrompt mPrompt;
    CorvaneScriptedPrompt::Scope mScope{&mPrompt};
};

// What one showing of the step-size prompt offered.
struct Asked
{
    QString title;
    QString message;
    QString inputLabel;
    QString inputText;
    bool inputShown = false;
    bool neverShowShown = false;
    bool alwaysShown = false;
    QDialogButtonBox::StandardButtons buttons;
};

// Answers the next prompt by typing entry into its input line (after
// clearing it) and pressing OK, recording what it offered into asked.
inline std::function<int(QDialog*)> Type(const QString& entry, QList<Asked>* asked,
                                         const std::function<void()>& meanwhile = nullptr)
{
    return [entry, asked, meanwhile](QDialog* d) {
        auto* dialog = qobject_cast<StandardDialog*>(d);
        EXPECT_TRUE(dialog);
        if (!dialog)
            return int(QDialog::Rejected);
        asked->append(Asked{dialog->windowTitle(), dialog->GetText(), dialog->InputLabel()->text(),
                            dialog->InputLine()->text(), dialog->InputArea()->isVisible(),
                            dialog->NeverShowArea()->isVisible(), dialog->AlwaysArea()->isVisible(),
                            dialog->ButtonBox()->standardButtons()});
        if (meanwhile)
            meanwhile();
        dialog->InputLine()->clear();
        QTest::keyClicks(dialog->InputLine(), entry);
        dialog->OnOkButtonClicked();
        return int(QDialog::Accepted);
    };
}

} // namespace StimBrowserTest
