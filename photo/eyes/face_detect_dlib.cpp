// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// Face detection with dlib: the landmark model and its predictions, and the
// faces the search (face_search_dlib.cpp) finds given their landmarks. With
// that file and landmark_trees_dlib.cpp, the only translation units that
// include dlib's headers, which are slow to compile.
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
#include "photo/eyes/landmark_trees.h"

namespace redeye_tool {

#ifndef REDEYE_LANDMARK_MODEL
#define REDEYE_LANDMARK_MODEL "/usr/share/dlib/shape_predictor_68_face_landmarks.dat"
#endif

namespace {

constexpr unsigned long kLandmarkCount = 68;
constexpr unsigned long kFirstEyeLandmark = 36;  // 36-41 one eye, 42-47 the other

using GreyImage = dlib::array2d<unsigned char>;

void CheckPointCount(const std::string& path, unsigned long points)
{
    if (points != kLandmarkCount) {
        throw ToolError(path + ": a landmark model of " + std::to_string(points) +
                        " points, not the 68-point face model");
    }
}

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
    CheckPointCount(path, static_cast<unsigned long>(meanShape.size() / 2));
}

GreyImage LumaCopy(const Nv12Frame& frame, int width, int height)
{
    GreyImage picture(height, width);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            picture[y][x] = frame.bytes[frame.LumaOffset(static_cast<uint32_t>(x), static_cast<uint32_t>(y))];
        }
    }
    return picture;
}

}  // namespace

// The landmarks of a face as dlib's shape_predictor finds them, from the
// flat model: the feature pixels come from dlib's own code, and the trees are
// walked and their leaves summed in dlib's order, so every point is the one
// dlib gives.
class TreePredictor {
public:
    explicit TreePredictor(LandmarkTrees trees) : m_trees(std::move(trees))
    {
        const LandmarkTrees::Size& size = m_trees.Dimensions();
        m_meanShape.set_size(2 * size.points);
        std::copy(m_trees.MeanShape(), m_trees.MeanShape() + 2 * size.points, m_meanShape.begin());
        m_anchors.resize(size.cascades);
        m_offsets.resize(size.cascades);
        for (uint32_t c = 0; c < size.cascades; ++c) {
            m_anchors[c].assign(m_trees.Anchors(c), m_trees.Anchors(c) + size.features);
            for (uint32_t i = 0; i < size.features; ++i) {
                m_offsets[c].emplace_back(m_trees.Offsets(c)[2 * i], m_trees.Offsets(c)[2 * i + 1]);
            }
        }
    }

    uint32_t Points() const { return m_trees.Dimensions().points; }

    std::vector<dlib::point> operator()(const GreyImage& picture, const dlib::rectangle& rect) const
    {
        const LandmarkTrees::Size& size = m_trees.Dimensions();
        const uint32_t splitCount = size.Splits();
        const size_t leafNumbers = 2 * size.points;
        dlib::matrix<float, 0, 1> shape = m_meanShape;
        std::vector<float> features;
        for (uint32_t c = 0; c < size.cascades; ++c) {
            dlib::impl::extract_feature_pixel_values(picture, rect, shape, m_meanShape, m_anchors[c], m_offsets[c],
                                                     features);
            float* sum = &shape(0);
            for (uint32_t t = 0; t < size.trees; ++t) {
                const TreeSplit* splits = m_trees.Splits(c, t);
                uint32_t node = 0;
                while (node < splitCount) {
                    const TreeSplit& split = splits[node];
                    node = features[split.first] - features[split.second] > split.threshold ? 2 * node + 1
                                                                                            : 2 * node + 2;
                }
                const float* leaf = m_trees.Leaves(c, t) + (node - splitCount) * leafNumbers;
                for (size_t k = 0; k < leafNumbers; ++k) {
                    sum[k] += leaf[k];
                }
            }
        }
        const dlib::point_transform_affine toPicture = dlib::impl::unnormalizing_tform(rect);
        std::vector<dlib::point> points(size.points);
        for (uint32_t i = 0; i < size.points; ++i) {
            points[i] = toPicture(dlib::impl::location(shape, i));
        }
        return points;
    }

private:
    LandmarkTrees m_trees;
    dlib::matrix<float, 0, 1> m_meanShape;
    std::vector<std::vector<unsigned long>> m_anchors;
    std::vector<std::vector<dlib::vector<float, 2>>> m_offsets;
};

// A model in the flat layout is mapped and checked at once. dlib's own file
// takes a third of a second to decode: its header is checked at once, and
// its trees are decoded on a thread of their own while the workers search
// their first pictures; the first landmarks wait for them.
class LandmarkModel {
public:
    explicit LandmarkModel(const std::string& path)
    {
        if (LandmarkTrees::HasLayoutMark(path)) {
            LandmarkTrees trees = LandmarkTrees::Map(path);
            CheckPointCount(path, trees.Dimensions().points);
            std::promise<TreePredictor> mapped;
            mapped.set_value(TreePredictor(std::move(trees)));
            m_predictor = mapped.get_future().share();
        } else {
            CheckLandmarkModel(path);
            m_predictor =
                std::async(std::launch::async, [path]() { return TreePredictor(TreesFromDlibFile(path)); }).share();
        }
    }

    // Waits for the model; throws the ToolError of a file that did not read.
    const TreePredictor& Predictor() const { return m_predictor.get(); }

private:
    std::shared_future<TreePredictor> m_predictor;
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
#if defined(REDEYE_LANDMARK_TREES_NAME)
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const fs::path installed =
            exe.parent_path().parent_path() / REDEYE_INSTALL_DATA_DIR / REDEYE_LANDMARK_TREES_NAME;
        if (fs::is_regular_file(installed, ec)) {
            return installed.string();
        }
    }
    if (fs::is_regular_file(REDEYE_BUILD_LANDMARK_TREES, ec)) {
        return REDEYE_BUILD_LANDMARK_TREES;
    }
#endif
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
    auto model = std::make_shared<const LandmarkModel>(path);
    loaded[path] = model;
    return model;
}

std::vector<PixelPoint> FaceLandmarks(const LandmarkModel& model, const Nv12Frame& frame, int width, int height,
                                      const PixelRect& face)
{
    std::vector<PixelPoint> landmarks;
    const dlib::rectangle r(face.left, face.top, face.right, face.bottom);
    for (const dlib::point& p : model.Predictor()(LumaCopy(frame, width, height), r)) {
        landmarks.push_back({p.x(), p.y()});
    }
    return landmarks;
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
    const GreyImage picture = LumaCopy(frame, width, height);
    for (const FaceBox& box : boxes) {
        const dlib::rectangle r(box.left, box.top, box.right, box.bottom);
        const std::vector<dlib::point> points = m_pImpl->model->Predictor()(picture, r);
        DetectedFace face;
        face.face = {r.left(), r.top(), r.right(), r.bottom()};
        for (int e = 0; e < 2; ++e) {
            for (int k = 0; k < kContourPoints; ++k) {
                const dlib::point& p = points[kFirstEyeLandmark + static_cast<unsigned long>(e * kContourPoints + k)];
                face.eyes[e][k] = {p.x(), p.y()};
            }
        }
        faces.push_back(face);
    }
    return faces;
}

}  // namespace redeye_tool
