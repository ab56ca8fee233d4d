// Plain forms of detect/pupil_ball.cpp (stage 4): the centre of the red and
// flash pixels, the Sobel gradient of every pixel of the search rectangle,
// and the pupil's sums over every pixel of the patch.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "base/patch_layout.h"
#include "detect/redeye_detect.h"
#include "log/redeye_log.h"
#include "reference/plain_forms.h"

namespace {

// One pixel's part of the pupil's sums, at squared distance nDist2 from the
// centre (as an int): a red pixel adds its chroma to the inside sum, a red or
// flash pixel within the disc of radius m_nRadius counts into the disc, a 0
// pixel outside the disc adds its chroma to the outside sum, and a 0 pixel
// within sqrt(2) m_nRadius adds its Cb and Cr to the surround's.
void CalcPupilSumData(RedeyeDetect& d, const unsigned char* pYuv, int nChroma, int nMask, int nDist2,
                      int& nOutsideCount, int& nDiscCount, int& nSurroundCount)
{
    const int64_t nRadius2 = static_cast<int64_t>(d.m_nRadius) * d.m_nRadius;
    if (nMask == kFlashPixel) {
        if (nDist2 <= nRadius2) {
            ++nDiscCount;
        }
    } else if (nMask == kRedPixel) {
        d.m_nInChroma += nChroma;
        ++d.m_nPixelNum;
        if (nDist2 <= nRadius2) {
            ++nDiscCount;
        }
    } else if (nMask == 0) {
        if (nDist2 > nRadius2) {
            d.m_nOutChroma += nChroma;
            ++nOutsideCount;
        }
        if (nDist2 < 2 * nRadius2) {
            d.m_nTargetCb += pYuv[kCb];
            d.m_nTargetCr += pYuv[kCr];
            ++nSurroundCount;
        }
    }
}

}  // namespace

namespace plain {

void GetPupilBallGravity(const RedeyeDetect& d, const unsigned char* pMask, unsigned short& nCenterX,
                         unsigned short& nCenterY)
{
    if (pMask == nullptr) {
        REDEYE_LOG_NULL("pMask");
        nCenterX = 0;
        nCenterY = 0;
        return;
    }
    // The sums wrap modulo 2^32, as unsigned int does.
    unsigned int sumX = 0;
    unsigned int sumY = 0;
    unsigned int count = 0;
    for (int y = 0; y < d.m_nHeight; ++y) {
        for (int x = 0; x < d.m_nWidth; ++x) {
            const int v = pMask[y * d.m_nWidth + x];
            if (v == kRedPixel || v == kFlashPixel) {
                sumX += static_cast<unsigned int>(x);
                sumY += static_cast<unsigned int>(y);
                ++count;
            }
        }
    }
    // Without any red or flash pixel the centre of the red box stands in.
    const unsigned int x = (count > 0) ? sumX / count : static_cast<unsigned int>((d.m_nLeft + d.m_nRight) / 2);
    const unsigned int y = (count > 0) ? sumY / count : static_cast<unsigned int>((d.m_nTop + d.m_nBottom) / 2);
    nCenterX = static_cast<unsigned short>(x);
    nCenterY = static_cast<unsigned short>(y);
}

int GetRedEdgeImage(const RedeyeDetect& d, int* pHist, int nMaxIndex, int nCenterX, int nCenterY,
                    const int (&nRect)[4])
{
    const unsigned char* pRedImage = d.m_pEyeChroma;
    if (pRedImage == nullptr) {
        REDEYE_LOG_NULL("pRedImage");
        return -1;
    }
    const int64_t nMaxIndex2 = static_cast<int64_t>(nMaxIndex) * nMaxIndex;
    int total = 0;
    for (int y = nRect[1]; y <= nRect[3]; ++y) {
        const unsigned char* a = pRedImage + (y - 1) * d.m_nWidth;
        const unsigned char* m = pRedImage + y * d.m_nWidth;
        const unsigned char* b = pRedImage + (y + 1) * d.m_nWidth;
        for (int x = nRect[0]; x <= nRect[2]; ++x) {
            const int gx = (a[x - 1] + 2 * m[x - 1] + b[x - 1]) - (a[x + 1] + 2 * m[x + 1] + b[x + 1]);
            const int gy = (a[x - 1] + 2 * a[x] + a[x + 1]) - (b[x - 1] + 2 * b[x] + b[x + 1]);
            const int strength = std::abs(gx) + std::abs(gy);
            if (strength < 36) {
                continue;
            }
            // Radial: cos^2 of the angle between the gradient and the line
            // through the centre above 0.8.
            const int64_t dx = x - nCenterX;
            const int64_t dy = y - nCenterY;
            const int64_t dist2 = dx * dx + dy * dy;
            const int64_t grad2 = static_cast<int64_t>(gx) * gx + static_cast<int64_t>(gy) * gy;
            const int64_t dot = gx * dx + gy * dy;
            if (!(100 * static_cast<uint64_t>(dot * dot) > 80 * static_cast<uint64_t>(dist2) * static_cast<uint64_t>(grad2))) {
                continue;
            }
            const int index =
                (dist2 <= nMaxIndex2) ? static_cast<int>(std::sqrt(static_cast<float>(dist2))) : nMaxIndex;
            pHist[index] += strength / 4;
            total += strength / 4;
        }
    }
    return total;
}

void CalcPupilBallData(RedeyeDetect& d, int nCenterX, int nCenterY, int nRadius)
{
    d.m_nPixelNum = 0;
    d.m_nInChroma = 0;
    d.m_nOutChroma = 0;
    d.m_nTargetCr = 0;
    d.m_nTargetCb = 0;
    int outside = 0;
    int disc = 0;
    int surround = 0;
    // Every pixel within twice the radius, its squared distance as an int.
    const uint64_t limit = 4 * static_cast<uint64_t>(static_cast<int64_t>(nRadius) * nRadius);
    for (int y = 0; y < d.m_nHeight; ++y) {
        for (int x = 0; x < d.m_nWidth; ++x) {
            const int64_t dx = x - nCenterX;
            const int64_t dy = y - nCenterY;
            const int64_t dist2 = dx * dx + dy * dy;
            if (static_cast<uint64_t>(dist2) > limit) {
                continue;
            }
            const int i = y * d.m_nWidth + x;
            CalcPupilSumData(d, d.m_pEyeYuv + kPatchPixelBytes * i, d.m_pEyeChroma[i], d.m_pEyeMask[i], static_cast<int>(dist2),
                             outside, disc, surround);
        }
    }
    if (d.m_nPixelNum != 0) {
        d.m_nInChroma /= d.m_nPixelNum;
    }
    if (outside != 0) {
        d.m_nOutChroma /= outside;
    }
    d.m_nInChroma = std::min(std::max(d.m_nInChroma, 0), 255);
    d.m_nOutChroma = std::min(std::max(d.m_nOutChroma, 0), 255);
    if (surround == 0) {
        d.m_nTargetCr = 0;
        d.m_nTargetCb = 0;
    } else {
        d.m_nTargetCr = d.m_nTargetCr / surround - 128;
        d.m_nTargetCb = d.m_nTargetCb / surround - 128;
    }
    // The share of the disc (pi as 22 / 7) covered by red or flash pixels, in 1/1024.
    const uint32_t r2 = static_cast<uint32_t>(d.m_nRadius) * static_cast<uint32_t>(d.m_nRadius);
    d.m_nPupilRatio = static_cast<uint64_t>(std::max(disc, 0)) * 14336 / (44 * static_cast<uint64_t>(r2));
}

}  // namespace plain
