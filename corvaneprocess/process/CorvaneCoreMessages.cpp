// CorvaneCore: the core's own properties and what it does with the requests
// addressed to it and with the messages the applications send.
//
// Application messages come from any local process that can send a datagram
// to the acknowledgement-forward port, so nothing in them is trusted: every
// message is checked for its type's size before a field is read, texts are
// bounded by the packet, and only a sender that holds a slot may act.
#include "CorvaneCore.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <cstddef>
#include <cstring>

#include "CorvaneAppDescriptions.h"
#include "CorvaneAppMessages.h"
#include "CorvaneAppRecord.h"
#include "CorvaneFileSaveServer.h"
#include "CorvaneFocusRecord.h"
#include "CorvaneFunctions.h"
#include "VexaLogger.h"
#include "VexaMasterCatalog.h"
#include "VexaPacket.h"
#include "VexaServer.h"

namespace {

// The core's own properties.
constexpr quint16 kDescriptorId = 0;          // OPERATOR_PROPERTY_PROCESS_DESCRIPTOR
constexpr quint16 kTrialListId = 1;           // OPERATOR_PROPERTY_RECORDING_TRIAL_LIST
constexpr quint8 kDescriptorType = 20;        // VexaOperatorDescriptor
constexpr quint8 kTrialListType = 133;
// 16 head bytes, two 16-bit numbers and three 16-byte texts: 16 + 4 + 48 = 68. GenProps writes the
// last text at offset 52, so a new field must enlarge this.
constexpr int kDescriptorBytes = 68;
constexpr int kTrialListBytes = 84;
constexpr quint8 kTrialDescriptorType = 21;
constexpr quint16 kTrialListEntries = 32;

// Bytes a message of each type needs: head, type and its fixed fields.
constexpr int kMsgHeadBytes = 16;                                        // head + type
constexpr int kSignalMsgBytes = CorvaneAppMessages::SignalMessageBytes;  // 24
constexpr int kClosingMsgBytes = CorvaneAppMessages::ClosingBytes;       // 24
// A launch text needs at least one character after the type.
constexpr int kLaunchTextMinBytes = kMsgHeadBytes + 1;
// 12 head bytes plus the 140 that lie in front of the text; a message with an empty text still
// passes.
constexpr int kLogMsgMinBytes = 12 + int(offsetof(CorvaneLogMessage, text));  // 152

void Log(int level, const QString& msg, const char* where)
{
    VexaCache::RLog(level, msg, QLatin1String(where));
}

// Copies in host byte order; memcpy because the address need not be aligned for a 16-bit store.
void Put16(quint8* at, quint16 v)
{
    std::memcpy(at, &v, 2);
}

// Cuts the text to width - 1 bytes so that a terminating zero remains: a width of 16 keeps 15
// characters. The width must be at least 1. Clearing the field first pads short texts with zeros.
void PutText(quint8* at, int width, const QString& text)
{
    const QByteArray bytes = text.toLatin1().left(width - 1);
    std::memset(at, 0, size_t(width));
    std::memcpy(at, bytes.constData(), size_t(bytes.size()));
}

// Text of at most n bytes up to the first zero, control characters removed:
// an application's log text must not forge log lines or terminal controls.
QString CleanText(const char* text, int n)
{
    // The qMax keeps a negative n from turning into a huge unsigned limit; the bytes need no
    // terminating zero within n.
    const int len = int(Vexa::strnlen(text, unsigned(qMax(0, n))));
    QString s = QString::fromLatin1(text, len);
    s.remove(QRegularExpression(QStringLiteral("[\\x00-\\x1F\\x7F]")));
    return s;
}

} // namespace

// ---------------------------------------------------------------------------
// Own properties

