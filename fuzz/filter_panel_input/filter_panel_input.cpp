// The filter panel's outside input: the small model's front end whose
// processing module (module 2) is made from the input: an "LFP Filter"
// selector and an "LFP Notch Filter" selector (item counts and current
// items from the input), items that refer to any property of the module,
// some labelled "Custom", and filter descriptions of any size and content.
// The panel is built and refreshed, two entries of each of its combos
// are chosen in turn from the one the input names (with "same type" on or
// off), and each description is reported written by the custom filter
// editor.
//
// Layout of the input: byte 0 the number of items N (1 to 12); bytes 1-2
// and 4-5 the two selectors' item counts (u16), bytes 3 and 6 their current
// items; byte 7 bit 0 "same type", bits 1-7 the first entry chosen of each
// combo (modulo its count); then two bytes per item (the referred
// property, "Custom" in bit 0 of the second); then per description its size
// in words and its value bytes; the last byte the coefficients written.
//
// Every request is the size of the property it is for; a selector request
// names one of its items; a description request claims no stage beyond its
// slots or its packet.
#include "../FuzzEvents.h"
#include "../ModelHeapCache.h"
#include "CustomFiltControl.h"
#include "FilterPackets.h"
#include "VexaFilterControl.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"
#include "VexaPropertyRecords.h"

#include <QApplication>
#include <QComboBox>
#include <QHostAddress>
#include <QUdpSocket>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr quint8 kProc = 1;
constexpr quint8 kModule = 2;
constexpr quint32 kBase = quint32(kProc) << 24 | quint32(kModule) << 16;
constexpr int kFirstItem = 5;
// Entries of each combo chosen an input, from the one the input names on:
// a choice, then a change from a chosen entry (a third only repeats that).
constexpr int kChoices = 2;

void Quiet(QtMsgType, const QMessageLogContext&, const QString&)
{
}

ModelHeapCache* gCache = nullptr;
QUdpSocket* gRequests = nullptr;

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

QByteArray Packet(quint8 type, int bytes)
{
    QByteArray pkt(bytes, '\0');
    pkt[0] = char(bytes / 4);
    pkt[kVexaPropertyOffset] = 1;
    pkt[kVexaPropertyOffset + 1] = char(type);
    return pkt;
}

void Put16(QByteArray& pkt, int at, quint16 v)
{
    pkt[at] = char(v & 0xFF);
    pkt[at + 1] = char(v >> 8);
}

void PutText(QByteArray& pkt, int at, const char* text)
{
    for (int i = 0; text[i] && at + i < pkt.size(); ++i)
        pkt[at + i] = text[i];
}

#define AT(T, f) (kVexaPropertyOffset + int(offsetof(T, f)))

QByteArray Scope(quint16 target, const char* label)
{
    QByteArray pkt = Packet(Vexa::TypeModuleScopePropertyDesc, Vexa::MinPacketBytes(Vexa::TypeModuleScopePropertyDesc));
    pkt[AT(VexaModuleScopePropertyDesc, itemType)] = char(Vexa::TypeComboBox);
    Put16(pkt, AT(VexaModuleScopePropertyDesc, itemCount), 1);
    Put16(pkt, AT(VexaModuleScopePropertyDesc, firstItem), target);
    PutText(pkt, AT(VexaModuleScopePropertyDesc, label), label);
    return pkt;
}

QByteArray Selector(quint16 first, quint16 count, quint16 current, const char* label)
{
    QByteArray pkt = Packet(Vexa::TypeComboBox, AT(VexaComboBox, label) + 32);
    Put16(pkt, AT(VexaComboBox, currentItem), current);
    Put16(pkt, AT(VexaComboBox, firstItemPropId), first);
    Put16(pkt, AT(VexaComboBox, itemCount), count);
    PutText(pkt, AT(VexaComboBox, label), label);
    return pkt;
}

void CheckRequests(const std::vector<QByteArray>& props)
{
    while (gRequests->hasPendingDatagrams()) {
        QByteArray sent(int(qMax<qint64>(gRequests->pendingDatagramSize(), 0)), '\0');
        gRequests->readDatagram(sent.data(), sent.size());
        Check(sent.size() >= kVexaValueOffset);
        const quint16 id = quint16(quint8(sent[10]) | quint8(sent[11]) << 8);
        Check(id < props.size() && sent.size() == props[id].size());
        const auto* pkt = reinterpret_cast<const VexaConfigPacket*>(sent.constData());
        if (pkt->property.type == Vexa::TypeComboBox) {
            const auto* selector = reinterpret_cast<const VexaComboBox*>(&pkt->property);
            Check(selector->currentItem < selector->itemCount);
        } else {
            Check(pkt->property.type == Vexa::TypeSosFilterDesc);
            const int count = reinterpret_cast<const VexaSosFilterDesc*>(&pkt->property)->stageCount;
            Check(count <= FilterPackets::StageSlots(pkt));
        }
    }
}

