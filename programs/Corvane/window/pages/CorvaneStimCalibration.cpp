/*
 * Reads, requests and loads the stimulation calibration of a front end through its property
 * packets. Reads go through StatusPkt, which finds the one visible status item and hands out
 * either a copy in the caller's buffer or the packet in shared memory. A request copies that
 * packet, changes its status word and sends the whole packet back. A load builds packets from a
 * chosen file, and LoadPkts fits them to the live ones before sending the status first and the
 * values after it. No calibration state is kept between calls: the server is asked of the host
 * each time it is needed.
 */
#include "CorvaneStimCalibration.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QDir>
#include <QMessageBox>
#include <QMetaObject>
#include <QPixmap>
#include <QPushButton>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <memory>

#include "CorvaneCore.h"
#include "CorvaneModulePage.h"
#include "CorvanePage.h"
#include "CorvanePrompt.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"
#include "VexaNetworkConfigHelper.h"
#include "VexaPropertyRecords.h"
#include "VexaServer.h"

namespace
{
constexpr quint16 kFlagHidden = 0x0008;
constexpr int kPacketBufferBytes = 1024;
// Bytes 0 to 11 end with the property id (bytes 10 and 11), so copying this range also takes over
// which property a packet addresses.
constexpr int kAddressBytes = 12;       // packet header and config target
constexpr int kStatusWordOffset = 28;   // first two words of the array
constexpr int kArrayLengthOffset = 18;  // current length of the word array
// 28 + 4 = 32: the smallest packet, counted from its first byte, that still holds the whole status
// word.
constexpr int kStatusPacketMinBytes = kStatusWordOffset + 4;

// The status word is a state and a time in one: 0 to 3 are the states below, and StatusText reads
// anything else as the time of the calibration.
constexpr quint32 kStatusNever = 0;
constexpr quint32 kStatusCalibrating = 1;
constexpr quint32 kStatusLoading = 2;
constexpr quint32 kStatusInvalid = 3;

const char* const kStimCalLabel = "Stim Calibration";

// The where strings passed in are log text and name CorvaneGUI methods, not the methods of this
// class; search the log by those names.
void Log(int level, const QString& text, const char* where)
{
    VexaLogger::Log(gAppID, level, text, QLatin1String(where), false);
}

const quint8* Bytes(const VexaConfigPacket* pkt)
{
    return reinterpret_cast<const quint8*>(pkt);
}

// Byte 0 holds the length in words, so no packet can state more than 255 words. The size checks
// before reading a status word or taking over a header rest on this value.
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

// Writes into the packet itself, so pass a copy or a loaded packet, not one that StatusPkt
// returned without a buffer.
void SetStatusWord(VexaConfigPacket* pkt, quint32 value)
{
    qToLittleEndian<quint32>(value, reinterpret_cast<quint8*>(pkt) + kStatusWordOffset);
}

// Packets are allocated as quint8 arrays and must be freed as such; deleting through the
// VexaConfigPacket pointer would not match the allocation. Null is allowed, as delete[] ignores
// it.
void FreePkt(VexaConfigPacket* pkt)
{
    delete[] reinterpret_cast<quint8*>(pkt);
}

// Runs a message box through the process's prompt; the button clicked, or
// null when it was closed without one.
QAbstractButton* RunBox(QMessageBox& box)
{
    CorvanePrompt::Current()->Exec(&box);
    // The button belongs to the box, so the pointer may be compared only while the caller's box is
    // alive.
    return box.clickedButton();
}
}  // namespace

QString CorvaneStimCalibration::StatusText(quint32 status)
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
        // Seconds since the epoch in UTC, shown in local time: 86400 is 2 January 1970, 00:00 UTC,
        // and a viewer one hour ahead of UTC sees 01:00.
        return QStringLiteral("[ %1 ]").arg(
            QDateTime::fromSecsSinceEpoch(qint64(status), Qt::UTC).toLocalTime().toString(Qt::TextDate));
    }
}