bool CorvaneCore::GenProps()
{
    const quint8 op = mCache->OperatorID();
    VexaPacketHeader header{0, op, 0, 0, 0};
    VexaConfigTarget target{op, 0, 0};

    // The parentheses zero the buffer, so bytes that nothing writes later read as zero and not as
    // old heap contents.
    auto* desc = new quint8[kVexaMaxPacketBytes]();
    InitPropCfgPkt(reinterpret_cast<VexaConfigPacket*>(desc), &header, &target, kDescriptorId, kDescriptorType,
                   kDescriptorBytes, 0);
    auto* list = new quint8[kVexaMaxPacketBytes]();
    InitPropCfgPkt(reinterpret_cast<VexaConfigPacket*>(list), &header, &target, kTrialListId, kTrialListType,
                   kTrialListBytes, 0);
    // When AddProp refuses the packet, the buffer still belongs to this method and is freed here;
    // otherwise it lives on through mProps.
    if (!AddProp(kDescriptorId, reinterpret_cast<VexaConfigPacket*>(desc)))
        delete[] desc;
    if (!AddProp(kTrialListId, reinterpret_cast<VexaConfigPacket*>(list)))
        delete[] list;

    // Looked up again because the local pointer may just have been deleted; the writes must go to
    // the packet that is registered under the id.
    desc = reinterpret_cast<quint8*>(mProps.value(kDescriptorId));
    // Taken after both AddProp calls, so that the count includes the two properties registered
    // above. Properties added later do not change it here.
    Put16(desc + 16, quint16(mProps.size()));
    Put16(desc + 18, 3);
    PutText(desc + 20, 16, QStringLiteral("Velmar"));
    PutText(desc + 36, 16, QStringLiteral("Corvane"));
    PutText(desc + 52, 16, CorvaneVersion());

    list = reinterpret_cast<quint8*>(mProps.value(kTrialListId));
    list[16] = 1;
    list[17] = kTrialDescriptorType;
    Put16(list + 18, kTrialListEntries);
    return true;
}

bool CorvaneCore::HandleConfigReq(VexaConfigPacket* pkt)
{
    if (!pkt)
        return false;
    const quint8 op = mCache->OperatorID();
    // A request may name this processor or no particular one, but the module must match exactly.
    if ((pkt->target.processor != op && pkt->target.processor != kVexaNoEntity) ||
        pkt->target.module != mCache->AppID())
        return false;
    // The file save server sees the request before the core's own lookup, and the answer below
    // does not depend on what it did.
    if (mFileSaveServer && mFileSaveServer->IsRelevantCfg(pkt))
        mFileSaveServer->HandleCfg(pkt);
    const quint16 id = pkt->target.propId;
    VexaConfigPacket* own = mProps.value(id);
    // Only properties below the saver's id range are acknowledged here, and only to another
    // processor; a request that came from this one gets no packet back.
    if (own && id < FirstSaverPropId && pkt->header.processor != op) {
        Log(VexaLogger::LOG_CORE,
            QStringLiteral("Sending ack to request for proc[%1] mod[%2] prop[%3]")
                .arg(pkt->target.processor)
                .arg(pkt->target.module)
                .arg(id),
            Q_FUNC_INFO);
        VexaCache::SendConfigAck(own);
    }
    // The result is true for an id the core does not hold and for id 0, false for its other
    // properties. A request for the trial list, id 1, is thus acknowledged to a remote processor
    // and still returns false.
    if (mProps.isEmpty() || !mProps.contains(id))
        return true;
    return id == 0;
}

// ---------------------------------------------------------------------------
// Application messages

bool CorvaneCore::SenderHoldsSlot(quint8 appID) const
{
    return mApps.Record(appID) != nullptr;
}

