// The processor's live property values: a copy of every property packet of
// the model, changed by change requests within each type's limits, and
// handed out stamped for acknowledgements and query answers. Every packet
// sent for a property carries a time strictly later than the one sent
// before it, even within one clock tick. Thread-safe.
//
// Beyond storing, the processor acts on some properties; each concern has
// its own source file: spike thresholds (SimPropertyStoreSpikes.cpp), and
// the front ends' impedance measurements, stimulation calibration and
// wireless link (SimPropertyStoreFrontEnds.cpp).
#pragma once

#include "SimImpedance.h"
#include "SimModel.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

class SimPropertyStore
{
public:
    struct Change
    {
        bool found = false;    // the target property exists
        bool applied = false;  // false: refused, acknowledged with the old value
        QString reason;
        QByteArray ack;        // stamped stored packet
        std::vector<QByteArray> also;   // other properties the change moved, stamped, sent after the ack
        bool restart = false;  // the restart trigger was set: the processor reboots once the ack is out
    };

    struct ActiveStream
    {
        uint8_t proc;
        const SimModuleDef* module;
        const SimStreamDef* stream;
    };

    // Copies every packet of the model and forgets the acknowledgement times.
    void Load(SimModelPtr model);
    SimModelPtr Model() const;

    // One change request packet (4 words or more) for processor `proc`.
    Change ApplyChange(uint8_t proc, const uint8_t* req, int bytes, uint64_t now);

    // Stamped copies of what a query targets; module 255 means every module
    // and property 0xFFFF every property. Returns the number appended.
    int Answer(uint8_t proc, uint8_t mod, uint16_t id, uint64_t now, std::vector<QByteArray>* out);

    QByteArray Stored(uint8_t proc, uint8_t mod, uint16_t id) const;
    QByteArray Stamped(uint8_t proc, uint8_t mod, uint16_t id, uint64_t now);

    // Edits made from the control port; each returns the stamped packet to
    // announce, empty when the target does not exist.
    QByteArray SetSync(uint8_t proc, int active, int role, int errors, uint64_t now);
    QByteArray SetHardwareError(uint8_t proc, int mod, bool on, uint64_t now);
    QByteArray SetSoftwareVersion(uint8_t proc, uint8_t mod, const QByteArray& version, uint64_t now);

    // The clock jumped or was set: acknowledgement times are forgotten,
    // impedance measurements end and calibrations under way finish at the
    // next step.
    void ClearAckTimes();

    // Impedance results and calibrations that came due by `now`: each
    // measured record is announced on its own, as its front end's
    // measurements grow; a finished calibration writes the wall-clock time
    // into its status. Returns (processor, stamped packet) pairs.
    std::vector<std::pair<uint8_t, QByteArray>> TakeDue(uint64_t now);
    // Paces impedance measurements at one tick per record.
    void SetFastImpedance(bool fast);
    // The wireless transceiver (proc, mod) is linked at `now`.
    bool LinkUp(uint8_t proc, uint8_t mod, uint64_t now) const;

    // Streams that send now: always-on ones and those with a published signal.
    std::vector<ActiveStream> ActiveStreams(SimModelPtr* model) const;
    // Raised whenever the set of active streams may have changed.
    uint64_t Version() const { return mVersion.load(); }
    // Raised whenever a float array or a hoop set changed (thresholds and
    // spike sorting may have changed).
    uint64_t DetectionVersion() const { return mDetectVersion.load(); }

private:
    using Props = std::vector<QByteArray>;
    Props* ModuleProps(uint8_t proc, uint8_t mod);
    const Props* ModuleProps(uint8_t proc, uint8_t mod) const;
    QByteArray StampLocked(uint8_t proc, uint8_t mod, uint16_t id, uint64_t now);
    bool Apply(uint8_t proc, uint8_t mod, Props& props, uint16_t id, const uint8_t* req, int bytes,
               QString* reason);
    bool IsOnOff(uint8_t proc, uint8_t mod, uint16_t id) const;
    const SimModuleDef* ModuleDef(uint8_t proc, uint8_t mod) const;
    // Refusals decided before a request is applied; empty when none.
    QString Refusal(const SimModuleDef& m, uint16_t id) const;
    // The stored packet brought up to date before it is sent (the
    // transceiver's status is computed, not stored).
    void Refresh(uint8_t proc, uint8_t mod, uint16_t id, uint64_t now);
    // After an applied change, before and after its acknowledgement.
    bool Check(uint8_t proc, uint8_t mod, Props& props, uint16_t id, QString* reason) const;
    void Act(uint8_t proc, uint8_t mod, Props& props, uint16_t id, const QByteArray& before, uint64_t now);
    void ActAfterAck(uint8_t proc, uint8_t mod, Props& props, uint16_t id, uint64_t now, Change* c);
    // A Bool of the front ends set or cleared: the implant search, the
    // impedance cycle.
    void ActOnTrigger(uint8_t proc, uint8_t mod, Props& props, uint16_t id, uint64_t now);
    // Ends every impedance measurement; the cycles read 0 (not announced).
    void EndImpedanceRuns();
    // A request to a stimulation calibration status: any status ends a
    // calibration under way, 1 starts one.
    void StartCalibration(uint8_t proc, uint8_t mod, const Props& props, uint16_t id, uint64_t now);
    void TakeDueCalibrations(uint64_t now, std::vector<std::pair<uint8_t, QByteArray>>* out);
    // What a processing module does beyond storing a change to one of its
    // spike channels' properties: mirroring, before the acknowledgement;
    // the auto-threshold trigger, after it.
    void MirrorThresholds(uint8_t proc, uint8_t mod, Props& props, uint16_t id, const QByteArray& before);
    void FireAutoThreshold(uint8_t proc, uint8_t mod, Props& props, uint16_t id, uint64_t now, Change* c);
    const SimSpikeChannelDef* SpikeChannel(uint8_t proc, uint8_t mod, uint16_t id) const;

    mutable std::mutex mMutex;
    SimModelPtr mModel;
    std::map<uint16_t, Props> mProps;                  // key proc << 8 | mod
    std::unordered_map<uint32_t, uint64_t> mLastSent;  // property GUID -> last time stamped
    std::atomic<uint64_t> mVersion{0};
    std::atomic<uint64_t> mDetectVersion{0};

    struct ImpedanceRun
    {
        uint8_t proc = 0, mod = 0;
        std::vector<SimImpedance::Record> records;
        std::vector<uint64_t> due;   // completion time of each record
        size_t done = 0;
    };
    std::vector<ImpedanceRun> mRuns;
    bool mFastImpedance = false;
    std::map<uint16_t, uint64_t> mSearchStart;   // key proc << 8 | mod: when the implant search began
    std::map<uint16_t, uint64_t> mCalibrations;  // key proc << 8 | mod: when its calibration finishes
};
