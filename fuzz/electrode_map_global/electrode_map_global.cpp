// Arbitrary channel label texts of processor 1 read as the global electrode
// map. On the impedance test model the input labels the first front end's
// pins in turn, each label as the instrument stores it (at most 127 bytes, up
// to a NUL); the global map must then hold exactly the labelled pins, with
// labels of at most 52 characters, z 0, an id exactly when the electrode
// label has digits that fit 32 bits, and every pin once in PinsByElec.
//
// Layout of the input: a series of labels, each a length byte followed by
// that many bytes (fewer at the end of the input).
#include "CorvaneException.h"
#include "ElectrodeMap.h"
#include "VexaCatalogFixture.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"
#include "VexaPropertyRecords.h"

#include <QCoreApplication>
#include <QRegExp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr quint8 kProc = 1;
constexpr quint8 kFrontEnd = 1;  // the garrit front end on port A, slot 1
constexpr int kLabelAt = kVexaPropertyOffset + int(offsetof(VexaPhysicalChannelDesc, userLabel));

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

void Quiet(QtMsgType, const QMessageLogContext&, const QString&)
{
}

VexaCatalogFixture* gCache = nullptr;
QList<quint32> gChannels;  // physical channel GUIDs of the front end

QByteArray Stored(quint32 guid)
{
    QByteArray pkt(kVexaMaxPacketBytes, '\0');
    Check(gCache->PropPkt(guid, reinterpret_cast<unsigned char*>(pkt.data())));
    pkt.truncate(quint8(pkt[0]) * kVexaWordBytes);
    return pkt;
}

// Stores the label and returns the address of the channel.
quint32 SetLabel(quint32 guid, const QByteArray& label)
{
    QByteArray pkt = Stored(guid);
    Check(pkt.size() >= kLabelAt + kVexaLabelLen);
    pkt.replace(kLabelAt, kVexaLabelLen, label.left(kVexaLabelLen - 1).leftJustified(kVexaLabelLen, '\0'));
    Check(gCache->RewriteProperty(pkt));
    const auto* desc = reinterpret_cast<const VexaPhysicalChannelDesc*>(pkt.constData() + kVexaPropertyOffset);
    return quint32(kProc) << 24 | quint32(desc->portIndex) << 16 | quint32(desc->frontEndIndex) << 8 |
           (quint32(desc->pinIndex) + 1);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    qInstallMessageHandler(Quiet);
    InitAppGlobals(5, 0);
    VexaLogger::SetThreshold(VexaLogger::LOG_CORE);
    gCache = new VexaCatalogFixture;
    QString error;
    Check(gCache->LoadModel(QStringLiteral(IMPEDANCE_MODEL), &error));
    gChannels = gCache->PhysChanPropGUIDs(kProc, kFrontEnd);
    Check(!gChannels.isEmpty());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QMap<quint32, QString> expected;  // pin -> label text as stored
    size_t at = 0;
    for (int i = 0; i < gChannels.size(); ++i) {
        QByteArray label;
        if (at < size) {
            const size_t want = data[at++];
            const size_t n = std::min(want, size - at);
            label = QByteArray(reinterpret_cast<const char*>(data + at), int(n));
            at += n;
        }
        const quint32 pin = SetLabel(gChannels[i], label);
        const QByteArray stored = label.left(kVexaLabelLen - 1);
        const int end = stored.indexOf('\0');
        if (!stored.isEmpty() && end != 0)
            expected.insert(pin, QString::fromLatin1(end < 0 ? stored : stored.left(end)));
    }

    try {
        ElectrodeMap map(gCache);
        Check(!expected.isEmpty());
        const QMap<quint32, ElectrodeInfo> all = map.Electrodes(QString());
        Check(all.keys() == expected.keys());
        for (auto it = all.cbegin(); it != all.cend(); ++it) {
            Check(it->valid == 1 && it->pos.z == 0);
            Check(it->StoredLabel().size() <= ElectrodeInfo::TextLen && it->StoredArray().size() <= ElectrodeInfo::TextLen);
            const QString name = expected[it.key()].section(QLatin1Char('['), 0, 0).trimmed();
            const QString elec = name.contains(QLatin1Char('.')) ? name.section(QLatin1Char('.'), 1, 1) : name;
            Check(it->StoredLabel() == elec.left(ElectrodeInfo::TextLen));
            bool ok = false;
            const QString digits = QString(elec).remove(QRegExp(QStringLiteral("[^0-9]")));
            const quint32 id = digits.toUInt(&ok, 10);
            Check(it->id == (ok ? id : 0u));
        }
        QList<quint32> byElec = map.PinsByElec();
        std::sort(byElec.begin(), byElec.end());
        Check(byElec == all.keys());
        map.HasLayouts();
    } catch (const CorvaneException&) {
        Check(expected.isEmpty());
    }
    return 0;
}
