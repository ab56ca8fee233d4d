// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// Block-exact JPEG output: only the blocks around corrected pupils are
// re-encoded, every other block keeps its coefficients, and the file keeps
// its markers, sampling and coding.
#if defined(REDEYE_HAVE_TOOL)

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "photo/jpeg_coefficients.h"
#include "photo/format/jpeg_blocks.h"
#include "photo/format/jpeg_common.h"
#include "photo/format/nv12.h"
#include "photo/view/portrait.h"
#include "photo/base/tool_error.h"
#include "tools/tool_test_util.h"

using namespace redeye_tool;

namespace {

using ::testing::ContainsRegex;
using ::testing::HasSubstr;

// Hands back the coefficients by value and only records a failure when the file cannot be read: an
// ASSERT needs a void function. A caller therefore runs on after a failed read, so a test that
// indexes components should check their count first.
Coefficients ReadCoefficients(const std::vector<uint8_t>& file)
{
    Coefficients coefficients;
    std::string error;
    EXPECT_TRUE(ReadJpegCoefficients(file, coefficients, error)) << error;
    return coefficients;
}

// ---- Test pictures ---------------------------------------------------------

// The portrait moved by (dx, dy), edges repeated; its eyes move along.
Portrait ShiftedPortrait(int dx, int dy)
{
    // The eyes and the picture size carry over with this copy. Pixels are read from the untouched
    // original, so no pixel already moved is read again.
    const Portrait original = DrawPortrait();
    Portrait moved = original;
    const RgbImage& in = original.image;
    for (int y = 0; y < in.height; ++y) {
        for (int x = 0; x < in.width; ++x) {
            // Clamping the source position is what repeats the edges. With dx = 8, columns 0 to 8
            // all read source column 0, and column 9 reads column 1.
            const int sx = std::min(std::max(x - dx, 0), in.width - 1);
            const int sy = std::min(std::max(y - dy, 0), in.height - 1);
            std::copy(in.At(sx, sy), in.At(sx, sy) + 3, moved.image.At(x, y));
        }
    }
    // Box and contour must move by the same amount as the pixels, because the tests take the pupil
    // positions from these boxes.
    for (SEyeBox& b : moved.eyes) {
        b.left += dx;
        b.right += dx;
        b.top += dy;
        b.bottom += dy;
        for (int k = 0; k < 6; ++k) {
            b.eyePositionX[k] += dx;
            b.eyePositionY[k] += dy;
        }
    }
    return moved;
}

// Builds the text handed to --eyes: {"eyes": [{"box": [left, top, right, bottom], "contour": [[x,
// y], ...]}]}, with six contour points for each eye. An empty list gives {"eyes": []}.
std::string EyesJson(const std::vector<SEyeBox>& eyes)
{
    std::string json = "{\"eyes\": [";
    for (size_t i = 0; i < eyes.size(); ++i) {
        const SEyeBox& b = eyes[i];
        // The separator goes in front of every entry but the first, so no trailing comma is left,
        // which JSON does not allow.
        json += (i == 0 ? "{\"box\": [" : ", {\"box\": [") + std::to_string(b.left) + ", " + std::to_string(b.top) +
                ", " + std::to_string(b.right) + ", " + std::to_string(b.bottom) + "], \"contour\": [";
        for (int k = 0; k < 6; ++k) {
            json += (k == 0 ? "[" : ", [") + std::to_string(b.eyePositionX[k]) + ", " +
                    std::to_string(b.eyePositionY[k]) + "]";
        }
        json += "]}";
    }
    return json + "]}";
}

// Payload only; the marker code JPEG_APP0 + 1 is put beside it where a marker list is built. The
// bytes must come through a correction unaltered.
const std::vector<uint8_t> kExif = {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0};
std::vector<uint8_t> IccMarker()
{
    // A 14-byte header and 300 bytes of data make 314, so the marker's length field needs both of
    // its bytes. The data runs modulo 256 and includes 0xFF (i = 73 gives 511, stored as 255), a
    // value that also begins JPEG markers.
    std::vector<uint8_t> icc = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, 1, 1};
    for (int i = 0; i < 300; ++i) {
        icc.push_back(static_cast<uint8_t>(i * 7));
    }
    return icc;
}

// One input coding per test run. The coding fields go into the encoder in SetUp and are compared
// with the output again, so each must be something that the coefficient reader reports.
struct JpegCase {
    const char* name;
    int lumaH;  // Y sampling; chroma 1 x 1
    int lumaV;
    // Counted in MCUs; 0 writes no restart markers.
    unsigned restartInterval;
    bool progressive;
    bool arithmetic;
    int shiftX;  // moves the portrait so that the first pupil's centre sits on a block corner
    int shiftY;
};

// GoogleTest finds this operator by argument lookup and prints the case's name with a failing test
// instead of the bytes of the struct.
std::ostream& operator<<(std::ostream& os, const JpegCase& c)
{
    return os << c.name;
}

// The first pupil's centre is (232, 215); (240, 224) is a corner of every block grid.
const JpegCase kJpegCases[] = {
    {"baseline 4:2:0", 2, 2, 0, false, false, 0, 0},
    {"baseline 4:2:2", 2, 1, 0, false, false, 0, 0},
    {"baseline 4:4:4", 1, 1, 0, false, false, 0, 0},
    {"4:2:0 with a restart marker every 5 MCUs", 2, 2, 5, false, false, 0, 0},
    {"progressive 4:2:0", 2, 2, 0, true, false, 0, 0},
    {"arithmetic-coded 4:2:2", 2, 1, 0, false, true, 0, 0},
    {"4:2:0, pupil centre on a block corner", 2, 2, 0, false, false, 8, 9},
    {"4:4:4, pupil centre on a block corner", 1, 1, 0, false, false, 8, 9},
};

