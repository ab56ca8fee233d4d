// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// PNG files kept as stored: the 8-bit view the library sees, the corrected
// pixels written back at the file's own depth and colour type, every chunk in
// its place, an unchanged file copied byte for byte.
#if defined(REDEYE_HAVE_TOOL)

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>

#include "photo/picture/footprint.h"
#include "photo/format/nv12.h"
#include "photo/format/png_io.h"
#include "photo/view/portrait.h"
#include "photo/png_test_util.h"
#include "photo/correct/correction_note.h"
#include "tools/tool_test_util.h"

using namespace redeye_tool;

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// libpng's colour types are sums of flag bits. The palette type lacks the alpha bit even when a
// tRNS chunk makes entries transparent, which is why Pixels can test PNG_COLOR_MASK_ALPHA to find
// layouts with an alpha sample.
constexpr int kGrey = PNG_COLOR_TYPE_GRAY;
constexpr int kGreyAlpha = PNG_COLOR_TYPE_GRAY_ALPHA;
constexpr int kRgb = PNG_COLOR_TYPE_RGB;
constexpr int kRgba = PNG_COLOR_TYPE_RGB_ALPHA;
constexpr int kPalette = PNG_COLOR_TYPE_PALETTE;

// A linear congruential generator whose state the caller holds, so a seed gives the same sequence
// on each run. The lowest 8 bits are dropped because they repeat after a short period; the 24 left
// are enough for three colour bytes or a 16-bit sample.
uint32_t Next(uint32_t& s)
{
    s = s * 1664525u + 1013904223u;
    return s >> 8;
}

// Pseudo-random samples of the layout; a palette of paletteSize colours, alpha never 0.
PngPixels Pixels(int colour, int depth, uint32_t width, uint32_t height, uint32_t seed = 7, int paletteSize = 0)
{
    PngPixels p;
    p.width = width;
    p.height = height;
    p.colour = colour;
    p.depth = depth;
    uint32_t s = seed;
    for (int i = 0; i < paletteSize; ++i) {
        const uint32_t rgb = Next(s);
        p.palette.push_back(
            {static_cast<uint8_t>(rgb), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb >> 16)});
    }
    // The largest sample of the depth: 1 for 1 bit, 65535 for 16.
    const uint32_t top = (1u << depth) - 1;
    const size_t count = static_cast<size_t>(width) * height * static_cast<size_t>(p.Channels());
    for (size_t i = 0; i < count; ++i) {
        uint32_t v = Next(s) % (top + 1);
        // Keeps the indices inside the palette. A palette layout therefore needs a paletteSize
        // above 0, as the remainder by 0 is undefined.
        if (colour == kPalette) {
            v %= static_cast<uint32_t>(paletteSize);
        }
        p.samples.push_back(static_cast<uint16_t>(v));
    }
    if ((colour & PNG_COLOR_MASK_ALPHA) != 0) {
        // Alpha is the last sample of a pixel, so the loop starts at Channels() - 1 and steps by
        // whole pixels. A zero is raised to 1 because a change to a fully transparent pixel is not
        // written, which would upset the tests that expect their changes in the file.
        for (size_t i = static_cast<size_t>(p.Channels()) - 1; i < count; i += static_cast<size_t>(p.Channels())) {
            p.samples[i] = static_cast<uint16_t>(std::max<uint16_t>(p.samples[i], 1));
        }
    }
    return p;
}

PngPixels WithKey(PngPixels p, uint16_t grey, uint16_t green = 0, uint16_t blue = 0)
{
    p.hasKey = true;
    // libpng takes the transparent colour of a grey picture from gray and that of an RGB picture
    // from red, green and blue. Setting gray and red alike lets one helper serve both.
    p.key.gray = grey;
    p.key.red = grey;
    p.key.green = green;
    p.key.blue = blue;
    return p;
}

PngPixels Interlaced(PngPixels p)
{
    p.interlaced = true;
    return p;
}

// ---- the view ----------------------------------------------------------------

struct ViewCase {
    const char* name;
    PngPixels pixels;
};

