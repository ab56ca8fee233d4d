// Stage 5: recolours the pupil's chroma towards the colour around it, with a
// damped and closed weight map and a luma-weighted blur. Luma is never written.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "detect/redeye_detect.h"
#include "log/redeye_log.h"
#include "platform/secure_mem.h"
#include "region/byte_scan.h"

namespace {

constexpr int kCurveSize = 256;
constexpr int kFullWeight = 255;
constexpr int kFlashValue = 128;
constexpr int kNeutralChroma = 128;
constexpr int kChromaOffsetMin = -128;
constexpr int kChromaOffsetMax = 127;
constexpr int kWeightShift = 8;
constexpr int kWeightScale = 256;
constexpr int kLumaScale = 256;

// Damping by ring around the pupil circle: 255 * exp(-k^2 / 8), truncated, for
// the rings k = 0 .. 6 between the radii r + k and r + k + 1.
constexpr int kDampingRingNum = 7;
constexpr unsigned char kDampingRing[kDampingRingNum] = {255, 225, 154, 82, 34, 11, 2};
// Rows farther than this many pixels beyond the radius stay undamped (0).
constexpr int kDampingRowMargin = 4;

int ClampOffset(int nValue)
{
    if (nValue < kChromaOffsetMin) {
        return kChromaOffsetMin;
    }
    return (nValue > kChromaOffsetMax) ? kChromaOffsetMax : nValue;
}

// Square of a distance or radius, formed in 64 bits.
uint64_t Square(int64_t nValue)
{
    return static_cast<uint64_t>(nValue * nValue);
}

// 255 * (1 - (1 - t)^2) with t = (i - lo) / (hi - lo): 0 below lo, rising
// steeply from lo and flattening to 255 at hi, 255 above hi.
void BuildRednessCurve(unsigned char* pCurve, int nLow, int nHigh)
{
    for (int i = 0; i < kCurveSize; ++i) {
        if (i < nLow) {
            pCurve[i] = 0;
        } else if (i > nHigh) {
            pCurve[i] = kFullWeight;
        } else {
            if (nHigh == nLow) {
                ++nHigh;
            }
            const int nRange = nHigh - nLow;
            pCurve[i] = static_cast<unsigned char>(kFullWeight * (i - nLow) * (2 * nHigh - nLow - i) /
                                                   (nRange * nRange));
        }
    }
}

// Moves one chroma offset towards two thirds of the target by the weight w.
int RecolourOffset(int nOffset, int nWeight, int nTarget)
{
    const int nValue = (nOffset * (kWeightScale - nWeight) + (2 * nWeight * nTarget) / 3) / kWeightScale;
    return ClampOffset(nValue);
}

// 3 x 3 blur of the byte at pByte (one channel of an interleaved patch with
// rows of nStride bytes), mixed with its own value by the luma nY.
unsigned char BlurByte(const unsigned char* pByte, int nStride, int nY)
{
    const int nPixel = 3;
    const int nCentre = pByte[0];
    const int nEdges = pByte[-nPixel] + pByte[nPixel] + pByte[-nStride] + pByte[nStride];
    const int nCorners = pByte[-nStride - nPixel] + pByte[-nStride + nPixel] + pByte[nStride - nPixel] +
                         pByte[nStride + nPixel];
    const int nBlur = (nCorners + 2 * nEdges + 4 * nCentre + 8) >> 4;
    return static_cast<unsigned char>((nBlur * (kLumaScale - nY) + nCentre * nY) >> 8);
}

}  // namespace