// Encodes the shifted portrait anew for every case and leaves in.jpg and eyes.json in a scratch
// directory. The picture, its eye boxes and the encoded bytes belong together: a test that changed
// one would have to rebuild the others.
class RedeyeToolJpegBlocksTest : public ::testing::TestWithParam<JpegCase> {
protected:
    void SetUp() override
    {
        const JpegCase& c = GetParam();
        m_portrait = ShiftedPortrait(c.shiftX, c.shiftY);
        // The coding options are set on a copy, so m_portrait keeps the picture as it was drawn.
        RgbImage image = m_portrait.image;
        image.jpeg = JpegInfo{};
        image.jpeg->sampH[0] = c.lumaH;
        image.jpeg->sampV[0] = c.lumaV;
        image.jpeg->restartInterval = c.restartInterval;
        image.jpeg->progressive = c.progressive;
        image.jpeg->arithmetic = c.arithmetic;
        // The order matters, since the output's marker list is compared as a sequence. The encoder
        // puts its own JFIF marker in front, which makes four markers in the file.
        image.jpeg->markers = {{JPEG_APP0 + 1, kExif}, {JPEG_APP0 + 2, IccMarker()}, {JPEG_COM, {'h', 'i'}}};
        m_input = EncodeJpeg(image, 92);
        m_dir.Write("in.jpg", m_input);
        m_dir.Write("eyes.json", EyesJson(m_portrait.eyes));
    }

    // Whether block (bx, by) of a component covers a pixel of an eye box.
    bool MayChange(const Coefficients::Component& comp, int maxH, int maxV, int bx, int by) const
    {
        // Picture pixels per sample of this component. For 4:2:0 chroma that is 2 / 1 = 2 each
        // way, so a block covers 16 x 16 pixels and block (15, 14) starts at pixel (240, 224).
        const int xStep = maxH / comp.hSamp;
        const int yStep = maxV / comp.vSamp;
        const int x0 = bx * 8 * xStep;
        const int y0 = by * 8 * yStep;
        for (const SEyeBox& b : m_portrait.eyes) {
            // Overlap of two rectangles: the box edges are inclusive, the block's far edge is
            // exclusive. A block covering pixels 240 to 255 overlaps a box that ends at 240, but
            // not one that ends at 239. The casts keep the comparison signed.
            if (x0 <= static_cast<int>(b.right) && x0 + 8 * xStep > static_cast<int>(b.left) &&
                y0 <= static_cast<int>(b.bottom) && y0 + 8 * yStep > static_cast<int>(b.top)) {
                return true;
            }
        }
        return false;
    }

    // The eye boxes in here say which blocks may change and where the decoded pupils are sampled.
    Portrait m_portrait;
    std::vector<uint8_t> m_input;
    ScratchDir m_dir;
};

