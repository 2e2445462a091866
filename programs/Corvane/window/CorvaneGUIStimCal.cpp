// CorvaneGUI: the stimulation calibration of the front end the module page
// shows. It hands the page the calibration status and acts on it: clear,
// calibrate (one status request each), save the whole configuration through
// the core's writer, and load a calibration from a configuration (.wfg) or
// calibration (.cal) file, which sends the status packet with "loading" and
// then every value packet the front end has, highest id first.
//
// A front end's calibration is its "Stim Calibration" module-scope property:
// item 0 the status word array (status word = bytes 28-31, little endian),
// the others the values. Loaded packets take over the live packets' header
// and target, so one from another processor or module addresses this one;
// a loaded packet of another size than the live one is never sent.
// GUI thread only; nothing here waits for the instrument's answer.
#include "CorvaneGUI.h"
#include "CorvaneInstrumentsPage.h"
#include "CorvaneModulePage.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QDir>
#include <QMessageBox>
#include <QMetaObject>
#include <QPixmap>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <memory>

#include "CorvaneCore.h"
#include "CorvanePrompt.h"
#include "Ui_CorvaneGUI.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"
#include "VexaNetworkConfigHelper.h"
#include "VexaPropertyRecords.h"
#include "VexaServer.h"

namespace
{
constexpr quint16 kFlagHidden = 0x0008;
constexpr int kPacketBufferBytes = 1024;
constexpr int kAddressBytes = 12;       // packet header and config target
constexpr int kStatusWordOffset = 28;   // first two words of the array
constexpr int kArrayLengthOffset = 18;  // current length of the word array
constexpr int kStatusPacketMinBytes = kStatusWordOffset + 4;

constexpr quint32 kStatusNever = 0;
constexpr quint32 kStatusCalibrating = 1;
constexpr quint32 kStatusLoading = 2;
constexpr quint32 kStatusInvalid = 3;

const char* const kStimCalLabel = "Stim Calibration";

void Log(int level, const QString& text, const char* where)
{
    VexaLogger::Log(gAppID, level, text, QLatin1String(where), false);
}

const quint8* Bytes(const VexaConfigPacket* pkt)
{
    return reinterpret_cast<const quint8*>(pkt);
}

int PacketBytes(const VexaConfigPacket* pkt)
{
    return Bytes(pkt)[0] * kVexaWordBytes;
}

quint16 PropertyId(const VexaConfigPacket* pkt)
{
    return qFromLittleEndian<quint16>(Bytes(pkt) + 10);
}

quint32 StatusWord(const VexaConfigPacket* pkt)
{
    return qFromLittleEndian<quint32>(Bytes(pkt) + kStatusWordOffset);
}

void SetStatusWord(VexaConfigPacket* pkt, quint32 value)
{
    qToLittleEndian<quint32>(value, reinterpret_cast<quint8*>(pkt) + kStatusWordOffset);
}

void FreePkt(VexaConfigPacket* pkt)
{
    delete[] reinterpret_cast<quint8*>(pkt);
}

// Runs a message box through the process's prompt; the button clicked, or
// null when it was closed without one.
QAbstractButton* RunBox(QMessageBox& box)
{
    CorvanePrompt::Current()->Exec(&box);
    return box.clickedButton();
}
}  // namespace

QString CorvaneGUI::StimCalStatusText(quint32 status)
{
    switch (status) {
    case kStatusNever:
        return QStringLiteral(" - Never - ");
    case kStatusCalibrating:
        return QStringLiteral("  Calibrating...  ");
    case kStatusLoading:
        return QStringLiteral("  Loading...  ");
    case kStatusInvalid:
        return QStringLiteral("  Invalid  ");
    default:
        return QStringLiteral("[ %1 ]").arg(
            QDateTime::fromSecsSinceEpoch(qint64(status), Qt::UTC).toLocalTime().toString(Qt::TextDate));
    }
}

