// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// A progressive JPEG decoded once: the sequential copy of its coefficients
// decodes to the file's own planes and pixels, the block rewrite from it
// writes the file the rewrite of the file writes, files libjpeg would smooth
// get no copy, and an input costs one pass over its scans.
#if defined(REDEYE_HAVE_TOOL)

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "photo/format/image_io.h"
#include "photo/format/jpeg_blocks.h"
#include "photo/format/jpeg_common.h"
#include "photo/format/jpeg_sequential.h"
#include "photo/jpeg_scans.h"
#include "photo/picture/picture_load.h"

using namespace redeye_tool;

namespace {

enum class Coding { Baseline, SimpleProgression, ScriptedScans };

struct EncodeCase {
    const char* name;
    int components;  // 1: greyscale, 3: YCbCr
    int hSamp;       // luma's sampling factors (chroma 1 x 1)
    int vSamp;
    Coding coding;
    std::vector<jpeg_scan_info> script;  // Coding::ScriptedScans
    bool arithmetic;
    int restartRows;
    bool copied;  // whether the file gets a sequential copy
};

std::ostream& operator<<(std::ostream& os, const EncodeCase& c)
{
    return os << c.name;
}

// Edges, gradients and texture in every channel, so that every coefficient band carries something.
std::vector<uint8_t> TestPixels(int width, int height, int components)
{
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * components);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int cell = ((x / 7) + (y / 5)) % 2;
            for (int c = 0; c < components; ++c) {
                const int v = (x * (3 + c) + y * (5 - c)) % 200 + cell * 40 + ((x * y + c * 17) % 13);
                pixels[(static_cast<size_t>(y) * width + x) * components + c] = static_cast<uint8_t>(v % 256);
            }
        }
    }
    return pixels;
}

std::vector<uint8_t> Encode(const EncodeCase& c, int width, int height)
{
    jpeg_compress_struct encoder;
    jpeg_error_mgr errors;
    encoder.err = jpeg_std_error(&errors);
    jpeg_create_compress(&encoder);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&encoder, &buffer, &size);
    encoder.image_width = static_cast<JDIMENSION>(width);
    encoder.image_height = static_cast<JDIMENSION>(height);
    encoder.input_components = c.components;
    encoder.in_color_space = c.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&encoder);
    jpeg_set_quality(&encoder, 85, TRUE);
    encoder.comp_info[0].h_samp_factor = c.hSamp;
    encoder.comp_info[0].v_samp_factor = c.vSamp;
    encoder.arith_code = c.arithmetic ? TRUE : FALSE;
    encoder.restart_in_rows = c.restartRows;
    if (c.coding == Coding::SimpleProgression) {
        jpeg_simple_progression(&encoder);
    } else if (c.coding == Coding::ScriptedScans) {
        encoder.scan_info = c.script.data();
        encoder.num_scans = static_cast<int>(c.script.size());
    }
    jpeg_start_compress(&encoder, TRUE);
    // Markers the copy and the rewrite carry over.
    const char comment[] = "a comment";
    jpeg_write_marker(&encoder, JPEG_COM, reinterpret_cast<const JOCTET*>(comment), sizeof(comment) - 1);
    const JOCTET app[] = {'X', 'Y', 0, 1, 2, 3};
    jpeg_write_marker(&encoder, JPEG_APP0 + 5, app, sizeof(app));
    const std::vector<uint8_t> pixels = TestPixels(width, height, c.components);
    while (encoder.next_scanline < encoder.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(&pixels[static_cast<size_t>(encoder.next_scanline) * width * c.components]);
        jpeg_write_scanlines(&encoder, &row, 1);
    }
    jpeg_finish_compress(&encoder);
    jpeg_destroy_compress(&encoder);
    std::vector<uint8_t> file(buffer, buffer + size);
    std::free(buffer);
    return file;
}

// Every coefficient its own scan for luma, the DC coded in two steps of
// successive approximation: 1 + 1 + 63 + 2 scans.
std::vector<jpeg_scan_info> ManyScans()
{
    std::vector<jpeg_scan_info> script;
    script.push_back({3, {0, 1, 2, 0}, 0, 0, 0, 1});
    script.push_back({3, {0, 1, 2, 0}, 0, 0, 1, 0});
    for (int k = 1; k < DCTSIZE2; ++k) {
        script.push_back({1, {0, 0, 0, 0}, k, k, 0, 0});
    }
    script.push_back({1, {1, 0, 0, 0}, 1, 63, 0, 0});
    script.push_back({1, {2, 0, 0, 0}, 1, 63, 0, 0});
    return script;
}

