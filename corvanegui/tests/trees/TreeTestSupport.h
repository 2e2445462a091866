// Helpers of the instrument tree tests: the signal browser tests' fixture
// (the full simulator model in a catalog fixture, changes made as the
// instrument's acknowledgements would make them), model edits, the item
// data the trees write and the requests they send.
#pragma once

#include "../browser/BrowserTestSupport.h"
#include "LookupTestSupport.h"
#include "VexaNetworkTree.h"

#include <QPair>
#include <QTreeWidget>
#include <QTreeWidgetItem>

namespace TreeTest {

using namespace BrowserTest;

inline QList<quint32> ItemGuids(const QTreeWidgetItem* item)
{
    QList<quint32> guids;
    for (const QString& text : item->data(0, VexaNetworkTree::GuidRole).toStringList())
        guids.append(text.toUInt());
    return guids;
}

inline QTreeWidgetItem* Child(const QTreeWidgetItem* item, const QString& text)
{
    for (int i = 0; item && i < item->childCount(); ++i) {
        if (item->child(i)->text(0) == text)
            return item->child(i);
    }
    return nullptr;
}

// The item at a text path below an item (the widget's invisible root for
// a whole widget).
inline QTreeWidgetItem* At(const QTreeWidgetItem* from, const QStringList& path)
{
    const QTreeWidgetItem* item = from;
    for (const QString& text : path)
        item = Child(item, text);
    return const_cast<QTreeWidgetItem*>(item);
}

inline bool IsEnabled(const QTreeWidgetItem* item)
{
    return item->flags() & Qt::ItemIsEnabled;
}

// Every item below an item, depth first.
inline QList<QTreeWidgetItem*> Descendants(const QTreeWidgetItem* item)
{
    QList<QTreeWidgetItem*> all;
    for (int i = 0; i < item->childCount(); ++i) {
        all << item->child(i);
        all << Descendants(item->child(i));
    }
    return all;
}

// A click as the toolkit delivers it: a click on the check box has toggled
// the item already (a partially checked item becomes checked).
inline void Click(QTreeWidgetItem* item)
{
    item->setCheckState(0, item->checkState(0) == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    emit item->treeWidget()->itemClicked(item, 0);
}

// One processor's copy, as processor id in the same model.
inline void AddProcessorCopy(SimModel& model, quint8 id)
{
    SimProcessorDef copy = *model.Processor(1);
    copy.id = id;
    model.processors.push_back(copy);
}

// The serial number of a processor's descriptor in a model.
inline void SetSerial(SimModel& model, quint8 p, const char* serial)
{
    SimProcessorDef* proc = model.Processor(p);
    QByteArray& desc = proc->Module(0)->props[proc->ProcessorDescId()];
    const int at = kVexaPropertyOffset + int(offsetof(VexaProcessorDesc, serialNumber));
    std::memset(desc.data() + at, 0, kVexaLabelLen);
    std::memcpy(desc.data() + at, serial, std::strlen(serial));
}

// The label of an output stream's descriptor in a model.
inline void SetStreamLabel(SimModel& model, quint8 p, quint8 m, quint8 s, const char* label)
{
    SimModuleDef* module = model.Processor(p)->Module(m);
    QByteArray& desc = module->props[module->StreamDescId(s)];
    const int at = kVexaPropertyOffset + int(offsetof(VexaOutputStreamDesc, label));
    std::memset(desc.data() + at, 0, kVexaLabelLen);
    std::memcpy(desc.data() + at, label, std::strlen(label));
}

// The on/off property of a signal, by its descriptor.
inline quint32 OnOffGuid(const VexaCache* cache, quint32 signalGuid)
{
    QByteArray desc(kVexaMaxPacketBytes, '\0');
    if (!cache->SignalDescPktSHMEM(signalGuid, reinterpret_cast<unsigned char*>(desc.data())))
        return 0;
    quint16 id = 0;
    std::memcpy(&id, desc.constData() + kVexaPropertyOffset + offsetof(VexaSignalDesc, onOffPropId), 2);
    return PropGuid(signalGuid >> 24, (signalGuid >> 16) & 0xFF, id);
}

// The requests of a batch as (property GUID, first value byte).
inline QList<QPair<quint32, int>> Requests(const QList<QByteArray>& sent)
{
    QList<QPair<quint32, int>> out;
    for (const QByteArray& pkt : sent) {
        const auto* p = reinterpret_cast<const VexaConfigPacket*>(pkt.constData());
        out.append({PropGuid(p->target.processor, p->target.module, p->target.propId),
                    pkt.size() > kVexaValueOffset ? int(quint8(pkt[kVexaValueOffset])) : -1});
    }
    return out;
}

} // namespace TreeTest