// Looks the item up by its label, then checks that it exists, is not hidden and is long enough.
// Any miss gives null, so callers need just one test. The buffer decides who owns the result: with
// one it is the caller's copy, without one it is live memory that can change between two reads.
VexaConfigPacket* CorvaneStimCalibration::StatusPkt(quint8 proc, quint8 mod, quint8* buffer) const
{
    VexaServer* server = mHost->PageServer();
    if (!server)
        return nullptr;
    int count = 0;
    const quint32 guid = CorvaneModulePage::ModuleScopedItemGUID(server, proc, mod, QLatin1String(kStimCalLabel), &count);
    // The GUID is used only when the label matched exactly one item; with 0 or several matches
    // there is no single status to return.
    if (count != 1) {
        // A front end without stimulation calibration has none, which is no
        // fault; more than one is, told once per front end (the page asks
        // twice a second).
        if (count > 1 && VexaLogger::FirstReport(QStringLiteral("StimCalStatusPkt %1.%2 %3").arg(proc).arg(mod).arg(count)))
            Log(VexaLogger::LOG_WARNING,
                QStringLiteral("Incorrect number of mod scoped props named[%1] - found[%2] expected[1]")
                    .arg(QLatin1String(kStimCalLabel))
                    .arg(count),
                "VexaConfigPacket* CorvaneGUI::StimCalStatusPkt(quint8, quint8, quint8*)");
        return nullptr;
    }
    if (!server->PropExists(guid) || (server->PropFlags(guid) & kFlagHidden))
        return nullptr;
    const VexaConfigPacket* pkt = nullptr;
    // With a buffer, a copy that fails also ends in null, so the caller must not read the buffer
    // unless a packet was returned.
    if (buffer)
        pkt = server->SettledPropPkt(guid, buffer) ? reinterpret_cast<const VexaConfigPacket*>(buffer) : nullptr;
    else
        pkt = server->PropPktSHMEM(guid);
    // Too short to hold a status word: no status property to speak of.
    if (!pkt || PacketBytes(pkt) < kStatusPacketMinBytes)
        return nullptr;
    // Without a buffer the packet is shared memory: read it, never write it.
    return const_cast<VexaConfigPacket*>(pkt);
}

VexaConfigPacket* CorvaneStimCalibration::StatusPkt(quint32 feAddr, quint8* buffer) const
{
    VexaServer* server = mHost->PageServer();
    if (!server)
        return nullptr;
    // The top byte of the address is the processor, so 0x01020005 gives 1; the module is looked up
    // by the server and not cut from the address.
    return StatusPkt(quint8(feAddr >> 24), server->FrontEndModuleID(feAddr), buffer);
}

