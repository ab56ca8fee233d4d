// Debug overlay: the eye box outline and its contour points drawn into the frame.
#include <algorithm>
#include <cstdlib>

#include "detect/redeye_detect.h"
#include "log/redeye_log.h"
#include "platform/parameter.h"
#include "platform/secure_mem.h"
#include "remove/redeye_remove.h"

namespace {

// Paints a white outline along an eye box's edges and black squares at its contour points,
// directly into the NV12 frame, when a bit of a runtime parameter is set. FixImageForDebug reads
// that parameter on each call through GetDebugMode, clips the box, then tests each pixel against
// the edges and, through IsEyeFeaturePoint, the points. Pixel addresses come from the object's own
// width, height and pitch, so these must already describe the frame.
constexpr unsigned int kParameterBufferSize = 92;
constexpr uint32_t kShowOverlayBit = 2;
constexpr int32_t kOutlineWidth = 2;
// Inclusive reach: each point becomes a 5 x 5 square.
constexpr int32_t kPointReach = 2;
constexpr unsigned char kOutlineLuma = 255;
constexpr unsigned char kPointLuma = 0;
constexpr unsigned char kNeutralChroma = 128;

int32_t Abs(int32_t v)
{
    return v < 0 ? -v : v;
}

}  // namespace

uint32_t RedeyeRemove::GetDebugMode() const
{
    char value[kParameterBufferSize];
    REDEYE_MEMSET_S(value, sizeof(value), 0, sizeof(value));
    const int ret = GetParameter(kDebugModeKey, "0", value, kParameterBufferSize);
    if (ret >= 1) {
        REDEYE_LOGD(kPropertyGetSuccess, ret);
    }
    // Parsed 64 bits wide on every machine, then cut to the low 32 bits: strtoul
    // is 32 bits wide on 32-bit ARM, where a larger value would saturate to all
    // ones instead.
    const uint32_t mode = static_cast<uint32_t>(std::strtoull(value, nullptr, 0));
    REDEYE_LOGD(kDebugMode, __func__, static_cast<int>(mode));
    return mode;
}

// Contour points are relative to the box's corner: with left 100, a point at 30 matches frame
// columns 128 to 132.
bool RedeyeRemove::IsEyeFeaturePoint(int32_t x, int32_t y, const SEyeBox& eyeBox) const
{
    const int32_t left = static_cast<int32_t>(eyeBox.left);
    const int32_t top = static_cast<int32_t>(eyeBox.top);
    for (int k = 0; k < kContourPointNum; ++k) {
        const int32_t px = static_cast<int32_t>(eyeBox.eyePositionX[k]);
        const int32_t py = static_cast<int32_t>(eyeBox.eyePositionY[k]);
        if (Abs(px + left - x) <= kPointReach && Abs(py + top - y) <= kPointReach) {
            return true;
        }
    }
    return false;
}

void RedeyeRemove::FixImageForDebug(unsigned char* pYUV420NV12, int32_t nPitch, const SEyeBox& eyeBox)
{
    const uint32_t mode = GetDebugMode();
    const int shouldShow = (mode & kShowOverlayBit) != 0 ? 1 : 0;
    REDEYE_LOGD(kShouldShow, __func__, shouldShow);
    if (shouldShow == 0) {
        return;
    }
    const int32_t left = static_cast<int32_t>(eyeBox.left);
    const int32_t top = static_cast<int32_t>(eyeBox.top);
    const int32_t right = static_cast<int32_t>(eyeBox.right);
    const int32_t bottom = static_cast<int32_t>(eyeBox.bottom);
    // The area of the write-back (FixImage): the box without its last row
    // and column.
    const FrameArea area = ClipToFrame(eyeBox, bottom, right);
    NarrowToPitch(nPitch);
    if (area.IsEmpty()) {
        return;
    }
    for (int32_t y = area.firstRow; y < area.rowEnd; ++y) {
        for (int32_t x = area.firstCol; x < area.colEnd; ++x) {
            // One pair serves a 2 x 2 block, so marking column 132 also greys column 133, whose
            // luma stays.
            unsigned char* pChroma = pYUV420NV12 + ChromaOffset(x, y);
            // Strictly less than 2: left 100 marks columns 100 and 101, right 200 only 199, as
            // clipping drops the rest.
            if (Abs(x - left) < kOutlineWidth || Abs(x - right) < kOutlineWidth || Abs(y - top) < kOutlineWidth ||
                Abs(y - bottom) < kOutlineWidth) {
                pYUV420NV12[LumaOffset(x, y)] = kOutlineLuma;
                pChroma[0] = kNeutralChroma;
                pChroma[1] = kNeutralChroma;
            }
            // Tested after the outline, so a point stays visible where both meet.
            if (IsEyeFeaturePoint(x, y, eyeBox)) {
                pYUV420NV12[LumaOffset(x, y)] = kPointLuma;
                pChroma[0] = kNeutralChroma;
                pChroma[1] = kNeutralChroma;
            }
        }
    }
}
