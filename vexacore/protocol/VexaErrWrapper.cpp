/*
 * Decodes front end and processor error records into values, identity strings and readable
 * reports. Each entry point that takes a raw record first passes it through Whole, and only then
 * reads fields or calls TextBytes, which relies on that check. The text reports, from a record or
 * from a stored object, all end in ToStrBase, which asks the optional cache for a port name.
 */
#include "VexaErrWrapper.h"

#include "VexaCache.h"
#include "VexaLogger.h"

#include <algorithm>

// Indexed by error type, so the order must match the type numbers; TypeLabel guards the range with
// the same count of 8.
const char* const VexaErrTypeLbls[8] = {
    "Unknown", "Digital Front End Trip", "Analog Front End Trip", "Front End Power Trip",
    "Front End Bus Trip", "Front End CRC Err", "2-Processor Sync Error",
    "Missing Stimulation Lookup Table"};

static_assert(offsetof(VexaErrorMessage, text) == VexaErrWrapper::kFixedBytes,
              "error text follows the fixed fields");

namespace {

// A record that holds its fixed fields; one log line otherwise.
bool Whole(const VexaErrorMessage* record, int recordBytes, const char* where)
{
    // A null record is refused without a log line; only a short one is logged.
    if (!record)
        return false;
    if (recordBytes >= VexaErrWrapper::kFixedBytes)
        return true;
    VexaLogger::LogError(QString("Error message record of [%1] bytes is shorter than its [%2] "
                                 "bytes of fields")
                             .arg(recordBytes)
                             .arg(VexaErrWrapper::kFixedBytes),
                         where, false);
    return false;
}

// Text bytes that lie inside the packet.
int TextBytes(const VexaErrorMessage* record, int recordBytes)
{
    // Call only after Whole has passed, or the difference could be negative. A record claiming 50
    // text bytes with only 30 behind its fixed fields yields 30.
    return std::min<int>(record->textLength, recordBytes - VexaErrWrapper::kFixedBytes);
}

} // namespace

VexaErrWrapper::VexaErrWrapper() = default;

VexaErrWrapper::VexaErrWrapper(const VexaErrorMessage* record, int recordBytes,
                               unsigned char processor)
{
    // A refused record leaves the members at their initial values; the constructor does not throw.
    if (!Whole(record, recordBytes, Q_FUNC_INFO))
        return;
    mType = record->errorType;
    mTime = record->time;
    mProc = processor;
    mModule = record->module;
    mPort = record->port;
    mSlot = record->slot;
    const int n = TextBytes(record, recordBytes);
    if (n < record->textLength)
        VexaLogger::LogWarning(QString("Error message text of [%1] bytes runs past its packet; "
                                       "kept its first [%2]")
                                   .arg(record->textLength)
                                   .arg(n),
                               Q_FUNC_INFO, false);
    // Every character of the text, zero bytes included.
    mMsg = QString::fromLatin1(record->text, n);
}

VexaErrWrapper::VexaErrWrapper(unsigned int type, unsigned int time, unsigned char processor,
                               unsigned char module, unsigned char port, unsigned char slot,
                               QString message)
    : mType(type)
    , mTime(time)
    , mProc(processor)
    , mModule(module)
    , mPort(port)
    , mSlot(slot)
    , mMsg(message)
{
}

VexaErrWrapper::~VexaErrWrapper() = default;

bool VexaErrWrapper::IsFatal(unsigned int type)
{
    // Any other type, including a number outside the label table, counts as not fatal.
    return type == ProcessorSyncError || type == MissingStimLookupTable;
}

const char* VexaErrWrapper::TypeLabel(unsigned int type)
{
    return type < 8 ? VexaErrTypeLbls[type] : VexaErrTypeLbls[Unknown];
}

// Joins the six numbers in the order of the parameters, for example "4_120000_1_2_0_3". The
// message takes no part, so two errors that differ only in text share one id.
QString VexaErrWrapper::Uid(unsigned int type, unsigned int time, unsigned char processor,
                            unsigned char module, unsigned char port, unsigned char slot)
{
    return QString("%1_%2_%3_%4_%5_%6")
        .arg(type)
        .arg(time)
        .arg(processor)
        .arg(module)
        .arg(port)
        .arg(slot);
}