// Each layout is decoded twice, by ReadPng and by libpng with its expansion to 8 bits turned on,
// and the two pictures are compared pixel by pixel. libpng's result is the reference, so no
// expected values are written out here.
TEST(RedeyeToolPngTest, ViewIsLibpngsExpansionToEightBits)
{
    // 256 x 256 pixels are 65536 samples, one for each 16-bit value, so the scaling down to 8 bits
    // is checked without gaps.
    PngPixels everyValue = Pixels(kGrey, 16, 256, 256);
    for (size_t i = 0; i < everyValue.samples.size(); ++i) {
        everyValue.samples[i] = static_cast<uint16_t>(i);
    }
    // The transparent colour is planted at (2, 1), since random samples would hardly hit it and
    // the case would then show no transparency.
    PngPixels keyHit = WithKey(Pixels(kRgb, 8, 5, 4), 9, 8, 7);
    std::copy_n(std::vector<uint16_t>{9, 8, 7}.begin(), 3, keyHit.At(2, 1));
    PngPixels translucent = Pixels(kPalette, 4, 7, 5, 3, 12);
    // Four alphas for twelve colours: in PNG the entries beyond the end of tRNS are opaque.
    translucent.alphas = {0, 128, 255, 7};
    // With 4 bits an index can reach 15, while the palette has 5 entries, so 13 can be stored
    // though it names no colour.
    PngPixels pastPalette = Pixels(kPalette, 4, 6, 3, 5, 5);
    pastPalette.At(4, 2)[0] = 13;  // libpng shows it black
    const ViewCase kCases[] = {
        {"grey 1 bit", Pixels(kGrey, 1, 13, 3)},
        {"grey 2 bits", Pixels(kGrey, 2, 9, 4)},
        {"grey 4 bits, key", WithKey(Pixels(kGrey, 4, 9, 4), 5)},
        {"grey 8 bits", Pixels(kGrey, 8, 9, 4)},
        {"grey 16 bits, every value", everyValue},
        {"grey 16 bits, key", WithKey(Pixels(kGrey, 16, 4, 4), 0)},
        {"grey and alpha 8 bits", Pixels(kGreyAlpha, 8, 6, 5)},
        {"grey and alpha 16 bits", Pixels(kGreyAlpha, 16, 6, 5)},
        {"RGB 8 bits", Pixels(kRgb, 8, 7, 3)},
        {"RGB 8 bits, key", keyHit},
        {"RGB 16 bits", Pixels(kRgb, 16, 7, 3)},
        {"RGB 16 bits, key, interlaced", Interlaced(WithKey(Pixels(kRgb, 16, 11, 9), 1, 2, 3))},
        {"RGBA 8 bits", Pixels(kRgba, 8, 5, 5)},
        {"RGBA 16 bits, interlaced", Interlaced(Pixels(kRgba, 16, 10, 10))},
        {"palette 1 bit", Pixels(kPalette, 1, 17, 2, 1, 2)},
        {"palette 2 bits", Pixels(kPalette, 2, 9, 3, 2, 3)},
        {"palette 4 bits, tRNS", translucent},
        {"palette 4 bits, an index past the palette", pastPalette},
        {"palette 8 bits, interlaced", Interlaced(Pixels(kPalette, 8, 12, 12, 4, 256))},
    };
    for (const ViewCase& c : kCases) {
        const std::vector<uint8_t> bytes = WritePng(c.pixels);
        const PngPixels expected = ReadPngWithLibpng(bytes, true).pixels;
        const RgbImage view = ReadPng(bytes).picture;
        ASSERT_EQ(view.width, static_cast<int>(expected.width)) << c.name;
        // The expansion yields RGBA if the file has an alpha sample or a transparent colour or
        // entry, and RGB otherwise.
        const bool alpha = expected.colour == kRgba;
        ASSERT_EQ(view.rgb.size(), static_cast<size_t>(view.width) * view.height * 3) << c.name;
        for (uint32_t y = 0; y < expected.height; ++y) {
            for (uint32_t x = 0; x < expected.width; ++x) {
                const uint16_t* e = expected.At(x, y);
                const uint8_t* v = view.At(static_cast<int>(x), static_cast<int>(y));
                ASSERT_EQ(std::vector<int>(v, v + 3), std::vector<int>(e, e + 3)) << c.name << " at " << x << "," << y;
                const size_t i = static_cast<size_t>(y) * expected.width + x;
                // An empty alpha plane in the view stands for a fully opaque picture.
                const int viewAlpha = view.alpha.empty() ? 255 : view.alpha[i];
                ASSERT_EQ(viewAlpha, alpha ? e[3] : 255) << c.name << " at " << x << "," << y;
            }
        }
    }
}

// ---- writing changes back ----------------------------------------------------

struct Change {
    // A flat form of PixelChange that the case tables can write as {x, y, r, g, b}; Changes turns
    // it into the real type.
    uint32_t x;
    uint32_t y;
    uint8_t r;
    uint8_t g;
    uint8_t b;
};

std::vector<PixelChange> Changes(const std::vector<Change>& list)
{
    std::vector<PixelChange> changes;
    for (const Change& c : list) {
        PixelChange change;
        change.x = c.x;
        change.y = c.y;
        change.rgb[0] = c.r;
        change.rgb[1] = c.g;
        change.rgb[2] = c.b;
        changes.push_back(change);
    }
    return changes;
}

// Keeps the input beside the output because the checks decode both and compare them.
struct Rewrite {
    std::vector<uint8_t> in;
    std::vector<uint8_t> out;
    std::vector<std::string> notes;
};

// Runs the reading and the writing back directly, without the tool and its eye correction, so a
// test decides exactly which pixels change and to what.
Rewrite Rewritten(const std::vector<uint8_t>& bytes, const std::vector<Change>& changes)
{
    const DecodedPng decoded = ReadPng(bytes);
    Rewrite r;
    r.in = bytes;
    // The stored file and its 8-bit view both go in: the view is what a correction works on, the
    // file supplies the samples and chunks to keep. The notes come back through the last argument.
    r.out = CorrectedPng(decoded.file, decoded.picture, Changes(changes), r.notes);
    return r;
}

struct WriteCase {
    const char* name;
    PngPixels pixels;
    std::vector<Change> changes;
    int colour;  // written
    int depth;
    std::string note;  // "": none
};

// The changed pixels show their new colour with their own alpha; every other
// pixel shows as before and, where the layout stayed, keeps its samples.
void ExpectChangesWritten(const WriteCase& c, const Rewrite& r)
{
    // Decoded without expansion, to see the colour type, depth and samples as they are in the
    // file; before and after below are the expanded views.
    const png_test_detail::Decoded stored = ReadPngWithLibpng(r.out, false);
    EXPECT_THAT(stored.warnings, IsEmpty()) << c.name;
    EXPECT_EQ(stored.pixels.colour, c.colour) << c.name;
    EXPECT_EQ(stored.pixels.depth, c.depth) << c.name;
    EXPECT_EQ(stored.pixels.interlaced, c.pixels.interlaced) << c.name;
    const PngPixels before = ReadPngWithLibpng(r.in, true).pixels;
    const PngPixels after = ReadPngWithLibpng(r.out, true).pixels;
    // Must stop here on a difference: the loop uses the channel count of before for the pixels of
    // both pictures.
    ASSERT_EQ(after.colour, before.colour) << c.name << ": alpha kept, or none added";
    // Stored samples can be compared one to one only if colour type and depth are the same; after
    // a move from grey to RGB, for example, a pixel has more samples than it had.
    const bool sameLayout = c.colour == c.pixels.colour && c.depth == c.pixels.depth;
    const int channels = before.Channels();
    for (uint32_t y = 0; y < before.height; ++y) {
        for (uint32_t x = 0; x < before.width; ++x) {
            std::vector<int> expected(before.At(x, y), before.At(x, y) + channels);
            const auto changed = std::find_if(c.changes.begin(), c.changes.end(),
                                              [&](const Change& ch) { return ch.x == x && ch.y == y; });
            if (changed != c.changes.end()) {
                // Only the three colour values are replaced. A fourth value, if there is one,
                // stays that of before, which makes the comparison check that the pixel kept its
                // alpha.
                expected[0] = changed->r;
                expected[1] = changed->g;
                expected[2] = changed->b;
            }
            ASSERT_EQ(std::vector<int>(after.At(x, y), after.At(x, y) + channels), expected)
                << c.name << " at " << x << "," << y;
            // The expanded comparison above works with 8 bits and would miss a 16-bit sample that
            // lost its low byte. This one sees it.
            if (sameLayout && changed == c.changes.end()) {
                const int n = stored.pixels.Channels();
                ASSERT_EQ(std::vector<int>(stored.pixels.At(x, y), stored.pixels.At(x, y) + n),
                          std::vector<int>(c.pixels.At(x, y), c.pixels.At(x, y) + n))
                    << c.name << " at " << x << "," << y << ": the stored samples";
            }
        }
    }
}