VexaConfigPacket* CorvaneGUI::StimCalStatusPkt(quint8 proc, quint8 mod, quint8* buffer)
{
    if (!mServer)
        return nullptr;
    int count = 0;
    const quint32 guid = ModuleScopedItemGUID(proc, mod, QLatin1String(kStimCalLabel), &count);
    if (count != 1) {
        Log(VexaLogger::LOG_WARNING,
            QStringLiteral("Incorrect number of mod scoped props named[%1] - found[%2] expected[1]")
                .arg(QLatin1String(kStimCalLabel))
                .arg(count),
            "VexaConfigPacket* CorvaneGUI::StimCalStatusPkt(quint8, quint8, quint8*)");
        return nullptr;
    }
    if (!mServer->PropExists(guid) || (mServer->PropFlags(guid) & kFlagHidden))
        return nullptr;
    const VexaConfigPacket* pkt = nullptr;
    if (buffer)
        pkt = mServer->PropPkt(guid, buffer) ? reinterpret_cast<const VexaConfigPacket*>(buffer) : nullptr;
    else
        pkt = mServer->PropPktSHMEM(guid);
    // Too short to hold a status word: no status property to speak of.
    if (!pkt || PacketBytes(pkt) < kStatusPacketMinBytes)
        return nullptr;
    // Without a buffer the packet is shared memory: read it, never write it.
    return const_cast<VexaConfigPacket*>(pkt);
}

VexaConfigPacket* CorvaneGUI::StimCalStatusPkt(quint32 feAddr, quint8* buffer)
{
    if (!mServer)
        return nullptr;
    return StimCalStatusPkt(quint8(feAddr >> 24), mServer->FrontEndModuleID(feAddr), buffer);
}

QMap<quint16, VexaConfigPacket*> CorvaneGUI::StimCalPropPkts(quint8 proc, quint8 mod)
{
    QMap<quint16, VexaConfigPacket*> pkts;
    if (!mServer)
        return pkts;
    const QList<const VexaModuleScopePropertyDesc*> descs =
        mServer->ModuleScopedPropDescsBySubLabel(proc, mod, QLatin1String(kStimCalLabel));
    if (descs.size() != 1 || !descs.first() || descs.first()->itemCount == 0)
        return pkts;
    for (int k = 0; k < descs.first()->itemCount; ++k) {
        const quint16 id = quint16(descs.first()->firstItem + k);
        const quint32 guid = quint32(proc) << 24 | quint32(mod) << 16 | id;
        if (!mServer->PropExists(guid) || (mServer->PropFlags(guid) & kFlagHidden))
            continue;
        const int size = std::max(mServer->PropPktSize(guid), kPacketBufferBytes);
        auto* buffer = new quint8[size];
        if (mServer->PropPkt(guid, buffer)) {
            pkts.insert(id, reinterpret_cast<VexaConfigPacket*>(buffer));
        } else {
            Log(VexaLogger::LOG_ERROR,
                QStringLiteral("Could not copy stim calibration packet proc[%1] mod[%2] prop[%3]").arg(proc).arg(mod).arg(id),
                "QMap<quint16, VexaConfigPacket*> CorvaneGUI::StimCalPropPkts(quint8, quint8)");
            delete[] buffer;
        }
    }
    return pkts;
}

QMap<quint16, VexaConfigPacket*> CorvaneGUI::StimCalPropPkts(quint32 feAddr)
{
    if (!mServer)
        return {};
    return StimCalPropPkts(quint8(feAddr >> 24), mServer->FrontEndModuleID(feAddr));
}

quint32 CorvaneGUI::NetworkBrowserSelectedFrontEnd() const
{
    return mInstrumentsPage->SelectedFrontEnd();
}

void CorvaneGUI::UpdateStimCalInfo(quint8 proc, quint8 mod)
{
    const VexaConfigPacket* status = StimCalStatusPkt(proc, mod, nullptr);
    const quint32 value = status ? StatusWord(status) : 0;
    mModulePage->ShowStimCalStatus(status != nullptr, value, StimCalStatusText(value));
}

