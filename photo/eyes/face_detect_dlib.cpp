// Face detection with dlib: the landmark model, and the faces the search
// (face_search_dlib.cpp) finds given their landmarks. With that file, the only
// translation unit that includes dlib's headers, which are slow to compile.
#include <dlib/image_processing.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>

#include "photo/base/tool_error.h"
#include "photo/eyes/face_detect.h"
#include "photo/eyes/face_search.h"

namespace redeye_tool {

#ifndef REDEYE_LANDMARK_MODEL
#define REDEYE_LANDMARK_MODEL "/usr/share/dlib/shape_predictor_68_face_landmarks.dat"
#endif

namespace {

constexpr unsigned long kLandmarkCount = 68;
constexpr unsigned long kFirstEyeLandmark = 36;  // 36-41 one eye, 42-47 the other

using GreyImage = dlib::array2d<unsigned char>;

// Reads the model's version and mean shape, which come first in the file: a
// file that is no 68-point model is refused before any work starts.
void CheckLandmarkModel(const std::string& path)
{
    int version = 0;
    dlib::matrix<float, 0, 1> meanShape;
    try {
        dlib::deserialize(path) >> version >> meanShape;
    } catch (const std::exception& e) {
        throw ToolError(path + ": not a dlib landmark model: " + e.what());
    }
    if (version != 1) {
        throw ToolError(path + ": not a dlib landmark model: version " + std::to_string(version));
    }
    if (meanShape.size() != 2 * static_cast<long>(kLandmarkCount)) {
        throw ToolError(path + ": a landmark model of " + std::to_string(meanShape.size() / 2) +
                        " points, not the 68-point face model");
    }
}

}  // namespace

// The model's trees take a third of a second to read: they are read on a
// thread of their own while the workers search their first pictures, and the
// first landmarks wait for them.
class LandmarkModel {
public:
    explicit LandmarkModel(const std::string& path)
        : m_predictor(std::async(std::launch::async, [path]() {
                          dlib::shape_predictor predictor;
                          try {
                              dlib::deserialize(path) >> predictor;
                          } catch (const std::exception& e) {
                              throw ToolError(path + ": not a dlib landmark model: " + e.what());
                          }
                          return predictor;
                      }).share())
    {
    }

    // Waits for the model; throws the ToolError of a file that did not read.
    const dlib::shape_predictor& Predictor() const { return m_predictor.get(); }

private:
    std::shared_future<dlib::shape_predictor> m_predictor;
};

struct FaceFinder::Impl {
    std::unique_ptr<FaceSearch> search = NewFaceSearch();
    std::shared_ptr<const LandmarkModel> model;
};

#if defined(REDEYE_FACE_SEARCH_AVX2)
bool ProcessorRunsAvx2FaceSearch()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}
#endif

std::unique_ptr<FaceSearch> NewFaceSearch()
{
#if defined(REDEYE_FACE_SEARCH_AVX2)
    if (ProcessorRunsAvx2FaceSearch()) {
        return std::unique_ptr<FaceSearch>(RedeyeNewFaceSearchAvx2());
    }
#endif
    return std::unique_ptr<FaceSearch>(RedeyeNewFaceSearchBaseline());
}

bool FaceDetectionBuiltIn()
{
    return true;
}

std::string NoFaceDetectionText()
{
    return "";
}

std::string DefaultLandmarkModelPath()
{
    return REDEYE_LANDMARK_MODEL;
}

std::shared_ptr<const LandmarkModel> LoadLandmarkModel(const std::string& path)
{
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<const LandmarkModel>> loaded;
    const std::lock_guard<std::mutex> lock(mutex);
    const auto it = loaded.find(path);
    if (it != loaded.end()) {
        return it->second;
    }
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        throw ToolError("the landmark model " + path +
                        " is missing: install the Debian package libdlib-data or give --landmarks FILE");
    }
    CheckLandmarkModel(path);
    auto model = std::make_shared<const LandmarkModel>(path);
    loaded[path] = model;
    return model;
}

FaceFinder::FaceFinder(std::shared_ptr<const LandmarkModel> model) : m_pImpl(std::make_unique<Impl>())
{
    m_pImpl->model = std::move(model);
}

FaceFinder::~FaceFinder() = default;

std::vector<DetectedFace> FaceFinder::Find(const Nv12Frame& frame, int width, int height)
{
    // The search reads the frame's luma itself; the landmarks get a copy of
    // their own afterwards, so the two never take memory at once.
    std::vector<FaceBox> boxes = m_pImpl->search->Find(frame.bytes.data(), width, height, frame.pitch);
    std::sort(boxes.begin(), boxes.end(), [](const FaceBox& a, const FaceBox& b) {
        return a.left != b.left ? a.left < b.left : a.top < b.top;
    });
    std::vector<DetectedFace> faces;
    if (boxes.empty()) {
        return faces;
    }
    GreyImage picture(height, width);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            picture[y][x] = frame.bytes[frame.LumaOffset(static_cast<uint32_t>(x), static_cast<uint32_t>(y))];
        }
    }
    for (const FaceBox& box : boxes) {
        const dlib::rectangle r(box.left, box.top, box.right, box.bottom);
        const dlib::full_object_detection shape = m_pImpl->model->Predictor()(picture, r);
        DetectedFace face;
        face.face = {r.left(), r.top(), r.right(), r.bottom()};
        for (int e = 0; e < 2; ++e) {
            for (int k = 0; k < kContourPoints; ++k) {
                const dlib::point& p = shape.part(kFirstEyeLandmark + static_cast<unsigned long>(e * kContourPoints + k));
                face.eyes[e][k] = {p.x(), p.y()};
            }
        }
        faces.push_back(face);
    }
    return faces;
}

}  // namespace redeye_tool
