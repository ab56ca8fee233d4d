// Stage 1: the red chroma image of the patch, limited to the eye polygon and
// closed, and the first eye mask: the chroma above the best threshold, grown
// into neighbouring pixels of similar colour.
//
// Fast forms and the plain forms they match (reference/eye_mask.cpp),
// checked by tests/detect/eye_mask_equivalence_test.cpp:
//   CalculateEyeChroma (runs of one chroma pair, no division per pixel)
//                                                     plain::CalculateEyeChroma
//   OverlayCenterMask (row prefixes)                  plain::OverlayCenterMask
//   CalculateEyeMask (sixteen pixels at a time)       plain::CalculateEyeMask
#include "detect/redeye_detect.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/byte_scan.h"
#include "base/lanes.h"
#include "base/patch_layout.h"
#include "log/redeye_log.h"
#include "platform/secure_mem.h"
#include "reference/plain_forms.h"
#include "region/region_grow.h"

namespace {

constexpr int kChromaOffset = 128;
constexpr int64_t kRednessSup = 65280;  // 255 << 8
constexpr int kRednessShift = 8;
constexpr int64_t kRednessByteSup = kRednessSup >> kRednessShift;  // 255
constexpr unsigned int kStretchTop = 200;  // strongest red pixel after stretching
constexpr unsigned int kStretchMinPeak = 100;
constexpr unsigned int kByteValues = 256;
constexpr int kGrowthYDiff = 8;
constexpr int kGrowthChromaDiff = 16;

// The redness byte of one pixel from its luma gain and the numerator of its
// chroma pair: the truncating quotient gain * diff / divisor of
// plain::CalculateEyeChroma, clamped to 0..kRednessSup and shifted right by kRednessShift, without
// a division per pixel.
//
// With the numerator turned to the divisor's sign (n = diff or -diff, so that
// d = |divisor| > 0) the byte is min(255, floor(p / u)) for the product
// p = gain * n and the unit u = 256 d, and 0 for p < 0. A product too large
// for 64 bits lies far beyond 256 u (|diff| < 2^40, d < 2^32) and counts by
// its sign, as the saturated product does. After clamping p to 0..256 u
// (< 2^48), p + 0.5 is exact in double precision and its quotient by u lies
// at least 0.5 / u >= 2^-41 away from every integer; the double estimate
// (p + 0.5) * (1 / u), with two roundings, is within 257 * 2^-52 < 2^-43 of
// it, so its truncation is exactly floor(p / u).
class RednessByte {
public:
    explicit RednessByte(int64_t divisor)
        : m_bNegate(divisor < 0),
          m_nFull(((divisor < 0) ? -divisor : divisor) << (2 * kRednessShift)),
          m_fInverse(1.0 / static_cast<double>(((divisor < 0) ? -divisor : divisor) << kRednessShift))
    {
    }

    // The pair's numerator cr * b2 - cb * a2 turned to the divisor's sign.
    int64_t Numerator(int64_t nDiff) const
    {
        return m_bNegate ? -nDiff : nDiff;
    }

