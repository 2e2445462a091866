// Arbitrary bytes as an instrument configuration file: read and validated as
// the suite reads files, then, validated or not, every property of every
// module decoded (from the BinData line and from hexadecimal texts), every
// query, the stimulation calibration queries and the description run over
// the document, and the file loaded for a restore to the full demo network
// (helpers prepared, nothing started). Offsets, lengths, ids and counts are
// the file's word: every read must stay in bounds and end.
#include "../ModelHeapCache.h"
#include "CorvaneException.h"
#include "VexaLogger.h"
#include "VexaNetworkConfigHelper.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QtGlobal>

#include <cstdint>
#include <memory>
#include <unistd.h>

namespace {

using H = VexaNetworkConfigHelper;

void Quiet(QtMsgType, const QMessageLogContext&, const QString&)
{
}

volatile size_t gSink;

void Walk(QDomDocument* doc, QString& binData)
{
    size_t n = H::DescFromDOM(doc).size();
    const QList<quint8> ids = H::InstList(doc);
    n += H::HwModulesByFeSerial(doc, 0).size();
    for (quint8 id : ids) {
        const QDomNode inst = H::InstNode(doc, id);
        n += H::InstFirmwareVer(inst).size() + H::FrontEndNodes(inst).size();
        n += H::HwModulesByFeSerial(doc, id).size();
        const QList<QDomNode> modules = H::ModuleNodes(inst);
        n += H::ModuleList(modules).size();
        for (const QDomNode& module : modules) {
            bool ok = false;
            n += H::ModuleID(module, &ok) + H::ModuleType(module, &ok) + ok;
            n += H::InstFirmwareVer(module).size();
            const int count = module.firstChildElement(QStringLiteral("property_set")).childNodes().count();
            for (int p = 0; p <= count && p < 0x10000; ++p) {
                std::unique_ptr<quint8[]> any(H::Prop(module, quint16(p), binData, 255));
                std::unique_ptr<quint8[]> typed(H::Prop(module, quint16(p), binData, 9));
                n += (any ? any[0] : 0) + (typed ? 1 : 0);
            }
        }
    }
    gSink = n;
}

// The calibration of every front end of the document, by its serial and
// by its serial with a version; every packet handed out is freed. The
// queries by file read and validate the file anew, and give the same for
// the same serial: each serial is asked once an input (in asked).
void Calibrations(QDomDocument* doc, QString& binData, const QString& path, bool statusByFile,
                  QSet<QString>* asked)
{
    size_t n = 0;
    const QMap<QString, QDomNode> frontEnds = H::HwModulesByFeSerial(doc, 0);
    QList<QString> serials;
    for (auto it = frontEnds.constBegin(); it != frontEnds.constEnd(); ++it) {
        serials << it.key() << it.key() + QStringLiteral(" v1.2");
        for (VexaConfigPacket* pkt : H::ModScpPropTgts(*it, QStringLiteral("Stim Calibration"), {0, 2, 70000, -1}, binData))
            H::FreePkt(pkt);
        H::FreePkt(H::ModScpProp(*it, QStringLiteral("Stim Calibration"), binData));
        H::FreePkt(H::PropBlockDescPkt(*it, QStringLiteral("Module Properties Descriptor Block"), binData));
    }
    for (VexaConfigPacket* pkt : H::StimCalibrationPkts(doc, binData, serials)) {
        n += pkt->header.size;
        H::FreePkt(pkt);
    }
    if (!serials.isEmpty() && !asked->contains(serials.first())) {
        // Each reads and parses the whole file again: one of the two an
        // input (by the input's size).
        asked->insert(serials.first());
        if (statusByFile)
            H::FreePkt(H::StimCalStatusPkt(path, serials.first()));
        else
            for (VexaConfigPacket* pkt : H::StimCalValuePkts(path, serials.first()))
                H::FreePkt(pkt);
    }
    gSink = n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QString path = [] {
        qInstallMessageHandler(Quiet);
        VexaLogger::SetThreshold(VexaLogger::LOG_CORE);
        return QDir::temp().filePath(QStringLiteral("vexa_config_file_%1.wfg").arg(getpid()));
    }();
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(qMin<size_t>(size, 1 << 24)));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            return 0;
    }

    // As the suite reads a file.
    QStringList errs;
    QSet<QString> asked;
    std::unique_ptr<QDomDocument> validated(H::DomFromFile(path, &errs));
    QString binData = H::BinData(path);
    size_t n = H::DescriptionTextFromFile(path).size() + H::CommentFromFile(path).size();
    n += H::Sections(path, QStringLiteral("FileSaveProps")).size() + H::ValidHash(path);
    if (validated) {
        // It parses the file again, for nothing where the first parse failed.
        n += H::FeSerials(path, 0).size();
        Walk(validated.get(), binData);
        Calibrations(validated.get(), binData, path, size % 2 == 0, &asked);
        // Prepared for the full demo network, never started.
        static ModelHeapCache* network = new ModelHeapCache(QStringLiteral("full"));
        try {
            VexaNetworkConfigHelper restore(network);
            n += restore.Load(path, network) ? size_t(restore.mWarnings.size()) + 1 : 0;
        } catch (const CorvaneException&) {
            // A file whose modules cannot all be prepared.
        }
    }

    // The queries must hold on any well-formed document, valid or not, and
    // with the properties' own texts taken as packets.
    QDomDocument parsed;
    if (parsed.setContent(bytes)) {
        Walk(&parsed, binData);
        Calibrations(&parsed, binData, path, size % 2 == 0, &asked);
        QString none;
        Walk(&parsed, none);
    }
    gSink = n;
    QFile::remove(path);
    return 0;
}