TEST_P(RedeyeToolJpegBlocksTest, OnlyBlocksAroundTheCorrectedPupilsAreReencoded)
{
    const JpegCase& c = GetParam();
    const ToolRun run =
        RunTool({"fix", m_dir / "in.jpg", "--eyes", m_dir / "eyes.json", "-o", m_dir / "out.jpg", "--library"});
    // Stops here on a failure, because everything below reads out.jpg.
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr("  eye 1 [" + std::to_string(m_portrait.eyes[0].left)));
    // JPEG softens the pupil's edge, and the library may leave a share of its red rim.
    EXPECT_THAT(run.out, ContainsRegex("]: (partly )?corrected[^\n]*\n  eye 2 \\["));
    EXPECT_THAT(run.out, HasSubstr("; every other block copied\n"));

    const Coefficients in = ReadCoefficients(m_input);
    const Coefficients out = ReadCoefficients(ReadFileBytes(m_dir / "out.jpg"));
    // The loops below index components 0 to 2, so a different count has to end the test.
    ASSERT_EQ(out.components.size(), 3u);
    EXPECT_EQ(out.width, in.width);
    EXPECT_EQ(out.height, in.height);
    EXPECT_EQ(out.restartInterval, c.restartInterval);
    EXPECT_EQ(out.progressive, c.progressive);
    EXPECT_EQ(out.arithmetic, c.arithmetic);
    int notes = 0;
    bool notePlaced = false;
    // Takes the added note out of the list, so that what remains can be compared with the input's
    // markers as a whole. The count and the position of the note come back through the other
    // arguments, so they are checked only after this call.
    EXPECT_EQ(WithoutCorrectionNotes(out.markers, notes, &notePlaced), in.markers)
        << "EXIF, ICC profile and comment, in order";
    EXPECT_EQ(notes, 1) << "and the note of the eyes corrected";
    EXPECT_TRUE(notePlaced) << "right after the JFIF and EXIF markers";
    // Guards the index on the next line, and shows that the input had a JFIF marker besides the
    // three that SetUp asked for.
    ASSERT_EQ(in.markers.size(), 4u);  // JFIF, EXIF, ICC, comment
    EXPECT_EQ(in.markers[1].second, kExif);

    // Changed blocks of Y, Cb and Cr, in that order.
    int changed[3] = {0, 0, 0};
    for (size_t k = 0; k < 3; ++k) {
        const Coefficients::Component& a = in.components[k];
        const Coefficients::Component& b = out.components[k];
        ASSERT_EQ(b.hSamp, a.hSamp);
        ASSERT_EQ(b.vSamp, a.vSamp);
        // The coefficients are compared as stored, in quantiser steps. Equal numbers mean equal
        // content only while both files use the same table.
        ASSERT_EQ(b.quant, a.quant) << "component " << k;
        ASSERT_EQ(b.blocksWide, a.blocksWide);
        ASSERT_EQ(b.blocksHigh, a.blocksHigh);
        for (int by = 0; by < a.blocksHigh; ++by) {
            for (int bx = 0; bx < a.blocksWide; ++bx) {
                // All 64 coefficients must match. A block that was decoded and encoded again with
                // even one coefficient a step away counts as changed.
                const bool same = std::equal(a.Block(bx, by), a.Block(bx, by) + 64, b.Block(bx, by));
                changed[k] += same ? 0 : 1;
                if (!same) {
                    // For luma the condition is false at once, so a single changed Y block ends
                    // the test. A chroma block may differ only where it overlaps an eye box.
                    ASSERT_TRUE(k > 0 && MayChange(a, c.lumaH, c.lumaV, bx, by))
                        << "component " << k << " block " << bx << "," << by << " changed";
                }
            }
        }
    }
    EXPECT_EQ(changed[0], 0) << "luma stays bit-identical";
    // Without a lower bound, an output that merely repeated the input's blocks would pass the loop
    // above.
    EXPECT_GE(changed[1], 2);
    EXPECT_GE(changed[2], 2);

    // The pupils decode near neutral where they were red.
    const Nv12Frame before = Nv12FromPlanes(DecodeJpegPlanes(m_input));
    // Both files go through the same NV12 conversion, which has one chroma pair for each 2 x 2
    // pixels whatever the JPEG's sampling. One offset therefore serves both frames and all the
    // cases.
    const Nv12Frame after = Nv12FromPlanes(DecodeJpegPlanes(ReadFileBytes(m_dir / "out.jpg")));
    for (const SEyeBox& b : m_portrait.eyes) {
        const uint32_t cx = (b.left + b.right) / 2;
        const uint32_t cy = (b.top + b.bottom) / 2;
        // Four points, 4 pixels off the centre diagonally, of which three are checked.
        for (const int d : {-4, 4}) {
            for (const int e : {-4, 4}) {
                if (d < 0 && e < 0) {
                    continue;  // the flash highlight, up and left of the centre
                }
                const size_t chroma = after.ChromaOffset(cx + d, cy + e);
                // The second byte of a chroma pair is Cr and the first is Cb; 128 is neutral. Cr
                // starts more than 52 above neutral and must end between 99 and 157, and Cb must
                // lie in that range too. Checking the value before the fix proves that there was
                // red to remove.
                EXPECT_GT(before.bytes[chroma + 1], 180) << "red before, " << cx + d << "," << cy + e;
                EXPECT_LT(std::abs(after.bytes[chroma + 1] - 128), 30) << cx + d << "," << cy + e;
                EXPECT_LT(std::abs(after.bytes[chroma] - 128), 30) << cx + d << "," << cy + e;
            }
        }
    }
    // Only the two shifted cases get here: the shift of (8, 9) takes the centre from (232, 215) to
    // (240, 224).
    if (c.shiftX != 0) {
        // The pupil centred on a block corner: the Cr blocks on all four sides of it were re-encoded.
        const Coefficients::Component& a = in.components[2];
        const Coefficients::Component& b = out.components[2];
        // The block whose top-left corner is the pupil's centre. In 4:2:0 it is (240 / 16, 224 /
        // 16) = (15, 14), in 4:4:4 (240 / 8, 224 / 8) = (30, 28). The other three lie one to the
        // left, one above, and both.
        const int bx = 240 / (8 * (c.lumaH / a.hSamp));
        const int by = 224 / (8 * (c.lumaV / a.vSamp));
        // The first entry spells out its type because the list's element type is deduced from it;
        // the bare braces after it have none of their own.
        for (const auto& [x, y] : {std::pair<int, int>{bx - 1, by - 1}, {bx, by - 1}, {bx - 1, by}, {bx, by}}) {
            EXPECT_FALSE(std::equal(a.Block(x, y), a.Block(x, y) + 64, b.Block(x, y))) << x << "," << y;
        }
    }
}

// Runs the test once per entry of kJpegCases. The tests are numbered by position, from 0, so
// inserting a case in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Inputs, RedeyeToolJpegBlocksTest, ::testing::ValuesIn(kJpegCases));