    unsigned int operator()(int64_t gain, int64_t numerator) const
    {
        int64_t p = 0;
        if (__builtin_mul_overflow(gain, numerator, &p)) {
            p = ((gain < 0) != (numerator < 0)) ? 0 : m_nFull;
        }
        p = (p < 0) ? 0 : ((p > m_nFull) ? m_nFull : p);
        const auto v = static_cast<unsigned int>((static_cast<double>(p) + 0.5) * m_fInverse);
        return (v < kRednessByteSup) ? v : static_cast<unsigned int>(kRednessByteSup);
    }

private:
    bool m_bNegate;
    int64_t m_nFull;
    double m_fInverse;
};

// The (Cb, Cr) pair of a patch pixel, its first two bytes, as one number.
inline uint32_t PairAt(const unsigned char* pPixel)
{
    uint16_t nPair = 0;
    std::memcpy(&nPair, pPixel, sizeof(nPair));
    return nPair;
}

// The eight bytes from one pixel on hold the pairs of that pixel and of the
// next two, at bytes 0-1, 3-4 and 6-7: a pair read as above, multiplied by
// kThreePairs, fills those three places (in either byte order).
constexpr uint64_t kThreePairs = 0x0001000001000001ull;
constexpr uint64_t kThreePairsMask = 0xFFFF00FFFF00FFFFull;

// The pixel (0, 1 or 2) of the lowest-addressed non-zero byte of such a word
// (the word is not 0).
int FirstPixelOf(uint64_t nWord)
{
    return byte_scan::FirstNonZeroByte(nWord) / kPatchPixelBytes;
}

// The end of the run of pixels from nStart on that carry the pair of nStart:
// the first later pixel with another pair, or nPixels. Three pixels at a
// time while eight bytes remain, the last ones one by one.
int64_t PairRunEnd(const unsigned char* pEyeYuv, int64_t nStart, int64_t nPixels)
{
    const uint32_t nPair = PairAt(pEyeYuv + kPatchPixelBytes * nStart);
    const uint64_t nThree = nPair * kThreePairs;
    int64_t i = nStart + 1;
    for (; i < nPixels - 2; i += 3) {  // 3 i + 8 <= 3 nPixels
        uint64_t nBytes = 0;
        std::memcpy(&nBytes, pEyeYuv + kPatchPixelBytes * i, sizeof(nBytes));
        const uint64_t nOther = (nBytes ^ nThree) & kThreePairsMask;
        if (nOther != 0) {
            return i + FirstPixelOf(nOther);
        }
    }
    while (i < nPixels && PairAt(pEyeYuv + kPatchPixelBytes * i) == nPair) {
        ++i;
    }
    return i;
}

// Whether nPixelNum pixels from pRow on carry the same chroma pairs as those
// from pAbove on; eight pixels (24 bytes, three words) at a time, each word
// masked to its Cb and Cr bytes.
bool SamePairs(const unsigned char* pRow, const unsigned char* pAbove, int64_t nPixelNum)
{
    constexpr int kGroupPixels = 8;
    constexpr int kGroupWords = 3;
    static constexpr unsigned char kPairBytes[kGroupWords * sizeof(uint64_t)] = {
        0xFF, 0xFF, 0, 0xFF, 0xFF, 0, 0xFF, 0xFF, 0, 0xFF, 0xFF, 0, 0xFF, 0xFF, 0, 0xFF,
        0xFF, 0, 0xFF, 0xFF, 0, 0xFF, 0xFF, 0};
    uint64_t nMasks[kGroupWords];
    std::memcpy(nMasks, kPairBytes, sizeof(nMasks));
    int64_t i = 0;
    for (; i + kGroupPixels <= nPixelNum; i += kGroupPixels) {
        uint64_t nRow[kGroupWords];
        uint64_t nUp[kGroupWords];
        std::memcpy(nRow, pRow + kPatchPixelBytes * i, sizeof(nRow));
        std::memcpy(nUp, pAbove + kPatchPixelBytes * i, sizeof(nUp));
        if ((((nRow[0] ^ nUp[0]) & nMasks[0]) | ((nRow[1] ^ nUp[1]) & nMasks[1]) |
             ((nRow[2] ^ nUp[2]) & nMasks[2])) != 0) {
            return false;
        }
    }
    for (; i < nPixelNum; ++i) {
        if (PairAt(pRow + kPatchPixelBytes * i) != PairAt(pAbove + kPatchPixelBytes * i)) {
            return false;
        }
    }
    return true;
}

// The red chroma pass of CalculateEyeChroma over runs of one chroma pair.
// The runs of one row that lie inside the sector are kept (while they fit)
// for the next row: a row whose pairs equal those of the row above has the
// same runs (the sector test and the numerator depend on the pair only), so
// only its luma is read.
class ChromaRuns {
public:
    ChromaRuns(const RedeyeCalibParam& param, const unsigned char* pEyeYuv, unsigned char* pEyeChroma)
        : m_a1(param.chromaVector1[0]),
          m_b1(param.chromaVector1[1]),
          m_a2(param.chromaVector2[0]),
          m_b2(param.chromaVector2[1]),
          m_a3(param.chromaVector3[0]),
          m_b3(param.chromaVector3[1]),
          m_redness((m_b2 != m_a2) ? m_b2 - m_a2 : 1),
          m_pGain((m_b2 != m_a2) ? param.chromaYcTable : nullptr),
          m_pEyeYuv(pEyeYuv),
          m_pEyeChroma(pEyeChroma)
    {
    }

