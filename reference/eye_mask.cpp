// Plain forms of detect/eye_mask.cpp (stage 1): the redness of every pixel by
// one division, the contour mask by counting each pixel's edge crossings, and
// the thresholded mask by one loop over the patch.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "base/patch_layout.h"
#include "calibration/redeye_calib_param.h"
#include "detect/redeye_detect.h"
#include "log/redeye_log.h"
#include "platform/secure_mem.h"
#include "reference/plain_forms.h"

namespace {

// gain * diff / divisor, truncated, with the product saturated in 64 bits,
// clamped to 0 .. 255 << 8.
int64_t ClampedRedness(int64_t gain, int64_t diff, int64_t divisor)
{
    int64_t product = 0;
    // INT64_MIN is folded into the saturated case because dividing it by -1 would overflow. The
    // signs of the factors pick the end to saturate to, since an overflowed product can't be
    // trusted to show its own.
    if (__builtin_mul_overflow(gain, diff, &product) || product == INT64_MIN) {
        product = ((gain < 0) != (diff < 0)) ? -INT64_MAX : INT64_MAX;
    }
    const int64_t quotient = product / divisor;
    if (quotient < 0) {
        return 0;
    }
    // 65280 is 255 << 8, so the caller's shift right by 8 leaves a value that fits a byte.
    return (quotient > 65280) ? 65280 : quotient;
}

// Goes through unsigned because signed overflow is undefined in C++, while unsigned arithmetic
// wraps.
int32_t Sub32(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

int32_t Mul32(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

// The number of contour edges that cross row y strictly right of column x,
// in wrapping 32-bit arithmetic.
int Crossings(const int32_t (&xs)[kContourPointNum], const int32_t (&ys)[kContourPointNum], int x, int y)
{
    int count = 0;
    for (int k = 0; k < kContourPointNum; ++k) {
        // The modulo joins the last point back to the first, closing the contour.
        const int next = (k + 1) % kContourPointNum;
        // Counts an edge only when its ends lie on different sides of the row, with an end exactly
        // on the row taken as below it. A vertex shared by two edges is thus not counted twice on
        // a contour passing through it, and horizontal edges drop out, so dy is never 0 below.
        if ((y < ys[k]) == (y < ys[next])) {
            continue;
        }
        const int32_t dx = Sub32(xs[next], xs[k]);
        const int32_t dy = Sub32(ys[next], ys[k]);
        const int32_t lhs = Mul32(dx, Sub32(y, ys[k]));
        const int32_t rhs = Mul32(dy, Sub32(x, xs[k]));
        // Compares the crossing's column with x without dividing; multiplying by a negative dy
        // turns the comparison round. For an edge from (2, 0) to (6, 4) and y = 2, the crossing is
        // at column 4: x = 3 gives 8 > 4 and counts, x = 4 gives 8 > 8 and does not.
        if ((dy > 0 && lhs > rhs) || (dy < 0 && lhs < rhs)) {
            ++count;
        }
    }
    return count;
}

}  // namespace

namespace plain {

// Works in two passes, because the stretch needs the maximum of the whole patch before any pixel
// can be scaled.
void CalculateEyeChroma(const RedeyeDetect& d, const unsigned char* pEyeYuv, unsigned char* pEyeChroma)
{
    const int64_t nPixels = static_cast<int64_t>(d.m_nWidth) * d.m_nHeight;
    // Pixels outside the sector are skipped by the loop and keep this 0.
    REDEYE_MEMSET_S(pEyeChroma, static_cast<size_t>(nPixels), 0, static_cast<size_t>(nPixels));
    const RedeyeCalibParam& param = *d.m_pCalibParam;
    const int64_t a1 = param.chromaVector1[0];
    const int64_t b1 = param.chromaVector1[1];
    const int64_t a2 = param.chromaVector2[0];
    const int64_t b2 = param.chromaVector2[1];
    const int64_t a3 = param.chromaVector3[0];
    const int64_t b3 = param.chromaVector3[1];
    unsigned int maxValue = 0;
    for (int64_t i = 0; i < nPixels; ++i) {
        const unsigned char* pPixel = pEyeYuv + kPatchPixelBytes * i;
        const int64_t cb = pPixel[kCb] - 128;
        const int64_t cr = pPixel[kCr] - 128;
        // Strictly inside the sector from chromaVector3 to chromaVector1.
        if (cb * b1 - cr * a1 < 1 || cr * a3 - cb * b3 < 1) {
            continue;
        }
        unsigned int value = 0;
        // Equal components would make the divisor 0; the redness then stays 0.
        if (b2 != a2) {
            value = static_cast<unsigned int>(
                ClampedRedness(param.chromaYcTable[pPixel[kY]], cr * b2 - cb * a2, b2 - a2) >> 8);
        }
        pEyeChroma[i] = static_cast<unsigned char>(value);
        maxValue = std::max(value, maxValue);
    }
    // The strongest pixel stretched to 200, at most doubled, never reduced.
    const unsigned int m = std::max(std::min(maxValue, 200u), 100u);
    // Adding m / 2 rounds to nearest. A maximum of 50 gives m = 100 and becomes 100; 150 becomes
    // 200; 230 gives m = 200 and stays 230. The lower bound of 100 also keeps an all-zero patch
    // from dividing by 0.
    for (int64_t i = 0; i < nPixels; ++i) {
        pEyeChroma[i] = static_cast<unsigned char>((pEyeChroma[i] * 200u + m / 2) / m);
    }
}

void OverlayCenterMask(RedeyeDetect& d, unsigned char* pEyeChroma, const unsigned int* pEyePositionX,
                       const unsigned int* pEyePositionY, int nWidth, int nHeight)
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
        for (int x = 0; x < nWidth; ++x) {
            const ptrdiff_t i = static_cast<ptrdiff_t>(y) * nWidth + x;
            // An odd number of crossings to the right means the pixel is inside.
            const unsigned char inside = static_cast<unsigned char>(Crossings(xs, ys, x, y) % 2);
            d.m_pCenterMask[i] = inside;
            // The factor is 0 or 1, so redness outside the contour is erased and the rest is
            // unchanged.
            pEyeChroma[i] = static_cast<unsigned char>(pEyeChroma[i] * inside);
        }
    }
}

int CalculateEyeMask(RedeyeDetect& d, unsigned char* pEyeMask, const unsigned char* pEyeChroma, int nWidth,
                     int nHeight)
{
    // The threshold comes from the chroma as it stands at the call, so any masking of pEyeChroma
    // has to happen before.
    const int t = d.GetBestThreshold(pEyeChroma, nWidth, nHeight);
    d.m_nInChroma = 0;
    d.m_nOutChroma = 0;
    const int64_t nPixels = static_cast<int64_t>(nWidth) * nHeight;
    REDEYE_MEMSET_S(pEyeMask, static_cast<size_t>(nPixels), 0, static_cast<size_t>(nPixels));
    int64_t inSum = 0;
    int64_t outSum = 0;
    int64_t inCount = 0;
    int64_t outCount = 0;
    for (int y = 0; y < nHeight; ++y) {
        for (int x = 0; x < nWidth; ++x) {
            const ptrdiff_t i = static_cast<ptrdiff_t>(y) * nWidth + x;
            // Strictly above: a pixel equal to the threshold counts as outside.
            if (pEyeChroma[i] > t) {
                pEyeMask[i] = kRedPixel;
                inSum += pEyeChroma[i];
                ++inCount;
            } else {
                outSum += pEyeChroma[i];
                ++outCount;
            }
        }
    }
    // The fields hold sums until the divisions below, and still do on the -1 return. At 255 a
    // pixel, a sum fits 32 bits for up to 8421504 pixels.
    d.m_nInChroma = static_cast<int32_t>(inSum);
    d.m_nOutChroma = static_cast<int32_t>(outSum);
    // A mean needs at least one pixel on each side, so a patch wholly above or wholly at or below
    // the threshold, or an empty one, clears the flag and fails before the divisions.
    if (inCount == 0 || outCount == 0) {
        d.m_nRedEyeFlag = 0;
        return -1;
    }
    d.m_nInChroma = static_cast<int32_t>(d.m_nInChroma / inCount);
    d.m_nOutChroma = static_cast<int32_t>(d.m_nOutChroma / outCount);
    return 0;
}

}  // namespace plain
