// The detector's construction, working memory and the order of its five
// stages.
#include "detect/redeye_detect.h"

#include <cstdint>
#include <cstddef>
#include <new>

#include "base/patch_layout.h"
#include "log/redeye_log.h"

RedeyeDetect::RedeyeDetect(int nWidth, int nHeight, const unsigned int (&nEyePositionX)[kContourPointNum],
                           const unsigned int (&nEyePositionY)[kContourPointNum], const RedeyeCalibParam& calibParam)
    : m_pCalibParam(&calibParam), m_nWidth(nWidth), m_nHeight(nHeight)
{
    for (int k = 0; k < kContourPointNum; ++k) {
        m_nEyePositionX[k] = nEyePositionX[k];
        m_nEyePositionY[k] = nEyePositionY[k];
    }
}

RedeyeDetect::~RedeyeDetect()
{
    if (m_pWorkBuffer != nullptr) {
        delete[] m_pWorkBuffer;
        m_pWorkBuffer = nullptr;
    }
    m_pEyeYuv = nullptr;
    m_pEyeMask = nullptr;
    m_pTempBuffer = nullptr;
    m_pEyeChroma = nullptr;
    m_pCenterMask = nullptr;
}

int RedeyeDetect::Init()
{
    // P and the total are formed in 64 bits; a size that does not fit the
    // 32-bit allocation size is treated as a failed allocation.
    const int64_t p = static_cast<int64_t>(m_nWidth) * m_nHeight;
    int64_t size = WorkBytes(p);
    if (size < 2) {
        size = 1;
    }
    if (p >= 0 && size <= INT32_MAX) {
        m_pWorkBuffer = new (std::nothrow) unsigned char[static_cast<size_t>(size)];
    }
    if (m_pWorkBuffer == nullptr) {
        REDEYE_LOG_NULL("m_pWorkBuffer");
        return -1;
    }
    LayOut(m_pWorkBuffer);
    return 0;
}

int64_t RedeyeDetect::WorkBufferSize(int nWidth, int nHeight)
{
    const int64_t p = static_cast<int64_t>(nWidth) * nHeight;
    const int64_t size = WorkBytes(p);
    return (p >= 1 && nWidth >= 1 && size <= INT32_MAX) ? size : 0;
}

int RedeyeDetect::InitInBuffer(unsigned char* pBuffer, int64_t nBufferSize)
{
    const int64_t size = WorkBufferSize(m_nWidth, m_nHeight);
    if (pBuffer == nullptr || size == 0 || nBufferSize < size) {
        return -1;
    }
    LayOut(pBuffer);
    return 0;
}

// The regions of the working memory, in this order without gaps: patch (3P),
// red chroma image, eye mask, scratch (kScratchPlanes), contour mask (C each).
void RedeyeDetect::LayOut(unsigned char* pStart)
{
    const int64_t p = static_cast<int64_t>(m_nWidth) * m_nHeight;
    const int64_t c = PlaneCapacity(p);
    m_pEyeYuv = pStart;
    m_pEyeChroma = pStart + kPatchPixelBytes * p;
    m_pEyeMask = m_pEyeChroma + c;
    m_pTempBuffer = m_pEyeMask + c;
    m_pCenterMask = m_pTempBuffer + kScratchPlanes * c;
    static_assert(kWorkPlanes == 3 + kScratchPlanes, "chroma, mask, scratch and contour mask");
}

int RedeyeDetect::DoCorrect()
{
    m_nLastStage = 1;
    if (InitMask() == 0) {
        return 0;
    }
    m_nLastStage = 2;
    if (CheckRedEye() == 0) {
        return 0;
    }
    m_nLastStage = 3;
    DetectFlashSpot();
    m_nLastStage = 4;
    if (DetectPupilBall(m_pCalibParam->pupilBallThrd) == 0) {
        return 0;
    }
    m_nLastStage = 5;
    CorrectRedEye();
    return m_nRedEyeFlag;
}
