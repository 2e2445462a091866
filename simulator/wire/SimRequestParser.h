// Splits one received datagram (or a run of TCP bytes) into the packets a
// processor acts on: queries (3 words: header and target) and change
// requests (4 words or more: header, target, property header, value).
// Anything else is reported as malformed with a reason and acted on by no
// one. Every packet of a datagram is judged on its own; the walk stops only
// where the next packet cannot be located any more.
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <vector>

struct SimRequest
{
    enum Kind { Query, Change, Malformed };
    Kind kind = Malformed;
    uint8_t proc = 0;   // config target: processor
    uint8_t mod = 0;    // config target: module
    uint16_t id = 0;    // config target: property id
    int offset = 0;     // of the packet within the datagram
    int bytes = 0;      // the packet's size (0 when it could not be sized)
    QString reason;     // for malformed packets
};

class SimRequestParser
{
public:
    // A whole datagram; datagrams above 1440 bytes are refused as a whole.
    static std::vector<SimRequest> ParseDatagram(const uint8_t* data, size_t length);

    // Walks packets back to back from offset 0. `consumed` receives how many
    // bytes were walked; a packet cut off at the end stays unconsumed when
    // `partialAllowed` (a TCP stream waiting for more bytes) and is reported
    // as malformed otherwise. `fatal` is set when the walk met a size that
    // makes further parsing impossible (the stream cannot be re-synchronised).
    static std::vector<SimRequest> ParsePackets(const uint8_t* data, size_t length,
                                                bool partialAllowed, size_t* consumed,
                                                bool* fatal);
};
