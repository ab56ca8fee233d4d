// Stage 5: recolours the pupil's chroma towards the colour around it, with a
// damped and closed weight map and a luma-weighted blur. Luma is never written.
// Its kernels are in correction_kernels.h.
//
// Fast forms and the plain forms they match (reference/correction.cpp),
// checked by tests/detect/correction_equivalence_test.cpp:
//   CorrectRedEye (weights over the rings' box, recolouring of the weighted
//   runs, the blur along them)                        plain::CorrectRedEye
//   CalcDampingCircle (rows within the rings, mirrored rows copied)
//                                                     plain::CalcDampingCircle
//   DoBoundaryBlur (row sums formed once for three rows)
//                                                     plain::DoBoundaryBlur
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#include "base/byte_scan.h"
#include "base/lanes.h"
#include "base/patch_layout.h"
#include "detect/correction_kernels.h"
#include "detect/redeye_detect.h"
#include "log/redeye_log.h"
#include "platform/secure_mem.h"
#include "reference/plain_forms.h"

void RedeyeDetect::CorrectRedEye()
{
    if (kPlainKernels) {
        plain::CorrectRedEye(*this);
        return;
    }
    const int nPixelNum = m_nWidth * m_nHeight;
    CalcDampingCircle();

    // Redness curve, from the mean redness around (lo) and inside (hi) the pupil.
    const unsigned char* pDamping = m_pTempBuffer;
    unsigned char* pCurve = m_pTempBuffer + nPixelNum;
    BuildRednessCurve(pCurve, m_nOutChroma, m_nInChroma);

    // Weights: damping times redness. A flash spot is corrected at least as
    // strongly as a pixel of middle redness. Outside the box of the rings the
    // damping is 0 (CalcDampingCircle cleared the plane, a clear of at most
    // the working memory's plane size, which the bounds check accepts), so
    // the weight is 0 whatever the redness: the bytes from the end of one
    // row's part of the box to the start of the next are cleared at once.
    const int nMid = (m_nInChroma + m_nOutChroma) / 2;
    const PixelBox box = DampingBox(MakeDampingRings(m_nRadius, m_nCenterX, m_nCenterY), m_nWidth, m_nHeight, true);
    unsigned char* pMask = m_pEyeMask;
    const unsigned char* pChroma = m_pEyeChroma;
    int nDone = 0;  // the weights before this index are written
    for (int y = box.nTop; y <= box.nBottom && box.nLeft <= box.nRight; ++y) {
        const int nFirst = y * m_nWidth + box.nLeft;
        const int nLast = y * m_nWidth + box.nRight;
        std::memset(pMask + nDone, 0, static_cast<size_t>(nFirst - nDone));
        WeighRange(pMask, pChroma, pDamping, pCurve, nMid, nFirst, nLast);
        nDone = nLast + 1;
    }
    if (nPixelNum > nDone) {
        std::memset(pMask + nDone, 0, static_cast<size_t>(nPixelNum - nDone));
    }

    // Fill narrow gaps and small holes between weighted pixels.
    RegionClose(m_pEyeMask, m_pTempBuffer, m_nWidth, m_nHeight, m_pCalibParam->closeSelThrd);

    // Recolour towards a muted version of the colour around the pupil; Y
    // stays. Weight 0 would leave a pixel as it is: only weighted pixels are
    // visited.
    WeightedRuns runs;
    if (TargetsNeedNoClamp(m_nTargetCb, m_nTargetCr)) {
        RecolourWeighted(m_pEyeYuv, pMask, nPixelNum, BiasedRecolour(m_nTargetCb, m_nTargetCr), runs);
    } else {
        RecolourWeighted(m_pEyeYuv, pMask, nPixelNum, ClampedRecolour(m_nTargetCb, m_nTargetCr), runs);
    }

    // The boundary blur, as DoBoundaryBlur, along the runs just recoloured
    // or, when there were too many to list, over the rows that hold them
    // (with three rows or more, the width is positive wherever there is a
    // pixel).
    if (m_nHeight >= 3 && runs.nCount > 0) {
        if (runs.bComplete) {
            BlurListedRuns(m_pEyeYuv, runs, m_nWidth, m_nHeight);
        } else {
            BlurRows(m_pEyeYuv, pMask, m_nWidth, std::max(1, runs.runs[0].nBegin / m_nWidth), m_nHeight - 2);
        }
    }
}

void RedeyeDetect::CalcDampingCircle()
{
    if (kPlainKernels) {
        plain::CalcDampingCircle(*this);
        return;
    }
    const int nPixelNum = m_nWidth * m_nHeight;
    unsigned char* pDamping = m_pTempBuffer;
    const bool bCleared = memset_s(pDamping, nPixelNum, 0, nPixelNum) == 0;
    if (!bCleared) {
        REDEYE_LOGE(kMemsetErrorTemplate, __func__, __LINE__);
    }

    // Every pixel of the box gets its ring's value (0 outside all rings).
    const DampingRings rings = MakeDampingRings(m_nRadius, m_nCenterX, m_nCenterY);
    const PixelBox box = DampingBox(rings, m_nWidth, m_nHeight, bCleared);
    // A row as far below the centre row as an earlier one is above it holds
    // the same values: it is copied.
    for (int y = box.nTop; y <= box.nBottom && box.nLeft <= box.nRight; ++y) {
        unsigned char* pRow = pDamping + y * m_nWidth;
        const int64_t nMirror = 2 * rings.nCenterY - y;
        if (nMirror >= box.nTop && nMirror < y) {
            std::memcpy(pRow + box.nLeft, pDamping + nMirror * m_nWidth + box.nLeft,
                        static_cast<size_t>(box.nRight - box.nLeft + 1));
        } else {
            DampRow(pRow, rings, y, box.nLeft, box.nRight);
        }
    }
}

void RedeyeDetect::DoBoundaryBlur()
{
    if (kPlainKernels) {
        plain::DoBoundaryBlur(*this);
        return;
    }
    // In place: each pixel sees its left and upper neighbours as already
    // blurred.
    if (m_nHeight >= 3) {
        BlurRows(m_pEyeYuv, m_pEyeMask, m_nWidth, 1, m_nHeight - 2);
    }
}
