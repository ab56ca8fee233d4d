#include "detect/redeye_detect.h"

#include <cstddef>
#include <cstdint>

#include "log/redeye_log.h"
#include "platform/secure_mem.h"
#include "region/byte_scan.h"
#include "region/region_grow.h"

namespace {

constexpr int64_t kMaxPatchPixels = 65536;
constexpr int kChromaOffset = 128;
constexpr int64_t kRednessSup = 65280;  // 255 << 8
constexpr int kRednessShift = 8;
constexpr int64_t kRednessByteSup = kRednessSup >> kRednessShift;  // 255
constexpr unsigned int kStretchTop = 200;  // strongest red pixel after stretching
constexpr unsigned int kStretchMinPeak = 100;
constexpr unsigned int kByteValues = 256;
constexpr int kGrowthYDiff = 8;
constexpr int kGrowthChromaDiff = 16;

// gain * diff in 64 bits. |diff| < 2^40 and |divisor| <= 2^32, so a product
// that does not fit in 64 bits gives a quotient far outside the clamp range
// below: it is saturated by its sign, which leaves the clamped result exact.
int64_t SaturatedProduct(int64_t gain, int64_t diff)
{
    int64_t product = 0;
    if (__builtin_mul_overflow(gain, diff, &product) || product == INT64_MIN) {
        product = ((gain < 0) != (diff < 0)) ? -INT64_MAX : INT64_MAX;
    }
    return product;
}

// The redness byte of a saturated product for one divisor (not 0): the
// quotient product / divisor (truncating), clamped to 0..kRednessSup, shifted
// right by kRednessShift; without a division per pixel. With the signs
// turned so that the divisor d is positive, the byte is the largest v <= 255
// with p >= 256 v d, and 0 when p < 256 d (negative products included).
// Between those bounds p < 2^49 is exact in double precision, and the double
// estimate q' of q = p / (256 d) < 256 is within 2^-44 of it: below an
// integer k, q lies at least 1 / (256 d) > 2^-41 away, so q' never reaches
// k; only when q is an integer can q' fall just short of it, which one exact
// test of the next multiple corrects.
class RednessByte {
public:
    explicit RednessByte(int64_t divisor)
        : m_bNegate(divisor < 0),
          m_nUnit(((divisor < 0) ? -divisor : divisor) << kRednessShift),
          m_nFull(m_nUnit << kRednessShift),
          m_fInverse(1.0 / static_cast<double>(m_nUnit))
    {
    }

