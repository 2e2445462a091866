// The impedance checker's result intake over outside input: a front end's
// "Impedance Control" as the cache holds it after the trigger and a series
// of "Impedance Measurements" packets, each any length with any length
// field, the buffer beyond each packet holding an earlier packet's bytes.
//
// Layout of the input: byte 0 the tests sent; then the control packet (its
// size byte first, up to 1020 bytes); then measurement packets, each a byte
// of its size in words followed by its bytes from packet byte 1.
//
// Checks: never more results than were sent or than the control names,
// each taken once and in order; every stored result is the magnitude and
// phase of its record, read from inside its packet; pins the control names
// without a test take nothing.
#include "../ModelHeapCache.h"
#include "ImpedanceChecker.h"
#include "ImpedanceResultIntake.h"
#include "ImpedanceTestSet.h"
#include "VexaPacket.h"

#include <QCoreApplication>
#include <QHash>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr quint32 kFe = 0x01020300;
constexpr quint8 kStale = 0xA5;

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

void Quiet(QtMsgType, const QMessageLogContext&, const QString&)
{
}

// The set needs a cache; the intake reads none.
ModelHeapCache* gCache = nullptr;

void Run(const uint8_t* data, size_t size)
{
    if (size < 2)
        return;
    size_t at = 0;
    const int sent = data[at++] % (ImpedanceChecker::MaxTestsPerFrontEnd + 2);
    quint8 control[ImpedanceResultIntake::PacketBufferBytes] = {};
    const size_t controlBytes = qMin<size_t>(size - at, size_t(data[at]) * kVexaWordBytes);
    std::memcpy(control, data + at, controlBytes);
    at += controlBytes;

    // Every pin byte but multiples of 3 has a test.
    ImpedanceTestSet set(gCache);
    for (unsigned int pin = 0; pin < 256; ++pin) {
        if (pin % 3)
            set.AddTestUnProtected(kFe | pin, 0, 0, 1);
    }
    Check(set.Lock(0));

    ImpedanceResultIntake intake(kFe, sent, control);
    const int records = ImpedanceResultIntake::ControlRecords(control);
    Check(records == 0 ||
        ImpedanceResultIntake::ControlRecordsOffset + records * ImpedanceResultIntake::ControlRecordBytes <=
            control[0] * kVexaWordBytes);
    Check(intake.Expected() == qMax(0, qMin(sent, records)));

    const std::atomic<bool> keepGoing{true};
    quint8 values[ImpedanceResultIntake::PacketBufferBytes];
    std::memset(values, kStale, sizeof values);
    while (at < size) {
        const int words = data[at];
        const size_t bytes = qMin<size_t>(size - at, size_t(words) * kVexaWordBytes);
        std::memcpy(values, data + at, bytes);
        at += qMax<size_t>(bytes, 1);
        // What lies beyond the packet is an earlier packet's.
        std::memset(values + words * kVexaWordBytes, kStale, sizeof values - size_t(words) * kVexaWordBytes);
        std::memset(values + bytes, 0, size_t(words) * kVexaWordBytes - bytes);
        values[0] = quint8(words);

        const int from = intake.Taken();
        const bool hasNew = intake.HasNew(values);
        const int taken = intake.Take(&set, values, keepGoing);
        Check(taken >= 0 && intake.Taken() == from + taken && intake.Taken() <= intake.Expected());
        Check(hasNew == (taken > 0));
        // The last record of a pin wins.
        QHash<quint32, int> last;
        for (int i = from; i < intake.Taken(); ++i) {
            Check(ImpedanceResultIntake::ValuesOffset + (i + 1) * ImpedanceResultIntake::ValueRecordBytes <=
                words * kVexaWordBytes);
            last.insert(ImpedanceResultIntake::RecordPin(kFe, control, i), i);
        }
        for (auto it = last.cbegin(); it != last.cend(); ++it) {
            const ImpedanceTest* test = set.Test(it.key());
            Check((it.key() & 0xFF) % 3 ? test != nullptr : test == nullptr);
            if (!test)
                continue;
            const quint8* result =
                values + ImpedanceResultIntake::ValuesOffset + ImpedanceResultIntake::ValueRecordBytes * it.value();
            Check(test->hasResult && std::memcmp(&test->magnitude, result, 4) == 0 &&
                std::memcmp(&test->phase, result + 4, 4) == 0);
        }
    }
    Check(set.UnLock());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    qInstallMessageHandler(Quiet);
    gCache = new ModelHeapCache;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Run(data, size);
    return 0;
}
