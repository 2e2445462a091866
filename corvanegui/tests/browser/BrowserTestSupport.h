// Helpers of the channel picker and signal browser tests: the full
// simulator model in a catalog fixture (processor 1 running, 661 signals),
// changes made as the instrument's acknowledgements would make them, GUID
// arithmetic, and a look at a widget as the user sees it.
#pragma once

#include "NetworkBrowser.h"
#include "Screenshot.h"
#include "VexaGlobals.h"
#include "VexaCatalogFixture.h"
#include "VexaPacket.h"
#include "VexaPropertyRecords.h"
#include "VexaSignalMetadata.h"
#include "VexaSignalSet.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QTreeWidget>
#include <QTreeWidgetItem>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>

namespace BrowserTest {

inline quint32 SigGuid(quint32 p, quint32 m, quint32 s, quint32 i)
{
    return p << 24 | m << 16 | s << 8 | i;
}

inline quint32 PropGuid(quint32 p, quint32 m, quint32 id)
{
    return p << 24 | m << 16 | id;
}

// The full model's streams of processor 1: module 2 is the first processing
// module (raw 1, LFP 2, spike 3..34 ...), module 33 the analog inputs and
// module 34 the digital inputs.
constexpr int kFullSignals = 965;

class Fixture : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        RegisterVexaMetatypes();
        RegisterSignalMetatypes();
        qRegisterMetaType<UIntList>("UIntList");
        sModel = VexaCatalogFixture::Model(QStringLiteral("full"));
        ASSERT_TRUE(sModel);
    }
    static void TearDownTestSuite() { sModel.reset(); }
    void SetUp() override { Load(*sModel); }

    void Load(const SimModel& model)
    {
        mCache = std::make_unique<VexaCatalogFixture>();
        QString error;
        ASSERT_TRUE(mCache->LoadModel(model, &error)) << error.toStdString();
    }
    std::unique_ptr<NetworkBrowser> Browser(int formats, int format, VexaSignalSet* set = nullptr,
                                            quint16 exclusion = 0)
    {
        return std::make_unique<NetworkBrowser>(mCache.get(), VexaSignalSet::NoneSelected, set, formats, format,
                                                true, exclusion, QList<quint32>());
    }

    quint16 Id(quint8 m, const QString& name) const
    {
        const quint16 id = sModel->Processor(1)->Module(m)->names.value(name);
        EXPECT_NE(id, 0) << name.toStdString();
        return id;
    }
    QByteArray Stored(quint32 propGuid) const
    {
        QByteArray pkt(kVexaMaxPacketBytes, '\0');
        if (!mCache->PropPkt(propGuid, reinterpret_cast<unsigned char*>(pkt.data())))
            return QByteArray();
        pkt.resize(VexaPacketBytes(reinterpret_cast<const VexaPacketHeader*>(pkt.constData())));
        return pkt;
    }
    void Rewrite(const QByteArray& pkt) { ASSERT_TRUE(mCache->RewriteProperty(pkt)); }

    // The instrument acknowledged a signal's on/off property.
    void Publish(quint32 signalGuid, bool on)
    {
        QByteArray desc(kVexaMaxPacketBytes, '\0');
        ASSERT_TRUE(mCache->SignalDescPktSHMEM(signalGuid, reinterpret_cast<unsigned char*>(desc.data())));
        quint16 onOffId = 0;
        std::memcpy(&onOffId, desc.constData() + kVexaPropertyOffset + offsetof(VexaSignalDesc, onOffPropId), 2);
        QByteArray onOff = Stored(PropGuid(signalGuid >> 24, (signalGuid >> 16) & 0xFF, onOffId));
        ASSERT_GT(onOff.size(), kVexaValueOffset);
        onOff[kVexaValueOffset] = on ? 1 : 0;
        Rewrite(onOff);
    }
    // A channel-map or default label on a physical channel.
    void SetChannelLabel(quint32 sourceGuid, const QString& label, bool user)
    {
        QByteArray pkt = Stored(sourceGuid);
        ASSERT_FALSE(pkt.isEmpty());
        const int at = kVexaPropertyOffset + int(user ? offsetof(VexaPhysicalChannelDesc, userLabel)
                                                      : offsetof(VexaPhysicalChannelDesc, defaultLabel));
        std::memset(pkt.data() + at, 0, kVexaLabelLen);
        const QByteArray text = label.toLatin1();
        std::memcpy(pkt.data() + at, text.constData(), size_t(qMin(text.size(), kVexaLabelLen - 1)));
        Rewrite(pkt);
    }
    // The flags word of a property's header.
    void SetPropFlags(quint32 propGuid, quint16 flags)
    {
        QByteArray pkt = Stored(propGuid);
        ASSERT_FALSE(pkt.isEmpty());
        std::memcpy(pkt.data() + kVexaPropertyOffset + offsetof(VexaPropertyHeader, flags), &flags, 2);
        Rewrite(pkt);
    }
    void SetRunning(quint8 p, bool running) { mCache->SetProcRunState(p, running ? 2 : 1); }

    static SimModelPtr sModel;
    std::unique_ptr<VexaCatalogFixture> mCache;
};

inline SimModelPtr Fixture::sModel;

inline QList<quint32> Sorted(QList<quint32> guids)
{
    std::sort(guids.begin(), guids.end());
    return guids;
}

// Texts of an item's children, in order.
inline QStringList ChildTexts(const QTreeWidgetItem* item)
{
    QStringList texts;
    for (int i = 0; i < item->childCount(); ++i)
        texts << item->child(i)->text(0);
    return texts;
}

inline QStringList TopTexts(const QTreeWidget* tree)
{
    QStringList texts;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        texts << tree->topLevelItem(i)->text(0);
    return texts;
}

// The child of a top-level item, by text path.
inline QTreeWidgetItem* Find(const QTreeWidget* tree, const QStringList& path)
{
    QTreeWidgetItem* item = nullptr;
    for (int i = 0; i < tree->topLevelItemCount() && !item; ++i) {
        if (tree->topLevelItem(i)->text(0) == path.value(0))
            item = tree->topLevelItem(i);
    }
    for (int depth = 1; item && depth < path.size(); ++depth) {
        QTreeWidgetItem* next = nullptr;
        for (int i = 0; i < item->childCount() && !next; ++i) {
            if (item->child(i)->text(0) == path[depth])
                next = item->child(i);
        }
        item = next;
    }
    return item;
}

using TestUtil::Screenshot;

} // namespace BrowserTest
