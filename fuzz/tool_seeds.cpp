// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
#include "tool_seeds.h"

#include <png.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "photo/jpeg_scans.h"
#include "photo/format/image_io.h"
#include "photo/format/jpeg_common.h"

namespace fuzz {

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// A failed open leaves the stream in a failed state, so the write does nothing and the result is
// false. The directory must already exist, since opening a file does not create it.
bool WriteFile(const fs::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// Copies the characters byte for byte, without a terminating zero. WriteFile opens in binary mode,
// so newlines stay as they are on every platform.
bool WriteText(const fs::path& path, const std::string& text)
{
    return WriteFile(path, Bytes(text.begin(), text.end()));
}

// ---- eyes_fuzzer -----------------------------------------------------------

const char* const kEye =
    R"({"box": [100, 80, 140, 110], "contour": [[104, 95], [112, 88], [128, 88], [136, 95], [128, 102], [112, 102]]})";
// Lies to the right of kEye, whose box ends at x = 140, so the two boxes do not overlap.
const char* const kOtherEye =
    R"({"box": [200, 82, 238, 112], "contour": [[203, 97], [211, 90], [227, 90], [235, 97], [227, 104], [211, 104]]})";

}  // namespace

bool WriteEyesSeeds(const fs::path& dir)
{
    // Held as std::string because two character pointers or literals cannot be joined with +.
    const std::string eye = kEye;
    const std::string other = kOtherEye;
    struct Seed {
        const char* name;
        std::string text;
    };
    // Covers both the JSON forms and the plain text form of an eye. The edge cases use 4294967295,
    // the largest 32-bit unsigned value, and repeated points.
    const Seed seeds[] = {
        {"eyes_form.json", "{\"eyes\": [" + eye + ", " + other + "]}\n"},
        {"images_form.json", "{\"images\": {\"IMG_0001.jpg\": [" + eye + ", " + other +
                                 "], \"empty.png\": [], \"a~b/c.png\": [" + eye + "]}}\n"},
        // As `redeye detect` writes it: one eye a line, with its face and side.
        {"detect_output.json",
         "{\"images\": {\n  \"IMG_0002.jpg\": [\n"
         "    {\"box\": [100, 80, 140, 110], \"contour\": [[104, 95], [112, 88], [128, 88], [136, 95], [128, 102], "
         "[112, 102]], \"face\": 1, \"eye\": \"right\"},\n"
         "    {\"box\": [200, 82, 238, 112], \"contour\": [[203, 97], [211, 90], [227, 90], [235, 97], [227, 104], "
         "[211, 104]], \"face\": 1, \"eye\": \"left\"}\n  ],\n  \"none.png\": []\n}}\n"},
        {"edge_values.json", "{\"eyes\": [{\"box\": [0, 0, 4294967295, 4294967295], \"contour\": [[0, 0], "
                             "[4294967295, 0], [0, 4294967295], [1, 2], [3, 4], [5, 6]]}]}"},
        {"escaped_name.json", "{\"images\": {\"caf\\u00e9 \\\"1\\\".jpg\": [" + eye + "]}}"},
        {"eye_option.txt", "100,80,140,110:104,95,112,88,128,88,136,95,128,102,112,102"},
        {"two_eye_options.txt",
         "100,80,140,110:104,95,112,88,128,88,136,95,128,102,112,102\n"
         "200, 82, 238, 112 : 203, 97, 211, 90, 227, 90, 235, 97, 227, 104, 211, 104"},
        {"eye_option_edges.txt", "0,0,4294967295,4294967295:0,0,0,0,0,0,0,0,0,0,4294967295,1"},
    };
    bool ok = true;
    for (const Seed& seed : seeds) {
        // The write stands before && ok, so one failed seed does not keep the later ones from
        // being written.
        ok = WriteText(dir / seed.name, seed.text) && ok;
    }
    return ok;
}

namespace {

// ---- picture_fuzzer: content -----------------------------------------------

// A smooth gradient with a red disc in the middle, 0..max per channel.
uint32_t Sample(int x, int y, int channel, int width, int height, uint32_t max)
{
    // Twice the offset from the centre, which keeps odd sizes in whole numbers. Compared with
    // width * width / 9, it gives a radius of a sixth of the width. In a 13 x 9 picture the limit
    // is 18: pixel (6, 4) has 1 + 1 = 2 and is inside, (4, 4) has 25 + 1 = 26 and is outside.
    const int dx = 2 * x - width;
    const int dy = 2 * y - height;
    const bool pupil = dx * dx + dy * dy < (width * width) / 9;
    if (pupil) {
        return channel == 0 ? max : max / 8;
    }
    // The ramp runs from 0 to 15, so with max 255 the background stays between 63 and 190, below
    // the disc's 255 in channel 0. With max 1 both divisions give 0, and a one-bit picture is a
    // disc of ones on zeros.
    const uint32_t ramp = static_cast<uint32_t>((x * 3 + y * 5 + channel * 7) % 16);
    return max / 4 + ramp * (max / 2) / 15;
}

// ---- EXIF ------------------------------------------------------------------

class TiffWriter {
public:
    explicit TiffWriter(bool bigEndian) : m_big(bigEndian) {}