TEST(RedeyeToolPngTest, ChangedPixelsAreWrittenAtTheFilesOwnDepthAndColourType)
{
    PngPixels fullPalette = Pixels(kPalette, 8, 16, 16, 9, 256);
    PngPixels fullTranslucentPalette = fullPalette;
    fullTranslucentPalette.alphas.assign(256, 255);
    // The entry used by the pixel at (3, 3) gets alpha 90. That pixel is changed below, and the
    // one translucent entry is what makes the result RGB with alpha and not plain RGB.
    fullTranslucentPalette.alphas[fullTranslucentPalette.At(3, 3)[0]] = 90;
    const Change kGreyShades[] = {{1, 1, 0, 0, 0}, {4, 2, 255, 255, 255}};
    const PngPixels three = Pixels(kPalette, 2, 5, 4, 3, 3);
    // A colour taken from the palette itself, so the change can be written by pointing at an
    // existing entry, with no note.
    const png_color has = three.palette[2];
    // The limits behind the cases: 2-bit grey has the shades 0, 85, 170 and 255, so 100 needs 8
    // bits. A 2-bit index reaches 4 entries, so 3 colours and 2 more need the next palette depth,
    // 4 bits. A full palette of 256 has no room for another colour and the file becomes RGB.
    const WriteCase kCases[] = {
        {"RGB 16 bits", Pixels(kRgb, 16, 8, 6), {{1, 2, 250, 3, 4}, {7, 5, 0, 0, 0}}, kRgb, 16, ""},
        {"RGBA 16 bits, interlaced", Interlaced(Pixels(kRgba, 16, 9, 7)), {{3, 3, 1, 2, 3}, {8, 6, 9, 9, 9}}, kRgba,
         16, ""},
        {"RGB 8 bits", Pixels(kRgb, 8, 8, 6), {{0, 0, 10, 20, 30}}, kRgb, 8, ""},
        {"RGBA 8 bits", Pixels(kRgba, 8, 8, 6), {{2, 5, 10, 20, 30}}, kRgba, 8, ""},
        {"grey and alpha, grey shades", Pixels(kGreyAlpha, 8, 6, 4), {{2, 3, 77, 77, 77}}, kGreyAlpha, 8, ""},
        {"grey and alpha, a colour", Pixels(kGreyAlpha, 8, 6, 4), {{2, 3, 200, 20, 20}}, kRgba, 8,
         "the corrected colours are not grey: written as RGB with alpha"},
        {"grey 16 bits, a colour, interlaced", Interlaced(Pixels(kGrey, 16, 9, 9)), {{8, 8, 1, 2, 3}}, kRgb, 16,
         "the corrected colours are not grey: written as RGB (16 bits a sample)"},
        {"grey 2 bits, shades it has", Pixels(kGrey, 2, 7, 3), {{1, 1, 85, 85, 85}, {6, 2, 170, 170, 170}}, kGrey, 2,
         ""},
        {"grey 1 bit, black and white", Pixels(kGrey, 1, 9, 3), {kGreyShades[0], kGreyShades[1]}, kGrey, 1, ""},
        {"grey 2 bits, a shade between", Pixels(kGrey, 2, 7, 3), {{1, 1, 100, 100, 100}}, kGrey, 8,
         "grey of 2 bits a pixel written with 8: the corrected shades need them"},
        {"palette, a colour it has", three, {{0, 0, has.red, has.green, has.blue}}, kPalette, 2, ""},
        {"palette, two colours more", Pixels(kPalette, 2, 5, 4, 3, 3), {{0, 0, 1, 2, 3}, {4, 3, 4, 5, 6}}, kPalette,
         4, "palette: 2 colours added (5 entries, 4 bits a pixel instead of 2)"},
        {"palette, one colour more, interlaced", Interlaced(Pixels(kPalette, 4, 9, 9, 3, 3)), {{5, 5, 1, 2, 3}},
         kPalette, 4, "palette: 1 colour added (4 entries)"},
        {"palette of 256, a colour more", fullPalette, {{3, 3, 1, 2, 3}}, kRgb, 8,
         "the corrected colours need 257 palette entries, more than 256: written as 8-bit RGB"},
        {"palette of 256 with alpha, a colour more", fullTranslucentPalette, {{3, 3, 1, 2, 3}}, kRgba, 8,
         "the corrected colours need 257 palette entries, more than 256: written as 8-bit RGB with alpha"},
    };
    for (const WriteCase& c : kCases) {
        const Rewrite r = Rewritten(WritePng(c.pixels), c.changes);
        ExpectChangesWritten(c, r);
        // Compares the whole list, so a note too many fails as well as a missing one.
        EXPECT_EQ(r.notes, c.note.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.note}) << c.name;
    }
}

TEST(RedeyeToolPngTest, ChangedSixteenBitPixelsTakeTheFullDepthColour)
{
    const PngPixels in = Pixels(kRgba, 16, 4, 4);
    const Rewrite r = Rewritten(WritePng(in), {{1, 2, 200, 0, 17}});
    const PngPixels out = ReadPngWithLibpng(r.out, false).pixels;
    // An 8-bit value becomes 16 bits by the factor 65535 / 255 = 257, which repeats its byte: 17
    // gives 4369, or 0x1111. Thus 255 reaches the full 65535, which a shift by 8 bits would not.
    // The alpha sample is the stored one, not a widened 8-bit copy.
    EXPECT_THAT(std::vector<int>(out.At(1, 2), out.At(1, 2) + 4),
                ElementsAre(200 * 257, 0, 17 * 257, in.At(1, 2)[3]));
}

