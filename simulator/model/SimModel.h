// The simulated instrument network as loaded from a model file: processors,
// their modules with every property as the wire packet the processor sends
// for it (header bytes left zero; the sender stamps them), the output
// streams with what feeds each signal, and the signal recipes of the
// physical channels. Immutable once loaded; the running simulator copies
// the property packets into its property store.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVector>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

// Deterministic signal of one physical channel, in ADC bits.
struct SimWaveform
{
    struct Sine
    {
        uint32_t step = 0;   // phase advance per tick, 2^32 = one cycle
        uint32_t phase = 0;  // phase at time 0
        int32_t amplitude = 0;
    };
    std::vector<Sine> sines;
    int32_t dc = 0;
    int32_t noise = 0;            // uniform noise in [-noise, noise]
    uint32_t spikeInterval = 0;   // 0: no spikes
    uint32_t spikeOffset = 0;
    int32_t spikeAmplitude = 0;   // trough of unit 1
    uint8_t spikeUnits = 1;
    uint64_t noiseKey = 0;        // derived from the model seed and the channel
};

// Events of a digital-input (NEV legacy) stream.
struct SimDigitalSchedule
{
    uint32_t interval = 0; // 0: no events
    uint32_t offset = 0;
};

struct SimStreamDef
{
    uint8_t number = 0;        // 1-based output stream number
    uint16_t descId = 0;       // property id of its descriptor
    uint8_t dataType = 0;
    uint8_t period = 0;        // ticks per packet (timed streams)
    uint16_t signalCount = 0;
    std::vector<uint16_t> onOffIds;   // per signal; publication switches
    std::vector<int> sources;         // per signal: index into SimModel::waveforms, -1 none
    bool alwaysOn = false;     // sends without a published signal (heartbeat)
    bool lowpass = false;      // continuous content without noise and spikes
    bool hwStatus = false;     // a wireless transceiver's link packets: a counter 0..255, sent while linked
    SimDigitalSchedule digital;
    int packetBytes = -1;      // fixed size of every data packet, -1: sends none
    int spikeChannel = -1;     // spike streams: index into the module's spikeChannels, -1 none
};

// Detection and sorting settings of one spike channel of a processing
// module: entry i of the module's four spike blocks belongs to its i-th
// "Spike" stream counted from the first, and to every other spike stream
// (the previews) fed by the same physical channel.
struct SimSpikeChannelDef
{
    static constexpr const char* kThresholdBlock = "Threshold Values Descriptor Block";
    static constexpr const char* kMirrorBlock = "Threshold Mirror Descriptor Block";
    static constexpr const char* kAutoThresholdBlock = "Auto Threshold Trigger Descriptor Block";
    static constexpr const char* kHoopBlock = "Spike Hoop Set Descriptor Block";

    uint16_t thresholdId = 0;   // float array [low, high] in uV; 0: the module has no such entry
    uint16_t mirrorId = 0;      // Bool
    uint16_t autoId = 0;        // Bool trigger
    uint16_t hoopId = 0;        // hoop set descriptor
    int source = -1;            // index into SimModel::waveforms, -1 none
    float factor = 0.25f;       // uV per ADC bit of its spike stream
};

// An impedance-capable front end: its three impedance properties, found by
// their module-scope descriptors' labels, and its electrode count.
struct SimImpedanceDef
{
    static constexpr const char* kCycleLabel = "Impedance Cycle";
    static constexpr const char* kControlLabel = "Impedance Control";
    static constexpr const char* kMeasurementsLabel = "Impedance Measurements";

    uint16_t cycleId = 0;      // Bool: 1 starts a measurement of the control's records
    uint16_t controlId = 0;    // word array: 4 words per record (channel, frequency, current, cycles)
    uint16_t measId = 0;       // float array: magnitude and phase per record
    int channels = 0;          // physical channels of the front end

    bool Present() const { return cycleId && controlId && measId; }
};

// The wireless transceiver: the status word array it computes, the trigger
// that searches for the implant, and its link-packet stream.
struct SimWirelessDef
{
    static constexpr const char* kStatusLabel = "Implant Status";
    static constexpr const char* kSearchLabel = "Implant Search Trigger";

