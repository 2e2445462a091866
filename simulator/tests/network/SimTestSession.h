// A simulator on its own threads with a paused clock and the cache server's
// end of the wire (a UDP socket on port 2046): change requests built from
// the stored packets, their acknowledgements, and the clock moved on by
// command until everything stamped up to the new time has arrived.
#pragma once

#include "SimTestPeer.h"
#include "Simulator.h"

#include <QJsonObject>
#include <QString>

#include <functional>
#include <memory>

class SimTestSession
{
public:
    // False (with the reason) when the simulator does not start.
    bool Start(const QString& model, uint64_t seed = 0, QString* error = nullptr);

    Simulator& Sim() { return *mSim; }
    SimTestPeer& Peer() { return mPeer; }
    const SimTestPeer& Peer() const { return mPeer; }
    const SimModuleDef& Module(uint8_t mod) const { return *mSim->Model()->Processor(1)->Module(mod); }
    uint16_t Id(uint8_t mod, const QString& name) const { return Module(mod).names.value(name); }
    QJsonObject Run(const QString& command);

    // Config packets of property (mod, id) received so far, in order.
    std::vector<SimTestPeer::Packet> Acks(uint8_t mod, uint16_t id) const;
    // Sends the stored packet of (mod, id), edited, as a request (property
    // part only, as the suite sends it) and waits for `answers` more
    // packets of that property; returns the newest.
    SimTestPeer::Packet Request(uint8_t mod, uint16_t id, const std::function<void(uint8_t*)>& edit,
                                size_t answers = 1);
    // The clock moves `ticks` on; returns once the heartbeat stamped at the
    // new time arrived (`ticks` a multiple of the heartbeat's 150).
    bool Advance(uint32_t ticks);
    // The window of the last Advance: (From(), To()].
    uint32_t From() const { return mFrom; }
    uint32_t To() const { return mTo; }

private:
    std::unique_ptr<Simulator> mSim;
    SimTestPeer mPeer;
    uint32_t mFrom = 0, mTo = 0;
};