TEST(RedeyeToolJpegBlocksUnitTest, RequantisingAnUnchangedBlockGivesBackItsCoefficients)
{
    // libjpeg's inverse DCT and rounding to samples lose a little, so a
    // block's coefficients come back from its samples within one step.
    RgbImage image = GradientImage(64, 48);
    // Noise gives the blocks detail that a smooth gradient lacks, so the comparison does not rest
    // on coefficients that are nearly all zero.
    const RgbImage noise = NoiseImage(64, 48);
    for (size_t i = 0; i < image.rgb.size(); ++i) {
        // Three parts gradient to one part noise: 200 and 40 give (600 + 40) / 4 = 160. The
        // largest result is 255 * 4 / 4 = 255, so the cast cannot wrap.
        image.rgb[i] = static_cast<uint8_t>((image.rgb[i] * 3 + noise.rgb[i]) / 4);
    }
    image.jpeg = JpegInfo{};
    // With luma at 1 x 1, no component is subsampled against another, and each has 8 x 6 whole
    // blocks for a 64 x 48 picture, with no padding at the edges.
    image.jpeg->sampH[0] = 1;
    image.jpeg->sampV[0] = 1;
    for (const int quality : {50, 90}) {
        const std::vector<uint8_t> file = EncodeJpeg(image, quality);
        const Coefficients coefficients = ReadCoefficients(file);
        const JpegPlanes planes = DecodeJpegPlanes(file);
        int exact = 0;
        int total = 0;
        for (size_t k = 0; k < 3; ++k) {
            const JpegComponent& comp = planes.components[k];
            const Coefficients::Component& coef = coefficients.components[k];
            for (int by = 0; by < comp.blocksHigh; ++by) {
                for (int bx = 0; bx < comp.blocksWide; ++bx) {
                    int16_t again[64];
                    // Points at the block's top-left sample: by * 8 rows down and bx * 8 samples
                    // across, with stride stepping from row to row. Block (3, 2) at a stride of 64
                    // starts at 2 * 8 * 64 + 24 = 1048. The file's own table is used, so the
                    // result is in the same units as the stored coefficients.
                    QuantisedDct(&comp.samples[static_cast<size_t>(by) * 8 * comp.stride + bx * 8], comp.stride,
                                 coef.quant.data(), again);
                    for (int i = 0; i < 64; ++i) {
                        ASSERT_LE(std::abs(again[i] - coef.Block(bx, by)[i]), 1) << k << " " << bx << "," << by;
                        exact += again[i] == coef.Block(bx, by)[i] ? 1 : 0;
                        ++total;
                    }
                }
            }
        }
        // The one-step tolerance alone would accept a result that was off everywhere. More than 97
        // % must match exactly, here at least 8940 of 3 * 48 * 64 = 9216 coefficients; multiplying
        // both sides avoids fractions.
        EXPECT_GT(exact * 100, total * 97) << "quality " << quality;
    }
}

// Damaged arithmetic-coded data fails the decode as damaged Huffman data does,
// never a picture grey from the damage on. libjpeg writes a DC difference
// beyond 2^15 that its decoder then refuses: the damage made here.
TEST(RedeyeToolJpegBlocksUnitTest, CorruptArithmeticDataIsAnError)
{
    RgbImage image = GradientImage(64, 48);
    image.jpeg = JpegInfo{};
    image.jpeg->arithmetic = true;
    const std::vector<uint8_t> file = EncodeJpeg(image, 90);
    Coefficients coefficients = ReadCoefficients(file);
    Coefficients::Component& luma = coefficients.components[0];
    // Entries 0 and 64 are the DC values of the first two luma blocks, as each block takes 64
    // entries. Each fits an int16_t, but DC is coded as the difference from the block before, here
    // -60000, which is past the 2^15 limit.
    luma.blocks[0] = 30000;
    luma.blocks[64] = -30000;
    std::vector<uint8_t> damaged;
    std::string error;
    // Writing has to succeed, or there would be no damaged file to decode.
    ASSERT_TRUE(WriteJpegCoefficients(file, coefficients, damaged, error)) << error;
    // Both ways into the decoder are tried, the one that yields component planes and the one that
    // yields a picture, since each must report the damage by itself.
    for (bool blocks : {true, false}) {
        try {
            if (blocks) {
                DecodeJpegPlanes(damaged);
            } else {
                DecodeJpeg(damaged);
            }
            // Reached only when the decode returned normally instead of throwing.
            ADD_FAILURE() << (blocks ? "the components decoded" : "the picture decoded");
        } catch (const ToolError& e) {
            EXPECT_THAT(e.what(), HasSubstr(": Corrupt JPEG data: bad arithmetic code"));
        }
    }
}

// A damaged file may hold zero steps, which libjpeg accepts (it dequantises
// to zero): no division by zero, and a zero coefficient.
TEST(RedeyeToolJpegBlocksUnitTest, ZeroQuantisationStepsGiveZeroCoefficients)
{
    uint8_t samples[64];
    uint16_t quant[64];
    for (int i = 0; i < 64; ++i) {
        // Runs from 40 to 229, so it stays within a byte and is far from flat.
        samples[i] = static_cast<uint8_t>(40 + 3 * i);
        // Every third step is zero, the DC step at i = 0 included; the others lie between 1 and 5,
        // for example 2 at i = 1 and 5 at i = 4.
        quant[i] = static_cast<uint16_t>(i % 3 == 0 ? 0 : 1 + i % 5);
    }
    int16_t coefficients[64];
    QuantisedDct(samples, 8, quant, coefficients);
    uint16_t unit[64];
    // Steps of 1 leave the coefficients rounded to whole units, a reference for what the other
    // table should represent.
    std::fill(unit, unit + 64, 1);
    int16_t unscaled[64];
    QuantisedDct(samples, 8, unit, unscaled);
    for (int i = 0; i < 64; ++i) {
        if (quant[i] == 0) {
            EXPECT_EQ(coefficients[i], 0) << i;
        } else {
            // Multiplying by the step undoes the quantising. Rounding to the nearest step costs at
            // most half a step, and the reference was itself rounded by up to half a unit, so one
            // whole step covers both.
            EXPECT_LE(std::abs(coefficients[i] * quant[i] - unscaled[i]), quant[i]) << i;
        }
    }
}