void RedeyeDetect::CorrectRedEye()
{
    const int nPixelNum = m_nWidth * m_nHeight;
    CalcDampingCircle();

    // Redness curve, from the mean redness around (lo) and inside (hi) the pupil.
    const unsigned char* pDamping = m_pTempBuffer;
    unsigned char* pCurve = m_pTempBuffer + nPixelNum;
    BuildRednessCurve(pCurve, m_nOutChroma, m_nInChroma);

    // Weights: damping times redness. A flash spot is corrected at least as
    // strongly as a pixel of middle redness.
    const int nMid = (m_nInChroma + m_nOutChroma) / 2;
    for (int i = 0; i < nPixelNum; ++i) {
        // Without damping the weight is 0 whatever the redness: eight such
        // pixels at a time are written at once.
        uint64_t nEight = 1;
        if (nPixelNum - i >= static_cast<int>(sizeof(nEight))) {
            std::memcpy(&nEight, pDamping + i, sizeof(nEight));
        }
        if (nEight == 0) {
            std::memcpy(m_pEyeMask + i, &nEight, sizeof(nEight));
            i += static_cast<int>(sizeof(nEight)) - 1;
            continue;
        }
        int nChroma = m_pEyeChroma[i];
        if (m_pEyeMask[i] == kFlashValue && nChroma < nMid) {
            nChroma = nMid;
        }
        m_pEyeMask[i] = static_cast<unsigned char>((pDamping[i] * pCurve[nChroma]) >> kWeightShift);
    }

    // Fill narrow gaps and small holes between weighted pixels.
    RegionClose(m_pEyeMask, m_pTempBuffer, m_nWidth, m_nHeight, m_pCalibParam->closeSelThrd);

    // Recolour towards a muted version of the colour around the pupil; Y stays.
    for (int i = byte_scan::NextNonZero(m_pEyeMask, 0, nPixelNum); i < nPixelNum;
         i = byte_scan::NextNonZero(m_pEyeMask, i + 1, nPixelNum)) {
        const int nWeight = m_pEyeMask[i];
        unsigned char* pPixel = m_pEyeYuv + 3 * i;
        const int nCb = RecolourOffset(pPixel[0] - kNeutralChroma, nWeight, m_nTargetCb);
        const int nCr = RecolourOffset(pPixel[1] - kNeutralChroma, nWeight, m_nTargetCr);
        pPixel[0] = static_cast<unsigned char>(nCb + kNeutralChroma);
        pPixel[1] = static_cast<unsigned char>(nCr + kNeutralChroma);
    }

    DoBoundaryBlur();
}

void RedeyeDetect::CalcDampingCircle()
{
    const int nPixelNum = m_nWidth * m_nHeight;
    unsigned char* pDamping = m_pTempBuffer;
    const bool bCleared = memset_s(pDamping, nPixelNum, 0, nPixelNum) == 0;
    if (!bCleared) {
        REDEYE_LOGE(kMemsetErrorTemplate, __func__, __LINE__);
    }

    uint64_t nRing2[kDampingRingNum];
    int64_t nReach = 0;  // no ring reaches as far as nReach columns from the centre
    for (int k = 0; k < kDampingRingNum; ++k) {
        const int64_t nRingRadius = static_cast<int64_t>(m_nRadius) + k + 1;
        nRing2[k] = Square(nRingRadius);
        nReach = std::max(nReach, (nRingRadius < 0) ? -nRingRadius : nRingRadius);
    }
    const uint64_t nRowLimit2 = Square(static_cast<int64_t>(m_nRadius) + kDampingRowMargin);

    // Beyond nReach columns from the centre every value is 0, which the clear
    // has written already.
    int nFirstCol = 0;
    int nLastCol = m_nWidth - 1;
    if (bCleared) {
        nFirstCol = static_cast<int>(std::max<int64_t>(nFirstCol, m_nCenterX - nReach + 1));
        nLastCol = static_cast<int>(std::min<int64_t>(nLastCol, m_nCenterX + nReach - 1));
    }
    for (int y = 0; y < m_nHeight; ++y) {
        const uint64_t nDy2 = Square(static_cast<int64_t>(y) - m_nCenterY);
        if (nDy2 > nRowLimit2) {
            continue;
        }
        unsigned char* pRow = pDamping + y * m_nWidth;
        for (int x = nFirstCol; x <= nLastCol; ++x) {
            const uint64_t nDist2 = Square(static_cast<int64_t>(x) - m_nCenterX) + nDy2;
            unsigned char nValue = 0;
            for (int k = 0; k < kDampingRingNum; ++k) {
                if (nDist2 < nRing2[k]) {
                    nValue = kDampingRing[k];
                    break;
                }
            }
            pRow[x] = nValue;
        }
    }
}

void RedeyeDetect::DoBoundaryBlur()
{
    if (m_nHeight < 3) {
        return;
    }
    // In place: each pixel sees its left and upper neighbours as already blurred.
    const int nStride = 3 * m_nWidth;
    for (int y = 1; y < m_nHeight - 1; ++y) {
        const unsigned char* pMaskRow = m_pEyeMask + y * m_nWidth;
        for (int x = byte_scan::NextNonZero(pMaskRow, 1, m_nWidth - 1); x < m_nWidth - 1;
             x = byte_scan::NextNonZero(pMaskRow, x + 1, m_nWidth - 1)) {
            const int nIndex = y * m_nWidth + x;
            unsigned char* pPixel = m_pEyeYuv + 3 * nIndex;
            const int nY = pPixel[2];
            pPixel[0] = BlurByte(pPixel, nStride, nY);
            pPixel[1] = BlurByte(pPixel + 1, nStride, nY);
        }
    }
}
