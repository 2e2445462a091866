/*
 * Answers lookups on a loaded model. Lookups by id scan a vector and return the first match, while
 * the others read fixed byte offsets of the encoded property packets after checking the packet
 * size. The block searches run through FindBlockWhere, which learns from property 0 how many block
 * descriptors follow it, and StreamDescId builds on them. A miss gives nullptr, false or 0; 0 can
 * mean "none" for an id because property 0 is the module's own descriptor.
 */
#include "SimModel.h"

#include "SimWire.h"

#include <algorithm>

const SimStreamDef* SimModuleDef::Stream(uint8_t number) const
{
    for (const SimStreamDef& s : streams)
        if (s.number == number)
            return &s;
    return nullptr;
}

bool SimModuleDef::IsPulse(uint16_t id) const
{
    return std::find(pulses.begin(), pulses.end(), id) != pulses.end();
}

bool SimModuleDef::IsReadOnly(uint16_t id) const
{
    return std::find(readOnly.begin(), readOnly.end(), id) != readOnly.end();
}

uint16_t SimModuleDef::ScopedProperty(const QByteArray& label) const
{
    for (const QByteArray& p : props) {
        const uint8_t* q = reinterpret_cast<const uint8_t*>(p.constData());
        // The label takes 128 bytes from byte 24, hence the 152. The size test must come first, as
        // the reads after it rely on it.
        if (p.size() >= 152 && q[13] == SimWire::ModuleScopePropertyDesc && SimWire::GetText(q, 24, 128) == label)
            return SimWire::Get16(q, 20);
    }
    return 0;
}

uint16_t SimModuleDef::BlockCount() const
{
    if (props.empty() || props[0].size() < 28)
        return 0;
    return SimWire::Get16(reinterpret_cast<const uint8_t*>(props[0].constData()), 24);
}

uint8_t SimModuleDef::PropType(uint16_t id) const
{
    // Covers ids past the end as well as slots whose packet is still empty.
    if (id >= props.size() || props[id].size() < 16)
        return 0;
    return uint8_t(props[id][13]);
}

bool SimModuleDef::FindBlockWhere(const std::function<bool(const uint8_t*, int)>& match, uint16_t* first,
                                  uint16_t* count) const
{
    const uint16_t b = BlockCount();
    for (uint16_t id = 1; id <= b && id < props.size(); ++id) {
        const QByteArray& p = props[id];
        const uint8_t* q = reinterpret_cast<const uint8_t*>(p.constData());
        // The 32 bytes checked here are all that a match function may read without looking at the
        // size it is given. The outputs are written only on a match.
        if (p.size() < 32 || q[13] != SimWire::PropertyBlockDesc || !match(q, p.size()))
            continue;
        *count = SimWire::Get16(q, 18);
        *first = SimWire::Get16(q, 20);
        return true;
    }
    return false;
}

bool SimModuleDef::FindBlock(uint8_t type, uint16_t* first, uint16_t* count) const
{
    return FindBlockWhere([type](const uint8_t* q, int) { return q[17] == type; }, first, count);
}

bool SimModuleDef::FindBlockByLabel(const QByteArray& label, uint16_t* first, uint16_t* count) const
{
    // The label of a block descriptor starts at byte 32, so it needs 32 + 128 = 160 bytes.
    return FindBlockWhere(
        [&label](const uint8_t* q, int size) { return size >= 160 && SimWire::GetText(q, 32, 128) == label; },
        first, count);
}

uint16_t SimModuleDef::StreamDescId(uint8_t s) const
{
    uint16_t first = 0, count = 0;
    // Streams take consecutive ids: with first 40 and count 8, stream 3 is property 42 and stream
    // 9 gives 0.
    if (s < 1 || !FindBlock(SimWire::OutputStreamDesc, &first, &count) || s > count)
        return 0;
    const uint16_t id = uint16_t(first + s - 1);
    // A non-zero result promises a packet of at least 24 bytes, so a caller can read the stream's
    // signal range without another size test.
    return PropType(id) == SimWire::OutputStreamDesc && props[id].size() >= 24 ? id : 0;
}

const SimModuleDef* SimProcessorDef::Module(uint8_t id) const
{
    for (const SimModuleDef& m : modules)
        if (m.id == id)
            return &m;
    return nullptr;
}

SimModuleDef* SimProcessorDef::Module(uint8_t id)
{
    for (SimModuleDef& m : modules)
        if (m.id == id)
            return &m;
    return nullptr;
}

uint16_t SimProcessorDef::ProcessorDescId() const
{
    const SimModuleDef* m0 = Module(0);
    if (!m0)
        return 0;
    // Starts at 1 because property 0 is the module descriptor.
    for (size_t id = 1; id < m0->props.size(); ++id) {
        const QByteArray& p = m0->props[id];
        if (p.size() >= 16 && uint8_t(p[13]) == SimWire::ProcessorDesc)
            return uint16_t(id);
    }
    return 0;
}

const SimProcessorDef* SimModel::Processor(uint8_t id) const
{
    for (const SimProcessorDef& p : processors)
        if (p.id == id)
            return &p;
    return nullptr;
}

SimProcessorDef* SimModel::Processor(uint8_t id)
{
    for (SimProcessorDef& p : processors)
        if (p.id == id)
            return &p;
    return nullptr;
}
