// Arbitrary datagrams and TCP byte runs into the simulated processor's
// request parser; every query and change request found is answered or
// applied on the small model's property store, and every applied change
// goes to the stimulation rules (word arrays decoded and played), as the
// simulator does.
#include "SimModelLoader.h"
#include "SimPropertyStore.h"
#include "SimRequestParser.h"
#include "SimStimulator.h"

#include <cstdint>
#include <cstdlib>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static SimModelPtr model = [] {
        QStringList errors;
        SimModelPtr m = SimModelLoader::Load("small", &errors);
        if (!m)
            abort();
        return m;
    }();
    SimPropertyStore store;
    store.Load(model);
    // Made with the first change applied: loading the stimulation rules
    // costs most of an input, and an input that applies nothing leaves
    // them as loaded.
    std::unique_ptr<SimStimulator> stim;
    uint64_t now = 1000;
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<SimRequest> reqs;
        if (pass == 0) {
            reqs = SimRequestParser::ParseDatagram(data, size);
        } else {
            size_t consumed = 0;
            bool fatal = false;
            reqs = SimRequestParser::ParsePackets(data, size, true, &consumed, &fatal);
            if (consumed > size)
                abort();
        }
        for (const SimRequest& r : reqs) {
            if (r.kind == SimRequest::Malformed)
                continue;
            if (r.offset < 0 || size_t(r.offset) + size_t(r.bytes) > size)
                abort();
            std::vector<QByteArray> out;
            if (r.kind == SimRequest::Query)
                store.Answer(1, r.mod, r.id, now++, &out);
            else if (r.proc == 1 && r.mod != 255 && r.id != 0xFFFF) {
                const SimPropertyStore::Change c = store.ApplyChange(1, data + r.offset, r.bytes, now);
                if (c.applied) {
                    if (!stim) {
                        stim = std::make_unique<SimStimulator>();
                        stim->Load(model);
                    }
                    stim->OnChange(1, r.mod, r.id, c.ack, now);
                }
                now += 1000;
            }
        }
    }
    SimModelPtr m;
    store.ActiveStreams(&m);
    if (stim) {
        stim->Advance(now + 30000);
        stim->Log(0, -1);
    }
    return 0;
}