    uint16_t statusId = 0;
    uint16_t searchId = 0;

    bool Present() const { return statusId && searchId; }
};

// A stimulation-calibrated front end: the status word array of its "Stim
// Calibration" (the first item; the value arrays follow it).
struct SimStimCalDef
{
    static constexpr const char* kLabel = "Stim Calibration";
    static constexpr int kStatusOffset = 28;        // packet byte of the status word (words 0 and 1, little-endian)
    static constexpr uint32_t kCalibrate = 1;       // the request that starts a calibration
    static constexpr uint64_t kCalibrationTicks = 30000;   // how long one takes: a second of the processor's clock

    uint16_t statusId = 0;

    bool Present() const { return statusId != 0; }
};

struct SimModuleDef
{
    static constexpr const char* kRestartLabel = "Restart Opxexec Trigger";

    uint8_t id = 0;
    QString label;
    std::vector<QByteArray> props;   // index = property id
    QHash<QString, uint16_t> names;  // model names of properties ("phys[3]" -> id)
    std::vector<SimStreamDef> streams;
    std::vector<SimSpikeChannelDef> spikeChannels;
    SimImpedanceDef impedance;
    SimWirelessDef wireless;
    SimStimCalDef stimCal;
    uint16_t restartId = 0;          // Bool whose 1 restarts the processor; 0: none
    std::vector<uint16_t> pulses;    // triggers that read 0 again once acknowledged ("pulse" in the model)
    std::vector<uint16_t> readOnly;  // settings no request changes ("readOnly" in the model)

    const SimStreamDef* Stream(uint8_t number) const;
    bool IsPulse(uint16_t id) const;
    bool IsReadOnly(uint16_t id) const;

    // Walks the encoded packets as the suite's cache does: "Block Count"
    // of the module descriptor, then block descriptors 1 to that count.
    uint16_t BlockCount() const;
    // First block descriptor whose items have `type`; false when none.
    bool FindBlock(uint8_t type, uint16_t* first, uint16_t* count) const;
    // The block descriptor labelled exactly `label`; false when none.
    bool FindBlockByLabel(const QByteArray& label, uint16_t* first, uint16_t* count) const;
    // The first block descriptor (packet bytes and size) that `match` accepts.
    bool FindBlockWhere(const std::function<bool(const uint8_t*, int)>& match, uint16_t* first,
                        uint16_t* count) const;
    // The property named by the first module-scope descriptor labelled
    // exactly `label`; 0 when none.
    uint16_t ScopedProperty(const QByteArray& label) const;
    // Descriptor id of output stream s (1-based); 0 when it does not exist.
    uint16_t StreamDescId(uint8_t s) const;
    uint8_t PropType(uint16_t id) const;
};

struct SimProcessorDef
{
    uint8_t id = 0;
    std::vector<SimModuleDef> modules;   // ascending id

    const SimModuleDef* Module(uint8_t id) const;
    SimModuleDef* Module(uint8_t id);
    uint16_t ProcessorDescId() const;    // module 0's type-12 property, 0 if none
};

struct SimModel
{
    QString name;
    uint64_t seed = 0;
    std::vector<SimProcessorDef> processors;   // ascending id
    std::vector<SimWaveform> waveforms;
    QHash<uint32_t, int> waveformByGuid;       // physical channel property GUID -> index

    const SimProcessorDef* Processor(uint8_t id) const;
    SimProcessorDef* Processor(uint8_t id);

    static uint32_t Guid(uint8_t proc, uint8_t mod, uint16_t id)
    {
        return uint32_t(proc) << 24 | uint32_t(mod) << 16 | id;
    }
    static uint32_t StreamGuid(uint8_t proc, uint8_t mod, uint8_t stream)
    {
        return uint32_t(proc) << 24 | uint32_t(mod) << 16 | uint32_t(stream) << 8;
    }
    // A stream GUID as the control port writes it: "p.m.s".
    static QString StreamText(uint32_t streamGuid)
    {
        return QStringLiteral("%1.%2.%3").arg(streamGuid >> 24).arg((streamGuid >> 16) & 0xFF).arg((streamGuid >> 8) & 0xFF);
    }
};

using SimModelPtr = std::shared_ptr<const SimModel>;