// A change to a pixel that is fully transparent cannot be seen, so it counts as no change. The
// cases reach transparency in the three ways PNG has: an alpha sample of 0, the transparent
// colour, and a palette entry with alpha 0.
TEST(RedeyeToolPngTest, NothingChangedIsTheFileItself)
{
    PngPixels clear = Pixels(kRgba, 8, 6, 6);
    clear.At(2, 2)[3] = 0;
    PngPixels keyed = WithKey(Pixels(kRgb, 16, 6, 6), 1000, 2000, 3000);
    std::copy_n(std::vector<uint16_t>{1000, 2000, 3000}.begin(), 3, keyed.At(4, 1));
    PngPixels clearEntry = Pixels(kPalette, 8, 6, 6, 2, 4);
    clearEntry.alphas = {255, 0};
    // Entry 1 is the one with alpha 0, so the change at (5, 5) falls on an invisible pixel.
    clearEntry.At(5, 5)[0] = 1;
    struct Case {
        const char* name;
        PngPixels pixels;
        std::vector<Change> changes;
    };
    const Case kCases[] = {
        {"no change", Pixels(kRgb, 16, 5, 5), {}},
        {"a transparent pixel", clear, {{2, 2, 1, 2, 3}}},
        {"the transparent colour", keyed, {{4, 1, 1, 2, 3}}},
        {"a transparent palette entry", clearEntry, {{5, 5, 1, 2, 3}}},
    };
    for (const Case& c : kCases) {
        // A text chunk after the image data is added so that the comparison also covers what
        // stands behind the picture.
        const std::vector<uint8_t> bytes = WithChunks(WritePng(c.pixels), {}, {}, {{"tEXt", {'a', 0, 'b'}}});
        const Rewrite r = Rewritten(bytes, c.changes);
        EXPECT_EQ(r.out, bytes) << c.name;
        EXPECT_THAT(r.notes, ElementsAre("no pixel changed: the PNG is copied unchanged")) << c.name;
    }
}

// A corrected colour may happen to equal the file's transparent colour and would then vanish. The
// written pixel is moved off it by one step in its last sample: blue 30 becomes 29, and 0, which
// has nothing below it, becomes 1.
TEST(RedeyeToolPngTest, ACorrectedColourNeverTurnsTransparent)
{
    struct Case {
        const char* name;
        PngPixels pixels;
        Change change;
        std::vector<int> stored;  // the changed pixel's samples
    };
    const Case kCases[] = {
        {"RGB 8 bits", WithKey(Pixels(kRgb, 8, 4, 4), 10, 20, 30), {1, 1, 10, 20, 30}, {10, 20, 29}},
        {"RGB 16 bits", WithKey(Pixels(kRgb, 16, 4, 4), 0, 0, 0), {1, 1, 0, 0, 0}, {0, 0, 1}},
        {"grey 1 bit", WithKey(Pixels(kGrey, 1, 4, 4), 0), {1, 1, 0, 0, 0}, {1}},  // written with 8 bits
    };
    for (const Case& c : kCases) {
        PngPixels pixels = c.pixels;
        // Before the change the pixel must not have the transparent colour, or the change would be
        // dropped as invisible. Filling it with 0 avoids a key of 10, and with 1 a key of 0.
        const uint16_t opaque = c.pixels.key.gray == 0 ? 1 : 0;
        std::fill_n(pixels.At(c.change.x, c.change.y), pixels.Channels(), opaque);
        const Rewrite r = Rewritten(WritePng(pixels), {c.change});
        const PngPixels out = ReadPngWithLibpng(r.out, false).pixels;
        EXPECT_EQ(std::vector<int>(out.At(1, 1), out.At(1, 1) + out.Channels()), c.stored) << c.name;
        // Without the key in the output the pixel would be opaque anyway and the check above would
        // prove little.
        ASSERT_TRUE(out.hasKey) << c.name;
    }
}

// ---- chunks --------------------------------------------------------------------

std::vector<uint8_t> Bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

// A run of neighbouring IDAT chunks counts as one, because rewriting the picture may split its
// compressed data differently. Other types are listed as often as they occur.
std::vector<std::string> Types(const std::vector<TestChunk>& chunks)
{
    std::vector<std::string> types;
    for (const TestChunk& c : chunks) {
        if (types.empty() || types.back() != "IDAT" || c.type != "IDAT") {
            types.push_back(c.type);
        }
    }
    return types;
}

// Returns the first chunk of the type, or nullptr. The pointer leads into the vector passed in, so
// that vector must be a named one that outlives the use, not the result of a call.
const TestChunk* Find(const std::vector<TestChunk>& chunks, const std::string& type)
{
    for (const TestChunk& c : chunks) {
        if (c.type == type) {
            return &c;
        }
    }
    return nullptr;
}

// Leaves out the warnings that contain the given word, so a test can expect one known kind and
// still fail on others.
std::vector<std::string> WarningsBut(const std::vector<std::string>& warnings, const std::string& about)
{
    std::vector<std::string> rest;
    std::copy_if(warnings.begin(), warnings.end(), std::back_inserter(rest),
                 [&](const std::string& w) { return w.find(about) == std::string::npos; });
    return rest;
}

