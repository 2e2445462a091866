/*
 * Builds a label header, zeroed first so that unused bytes, or the whole label for a null text,
 * stay zero.
 */
#include "NevExtHeaders.h"

#include "VexaCache.h"

#include <cstring>

CNEUEVLBL::CNEUEVLBL(quint16 id, char* text)
{
    std::memset(this, 0, sizeof(*this));
    std::memcpy(type, "NEUEVLBL", 8);
    electrodeId = id;
    if (!text)
        return;
    const size_t n = std::strlen(text) + 1;
    if (n >= 17)
        VexaCache::RLog(2,
                        QString("Label too long for header field. Label len is[%1] field len is[%2]")
                            .arg(n)
                            .arg(16),
                        "CNEUEVLBL::CNEUEVLBL(quint16, char *)");
    // n counts the terminator: "LFP 1" copies 6 bytes, while 20 characters are cut to 16.
    std::memcpy(label, text, qMin<size_t>(n, 16));
}
