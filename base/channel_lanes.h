// The channel sums of patch pixels (three bytes a pixel) on the 16-bit lanes
// of vectors, a block of sixteen or eight pixels at a time: the one kernel of
// the colour sums of stage 2 and of the YCbCr growth.
//
// A block is three words of S bytes, S pixels. Word k of a block, as 16-bit
// lanes, gives its even and odd bytes in memory order: the byte in lane i of
// one of them lies at S k + 2 i + o (o = 0 or 1), so its channel is
// (S k + o + 2 i) mod 3. The two of the six parts of a block whose S k + o
// agree modulo 3 go to one accumulator, the key, in which lane i holds
// channel (key + 2 i) mod 3.
#ifndef REDEYE_BASE_CHANNEL_LANES_H
#define REDEYE_BASE_CHANNEL_LANES_H

#include <cstdint>
#include <cstring>

#include "base/lanes.h"
#include "base/patch_layout.h"

// kWordBytes is 16 (a block of sixteen pixels, a word a vector) or 8 (a block
// of eight pixels, each word in the first eight bytes of a vector whose other
// eight are zero). Both add into the same accumulators: a lane's channel depends on its
// key and its place only.
template <int kWordBytes>
struct ChannelLanes {
    static_assert(kWordBytes == kVectorBytes || kWordBytes == kVectorBytes / 2, "a vector or half a vector");

    static constexpr int kPixels = kWordBytes;
    static constexpr int kBlockBytes = kPatchPixelBytes * kPixels;
    static constexpr int kLanes = kVectorBytes / static_cast<int>(sizeof(uint16_t));
    // A block adds at most 2 * 255 to a lane of an accumulator: the lanes of
    // kMaxBlocks blocks of either width stay below 2^16.
    static constexpr int kMaxBlocks = 128;

    // The channel of lane nLane of accumulator nKey.
    static constexpr int LaneChannel(int nKey, int nLane) { return (nKey + 2 * nLane) % kPatchPixelBytes; }

    // Calls visit(key, bytes) for the six parts of the block at p: the low
    // bytes of the lanes of each word are its even bytes on a little-endian
    // machine and its odd bytes on a big-endian one.
    template <class Visit>
    static void ForEachPart(const unsigned char* p, Visit&& visit)
    {
        for (int k = 0; k < kPatchPixelBytes; ++k) {
            const WordVector words = LoadWord(p + kWordBytes * k);
            visit(Key(k, kLittleEndian ? 0 : 1), words & 0xFF);
            visit(Key(k, kLittleEndian ? 1 : 0), words >> 8);
        }
    }

    // The bytes of the block at p added to the accumulators.
    static void AddBlock(const unsigned char* p, WordVector (&accumulators)[kPatchPixelBytes])
    {
        ForEachPart(p, [&accumulators](int nKey, const WordVector& bytes) { accumulators[nKey] += bytes; });
    }

    // The lanes of accumulator nKey added to the sums of their channels.
    template <class Sum>
    static void AddToChannels(const WordVector& accumulator, int nKey, Sum (&nSum)[kPatchPixelBytes])
    {
        uint16_t nLanes[kLanes];
        std::memcpy(nLanes, &accumulator, sizeof(nLanes));
        for (int i = 0; i < kLanes; ++i) {
            nSum[LaneChannel(nKey, i)] += nLanes[i];
        }
    }

private:
    static constexpr int Key(int k, int o) { return (kWordBytes * k + o) % kPatchPixelBytes; }

    static WordVector LoadWord(const unsigned char* p)
    {
        if constexpr (kWordBytes == kVectorBytes) {
            return LoadVector<WordVector>(p);
        } else {
            uint64_t nWord = 0;
            std::memcpy(&nWord, p, sizeof(nWord));
            return reinterpret_cast<WordVector>(QwordVector{nWord, 0});
        }
    }
};

#endif