// sRGB's white point and primaries.
std::vector<uint8_t> Chromaticities()
{
    std::vector<uint8_t> data;
    // cHRM stores each coordinate times 100000 as a big-endian 32-bit number: 0.3127 is 31270,
    // bytes 00 00 7A 26. The white point comes first, then red, green and blue, x before y.
    for (uint32_t v : {31270u, 32900u, 64000u, 33000u, 30000u, 60000u, 15000u, 6000u}) {
        data.insert(data.end(), {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                                 static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
    }
    return data;
}

const std::vector<uint8_t> kOldTime = {0x07, 0xD1, 9, 8, 7, 6, 5};  // 2001-09-08 07:06:05

// Every ancillary chunk of the format in a place it may stand, two unknown ones
// that are safe to copy and one that is not, an animation's chunks (not safe to
// copy: its other frames are not corrected), and bytes after IEND.
std::vector<uint8_t> WithEveryChunk(const std::vector<uint8_t>& png)
{
    // The length is passed because the text has a zero after its keyword: 5 letters, the zero and
    // 10 more characters make 16.
    const std::vector<uint8_t> text = Bytes(std::string("Title\0A portrait", 16));
    // The case of a chunk type's fourth letter says whether a program that changes the picture may
    // copy a chunk it does not know: lower case yes, upper case no. So prVt and zzzz stay in a
    // changed file, while prIV, acTL, fcTL and fdAT go.
    return WithChunks(png,
                      {{"gAMA", {0, 0, 0xB1, 0x8F}},
                       {"cHRM", Chromaticities()},
                       {"iCCP", Bytes(std::string("icc\0\0\x78\x9c\x03\0\0\0\0\x01", 13))},
                       {"tEXt", text}},
                      {{"pHYs", {0, 0, 0x0B, 0x13, 0, 0, 0x0B, 0x13, 1}},
                       {"bKGD", {0, 1, 0, 2, 0, 3}},
                       {"sBIT", {16, 16, 16}},
                       {"eXIf", Bytes(std::string("MM\0*\0\0\0\x08\0\0", 10))},
                       {"zTXt", Bytes(std::string("Comment\0\0\x78\x9c\x03\0\0\0\0\x01", 17))},
                       {"prVt", {1, 2, 3}},
                       {"prIV", {4, 5, 6}},
                       {"acTL", {0, 0, 0, 3, 0, 0, 0, 0}},
                       {"fcTL", std::vector<uint8_t>(26, 0)}},
                      {{"tIME", kOldTime},
                       {"fdAT", {0, 0, 0, 1}},
                       {"fcTL", std::vector<uint8_t>(26, 1)},
                       {"fdAT", {0, 0, 0, 3}},
                       {"iTXt", Bytes(std::string("Author\0\0\0en\0Autor\0Ana", 21))},
                       {"zzzz", {7}}});
}

// The types stand in the order of their first appearance in the file, with a count in brackets for
// one that occurs more than once.
constexpr char kNotKept[] = "chunks not kept (not safe to copy into a changed picture): prIV, acTL, fcTL (2), fdAT (2)";

TEST(RedeyeToolPngTest, EveryChunkKeepsItsPlaceAndItsBytes)
{
    const std::vector<uint8_t> trailing = Bytes("what came after IEND");
    std::vector<uint8_t> in = WithEveryChunk(WritePng(Interlaced(Pixels(kRgb, 16, 20, 14))));
    in.insert(in.end(), trailing.begin(), trailing.end());
    const Rewrite r = Rewritten(in, {{3, 4, 200, 10, 10}});
    EXPECT_THAT(r.notes, ElementsAre(kNotKept));
    std::vector<uint8_t> after;
    const std::vector<TestChunk> was = ChunkList(in);
    // The second argument receives the bytes found after IEND, which belong to no chunk but are
    // kept too.
    const std::vector<TestChunk> now = ChunkList(r.out, &after);
    EXPECT_EQ(after, trailing);
    // The expected order is that of the input with the dropped types taken out, so a chunk that
    // moved to another place fails as well as a lost one.
    std::vector<std::string> expected = Types(was);
    for (const char* type : {"prIV", "acTL", "fcTL", "fdAT"}) {
        expected.erase(std::remove(expected.begin(), expected.end(), type), expected.end());
    }
    EXPECT_EQ(Types(now), expected);
    for (const TestChunk& chunk : now) {
        // Two types are exempt from the byte comparison: the picture data was written anew and the
        // time is set to that of the change.
        if (chunk.type != "IDAT" && chunk.type != "tIME") {
            const TestChunk* old = Find(was, chunk.type);
            ASSERT_NE(old, nullptr) << chunk.type;
            EXPECT_EQ(chunk.data, old->data) << chunk.type;
        }
    }
    // The image changed now: tIME says so, in UTC.
    const TestChunk* time = Find(now, "tIME");
    ASSERT_NE(time, nullptr);
    ASSERT_EQ(time->data.size(), 7u);
    const std::time_t t = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&t, &utc);
    EXPECT_EQ(time->data[0] << 8 | time->data[1], utc.tm_year + 1900);
    // libpng warns about the test's iCCP chunk in itself, so warnings that name it are left out; a
    // warning about something else would point to the rewriting.
    EXPECT_THAT(WarningsBut(ReadPngWithLibpng(r.out, false).warnings, "iCCP"), IsEmpty());
}

TEST(RedeyeToolPngTest, ColourTablesFollowTheWrittenColourType)
{
    struct Case {
        const char* name;
        PngPixels pixels;
        std::vector<TestChunk> early;   // before PLTE
        std::vector<TestChunk> tables;  // after PLTE and tRNS
        Change change;
        std::vector<TestChunk> expected;  // the tables written, in order; empty data: not compared
    };
    // Three entries with two alphas, so the third is opaque. The pixel at (2, 1) is set to entry 1
    // with alpha 128, and its new colour must take that alpha along.
    PngPixels small = Pixels(kPalette, 2, 6, 4, 5, 3);
    small.alphas = {255, 128};
    small.At(2, 1)[0] = 1;
    std::vector<uint8_t> smallPalette;
    for (const png_color& c : small.palette) {
        smallPalette.insert(smallPalette.end(), {c.red, c.green, c.blue});
    }
    PngPixels full = Pixels(kPalette, 8, 16, 16, 9, 256);
    // One translucent entry is enough to make the colour type with alpha necessary once the
    // palette is given up.
    full.alphas = {7};
    const png_color background = full.palette[5];
    // Going from 4 to 8 bits multiplies a grey by 255 / 15 = 17: the transparent 3 becomes 51 and
    // the background 2 becomes 34. As RGB each of them is written three times, in two bytes a
    // sample.
    PngPixels grey = WithKey(Pixels(kGrey, 4, 5, 5), 3);
    grey.At(0, 0)[0] = 0;  // not the transparent grey
    // The added colour is the fourth entry, so its alpha 128 ends the first table. In the second,
    // sBIT gains an 8 for the new alpha channel, tRNS disappears because the alpha is now in the
    // samples, and the background changes from index 5 to that entry's colour.
    const Case kCases[] = {
        {"a palette that grows",
         small,
         {{"sBIT", {5, 6, 7}}},
         {{"bKGD", {2}}, {"hIST", {0, 1, 0, 2, 0, 3}}},
         {2, 1, 9, 9, 9},
         {{"sBIT", {5, 6, 7}}, {"PLTE", {}}, {"tRNS", {255, 128, 255, 128}}, {"bKGD", {2}}, {"hIST", {}}}},
        {"a palette that becomes RGB with alpha",
         full,
         {{"sBIT", {5, 6, 7}}},
         {{"bKGD", {5}}},
         {0, 0, 1, 2, 3},
         {{"sBIT", {5, 6, 7, 8}},
          {"PLTE", {}},
          {"bKGD", {0, background.red, 0, background.green, 0, background.blue}}}},
        {"grey that becomes RGB",
         grey,
         {{"sBIT", {3}}},
         {{"bKGD", {0, 2}}},
         {0, 0, 200, 0, 0},
         {{"sBIT", {3, 3, 3}}, {"tRNS", {0, 51, 0, 51, 0, 51}}, {"bKGD", {0, 34, 0, 34, 0, 34}}}},
    };
    for (const Case& c : kCases) {
        const Rewrite r = Rewritten(WithChunks(WritePng(c.pixels), c.early, c.tables, {}), {c.change});
        const std::vector<TestChunk> now = ChunkList(r.out);
        std::vector<TestChunk> tables;
        std::copy_if(now.begin(), now.end(), std::back_inserter(tables), [](const TestChunk& t) {
            return t.type != "IHDR" && t.type != "IDAT" && t.type != "IEND";
        });
        // Must hold before the loop, which pairs the chunks with the expected ones by index.
        ASSERT_EQ(Types(tables), Types(c.expected)) << c.name;
        for (size_t i = 0; i < tables.size(); ++i) {
            if (!c.expected[i].data.empty()) {
                EXPECT_EQ(tables[i].data, c.expected[i].data) << c.name << ": " << tables[i].type;
            }
        }
        EXPECT_THAT(ReadPngWithLibpng(r.out, false).warnings, IsEmpty()) << c.name;
    }
    // The grown palette: the old entries, then the new colour with the alpha of the entry it replaces.
    // The grown palette: the old entries, then the new colour; hIST counts it
    // (one pixel), the commonest entry at 65535.
    const Rewrite grown =
        Rewritten(WithChunks(WritePng(small), {}, {{"hIST", {0, 1, 0, 2, 0, 3}}}, {}), {{2, 1, 9, 9, 9}});
    const std::vector<TestChunk> now = ChunkList(grown.out);
    std::vector<uint8_t> palette = smallPalette;
    palette.insert(palette.end(), {9, 9, 9});
    EXPECT_EQ(Find(now, "PLTE")->data, palette);
    const std::vector<uint8_t>& hist = Find(now, "hIST")->data;
    // Four entries at two bytes each: hIST has to have as many entries as the palette.
    ASSERT_EQ(hist.size(), 8u);
    std::vector<int> shares;
    for (size_t i = 0; i < hist.size(); i += 2) {
        shares.push_back(hist[i] << 8 | hist[i + 1]);
    }
    EXPECT_EQ(*std::max_element(shares.begin(), shares.end()), 65535);
    // The new colour must not be 0, which in hIST means a colour that is not used.
    EXPECT_GE(shares[3], 1);
    // The picture has 24 pixels. One has the new colour, and the other 23 share three entries, so
    // the commonest has at least 8. The new entry's share is then at most about 65535 / 8 = 8191,
    // well under this bound.
    EXPECT_LT(shares[3], 65535 / 4);
}

// A palette's tRNS that libpng ignores (with a wrong CRC, or longer than the
// palette) makes nothing transparent: not in the file read, nor in the file
// written back when the palette grows and tRNS is written anew.
TEST(RedeyeToolPngTest, ATransparencyTableLibpngIgnoresStaysIgnored)
{
    const PngPixels pixels = Pixels(kPalette, 2, 6, 4, 5, 3);
    // Three zeros would make the whole palette transparent if they were obeyed, and a change would
    // then be dropped as invisible.
    std::vector<uint8_t> badCrc = WithChunks(WritePng(pixels), {}, {{"tRNS", {0, 0, 0}}}, {});
    const std::vector<TestChunk> chunks = ChunkList(badCrc);
    // Walks the file in step with the chunk list: 8 bytes of signature, then for each chunk 4 of
    // length, 4 of type, the data and 4 of CRC, hence 12 plus the data.
    size_t at = 8;
    for (const TestChunk& chunk : chunks) {
        if (chunk.type == "tRNS") {
            // The CRC starts after length, type and data; one flipped bit is enough to make it
            // wrong.
            badCrc[at + 8 + chunk.data.size()] ^= 1;
        }
        at += 12 + chunk.data.size();
    }
    // Four alphas for a palette of three, with a correct CRC, so the length alone is what is
    // wrong.
    const std::vector<uint8_t> tooLong = WithChunks(WritePng(pixels), {}, {{"tRNS", {0, 0, 0, 0}}}, {});
    for (const std::vector<uint8_t>& file : {badCrc, tooLong}) {
        const Rewrite r = Rewritten(file, {{2, 1, 9, 9, 9}});
        // Confirms the premise: libpng expands the input to RGB without alpha, so it did ignore
        // the table.
        ASSERT_EQ(ReadPngWithLibpng(r.in, true).pixels.colour, kRgb);
        const PngPixels out = ReadPngWithLibpng(r.out, true).pixels;
        // Two results are accepted: no alpha in the file written, or an alpha that is 255 in each
        // pixel.
        if (out.colour == kRgba) {
            for (uint32_t y = 0; y < out.height; ++y) {
                for (uint32_t x = 0; x < out.width; ++x) {
                    ASSERT_EQ(out.At(x, y)[3], 255) << x << "," << y;
                }
            }
        }
    }
}

TEST(RedeyeToolPngTest, FootprintCountsTheSamplesKeptAsStored)
{
    const struct {
        const char* name;
        PngPixels pixels;
        // Sixteenths of a byte for each pixel: RGB with 16 bits takes 6 bytes, so 96, and RGBA
        // with 8 bits 4 bytes, so 64. Grey of 2 bits and the 4-bit palette count as a full byte a
        // pixel, 16, not by their packed size.
        int storedSixteenths;
    } kCases[] = {
        {"RGB 8 bits: its own view", Pixels(kRgb, 8, 40, 30), 0},
        {"RGB 16 bits", Pixels(kRgb, 16, 40, 30), 96},
        {"RGBA 8 bits", Pixels(kRgba, 8, 40, 30), 64},
        {"grey 2 bits", Pixels(kGrey, 2, 40, 30), 16},
        {"palette", Pixels(kPalette, 4, 40, 30, 1, 9), 16},
    };
    for (const auto& c : kCases) {
        const std::optional<PictureHeader> header = ReadPictureHeader("in.png", WritePng(c.pixels), std::nullopt);
        ASSERT_TRUE(header.has_value()) << c.name;
        EXPECT_EQ(header->storedSixteenths, c.storedSixteenths) << c.name;
        // Held through the whole of the processing, with the estimate's margin of a quarter.
        PictureHeader viewOnly = *header;
        viewOnly.storedSixteenths = 0;
        // Subtracting the estimate without stored samples leaves their part alone. For RGB with 16
        // bits that is 40 x 30 x 96 / 16 = 7200 bytes, and with the quarter added 9000.
        EXPECT_EQ(EstimateFootprint(header, 0, PictureUse{}) - EstimateFootprint(viewOnly, 0, PictureUse{}),
                  uint64_t{40} * 30 * static_cast<uint64_t>(c.storedSixteenths) / 16 * 5 / 4)
            << c.name;
    }
}

// ---- through the tool ----------------------------------------------------------

std::string EyeOption(const SEyeBox& b)
{
    // Writes the form the --eye option takes: left, top, right and bottom, a colon, then six
    // contour points as x,y pairs parted by commas.
    std::string text = std::to_string(b.left) + "," + std::to_string(b.top) + "," + std::to_string(b.right) + "," +
                       std::to_string(b.bottom) + ":";
    for (int k = 0; k < 6; ++k) {
        text += (k == 0 ? "" : ",") + std::to_string(b.eyePositionX[k]) + "," + std::to_string(b.eyePositionY[k]);
    }
    return text;
}

std::vector<std::string> EyeArgs(const Portrait& portrait)
{
    std::vector<std::string> args;
    for (const SEyeBox& eye : portrait.eyes) {
        // The option is repeated for each eye, with its value as a separate argument.
        args.insert(args.end(), {"--eye", EyeOption(eye)});
    }
    return args;
}

// The portrait at 16 bits, each sample with low bits of its own that its 8-bit view does not show.
PngPixels SixteenBitPortrait(const RgbImage& image)
{
    PngPixels p;
    p.width = static_cast<uint32_t>(image.width);
    p.height = static_cast<uint32_t>(image.height);
    p.colour = kRgb;
    p.depth = 16;
    uint32_t s = 5;
    for (uint8_t v : image.rgb) {
        // The noise runs from -100 to 100, less than half of the step of 257 between two 8-bit
        // values, so rounding gives v back: for 10 the samples lie between 2470 and 2670, and both
        // round to 10. The clamp keeps black and white within 16 bits.
        const int noise = static_cast<int>(Next(s) % 201) - 100;
        p.samples.push_back(static_cast<uint16_t>(std::clamp(v * 257 + noise, 0, 65535)));
    }
    return p;
}

TEST(RedeyeToolPngFixTest, SixteenBitPortraitKeepsEveryUnchangedSampleAndItsChunks)
{
    ScratchDir dir;
    const Portrait portrait = DrawPortrait();
    const PngPixels deep = Interlaced(SixteenBitPortrait(portrait.image));
    dir.Write("deep.png", WithEveryChunk(WritePng(deep)));
    // The same portrait as a plain 8-bit file goes through the same run with the same eyes. Its
    // output shows which pixels the correction changes and to what, so the test needs no
    // correction of its own.
    dir.Write("flat.png", EncodePng(portrait.image));
    std::vector<std::string> args = {"fix", dir / "deep.png", dir / "flat.png", "-o", dir / "out/"};
    const std::vector<std::string> eyes = EyeArgs(portrait);
    args.insert(args.end(), eyes.begin(), eyes.end());
    const ToolRun run = RunTool(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr("  " + std::string(kNotKept) + "\n"));
    // The 8-bit file's changes are the 16-bit file's, at full depth.
    const RgbImage flat = DecodePng(ReadFileBytes(dir / "out/flat.png"));
    const png_test_detail::Decoded out = ReadPngWithLibpng(ReadFileBytes(dir / "out/deep.png"), false);
    ASSERT_EQ(out.pixels.depth, 16);
    EXPECT_TRUE(out.pixels.interlaced);
    int changed = 0;
    for (uint32_t y = 0; y < deep.height; ++y) {
        for (uint32_t x = 0; x < deep.width; ++x) {
            const uint8_t* before = portrait.image.At(static_cast<int>(x), static_cast<int>(y));
            const uint8_t* after = flat.At(static_cast<int>(x), static_cast<int>(y));
            std::vector<int> expected(deep.At(x, y), deep.At(x, y) + 3);
            // A pixel the 8-bit file left alone must still have its noise in the 16-bit file; a
            // changed one must be the exact multiple of 257, without noise.
            if (!std::equal(before, before + 3, after)) {
                ++changed;
                expected = {after[0] * 257, after[1] * 257, after[2] * 257};
            }
            ASSERT_EQ(std::vector<int>(out.pixels.At(x, y), out.pixels.At(x, y) + 3), expected) << x << "," << y;
        }
    }
    // Guards against a run that corrects nothing, which the comparison above would pass.
    EXPECT_GT(changed, 400);
    // Less the chunks not kept, and with the note of the eyes corrected before IEND.
    const std::vector<TestChunk> chunks = ChunkList(ReadFileBytes(dir / "out/deep.png"));
    // The six chunks dropped are prIV, acTL, two fcTL and two fdAT; the note adds one. Types makes
    // the count independent of how the picture data is split into IDAT chunks.
    EXPECT_EQ(Types(chunks).size(), Types(ChunkList(ReadFileBytes(dir / "deep.png"))).size() - 6 + 1);
    ASSERT_GE(chunks.size(), 2u);
    // IEND is the last chunk, so the note is the one before it.
    const TestChunk& note = chunks[chunks.size() - 2];
    EXPECT_EQ(note.type, "tEXt");
    const std::string noteText(note.data.begin(), note.data.end());
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(noteText.rfind(std::string("Comment") + '\0' + kCorrectionNotePrefix, 0), 0u) << noteText;
}

TEST(RedeyeToolPngFixTest, PngWithNothingToCorrectIsCopiedByteForByte)
{
    ScratchDir dir;
    // An empty list given through --eyes leaves nothing to correct.
    dir.Write("none.json", std::string("{\"eyes\": []}"));
    struct Case {
        const char* name;
        PngPixels pixels;
    };
    const Case kCases[] = {
        {"grey 2 bits", Pixels(kGrey, 2, 64, 48)},
        {"palette, interlaced", Interlaced(Pixels(kPalette, 4, 64, 48, 3, 9))},
        {"RGBA 16 bits", Pixels(kRgba, 16, 64, 48)},
        {"RGB 8 bits", Pixels(kRgb, 8, 64, 48)},
    };
    for (const Case& c : kCases) {
        // The input includes the chunks a changed picture would lose. As the picture stays the
        // same, they must be in the copy too, and so must the three bytes added after IEND.
        std::vector<uint8_t> bytes = WithEveryChunk(WritePng(c.pixels));
        bytes.insert(bytes.end(), {'e', 'n', 'd'});
        dir.Write("in.png", bytes);
        const ToolRun run = RunTool({"fix", dir / "in.png", "--eyes", dir / "none.json", "-o", dir / "out.png"});
        ASSERT_EQ(run.exitCode, 0) << c.name << run.err;
        EXPECT_THAT(run.out, HasSubstr("  no pixel changed: the PNG is copied unchanged\n")) << c.name;
        EXPECT_EQ(ReadFileBytes(dir / "out.png"), bytes) << c.name;
    }
}

// The overlay pixels checked are white and black, which 2-bit grey holds as 3 and 0. The drawing
// therefore gives no cause to raise the depth or change the colour type, as a shade between or a
// colour would.
TEST(RedeyeToolPngFixTest, DebugOverlayOnTwoBitGreyStaysTwoBitGrey)
{
    ScratchDir dir;
    const Portrait portrait = DrawPortrait();
    const SEyeBox& eye = portrait.eyes[0];
    dir.Write("grey.png", WritePng(Pixels(kGrey, 2, 640, 480)));
    std::vector<std::string> args = {"fix", dir / "grey.png", "--debug-overlay", "-o", dir / "out.png"};
    const std::vector<std::string> eyes = EyeArgs(portrait);
    args.insert(args.end(), eyes.begin(), eyes.end());
    const ToolRun run = RunTool(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const png_test_detail::Decoded out = ReadPngWithLibpng(ReadFileBytes(dir / "out.png"), false);
    EXPECT_EQ(out.pixels.colour, kGrey);
    EXPECT_EQ(out.pixels.depth, 2);
    EXPECT_EQ(out.pixels.At(eye.left, eye.top)[0], 3) << "the white outline";
    EXPECT_EQ(out.pixels.At(eye.eyePositionX[0], eye.eyePositionY[0])[0], 0) << "a black contour point";
}

TEST(RedeyeToolPngFixTest, AlphaDroppedIsSaid)
{
    ScratchDir dir;
    RgbImage seeThrough = NoiseImage(32, 24);
    seeThrough.alpha.assign(32 * 24, 255);
    // Copied before the next line lowers one alpha value, so this picture has an alpha plane that
    // is 255 throughout, while the other has a single translucent pixel.
    RgbImage opaque = seeThrough;
    seeThrough.alpha[40] = 100;
    dir.Write("see_through.png", EncodePng(seeThrough));
    dir.Write("opaque.png", EncodePng(opaque));
    const char* kEye = "2,2,21,15:4,8,8,5,14,5,19,8,14,12,8,12";
    struct Case {
        const char* input;
        const char* output;
        const char* said;  // nullptr: nothing
    };
    // The message depends on two things: the picture really has transparency, and the output
    // format cannot hold it. An opaque alpha plane loses nothing in a JPEG, and a PNG keeps the
    // translucent pixel, so both are silent.
    const Case kCases[] = {
        {"see_through.png", "a.jpg", "  alpha dropped: JPEG has no transparency\n"},
        {"see_through.png", "a.nv12", "  alpha dropped: NV12 has no transparency\n"},
        {"opaque.png", "b.jpg", nullptr},
        {"see_through.png", "c.png", nullptr},
    };
    for (const Case& c : kCases) {
        const ToolRun run = RunTool({"fix", dir / c.input, "--eye", kEye, "-o", dir / c.output});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        if (c.said != nullptr) {
            EXPECT_THAT(run.out, HasSubstr(c.said)) << c.input << " -> " << c.output;
        } else {
            EXPECT_THAT(run.out, Not(HasSubstr("alpha dropped"))) << c.input << " -> " << c.output;
        }
    }
}

}  // namespace

#endif
