// Fast forward searches along one row of a one-byte-per-pixel image, for the
// loops that visit only the pixels of one mask value: they return the same
// columns, in the same order, as a test of every pixel would.
#ifndef REDEYE_REGION_BYTE_SCAN_H
#define REDEYE_REGION_BYTE_SCAN_H

#include <cstddef>
#include <cstdint>
#include <cstring>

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

// The first column from nFrom on (below nWidth) whose byte is not 0, or
// nWidth (nFrom if that is larger); eight zero bytes at a time are passed over.
inline int NextNonZero(const unsigned char* pRow, int nFrom, int nWidth)
{
    int x = nFrom;
    while (x < nWidth) {
        if (nWidth - x >= static_cast<int>(sizeof(uint64_t))) {
            uint64_t nEight = 0;
            std::memcpy(&nEight, pRow + x, sizeof(nEight));
            if (nEight == 0) {
                x += static_cast<int>(sizeof(uint64_t));
                continue;
            }
        }
        if (pRow[x] != 0) {
            return x;
        }
        ++x;
    }
    return x;
}

}  // namespace byte_scan

#endif
