// Arbitrary datagrams and TCP byte runs into the simulated processor's
// request parser; every query and change request found is answered or
// applied on the small model's property store, as the simulator does.
#include "SimModelLoader.h"
#include "SimPropertyStore.h"
#include "SimRequestParser.h"

#include <cstdint>
#include <cstdlib>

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
            else if (r.proc == 1 && r.mod != 255 && r.id != 0xFFFF)
                store.ApplyChange(1, data + r.offset, r.bytes, now++);
        }
    }
    SimModelPtr m;
    store.ActiveStreams(&m);
    return 0;
}