// The samples a decoder makes of quantised coefficients (a plain inverse DCT
// in double precision, rounded and clamped as libjpeg's output is).
void DecodedBlock(const int16_t* coefficients, const uint16_t* quant, double* samples)
{
    // Written independently of the code under test, straight from the transform's formula; 64
    // terms for each of 64 samples is slow but plain.
    const double pi = std::acos(-1.0);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            double sum = 0.0;
            for (int v = 0; v < 8; ++v) {
                for (int u = 0; u < 8; ++u) {
                    // The zero frequency is scaled by the square root of one half in each
                    // direction. A lone DC coefficient of 10 with a step of 16 thus adds 160 * 0.5
                    // / 4 = 20 to every sample, which gives 148 after the shift by 128.
                    const double cu = u == 0 ? std::sqrt(0.5) : 1.0;
                    const double cv = v == 0 ? std::sqrt(0.5) : 1.0;
                    // Coefficients and steps are indexed row by row, v down and u across, not in
                    // the zigzag order of the file. Here u pairs with x and v with y; swapping one
                    // pair would transpose the block.
                    sum += cu * cv / 4.0 * coefficients[v * 8 + u] * quant[v * 8 + u] *
                           std::cos((2 * x + 1) * u * pi / 16.0) * std::cos((2 * y + 1) * v * pi / 16.0);
                }
            }
            // JPEG codes samples around zero, so 128 is added back before rounding and clamping to
            // a byte's range.
            samples[y * 8 + x] = std::clamp(std::round(sum + 128.0), 0.0, 255.0);
        }
    }
}

// A block of skin with a few pupil samples changed, under chroma steps of
// common qualities: rounding each
// coefficient to its nearest step moves the unchanged samples too; the
// careful way never moves them more in all, a tenth less or better where it
// can, and keeps each changed sample within its leeway.
TEST(RedeyeToolJpegBlocksUnitTest, CarefulRequantisingKeepsTheUnchangedSamplesOfAChangedBlock)
{
    struct Case {
        const char* name;
        // Steps grow with frequency: 6 and 3 give 6 for DC and 6 + 14 * 3 = 48 in the last corner.
        int step;  // the table's steps: step + (u + v) * growth
        int growth;
        int rows;  // the pupil: the top-left rows x columns samples, lowered by fall
        int columns;
        int fall;     // negative: raised
        // Where this is false, the careful way only has to be no worse, within the slack allowed
        // below.
        bool better;  // the careful way moves the unchanged samples less
    };
    const Case kCases[] = {
        {"quality 90, a 5 x 5 pupil corner 10 lower", 6, 3, 5, 5, 10, true},
        {"quality 90, a 2 x 8 pupil edge 10 lower", 6, 3, 2, 8, 10, true},
        {"quality 90, a 4 x 8 half block 20 higher", 6, 3, 4, 8, -20, true},
        {"quality 50, a 4 x 8 half block 35 lower", 30, 12, 4, 8, 35, true},
        {"quality 75, a 3 x 3 pupil corner 25 lower", 17, 8, 3, 3, 25, false},
        {"quality 75, a deep 3 x 3 change", 17, 8, 3, 3, 60, false},
        {"quality 90, one sample", 6, 3, 1, 1, 30, false},
    };
    for (const Case& c : kCases) {
        uint8_t before[64];
        uint8_t after[64];
        uint16_t quant[64];
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                // Lies within 143 to 168, so neither the deepest fall of 60 nor the rise of 20
                // leaves a byte's range. The modulo term adds a texture that coarse steps cannot
                // reproduce exactly.
                before[y * 8 + x] = static_cast<uint8_t>(150 + 2 * x - y + ((x * 7 + y * 3) % 5));
                after[y * 8 + x] =
                    static_cast<uint8_t>(before[y * 8 + x] - (y < c.rows && x < c.columns ? c.fall : 0));
                quant[y * 8 + x] = static_cast<uint16_t>(std::min(c.step + (x + y) * c.growth, 255));
            }
        }
        int16_t nearest[64];
        int16_t careful[64];
        QuantisedDct(after, 8, quant, nearest);
        // Takes the samples from before the change as well, since only a comparison of the two
        // blocks tells which samples are to be held still.
        QuantisedDctKeepingUnchanged(after, before, 8, quant, kChromaLeeway, careful);
        double nearestSamples[64];
        double carefulSamples[64];
        // The two results are judged by the samples they decode to; their coefficients may differ
        // without either being wrong.
        DecodedBlock(nearest, quant, nearestSamples);
        DecodedBlock(careful, quant, carefulSamples);
        double nearestUnchanged = 0;
        double carefulUnchanged = 0;
        for (int i = 0; i < 64; ++i) {
            // Both errors are measured from the wanted sample, so zero is a perfect result.
            const double n = nearestSamples[i] - after[i];
            const double k = carefulSamples[i] - after[i];
            // Works as the test for an unchanged sample because no case has a fall of 0.
            if (after[i] == before[i]) {
                nearestUnchanged += n * n;
                carefulUnchanged += k * k;
            } else {
                // Against the change and along it (decoded samples are rounded: one level more).
                const double against = after[i] < before[i] ? k : -k;
                // A changed sample may be as far off as nearest rounding leaves it, or by the
                // fixed allowance if that is larger. Lowered from 150 to 140 and decoded as 143, a
                // sample is 3 against the change, back towards its old value.
                const double leeway = std::max(std::abs(n), kChromaLeeway.against);
                EXPECT_LE(against, leeway + 1) << c.name << " sample " << i;
                // Overshooting is allowed a further margin: a sample that moved somewhat too far
                // the way it was meant to go is tolerated more than one that slid back.
                EXPECT_LE(-against, leeway + kChromaLeeway.along + 1) << c.name << " sample " << i;
            }
        }
        // The sums are of squared errors of rounded samples, so four samples that each go from
        // exact to one level off already add 4.
        EXPECT_LE(carefulUnchanged, nearestUnchanged + 4) << c.name;
        if (c.better) {
            EXPECT_LT(carefulUnchanged, 0.9 * nearestUnchanged) << c.name;
        }
    }
    // An unchanged block comes out as the nearest rounding would have it.
    uint8_t flat[64];
    uint16_t quant[64];
    // Every sample is 120, 8 below the middle, so only DC is non-zero: 8 * -8 = -64, exactly -4
    // steps of 16. Nothing is lost in rounding, and the careful way has nothing to trade.
    std::fill(flat, flat + 64, 120);
    std::fill(quant, quant + 64, 16);
    int16_t nearest[64];
    int16_t careful[64];
    QuantisedDct(flat, 8, quant, nearest);
    QuantisedDctKeepingUnchanged(flat, flat, 8, quant, kChromaLeeway, careful);
    EXPECT_TRUE(std::equal(nearest, nearest + 64, careful));
}

