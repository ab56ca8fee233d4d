// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// The landmark model in the flat layout: it gives every landmark exactly as
// dlib's shape_predictor does (on the drawn portrait and on noise, for boxes
// inside, across and outside the picture), the build's converted file holds
// the bytes of dlib's file decoded at run time, and damaged files are refused
// when they are loaded, naming the file.
#if defined(REDEYE_HAVE_TOOL) && defined(REDEYE_HAVE_DLIB)

#include <dlib/image_processing/shape_predictor.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>

#include "photo/base/file_io.h"
#include "photo/base/tool_error.h"
#include "photo/eyes/face_detect.h"
#include "photo/eyes/face_search.h"
#include "photo/eyes/landmark_trees.h"
#include "photo/format/nv12.h"
#include "photo/view/portrait.h"
#include "tools/tool_test_util.h"

using namespace redeye_tool;

namespace {

using ::testing::HasSubstr;

const std::string kDlibModel = "/usr/share/dlib/shape_predictor_68_face_landmarks.dat";

bool HaveDlibModel()
{
    std::error_code ec;
    return std::filesystem::is_regular_file(kDlibModel, ec);
}

#define REQUIRE_DLIB_MODEL()                                                              \
    if (!HaveDlibModel()) {                                                               \
        GTEST_SKIP() << "no " << kDlibModel << " (Debian: libdlib-data)";                 \
    }

// dlib's own predictor, read once for the tests below.
const dlib::shape_predictor& DlibPredictor()
{
    static const dlib::shape_predictor predictor = [] {
        dlib::shape_predictor p;
        dlib::deserialize(kDlibModel) >> p;
        return p;
    }();
    return predictor;
}

std::vector<PixelPoint> DlibLandmarks(const Nv12Frame& frame, int width, int height, const PixelRect& face)
{
    dlib::array2d<unsigned char> grey(height, width);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            grey[y][x] = frame.bytes[frame.LumaOffset(static_cast<uint32_t>(x), static_cast<uint32_t>(y))];
        }
    }
    const dlib::full_object_detection shape =
        DlibPredictor()(grey, dlib::rectangle(face.left, face.top, face.right, face.bottom));
    std::vector<PixelPoint> points;
    for (unsigned long i = 0; i < shape.num_parts(); ++i) {
        points.push_back({shape.part(i).x(), shape.part(i).y()});
    }
    return points;
}

std::vector<std::pair<long, long>> Pairs(const std::vector<PixelPoint>& points)
{
    std::vector<std::pair<long, long>> pairs;
    for (const PixelPoint& p : points) {
        pairs.emplace_back(p.x, p.y);
    }
    return pairs;
}

RgbImage Noise(int width, int height)
{
    RgbImage image(width, height);
    std::mt19937 random(20);
    for (uint8_t& v : image.rgb) {
        v = static_cast<uint8_t>(random() & 0xff);
    }
    return image;
}

TEST(RedeyeToolLandmarksTest, EveryLandmarkIsDlibsOnFacesAndBoxesAnywhere)
{
    REQUIRE_DLIB_MODEL();
    const std::string flat = DefaultLandmarkModelPath();
    ASSERT_TRUE(LandmarkTrees::HasLayoutMark(flat)) << flat << ": the build converts the model";
    // The converted file and dlib's file decoded by this run: the same model.
    const std::shared_ptr<const LandmarkModel> models[] = {LoadLandmarkModel(flat), LoadLandmarkModel(kDlibModel)};

    const Portrait portrait = DrawPortrait();
    const RgbImage noise = Noise(300, 200);
    struct Picture {
        const char* name;
        const RgbImage& image;
    };
    for (const Picture& picture : {Picture{"portrait", portrait.image}, Picture{"noise", noise}}) {
        const int w = picture.image.width;
        const int h = picture.image.height;
        const Nv12Frame frame = RgbToNv12(picture.image);
        std::vector<PixelRect> boxes = {
            {w / 4, h / 4, 3 * w / 4, 3 * h / 4},          // inside
            {-w / 3, -h / 3, w / 3, h / 3},                // across the top-left corner
            {w / 2, h / 2, w + w / 2, h + h / 2},          // across the bottom-right corner
            {0, 0, w - 1, h - 1},                          // the whole picture
            {10, 12, 21, 23},                              // tiny
            {-3 * w, -3 * h, 4 * w, 4 * h},                // much larger than the picture
            {2 * w, 2 * h, 3 * w, 3 * h},                  // wholly outside: every feature pixel is 0
        };
        for (const FaceBox& found : NewFaceSearch()->Find(frame.bytes.data(), w, h, frame.pitch)) {
            boxes.push_back({found.left, found.top, found.right, found.bottom});
        }
        for (const PixelRect& box : boxes) {
            const std::vector<PixelPoint> expected = DlibLandmarks(frame, w, h, box);
            ASSERT_EQ(expected.size(), 68u);
            for (const auto& model : models) {
                EXPECT_EQ(Pairs(FaceLandmarks(*model, frame, w, h, box)), Pairs(expected))
                    << picture.name << " box " << box.left << "," << box.top << "," << box.right << ","
                    << box.bottom;
            }
        }
    }

    const LandmarkTrees converted = LandmarkTrees::Map(flat);
    const LandmarkTrees decoded = TreesFromDlibFile(kDlibModel);
    ASSERT_EQ(converted.ByteCount(), decoded.ByteCount());
    EXPECT_EQ(std::memcmp(converted.Bytes(), decoded.Bytes(), decoded.ByteCount()), 0);
}