    // Pixels [nBegin, nEnd) in runs; their runs inside the sector are kept.
    void Scan(int64_t nBegin, int64_t nEnd)
    {
        m_nRunNum = 0;
        m_bRunsKept = true;
        for (int64_t i = nBegin; i < nEnd;) {
            const unsigned char* pPixel = m_pEyeYuv + kPatchPixelBytes * i;
            const int64_t nRunEnd = PairRunEnd(m_pEyeYuv, i, nEnd);
            const int64_t cb = pPixel[0] - kChromaOffset;
            const int64_t cr = pPixel[1] - kChromaOffset;
            const int64_t s1 = cb * m_b1 - cr * m_a1;
            const int64_t s3 = cr * m_a3 - cb * m_b3;
            if (s1 >= 1 && s3 >= 1) {
                const Run run = {i - nBegin, nRunEnd - nBegin, m_redness.Numerator(cr * m_b2 - cb * m_a2)};
                Fill(nBegin, run);
                if (m_nRunNum < kMaxRuns) {
                    m_runs[m_nRunNum] = run;
                    ++m_nRunNum;
                } else {
                    m_bRunsKept = false;
                }
            }
            i = nRunEnd;
        }
    }

    // The row from nBegin on, of nWidth pixels, after the row before it was
    // scanned: by the kept runs when its pairs equal those above, else by
    // Scan.
    void ScanRowBelow(int64_t nBegin, int64_t nWidth)
    {
        if (m_bRunsKept && SamePairs(m_pEyeYuv + kPatchPixelBytes * nBegin,
                                     m_pEyeYuv + kPatchPixelBytes * (nBegin - nWidth), nWidth)) {
            for (int k = 0; k < m_nRunNum; ++k) {
                Fill(nBegin, m_runs[k]);
            }
            return;
        }
        Scan(nBegin, nBegin + nWidth);
    }

    unsigned int MaxValue() const
    {
        return m_nMaxValue;
    }

private:
    static constexpr int kMaxRuns = 64;
    struct Run {
        int64_t nBegin;  // relative to the row (or scan) start
        int64_t nEnd;
        int64_t nNumerator;
    };

    // The redness of the run's pixels; 0 without a redness direction.
    void Fill(int64_t nBase, const Run& run)
    {
        const unsigned char* pLuma = m_pEyeYuv + kPatchPixelBytes * (nBase + run.nBegin) + 2;
        unsigned char* pOut = m_pEyeChroma + nBase + run.nBegin;
        const int64_t n = run.nEnd - run.nBegin;
        if (m_pGain == nullptr) {
            for (int64_t k = 0; k < n; ++k) {
                pOut[k] = 0;
            }
            return;
        }
        const RednessByte redness = m_redness;
        unsigned int maxValue = m_nMaxValue;
        for (int64_t k = 0; k < n; ++k) {
            const unsigned int value = redness(m_pGain[pLuma[kPatchPixelBytes * k]], run.nNumerator);
            pOut[k] = static_cast<unsigned char>(value);
            maxValue = (value > maxValue) ? value : maxValue;
        }
        m_nMaxValue = maxValue;
    }

