// One instrument error message as a value: error type, processor clock time,
// processor, module, port, front-end slot and message text. The cache keeps
// them in its error table under their key text (Uid).
//
// A record (VexaErrorMessage, from packet byte 12 of a type 31 packet) is
// always read with the number of record bytes that the packet really holds
// (packet bytes - 12): a record shorter than its fixed fields is refused, and
// the text never runs past the packet whatever its length field says.
#pragma once

#include "VexaPropertyRecords.h"

#include <QString>

class VexaCache;

class VexaErrWrapper
{
public:
    enum ErrorType : quint32
    {
        Unknown = 0,
        DigitalFrontEndTrip = 1,
        AnalogFrontEndTrip = 2,
        FrontEndPowerTrip = 3,
        FrontEndBusTrip = 4,
        FrontEndCrcErr = 5,
        ProcessorSyncError = 6,        // fatal
        MissingStimLookupTable = 7     // fatal
    };

    // Bytes of a record before its text.
    static constexpr int kFixedBytes = 20;

    VexaErrWrapper();
    // Fields from the record, the processor from the argument, the message
    // as exactly the text length's characters (cut at the packet's end). A
    // null or refused record gives zero fields and an empty message.
    VexaErrWrapper(const VexaErrorMessage* record, int recordBytes, unsigned char processor);
    VexaErrWrapper(unsigned int type, unsigned int time, unsigned char processor,
                   unsigned char module, unsigned char port, unsigned char slot, QString message);
    VexaErrWrapper(const VexaErrWrapper& other) = default;
    VexaErrWrapper& operator=(const VexaErrWrapper& other) = default;
    virtual ~VexaErrWrapper();

    quint32 Type() const { return mType; }
    quint32 Time() const { return mTime; }
    quint8 Proc() const { return mProc; }
    quint8 Module() const { return mModule; }
    quint8 Port() const { return mPort; }
    quint8 Slot() const { return mSlot; }
    QString Msg() const { return mMsg; }

    bool IsFatal() const { return IsFatal(mType); }
    static bool IsFatal(unsigned int type);

    // The error type's label; "Unknown" above 7.
    static const char* TypeLabel(unsigned int type);

    // "type_time_processor_module_port_slot" in decimal.
    static QString Uid(unsigned int type, unsigned int time, unsigned char processor,
                       unsigned char module, unsigned char port, unsigned char slot);
    // The same from a record; the empty text for a null or refused record.
    static QString Uid(const VexaErrorMessage* record, int recordBytes, unsigned char processor);

    // The record's message cut at its first zero byte within its text length
    // (and within the packet); "Invalid Arg" for a null or refused record.
    static QString Msg(const VexaErrorMessage* record, int recordBytes);

    // The multi-line text shown to people and written to the logs: error
    // type, processor, module ("-" for 255), port (by its label when a cache
    // knows it, else port + 1), front end (slot + 1, "-" for 255), clock and
    // message.
    static QString ToStrBase(unsigned int type, unsigned int time, unsigned char processor,
                             unsigned char module, unsigned char port, unsigned char slot,
                             QString message, const VexaCache* cache);
    static QString ToStr(const VexaErrWrapper* error, const VexaCache* cache);
    QString ToStr(const VexaCache* cache) const;
    // From a record of recordBytes bytes (packet bytes - 12).
    static QString ToStr(const VexaErrorMessage* record, int recordBytes, unsigned char processor,
                         const VexaCache* cache);

    // Equal when all fields but the message are.
    bool operator==(const VexaErrWrapper& other) const;
    bool operator!=(const VexaErrWrapper& other) const { return !(*this == other); }

private:
    quint32 mType = 0;
    quint32 mTime = 0;
    quint8 mProc = 0;
    quint8 mModule = 0;
    quint8 mPort = 0;
    quint8 mSlot = 0;
    QString mMsg;
};

extern const char* const VexaErrTypeLbls[8];