    void U16(uint32_t v)
    {
        Put(v, 2);
    }
    void U32(uint32_t v)
    {
        Put(v, 4);
    }
    // One IFD entry whose value fits the entry.
    void Entry(uint16_t tag, uint16_t type, uint32_t count, uint32_t value)
    {
        U16(tag);
        U16(type);
        U32(count);
        // A single SHORT fills the first two bytes of the four-byte value field. Orientation 6 in
        // big-endian order is 00 06 00 00; written through U32 it would be 00 00 00 06, and a
        // reader taking the first two bytes would see 0.
        if (type == kShort && count == 1) {
            U16(value);
            U16(0);
        } else {
            U32(value);
        }
    }
    size_t Size() const { return m_bytes.size(); }
    // Gives direct access for content that is not a number in the chosen byte order: the byte
    // order mark and the thumbnail.
    Bytes& BytesOut() { return m_bytes; }

    static constexpr uint16_t kShort = 3;
    static constexpr uint16_t kLong = 4;

private:
    void Put(uint32_t v, int n)
    {
        for (int i = 0; i < n; ++i) {
            // The high byte goes first in big-endian order, the low byte otherwise. For U16(42)
            // the shifts are 8 then 0, giving 00 2A, or 0 then 8, giving 2A 00.
            const int shift = m_big ? 8 * (n - 1 - i) : 8 * i;
            m_bytes.push_back(static_cast<uint8_t>(v >> shift));
        }
    }