// The luma AC coefficients' lowest bit never sent: libjpeg smooths these blocks.
std::vector<jpeg_scan_info> UnrefinedLuma()
{
    return {{3, {0, 1, 2, 0}, 0, 0, 0, 0},
            {1, {0, 0, 0, 0}, 1, 63, 0, 1},
            {1, {1, 0, 0, 0}, 1, 63, 0, 0},
            {1, {2, 0, 0, 0}, 1, 63, 0, 0}};
}

// The DC coefficients' lowest bit never sent, the AC coefficients all complete.
std::vector<jpeg_scan_info> UnrefinedDc()
{
    return {{3, {0, 1, 2, 0}, 0, 0, 0, 1},
            {1, {0, 0, 0, 0}, 1, 63, 0, 0},
            {1, {1, 0, 0, 0}, 1, 63, 0, 0},
            {1, {2, 0, 0, 0}, 1, 63, 0, 0}};
}

const EncodeCase kCases[] = {
    {"4:2:0, simple progression", 3, 2, 2, Coding::SimpleProgression, {}, false, 0, true},
    {"4:4:4, simple progression", 3, 1, 1, Coding::SimpleProgression, {}, false, 0, true},
    {"4:2:2, simple progression", 3, 2, 1, Coding::SimpleProgression, {}, false, 0, true},
    {"greyscale, simple progression", 1, 1, 1, Coding::SimpleProgression, {}, false, 0, true},
    {"4:2:0, 67 scans", 3, 2, 2, Coding::ScriptedScans, ManyScans(), false, 0, true},
    {"4:2:0, restart every row", 3, 2, 2, Coding::SimpleProgression, {}, false, 1, true},
    {"4:2:0, arithmetic", 3, 2, 2, Coding::SimpleProgression, {}, true, 0, true},
    {"4:4:4, arithmetic, 67 scans, restarts", 3, 1, 1, Coding::ScriptedScans, ManyScans(), true, 2, true},
    {"4:2:0, luma not fully refined", 3, 2, 2, Coding::ScriptedScans, UnrefinedLuma(), false, 0, false},
    {"4:2:0, DC not fully refined", 3, 2, 2, Coding::ScriptedScans, UnrefinedDc(), false, 0, false},
    {"4:2:0, baseline", 3, 2, 2, Coding::Baseline, {}, false, 0, false},
};

class RedeyeToolJpegSequentialTest : public ::testing::TestWithParam<EncodeCase> {};

// A patch of luma and chroma changed, as a correction changes a pupil.
JpegPlanes Changed(const JpegPlanes& planes)
{
    JpegPlanes after = planes;
    for (size_t c = 0; c < after.components.size(); ++c) {
        JpegComponent& comp = after.components[c];
        for (int y = 3; y < 14 && y < comp.height; ++y) {
            for (int x = 5; x < 17 && x < comp.width; ++x) {
                comp.At(x, y) = static_cast<uint8_t>(255 - comp.At(x, y) / 2);
            }
        }
    }
    return after;
}

