// Plain forms of detect/correction.cpp (stage 5): the damping rings of every
// pixel, the redness curve, the weights, the recolouring and the boundary
// blur, each by a loop over the whole patch.
#include <algorithm>
#include <cstdint>

#include "base/patch_layout.h"
#include "calibration/redeye_calib_param.h"
#include "detect/redeye_detect.h"
#include "log/redeye_log.h"
#include "platform/secure_mem.h"
#include "reference/plain_forms.h"

namespace {

uint64_t Square(int64_t v)
{
    return static_cast<uint64_t>(v * v);
}

// The recoloured chroma offset: the weight's share of two thirds of the
// target, the rest of the offset, clamped to -128 .. 127.
int Recolour(int offset, int weight, int target)
{
    const int v = (offset * (256 - weight) + (2 * weight * target) / 3) / 256;
    return std::min(std::max(v, -128), 127);
}

}  // namespace

namespace plain {

void CorrectRedEye(RedeyeDetect& d)
{
    const int n = d.m_nWidth * d.m_nHeight;
    CalcDampingCircle(d);
    const unsigned char* damping = d.m_pTempBuffer;
    // The redness curve: 0 below the outside mean, 255 above the inside
    // mean, a parabola rising between them.
    unsigned char* curve = d.m_pTempBuffer + n;
    int high = d.m_nInChroma;
    const int low = d.m_nOutChroma;
    for (int i = 0; i < 256; ++i) {
        if (i < low) {
            curve[i] = 0;
        } else if (i > high) {
            curve[i] = 255;
        } else {
            if (high == low) {
                ++high;
            }
            const int range = high - low;
            curve[i] = static_cast<unsigned char>(255 * (i - low) * (2 * high - low - i) / (range * range));
        }
    }
    // Weights: damping times redness; a flash spot at least of middle redness.
    const int mid = (d.m_nInChroma + d.m_nOutChroma) / 2;
    for (int i = 0; i < n; ++i) {
        int c = d.m_pEyeChroma[i];
        if (d.m_pEyeMask[i] == kFlashPixel && c < mid) {
            c = mid;
        }
        d.m_pEyeMask[i] = static_cast<unsigned char>((damping[i] * curve[c]) >> 8);
    }
    RegionClose(d.m_pEyeMask, d.m_pTempBuffer, d.m_nWidth, d.m_nHeight, d.m_pCalibParam->closeSelThrd);
    for (int i = 0; i < n; ++i) {
        const int weight = d.m_pEyeMask[i];
        if (weight == 0) {
            continue;
        }
        unsigned char* px = d.m_pEyeYuv + kPatchPixelBytes * i;
        px[kCb] = static_cast<unsigned char>(Recolour(px[kCb] - 128, weight, d.m_nTargetCb) + 128);
        px[kCr] = static_cast<unsigned char>(Recolour(px[kCr] - 128, weight, d.m_nTargetCr) + 128);
    }
    DoBoundaryBlur(d);
}

void CalcDampingCircle(RedeyeDetect& d)
{
    // 255 exp(-k^2 / 8), truncated, for the rings k = 0 .. 6 around the pupil.
    static const unsigned char kRing[7] = {255, 225, 154, 82, 34, 11, 2};
    unsigned char* damping = d.m_pTempBuffer;
    const int n = d.m_nWidth * d.m_nHeight;
    REDEYE_MEMSET_S(damping, n, 0, n);
    uint64_t ring2[7];
    for (int k = 0; k < 7; ++k) {
        ring2[k] = Square(static_cast<int64_t>(d.m_nRadius) + k + 1);
    }
    const uint64_t rowLimit2 = Square(static_cast<int64_t>(d.m_nRadius) + 4);
    for (int y = 0; y < d.m_nHeight; ++y) {
        const uint64_t dy2 = Square(static_cast<int64_t>(y) - d.m_nCenterY);
        if (dy2 > rowLimit2) {
            continue;
        }
        for (int x = 0; x < d.m_nWidth; ++x) {
            const uint64_t dist2 = Square(static_cast<int64_t>(x) - d.m_nCenterX) + dy2;
            unsigned char value = 0;
            for (int k = 0; k < 7; ++k) {
                if (dist2 < ring2[k]) {
                    value = kRing[k];
                    break;
                }
            }
            damping[y * d.m_nWidth + x] = value;
        }
    }
}

void DoBoundaryBlur(RedeyeDetect& d)
{
    if (d.m_nHeight < 3) {
        return;
    }
    // In place: a pixel sees its left and upper neighbours already blurred.
    // The 3 x 3 kernel 1 2 1 / 2 4 2 / 1 2 1, blended by luma.
    const int stride = kPatchPixelBytes * d.m_nWidth;
    const int next = kPatchPixelBytes;
    auto blur = [stride, next](const unsigned char* p, int luma) {
        const int edges = p[-next] + p[next] + p[-stride] + p[stride];
        const int corners = p[-stride - next] + p[-stride + next] + p[stride - next] + p[stride + next];
        const int b = (corners + 2 * edges + 4 * p[0] + 8) >> 4;
        return static_cast<unsigned char>((b * (256 - luma) + p[0] * luma) >> 8);
    };
    for (int y = 1; y < d.m_nHeight - 1; ++y) {
        for (int x = 1; x < d.m_nWidth - 1; ++x) {
            const int i = y * d.m_nWidth + x;
            if (d.m_pEyeMask[i] == 0) {
                continue;
            }
            unsigned char* px = d.m_pEyeYuv + kPatchPixelBytes * i;
            const int luma = px[kY];
            px[kCb] = blur(px + kCb, luma);
            px[kCr] = blur(px + kCr, luma);
        }
    }
}

}  // namespace plain