TEST(RedeyeToolJpegBlocksUnitTest, ChromaPairsAverageTheirSamplesAndTakeChangesBack)
{
    // xStep and yStep are the pixels per chroma sample. The expected samples are listed row by
    // row, each one once; where subsampling leaves fewer than four, the rest stay 0 and are not
    // read.
    struct StepCase {
        int xStep;
        int yStep;
        uint8_t pairCr;    // the pair of pixels (2..3, 0..1)
        uint8_t sample[4];  // the Cr samples of those pixels after the pair's Cr became 100
    };
    // Cr samples: value 10 * (sample x) + 100 * (sample y) + 20
    const StepCase kCases[] = {
        {1, 1, 95, {45, 55, 145, 155}},  // 4:4:4: (2,0) (3,0) (2,1) (3,1), mean 95; each up by 100 - 95
        {2, 1, 80, {50, 150, 0, 0}},     // 4:2:2: (1,0) (1,1), mean 80
        {1, 2, 45, {95, 105, 0, 0}},     // 4:4:0: (2,0) (3,0), mean 45
        {2, 2, 30, {100, 0, 0, 0}},      // 4:2:0: (1,0)
    };
    for (const StepCase& c : kCases) {
        JpegPlanes planes;
        // Four by two pixels hold exactly two NV12 chroma pairs side by side: one to change and
        // one that must stay put.
        planes.width = 4;
        planes.height = 2;
        planes.components.resize(3);
        for (size_t k = 0; k < 3; ++k) {
            JpegComponent& comp = planes.components[k];
            comp.xStep = k == 0 ? 1 : c.xStep;
            comp.yStep = k == 0 ? 1 : c.yStep;
            comp.width = 4 / comp.xStep;
            comp.height = 2 / comp.yStep;
            comp.blocksWide = 1;
            comp.blocksHigh = 1;
            comp.stride = 8;
            // A whole 8 x 8 block is allocated though the picture fills only its corner; the
            // samples outside the picture keep the neutral 128.
            comp.samples.assign(64, 128);
            for (int y = 0; y < comp.height; ++y) {
                for (int x = 0; x < comp.width; ++x) {
                    comp.At(x, y) = static_cast<uint8_t>(k == 2 ? 10 * x + 100 * y + 20 : 50 + x);
                }
            }
        }
        const Nv12Frame before = Nv12FromPlanes(planes);
        // The pair averages however many samples cover its 2 x 2 pixels. In 4:2:2 these are 30 and
        // 130, which gives 80.
        ASSERT_EQ(before.bytes[before.ChromaOffset(2, 0) + 1], c.pairCr) << c.xStep << "x" << c.yStep;
        EXPECT_EQ(before.bytes[before.LumaOffset(3, 1)], 53);
        Nv12Frame after = before;
        after.bytes[after.ChromaOffset(2, 0) + 1] = 100;
        // Changes go to a copy, which leaves the original planes to compare against.
        JpegPlanes changed = planes;
        // The difference between the two frames is added to each sample rather than the new value
        // written over it, so detail within the pair survives. In 4:4:0 the pair goes from 45 to
        // 100, and samples 40 and 50 become 95 and 105, still 10 apart.
        ApplyFrameChanges(before, after, changed);
        const JpegComponent& cr = changed.components[2];
        int k = 0;
        for (int py = 0; py < 2; ++py) {
            for (int px = 2; px < 4; ++px) {
                const int sx = px / c.xStep;
                const int sy = py / c.yStep;
                // With a step of 2 the second pixel of that direction falls on the sample just
                // checked, and must not use up another expected value.
                if ((c.xStep == 2 && px == 3) || (c.yStep == 2 && py == 1)) {
                    continue;  // the same sample again
                }
                EXPECT_EQ(cr.At(sx, sy), c.sample[k]) << c.xStep << "x" << c.yStep << " sample " << sx << "," << sy;
                ++k;
            }
        }
        EXPECT_EQ(cr.At(0, 0), planes.components[2].At(0, 0)) << "the other pair is untouched";
        EXPECT_EQ(changed.components[1].samples, planes.components[1].samples) << "Cb did not change";
        // Converting back gives the value that was asked for, so the averaging and the way back
        // agree.
        EXPECT_EQ(Nv12FromPlanes(changed).bytes[after.ChromaOffset(2, 0) + 1], 100);
    }
}