    unsigned int operator()(int64_t product) const
    {
        const int64_t p = m_bNegate ? -product : product;
        if (p < m_nUnit) {
            return 0;
        }
        if (p >= m_nFull) {
            return kRednessByteSup;
        }
        int64_t v = static_cast<int64_t>(static_cast<double>(p) * m_fInverse);
        if ((v + 1) * m_nUnit <= p) {
            ++v;
        }
        return static_cast<unsigned int>(v);
    }

private:
    bool m_bNegate;
    int64_t m_nUnit;
    int64_t m_nFull;
    double m_fInverse;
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

// One row of the thresholded mask: the pixels above t are set to 255, the
// others keep their byte; their sum and count, and the sum of the whole row.
// Without branches, so that the compiler can run the row on whole vectors.
void RowAboveThreshold(const unsigned char* pChromaRow, unsigned char* pMaskRow, int nWidth, int t, int& nInSum,
                       int& nRowSum, int& nInCount)
{
    int nIn = 0;
    int nAll = 0;
    int nCount = 0;
    for (int x = 0; x < nWidth; ++x) {
        const int v = pChromaRow[x];
        const bool bAbove = v > t;
        // 255 where above (all bits of the byte set), else the byte itself.
        pMaskRow[x] = static_cast<unsigned char>(pMaskRow[x] | static_cast<unsigned char>(-static_cast<int>(bAbove)));
        nIn += bAbove ? v : 0;
        nAll += v;
        nCount += bAbove ? 1 : 0;
    }
    nInSum = nIn;
    nRowSum = nAll;
    nInCount = nCount;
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
    const int64_t nPixels = static_cast<int64_t>(m_nWidth) * m_nHeight;
    REDEYE_MEMSET_S(pEyeChroma, static_cast<size_t>(nPixels), 0, static_cast<size_t>(nPixels));

    const RedeyeCalibParam& param = *m_pCalibParam;
    const int64_t a1 = param.chromaVector1[0];
    const int64_t b1 = param.chromaVector1[1];
    const int64_t a2 = param.chromaVector2[0];
    const int64_t b2 = param.chromaVector2[1];
    const int64_t a3 = param.chromaVector3[0];
    const int64_t b3 = param.chromaVector3[1];

    // Neighbouring pixels mostly share their chroma pair (a patch pixel
    // carries the pair of its 2 x 2 frame block): the sector test and the
    // redness numerator of the last pair are kept for the next pixel.
    const RednessByte redness((b2 != a2) ? b2 - a2 : 1);
    unsigned int maxValue = 0;
    int nLastPair = -1;
    bool bInside = false;
    int64_t nDiff = 0;
    for (int64_t i = 0; i < nPixels; ++i) {
        const unsigned char* pPixel = pEyeYuv + 3 * i;
        const int nPair = pPixel[0] | (pPixel[1] << 8);
        if (nPair != nLastPair) {
            nLastPair = nPair;
            const int64_t cb = pPixel[0] - kChromaOffset;
            const int64_t cr = pPixel[1] - kChromaOffset;
            const int64_t s1 = cb * b1 - cr * a1;
            const int64_t s3 = cr * a3 - cb * b3;
            bInside = s1 >= 1 && s3 >= 1;
            nDiff = cr * b2 - cb * a2;
        }
        if (!bInside) {
            continue;
        }
        const int luma = pPixel[2];
        unsigned int value = 0;
        if (b2 != a2) {
            value = redness(SaturatedProduct(param.chromaYcTable[luma], nDiff));
        }
        pEyeChroma[i] = static_cast<unsigned char>(value);
        maxValue = (value > maxValue) ? value : maxValue;
    }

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
    if (pEyeChroma == nullptr || pEyePositionX == nullptr || pEyePositionY == nullptr || nHeight < 1) {
        return;
    }
    int32_t xs[kContourPointNum];
    int32_t ys[kContourPointNum];
    for (int k = 0; k < kContourPointNum; ++k) {
        xs[k] = static_cast<int32_t>(pEyePositionX[k]);
        ys[k] = static_cast<int32_t>(pEyePositionY[k]);
    }
    // Row by row: the row's contour mask, then the row's chroma cleared outside.
    for (int y = 0; y < nHeight; ++y) {
        const ptrdiff_t nRowStart = static_cast<ptrdiff_t>(y) * nWidth;
        unsigned char* pRow = m_pCenterMask + nRowStart;
        MarkRightCrossings(xs, ys, y, pRow, nWidth);
        unsigned char* pChromaRow = pEyeChroma + nRowStart;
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
    const int t = GetBestThreshold(pEyeChroma, nWidth, nHeight);
    m_nInChroma = 0;
    m_nOutChroma = 0;
    const int64_t nPixels = static_cast<int64_t>(nWidth) * nHeight;
    REDEYE_MEMSET_S(pEyeMask, static_cast<size_t>(nPixels), 0, static_cast<size_t>(nPixels));

    // Row by row; the outside sum and count are what the inside leaves of the
    // row's totals.
    int nInCount = 0;
    int nOutCount = 0;
    for (int y = 0; y < nHeight; ++y) {
        const unsigned char* pChromaRow = pEyeChroma + static_cast<ptrdiff_t>(y) * nWidth;
        unsigned char* pMaskRow = pEyeMask + static_cast<ptrdiff_t>(y) * nWidth;
        int nInSum = 0;
        int nRowSum = 0;
        int nRowInCount = 0;
        RowAboveThreshold(pChromaRow, pMaskRow, nWidth, t, nInSum, nRowSum, nRowInCount);
        m_nInChroma += nInSum;
        m_nOutChroma += nRowSum - nInSum;
        nInCount += nRowInCount;
        nOutCount += ((nWidth > 0) ? nWidth : 0) - nRowInCount;
    }
    if (nInCount == 0 || nOutCount == 0) {
        m_nRedEyeFlag = 0;
        return -1;
    }
    m_nInChroma /= nInCount;
    m_nOutChroma /= nOutCount;
    return 0;
}
