// The removal instance: the calibration, the frame and the eye boxes it was
// given, each box checked and turned into an eye patch, and DoRemove's loop
// over the eyes.
#include "remove/redeye_remove.h"

#include <new>

#include "base/patch_layout.h"
#include "calibration/calibration_data.h"
#include "detect/redeye_detect.h"
#include "log/redeye_log.h"
#include "platform/secure_mem.h"

RedeyeRemove::~RedeyeRemove()
{
    delete[] m_pEyesBox;
    m_pEyesBox = nullptr;
}

int RedeyeRemove::Init(const char* cfgfilePath)
{
    if (cfgfilePath == nullptr) {
        REDEYE_LOGE(kLoadXmlFileFail);
        return -1;
    }
    if (CalibrationData::GetInstance().LoadXml(cfgfilePath) != 0) {
        REDEYE_LOGE(kLoadXmlFileFail);
        return -1;
    }
    return 0;
}

int RedeyeRemove::SetImage(unsigned char* pYUVData, uint32_t nWidth, uint32_t nHeight, int32_t nPitch,
                           int32_t nDataFormat)
{
    // A pitch of 0 or less cannot address a frame: rejected like a bad size.
    if (pYUVData == nullptr || nWidth > kMaxFrameSide || nHeight > kMaxFrameSide || nPitch <= 0) {
        REDEYE_LOGE(kUnsupportedSize, static_cast<int>(nWidth), static_cast<int>(nHeight));
        return -1;
    }
    m_pYUVData = pYUVData;
    m_nWidth = static_cast<int32_t>(nWidth);
    m_nHeight = static_cast<int32_t>(nHeight);
    m_nPitch = nPitch;
    m_nDataFormat = nDataFormat;
    return 0;
}

int RedeyeRemove::SetEyesBox(const SEyeBox* pSEyeBox, int32_t nEyesNum)
{
    if (pSEyeBox == nullptr || nEyesNum < 1 || nEyesNum > kMaxEyesNum) {
        REDEYE_LOGE(kEyeNumOutOfLimit, nEyesNum);
        return -1;
    }
    delete[] m_pEyesBox;
    m_pEyesBox = new (std::nothrow) SEyeBox[nEyesNum];
    if (m_pEyesBox == nullptr) {
        REDEYE_LOGE(kNewSEyeBoxFail);
        return -1;
    }
    m_nEyesNum = nEyesNum;
    for (int32_t i = 0; i < nEyesNum; ++i) {
        m_pEyesBox[i] = pSEyeBox[i];
    }
    return 0;
}

int RedeyeRemove::CheckEyeBox(SEyeBox& eyeBox) const
{
    // Unsigned comparisons throughout: with a width or height of 0 the bound
    // wraps to the largest value and the size test below rejects the box.
    const uint32_t maxX = static_cast<uint32_t>(m_nWidth) - 1u;
    const uint32_t maxY = static_cast<uint32_t>(m_nHeight) - 1u;
    if (eyeBox.right > maxX || eyeBox.left > maxX || eyeBox.bottom > maxY || eyeBox.top > maxY) {
        REDEYE_LOGE(kInputEyeRectError, eyeBox.left, eyeBox.top, eyeBox.right, eyeBox.bottom);
        return -1;
    }
    const uint32_t nWidth = (eyeBox.right - eyeBox.left + 1u) & ~1u;
    const uint32_t nHeight = (eyeBox.bottom - eyeBox.top + 1u) & ~1u;
    if (nWidth * nHeight < kMinEyeBoxArea || nHeight > static_cast<uint32_t>(m_nHeight / 4) ||
        nWidth > static_cast<uint32_t>(m_nWidth / 4)) {
        REDEYE_LOGI(kUnsupportEyeRect, static_cast<int>(nWidth), static_cast<int>(nHeight));
        return -1;
    }
    eyeBox.right = eyeBox.left + nWidth - 1u;
    eyeBox.bottom = eyeBox.top + nHeight - 1u;
    REDEYE_LOGI(kRedEyeRect, static_cast<int>(eyeBox.left), static_cast<int>(eyeBox.top),
                static_cast<int>(eyeBox.right), static_cast<int>(eyeBox.bottom));
    return 0;
}

namespace {

// Checks the six contour points against the evened box and makes them
// box-relative; -1 at the first point outside (points before it are converted).
int ConvertContourPoints(SEyeBox& eyeBox)
{
    for (int k = 0; k < kContourPointNum; ++k) {
        const uint32_t x = eyeBox.eyePositionX[k];
        const uint32_t y = eyeBox.eyePositionY[k];
        if (x < eyeBox.left || y < eyeBox.top || x > eyeBox.right + 1u || y > eyeBox.bottom + 1u) {
            REDEYE_LOGE(kEyeVertexError, k, x, y);
            return -1;
        }
        eyeBox.eyePositionX[k] = x - eyeBox.left;
        eyeBox.eyePositionY[k] = y - eyeBox.top;
        REDEYE_LOGI(kEyeVertex, k, eyeBox.eyePositionX[k], eyeBox.eyePositionY[k]);
    }
    return 0;
}

// Working memory that the detectors of one DoRemove call share: allocated
// once, for the first eye, large enough for any patch the detector accepts
// (kMaxWorkBytes), and released when the call ends. Each
// detector lays out its regions in it exactly as in its own allocation; as
// no stage reads a byte it has not written first, what an earlier eye left
// there changes nothing. A patch that needs more, or a failed allocation,
// falls back to the detector's own Init.
class SharedWorkBuffer {
public:
    SharedWorkBuffer() = default;
    ~SharedWorkBuffer() { delete[] m_pBuffer; }
    SharedWorkBuffer(const SharedWorkBuffer&) = delete;
    SharedWorkBuffer& operator=(const SharedWorkBuffer&) = delete;