    int64_t m_a1;
    int64_t m_b1;
    int64_t m_a2;
    int64_t m_b2;
    int64_t m_a3;
    int64_t m_b3;
    RednessByte m_redness;
    const int32_t* m_pGain;
    const unsigned char* m_pEyeYuv;
    unsigned char* m_pEyeChroma;
    unsigned int m_nMaxValue = 0;
    Run m_runs[kMaxRuns] = {};
    int m_nRunNum = 0;
    bool m_bRunsKept = false;
};

// Plain signed 32-bit arithmetic that wraps instead of overflowing: equal to
// int arithmetic for every value that does not overflow.
inline int32_t Sub32(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

inline int32_t Mul32(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

// Parity of the polygon edges that cross row y strictly right of each column
// of the row, into pRow[0 .. nWidth). An edge takes part when exactly one of
// its end rows lies below y, so edges along a row never count and a vertex
// counts for the edges it is the upper end of. Along the row the edge's test
// dx * (y - ys) against dy * (x - xs) keeps its left side, and its right side
// grows by dy from one column to the next (both in wrapping 32-bit
// arithmetic, exactly as the products themselves).
void MarkRightCrossings(const int32_t (&xs)[kContourPointNum], const int32_t (&ys)[kContourPointNum], int y,
                        unsigned char* pRow, int nWidth)
{
    for (int x = 0; x < nWidth; ++x) {
        pRow[x] = 0;
    }
    for (int k = 0; k < kContourPointNum; ++k) {
        const int next = (k + 1) % kContourPointNum;
        if ((y < ys[k]) == (y < ys[next])) {
            continue;
        }
        const int32_t dx = Sub32(xs[next], xs[k]);
        const int32_t dy = Sub32(ys[next], ys[k]);
        const int32_t lhs = Mul32(dx, Sub32(y, ys[k]));
        const uint32_t rhsAtZero = static_cast<uint32_t>(Mul32(dy, Sub32(0, xs[k])));
        const uint32_t step = static_cast<uint32_t>(dy);
        if (dy > 0) {
            for (int x = 0; x < nWidth; ++x) {
                const int32_t rhs = static_cast<int32_t>(rhsAtZero + static_cast<uint32_t>(x) * step);
                pRow[x] ^= static_cast<unsigned char>(lhs > rhs);
            }
        } else if (dy < 0) {
            for (int x = 0; x < nWidth; ++x) {
                const int32_t rhs = static_cast<int32_t>(rhsAtZero + static_cast<uint32_t>(x) * step);
                pRow[x] ^= static_cast<unsigned char>(lhs < rhs);
            }
        }
    }
}

// Where no product of an edge wraps along row y, the edge's test holds on a
// prefix of the row: with R(x) = dy * (x - xs) exact in 64 bits, the row's
// values R(0) and R(nWidth - 1) bound all others, and when both lie in the
// 32-bit range every rhs of MarkRightCrossings equals R(x). Then dx * (y - ys)
// > R(x) (dy > 0) or < R(x) (dy < 0) is |dy| x < m with m = lhs + dy xs
// turned to dy's sign, i.e. x < ceil(m / |dy|). Gives the lengths of those
// prefixes for the edges crossing row y, or false when some edge wraps on the
// row.
bool CrossingPrefixes(const int32_t (&xs)[kContourPointNum], const int32_t (&ys)[kContourPointNum], int y,
                      int nWidth, int (&prefix)[kContourPointNum], int& nCount)
{
    nCount = 0;
    for (int k = 0; k < kContourPointNum; ++k) {
        const int next = (k + 1) % kContourPointNum;
        if ((y < ys[k]) == (y < ys[next])) {
            continue;
        }
        const int32_t dy = Sub32(ys[next], ys[k]);
        if (dy == 0) {
            continue;  // tests nothing, as in MarkRightCrossings
        }
        const int64_t r0 = static_cast<int64_t>(dy) * (0 - static_cast<int64_t>(xs[k]));
        const int64_t r1 = static_cast<int64_t>(dy) * (static_cast<int64_t>(nWidth) - 1 - xs[k]);
        if (r0 < INT32_MIN || r0 > INT32_MAX || r1 < INT32_MIN || r1 > INT32_MAX) {
            return false;
        }
        const int32_t lhs = Mul32(Sub32(xs[next], xs[k]), Sub32(y, ys[k]));
        const int64_t m = static_cast<int64_t>(lhs) + static_cast<int64_t>(dy) * xs[k];
        const int64_t e = (dy > 0) ? dy : -static_cast<int64_t>(dy);
        const int64_t signedM = (dy > 0) ? m : -m;
        const int64_t length = (signedM <= 0) ? 0 : (signedM + e - 1) / e;
        prefix[nCount] = static_cast<int>((length < nWidth) ? length : nWidth);
        ++nCount;
    }
    return true;
}

// One row of the contour mask from the prefixes its edges toggle, and the
// row's chroma cleared where the mask is 0: between consecutive prefix ends
// (in ascending order) the parity is that of the prefixes still covering.
void FillRowFromPrefixes(int (&prefix)[kContourPointNum], int nCount, unsigned char* pMaskRow,
                         unsigned char* pChromaRow, int nWidth)
{
    for (int j = 1; j < nCount; ++j) {
        const int v = prefix[j];
        int i = j;
        for (; i > 0 && prefix[i - 1] > v; --i) {
            prefix[i] = prefix[i - 1];
        }
        prefix[i] = v;
    }
    int x = 0;
    unsigned char inside = static_cast<unsigned char>(nCount & 1);
    for (int j = 0; j <= nCount; ++j) {
        const int end = (j < nCount) ? prefix[j] : nWidth;
        std::fill(pMaskRow + x, pMaskRow + end, inside);
        if (inside == 0) {
            std::fill(pChromaRow + x, pChromaRow + end, static_cast<unsigned char>(0));
        }
        x = end;
        inside ^= 1;
    }
}

// The thresholded mask over a whole image of n pixels: the pixels above t
// are set to 255, the others keep their byte; the sum and count of the
// pixels above and the sum of all. The rows need no separate treatment: the
// sums of the rows add up to the sums of the image.
struct AboveSums {
    int64_t nInSum = 0;
    int64_t nAllSum = 0;
    int64_t nInCount = 0;
};

// A 16-bit lane gathers two bytes a step (at most 510) and a byte lane
// counts one a step: 128 steps keep both below their limits.
constexpr int64_t kBlockSteps = 128;

// Adds the 16-bit lanes and the byte lanes of a block to the sums.
void AddBlock(const WordVector& in, const WordVector& all, const ByteVector& count, AboveSums& sums)
{
    for (int k = 0; k < kVectorBytes / 2; ++k) {
        sums.nInSum += in[k];
        sums.nAllSum += all[k];
    }
    for (int k = 0; k < kVectorBytes; ++k) {
        sums.nInCount += count[k];
    }
}

// 16 pixels a step for a threshold 0 <= t <= 254 (a byte comparison), the
// rest one by one. A lane of the comparison is all ones (255, and -1 as a
// count) where the pixel lies above.
AboveSums MarkAboveThreshold(const unsigned char* pChroma, unsigned char* pMask, int64_t n, int t)
{
    AboveSums sums;
    int64_t i = 0;
    if (t >= 0 && t < UINT8_MAX) {
        const ByteVector level = ByteVector{} + static_cast<unsigned char>(t);
        const WordVector lowByte = WordVector{} + static_cast<unsigned short>(UINT8_MAX);
        while (n - i >= kVectorBytes) {
            const int64_t nSteps = ((n - i) / kVectorBytes < kBlockSteps) ? (n - i) / kVectorBytes : kBlockSteps;
            WordVector in = {};
            WordVector all = {};
            ByteVector count = {};
            for (int64_t s = 0; s < nSteps; ++s, i += kVectorBytes) {
                const ByteVector v = LoadVector(pChroma + i);
                const auto above = reinterpret_cast<ByteVector>(v > level);
                StoreVector(pMask + i, LoadVector(pMask + i) | above);
                const auto vw = reinterpret_cast<WordVector>(v);
                const auto iw = reinterpret_cast<WordVector>(v & above);
                all += (vw & lowByte) + (vw >> 8);
                in += (iw & lowByte) + (iw >> 8);
                count -= above;
            }
            AddBlock(in, all, count, sums);
        }
    }
    for (; i < n; ++i) {
        const int v = pChroma[i];
        if (v > t) {
            pMask[i] = kRedPixel;
            sums.nInSum += v;
            sums.nInCount += 1;
        }
        sums.nAllSum += v;
    }
    return sums;
}

}  // namespace

int RedeyeDetect::InitMask()
{
    if (m_pEyeYuv == nullptr || m_pEyeChroma == nullptr || m_pEyeMask == nullptr || m_pTempBuffer == nullptr ||
        m_pCenterMask == nullptr) {
        REDEYE_LOGE(kInitMaskNullPtr);
        return 0;
    }
    const int64_t nPixels = static_cast<int64_t>(m_nWidth) * m_nHeight;
    if (nPixels < 1 || nPixels > kMaxPatchPixels) {
        REDEYE_LOGE(kInitMaskRectSize, m_nWidth, m_nHeight);
        return 0;
    }
    m_nRadius = 0;
    m_nRedEyeFlag = 1;

    CalculateEyeChroma(m_pEyeYuv, m_pEyeChroma);
    OverlayCenterMask(m_pEyeChroma, m_nEyePositionX, m_nEyePositionY, m_nWidth, m_nHeight);
    RegionClose(m_pEyeChroma, m_pTempBuffer, m_nWidth, m_nHeight, m_pCalibParam->closeSelThrd);
    if (CalculateEyeMask(m_pEyeMask, m_pEyeChroma, m_nWidth, m_nHeight) != 0) {
        return 0;
    }

    // Widen the mask into adjacent pixels of similar colour that are redder
    // than halfway between the chroma means inside and outside it.
    RegionGrow regionGrow(m_nWidth, m_nHeight);
    if (regionGrow.Init(m_pEyeMask, m_pEyeYuv, m_pEyeChroma) == 0) {
        regionGrow.ProcessGrowth((m_nInChroma + m_nOutChroma) / 2, kGrowthYDiff, kGrowthChromaDiff);
    }
    return m_nRedEyeFlag;
}

// Red chroma: the pixel's (cb, cr) must lie strictly inside the sector from
// chromaVector3 counter-clockwise to chromaVector1; its redness is
// (cr * b2 - cb * a2) / (b2 - a2) for chromaVector2 = (a2, b2), weighted by the
// luma gain in 1/256 units. The result is stretched so that the strongest pixel
// lands at 200 (at most doubled, never reduced).
void RedeyeDetect::CalculateEyeChroma(const unsigned char* pEyeYuv, unsigned char* pEyeChroma) const
{
    if (kPlainKernels) {
        plain::CalculateEyeChroma(*this, pEyeYuv, pEyeChroma);
        return;
    }
    const int64_t nPixels = static_cast<int64_t>(m_nWidth) * m_nHeight;
    REDEYE_MEMSET_S(pEyeChroma, static_cast<size_t>(nPixels), 0, static_cast<size_t>(nPixels));

    // Neighbouring pixels mostly share their chroma pair (a patch pixel
    // carries the pair of its 2 x 2 frame block): the sector test and the
    // redness numerator are evaluated once for each run of one pair, the
    // pixels of a run outside the sector are passed over (they stay 0), and a
    // row with the pairs of the row above takes that row's runs. Without a
    // redness direction (b2 = a2) the pixels inside are 0.
    ChromaRuns runs(*m_pCalibParam, pEyeYuv, pEyeChroma);
    if (m_nWidth >= 1 && m_nHeight >= 1) {
        runs.Scan(0, m_nWidth);
        for (int64_t y = 1; y < m_nHeight; ++y) {
            runs.ScanRowBelow(y * m_nWidth, m_nWidth);
        }
    } else {
        runs.Scan(0, nPixels);  // no rows
    }
    const unsigned int maxValue = runs.MaxValue();

    unsigned int m = (maxValue > kStretchTop) ? kStretchTop : maxValue;
    m = (m < kStretchMinPeak) ? kStretchMinPeak : m;
    // The stretch of each of the 256 byte values, once, when the patch has
    // more pixels than that. It keeps 0 (m / 2 < m), so only the non-zero
    // bytes need it, and with m = 200 it keeps every value.
    if (nPixels > kByteValues && nPixels <= INT32_MAX) {
        if (m == kStretchTop) {
            return;
        }
        unsigned char stretched[kByteValues];
        for (unsigned int v = 0; v < kByteValues; ++v) {
            stretched[v] = static_cast<unsigned char>((v * kStretchTop + m / 2) / m);
        }
        const int n = static_cast<int>(nPixels);
        for (int i = byte_scan::NextNonZero(pEyeChroma, 0, n); i < n;
             i = byte_scan::NextNonZero(pEyeChroma, i + 1, n)) {
            pEyeChroma[i] = stretched[pEyeChroma[i]];
        }
        return;
    }
    for (int64_t i = 0; i < nPixels; ++i) {
        pEyeChroma[i] = static_cast<unsigned char>((pEyeChroma[i] * kStretchTop + m / 2) / m);
    }
}

// Even-odd rule over the six contour points: m_pCenterMask is 1 inside the
// polygon, 0 outside, and the chroma image is cleared outside.
void RedeyeDetect::OverlayCenterMask(unsigned char* pEyeChroma, unsigned int* pEyePositionX,
                                     unsigned int* pEyePositionY, int nWidth, int nHeight)
{
    if (kPlainKernels) {
        plain::OverlayCenterMask(*this, pEyeChroma, pEyePositionX, pEyePositionY, nWidth, nHeight);
        return;
    }
    if (pEyeChroma == nullptr || pEyePositionX == nullptr || pEyePositionY == nullptr || nHeight < 1) {
        return;
    }
    int32_t xs[kContourPointNum];
    int32_t ys[kContourPointNum];
    for (int k = 0; k < kContourPointNum; ++k) {
        xs[k] = static_cast<int32_t>(pEyePositionX[k]);
        ys[k] = static_cast<int32_t>(pEyePositionY[k]);
    }
    // Row by row: the row's contour mask, then the row's chroma cleared
    // outside; by prefixes where the row's products keep in 32 bits, else
    // pixel by pixel.
    if (nWidth < 1) {
        return;
    }
    for (int y = 0; y < nHeight; ++y) {
        const ptrdiff_t nRowStart = static_cast<ptrdiff_t>(y) * nWidth;
        unsigned char* pRow = m_pCenterMask + nRowStart;
        unsigned char* pChromaRow = pEyeChroma + nRowStart;
        int prefix[kContourPointNum];
        int nCount = 0;
        if (CrossingPrefixes(xs, ys, y, nWidth, prefix, nCount)) {
            FillRowFromPrefixes(prefix, nCount, pRow, pChromaRow, nWidth);
            continue;
        }
        MarkRightCrossings(xs, ys, y, pRow, nWidth);
        for (int x = 0; x < nWidth; ++x) {
            pChromaRow[x] = static_cast<unsigned char>(pChromaRow[x] * pRow[x]);
        }
    }
}

// First eye mask: 255 where the chroma lies above the best threshold. Leaves
// the mean chroma inside and outside the mask in m_nInChroma and m_nOutChroma.
int RedeyeDetect::CalculateEyeMask(unsigned char* pEyeMask, const unsigned char* pEyeChroma, int nWidth,
                                   int nHeight)
{
    if (kPlainKernels) {
        return plain::CalculateEyeMask(*this, pEyeMask, pEyeChroma, nWidth, nHeight);
    }
    const int t = GetBestThreshold(pEyeChroma, nWidth, nHeight);
    const int64_t nPixels = static_cast<int64_t>(nWidth) * nHeight;
    REDEYE_MEMSET_S(pEyeMask, static_cast<size_t>(nPixels), 0, static_cast<size_t>(nPixels));

    // The outside sum and count are what the inside leaves of the totals.
    const AboveSums sums = MarkAboveThreshold(pEyeChroma, pEyeMask, (nWidth > 0 && nHeight > 0) ? nPixels : 0, t);
    const int64_t nInCount = sums.nInCount;
    const int64_t nOutCount = ((nWidth > 0 && nHeight > 0) ? nPixels : 0) - nInCount;
    const int32_t nInSum = static_cast<int32_t>(sums.nInSum);
    const int32_t nOutSum = static_cast<int32_t>(sums.nAllSum - sums.nInSum);
    if (nInCount == 0 || nOutCount == 0) {
        // Without pixels on one side there are no means: the sums stay.
        m_nInChroma = nInSum;
        m_nOutChroma = nOutSum;
        m_nRedEyeFlag = 0;
        return -1;
    }
    m_nInChroma = static_cast<int32_t>(nInSum / nInCount);
    m_nOutChroma = static_cast<int32_t>(nOutSum / nOutCount);
    return 0;
}