TEST(RedeyeToolJpegBlocksWholeTest, UncorrectedAndGreyscaleJpegsAreCopiedByteForByte)
{
    ScratchDir dir;
    RgbImage grey = GradientImage(64, 48);
    grey.jpeg = JpegInfo{};
    grey.jpeg->grayscale = true;
    dir.Write("grey.jpg", EncodeJpeg(grey, 90));
    dir.Write("colour.jpg", EncodeJpeg(GradientImage(64, 48), 90));
    // The box as left, top, right, bottom, then six contour points as x, y pairs. The same eye is
    // applied to both files.
    const std::string eye = "4,4,13,13:4,8,6,5,11,5,13,8,11,12,6,12";
    const ToolRun run =
        RunTool({"fix", dir / "grey.jpg", dir / "colour.jpg", "--eye", eye, "-o", dir / "out/", "-j", "1"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr("grey.jpg\n  no chroma: a greyscale JPEG has no red to correct and is copied "
                                   "unchanged\n"));
    // The gradient holds no red pupil, so the eye is turned down. That takes the colour file to
    // the copying path although it does have chroma.
    EXPECT_THAT(run.out, HasSubstr("colour.jpg\n  eye 1 [4, 4, 13, 13]: rejected at "));
    EXPECT_THAT(run.out, HasSubstr("\n  no pixel changed: the JPEG is copied unchanged\nsummary: "));
    for (const char* name : {"grey.jpg", "colour.jpg"}) {
        // Whole files are compared, not coefficients: even a lossless rewrite of the same blocks
        // could differ in its bytes.
        EXPECT_EQ(ReadFileBytes(dir / (std::string("out/") + name)), ReadFileBytes(dir / name)) << name;
    }
}

// Phone and camera JPEGs often start with EXIF and have no JFIF marker: the
// block way adds no JFIF marker (only the note of the eyes corrected), and a
// JFIF marker of the file's own stays as it was.
TEST(RedeyeToolJpegBlocksWholeTest, TheBlockWayKeepsTheMarkersItFoundAndAddsNone)
{
    const Portrait portrait = ShiftedPortrait(0, 0);
    RgbImage image = portrait.image;
    image.jpeg = JpegInfo{};
    image.jpeg->markers = {{JPEG_APP0 + 1, kExif}, {JPEG_COM, {'h', 'i'}}};
    const std::vector<uint8_t> withJfif = EncodeJpeg(image, 92);
    // SOI, then the encoder's JFIF APP0: cut it out, and give a copy of it a
    // density and an extension byte that the encoder would not write.
    ASSERT_TRUE(withJfif.size() > 24 && withJfif[2] == 0xFF && withJfif[3] == 0xE0);
    // The length is stored high byte first and counts its own two bytes but not the marker's two.
    // It starts at offset 4, so a length of 16 ends the segment at offset 20.
    const size_t app0End = 4 + (static_cast<size_t>(withJfif[4]) << 8 | withJfif[5]);
    std::vector<uint8_t> withoutJfif = withJfif;
    // Erasing starts at offset 2 to keep the SOI marker, without which this would be no JPEG.
    withoutJfif.erase(withoutJfif.begin() + 2, withoutJfif.begin() + static_cast<long>(app0End));
    std::vector<uint8_t> ownJfif = withJfif;
    ownJfif[13] = 2;   // density units: dots per centimetre
    ownJfif[15] = 118; // 118 dots/cm across
    ScratchDir dir;
    dir.Write("bare.jpg", withoutJfif);
    dir.Write("own.jpg", ownJfif);
    dir.Write("eyes.json", EyesJson(portrait.eyes));
    const ToolRun run = RunTool(
        {"fix", dir / "bare.jpg", dir / "own.jpg", "--eyes", dir / "eyes.json", "-o", dir / "out/", "-j", "1"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (const char* name : {"bare.jpg", "own.jpg"}) {
        const std::vector<uint8_t> out = ReadFileBytes(dir / (std::string("out/") + name));
        // An uncorrected file is copied whole and would keep its markers trivially, so the output
        // has to differ before the marker comparison means anything.
        EXPECT_NE(out, ReadFileBytes(dir / name)) << name << ": the pupils were corrected";
        int notes = 0;
        // For bare.jpg this also proves that no JFIF marker was added, as it would be an extra
        // entry in the list.
        EXPECT_EQ(WithoutCorrectionNotes(ReadCoefficients(out).markers, notes),
                  ReadCoefficients(ReadFileBytes(dir / name)).markers)
            << name;
        EXPECT_EQ(notes, 1) << name << ": only the note of the eyes corrected is added";
    }
    const std::vector<uint8_t> own = ReadFileBytes(dir / "out/own.jpg");
    // Compares raw bytes from the start of the file to the end of APP0, so the two altered density
    // bytes are covered as they stand in the file.
    EXPECT_TRUE(std::equal(ownJfif.begin(), ownJfif.begin() + static_cast<long>(app0End), own.begin()))
        << "the file's own JFIF marker, byte for byte";
}

TEST(RedeyeToolJpegBlocksWholeTest, ReencodeEncodesTheWholePictureAnew)
{
    ScratchDir dir;
    const Portrait portrait = DrawPortrait();
    // Encoded at 98 while the tool is told 60, so that the quantisation tables of input and output
    // are bound to differ.
    dir.Write("in.jpg", EncodeJpeg(portrait.image, 98));
    dir.Write("eyes.json", EyesJson(portrait.eyes));
    const ToolRun run = RunTool({"fix", dir / "in.jpg", "--eyes", dir / "eyes.json", "--reencode", "--quality", "60",
                                 "-o", dir / "out.jpg"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_THAT(run.out, ContainsRegex("]: (partly )?corrected[^\n]*\n  eye 2"));
    // The report on re-encoded blocks belongs to the block way and must not appear when the whole
    // picture is encoded.
    EXPECT_THAT(run.out, ::testing::Not(HasSubstr("blocks re-encoded")));
    const Coefficients in = ReadCoefficients(ReadFileBytes(dir / "in.jpg"));
    const Coefficients out = ReadCoefficients(ReadFileBytes(dir / "out.jpg"));
    EXPECT_NE(out.components[0].quant, in.components[0].quant) << "the --quality tables";
}

// A JPEG in another colour space, written by libjpeg directly.
std::vector<uint8_t> EncodeInColourSpace(J_COLOR_SPACE space, int components)
{
    // Kept on the heap and reached through a pointer that does not change after setjmp. Local
    // variables modified between setjmp and longjmp would have indeterminate values afterwards.
    struct State {
        JpegErrors errors;
        jpeg_compress_struct encoder;
        unsigned char* pOut = nullptr;
        unsigned long size = 0;
        std::vector<uint8_t> row;
    };
    auto state = std::make_unique<State>();
    // libjpeg needs its error handler in place before the compressor is created, because creating
    // it can already report an error.
    InstallJpegErrors(state->errors, reinterpret_cast<j_common_ptr>(&state->encoder));
    jpeg_create_compress(&state->encoder);
    // One row of 32 pixels, used for all 16 lines. It is allocated before setjmp, so an error jump
    // skips no destructor.
    state->row.assign(static_cast<size_t>(32 * components), 90);
    if (setjmp(state->errors.jump) == 0) {
        j_compress_ptr e = &state->encoder;
        // Starting from a null pointer makes libjpeg allocate the output buffer itself; it then
        // belongs to this function.
        jpeg_mem_dest(e, &state->pOut, &state->size);
        e->image_width = 32;
        e->image_height = 16;
        e->input_components = components;
        e->in_color_space = space;
        // Needs in_color_space to be set already, and picks a file colour space from it: YCbCr for
        // RGB input. The next call must follow, to put the requested space back so that RGB is
        // stored unconverted.
        jpeg_set_defaults(e);
        jpeg_set_colorspace(e, space);
        jpeg_start_compress(e, TRUE);
        JSAMPROW row = state->row.data();
        // jpeg_write_scanlines advances next_scanline, which is what ends the loop.
        while (e->next_scanline < e->image_height) {
            jpeg_write_scanlines(e, &row, 1);
        }
        jpeg_finish_compress(e);
    } else {
        // An error inside libjpeg jumps back to the setjmp above and comes out here.
        ADD_FAILURE() << state->errors.message;
    }
    // The bytes are copied out before the buffer is released. Destroying the compressor does not
    // free that buffer, hence the separate free.
    std::vector<uint8_t> out(state->pOut, state->pOut + state->size);
    jpeg_destroy_compress(&state->encoder);
    std::free(state->pOut);
    return out;
}

TEST(RedeyeToolJpegBlocksWholeTest, InputsTheBlockWayCannotTakeAreRefusedClearly)
{
    RgbImage wide = GradientImage(64, 32);
    wide.jpeg = JpegInfo{};
    // Four luma samples across for each chroma sample, a ratio that the block way turns down while
    // the whole-picture way accepts it.
    wide.jpeg->sampH[0] = 4;  // 4:1:1
    wide.jpeg->sampV[0] = 1;
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        std::string message;
        // Tells a limit of the block way, where --reencode helps, from a file that the tool cannot
        // take at all.
        bool reencodeWorks;
    };
    const Case kCases[] = {
        {"CMYK", EncodeInColourSpace(JCS_CMYK, 4), ": CMYK JPEG files are not supported\n", false},
        {"RGB", EncodeInColourSpace(JCS_RGB, 3),
         ": an RGB JPEG (Adobe transform 0) has no YCbCr chroma to correct block by block; use --reencode\n", true},
        {"4:1:1", EncodeJpeg(wide, 90),
         ": chroma sampling Y 4x1, Cb 1x1, Cr 1x1 is not supported block by block; use --reencode\n", true},
    };
    // Small enough to lie inside both the 32 x 16 and the 64 x 32 pictures, so the refusal cannot
    // come from an eye outside the picture.
    const std::string eye = "2,2,7,7:2,4,3,2,6,2,7,4,6,7,3,7";
    for (const Case& c : kCases) {
        // A new directory for each case, since the listing below must show nothing but this case's
        // input.
        ScratchDir dir;
        dir.Write("in.jpg", c.file);
        const ToolRun run = RunTool({"fix", dir / "in.jpg", "--eye", eye, "-o", dir / "out.jpg"});
        EXPECT_EQ(run.exitCode, 1) << c.name;
        // The message names the file and a byte position; the number itself is left open.
        EXPECT_THAT(run.err, HasSubstr("error: " + dir / "in.jpg" + ": byte ")) << c.name;
        EXPECT_THAT(run.err, HasSubstr(c.message)) << c.name;
        // A refused input leaves neither an output nor a temporary file behind. This has to be
        // checked before the second run, which may write out.jpg.
        EXPECT_EQ(dir.Entries(), std::set<std::string>{"in.jpg"}) << c.name;
        const ToolRun again = RunTool({"fix", dir / "in.jpg", "--eye", eye, "--reencode", "-o", dir / "out.jpg"});
        // The two files that the message sends to --reencode must then succeed with it, and CMYK
        // must fail again.
        EXPECT_EQ(again.exitCode, c.reencodeWorks ? 0 : 1) << c.name << "\n" << again.err;
    }
}

}  // namespace

#endif
