// The vocabulary of the kernels that work on sixteen bytes at a time: the
// vector types, their loads and stores, the "any lane set" test and the byte
// order.
//
// The vectors are the compiler's portable vector types (GCC and clang): one
// source becomes plain SSE2 on x86-64, NEON on AArch64 and scalar code where
// there is neither, with no intrinsics and at every optimisation level. Each
// lane is computed on its own, so a kernel gives the same bytes as the
// pixel-by-pixel form it follows on every target.
#ifndef REDEYE_BASE_LANES_H
#define REDEYE_BASE_LANES_H

#include <cstdint>
#include <cstring>

constexpr int kVectorBytes = 16;

using ByteVector = unsigned char __attribute__((vector_size(kVectorBytes)));        // 16 bytes
using HalfByteVector = unsigned char __attribute__((vector_size(kVectorBytes / 2)));  // 8 bytes, for the ends of rows
using WordVector = uint16_t __attribute__((vector_size(kVectorBytes)));              // 8 unsigned 16-bit lanes
using SignedWordVector = int16_t __attribute__((vector_size(kVectorBytes)));         // 8 signed 16-bit lanes
using DwordVector = uint32_t __attribute__((vector_size(kVectorBytes)));             // 4 32-bit lanes
using QwordVector = uint64_t __attribute__((vector_size(kVectorBytes)));             // 2 64-bit lanes

// Whether the machine stores the lowest byte of a word first. The kernels that
// read bytes as the lanes of wider words (or a word's bytes back as pixels)
// ask this, and only this, about the byte order.
constexpr bool kLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

// The vector of type V at p (any alignment).
template <class V = ByteVector>
inline V LoadVector(const void* p)
{
    V v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

// v stored at p (any alignment).
template <class V>
inline void StoreVector(void* p, const V& v)
{
    std::memcpy(p, &v, sizeof(v));
}

// Whether any bit of a sixteen-byte vector is set; for the lanes of a
// comparison (all ones or 0), whether any lane is true.
template <class V>
inline bool AnyLane(const V& v)
{
    static_assert(sizeof(V) == 2 * sizeof(uint64_t), "a sixteen-byte vector");
    uint64_t nHalves[2];
    std::memcpy(nHalves, &v, sizeof(nHalves));
    return (nHalves[0] | nHalves[1]) != 0;
}

#endif
