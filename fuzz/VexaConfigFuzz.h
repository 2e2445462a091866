// Shared by the instrument configuration file's fuzz targets: the input
// written as a file, as the suite reads one, and the queries that must hold
// on any well-formed document, valid or not. Offsets, lengths, ids and
// counts are the file's word: every read must stay in bounds and end.
#pragma once

#include "VexaLogger.h"
#include "VexaNetworkConfigHelper.h"
#include "VexaPacket.h"

#include <QDir>
#include <QFile>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unistd.h>

namespace ConfigFuzz {

using H = VexaNetworkConfigHelper;

inline volatile size_t gSink;

inline void Quiet(QtMsgType, const QMessageLogContext&, const QString&)
{
}

// The target's file (one per process), quiet logging set up on first use.
inline const QString& Path()
{
    static const QString path = [] {
        qInstallMessageHandler(Quiet);
        VexaLogger::SetThreshold(VexaLogger::LOG_CORE);
        return QDir::temp().filePath(QStringLiteral("vexa_config_fuzz_%1.wfg").arg(getpid()));
    }();
    return path;
}

inline QByteArray Bytes(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), int(qMin<size_t>(size, 1 << 24)));
}

inline bool WriteFile(const QByteArray& bytes)
{
    QFile file(Path());
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Every property of every module decoded (from the BinData text, or from
// hexadecimal texts when binData is empty), with every query on the way.
inline void Walk(QDomDocument* doc, QString& binData)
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

// How the calibration queries that take the file's path are asked.
enum class ByFile { None, Status, Values };

// The calibration of every front end of the document, by its serial and
// by its serial with a version; every packet handed out is freed. The
// queries by file read, parse and validate the file anew, for the first
// serial.
inline void Calibrations(QDomDocument* doc, QString& binData, ByFile byFile)
{
    size_t n = 0;
    const QMap<QString, QDomNode> frontEnds = H::HwModulesByFeSerial(doc, 0);
    QList<QString> serials;
    for (auto it = frontEnds.constBegin(); it != frontEnds.constEnd(); ++it) {
        serials << it.key() << it.key() + QStringLiteral(" v1.2");
        for (VexaConfigPacket* pkt :
             H::ModScpPropTgts(*it, QStringLiteral("Stim Calibration"), {0, 2, 70000, -1}, binData))
            H::FreePkt(pkt);
        H::FreePkt(H::ModScpProp(*it, QStringLiteral("Stim Calibration"), binData));
        H::FreePkt(H::PropBlockDescPkt(*it, QStringLiteral("Module Properties Descriptor Block"), binData));
    }
    for (VexaConfigPacket* pkt : H::StimCalibrationPkts(doc, binData, serials)) {
        n += pkt->header.size;
        H::FreePkt(pkt);
    }
    if (!serials.isEmpty() && byFile == ByFile::Status)
        H::FreePkt(H::StimCalStatusPkt(Path(), serials.first()));
    if (!serials.isEmpty() && byFile == ByFile::Values)
        for (VexaConfigPacket* pkt : H::StimCalValuePkts(Path(), serials.first()))
            H::FreePkt(pkt);
    gSink = n;
}

} // namespace ConfigFuzz