// Walks the id range of the one matching description and copies each visible item into an
// allocation of its own. An empty map stands for no server, no single description or no items; an
// item that can't be copied is logged and left out, so the map may have gaps.
QMap<quint16, VexaConfigPacket*> CorvaneStimCalibration::PropPkts(quint8 proc, quint8 mod) const
{
    QMap<quint16, VexaConfigPacket*> pkts;
    VexaServer* server = mHost->PageServer();
    if (!server)
        return pkts;
    const QList<const VexaModuleScopePropertyDesc*> descs =
        server->ModuleScopedPropDescsBySubLabel(proc, mod, QLatin1String(kStimCalLabel));
    if (descs.size() != 1 || !descs.first() || descs.first()->itemCount == 0)
        return pkts;
    for (int k = 0; k < descs.first()->itemCount; ++k) {
        const quint16 id = quint16(descs.first()->firstItem + k);
        // Processor, module and property id share one word: processor 1, module 2 and id 5 give
        // 0x01020005.
        const quint32 guid = quint32(proc) << 24 | quint32(mod) << 16 | id;
        if (!server->PropExists(guid) || (server->PropFlags(guid) & kFlagHidden))
            continue;
        // At least 1024 bytes are allocated, and more when the server reports a larger packet.
        const int size = std::max(server->PropPktSize(guid), kPacketBufferBytes);
        auto* buffer = new quint8[size];
        if (server->SettledPropPkt(guid, buffer)) {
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

// Reads the word straight from shared memory, without a copy. A missing status also sets value to
// 0, which is the code for never calibrated, so only the return value tells the two apart.
bool CorvaneStimCalibration::Status(quint8 proc, quint8 mod, quint32* value) const
{
    const VexaConfigPacket* status = StatusPkt(proc, mod, nullptr);
    *value = status ? StatusWord(status) : 0;
    return status != nullptr;
}

// Sends the front end's own status packet back with one word changed; header and remaining words
// go out as they were copied. Address 0 counts as no front end. True means the request was sent,
// not that the instrument acted on it.
bool CorvaneStimCalibration::SendRequest(quint32 feAddr, quint32 value) const
{
    static const char* const where = "bool CorvaneGUI::SendStimCalRequest(quint32, quint32)";
    if (feAddr == 0)
        return false;
    Log(VexaLogger::LOG_DEBUG, QStringLiteral("requesting cal for fe[0x%1]").arg(feAddr, 8, 16, QLatin1Char('0')), where);
    alignas(4) quint8 buffer[kPacketBufferBytes];
    // Passing the buffer makes pkt a private copy that starts at buffer. That is why the length
    // can be read from buffer below and the status word can be overwritten.
    VexaConfigPacket* pkt = StatusPkt(feAddr, buffer);
    if (!pkt)
        return false;
    Log(VexaLogger::LOG_DEBUG, QStringLiteral("Found status property"), where);
    const quint16 length = qFromLittleEndian<quint16>(buffer + kArrayLengthOffset);
    // An array of length 0 has no current status word, so there is nothing to change.
    if (length == 0)
        return false;
    Log(VexaLogger::LOG_DEBUG, QStringLiteral("Status property has len[%1]").arg(length), where);
    SetStatusWord(pkt, value);
    return VexaCache::SendConfigReq(pkt, Vexa::AddressModeClear);
}

void CorvaneStimCalibration::Clear(quint32 feAddr) const
{
    SendRequest(feAddr, kStatusNever);
}

void CorvaneStimCalibration::Redo(quint32 feAddr) const
{
    SendRequest(feAddr, kStatusCalibrating);
}

// A cancelled dialog gives an empty name and ends here without a message. The slot is called by
// its name, so renaming it or changing its parameter still compiles but the call then fails at run
// time.
void CorvaneStimCalibration::Save(QWidget* parent) const
{
    CorvaneCore* core = mHost->PageCore();
    const QString name = CorvanePrompt::Current()->SaveFileName(
        parent, QStringLiteral("Enter Stim Calibration File Name"), QDir::homePath(), QStringLiteral("Calibration Files (*.wfg)"));
    if (name.isEmpty() || !core)
        return;
    // The core writes on its own thread and reports the outcome itself.
    QMetaObject::invokeMethod(core, "WriteSettingsToWFG", Qt::QueuedConnection, Q_ARG(QString, name));
}

// Checks that the address belongs to a known front end with a serial, asks for the file type, then
// for the file, and hands both to the matching loader. The loaders report through error, which is
// shown in one place at the end.
void CorvaneStimCalibration::Load(quint32 address, QWidget* parent) const
{
    QString error;
    VexaServer* server = mHost->PageServer();
    const quint8 proc = quint8(address >> 24);
    const quint8 mod = server ? quint8(server->FrontEndModuleID(address) & 0xFF) : 0;
    // Without a server mod is just a placeholder; the first half of the test keeps it from being
    // used.
    if (!server || !server->EntityExists(proc, mod)) {
        error = QStringLiteral("Please select a front end in the network browser.");
    } else {
        const QString serial = server->ModuleKnSn(proc, mod);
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
            // Return therefore picks the *.cal file. Both file buttons have the same role, so the
            // choice is told by comparing button pointers, not roles.
            box.setDefaultButton(cal);
            QAbstractButton* chosen = RunBox(box);
            if (chosen == wfg) {
                const QString path = CorvanePrompt::Current()->OpenFileName(
                    parent, QStringLiteral("Select Corvane Configuration File"), QDir::homePath(),
                    QStringLiteral("Configuration Files (*.wfg)"));
                if (!path.isEmpty())
                    LoadFromWFG(serial, path, error);
            } else if (chosen == cal) {
                const QString path = CorvanePrompt::Current()->OpenFileName(
                    parent, QStringLiteral("Select Stim Calibration File"), QDir::homePath(),
                    QStringLiteral("Calibration Files (*.cal)"));
                if (!path.isEmpty())
                    LoadFromCalFile(serial, path, error);
            }
        }
    }
    // Cancelling either dialog leaves error null, so it ends without a warning. The test is for
    // null, not for empty: assigning a message is what marks a failure.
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
    // Stays null when the file has no status packet.
    VexaConfigPacket* status = nullptr;
    QMap<quint16, VexaConfigPacket*> values;
    ~LoadedCalibration()
    {
        FreePkt(status);
        // qAsConst keeps the loop from detaching the map, which would copy it if it were shared.
        for (VexaConfigPacket* v : qAsConst(values))
            FreePkt(v);
    }
};
}  // namespace

// The status and at least one value must be found for this serial, or nothing is sent. LoadPkts
// changes the packets in place but does not take them over; loaded frees them when this method
// returns.
void CorvaneStimCalibration::LoadFromWFG(QString serial, QString path, QString& error) const
{
    LoadedCalibration loaded;
    loaded.status = VexaNetworkConfigHelper::StimCalStatusPkt(path, serial);
    loaded.values = VexaNetworkConfigHelper::StimCalValuePkts(path, serial);
    if (!loaded.status || loaded.values.isEmpty())
        error = QStringLiteral("Error reading stim calibration information for FE [%1]").arg(serial);
    else
        LoadPkts(serial, loaded.status, loaded.values, error);
}

// Without a server both members stay empty, so that case ends in the same message as a file that
// lacks this serial.
void CorvaneStimCalibration::LoadFromCalFile(QString serial, QString path, QString& error) const
{
    LoadedCalibration loaded;
    if (VexaServer* server = mHost->PageServer()) {
        loaded.status = server->StimCalStatusPktFromFile(path, serial);
        loaded.values = server->StimCalValuePktsFromFile(path, serial);
    }
    if (!loaded.status || loaded.values.isEmpty())
        error = QStringLiteral("Could not find stim calibration information for FE [%1]").arg(serial);
    else
        LoadPkts(serial, loaded.status, loaded.values, error);
}

// Matches loaded packets to the live ones of the same serial by property id and size. The live
// list decides what is sent: a value that exists only in the file is ignored. Problems go into
// error, where a later one replaces an earlier one.
void CorvaneStimCalibration::LoadPkts(QString serial, VexaConfigPacket* status,
                                      QMap<quint16, VexaConfigPacket*>& values, QString& error) const
{
    VexaServer* server = mHost->PageServer();
    if (!status || values.isEmpty() || !server)
        return;
    const QMap<QString, const VexaConfigPacket*> liveStatus = server->StimCalStatusPktsSHMEM(255, 255);
    const QMultiMap<QString, const VexaConfigPacket*> liveValues = server->StimCalValuePktsSHMEM(255, 255);
    if (!liveStatus.contains(serial) || !liveValues.contains(serial))
        return;  // not a stim-calibrated front end of this network: left alone

    const auto missing = [&](quint16 id) {
        return QStringLiteral("No calibration info for FE[%1] prop[%2]").arg(serial).arg(id);
    };
    // Taking over the live header means taking over its size: a loaded
    // packet of another size would be sent short or beyond its own bytes.
    const VexaConfigPacket* live = liveStatus.value(serial);
    // The minimum size is tested on the live packet, which is enough for both because their sizes
    // are equal at that point. It keeps SetStatusWord below inside the loaded packet.
    if (!live || PacketBytes(status) != PacketBytes(live) || PacketBytes(live) < kStatusPacketMinBytes) {
        error = missing(live ? PropertyId(live) : PropertyId(status));
        return;
    }
    // The order matters: the header comes from the live packet, then the file's status is replaced
    // by "loading", and only then is the packet sent, ahead of the values.
    std::memcpy(status, live, kAddressBytes);
    SetStatusWord(status, kStatusLoading);
    if (!VexaCache::SendConfigReq(status, Vexa::AddressModeClear))
        error = QStringLiteral("Failed to send stim cal status pkt for FE[%1]").arg(serial);

    QList<const VexaConfigPacket*> liveList = liveValues.values(serial);
    // Sorts by descending id, so 41, 43, 42 are sent as 43, 42, 41.
    std::stable_sort(liveList.begin(), liveList.end(),
                     [](const VexaConfigPacket* a, const VexaConfigPacket* b) { return PropertyId(a) > PropertyId(b); });
    Log(VexaLogger::LOG_DEBUG, QStringLiteral("Loading [%1] stim cal pkts for fe[%2]").arg(liveList.size()).arg(serial),
        "void CorvaneGUI::LoadStimCalPkts(QString, VexaConfigPacket*, QMap<quint16, VexaConfigPacket*>&, QString&)");
    for (int j = 0; j < liveList.size(); ++j) {
        const VexaConfigPacket* liveValue = liveList[j];
        const quint16 id = PropertyId(liveValue);
        VexaConfigPacket* value = values.value(id);
        // A value that is missing or of another size is skipped, and the loop goes on with the
        // rest, so a load can be partial and still report an error.
        if (!value || PacketBytes(value) != PacketBytes(liveValue)) {
            error = missing(id);
            continue;
        }
        std::memcpy(value, liveValue, kAddressBytes);
        // The number in this message is the position in the sorted list, not the property id that
        // the message above gives.
        if (!VexaCache::SendConfigReq(value, Vexa::AddressModeClear))
            error = QStringLiteral("Failed to send stim cal value packet[%1] for FE[%2]").arg(j).arg(serial);
    }
}