// A small model of 2 points, 1 cascade of 2 trees of depth 1, 3 feature pixels.
LandmarkTrees SmallModel()
{
    LandmarkTrees trees(LandmarkTrees::Size{2, 1, 2, 1, 3});
    for (int k = 0; k < 4; ++k) {
        trees.MeanShape()[k] = 0.25f * static_cast<float>(k);
    }
    for (uint32_t t = 0; t < 2; ++t) {
        trees.Splits(0, t)[0] = {t, 2, 0.5f};
        for (int k = 0; k < 8; ++k) {
            trees.Leaves(0, t)[k] = static_cast<float>(k) - 3.5f;
        }
    }
    return trees;
}

TEST(RedeyeToolLandmarksTest, DamagedFlatModelsAreRefusedWhenLoaded)
{
    ScratchDir dir;
    const std::string good = dir / "good.trees";
    const LandmarkTrees small = SmallModel();
    small.Write(good);
    const LandmarkTrees mapped = LandmarkTrees::Map(good);
    EXPECT_TRUE(mapped.Dimensions() == small.Dimensions());
    ASSERT_EQ(mapped.ByteCount(), small.ByteCount());
    EXPECT_EQ(std::memcmp(mapped.Bytes(), small.Bytes(), small.ByteCount()), 0);

    const std::vector<uint8_t> bytes = ReadFileBytes(good);
    struct Damage {
        const char* name;
        size_t offset;  // the byte set to value, or where the file is cut (value < 0)
        int value;
        const char* message;
    };
    const size_t splitsAt = 48 + 4 * 4 + 3 * 4 + 6 * 4;  // header, mean shape, anchors, offsets
    const Damage kDamages[] = {
        {"empty", 0, -1, "too short"},
        {"other mark", 0, 'R', "it does not start as one"},
        {"other byte order", 8, 0x05, "stores numbers otherwise"},
        {"zero depth", 28, 0, "dimensions are out of range"},
        {"cut short", bytes.size() - 4, -1, "bytes where its dimensions take"},
        {"anchor beyond the points", 48 + 16, 2, "anchor is no landmark"},
        {"split beyond the feature pixels", splitsAt, 3, "split's feature pixel is out of range"},
    };
    for (const Damage& d : kDamages) {
        std::vector<uint8_t> damaged = bytes;
        if (d.value < 0) {
            damaged.resize(d.offset);
        } else {
            damaged[d.offset] = static_cast<uint8_t>(d.value);
        }
        const std::string path = dir / (std::string(d.name) + ".trees");
        dir.Write(std::string(d.name) + ".trees", damaged);
        try {
            LandmarkTrees::Map(path);
            ADD_FAILURE() << d.name << ": mapped";
        } catch (const ToolError& e) {
            EXPECT_THAT(e.what(), HasSubstr(path + ": not a redeye landmark model: ")) << d.name;
            EXPECT_THAT(e.what(), HasSubstr(d.message)) << d.name;
        }
    }
    // A sound flat model of other than 68 points is refused as the tool loads it.
    try {
        LoadLandmarkModel(good);
        ADD_FAILURE() << "a 2-point model loaded";
    } catch (const ToolError& e) {
        EXPECT_THAT(e.what(), HasSubstr("a landmark model of 2 points, not the 68-point face model"));
    }
}

}  // namespace

#endif