    // The buffer, allocated on first use; null when it could not be.
    unsigned char* Get()
    {
        if (m_pBuffer == nullptr && !m_bTried) {
            m_bTried = true;
            m_pBuffer = new (std::nothrow) unsigned char[static_cast<size_t>(kSize)];
        }
        return m_pBuffer;
    }

    static constexpr int64_t kSize = kMaxWorkBytes;

private:
    unsigned char* m_pBuffer = nullptr;
    bool m_bTried = false;
};

int InitDetector(RedeyeDetect& detector, SharedWorkBuffer& sharedWork)
{
    const int64_t nSize = RedeyeDetect::WorkBufferSize(detector.m_nWidth, detector.m_nHeight);
    if (nSize > 0 && nSize <= SharedWorkBuffer::kSize &&
        detector.InitInBuffer(sharedWork.Get(), SharedWorkBuffer::kSize) == 0) {
        return 0;
    }
    return detector.Init();
}

// Report nIndex, when the caller asked for reports.
void Report(EyeReport* pEyeReports, int32_t nIndex, EyeOutcome outcome, int nStage, const SEyeBox& eyeBox,
            const PupilCircle& pupil = {0, 0, 0})
{
    if (pEyeReports != nullptr) {
        pEyeReports[nIndex] = {outcome, nStage, eyeBox, pupil};
    }
}

}  // namespace

int RedeyeRemove::DoRemove(EyeReport* pEyeReports)
{
    if (m_pYUVData == nullptr || m_pEyesBox == nullptr) {
        REDEYE_LOGE(kNullPtr);
        return -1;
    }
    REDEYE_LOGI(kEyeNumImageSize, m_nEyesNum, m_nWidth, m_nHeight, m_nPitch);
    SharedWorkBuffer sharedWork;
    for (int32_t i = 0; i < m_nEyesNum; ++i) {
        // One name per meaning: pSEyeBox the caller's record, outEyeBox its
        // copy with the size evened, patchBox the evened box with the contour
        // points relative to it (the eye patch's box).
        const SEyeBox* pSEyeBox = &m_pEyesBox[i];
        Report(pEyeReports, i, EyeOutcome::NotProcessed, 0, *pSEyeBox);
        SEyeBox outEyeBox;
        REDEYE_MEMSET_S(&outEyeBox, sizeof(SEyeBox), 0, sizeof(SEyeBox));
        if (memcpy_s(&outEyeBox, sizeof(SEyeBox), pSEyeBox, sizeof(SEyeBox)) != 0) {
            REDEYE_LOG_FAIL("memcpy_s(&outEyeBox, sizeof(SEyeBox), pSEyeBox, sizeof(SEyeBox))");
        }
        if (CheckEyeBox(outEyeBox) != 0) {
            Report(pEyeReports, i, EyeOutcome::BoxRejected, 0, outEyeBox);
            continue;
        }
        SEyeBox patchBox = outEyeBox;
        if (ConvertContourPoints(patchBox) != 0) {
            // The report shows how far the conversion got.
            Report(pEyeReports, i, EyeOutcome::ContourRejected, 0, patchBox);
            continue;
        }
        const RedeyeCalibParam& calibParam = CalibrationData::GetInstance().GetParam();
        RedeyeDetect detector(static_cast<int>(patchBox.right - patchBox.left + 1u),
                              static_cast<int>(patchBox.bottom - patchBox.top + 1u), patchBox.eyePositionX,
                              patchBox.eyePositionY, calibParam);
        if (InitDetector(detector, sharedWork) != 0) {
            Report(pEyeReports, i, EyeOutcome::DetectorInitFailed, 0, patchBox);
            continue;
        }
        CropImage(m_pYUVData, m_nPitch, detector.m_pEyeYuv, patchBox);
        if (detector.DoCorrect() == 1) {
            FixImage(m_pYUVData, m_nPitch, detector.m_pEyeYuv, patchBox);
            Report(pEyeReports, i, EyeOutcome::Corrected, detector.m_nLastStage, patchBox,
                   {detector.m_nCenterX, detector.m_nCenterY, detector.m_nRadius});
        } else {
            Report(pEyeReports, i, EyeOutcome::StoppedAtStage, detector.m_nLastStage, patchBox);
        }
        FixImageForDebug(m_pYUVData, m_nPitch, patchBox);
    }
    return 0;
}
