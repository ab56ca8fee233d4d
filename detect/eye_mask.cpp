#include "detect/redeye_detect.h"

#include <cstddef>
#include <cstdint>

#include "log/redeye_log.h"
#include "platform/secure_mem.h"
#include "region/region_grow.h"

namespace {

constexpr int64_t kMaxPatchPixels = 65536;
constexpr int kChromaOffset = 128;
constexpr int64_t kRednessSup = 65280;  // 255 << 8
constexpr int kRednessShift = 8;
constexpr unsigned int kStretchTop = 200;  // strongest red pixel after stretching
constexpr unsigned int kStretchMinPeak = 100;
constexpr int kGrowthYDiff = 8;
constexpr int kGrowthChromaDiff = 16;

// gain * diff / divisor, clamped to 0..kRednessSup. |diff| < 2^40 and
// |divisor| <= 2^32, so a product that does not fit in 64 bits gives a
// quotient far outside the clamp range: it is saturated by its sign, which
// leaves the clamped result exact.
int64_t ClampedRedness(int64_t gain, int64_t diff, int64_t divisor)
{
    int64_t product = 0;
    if (__builtin_mul_overflow(gain, diff, &product) || product == INT64_MIN) {
        product = ((gain < 0) != (diff < 0)) ? -INT64_MAX : INT64_MAX;
    }
    const int64_t quotient = product / divisor;
    if (quotient < 0) {
        return 0;
    }
    return (quotient > kRednessSup) ? kRednessSup : quotient;
}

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

// Number of polygon edges that cross row y strictly right of column x. An edge
// takes part when exactly one of its end rows lies below y, so edges along a
// row never count and a vertex counts for the edges it is the upper end of.
int CountRightCrossings(const int32_t (&xs)[kContourPointNum], const int32_t (&ys)[kContourPointNum], int x, int y)
{
    int count = 0;
    for (int k = 0; k < kContourPointNum; ++k) {
        const int next = (k + 1) % kContourPointNum;
        if ((y < ys[k]) == (y < ys[next])) {
            continue;
        }
        const int32_t dx = Sub32(xs[next], xs[k]);
        const int32_t dy = Sub32(ys[next], ys[k]);
        const int32_t lhs = Mul32(dx, Sub32(y, ys[k]));
        const int32_t rhs = Mul32(dy, Sub32(x, xs[k]));
        if ((dy > 0 && lhs > rhs) || (dy < 0 && lhs < rhs)) {
            ++count;
        }
    }
    return count;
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

    unsigned int maxValue = 0;
    for (int64_t i = 0; i < nPixels; ++i) {
        const unsigned char* pPixel = pEyeYuv + 3 * i;
        const int64_t cb = pPixel[0] - kChromaOffset;
        const int64_t cr = pPixel[1] - kChromaOffset;
        const int luma = pPixel[2];
        const int64_t s1 = cb * b1 - cr * a1;
        const int64_t s3 = cr * a3 - cb * b3;
        if (s1 < 1 || s3 < 1) {
            continue;
        }
        unsigned int value = 0;
        if (b2 != a2) {
            const int64_t redness = ClampedRedness(param.chromaYcTable[luma], cr * b2 - cb * a2, b2 - a2);
            value = static_cast<unsigned int>(redness >> kRednessShift);
        }
        pEyeChroma[i] = static_cast<unsigned char>(value);
        maxValue = (value > maxValue) ? value : maxValue;
    }

    unsigned int m = (maxValue > kStretchTop) ? kStretchTop : maxValue;
    m = (m < kStretchMinPeak) ? kStretchMinPeak : m;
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
    for (int y = 0; y < nHeight; ++y) {
        unsigned char* pRow = m_pCenterMask + static_cast<ptrdiff_t>(y) * nWidth;
        for (int x = 0; x < nWidth; ++x) {
            pRow[x] = static_cast<unsigned char>(CountRightCrossings(xs, ys, x, y) % 2);
        }
    }
    const int64_t nPixels = static_cast<int64_t>(nWidth) * nHeight;
    for (int64_t i = 0; i < nPixels; ++i) {
        pEyeChroma[i] = static_cast<unsigned char>(pEyeChroma[i] * m_pCenterMask[i]);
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

    int nInCount = 0;
    int nOutCount = 0;
    for (int y = 0; y < nHeight; ++y) {
        for (int x = 0; x < nWidth; ++x) {
            const ptrdiff_t i = static_cast<ptrdiff_t>(y) * nWidth + x;
            const int v = pEyeChroma[i];
            if (v > t) {
                pEyeMask[i] = 255;
                m_nInChroma += v;
                ++nInCount;
            } else {
                m_nOutChroma += v;
                ++nOutCount;
            }
        }
    }
    if (nInCount == 0 || nOutCount == 0) {
        m_nRedEyeFlag = 0;
        return -1;
    }
    m_nInChroma /= nInCount;
    m_nOutChroma /= nOutCount;
    return 0;
}