QString VexaErrWrapper::Uid(const VexaErrorMessage* record, int recordBytes,
                            unsigned char processor)
{
    if (!Whole(record, recordBytes, Q_FUNC_INFO))
        return QString();
    return Uid(record->errorType, record->time, processor, record->module, record->port,
               record->slot);
}

QString VexaErrWrapper::Msg(const VexaErrorMessage* record, int recordBytes)
{
    // Callers get this fixed text instead of an empty one, so a refused record can be told from an
    // empty message.
    if (!Whole(record, recordBytes, Q_FUNC_INFO))
        return QString("Invalid Arg");
    const int n = TextBytes(record, recordBytes);
    // Stops at the first zero byte, unlike the constructor, which keeps the bytes after it. The
    // same record can therefore give a longer message through an object than through this call.
    return QString::fromLatin1(record->text, int(Vexa::strnlen(record->text, unsigned(n))));
}

// Compares the same six fields that make up Uid and leaves the message out.
bool VexaErrWrapper::operator==(const VexaErrWrapper& other) const
{
    return mType == other.mType && mTime == other.mTime && mProc == other.mProc
        && mModule == other.mModule && mPort == other.mPort && mSlot == other.mSlot;
}

// Finds the port name in steps: the cache's own label, then the processor's descriptor, then the
// port number counted from one, so port 0 without a name shows as 1. A null cache goes straight to
// the number.
QString VexaErrWrapper::ToStrBase(unsigned int type, unsigned int time, unsigned char processor,
                                  unsigned char module, unsigned char port, unsigned char slot,
                                  QString message, const VexaCache* cache)
{
    QString portText;
    if (cache) {
        portText = cache->PortLabel(processor, port);
        // A processor without a catalog may still have sent its descriptor.
        unsigned char buf[kVexaMaxPacketBytes];
        auto* pkt = reinterpret_cast<VexaConfigPacket*>(buf);
        // The order of the tests matters: buf is uninitialised until ProcDescLOCAL succeeds, so
        // its size byte may be read only after that. A descriptor shorter than its type's minimum
        // is passed over.
        if (portText.isEmpty() && cache->ProcDescLOCAL(processor, pkt) &&
            VexaPacketBytes(&pkt->header) >= Vexa::MinPacketBytes(Vexa::TypeProcessorDesc))
            portText = VexaCache::PortLabel(reinterpret_cast<const VexaProcessorDesc*>(&pkt->property), port);
    }
    if (portText.isEmpty())
        portText = QString::number(port + 1);
    // All seven texts go into one arg call, which replaces them in a single pass, so a "%1" inside
    // the message stays as written. Module and slot show "-" for 255; otherwise the slot is
    // counted from one (0 shows as 1), while the module is shown as it is.
    return QString("Error Type: [%1]\n- - - - - - - - - - -\n Processor: [%2]\n    Module: [%3]\n"
                   "      Port: [%4]\n Front End: [%5]\n     Clock: [%6]\n- - - - - - - - - - -\n"
                   " [Message]: %7\n")
        .arg(QString::fromLatin1(TypeLabel(type)), QString::number(processor),
             module == 255 ? QString("-") : QString::number(module), portText,
             slot == 255 ? QString("-") : QString::number(slot + 1), QString::number(time), message);
}

QString VexaErrWrapper::ToStr(const VexaErrWrapper* error, const VexaCache* cache)
{
    // The static form accepts null and answers with a text, so a caller may pass a pointer it has
    // not tested.
    if (!error)
        return QString("Argument is not a valid VexaErrWrapper");
    return ToStrBase(error->mType, error->mTime, error->mProc, error->mModule, error->mPort, error->mSlot,
                     error->mMsg, cache);
}

QString VexaErrWrapper::ToStr(const VexaCache* cache) const
{
    return ToStr(this, cache);
}

QString VexaErrWrapper::ToStr(const VexaErrorMessage* record, int recordBytes, unsigned char processor,
                              const VexaCache* cache)
{
    if (!Whole(record, recordBytes, Q_FUNC_INFO))
        return QString("Argument is not a valid VexaErrorMessage");
    // The message comes from Msg and so ends at its first zero byte, whereas the object form
    // prints the stored text whole.
    return ToStrBase(record->errorType, record->time, processor, record->module, record->port, record->slot,
                     Msg(record, recordBytes), cache);
}
