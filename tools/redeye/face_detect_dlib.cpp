// Face detection with dlib. The only translation unit that includes dlib's
// headers, which are slow to compile.
#include <dlib/image_processing.h>
#include <dlib/image_processing/frontal_face_detector.h>
#include <dlib/image_transforms.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>

#include "tools/redeye/face_detect.h"
#include "tools/redeye/tool_error.h"

namespace redeye_tool {

#ifndef REDEYE_LANDMARK_MODEL
// A build may define this itself to put the model elsewhere; DefaultLandmarkModelPath returns
// whichever path was compiled in.
#define REDEYE_LANDMARK_MODEL "/usr/share/dlib/shape_predictor_68_face_landmarks.dat"
#endif

namespace {

// LoadLandmarkModel refuses a model with any other count, so the part indexes 36 to 47 that Find
// reads are in range.
constexpr unsigned long kLandmarkCount = 68;
constexpr unsigned long kFirstEyeLandmark = 36;  // 36-41 one eye, 42-47 the other

// The detector's smallest face is about 80 x 80 pixels at the size it
// searches. A picture is searched with its longer side at kSearchBelow at the
// least (enlarged at most kMaxEnlargement times) and at kSearchAbove at the
// most: so a face of 8 % of the longer side is found in a small picture, one of
// 80 pixels up to kSearchAbove, and one of 2.7 % of the longer side above it.
// Enlarging further only finds faces too small to hold a correctable eye, and
// costs the square of the factor.
constexpr double kDetectorFace = 80;
constexpr long kSearchBelow = 1000;
constexpr double kMaxEnlargement = 4;
constexpr long kSearchAbove = 3000;
// When the first search finds no face, the picture is searched again inside a
// grey border of this part of its size on each side, for a close-up whose face
// runs out of the picture; only faces of at least kBorderFace of the picture's
// shorter side are sought there, since a smaller face lies inside the picture
// far enough for the first search.
constexpr double kBorder = 0.35;
constexpr unsigned char kBorderGrey = 128;
constexpr double kBorderFace = 0.5;

using GreyImage = dlib::array2d<unsigned char>;

// Maps a rectangle found in a resized copy back to the picture. The scale is searched size over
// picture size, so it divides: at scale 2 a left side of 300 becomes 150. The shift is taken off
// after the division, in picture pixels.
dlib::rectangle Scaled(const dlib::rectangle& r, double scale, long dx, long dy)
{
    return dlib::rectangle(std::lround(r.left() / scale) - dx, std::lround(r.top() / scale) - dy,
                           std::lround(r.right() / scale) - dx, std::lround(r.bottom() / scale) - dy);
}

// dlib builds its detector from the filters it carries as text, which takes a
// fifth of a second: it is built once, and each finder copies it.
const dlib::frontal_face_detector& BuiltDetector()
{
    static const dlib::frontal_face_detector detector = dlib::get_frontal_face_detector();
    return detector;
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
    dlib::frontal_face_detector detector = BuiltDetector();
    std::shared_ptr<const LandmarkModel> model;

    // Faces in picture coordinates, the picture searched at scale times its size.
    std::vector<dlib::rectangle> SearchAt(const GreyImage& picture, double scale)
    {
        if (scale == 1) {
            return detector(picture);
        }
        GreyImage resized(std::max(1L, std::lround(picture.nr() * scale)),
                          std::max(1L, std::lround(picture.nc() * scale)));
        dlib::resize_image(picture, resized);
        std::vector<dlib::rectangle> faces;
        for (const dlib::rectangle& r : detector(resized)) {
            faces.push_back(Scaled(r, static_cast<double>(resized.nc()) / picture.nc(), 0, 0));
        }
        return faces;
    }

    // The scale of the first search (see kSearchBelow).
    static double SearchScale(const GreyImage& picture)
    {
        const double longer = static_cast<double>(std::max(picture.nc(), picture.nr()));
        if (longer > kSearchAbove) {
            return kSearchAbove / longer;
        }
        return longer < kSearchBelow ? std::min(kMaxEnlargement, kSearchBelow / longer) : 1.0;
    }

    std::vector<dlib::rectangle> SearchWithBorder(const GreyImage& picture)
    {
        const long bx = std::lround(picture.nc() * kBorder);
        const long by = std::lround(picture.nr() * kBorder);
        GreyImage padded(picture.nr() + 2 * by, picture.nc() + 2 * bx);
        dlib::assign_all_pixels(padded, kBorderGrey);
        for (long y = 0; y < picture.nr(); ++y) {
            for (long x = 0; x < picture.nc(); ++x) {
                padded[y + by][x + bx] = picture[y][x];
            }
        }
        // A face of kBorderFace of the shorter side at the detector's smallest,
        // never finer than the first search.
        const double shorter = static_cast<double>(std::min(picture.nc(), picture.nr()));
        const double scale = std::min(SearchScale(picture), kDetectorFace / (kBorderFace * shorter));
        std::vector<dlib::rectangle> faces;
        for (const dlib::rectangle& r : SearchAt(padded, scale)) {
            faces.push_back(dlib::translate_rect(r, -bx, -by));
        }
        return faces;
    }
};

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

// The model must not be null, since Find uses it unchecked.
FaceFinder::FaceFinder(std::shared_ptr<const LandmarkModel> model) : m_pImpl(std::make_unique<Impl>())
{
    m_pImpl->model = std::move(model);
}

// Defined where Impl is complete, as unique_ptr needs to delete it.
FaceFinder::~FaceFinder() = default;

std::vector<DetectedFace> FaceFinder::Find(const Nv12Frame& frame, int width, int height)
{
    GreyImage picture(height, width);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            picture[y][x] = frame.bytes[frame.LumaOffset(static_cast<uint32_t>(x), static_cast<uint32_t>(y))];
        }
    }
    std::vector<dlib::rectangle> rects = m_pImpl->SearchAt(picture, Impl::SearchScale(picture));
    if (rects.empty()) {
        rects = m_pImpl->SearchWithBorder(picture);
    }
    std::sort(rects.begin(), rects.end(), [](const dlib::rectangle& a, const dlib::rectangle& b) {
        return a.left() != b.left() ? a.left() < b.left() : a.top() < b.top();
    });
    std::vector<DetectedFace> faces;
    for (const dlib::rectangle& r : rects) {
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