bool CorvaneGUI::SendStimCalRequest(quint32 feAddr, quint32 value)
{
    static const char* const where = "bool CorvaneGUI::SendStimCalRequest(quint32, quint32)";
    if (feAddr == 0)
        return false;
    Log(VexaLogger::LOG_DEBUG, QStringLiteral("requesting cal for fe[0x%1]").arg(feAddr, 8, 16, QLatin1Char('0')), where);
    alignas(4) quint8 buffer[kPacketBufferBytes];
    VexaConfigPacket* pkt = StimCalStatusPkt(feAddr, buffer);
    if (!pkt)
        return false;
    Log(VexaLogger::LOG_DEBUG, QStringLiteral("Found status property"), where);
    const quint16 length = qFromLittleEndian<quint16>(buffer + kArrayLengthOffset);
    if (length == 0)
        return false;
    Log(VexaLogger::LOG_DEBUG, QStringLiteral("Status property has len[%1]").arg(length), where);
    SetStatusWord(pkt, value);
    return VexaCache::SendConfigReq(pkt, Vexa::AddressModeClear);
}

void CorvaneGUI::OnStimCalClear()
{
    SendStimCalRequest(NetworkBrowserSelectedFrontEnd(), kStatusNever);
}

void CorvaneGUI::OnStimCalRedo()
{
    SendStimCalRequest(NetworkBrowserSelectedFrontEnd(), kStatusCalibrating);
}

void CorvaneGUI::OnStimCalSave()
{
    const QString name = CorvanePrompt::Current()->SaveFileName(
        this, QStringLiteral("Enter Stim Calibration File Name"), QDir::homePath(), QStringLiteral("Calibration Files (*.wfg)"));
    if (name.isEmpty() || !mCore)
        return;
    // The core writes on its own thread and reports the outcome itself.
    QMetaObject::invokeMethod(mCore, "WriteSettingsToWFG", Qt::QueuedConnection, Q_ARG(QString, name));
}

void CorvaneGUI::OnStimCalLoad()
{
    QString error;
    const quint32 address = NetworkBrowserSelectedFrontEnd();
    const quint8 proc = quint8(address >> 24);
    const quint8 mod = mServer ? quint8(mServer->FrontEndModuleID(address) & 0xFF) : 0;
    if (!mServer || !mServer->EntityExists(proc, mod)) {
        error = QStringLiteral("Please select a front end in the network browser.");
    } else {
        const QString serial = mServer->ModuleKnSn(proc, mod);
        if (serial.isEmpty()) {
            error = QStringLiteral("No front end is selected");
        } else {
            QMessageBox box;
            box.setWindowTitle(QStringLiteral("Config File Type"));
            box.setText(QStringLiteral("Select the type of file you would like to load."));
            box.setIconPixmap(QPixmap(QStringLiteral(":/corvane_global/gfx-common-prog-info.png")));
            QAbstractButton* wfg = box.addButton(QStringLiteral("Corvane *.wfg file"), QMessageBox::AcceptRole);
            QPushButton* cal = box.addButton(QStringLiteral("Binary *.cal file"), QMessageBox::AcceptRole);
            box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
            box.setDefaultButton(cal);
            QAbstractButton* chosen = RunBox(box);
            if (chosen == wfg) {
                const QString path = CorvanePrompt::Current()->OpenFileName(
                    this, QStringLiteral("Select Corvane Configuration File"), QDir::homePath(),
                    QStringLiteral("Configuration Files (*.wfg)"));
                if (!path.isEmpty())
                    LoadStimCalFromWFG(serial, path, error);
            } else if (chosen == cal) {
                const QString path = CorvanePrompt::Current()->OpenFileName(
                    this, QStringLiteral("Select Stim Calibration File"), QDir::homePath(),
                    QStringLiteral("Calibration Files (*.cal)"));
                if (!path.isEmpty())
                    LoadStimCalFromCalFile(serial, path, error);
            }
        }
    }
    if (error.isNull())
        return;
    Log(VexaLogger::LOG_WARNING, error, "void CorvaneGUI::OnStimCalLoad()");
    QMessageBox box;
    box.setWindowTitle(QStringLiteral("Error Loading Calibration Information"));
    box.setIconPixmap(QPixmap(QStringLiteral(":/corvane_global/gfx-common-prog-warn.png")));
    box.setText(error);
    RunBox(box);
}