// The panel without its style sheets: they only set how it looks, and
// under a style sheet every cell's combo builds its popup list as it is
// placed in the table, which is most of an input's time.
VexaFilterControl* Panel()
{
    auto* panel = new VexaFilterControl(gCache, {}, nullptr, {});
    for (QWidget* w : panel->findChildren<QWidget*>())
        w->setStyleSheet(QString());
    panel->setStyleSheet(QString());
    return panel;
}

void Run(const uint8_t* data, size_t size)
{
    if (size < 9)
        return;
    const int n = data[0] % 12 + 1;
    const quint16 lfpCount = quint16(data[1] | data[2] << 8);
    const quint16 notchCount = quint16(data[4] | data[5] << 8);
    const bool sameType = data[7] & 1;
    const int total = kFirstItem + 2 * n;
    std::vector<QByteArray> props(static_cast<size_t>(total));
    QByteArray desc = Packet(Vexa::TypeModuleDesc, Vexa::MinPacketBytes(Vexa::TypeModuleDesc));
    Put16(desc, AT(VexaModuleDesc, totalPropCount), quint16(total));
    PutText(desc, AT(VexaModuleDesc, moduleLabel), "processing module");
    props[0] = desc;
    props[1] = Scope(3, "LFP Filter");
    props[2] = Scope(4, "LFP Notch Filter");
    props[3] = Selector(kFirstItem, lfpCount, data[3], "LFP Filter");
    props[4] = Selector(quint16(kFirstItem + n / 2), notchCount, data[6], "LFP Notch Filter");
    size_t pos = 8;
    for (int i = 0; i < n; ++i) {
        QByteArray item = Packet(Vexa::TypeComboBoxItem, AT(VexaComboBoxItem, label) + 16);
        const int ref = pos < size ? data[pos++] % total : kFirstItem + n + i;
        const bool custom = pos < size && (data[pos++] & 1);
        Put16(item, AT(VexaComboBoxItem, refPropId), quint16(ref));
        PutText(item, AT(VexaComboBoxItem, label), custom ? "Custom" : "Item");
        props[size_t(kFirstItem + i)] = item;
    }
    for (int i = 0; i < n; ++i) {
        const int words = pos < size ? qBound(4, int(data[pos++]), kVexaMaxPacketBytes / 4) : 41;
        QByteArray filter = Packet(Vexa::TypeSosFilterDesc, words * 4);
        for (int at = kVexaValueOffset; at < filter.size() && pos < size; ++at)
            filter[at] = char(data[pos++]);
        props[size_t(kFirstItem + n + i)] = filter;
    }
    gCache->SetModule(kProc, kModule, props);

    // One panel for every input, never shown: the table is built anew for
    // the module the input made (the rows, combos and the editor's binding
    // are all the panel keeps of it), and the switch is the input's.
    static VexaFilterControl* panel = Panel();
    panel->SetProcessors({kProc});
    panel->SetSameTypeSelected(sameType);
    panel->Update();
    const int first = data[7] >> 1;
    for (int row = 0; row < panel->Rows().size(); ++row) {
        for (const int col : {int(VexaFilterControl::ColHighPass), int(VexaFilterControl::ColLowPass),
                              int(VexaFilterControl::ColNotch)}) {
            QComboBox* combo = panel->Combo(row, col);
            const int count = combo ? combo->count() : 0;
            for (int k = 0; k < qMin(count, kChoices); ++k) {
                const int e = (first + k) % count;
                combo->setCurrentIndex(e);
                emit combo->activated(e);
            }
        }
    }
    QList<float> coeffs;
    for (int i = 0; i < data[size - 1] % 80; ++i)
        coeffs << 0.125f * float(i);
    for (int i = 0; i < n; ++i)
        emit panel->CustomFiltCtrl()->CustomFilterWritten(kBase | quint32(kFirstItem + n + i), coeffs,
                                                          QStringLiteral("fuzz"), true, true);
    panel->Update();
    CheckRequests(props);
    // The rows go with the input that made them.
    panel->SetProcessors({});
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(Quiet);
    VexaLogger::SetThreshold(VexaLogger::LOG_CORE);
    static QApplication* app = new QApplication(*argc, *argv);
    (void)app;
    gCache = new ModelHeapCache(QStringLiteral("small"));
    gRequests = new QUdpSocket;
    gRequests->bind(QHostAddress(QHostAddress::LocalHost), 0);
    Vexa::ReqFwdPort = gRequests->localPort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Run(data, size);
    DeliverPendingEvents();
    return 0;
}