TEST_P(RedeyeToolJpegSequentialTest, TheCopyDecodesAndRewritesAsTheFileDoes)
{
    const EncodeCase& c = GetParam();
    const std::vector<uint8_t> file = Encode(c, 75, 53);
    std::vector<std::string> warnings;
    const std::vector<uint8_t> copy = SequentialJpegCopy(file, &warnings);
    ASSERT_EQ(!copy.empty(), c.copied);
    EXPECT_TRUE(warnings.empty());
    if (copy.empty()) {
        return;
    }
    EXPECT_EQ(Scans(copy).size(), 1u);

    const JpegPlanes planes = DecodeJpegPlanes(file);
    const JpegPlanes copyPlanes = DecodeJpegPlanes(copy);
    ASSERT_EQ(copyPlanes.components.size(), planes.components.size());
    for (size_t k = 0; k < planes.components.size(); ++k) {
        EXPECT_EQ(copyPlanes.components[k].samples, planes.components[k].samples) << "component " << k;
    }
    const RgbImage pixels = DecodeJpeg(file);
    const RgbImage copyPixels = DecodeJpeg(copy);
    EXPECT_EQ(copyPixels.rgb, pixels.rgb);

    // The rewrite reads the copy's coefficients and writes the file's coding and markers.
    const JpegPlanes after = Changed(planes);
    for (const Requantising requantising : {Requantising::Nearest, Requantising::KeepingUnchanged}) {
        BlockCounts counts;
        BlockCounts copyCounts;
        const std::vector<uint8_t> rewritten = RewriteJpegBlocks(file, planes, after, &counts, requantising);
        const std::vector<uint8_t> fromCopy = RewriteJpegBlocks(file, planes, after, &copyCounts, requantising, &copy);
        EXPECT_EQ(fromCopy, rewritten);
        EXPECT_EQ(copyCounts.changed, counts.changed);
        EXPECT_GT(counts.changed[0], 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Codings, RedeyeToolJpegSequentialTest, ::testing::ValuesIn(kCases));

TEST(RedeyeToolJpegSequentialUnitTest, AnInputCostsOnePassOverItsScans)
{
    const EncodeCase c = kCases[4];  // 67 scans
    const std::vector<uint8_t> file = Encode(c, 75, 53);
    const long scans = static_cast<long>(Scans(file).size());
    ASSERT_EQ(scans, 67);
    const struct {
        JpegReading reading;
        long sequentialReads;  // decodes of the copy: the planes; or the pixels and the planes
    } kWays[] = {{JpegReading::Blocks, 1}, {JpegReading::Pixels, 2}};
    for (const auto& way : kWays) {
        std::vector<std::string> warnings;
        const long start = JpegScansRead();
        const LoadedPicture loaded = LoadPicture(ImageFormat::Jpeg, file, std::nullopt, way.reading, warnings);
        EXPECT_EQ(JpegScansRead() - start, scans + way.sequentialReads);
        if (way.reading == JpegReading::Pixels) {
            // The file's coding and markers, for a JPEG output, not the copy's.
            const JpegInfo own = *DecodeJpeg(file).jpeg;
            const JpegInfo& info = *loaded.photo->jpeg;
            EXPECT_TRUE(info.progressive);
            EXPECT_EQ(info.arithmetic, own.arithmetic);
            EXPECT_EQ(info.restartInterval, own.restartInterval);
            ASSERT_EQ(info.markers.size(), 2u);
            for (size_t k = 0; k < info.markers.size(); ++k) {
                EXPECT_EQ(info.markers[k].code, own.markers[k].code);
                EXPECT_EQ(info.markers[k].data, own.markers[k].data);
            }
            continue;
        }
        ASSERT_TRUE(loaded.planes);
        EXPECT_TRUE(loaded.planes->progressive);
        ASSERT_FALSE(loaded.jpegSequential.empty());
        const long beforeRewrite = JpegScansRead();
        RewriteJpegBlocks(loaded.jpegBytes, *loaded.planes, Changed(*loaded.planes), nullptr, Requantising::Nearest,
                          &loaded.jpegSequential);
        EXPECT_EQ(JpegScansRead() - beforeRewrite, 1);
    }
    // A file libjpeg smooths is decoded from its own scans, each decode a pass over them.
    const std::vector<uint8_t> unrefined = Encode(kCases[8], 75, 53);
    std::vector<std::string> warnings;
    const long start = JpegScansRead();
    const LoadedPicture loaded = LoadPicture(ImageFormat::Jpeg, unrefined, std::nullopt, JpegReading::Blocks, warnings);
    EXPECT_TRUE(loaded.jpegSequential.empty());
    EXPECT_EQ(JpegScansRead() - start, 2 * 4);  // the reading of the coefficients that found them incomplete, and the planes
}

TEST(RedeyeToolJpegSequentialUnitTest, TheFileWarningsComeOnceFromTheReadingOfItsScans)
{
    // Repeats of a scan: libjpeg warns of each, and the copy decodes without a warning.
    const std::vector<uint8_t> file = WithScans(Encode(kCases[0], 75, 53), 40);
    std::vector<std::string> planeWarnings;
    DecodeJpegPlanes(file, &planeWarnings);
    ASSERT_EQ(planeWarnings.size(), 1u);
    std::vector<std::string> warnings;
    const LoadedPicture loaded = LoadPicture(ImageFormat::Jpeg, file, std::nullopt, JpegReading::Blocks, warnings);
    EXPECT_FALSE(loaded.jpegSequential.empty());
    EXPECT_EQ(warnings, planeWarnings);
}

}  // namespace

#endif
