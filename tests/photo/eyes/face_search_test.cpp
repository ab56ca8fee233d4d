// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// The face search built for AVX2 with FMA finds exactly the faces of the
// baseline build: on dlib's own example photos of faces (Debian installs them
// with dlib's documentation; missing ones are left out) and on drawn pictures
// of the sizes each search path takes (enlarged, as it is, reduced, and the
// second search inside a border).
#if defined(REDEYE_HAVE_TOOL) && defined(REDEYE_FACE_SEARCH_AVX2)

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "photo/eyes/face_search.h"
#include "photo/base/file_io.h"
#include "photo/format/image_io.h"
#include "photo/format/nv12.h"
#include "tools/tool_test_util.h"

using namespace redeye_tool;

namespace {

// dlib's example faces, as Debian's libdlib documentation package installs them.
std::vector<std::string> DlibExampleFaces()
{
    std::vector<std::string> paths;
    std::error_code ec;
    for (const auto& doc : std::filesystem::directory_iterator("/usr/share/doc", ec)) {
        const std::filesystem::path faces = doc.path() / "examples" / "faces";
        if (doc.path().filename().string().rfind("libdlib", 0) != 0 || !std::filesystem::is_directory(faces, ec)) {
            continue;
        }
        for (const auto& file : std::filesystem::directory_iterator(faces, ec)) {
            if (file.path().extension() == ".jpg") {
                paths.push_back(file.path().string());
            }
        }
    }
    return paths;
}

std::vector<FaceBox> Faces(FaceSearch& search, const RgbImage& picture)
{
    const Nv12Frame frame = RgbToNv12(picture);
    return search.Find(frame.bytes.data(), picture.width, picture.height, frame.pitch);
}

TEST(RedeyeToolFaceSearchTest, TheAvx2BuildFindsTheFacesOfTheBaselineBuild)
{
    if (!ProcessorRunsAvx2FaceSearch()) {
        GTEST_SKIP() << "this processor has no AVX2 with FMA";
    }
    const std::unique_ptr<FaceSearch> baseline(RedeyeNewFaceSearchBaseline());
    const std::unique_ptr<FaceSearch> avx2(RedeyeNewFaceSearchAvx2());
    size_t faces = 0;
    for (const std::string& path : DlibExampleFaces()) {
        const RgbImage picture = DecodeJpeg(ReadFileBytes(path));
        const std::vector<FaceBox> found = Faces(*baseline, picture);
        EXPECT_EQ(Faces(*avx2, picture), found) << path;
        faces += found.size();
    }
    if (!DlibExampleFaces().empty()) {
        EXPECT_GT(faces, 0u) << "no face in dlib's example faces";
    }
    // Drawn pictures: no face, so both searches run, at every scale.
    for (const RgbImage& picture : {NoiseImage(300, 200), GradientImage(1200, 700), NoiseImage(3400, 900, 7)}) {
        EXPECT_EQ(Faces(*avx2, picture), Faces(*baseline, picture)) << picture.width << " x " << picture.height;
    }
}

}  // namespace

#endif