// Sorts what arrives on the application port. False means a packet that is malformed, of an
// unknown type, or a heartbeat without a slot; a well-formed message returns true even when its
// sender is refused, since it has been dealt with.
bool CorvaneCore::HandleConfigAck(VexaConfigPacket* pkt)
{
    if (!pkt)
        return false;
    // The header gives its size in words, and all later bounds derive from this byte count.
    const int bytes = pkt->header.size * kVexaWordBytes;
    if (bytes < kVexaQueryBytes)
        return false;
    const quint8 p = pkt->header.processor;
    const quint8 m = pkt->header.module;
    // An application's message names itself as both source and target; anything else is an
    // acknowledgement of another kind.
    if (p != pkt->target.processor || m != pkt->target.module)
        return false;
    // Three words are a head without payload, which serves as a heartbeat. This comes before the
    // property id test, so a heartbeat counts whatever id it carries.
    if (pkt->header.size == 3) {
        CorvaneAppRecord* record = mApps.Record(m);
        if (!record)
            return false;
        record->AddHeartbeat();
        return true;
    }
    // The size test makes sure that the four type bytes exist before they are copied out below.
    if (pkt->target.propId != CorvaneAppMessages::MessagePropId || bytes < kMsgHeadBytes)
        return false;
    auto* event = reinterpret_cast<CorvaneEvent*>(reinterpret_cast<quint8*>(pkt) + kVexaQueryBytes);
    const int payloadBytes = bytes - kVexaQueryBytes;
    quint32 type;
    std::memcpy(&type, &event->type, sizeof type);
    switch (type) {
    case CorvaneAppMessages::FocusRequest:
        if (bytes < kSignalMsgBytes)
            return false;
        // The main program's own views ask for the focus as app id 0.
        if (m != 0 && !SenderHoldsSlot(m)) {
            Log(VexaLogger::LOG_DEBUG, QStringLiteral("Dropped focus request of app id[%1] that holds no slot").arg(m),
                Q_FUNC_INFO);
            return true;
        }
        // The eight focus bytes start right after the type: 16 + 8 = 24, the size tested above.
        CorvaneFocusRecord::Write(mServer->MasterCatalog(), reinterpret_cast<const quint8*>(pkt) + kMsgHeadBytes);
        return true;
    case CorvaneAppMessages::ClosingNotice:
        if (bytes < kClosingMsgBytes)
            return false;
        OnAppCloseMsg(m, reinterpret_cast<CorvaneAppClosingMsg*>(event));
        return true;
    case CorvaneAppMessages::LaunchByText:
    case CorvaneAppMessages::OpenEventViewer:
    case CorvaneAppMessages::OpenGroupViewer:
    case CorvaneAppMessages::OpenRasterViewer:
        // A text launch varies in length and needs 17 bytes; the viewer requests share the focus
        // request's fixed layout and need all 24.
        if (bytes < (type == CorvaneAppMessages::LaunchByText ? kLaunchTextMinBytes : kSignalMsgBytes))
            return false;
        LaunchFromMessage(event, payloadBytes, m, true);
        return true;
    case CorvaneAppMessages::TextMessage:
        return true;
    case CorvaneAppMessages::LogMessage:
        if (bytes < kLogMsgMinBytes)
            return false;
        WriteLogMessage(reinterpret_cast<const CorvaneLogMessage*>(event), payloadBytes, m, true);
        return true;
    default:
        return false;
    }
}

// Turns a request into a program path and arguments, either from its text or by finding a viewer
// for the signal it names. payloadBytes counts from the type field on. With fromMessage false the
// slot test is skipped, as for HandleAppEventLaunchRequest.
void CorvaneCore::LaunchFromMessage(const CorvaneEvent* event, int payloadBytes, quint8 appID, bool fromMessage)
{
    const quint32 type = event->type;
    if (fromMessage && !SenderHoldsSlot(appID)) {
        Log(VexaLogger::LOG_WARNING,
            QStringLiteral("Refused launch request type[%1] of app id[%2] that holds no slot").arg(type).arg(appID),
            Q_FUNC_INFO);
        return;
    }
    QString name;
    QString binPath;
    QStringList args;
    if (type == CorvaneAppMessages::LaunchByText) {
        const QStringList parts = LaunchTextParts(event, payloadBytes);
        // Name and path are both required. Since the text is split at spaces, neither can contain
        // one.
        if (parts.size() < 2)
            return;
        name = parts.at(0);
        binPath = parts.at(1);
        // Everything after the path becomes one argument: "Lens /opt/lens a b" gives the single
        // argument "a b". With nothing after the path, that argument is an empty string.
        args << QStringList(parts.mid(2)).join(QLatin1Char(' '));
        // Only the program of a runnable application, as its description
        // names it, may be started this way.
        const QString canonical = QFileInfo(binPath).canonicalFilePath();
        bool described = false;
        // canonicalFilePath is empty for a file that does not exist. Without this test it would
        // equal the empty bin_path of an application listed without an executable.
        if (!canonical.isEmpty()) {
            const QList<QDomDocument> apps = RunnableApps();
            for (const QDomDocument& doc : apps)
                if (CorvaneAppDescriptions::ElementText(doc, QStringLiteral("bin_path")) == canonical)
                    described = true;
        }
        if (!described) {
            Log(VexaLogger::LOG_WARNING,
                QStringLiteral("Refused launch request of app id[%1]: [%2] is not the program of a runnable application")
                    .arg(appID)
                    .arg(binPath),
                Q_FUNC_INFO);
            return;
        }
    } else {
        if (!CorvaneAppDescriptions::FindAppForTask(mAppsDirPath, event, name, binPath, args))
            return;
    }
    // Matters for the viewer branch only; the text branch has already returned unless its path
    // matched a described program.
    if (!binPath.isEmpty())
        HandleAppLaunchRequest(name, binPath, args);
}