    bool m_big;
    Bytes m_bytes;
};

// A TIFF structure as EXIF stores it: IFD0 with the orientation and a pointer
// to an Exif IFD holding the pixel size; with a thumbnail, IFD1 describing it
// and the thumbnail's JPEG after it.
Bytes ExifTiff(bool bigEndian, uint16_t orientation, const Bytes& thumbnail)
{
    // The offsets 38, 56 and 98 below are written by hand and count from the start of this
    // structure. Another entry in an IFD adds 12 bytes, so each offset to something after it must
    // grow by 12.
    TiffWriter w(bigEndian);
    const uint8_t order = bigEndian ? 'M' : 'I';
    w.BytesOut() = {order, order};
    w.U16(42);
    // Offset of IFD0, which directly follows the header: two bytes of order mark, two for 42 and
    // four for this value.
    w.U32(8);
    // IFD0 at 8: two entries (2 + 2 * 12 + 4 bytes), the Exif IFD at 38.
    w.U16(2);
    w.Entry(0x0112, TiffWriter::kShort, 1, orientation);
    w.Entry(0x8769, TiffWriter::kLong, 1, 38);
    // Link to the next IFD. Zero ends the chain when there is no thumbnail; otherwise IFD1 follows
    // the Exif IFD at 38 + 18 = 56.
    w.U32(thumbnail.empty() ? 0 : 56);
    // Exif IFD at 38: one entry, 18 bytes.
    w.U16(1);
    // Pixel width of 37, matching the 37 x 23 JPEG cases that WritePictureSeeds puts this EXIF
    // into.
    w.Entry(0xA002, TiffWriter::kLong, 1, 37);
    w.U32(0);
    if (!thumbnail.empty()) {
        // IFD1 at 56: three entries (42 bytes), the thumbnail at 98.
        w.U16(3);
        // Compression 6 marks the thumbnail as JPEG; the next two entries give its offset and its
        // length.
        w.Entry(0x0103, TiffWriter::kShort, 1, 6);
        w.Entry(0x0201, TiffWriter::kLong, 1, 98);
        w.Entry(0x0202, TiffWriter::kLong, 1, static_cast<uint32_t>(thumbnail.size()));
        w.U32(0);
        // Must come right after IFD1's closing link, where the size is 56 + 42 = 98, the offset
        // recorded above.
        w.BytesOut().insert(w.BytesOut().end(), thumbnail.begin(), thumbnail.end());
    }
    return w.BytesOut();
}

Bytes ExifApp1(bool bigEndian, uint16_t orientation, const Bytes& thumbnail)
{
    // The six-byte identifier is not part of the TIFF structure. Offsets count from the byte after
    // it, which is why the structure is built on its own and then appended.
    Bytes app1 = {'E', 'x', 'i', 'f', 0, 0};
    const Bytes tiff = ExifTiff(bigEndian, orientation, thumbnail);
    app1.insert(app1.end(), tiff.begin(), tiff.end());
    return app1;
}

// ---- PNG -------------------------------------------------------------------

struct PngCase {
    const char* name;
    int colorType;
    int bitDepth;
    bool interlaced;
    bool transparency;  // tRNS: a palette's alpha, or one grey / RGB value
    bool ancillary;     // gAMA, cHRM, pHYs, tEXt, zTXt, iTXt, tIME, bKGD, eXIf
    int width;
    int height;
};

// Samples stored per pixel, which PngRows needs for the row size and for finding the alpha sample,
// the last one of a pixel.
int Channels(int colorType)
{
    switch (colorType) {
        case PNG_COLOR_TYPE_GRAY: return 1;
        case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
        case PNG_COLOR_TYPE_RGB: return 3;
        case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
        default: return 1;  // palette index
    }
}

// The rows packed as the PNG stores them (big-endian 16-bit, sub-byte samples
// from the high bits).
std::vector<Bytes> PngRows(const PngCase& c)
{
    const int channels = Channels(c.colorType);
    const uint32_t max = (1u << c.bitDepth) - 1;
    std::vector<Bytes> rows(static_cast<size_t>(c.height));
    for (int y = 0; y < c.height; ++y) {
        Bytes& row = rows[static_cast<size_t>(y)];
        // Rounds up to whole bytes: 13 pixels of one bit need (13 + 7) / 8 = 2. The zero fill
        // matters because samples smaller than a byte are merged in with |=.
        row.assign((static_cast<size_t>(c.width) * channels * c.bitDepth + 7) / 8, 0);
        size_t bit = 0;
        for (int x = 0; x < c.width; ++x) {
            for (int ch = 0; ch < channels; ++ch) {
                uint32_t v = Sample(x, y, ch, c.width, c.height, max);
                if (c.colorType == PNG_COLOR_TYPE_PALETTE) {
                    // The modulus keeps each index inside the palette, which EncodePngCase fills
                    // with max + 1 entries.
                    v = static_cast<uint32_t>(x + 3 * y) % (max + 1);
                } else if (ch == channels - 1 && (c.colorType & PNG_COLOR_MASK_ALPHA) != 0) {
                    // Column 0 is fully transparent. The other columns start opaque and lose one
                    // step per row, wrapping back to max after max + 1 rows.
                    v = x == 0 ? 0 : max - static_cast<uint32_t>(y) % (max + 1);
                }
                if (c.bitDepth == 16) {
                    row[bit / 8] = static_cast<uint8_t>(v >> 8);
                    row[bit / 8 + 1] = static_cast<uint8_t>(v);
                } else {
                    // Places the sample from the high bits down. At depth 2 the third sample has
                    // bit = 4, so it shifts by 8 - 2 - 4 = 2; at depth 8 the shift is 0.
                    row[bit / 8] |= static_cast<uint8_t>(v << (8 - c.bitDepth - bit % 8));
                }
                bit += static_cast<size_t>(c.bitDepth);
            }
        }
    }
    return rows;
}

// Owns the output and the palette, while rowPointers only borrows the rows held by EncodePngCase.
// It lives in that caller, outside the function that calls setjmp, so a jump out of libpng skips
// none of its destructors.
struct PngWriteState {
    png_structp png = nullptr;
    png_infop info = nullptr;
    Bytes out;
    std::vector<png_bytep> rowPointers;
    std::vector<png_color> palette;
    std::vector<png_byte> paletteAlpha;
    Bytes exif;
};

// libpng calls this for each piece of output. The io pointer is the state that PngWriteRows handed
// to png_set_write_fn.
void PngWriteBytes(png_structp png, png_bytep data, png_size_t length)
{
    PngWriteState* state = static_cast<PngWriteState*>(png_get_io_ptr(png));
    state->out.insert(state->out.end(), data, data + length);
}

// Output goes to memory, so there is nothing to flush. With a null callback libpng would use its
// default, which takes the io pointer for a FILE.
void PngFlushNothing(png_structp) {}

void SetAncillary(PngWriteState* state)
{
    png_structp png = state->png;
    png_infop info = state->info;
    // The fixed-point calls take values times 100000, so 45455 means a gamma of 0.45455.
    png_set_gAMA_fixed(png, info, 45455);
    png_set_cHRM_fixed(png, info, 31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000);
    png_set_pHYs(png, info, 2835, 2835, PNG_RESOLUTION_METER);
    // png_text holds non-const char pointers, so the strings are writable arrays and not literals.
    static char keyTitle[] = "Title";
    static char textTitle[] = "red eyes";
    static char keyComment[] = "Comment";
    static char textComment[] = "compressed comment, compressed comment, compressed comment";
    static char keyAuthor[] = "Author";
    static char textAuthor[] = "\xc3\xa9t\xc3\xa9";
    png_text texts[3] = {};
    texts[0].compression = PNG_TEXT_COMPRESSION_NONE;
    texts[0].key = keyTitle;
    texts[0].text = textTitle;
    texts[1].compression = PNG_TEXT_COMPRESSION_zTXt;
    texts[1].key = keyComment;
    texts[1].text = textComment;
    // iTXt carries UTF-8, which the non-ASCII author needs; tEXt and zTXt are defined as Latin-1.
    texts[2].compression = PNG_ITXT_COMPRESSION_NONE;
    texts[2].key = keyAuthor;
    texts[2].text = textAuthor;
    png_set_text(png, info, texts, 3);
    png_time time = {2026, 12, 25, 1, 2, 3};
    png_set_tIME(png, info, &time);
    png_color_16 background = {};
    // Fills the grey and RGB forms alike. The palette index stays 0, so a palette picture names
    // its first entry as background.
    background.red = background.green = background.blue = background.gray = 1;
    png_set_bKGD(png, info, &background);
    state->exif = ExifTiff(true, 6, {});
    png_set_eXIf_1(png, info, static_cast<png_uint_32>(state->exif.size()), state->exif.data());
}

int PngWriteRows(PngWriteState* state, const PngCase& c)
{
    // libpng reports an error by jumping back here, where setjmp then returns non-zero. Keep
    // objects with destructors out of this function, since the jump would skip them.
    if (setjmp(png_jmpbuf(state->png))) {
        return -1;
    }
    png_set_write_fn(state->png, state, PngWriteBytes, PngFlushNothing);
    png_set_IHDR(state->png, state->info, static_cast<png_uint_32>(c.width), static_cast<png_uint_32>(c.height),
                 c.bitDepth, c.colorType, c.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (c.colorType == PNG_COLOR_TYPE_PALETTE) {
        png_set_PLTE(state->png, state->info, state->palette.data(), static_cast<int>(state->palette.size()));
    }
    if (c.transparency) {
        // Used for grey and RGB, where paletteAlpha is empty: grey value 1, or the colour (1, 0,
        // 0), becomes transparent. A palette picture takes its alpha values from paletteAlpha.
        png_color_16 key = {};
        key.gray = key.red = 1;
        png_set_tRNS(state->png, state->info, state->paletteAlpha.data(),
                     static_cast<int>(state->paletteAlpha.size()), &key);
    }
    if (c.ancillary) {
        SetAncillary(state);
    }
    // Writes the chunks set on info so far, so the header, palette, transparency and ancillary
    // data must be set before it.
    png_write_info(state->png, state->info);
    // Takes whole rows and makes the seven Adam7 passes itself when the picture is interlaced.
    png_write_image(state->png, state->rowPointers.data());
    png_write_end(state->png, state->info);
    return 0;
}

// Returns an empty vector when libpng reports an error, even if part of the picture was already
// written.
Bytes EncodePngCase(const PngCase& c)
{
    // Must stay alive and unchanged until PngWriteRows returns, because the row pointers refer
    // into these vectors.
    std::vector<Bytes> rows = PngRows(c);
    PngWriteState state;
    for (Bytes& row : rows) {
        state.rowPointers.push_back(row.data());
    }
    if (c.colorType == PNG_COLOR_TYPE_PALETTE) {
        const int entries = 1 << c.bitDepth;
        for (int i = 0; i < entries; ++i) {
            // Four entries get levels 0, 85, 170 and 255 in red and green, with blue running the
            // other way. Entry 1 is replaced by a red.
            const png_byte level = static_cast<png_byte>(255 * i / (entries == 1 ? 1 : entries - 1));
            state.palette.push_back(i == 1 ? png_color{230, 20, 30} : png_color{level, level, static_cast<png_byte>(255 - level)});
            // Entry 0 is fully transparent and the rest nearly opaque: 254 for entry 1, 253 for
            // entry 2.
            state.paletteAlpha.push_back(static_cast<png_byte>(i == 0 ? 0 : 255 - i));
        }
        if (!c.transparency) {
            state.paletteAlpha.clear();
        }
    }
    state.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    state.info = png_create_info_struct(state.png);
    const int ret = PngWriteRows(&state, c);
    png_destroy_write_struct(&state.png, &state.info);
    return ret == 0 ? state.out : Bytes();
}

// A width of 13 is no multiple of 8, so rows at depths 1, 2 and 4 end in a partly filled byte. The
// last case is the smallest picture there can be.
const PngCase kPngCases[] = {
    {"grey1.png", PNG_COLOR_TYPE_GRAY, 1, false, false, false, 13, 9},
    {"grey2.png", PNG_COLOR_TYPE_GRAY, 2, false, false, false, 13, 9},
    {"grey4.png", PNG_COLOR_TYPE_GRAY, 4, false, false, false, 13, 9},
    {"grey8_trns.png", PNG_COLOR_TYPE_GRAY, 8, false, true, false, 13, 9},
    {"grey16_interlaced.png", PNG_COLOR_TYPE_GRAY, 16, true, false, false, 13, 9},
    {"grey_alpha8.png", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, false, false, 13, 9},
    {"grey_alpha16.png", PNG_COLOR_TYPE_GRAY_ALPHA, 16, false, false, false, 13, 9},
    {"rgb8.png", PNG_COLOR_TYPE_RGB, 8, false, false, false, 16, 12},
    {"rgb8_interlaced.png", PNG_COLOR_TYPE_RGB, 8, true, false, false, 13, 9},
    {"rgb8_ancillary_exif.png", PNG_COLOR_TYPE_RGB, 8, false, false, true, 13, 9},
    {"rgb16_trns.png", PNG_COLOR_TYPE_RGB, 16, false, true, false, 13, 9},
    {"rgba8.png", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false, false, 13, 9},
    {"rgba16_interlaced.png", PNG_COLOR_TYPE_RGB_ALPHA, 16, true, false, false, 13, 9},
    {"palette1.png", PNG_COLOR_TYPE_PALETTE, 1, false, false, false, 13, 9},
    {"palette2_trns.png", PNG_COLOR_TYPE_PALETTE, 2, false, true, false, 13, 9},
    {"palette4_interlaced.png", PNG_COLOR_TYPE_PALETTE, 4, true, false, false, 13, 9},
    {"palette8_trns_ancillary.png", PNG_COLOR_TYPE_PALETTE, 8, false, true, true, 33, 17},
    {"rgb8_1x1.png", PNG_COLOR_TYPE_RGB, 8, false, false, false, 1, 1},
};

// ---- JPEG ------------------------------------------------------------------

struct JpegCase {
    const char* name;
    bool grayscale;
    // Factors are relative to the largest: {2, 2} beside {1, 1} stores chroma at half the luma
    // resolution in both directions.
    int samp[3][2];  // h, v of Y, Cb, Cr
    unsigned restartInterval;
    bool progressive;
    bool arithmetic;
    int quality;
    int width;
    int height;
};

// WritePictureSeeds picks entries 0 and 8 by index, as the plain and the progressive 37 x 23
// pictures, so add new cases after those. Neither 37 nor 23 is a multiple of 8, which leaves
// partial blocks at the right and bottom edges.
const JpegCase kJpegCases[] = {
    {"baseline_420.jpg", false, {{2, 2}, {1, 1}, {1, 1}}, 0, false, false, 75, 37, 23},
    {"baseline_422.jpg", false, {{2, 1}, {1, 1}, {1, 1}}, 0, false, false, 75, 37, 23},
    {"baseline_440.jpg", false, {{1, 2}, {1, 1}, {1, 1}}, 0, false, false, 75, 37, 23},
    {"baseline_444_q100.jpg", false, {{1, 1}, {1, 1}, {1, 1}}, 0, false, false, 100, 24, 16},
    {"baseline_411.jpg", false, {{4, 1}, {1, 1}, {1, 1}}, 0, false, false, 75, 37, 23},
    {"mixed_chroma_sampling.jpg", false, {{2, 2}, {1, 1}, {2, 1}}, 0, false, false, 75, 37, 23},
    {"greyscale.jpg", true, {{1, 1}, {1, 1}, {1, 1}}, 0, false, false, 75, 37, 23},
    {"restart_420.jpg", false, {{2, 2}, {1, 1}, {1, 1}}, 2, false, false, 75, 48, 32},
    {"progressive_420.jpg", false, {{2, 2}, {1, 1}, {1, 1}}, 0, true, false, 75, 37, 23},
    {"progressive_444_restart.jpg", false, {{1, 1}, {1, 1}, {1, 1}}, 1, true, false, 60, 24, 16},
    {"arithmetic_420_q1.jpg", false, {{2, 2}, {1, 1}, {1, 1}}, 0, false, true, 1, 37, 23},
    {"arithmetic_progressive_422.jpg", false, {{2, 1}, {1, 1}, {1, 1}}, 3, true, true, 75, 37, 23},
    {"baseline_420_1x1.jpg", false, {{2, 2}, {1, 1}, {1, 1}}, 0, false, false, 75, 1, 1},
};

redeye_tool::RgbImage Picture(int width, int height)
{
    redeye_tool::RgbImage image(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int ch = 0; ch < 3; ++ch) {
                image.At(x, y)[ch] = static_cast<uint8_t>(Sample(x, y, ch, width, height, 255));
            }
        }
    }
    return image;
}

// The coding settings and markers travel in image.jpeg; only the quality is passed to EncodeJpeg
// on its own.
Bytes EncodeJpegCase(const JpegCase& c, const std::vector<redeye_tool::JpegInfo::Marker>& markers)
{
    redeye_tool::RgbImage image = Picture(c.width, c.height);
    redeye_tool::JpegInfo info;
    info.grayscale = c.grayscale;
    for (int i = 0; i < 3; ++i) {
        info.sampH[i] = c.samp[i][0];
        info.sampV[i] = c.samp[i][1];
    }
    info.restartInterval = c.restartInterval;
    info.progressive = c.progressive;
    info.arithmetic = c.arithmetic;
    info.markers = markers;
    image.jpeg = info;
    return redeye_tool::EncodeJpeg(image, c.quality);
}

}  // namespace

