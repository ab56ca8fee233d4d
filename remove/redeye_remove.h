// The removal instance: the frame and eye records handed over by the caller,
// the per-eye loop, the patch exchange with the frame and the debug overlay.
#ifndef REDEYE_REMOVE_REDEYE_REMOVE_H
#define REDEYE_REMOVE_REDEYE_REMOVE_H

#include <cstdint>

#include "interface/redeye_remove.h"
#include "reference/plain_forms.h"

constexpr uint32_t kMaxFrameSide = 10000;
constexpr int32_t kMaxEyesNum = 6;
constexpr uint32_t kMinEyeBoxArea = 10;
constexpr char kDebugModeKey[] = "vendor.camera.redeyeremove.debug";

// What happened to one eye record in DoRemove, for tools that report per eye.
enum class EyeOutcome : int {
    NotProcessed = 0,    // DoRemove did not reach the record
    BoxRejected,         // outside the frame, too small or too large
    ContourRejected,     // a contour point lies outside the box
    DetectorInitFailed,  // the detector's working memory could not be allocated
    StoppedAtStage,      // the detector stopped at EyeReport::nStage (1..5)
    Corrected,           // the pupil was recoloured and written back
};

// The pupil circle that the ball detection chose and the correction was
// centred on, box-relative like the accepted record's points; radius 0: none.
struct PupilCircle {
    int32_t nCenterX;
    int32_t nCenterY;
    int32_t nRadius;
};

struct EyeReport {
    EyeOutcome outcome;
    int nStage;       // for StoppedAtStage: 1 eye mask, 2 red region, 4 pupil ball
    SEyeBox eyeBox;   // the record as DoRemove last saw it (evened, points box-relative when accepted)
    PupilCircle pupil;  // for Corrected
};

class RedeyeRemove {
public:
    // Loads the calibration file over the process-wide calibration. 0 / -1.
    [[nodiscard]] int Init(const char* cfgfilePath);
    [[nodiscard]] int SetImage(unsigned char* pYUVData, uint32_t nWidth, uint32_t nHeight, int32_t nPitch,
                               int32_t nDataFormat);
    [[nodiscard]] int SetEyesBox(const SEyeBox* pSEyeBox, int32_t nEyesNum);
    // Validates one record and evens its size: 0 process it, -1 skip it.
    [[nodiscard]] int CheckEyeBox(SEyeBox& eyeBox) const;
    // Processes every held record. pEyeReports is optional and not owned:
    // when given, it must hold m_nEyesNum entries, and DoRemove fills one
    // report per record.
    [[nodiscard]] int DoRemove(EyeReport* pEyeReports = nullptr);

    // Patch exchange: the patch is W x H pixels of Cb, Cr, Y.
    void CropImage(const unsigned char* pYUV420NV12, int32_t nPitch, unsigned char* pEyeYuv, const SEyeBox& eyeBox);
    void FixImage(unsigned char* pYUV420NV12, int32_t nPitch, unsigned char* pEyeYuv, const SEyeBox& eyeBox);

    // Debug overlay, switched by the system parameter kDebugModeKey.
    void FixImageForDebug(unsigned char* pYUV420NV12, int32_t nPitch, const SEyeBox& eyeBox);
    uint32_t GetDebugMode() const;
    bool IsEyeFeaturePoint(int32_t x, int32_t y, const SEyeBox& eyeBox) const;

    ~RedeyeRemove();

    int32_t m_nEyesNum = 0;
    SEyeBox* m_pEyesBox = nullptr;
    unsigned char* m_pYUVData = nullptr;
    int32_t m_nWidth = 0;
    int32_t m_nHeight = 0;
    int32_t m_nPitch = 0;
    int32_t m_nDataFormat = 0;

private:
    // The plain forms of the patch exchange (reference/eye_patch.cpp) clip,
    // narrow and address the frame with the members below.
    friend void plain::CropImage(RedeyeRemove& r, const unsigned char* pYUV420NV12, int32_t nPitch,
                                 unsigned char* pEyeYuv, const SEyeBox& eyeBox);
    friend void plain::FixImage(RedeyeRemove& r, unsigned char* pYUV420NV12, int32_t nPitch,
                                const unsigned char* pEyeYuv, const SEyeBox& eyeBox);
    friend void plain::FixImageCbCr(const RedeyeRemove& r, int32_t x, int32_t y, int32_t nPatchWidth,
                                    const unsigned char* pLine2, unsigned char* pLine1);

    // The frame rows [firstRow, rowEnd) and columns [firstCol, colEnd) that a
    // pass over an eye box visits.
    struct FrameArea {
        int32_t firstRow;
        int32_t firstCol;
        int32_t rowEnd;
        int32_t colEnd;
        bool IsEmpty() const { return rowEnd <= firstRow; }
    };
    // The box's rows and columns from its top-left corner up to, not
    // including, nRowEnd and nColEnd, cut to the frame (m_nWidth x m_nHeight).
    FrameArea ClipToFrame(const SEyeBox& eyeBox, int64_t nRowEnd, int64_t nColEnd) const;
    // Narrows the frame to nPitch columns when the pitch is below the width.
    void NarrowToPitch(int32_t nPitch);
    // Byte offsets of the frame addressing, formed in 64 bits.
    int64_t LumaOffset(int32_t x, int32_t y) const;
    int64_t ChromaOffset(int32_t x, int32_t y) const;
};

#endif