// Without a record, a message from the port is dropped, while one handed over by a direct caller
// is logged under the name "Unknown".
void CorvaneCore::WriteLogMessage(const CorvaneLogMessage* msg, int payloadBytes, quint8 appID, bool fromMessage)
{
    CorvaneAppRecord* record = mApps.Record(appID);
    if (!record && fromMessage) {
        Log(VexaLogger::LOG_DEBUG, QStringLiteral("Dropped log message of app id[%1] that holds no slot").arg(appID),
            Q_FUNC_INFO);
        return;
    }
    QString method;
    int level = 0;
    const QString text = LogMessageText(msg, payloadBytes, &method, &level);
    VexaLogger::Log(mCache->AppID(), level, text,
                    QStringLiteral("[%1]%2").arg(record ? record->Name() : QStringLiteral("Unknown"), method), false);
}

QStringList CorvaneCore::LaunchTextParts(const CorvaneEvent* event, int payloadBytes)
{
    if (!event)
        return QStringList();
    // The text begins after the four type bytes and ends at the packet's end or the field's end,
    // whichever is first: a 17-byte packet has a payload of 5 and so 1 byte of text.
    const int textBytes = qMin(payloadBytes - int(sizeof(quint32)), int(sizeof event->text));
    const int len = int(Vexa::strnlen(event->text, unsigned(qMax(0, textBytes))));
    return QString::fromLatin1(event->text, len).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// Leaves method and level untouched when the message is null or too short, so callers must
// initialise them.
QString CorvaneCore::LogMessageText(const CorvaneLogMessage* msg, int payloadBytes, QString* method, int* level)
{
    if (!msg || payloadBytes < int(offsetof(CorvaneLogMessage, text)))
        return QString();
    quint32 lvl;
    quint32 length;
    std::memcpy(&lvl, &msg->level, sizeof lvl);
    std::memcpy(&length, &msg->length, sizeof length);
    // Compared as unsigned, so an oversized level becomes LOG_DEV and cannot turn negative in the
    // cast.
    if (level)
        *level = int(qMin(lvl, quint32(VexaLogger::LOG_DEV)));
    if (method)
        *method = CleanText(msg->method, int(sizeof msg->method));
    const int room = qMin(payloadBytes - int(offsetof(CorvaneLogMessage, text)), int(sizeof msg->text));
    // The stated length can only shorten the text. A 160-byte packet has a payload of 148 and 148
    // - 140 = 8 bytes of room, so a length of 500 still reads 8.
    const int textBytes = int(qMin(quint32(qMax(0, room)), length));
    return CleanText(msg->text, textBytes);
}

// ---------------------------------------------------------------------------
// The message slots, for callers that hold a whole record

void CorvaneCore::HandleAppEventLaunchRequest(CorvaneEvent* event)
{
    // The caller holds a whole record, so its full size is the payload and only the text field
    // itself bounds the text.
    if (event)
        LaunchFromMessage(event, int(sizeof(CorvaneEvent)), 0, false);
}

void CorvaneCore::HandleAppEventSignalFocusIn(CorvaneSignalFocusIn* focus)
{
    // Skips the type, so that Write gets the same eight bytes as in HandleConfigAck.
    if (focus)
        CorvaneFocusRecord::Write(mServer->MasterCatalog(), reinterpret_cast<const quint8*>(focus) + sizeof(quint32));
}

void CorvaneCore::HandleAppMessage(CorvaneAppMessage*, quint8) {}

void CorvaneCore::HandleAppMessage(CorvaneAppMessage* msg)
{
    HandleAppMessage(msg, 0);
}

void CorvaneCore::HandleLogMessage(CorvaneLogMessage* msg, quint8 appID)
{
    if (msg)
        WriteLogMessage(msg, int(sizeof(CorvaneLogMessage)), appID, false);
}

void CorvaneCore::HandleLogMessage(CorvaneLogMessage* msg)
{
    HandleLogMessage(msg, 0);
}
