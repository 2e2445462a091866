// The custom filter editor's outside input. The first byte picks it:
//   0  the rest as typed coefficients (UTF-8) to ParseInput
//   1  the rest as the two corner fields, split at the first '|', to
//      ParseButtInput, and a design from them at 30 kHz
//   2  two filter descriptions whose bytes come from the input (sizes from
//      bytes 1 and 2 in words, the stage counts whatever the bytes say),
//      bound directly and through a selector, then written with byte 3
//      stages of coefficients and a label
// Parsed coefficients are whole stages of finite floats or nothing with a
// reason; a design is three whole stages of finite values or nothing; every
// request written has its description's size and claims no stage beyond
// its slots or its packet.
#include "../FuzzEvents.h"
#include "../ModelHeapCache.h"
#include "CustomFiltControl.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"
#include "VexaPropertyRecords.h"

#include <QApplication>
#include <QHostAddress>
#include <QUdpSocket>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr quint8 kProc = 1;
constexpr quint8 kModule = 2;
constexpr int kStagesAt = kVexaPropertyOffset + int(offsetof(VexaSosFilterDesc, stages));
constexpr int kMaxAt = kVexaPropertyOffset + int(offsetof(VexaSosFilterDesc, maxStages));
constexpr int kCountAt = kVexaPropertyOffset + int(offsetof(VexaSosFilterDesc, stageCount));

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

void Parse(const QString& text)
{
    QStringList errors;
    const QList<float> values = CustomFiltControl::ParseInput(text, errors);
    Check(errors.isEmpty() ? values.size() % CustomFiltControl::CoeffsPerStage == 0 : values.isEmpty());
    for (const float v : values)
        Check(std::isfinite(v));
}

void Design(const QString& text)
{
    QStringList errors;
    const double lower = CustomFiltControl::ParseButtInput(text.section(QLatin1Char('|'), 0, 0), errors);
    const double upper = CustomFiltControl::ParseButtInput(text.section(QLatin1Char('|'), 1), errors);
    if (!errors.isEmpty())
        return;
    Check(std::isfinite(lower) && std::isfinite(upper));
    const QList<double> design = CustomFiltControl::butterBandPass(3, lower, upper, 30000.0);
    Check(design.isEmpty() || design.size() == 12);
    for (const double v : design)
        Check(std::isfinite(v));
}

QByteArray Packet(quint8 type, int bytes)
{
    QByteArray pkt(bytes, '\0');
    pkt[0] = char(bytes / 4);
    pkt[kVexaPropertyOffset] = 1;
    pkt[kVexaPropertyOffset + 1] = char(type);
    return pkt;
}

void PutLabel(QByteArray& pkt, int at, const char* text)
{
    for (int i = 0; text[i] && at + i < pkt.size(); ++i)
        pkt[at + i] = text[i];
}

void Bind(const uint8_t* data, size_t size)
{
    if (size < 3)
        return;
    // Properties 1 and 2 the descriptions, 3 and 4 their items, 5 the selector.
    std::vector<QByteArray> props(6);
    size_t pos = 3;
    for (int f = 0; f < 2; ++f) {
        const int words = qBound(4, int(data[f]), kVexaMaxPacketBytes / 4);
        QByteArray pkt = Packet(Vexa::TypeSosFilterDesc, words * 4);
        for (int at = kVexaValueOffset; at < pkt.size() && pos < size; ++at)
            pkt[at] = char(data[pos++]);
        props[size_t(1 + f)] = pkt;
        QByteArray item = Packet(Vexa::TypeComboBoxItem, 40);
        item[kVexaPropertyOffset + int(offsetof(VexaComboBoxItem, refPropId))] = char(1 + f);
        PutLabel(item, kVexaPropertyOffset + int(offsetof(VexaComboBoxItem, label)), "Custom");
        props[size_t(3 + f)] = item;
    }
    QByteArray selector = Packet(Vexa::TypeComboBox, 40);
    selector[kVexaPropertyOffset + int(offsetof(VexaComboBox, firstItemPropId))] = 3;
    selector[kVexaPropertyOffset + int(offsetof(VexaComboBox, itemCount))] = 1;
    PutLabel(selector, kVexaPropertyOffset + int(offsetof(VexaComboBox, label)), "Spike Filter");
    props[5] = selector;
    gCache->SetModule(kProc, kModule, props);

    // One panel for every input: binding reads the descriptions afresh and
    // keeps copies, so the module replaced under it is all an input changes.
    const quint32 base = quint32(kProc) << 24 | quint32(kModule) << 16;
    static CustomFiltControl* panel = new CustomFiltControl(gCache, {}, nullptr, {});
    panel->SetFiltPropsFromCombos({base | 5});
    panel->SetFiltProps({base | 1, base | 2});
    QList<float> coeffs;
    for (int i = 0; i < data[2] % 64 * CustomFiltControl::CoeffsPerStage; ++i)
        coeffs << 0.25f * float(i);
    panel->RequestFltChng(coeffs, QStringLiteral("fuzz"), true, true);

    while (gRequests->hasPendingDatagrams()) {
        QByteArray sent(int(qMax<qint64>(gRequests->pendingDatagramSize(), 0)), '\0');
        gRequests->readDatagram(sent.data(), sent.size());
        Check(sent.size() >= kStagesAt);
        const quint16 id = quint16(quint8(sent[10]) | quint8(sent[11]) << 8);
        Check(id == 1 || id == 2);
        Check(sent.size() == props[id].size());
        const int count = quint8(sent[kCountAt]);
        Check(count == coeffs.size() / CustomFiltControl::CoeffsPerStage);
        Check(count <= quint8(sent[kMaxAt]) && kStagesAt + 16 * count <= sent.size());
    }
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
    gCache = new ModelHeapCache;
    gRequests = new QUdpSocket;
    gRequests->bind(QHostAddress(QHostAddress::LocalHost), 0);
    Vexa::ReqFwdPort = gRequests->localPort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data) + 1, int(size - 1));
    switch (data[0] % 3) {
    case 0:
        Parse(text);
        break;
    case 1:
        Design(text);
        break;
    default:
        Bind(data + 1, size - 1);
        DeliverPendingEvents();
        break;
    }
    return 0;
}
