// Fast forward searches along one row of a one-byte-per-pixel image, for the
// loops that visit only the pixels of one mask value: they return the same
// columns, in the same order, as a test of every pixel would.
#ifndef REDEYE_BASE_BYTE_SCAN_H
#define REDEYE_BASE_BYTE_SCAN_H

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/lanes.h"

namespace byte_scan {

// The first column from nFrom on (below nWidth) whose byte equals nValue, or
// nWidth (nFrom if that is larger). A value outside 0..255 equals no byte.
inline int NextOf(const unsigned char* pRow, int nFrom, int nWidth, int nValue)
{
    if (nFrom >= nWidth || nValue < 0 || nValue > UINT8_MAX) {
        return (nFrom >= nWidth) ? nFrom : nWidth;
    }
    if (pRow[nFrom] == nValue) {
        return nFrom;
    }
    const void* pFound = std::memchr(pRow + nFrom, nValue, static_cast<size_t>(nWidth - nFrom));
    return (pFound == nullptr) ? nWidth : static_cast<int>(static_cast<const unsigned char*>(pFound) - pRow);
}

constexpr int kWordBytes = static_cast<int>(sizeof(uint64_t));

// The position, in memory order, of the first byte that is not 0 in a word
// read from memory that is not 0: the lowest such byte on a little-endian
// machine, the highest on a big-endian one.
inline int FirstNonZeroByte(uint64_t nWord)
{
    return (kLittleEndian ? __builtin_ctzll(nWord) : __builtin_clzll(nWord)) / CHAR_BIT;
}

// Long zero stretches are passed over eight words a step: the first i from
// nFrom on, in steps of 64, whose 64 bytes are not all 0 or that has fewer
// than 64 bytes before n.
constexpr int kStretchWords = 8;
constexpr int kStretchBytes = kStretchWords * kWordBytes;

inline int PassZeroStretch(const unsigned char* p, int nFrom, int n)
{
    int i = nFrom;
    for (; n - i >= kStretchBytes; i += kStretchBytes) {
        uint64_t nAny = 0;
        for (int k = 0; k < kStretchWords; ++k) {
            uint64_t nWord = 0;
            std::memcpy(&nWord, p + i + k * kWordBytes, sizeof(nWord));
            nAny |= nWord;
        }
        if (nAny != 0) {
            break;
        }
    }
    return i;
}

// The first index from nFrom on (below n) whose byte is not 0, or n (nFrom if
// that is larger): 64 bytes at a time while all are 0, then sixteen bytes at
// a time as two words, the first non-zero byte of a word found by counting
// its zero bits. The last fewer than sixteen bytes are read a word at a time
// as well, the last word being the one that ends at n with the bytes already
// passed shifted out (on a little-endian machine, when there are eight bytes
// or more before n), or one by one.
inline int NextNonZero(const unsigned char* p, int nFrom, int n)
{
    int i = nFrom;
    if (n - i >= kStretchBytes) {
        i = PassZeroStretch(p, i, n);
    }
    uint64_t nLow = 0;
    uint64_t nHigh = 0;
    for (; n - i >= 2 * kWordBytes; i += 2 * kWordBytes) {
        std::memcpy(&nLow, p + i, sizeof(nLow));
        std::memcpy(&nHigh, p + i + kWordBytes, sizeof(nHigh));
        if ((nLow | nHigh) != 0) {
            return (nLow != 0) ? i + FirstNonZeroByte(nLow) : i + kWordBytes + FirstNonZeroByte(nHigh);
        }
    }
    if (kLittleEndian && n >= kWordBytes) {
        for (; i < n; i = (i + kWordBytes < n) ? i + kWordBytes : n) {
            const int nStart = (i < n - kWordBytes) ? i : n - kWordBytes;
            std::memcpy(&nLow, p + nStart, sizeof(nLow));
            nLow >>= CHAR_BIT * (i - nStart);
            if (nLow != 0) {
                return i + FirstNonZeroByte(nLow);
            }
        }
        return i;
    }
    while (i < n && p[i] == 0) {
        ++i;
    }
    return i;
}

// The zero bytes of a word marked: in (v - 0x01..01) & ~v & 0x80..80 the
// lowest set bit is the top bit of the lowest zero byte (a byte above a zero
// one may be marked falsely, one below it never: no borrow reaches it), and
// the result is 0 exactly when no byte is 0.
inline uint64_t ZeroByteMarks(uint64_t nWord)
{
    constexpr uint64_t kOnes = 0x0101010101010101ULL;
    constexpr uint64_t kTops = 0x8080808080808080ULL;
    return (nWord - kOnes) & ~nWord & kTops;
}

// Whether one of the eight bytes at p is 0.
inline bool HasZeroByte(const unsigned char* p)
{
    uint64_t nWord = 0;
    std::memcpy(&nWord, p, sizeof(nWord));
    return ZeroByteMarks(nWord) != 0;
}

// The first index from nFrom on (below n) whose byte is 0, or n (nFrom if
// that is larger). On a little-endian machine eight bytes at a time, the
// lowest zero byte found from its mark; the bytes before n that fill no word
// are read one by one.
inline int NextZero(const unsigned char* p, int nFrom, int n)
{
    int i = nFrom;
    if (kLittleEndian) {
        uint64_t nWord = 0;
        for (; n - i >= kWordBytes; i += kWordBytes) {
            std::memcpy(&nWord, p + i, sizeof(nWord));
            const uint64_t nZeros = ZeroByteMarks(nWord);
            if (nZeros != 0) {
                return i + __builtin_ctzll(nZeros) / CHAR_BIT;
            }
        }
    }
    while (i < n && p[i] != 0) {
        ++i;
    }
    return i;
}

}  // namespace byte_scan

#endif
