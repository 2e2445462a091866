// The application messages: the only packets an application program sends
// to the core process object of the main program. Each is a config packet
// whose header and target both name the operator (processor) and the sending
// application (module), sent unchanged to the acknowledgement-forward port,
// where the main program's server stores it in master ring 3. A message has
// property id 0xFFFF and a 32-bit type at byte 12 (the CorvaneEvent record);
// the heartbeat is the bare 12-byte head with property id 0.
//
// The builders fill every byte of the packet in the caller's buffer (at
// least MaxBytes) and return its length; nothing here sends.
#pragma once

#include <QString>
#include <QtGlobal>

#include <cstddef>

#pragma pack(push, 1)

// From byte 12 of every message: the type, then the type's payload.
struct CorvaneEvent
{
    quint32 type;
    char text[1004];  // type 6: NUL-terminated launch text
};

// Type 2 (and 7, 8, 9): a signal and its source property.
struct CorvaneSignalFocusIn
{
    quint32 type;
    quint8 sigProc;
    quint8 sigModule;
    quint8 sigStream;
    quint8 sigIndex;
    quint8 srcProc;
    quint8 srcModule;
    quint16 srcPropId;
};

// Type 5: the closing notice.
struct CorvaneAppClosingMsg
{
    quint32 type;
    qint32 status;  // CorvaneAppMessages::Closing*
    char text[4];   // strncpy semantics: "RS" asks for a restart
};

// Type 10: a text message.
struct CorvaneAppMessage
{
    quint32 type;
    quint32 length;  // characters kept, at most 512
    char text[512];  // NUL at text[min(length, 511)]
};

// Type 11: a log message.
struct CorvaneLogMessage
{
    quint32 type;
    quint32 level;
    quint32 length;
    char method[128];
    char text[868];
};

#pragma pack(pop)

static_assert(sizeof(CorvaneSignalFocusIn) == 12, "focus record");
static_assert(sizeof(CorvaneAppClosingMsg) == 12, "closing record");
static_assert(sizeof(CorvaneAppMessage) == 520, "text record");
static_assert(offsetof(CorvaneLogMessage, text) == 140, "log record");

class CorvaneAppMessages
{
public:
    enum Type : quint32
    {
        FocusRequest = 2,
        ClosingNotice = 5,
        LaunchByText = 6,
        OpenEventViewer = 7,
        OpenGroupViewer = 8,
        OpenRasterViewer = 9,
        TextMessage = 10,
        LogMessage = 11
    };
    enum ClosingStatus : qint32
    {
        ClosingRefused = 0,
        Closing = 1,
        Closed = 2
    };
    static constexpr quint16 MessagePropId = 0xFFFF;
    static constexpr int HeartbeatBytes = 12;
    static constexpr int SignalMessageBytes = 24;  // types 2, 7, 8, 9
    static constexpr int ClosingBytes = 24;
    static constexpr int TextMessageBytes = 532;
    static constexpr int MaxTextChars = 512;
    static constexpr int MaxBytes = 1020;
    // The restart request of a closed notice.
    static const char RestartText[];  // "RS"

    // The 12-byte head: size, header (operator, application, stream 0,
    // time) and target (operator, application, property id).
    static void FillHead(quint8* buf, int bytes, quint8 operatorId, quint8 appId, quint32 time,
                         quint16 propId);

    static int Heartbeat(quint8* buf, quint8 operatorId, quint8 appId, quint32 elapsedMsec);
    // Types 2, 7, 8 and 9: the signal GUID's four bytes most significant
    // first, then the source's processor, module and 16-bit property id.
    static int SignalMessage(quint8* buf, quint32 type, quint8 operatorId, quint8 appId, quint32 time,
                             quint32 signalGUID, quint32 sourcePropGUID);
    // At most the first four bytes of the text, as ASCII, NUL-padded.
    static int ClosingMsg(quint8* buf, quint8 operatorId, quint8 appId, quint32 time, qint32 status,
                       const QString& text);
    // Type 10, always 133 words; time 0.
    static int Text(quint8* buf, quint8 operatorId, quint8 appId, const QString& text);
};
