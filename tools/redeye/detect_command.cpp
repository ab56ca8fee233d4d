#include "tools/redeye/detect_command.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "tools/redeye/eye_boxes.h"
#include "tools/redeye/face_detect.h"
#include "tools/redeye/file_io.h"
#include "tools/redeye/fix_command.h"
#include "tools/redeye/image_io.h"
#include "tools/redeye/nv12.h"
#include "tools/redeye/tool_error.h"

namespace redeye_tool {

namespace {

struct Found {
    bool failed = false;
    std::string report;
    std::string errors;
    std::vector<EyeInput> eyes;
    size_t faces = 0;
};

// The picture's frame, as `redeye fix` builds it on the pixel way.
Nv12Frame LoadFrame(const std::string& path, const std::optional<Nv12Geometry>& geometry, int& width, int& height,
                    std::vector<std::string>& warnings)
{
    std::vector<uint8_t> bytes = ReadFileBytes(path);
    if (FormatFromExtension(path) == ImageFormat::Nv12) {
        Nv12Frame frame = Nv12FromFile(std::move(bytes), *geometry);
        width = static_cast<int>(frame.width);
        height = static_cast<int>(frame.height);
        return frame;
    }
    RgbImage picture;
    if (LooksLikePng(bytes)) {
        picture = DecodePng(bytes);
    } else if (LooksLikeJpeg(bytes)) {
        picture = DecodeJpeg(bytes, &warnings);
    } else {
        throw ToolError("not a PNG or JPEG file (a raw NV12 frame needs the extension .nv12 or .yuv and --nv12)");
    }
    width = picture.width;
    height = picture.height;
    return RgbToNv12(picture);
}

Found FindEyes(const std::string& path, const std::optional<Nv12Geometry>& geometry, FaceFinder& finder)
{
    Found found;
    std::vector<std::string> warnings;
    try {
        int width = 0;
        int height = 0;
        const Nv12Frame frame = LoadFrame(path, geometry, width, height, warnings);
        const std::vector<DetectedFace> faces = finder.Find(frame, width, height);
        found.faces = faces.size();
        found.eyes = EyesFromFaces(faces, static_cast<uint32_t>(width), static_cast<uint32_t>(height));
        std::ostringstream report;
        if (faces.empty()) {
            report << path << ": no face found\n";
        } else {
            report << path << ": " << faces.size() << (faces.size() == 1 ? " face" : " faces") << '\n';
        }
        for (size_t i = 0; i < found.eyes.size(); ++i) {
            report << "  eye " << (i + 1) << ' ' << BoxText(found.eyes[i].box) << " ("
                   << DetectedEyeName(i / 2, static_cast<int>(i % 2)) << ")\n";
        }
        found.report = report.str();
    } catch (const std::exception& e) {
        found.failed = true;
        found.errors = "error: " + path + ": " + e.what() + "\n";
    }
    for (const std::string& w : warnings) {
        found.errors = "warning: " + path + ": " + w + "\n" + found.errors;
    }
    return found;
}

std::string EyeJson(const EyeInput& eye, size_t index)
{
    const SEyeBox& b = eye.box;
    std::ostringstream json;
    json << "{\"box\": [" << b.left << ", " << b.top << ", " << b.right << ", " << b.bottom << "], \"contour\": [";
    for (int k = 0; k < kContourPoints; ++k) {
        json << (k == 0 ? "" : ", ") << '[' << b.eyePositionX[k] << ", " << b.eyePositionY[k] << ']';
    }
    json << "], \"face\": " << (index / 2 + 1) << ", \"eye\": \"" << (index % 2 == 0 ? "right" : "left") << "\"}";
    return json.str();
}

// One eye a line, so that a person can read and edit the file.
std::string EyesFileText(const std::vector<std::string>& inputs, const std::vector<Found>& found)
{
    std::ostringstream json;
    json << "{\"images\": {";
    const char* separator = "\n";
    for (size_t i = 0; i < inputs.size(); ++i) {
        if (found[i].failed) {
            continue;
        }
        json << separator << "  " << nlohmann::json(BaseName(inputs[i])).dump() << ": [";
        for (size_t e = 0; e < found[i].eyes.size(); ++e) {
            json << (e == 0 ? "\n    " : ",\n    ") << EyeJson(found[i].eyes[e], e);
        }
        json << (found[i].eyes.empty() ? "]" : "\n  ]");
        separator = ",\n";
    }
    json << "\n}}\n";
    return json.str();
}

void CheckNames(const std::vector<std::string>& inputs)
{
    std::set<std::string> names;
    for (const std::string& input : inputs) {
        if (!names.insert(BaseName(input)).second) {
            throw UsageError("two inputs are named " + BaseName(input) +
                             ": the eyes file lists images by file name, so give them different names");
        }
    }
}

}  // namespace

int RunDetect(const DetectOptions& o, std::ostream& out, std::ostream& err)
{
    std::optional<Nv12Geometry> geometry;
    try {
        if (!FaceDetectionBuiltIn()) {
            throw UsageError(NoFaceDetectionText());
        }
        CheckNames(o.inputs);
        for (const std::string& input : o.inputs) {
            if (FormatFromExtension(input) == ImageFormat::Nv12 && o.nv12.empty()) {
                throw UsageError(input + ": a raw NV12 frame needs --nv12 WIDTHxHEIGHT[:PITCH]");
            }
        }
        if (!o.nv12.empty()) {
            geometry = ParseNv12Geometry(o.nv12);
        }
    } catch (const UsageError& e) {
        err << "error: " << e.what() << "\nRun with --help for more information.\n";
        return kExitUsage;
    }
    std::shared_ptr<const LandmarkModel> model;
    try {
        model = LoadLandmarkModel(o.landmarks.empty() ? DefaultLandmarkModelPath() : o.landmarks);
    } catch (const ToolError& e) {
        err << "error: " << e.what() << '\n';
        return kExitInputFailed;
    }

    const size_t total = o.inputs.size();
    std::vector<Found> found(total);
    unsigned workers = o.jobs > 0 ? static_cast<unsigned>(o.jobs) : std::thread::hardware_concurrency();
    workers = std::max(1u, std::min<unsigned>(workers, static_cast<unsigned>(total)));
    std::atomic<size_t> next{0};
    const auto work = [&]() {
        FaceFinder finder(model);  // this worker's own detector
        for (size_t i = next++; i < total; i = next++) {
            found[i] = FindEyes(o.inputs[i], geometry, finder);
        }
    };
    std::vector<std::thread> threads;
    for (unsigned w = 1; w < workers; ++w) {
        threads.emplace_back(work);
    }
    work();
    for (std::thread& t : threads) {
        t.join();
    }

    size_t faces = 0;
    size_t eyes = 0;
    size_t images = 0;
    bool failed = false;
    for (const Found& f : found) {
        out << f.report;
        err << f.errors;
        failed = failed || f.failed;
        images += f.failed ? 0 : 1;
        faces += f.faces;
        eyes += f.eyes.size();
    }
    try {
        const std::string text = EyesFileText(o.inputs, found);
        WriteFileAtomic(o.output, std::vector<uint8_t>(text.begin(), text.end()));
    } catch (const ToolError& e) {
        err << "error: " << e.what() << '\n';
        return kExitInputFailed;
    }
    out << "wrote " << o.output << ": " << images << (images == 1 ? " image, " : " images, ") << faces
        << (faces == 1 ? " face, " : " faces, ") << eyes << (eyes == 1 ? " eye" : " eyes") << '\n';
    return failed ? kExitInputFailed : kExitOk;
}

}  // namespace redeye_tool
