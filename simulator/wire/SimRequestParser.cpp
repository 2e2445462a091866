/*
 * Cuts a buffer into packets by the word count in each packet's first byte, and sorts them into
 * queries, changes and malformed ones by length and stream number. ParseDatagram turns away empty
 * and oversized datagrams and leaves the walk to ParsePackets. A result starts out as Malformed,
 * so a branch that gives up only fills in the reason.
 */
#include "SimRequestParser.h"

#include "SimWire.h"

std::vector<SimRequest> SimRequestParser::ParseDatagram(const uint8_t* data, size_t length)
{
    std::vector<SimRequest> out;
    if (length == 0) {
        SimRequest r;
        r.reason = QStringLiteral("empty datagram");
        out.push_back(r);
        return out;
    }
    if (length > size_t(SimWire::kMaxDatagram)) {
        SimRequest r;
        r.bytes = int(length);
        r.reason = QStringLiteral("datagram of %1 bytes exceeds %2").arg(length).arg(SimWire::kMaxDatagram);
        out.push_back(r);
        return out;
    }
    size_t consumed = 0;
    bool fatal = false;
    return ParsePackets(data, length, false, &consumed, &fatal);
}

std::vector<SimRequest> SimRequestParser::ParsePackets(const uint8_t* data, size_t length,
                                                       bool partialAllowed, size_t* consumed,
                                                       bool* fatal)
{
    std::vector<SimRequest> out;
    size_t off = 0;
    *fatal = false;
    while (off < length) {
        SimRequest r;
        r.offset = int(off);
        const size_t left = length - off;
        const int words = data[off];
        const size_t bytes = size_t(words) * 4;
        if (words < 2) {
            // A size below the header cannot be stepped over.
            r.reason = QStringLiteral("packet size of %1 words").arg(words);
            out.push_back(r);
            *fatal = true;
            off = length;
            break;
        }
        if (bytes > left) {
            // `off` still points at the start of the cut packet, so the caller can keep that tail.
            // With a 12-byte query followed by 8 bytes of a 16-byte change, `consumed` becomes 12.
            if (partialAllowed)
                break;
            r.bytes = int(bytes);
            r.reason = QStringLiteral("packet of %1 bytes cut off after %2").arg(bytes).arg(left);
            out.push_back(r);
            off = length;
            break;
        }
        const uint8_t* p = data + off;
        r.bytes = int(bytes);
        // Moves on before the packet is judged, so a `continue` below reaches the next packet
        // instead of meeting the same one again.
        off += bytes;
        if (words == 2) {
            r.reason = QStringLiteral("packet of 2 words has no config target");
            out.push_back(r);
            continue;
        }
        if (p[3] != 0 && p[3] != 255) {
            r.reason = QStringLiteral("data packet of stream %1 sent as a request").arg(p[3]);
            out.push_back(r);
            continue;
        }
        // At least 3 words are certain here, so bytes 8 to 11 lie within this packet.
        r.proc = p[8];
        r.mod = p[9];
        r.id = SimWire::Get16(p, 10);
        r.kind = (words == 3) ? SimRequest::Query : SimRequest::Change;
        out.push_back(r);
    }
    *consumed = off;
    return out;
}
