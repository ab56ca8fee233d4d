// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// Structured fuzz inputs: the choices (sizes, counts, calls, calibration
// values) are read from the input's tail, one after another, and the bytes left
// at the head are the picture content. Mutations of the content thus never
// shift the choices, and a truncated input still decodes: once the tail is
// used up every choice reads as zero.
//
// FuzzInputWriter builds an input that decodes to given choices; the seed
// corpus generator uses it.
#ifndef REDEYE_FUZZ_FUZZ_INPUT_H
#define REDEYE_FUZZ_FUZZ_INPUT_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fuzz {

// Number of tail bytes a choice from lo..hi takes: 1, 2 or 4.
inline int PickBytes(uint32_t lo, uint32_t hi)
{
    const uint32_t span = hi - lo;
    return span <= 0xFFu ? 1 : (span <= 0xFFFFu ? 2 : 4);
}

// The kinds of 32-bit value AnyInt32 produces, the edges first.
enum class IntKind : uint8_t {
    Keep = 0,    // the given fallback (a built-in default)
    Near,        // the fallback plus a signed byte (wrapping)
    Small,       // a signed byte
    Max,         // INT32_MAX minus a byte
    Min,         // INT32_MIN plus a byte
    PowerOfTwo,  // 2^k for k = 0..30, negated when bit 7 of the byte is set
    Raw,         // any four bytes
    Zero,
    Count,
};

inline int32_t Wrap(uint32_t v)
{
    return static_cast<int32_t>(v);
}

class FuzzInput {
public:
    FuzzInput(const uint8_t* pData, size_t nSize) : m_pData(pData), m_nTail(nSize) {}

    uint8_t Byte() { return m_nTail == 0 ? 0 : m_pData[--m_nTail]; }

    // Little-endian from the tail: the first byte taken is the lowest.
    uint32_t Bytes(int nCount)
    {
        uint32_t v = 0;
        for (int i = 0; i < nCount; ++i) {
            v |= static_cast<uint32_t>(Byte()) << (8 * i);
        }
        return v;
    }

    uint32_t U32() { return Bytes(4); }
    bool Flag() { return (Byte() & 1u) != 0; }

    // A value in lo..hi (hi >= lo).
    uint32_t Pick(uint32_t lo, uint32_t hi)
    {
        const uint32_t span = hi - lo;
        const uint32_t raw = Bytes(PickBytes(lo, hi));
        return span == 0xFFFFFFFFu ? raw : lo + raw % (span + 1u);
    }

    int32_t AnyInt32(int32_t nFallback)
    {
        const auto kind = static_cast<IntKind>(Byte() % static_cast<uint8_t>(IntKind::Count));
        switch (kind) {
            case IntKind::Keep:
                return nFallback;
            case IntKind::Near:
                return Wrap(static_cast<uint32_t>(nFallback) + static_cast<uint32_t>(static_cast<int8_t>(Byte())));
            case IntKind::Small:
                return static_cast<int8_t>(Byte());
            case IntKind::Max:
                return INT32_MAX - Byte();
            case IntKind::Min:
                return INT32_MIN + Byte();
            case IntKind::PowerOfTwo: {
                const uint8_t b = Byte();
                const int32_t v = INT32_C(1) << (b % 31);
                return (b & 0x80u) != 0 ? -v : v;
            }
            case IntKind::Raw:
                return Wrap(U32());
            default:
                return 0;
        }
    }

    // Content: the bytes not taken by choices, from the head.
    const uint8_t* Head() const { return m_pData; }
    size_t HeadSize() const { return m_nTail; }

private:
    const uint8_t* m_pData;
    size_t m_nTail;
};

// Writes the choices in the order a FuzzInput reads them; Finish() puts them
// behind the content, last choice first.
class FuzzInputWriter {
public:
    void Byte(uint8_t v) { m_choices.push_back(v); }
    void Bytes(uint32_t v, int nCount)
    {
        for (int i = 0; i < nCount; ++i) {
            Byte(static_cast<uint8_t>(v >> (8 * i)));
        }
    }
    void U32(uint32_t v) { Bytes(v, 4); }
    void Flag(bool v) { Byte(v ? 1 : 0); }
    void Pick(uint32_t lo, uint32_t hi, uint32_t v) { Bytes(v - lo, PickBytes(lo, hi)); }
    void Keep() { Byte(static_cast<uint8_t>(IntKind::Keep)); }
    // An exact value, as raw bytes.
    void Int32(int32_t v)
    {
        Byte(static_cast<uint8_t>(IntKind::Raw));
        U32(static_cast<uint32_t>(v));
    }

    std::vector<uint8_t> Finish(const std::vector<uint8_t>& content) const
    {
        std::vector<uint8_t> out(content);
        out.insert(out.end(), m_choices.rbegin(), m_choices.rend());
        return out;
    }

private:
    std::vector<uint8_t> m_choices;
};

}  // namespace fuzz

#endif