namespace
{
// Frees a loaded status packet and value packets on every path.
struct LoadedCalibration
{
    VexaConfigPacket* status = nullptr;
    QMap<quint16, VexaConfigPacket*> values;
    ~LoadedCalibration()
    {
        FreePkt(status);
        for (VexaConfigPacket* v : qAsConst(values))
            FreePkt(v);
    }
};
}  // namespace

void CorvaneGUI::LoadStimCalFromWFG(QString serial, QString path, QString& error)
{
    LoadedCalibration loaded;
    loaded.status = VexaNetworkConfigHelper::StimCalStatusPkt(path, serial);
    loaded.values = VexaNetworkConfigHelper::StimCalValuePkts(path, serial);
    if (!loaded.status || loaded.values.isEmpty())
        error = QStringLiteral("Error reading stim calibration information for FE [%1]").arg(serial);
    else
        LoadStimCalPkts(serial, loaded.status, loaded.values, error);
}

void CorvaneGUI::LoadStimCalFromCalFile(QString serial, QString path, QString& error)
{
    LoadedCalibration loaded;
    if (mServer) {
        loaded.status = mServer->StimCalStatusPktFromFile(path, serial);
        loaded.values = mServer->StimCalValuePktsFromFile(path, serial);
    }
    if (!loaded.status || loaded.values.isEmpty())
        error = QStringLiteral("Could not find stim calibration information for FE [%1]").arg(serial);
    else
        LoadStimCalPkts(serial, loaded.status, loaded.values, error);
}

void CorvaneGUI::LoadStimCalPkts(QString serial, VexaConfigPacket* status, QMap<quint16, VexaConfigPacket*>& values,
                                 QString& error)
{
    if (!status || values.isEmpty() || !mServer)
        return;
    const QMap<QString, const VexaConfigPacket*> liveStatus = mServer->StimCalStatusPktsSHMEM(255, 255);
    const QMultiMap<QString, const VexaConfigPacket*> liveValues = mServer->StimCalValuePktsSHMEM(255, 255);
    if (!liveStatus.contains(serial) || !liveValues.contains(serial))
        return;  // not a stim-calibrated front end of this network: left alone

    const auto missing = [&](quint16 id) {
        return QStringLiteral("No calibration info for FE[%1] prop[%2]").arg(serial).arg(id);
    };
    // Taking over the live header means taking over its size: a loaded
    // packet of another size would be sent short or beyond its own bytes.
    const VexaConfigPacket* live = liveStatus.value(serial);
    if (!live || PacketBytes(status) != PacketBytes(live) || PacketBytes(live) < kStatusPacketMinBytes) {
        error = missing(live ? PropertyId(live) : PropertyId(status));
        return;
    }
    std::memcpy(status, live, kAddressBytes);
    SetStatusWord(status, kStatusLoading);
    if (!VexaCache::SendConfigReq(status, Vexa::AddressModeClear))
        error = QStringLiteral("Failed to send stim cal status pkt for FE[%1]").arg(serial);

    QList<const VexaConfigPacket*> liveList = liveValues.values(serial);
    std::stable_sort(liveList.begin(), liveList.end(),
                     [](const VexaConfigPacket* a, const VexaConfigPacket* b) { return PropertyId(a) > PropertyId(b); });
    Log(VexaLogger::LOG_DEBUG, QStringLiteral("Loading [%1] stim cal pkts for fe[%2]").arg(liveList.size()).arg(serial),
        "void CorvaneGUI::LoadStimCalPkts(QString, VexaConfigPacket*, QMap<quint16, VexaConfigPacket*>&, QString&)");
    for (int j = 0; j < liveList.size(); ++j) {
        const VexaConfigPacket* liveValue = liveList[j];
        const quint16 id = PropertyId(liveValue);
        VexaConfigPacket* value = values.value(id);
        if (!value || PacketBytes(value) != PacketBytes(liveValue)) {
            error = missing(id);
            continue;
        }
        std::memcpy(value, liveValue, kAddressBytes);
        if (!VexaCache::SendConfigReq(value, Vexa::AddressModeClear))
            error = QStringLiteral("Failed to send stim cal value packet[%1] for FE[%2]").arg(j).arg(serial);
    }
}
