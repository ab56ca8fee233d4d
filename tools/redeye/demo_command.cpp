// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// `redeye demo`: the library on the synthetic portrait (demo_command.h).
#include "tools/redeye/demo_command.h"

#include <filesystem>
#include <sstream>

#include "photo/base/file_io.h"
#include "photo/base/tool_error.h"
#include "photo/correct/outcome.h"
#include "photo/correct/removal.h"
#include "photo/eyes/eyes.h"
#include "photo/format/nv12.h"
#include "photo/view/portrait.h"
#include "photo/view/render.h"
#include "tools/redeye/exit_codes.h"
#include "tools/redeye/fix_command.h"

namespace redeye_tool {

namespace {

// Draws a synthetic portrait, corrects its red eyes with the library and writes the pictures and
// the eye boxes to a folder. RunDemo turns the portrait into an NV12 frame, keeps a copy, and
// corrects the frame in place; comparing copy and frame gives both the red measurements and the
// changed pixels. Correction is finished before the first file is written, and the report is
// printed only once every file is in place.
std::string EyesJson(const std::vector<SEyeBox>& eyes)
{
    std::ostringstream json;
    json << "{\"eyes\": [";
    for (size_t i = 0; i < eyes.size(); ++i) {
        const SEyeBox& b = eyes[i];
        json << (i == 0 ? "" : ",") << "\n  {\"box\": [" << b.left << ", " << b.top << ", " << b.right << ", "
             << b.bottom << "], \"contour\": [";
        for (int k = 0; k < 6; ++k) {
            json << (k == 0 ? "" : ", ") << '[' << b.eyePositionX[k] << ", " << b.eyePositionY[k] << ']';
        }
        json << "]}";
    }
    json << "\n]}\n";
    return json.str();
}

std::vector<uint8_t> Bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

}  // namespace

int RunDemo(const DemoOptions& options, std::ostream& out, std::ostream& err)
{
    const int threshold = LogThresholdFromName(options.logLevel);
    const Portrait portrait = DrawPortrait();
    Nv12Frame frame = RgbToNv12(portrait.image);
    const Nv12Frame before = frame;

    FrameResult result;
    {
        // Declared before the remover, so it is destroyed after it and is there for the remover's
        // whole life.
        const ToolLogSink sink;
        RedeyeRemove remover;  // no Init: the built-in calibration
        result = RemoveRedEyes(remover, frame, portrait.eyes);
    }
    MeasureRed(before, frame, result.eyes);
    // Starts from the original RGB, so that pixels the correction left alone do not take the
    // rounding of a trip through NV12.
    RgbImage after = portrait.image;
    MergeChangedPixels(before, frame, after);

    const std::filesystem::path dir(options.dir);
    try {
        std::error_code ec;
        // The error code is not looked at: a folder that could not be made shows up as the
        // ToolError of the first write below.
        std::filesystem::create_directories(dir, ec);
        const TempFilesRemovedOnSignals cleanUpOnSignals;
        WriteFileAtomic((dir / "before.png").string(), EncodePng(portrait.image));
        WriteFileAtomic((dir / "after.png").string(), EncodePng(after));
        WriteFileAtomic((dir / "side_by_side.png").string(),
                        EncodePng(SideBySide(portrait.image, after, result.eyes), PngCompression::Fast));
        WriteFileAtomic((dir / "eyes.json").string(), Bytes(EyesJson(portrait.eyes)));
    } catch (const ToolError& e) {
        err << "error: " << e.what() << '\n';
        // Each file is committed on its own, so those written before the failing one stay in the
        // folder.
        return kExitInputFailed;
    }

    out << "synthetic portrait " << portrait.image.width << "x" << portrait.image.height << ", built-in calibration\n";
    int corrected = 0;
    for (size_t i = 0; i < result.eyes.size(); ++i) {
        const EyeResult& eye = result.eyes[i];
        corrected += eye.outcome == EyeOutcome::Corrected ? 1 : 0;
        out << "  eye " << (i + 1) << ' ' << BoxText(eye.box.box) << ": " << OutcomeText(eye) << '\n';
        for (const LibraryLine& line : eye.log) {
            // A line exactly at the threshold is printed too.
            if (static_cast<int>(line.level) >= threshold) {
                out << "    " << FormatLibraryLine(line) << '\n';
            }
        }
    }
    out << corrected << " of " << result.eyes.size() << " eyes corrected; wrote before.png, after.png, "
        << "side_by_side.png and eyes.json in " << dir.string() << '\n';
    return kExitOk;
}

}  // namespace redeye_tool