bool WritePictureSeeds(const fs::path& dir)
{
    bool ok = true;
    for (const PngCase& c : kPngCases) {
        const Bytes png = EncodePngCase(c);
        // An empty result means the encoding failed: no file is written, the run counts as failed
        // and the loop goes on.
        ok = !png.empty() && WriteFile(dir / c.name, png) && ok;
    }
    for (const JpegCase& c : kJpegCases) {
        ok = WriteFile(dir / c.name, EncodeJpegCase(c, {})) && ok;
    }
    const JpegCase& plain = kJpegCases[0];
    // The shape of the picture (37 x 23), as a camera makes it: a thumbnail of another shape is kept as it is.
    const JpegCase thumbnailCase = {"", false, {{2, 2}, {1, 1}, {1, 1}}, 0, false, false, 50, 16, 10};
    // At 16 x 10 its aspect ratio is 1.6, about the same as 37 / 23.
    const Bytes thumbnail = EncodeJpegCase(thumbnailCase, {});
    // EXIF: turned (6) with a thumbnail, big-endian; turned the other way (8),
    // little-endian, beside an ICC profile and a comment.
    const int app1 = JPEG_APP0 + 1;
    ok = WriteFile(dir / "exif_orientation6_thumbnail.jpg", EncodeJpegCase(plain, {{app1, ExifApp1(true, 6, thumbnail)}})) &&
         ok;
    // The identifier and its zero byte are followed by chunk number 1 of 1. These 14 bytes grow to
    // 140 with 126 bytes of filler, which is not a real profile.
    Bytes icc = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, 1, 1};
    icc.resize(140, 0x5A);
    ok = WriteFile(dir / "exif_orientation8_icc_comment.jpg",
                   EncodeJpegCase(kJpegCases[8], {{app1, ExifApp1(false, 8, {})},
                                                  {JPEG_APP0 + 2, icc},
                                                  {JPEG_COM, {'r', 'e', 'd', ' ', 'e', 'y', 'e', 's'}}})) &&
         ok;
    // A motion photo keeps a video after the end marker; a cut file lacks the end marker.
    Bytes trailing = EncodeJpegCase(plain, {{app1, ExifApp1(true, 3, {})}});
    const Bytes video = {0, 0, 0, 24, 'f', 't', 'y', 'p', 'm', 'p', '4', '2', 0, 0, 0, 0, 'i', 's', 'o', 'm'};
    // Appended after encoding, so the bytes lie beyond the JPEG's end marker.
    trailing.insert(trailing.end(), video.begin(), video.end());
    ok = WriteFile(dir / "bytes_after_end_marker.jpg", trailing) && ok;
    Bytes cut = EncodeJpegCase(plain, {});
    // The end marker is the last two bytes of the encoded JPEG, so dropping them leaves the
    // picture data whole.
    cut.resize(cut.size() - 2);
    ok = WriteFile(dir / "no_end_marker.jpg", cut) && ok;
    // Scans up to the decoders' limit, and past it (refused).
    const Bytes progressive = EncodeJpegCase(kJpegCases[8], {});
    ok = WriteFile(dir / "progressive_500_scans.jpg", WithScans(progressive, 500)) && ok;
    ok = WriteFile(dir / "progressive_600_scans.jpg", WithScans(progressive, 600)) && ok;
    return ok;
}

}  // namespace fuzz
