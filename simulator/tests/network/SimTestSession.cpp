/*
 * Runs a simulator whose clock moves only on command and watches its traffic through a peer
 * socket. Start comes first, because it creates the simulator that Run, Request and Advance use.
 * Request and Advance each trigger something and then wait, with a time limit, until the packets
 * collected by the peer hold the answer.
 */
#include "SimTestSession.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

using Packets = std::vector<SimTestPeer::Packet>;

bool SimTestSession::Start(const QString& model, uint64_t seed, QString* error)
{
    Simulator::Config cfg;
    cfg.model = model;
    cfg.controlPort = -1;
    cfg.startPaused = true;
    cfg.seed = seed;
    mSim = std::make_unique<Simulator>(cfg);
    QString e;
    // The peer listens before the simulator starts, so its first packets find an open socket. If
    // listening fails, the simulator is not started and the error text stays empty.
    const bool ok = mPeer.ListenUdp(0, 2046) && mSim->Start(&e);
    if (error)
        *error = e;
    return ok;
}

QJsonObject SimTestSession::Run(const QString& command)
{
    return QJsonDocument::fromJson(mSim->Execute(command)).object();
}

Packets SimTestSession::Acks(uint8_t mod, uint16_t id) const
{
    Packets out;
    for (const SimTestPeer::Packet& p : mPeer.Packets())
        if (p.IsConfig() && p.Mod() == mod && p.Id() == id)
            out.push_back(p);
    return out;
}

SimTestPeer::Packet SimTestSession::Request(uint8_t mod, uint16_t id, const std::function<void(uint8_t*)>& edit,
                                            size_t answers)
{
    QByteArray pkt = mSim->Store().Stored(1, mod, id);
    edit(reinterpret_cast<uint8_t*>(pkt.data()));
    // Counted before sending, so older packets of this property cannot pass for the answer: with 2
    // already there and `answers` 1, the wait ends at 3.
    const size_t before = Acks(mod, id).size();
    if (!mPeer.SendUdp(0x7F000001, 2047, SimTestPeer::Change(1, mod, id, pkt.mid(12)))
        || !mPeer.WaitFor([&](const Packets&) { return Acks(mod, id).size() >= before + answers; }, 5000)) {
        ADD_FAILURE() << "no answer for property " << int(mod) << "." << id;
        SimTestPeer::Packet none;
        none.bytes = QByteArray(1024, '\0');   // reads of a failed answer stay inside
        return none;
    }
    return Acks(mod, id).back();
}

bool SimTestSession::Advance(uint32_t ticks)
{
    mFrom = mTo;
    mTo += ticks;
    if (!Run(QStringLiteral("clock advance %1").arg(ticks)).value("ok").toBool())
        return false;
    const uint32_t end = mTo;
    return mPeer.WaitFor([end](const Packets& all) {
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            if (!it->IsConfig() && it->Mod() == 0 && it->Time() >= end)
                return true;
        return false;
    }, 10000);
}
