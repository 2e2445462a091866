// Packets laid back to back into datagrams of at most 1,440 bytes, held
// until they go out together in one batched send. Packets are written in
// place: Reserve() hands out the bytes of the next packet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class SimDatagramBatch
{
public:
    explicit SimDatagramBatch(int maxDatagrams = 64);

    // Room for one packet of `bytes`; null when the batch is full (send it
    // first). A packet never straddles two datagrams.
    uint8_t* Reserve(int bytes);
    int Count() const { return mCur + 1; }
    int PacketCount() const { return mPackets; }
    bool Empty() const { return mCur < 0; }
    const uint8_t* Data(int i) const { return mBuf.data() + size_t(i) * kCapacity; }
    int Length(int i) const { return mLen[size_t(i)]; }
    int TotalBytes() const;
    void Clear();

    static constexpr int kCapacity = 1440;

private:
    std::vector<uint8_t> mBuf;
    std::vector<int> mLen;
    int mCur = -1;
    int mPackets = 0;
};
