// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// The photo library's entry points for its callers (photo.h).
#include "photo/photo.h"

#include <limits>

#include "calibration/calibration_data.h"
#include "photo/base/frame_limits.h"
#include "photo/base/tool_error.h"
#include "photo/correct/correction.h"
#include "photo/format/nv12.h"
#include "photo/picture/orientation.h"

namespace redeye_tool {

namespace {

// ChannelOrder's value is the index, so the tables rely on Rgb being 0 and Bgr 1: a Bgr pixel has
// its red in byte 2 and its blue in byte 0. Green is byte 1 in both orders.
constexpr int kRed[2] = {0, 2};   // by ChannelOrder: where a pixel's red is
constexpr int kBlue[2] = {2, 0};  // and its blue

// The picture as the tool holds a decoded 8-bit RGB PNG; throws ToolError for
// one it does not take.
RgbImage PictureOf(const Pixels& in)
{
    // The tests below 1 come first, so a negative side is refused before the casts to unsigned.
    if (in.data == nullptr || in.width < 1 || in.height < 1 || static_cast<uint32_t>(in.width) > kMaxFrameSide ||
        static_cast<uint32_t>(in.height) > kMaxFrameSide) {
        throw ToolError("a picture of " + std::to_string(in.width) + "x" + std::to_string(in.height) +
                        " pixels: each side must be 1 to " + std::to_string(kMaxFrameSide));
    }
    // A row may be longer than its pixels, as padded rows are, but not shorter: 100 pixels need a
    // stride of at least 300.
    if (in.stride < static_cast<size_t>(in.width) * 3) {
        throw ToolError("rows " + std::to_string(in.stride) + " bytes apart are shorter than " +
                        std::to_string(in.width) + " pixels of 3 bytes");
    }
    const int order = static_cast<int>(in.order);
    RgbImage picture(in.width, in.height);
    for (int y = 0; y < in.height; ++y) {
        const uint8_t* pRow = in.data + static_cast<size_t>(y) * in.stride;
        for (int x = 0; x < in.width; ++x) {
            uint8_t* pRgb = picture.At(x, y);
            // The copy is in RGB order whatever the input's, so the order matters again only in
            // CopyOut.
            pRgb[0] = pRow[3 * x + kRed[order]];
            pRgb[1] = pRow[3 * x + 1];
            pRgb[2] = pRow[3 * x + kBlue[order]];
        }
    }
    return picture;
}

// The inverse of PictureOf, through the same two tables. It checks nothing itself: the caller must
// have made sure that outStride holds three bytes a pixel. Bytes of a row past its last pixel are
// left as they were.
void CopyOut(const RgbImage& picture, ChannelOrder order, uint8_t* pOut, size_t outStride)
{
    const int o = static_cast<int>(order);
    for (int y = 0; y < picture.height; ++y) {
        uint8_t* pRow = pOut + static_cast<size_t>(y) * outStride;
        for (int x = 0; x < picture.width; ++x) {
            const uint8_t* pRgb = picture.At(x, y);
            pRow[3 * x + kRed[o]] = pRgb[0];
            pRow[3 * x + 1] = pRgb[1];
            pRow[3 * x + kBlue[o]] = pRgb[2];
        }
    }
}

Orientation UprightOf(const RgbImage& picture)
{
    return Orientation(kOrientationUpright, static_cast<uint32_t>(picture.width),
                       static_cast<uint32_t>(picture.height));
}

}  // namespace

RedeyeCalibParam PictureCalibration(const PhotoOptions& options, std::ostream& err)
{
    const int threshold = LogThresholdFromName(options.logLevel);
    // A named file wins over options.library when both are set.
    if (!options.calibFile.empty()) {
        return ReadCalibration(options.calibFile, threshold, err);
    }
    if (options.library) {
        // A fresh CalibrationData, not the shared instance that SetCalibration writes to. The
        // record is returned by value, so it outlives the temporary.
        return CalibrationData().GetParam();
    }
    return ReadCalibration(PhotoCalibrationPath(), threshold, err);
}

RedeyeCalibParam FrameCalibration(const PhotoOptions& options, std::ostream& err)
{
    if (!options.calibFile.empty()) {
        return ReadCalibration(options.calibFile, LogThresholdFromName(options.logLevel), err);
    }
    return CalibrationData().GetParam();
}

void SetCalibration(const RedeyeCalibParam& calibration)
{
    // GetParam gives a reference, so this overwrites the whole shared record in place, with no
    // lock taken here.
    CalibrationData::GetInstance().GetParam() = calibration;
}

PictureCorrection CorrectPixels(const Pixels& in, uint8_t* pOut, size_t outStride,
                                const std::vector<EyeInput>* pEyes, const PhotoOptions& options,
                                RedeyeRemove& remover, FaceFinder* pFinder)
{
    // The input is copied whole before anything is written, which is what lets pOut be the input's
    // own memory.
    RgbImage picture = PictureOf(in);
    // PictureOf has already refused widths below 1, so the cast holds. pOut is first written in
    // CopyOut, so an exception before that leaves the output untouched.
    if (pOut == nullptr || outStride < static_cast<size_t>(in.width) * 3) {
        throw ToolError("the output rows are shorter than the picture's");
    }
    Nv12Frame frame = RgbToNv12(picture);
    const Orientation upright = UprightOf(picture);
    PictureCorrection result;
    std::vector<EyeInput> found;
    // Only a null pEyes starts a search. An empty vector counts as given eyes, and needs no
    // finder.
    if (pEyes == nullptr) {
        if (pFinder == nullptr) {
            throw ToolError("no eyes given, and no face finder to find them");
        }
        FoundEyes detected = FindEyes(*pFinder, frame, upright, !options.library);
        result.faces = std::move(detected.faces);
        found = std::move(detected.eyes);
    }
    const std::vector<EyeInput>& eyes = pEyes != nullptr ? *pEyes : found;
    CheckEyesInside(eyes, upright.UprightWidth(), upright.UprightHeight());
    // CorrectUpright changes frame, so the state before it is kept to tell afterwards which pixels
    // changed.
    const Nv12Frame before = frame;
    // The two flags say whether the eyes were found rather than given, and whether pupils are
    // finished naturally, which options.library turns off.
    FrameResult corrected = CorrectUpright(remover, frame, before, upright, eyes, pEyes == nullptr, !options.library);
    if (!corrected.accepted) {
        throw ToolError("the library refused the " + std::to_string(in.width) + "x" + std::to_string(in.height) +
                        " frame");
    }
    // Only the differences between the two frames go into the picture, so the other pixels keep
    // their RGB samples instead of a rounded trip through NV12.
    MergeChangedPixels(before, frame, picture);
    CopyOut(picture, in.order, pOut, outStride);
    result.eyes = std::move(corrected.eyes);
    return result;
}

std::vector<EyeResult> CorrectNv12(Nv12Frame& frame, const std::vector<EyeInput>& eyes, const PhotoOptions& options,
                                   RedeyeRemove& remover)
{
    const Orientation upright(kOrientationUpright, frame.width, frame.height);
    CheckEyesInside(eyes, frame.width, frame.height);
    const Nv12Frame before = frame;
    FrameResult corrected =
        CorrectUpright(remover, frame, before, upright, eyes, false, options.natural && !options.library);
    if (!corrected.accepted) {
        throw ToolError("the library refused the " + std::to_string(frame.width) + "x" +
                        std::to_string(frame.height) + " frame");
    }
    // eyes is a member of a local, not a local itself, so without std::move it would be copied.
    return std::move(corrected.eyes);
}

FoundEyes DetectEyes(const Pixels& in, FaceFinder& finder)
{
    const RgbImage picture = PictureOf(in);
    // There are no options here, so the last argument is fixed to what CorrectPixels passes when
    // options.library is off.
    return FindEyes(finder, RgbToNv12(picture), UprightOf(picture), true);
}

FileResult FixOneFile(const std::string& input, const std::string& output, const std::vector<EyeInput>* pEyes,
                      const PhotoOptions& options, RedeyeRemove& remover, FaceFinder* pFinder)
{
    Job job;
    job.input = input;
    job.output = output;
    job.outputFormat = FormatFromExtension(output);
    // Declared outside the branch because ctx keeps a pointer to it, which must stay valid until
    // FixFile returns.
    EyeSet given;
    FixContext ctx = FixContextFor(options);
    if (pEyes != nullptr) {
        given.common = *pEyes;
        ctx.pEyes = &given;
        ctx.eyesSource = "the given eyes";
    }
    // The largest limit a uint64_t can hold, as a single file shares its memory with no others in
    // this call. ctx points to this local too.
    MemoryBudget unbounded(std::numeric_limits<uint64_t>::max());
    ctx.pBudget = &unbounded;
    return FixFile(job, ctx, remover, pFinder);
}

}  // namespace redeye_tool
