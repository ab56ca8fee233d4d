// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// libpng decodes and encodes the pixels; the chunks are copied at the byte
// level. A rewritten file is the original chunk list with IHDR and the IDAT run
// taken from a fresh libpng encoding of the new pixels, so every other chunk
// keeps its bytes, its CRC and its place, and libpng never re-interprets (or
// re-compresses, or drops as dubious) a text, profile or unknown chunk.
//
// libpng reports errors by longjmp: every C++ object the protected code touches
// lives in a heap-held state block created before setjmp, so nothing with a
// destructor is skipped and nothing read after the jump is indeterminate.
#include "photo/format/png_io.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "photo/base/frame_limits.h"
#include "photo/base/tool_error.h"
#include "photo/format/jpeg_common.h"
#include "photo/format/picture_metadata.h"

namespace redeye_tool {

namespace {

constexpr size_t kSignatureSize = 8;
constexpr size_t kChunkOverhead = 12;  // length, type, CRC
constexpr size_t kMessageSize = 256;
constexpr uint32_t kMaxPalette = 256;

using RowSource = std::function<void(uint32_t y, uint8_t* row)>;

std::string AtByte(size_t offset, const char* message)
{
    return "byte " + std::to_string(offset) + ": " + message;
}

uint32_t BigEndian32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           p[3];
}

void AppendBigEndian(std::vector<uint8_t>& out, uint32_t value, int bytes)
{
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) {
        out.push_back(static_cast<uint8_t>(value >> shift));
    }
}

// ---- samples ---------------------------------------------------------------

size_t BytesPerSample(int bitDepth)
{
    return bitDepth == 16 ? 2 : 1;
}

size_t RowBytes(uint32_t width, const PngLayout& layout)
{
    return static_cast<size_t>(width) * static_cast<size_t>(layout.Channels()) * BytesPerSample(layout.bitDepth);
}

uint16_t Sample(const uint8_t* row, size_t index, int bitDepth)
{
    return bitDepth == 16 ? static_cast<uint16_t>(row[2 * index] << 8 | row[2 * index + 1]) : row[index];
}

void PutSample(uint8_t* row, size_t index, int bitDepth, uint16_t value)
{
    if (bitDepth == 16) {
        row[2 * index] = static_cast<uint8_t>(value >> 8);
        row[2 * index + 1] = static_cast<uint8_t>(value);
    } else {
        row[index] = static_cast<uint8_t>(value);
    }
}

// What one level of a grey sample of fewer than 8 bits is worth in 8 bits (1 bit: 255, 2 bits: 85, 4 bits: 17).
uint16_t GreyStep(int bitDepth)
{
    return static_cast<uint16_t>(255 / ((1 << bitDepth) - 1));
}

// A sample as 8 bits: fewer bits scaled up exactly, 16 bits to the nearest
// (the value of libpng's png_set_scale_16).
uint8_t To8Bits(uint16_t value, int bitDepth)
{
    if (bitDepth == 16) {
        return static_cast<uint8_t>((value * 255u + 32895u) >> 16);
    }
    return static_cast<uint8_t>(bitDepth == 8 ? value : value * GreyStep(bitDepth));
}

// An 8-bit colour value at a depth of 8 or 16 bits (it comes back as itself through To8Bits).
uint16_t From8Bits(uint8_t value, int bitDepth)
{
    return static_cast<uint16_t>(bitDepth == 16 ? value * 257u : value);
}

// A grey sample of the source depth at the target depth: only fewer than 8 bits ever grow (to 8).
uint16_t GreyAt(uint16_t value, int fromDepth, int toDepth)
{
    return fromDepth < 8 && toDepth >= 8 ? static_cast<uint16_t>(value * GreyStep(fromDepth)) : value;
}

bool IsGrey(PngColour colour)
{
    return colour == PngColour::Grey || colour == PngColour::GreyAlpha;
}

bool HasAlphaChannel(PngColour colour)
{
    return colour == PngColour::GreyAlpha || colour == PngColour::Rgba;
}

PaletteEntry EntryOf(const PngFile& file, uint16_t index)
{
    return index < file.palette.size() ? file.palette[index] : PaletteEntry{};  // libpng shows others black
}

const uint8_t* NativeRow(const PngFile& file, const RgbImage& picture, uint32_t y)
{
    const uint8_t* base = file.samples.empty() ? picture.rgb.data() : file.samples.data();
    return base + RowBytes(file.width, file.layout) * y;
}

// ---- libpng plumbing -------------------------------------------------------

struct PngState {
    const std::vector<uint8_t>* pInput = nullptr;
    size_t offset = 0;
    std::vector<uint8_t>* pOutput = nullptr;
    char message[kMessageSize] = {};
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::vector<png_bytep> rows;
    std::vector<uint8_t> pixels;
    std::vector<png_color> palette;
    PngFile* pFile = nullptr;
    const RowSource* pSource = nullptr;
    PngCompression compression = PngCompression::Default;
    const PictureMetadata* pMetadata = nullptr;  // chunks to add to a new file
    CarryReport* pReport = nullptr;
    std::string warning;  // libpng's last
};

void PngError(png_structp png, png_const_charp message)
{
    PngState* state = static_cast<PngState*>(png_get_error_ptr(png));
    std::snprintf(state->message, sizeof(state->message), "%s", message);
    png_longjmp(png, 1);
}

void PngWarning(png_structp png, png_const_charp message)
{
    // Ancillary chunk complaints do not hurt the pixels; the last is kept for a refused profile.
    static_cast<PngState*>(png_get_error_ptr(png))->warning = message;
}

void PngRead(png_structp png, png_bytep out, png_size_t length)
{
    PngState* state = static_cast<PngState*>(png_get_io_ptr(png));
    const std::vector<uint8_t>& input = *state->pInput;
    if (length > input.size() - state->offset) {
        state->offset = input.size();
        png_error(png, "the file is truncated");
    }
    std::memcpy(out, input.data() + state->offset, length);
    state->offset += length;
}

void PngWrite(png_structp png, png_bytep data, png_size_t length)
{
    PngState* state = static_cast<PngState*>(png_get_io_ptr(png));
    state->pOutput->insert(state->pOutput->end(), data, data + length);
}

void PngFlush(png_structp /*png*/) {}

void PngCheckSize(png_structp png, png_uint_32 width, png_uint_32 height)
{
    if (width > kMaxFrameSide || height > kMaxFrameSide) {
        PngState* state = static_cast<PngState*>(png_get_error_ptr(png));
        std::snprintf(state->message, sizeof(state->message), "%s", TooLargeText(width, height).c_str());
        png_longjmp(png, 1);
    }
}

// The palette and tRNS as libpng read them.
void TakeColourTables(png_structp png, png_infop info, PngFile& file)
{
    png_colorp colours = nullptr;
    int count = 0;
    if (png_get_PLTE(png, info, &colours, &count) != 0) {
        for (int i = 0; i < count; ++i) {
            file.palette.push_back({colours[i].red, colours[i].green, colours[i].blue, 255});
        }
    }
    png_bytep alphas = nullptr;
    int alphaCount = 0;
    png_color_16p key = nullptr;
    if (png_get_tRNS(png, info, &alphas, &alphaCount, &key) == 0) {
        return;
    }
    if (file.layout.colour == PngColour::Palette) {
        for (int i = 0; i < alphaCount && i < count; ++i) {
            file.palette[static_cast<size_t>(i)].a = alphas[i];
        }
    } else if (key != nullptr) {
        file.hasKey = true;
        file.key[0] = file.layout.colour == PngColour::Grey ? key->gray : key->red;
        file.key[1] = key->green;
        file.key[2] = key->blue;
    }
}

// Reads the header, the colour tables and every sample, as stored, into state->pixels;
// 0, or -1 after a codec error.
int ReadSamples(PngState* state)
{
    if (setjmp(png_jmpbuf(state->png))) {
        return -1;
    }
    PngFile& file = *state->pFile;
    png_set_read_fn(state->png, state, PngRead);
    // The chunks are copied as bytes: libpng need not look into any but the colour tables.
    png_set_keep_unknown_chunks(state->png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_read_info(state->png, state->info);
    file.width = png_get_image_width(state->png, state->info);
    file.height = png_get_image_height(state->png, state->info);
    PngCheckSize(state->png, file.width, file.height);
    file.layout.colour = static_cast<PngColour>(png_get_color_type(state->png, state->info));
    file.layout.bitDepth = png_get_bit_depth(state->png, state->info);
    file.interlaced = png_get_interlace_type(state->png, state->info) == PNG_INTERLACE_ADAM7;
    TakeColourTables(state->png, state->info, file);
    if (file.layout.bitDepth < 8) {
        png_set_packing(state->png);  // a byte a sample, values unscaled
    }
    png_set_interlace_handling(state->png);
    png_read_update_info(state->png, state->info);
    const size_t rowBytes = RowBytes(file.width, file.layout);
    if (png_get_rowbytes(state->png, state->info) != rowBytes) {
        png_error(state->png, "unexpected row size");
    }
    state->pixels.resize(rowBytes * file.height);
    state->rows.resize(file.height);
    for (png_uint_32 y = 0; y < file.height; ++y) {
        state->rows[y] = state->pixels.data() + rowBytes * y;
    }
    png_read_image(state->png, state->rows.data());
    png_read_end(state->png, nullptr);
    return 0;
}

// A text chunk: tEXt for Latin-1 (and for a JPEG comment that is not UTF-8,
// taken for Latin-1), iTXt for UTF-8 beyond ASCII.
png_text TextChunk(const char* keyword, const std::string& text)
{
    const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; });
    png_text chunk{};
    chunk.key = const_cast<png_charp>(keyword);
    chunk.text = const_cast<png_charp>(text.c_str());
    if (ascii || !IsUtf8(text)) {
        chunk.compression = PNG_TEXT_COMPRESSION_NONE;
        chunk.text_length = text.size();
    } else {
        chunk.compression = PNG_ITXT_COMPRESSION_NONE;
        chunk.itxt_length = text.size();
        chunk.lang = const_cast<png_charp>("");
        chunk.lang_key = const_cast<png_charp>("");
    }
    return chunk;
}

// The metadata of a picture of another format as libpng's chunks (metadata.h).
void AddMetadataChunks(PngState* state)
{
    const PictureMetadata& m = *state->pMetadata;
    CarryReport& report = *state->pReport;
    // A profile libpng finds wrong becomes a warning, and is left out, instead of failing the file.
    png_set_benign_errors(state->png, 1);
    if (!m.icc.empty()) {
        state->warning.clear();
        png_set_iCCP(state->png, state->info, m.iccName.empty() ? "ICC profile" : m.iccName.c_str(),
                     PNG_COMPRESSION_TYPE_BASE, m.icc.data(), static_cast<png_uint_32>(m.icc.size()));
        if (png_get_valid(state->png, state->info, PNG_INFO_iCCP) != 0) {
            report.carried.push_back("ICC profile (iCCP)");
        } else {
            report.notCarried.push_back("the ICC profile (libpng refuses it: " + state->warning + ")");
        }
    }
    if (!m.exif.empty()) {
        png_set_eXIf_1(state->png, state->info, static_cast<png_uint_32>(m.exif.size()),
                       const_cast<png_bytep>(m.exif.data()));
        report.carried.push_back("EXIF (eXIf, orientation 1)");
    }
    std::vector<png_text> texts;
    if (!m.xmp.empty()) {
        png_text xmp = TextChunk(kXmpPngKeyword, m.xmp);
        xmp.compression = PNG_ITXT_COMPRESSION_NONE;  // XMP is UTF-8, always in iTXt
        xmp.text_length = 0;
        xmp.itxt_length = m.xmp.size();
        xmp.lang = const_cast<png_charp>("");
        xmp.lang_key = const_cast<png_charp>("");
        texts.push_back(xmp);
        report.carried.push_back("XMP (iTXt)");
    }
    for (const PictureMetadata::Text& text : m.texts) {
        const std::string name = text.keyword == kCommentKeyword ? "comment" : "text \"" + text.keyword + "\"";
        if (text.text.find('\0') != std::string::npos) {
            report.notCarried.push_back(name + " (it holds a zero byte, which a PNG text cannot)");
            continue;
        }
        texts.push_back(TextChunk(text.keyword.c_str(), text.text));
        const bool latin1 = texts.back().compression == PNG_TEXT_COMPRESSION_NONE;
        report.carried.push_back(name + (latin1 ? " (tEXt)" : " (iTXt)"));
    }
    if (!texts.empty()) {
        png_set_text(state->png, state->info, texts.data(), static_cast<int>(texts.size()));
    }
    if (m.density) {
        const PixelDensity d = PerMetre(*m.density);
        png_set_pHYs(state->png, state->info, d.x, d.y,
                     d.unit == PixelDensity::Unit::Metre ? PNG_RESOLUTION_METER : PNG_RESOLUTION_UNKNOWN);
        const std::string perMetre = d.x == d.y ? std::to_string(d.x) : std::to_string(d.x) + " x " + std::to_string(d.y);
        report.carried.push_back(DensityText(*m.density) + " (pHYs" +
                                 (d.unit == PixelDensity::Unit::Metre ? ", " + perMetre + " a metre)" : ")"));
    }
    if (m.exifThumbnailDropped) {
        report.notCarried.push_back("the EXIF thumbnail (it shows the picture before the correction)");
    }
    report.notCarried.insert(report.notCarried.end(), m.unknown.begin(), m.unknown.end());
}

// Encodes the rows source gives into a complete PNG in *state->pOutput; 0, or -1 after a codec error.
int WriteSamples(PngState* state, const PngLayout& layout, uint32_t width, uint32_t height, bool interlaced)
{
    if (setjmp(png_jmpbuf(state->png))) {
        return -1;
    }
    png_set_write_fn(state->png, state, PngWrite, PngFlush);
    if (state->compression == PngCompression::Fast) {
        // Every row filtered against the one above: libpng's choice among all
        // five filters for each row costs more than deflating it at this level.
        png_set_compression_level(state->png, Z_BEST_SPEED);
        png_set_filter(state->png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
    }
    png_set_IHDR(state->png, state->info, width, height, layout.bitDepth, static_cast<int>(layout.colour),
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!state->palette.empty()) {
        png_set_PLTE(state->png, state->info, state->palette.data(), static_cast<int>(state->palette.size()));
    }
    if (state->pMetadata != nullptr) {
        AddMetadataChunks(state);
    }
    png_write_info(state->png, state->info);
    if (layout.bitDepth < 8) {
        png_set_packing(state->png);
    }
    const int passes = interlaced ? png_set_interlace_handling(state->png) : 1;
    for (int pass = 0; pass < passes; ++pass) {
        for (uint32_t y = 0; y < height; ++y) {
            (*state->pSource)(y, state->pixels.data());
            png_write_row(state->png, state->pixels.data());
        }
    }
    png_write_end(state->png, nullptr);
    return 0;
}

std::vector<uint8_t> EncodeRows(const PngLayout& layout, uint32_t width, uint32_t height, bool interlaced,
                                const std::vector<PaletteEntry>& palette, const RowSource& source,
                                PngCompression compression = PngCompression::Default,
                                const PictureMetadata* pMetadata = nullptr, CarryReport* pReport = nullptr)
{
    std::vector<uint8_t> out;
    auto state = std::make_unique<PngState>();
    state->compression = compression;
    state->pMetadata = pMetadata;
    state->pReport = pReport;
    state->pOutput = &out;
    state->pSource = &source;
    state->pixels.resize(RowBytes(width, layout));
    for (const PaletteEntry& e : palette) {
        state->palette.push_back({e.r, e.g, e.b});
    }
    state->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, state.get(), PngError, PngWarning);
    state->info = state->png != nullptr ? png_create_info_struct(state->png) : nullptr;
    if (state->info == nullptr) {
        png_destroy_write_struct(&state->png, nullptr);
        throw ToolError("out of memory");
    }
    const int ret = WriteSamples(state.get(), layout, width, height, interlaced);
    png_destroy_write_struct(&state->png, &state->info);
    if (ret != 0) {
        throw ToolError(std::string("PNG encoding failed: ") + state->message);
    }
    return out;
}

// ---- chunks ----------------------------------------------------------------

// The chunks from the signature to IEND. libpng has read the file to IEND and
// checked it, so this only finds them again; it still checks every bound.
std::vector<PngChunk> ChunksOf(const std::vector<uint8_t>& bytes)
{
    std::vector<PngChunk> chunks;
    size_t offset = kSignatureSize;
    while (offset + kChunkOverhead <= bytes.size()) {
        PngChunk chunk;
        chunk.offset = offset;
        chunk.length = BigEndian32(&bytes[offset]);
        chunk.type.assign(reinterpret_cast<const char*>(&bytes[offset + 4]), 4);
        if (chunk.length > bytes.size() - offset - kChunkOverhead) {
            break;
        }
        chunks.push_back(chunk);
        offset = chunk.End();
        if (chunk.type == "IEND") {
            return chunks;
        }
    }
    throw ToolError(AtByte(offset, "the chunk list does not end in IEND"));
}

void AppendChunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data)
{
    AppendBigEndian(out, static_cast<uint32_t>(data.size()), 4);
    const size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    const uLong crc = crc32(0L, &out[typeAt], static_cast<uInt>(out.size() - typeAt));
    AppendBigEndian(out, static_cast<uint32_t>(crc), 4);
}

void AppendChunkBytes(std::vector<uint8_t>& out, const std::vector<uint8_t>& file, const PngChunk& chunk)
{
    out.insert(out.end(), file.begin() + static_cast<long>(chunk.offset),
               file.begin() + static_cast<long>(chunk.End()));
}

// The chunks of the format not marked safe to copy that stay true of a picture
// corrected in its own colour space: the colour space itself, physical
// calibration and scale, stereo layout, suggested palettes. tRNS, bKGD, sBIT
// and hIST are rewritten when the colour type or the palette changes, and tIME
// takes the time of the change.
bool KnownUnsafeChunk(const std::string& type)
{
    static const char* const kKnown[] = {"tRNS", "cHRM", "gAMA", "iCCP", "sBIT", "sRGB", "cICP", "mDCV", "cLLI",
                                         "bKGD", "hIST", "sPLT", "tIME", "pCAL", "sCAL", "sTER"};
    return std::find(std::begin(kKnown), std::end(kKnown), type) != std::end(kKnown);
}

// The safe-to-copy bit: the fourth letter in lower case.
bool SafeToCopy(const std::string& type)
{
    return (type[3] & 0x20) != 0;
}

std::vector<uint8_t> TimeNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    std::vector<uint8_t> data;
    AppendBigEndian(data, static_cast<uint32_t>(utc.tm_year + 1900), 2);
    for (int v : {utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, std::min(utc.tm_sec, 60)}) {
        data.push_back(static_cast<uint8_t>(v));
    }
    return data;
}

// ---- the output's layout ---------------------------------------------------

struct OutputPlan {
    PngLayout layout;
    std::vector<PaletteEntry> palette;  // palette output: the one written (the file's, then added colours)
    bool paletteGrew = false;
    bool hasKey = false;  // the key colour, in the output's samples
    uint16_t key[3] = {};
    std::vector<uint32_t> indices;  // palette output: per change, its entry
    std::vector<uint16_t> values;   // per change, its layout.Channels() samples
};

uint32_t PackedRgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    return static_cast<uint32_t>(r) << 24 | static_cast<uint32_t>(g) << 16 | static_cast<uint32_t>(b) << 8 | a;
}

std::string RgbName(PngColour colour)
{
    return colour == PngColour::Rgba ? "RGB with alpha" : "RGB";
}

// Grey stays grey when the corrected colours are grey, at its own depth when
// every shade has a level there (and is not the transparent one).
PngLayout GreyLayout(const PngFile& file, const std::vector<PixelChange>& changes, std::vector<std::string>& notes)
{
    const int depth = file.layout.bitDepth;
    const bool allGrey = std::all_of(changes.begin(), changes.end(), [](const PixelChange& c) {
        return c.rgb[0] == c.rgb[1] && c.rgb[1] == c.rgb[2];
    });
    if (!allGrey) {
        const PngColour colour = file.layout.colour == PngColour::Grey ? PngColour::Rgb : PngColour::Rgba;
        notes.push_back("the corrected colours are not grey: written as " + RgbName(colour) +
                        (depth == 16 ? " (16 bits a sample)" : ""));
        return {colour, std::max(depth, 8)};
    }
    if (depth >= 8) {
        return file.layout;
    }
    const uint16_t step = GreyStep(depth);
    const bool fits = std::all_of(changes.begin(), changes.end(), [&](const PixelChange& c) {
        return c.rgb[0] % step == 0 && !(file.hasKey && c.rgb[0] / step == file.key[0]);
    });
    if (fits) {
        return file.layout;
    }
    notes.push_back("grey of " + std::to_string(depth) +
                    " bits a pixel written with 8: the corrected shades need them");
    return {file.layout.colour, 8};
}

uint16_t IndexAt(const PngFile& file, uint32_t x, uint32_t y)
{
    return file.samples[static_cast<size_t>(y) * file.width + x];
}

// A palette takes the corrected colours it lacks as new entries, after every
// index a pixel holds (one past the palette's end shows black, and stays so),
// with more bits a pixel when needed; past 256 entries the file becomes 8-bit
// RGB, with alpha when the palette has any.
void PlanPalette(const PngFile& file, const std::vector<PixelChange>& changes, OutputPlan& plan,
                 std::vector<std::string>& notes)
{
    const size_t base = std::max<size_t>(file.palette.size(), file.indexEnd);
    plan.palette = file.palette;
    plan.palette.resize(base);
    std::map<uint32_t, uint32_t> indexOf;
    for (size_t i = 0; i < file.palette.size(); ++i) {
        const PaletteEntry& e = file.palette[i];
        indexOf.emplace(PackedRgba(e.r, e.g, e.b, e.a), static_cast<uint32_t>(i));
    }
    for (const PixelChange& c : changes) {
        const PaletteEntry entry{c.rgb[0], c.rgb[1], c.rgb[2], EntryOf(file, IndexAt(file, c.x, c.y)).a};
        const auto [it, added] = indexOf.emplace(PackedRgba(entry.r, entry.g, entry.b, entry.a),
                                                 static_cast<uint32_t>(plan.palette.size()));
        if (added) {
            plan.palette.push_back(entry);
        }
        plan.indices.push_back(it->second);
    }
    const size_t size = plan.palette.size();
    if (size == base) {
        return;  // every corrected colour is in the palette already
    }
    if (size > kMaxPalette) {
        const bool alpha = std::any_of(file.palette.begin(), file.palette.end(),
                                       [](const PaletteEntry& e) { return e.a != 255; });
        plan.layout = {alpha ? PngColour::Rgba : PngColour::Rgb, 8};
        plan.palette.clear();
        plan.indices.clear();
        notes.push_back("the corrected colours need " + std::to_string(size) +
                        " palette entries, more than 256: written as 8-bit " + RgbName(plan.layout.colour));
        return;
    }
    plan.paletteGrew = true;
    while ((size_t{1} << plan.layout.bitDepth) < size) {
        plan.layout.bitDepth *= 2;
    }
    const size_t added = size - base;
    std::string note = "palette: " + std::to_string(added) + (added == 1 ? " colour" : " colours") + " added (" +
                       std::to_string(size) + " entries";
    if (plan.layout.bitDepth != file.layout.bitDepth) {
        note += ", " + std::to_string(plan.layout.bitDepth) + " bits a pixel instead of " +
                std::to_string(file.layout.bitDepth);
    }
    notes.push_back(note + ")");
}

// One pixel of the file in the output's layout.
void ConvertPixel(const PngFile& file, const uint8_t* row, uint32_t x, const PngLayout& out, uint16_t* samples)
{
    const PngLayout& in = file.layout;
    const size_t channels = static_cast<size_t>(in.Channels());
    if (in.colour == out.colour) {  // the same layout, or palette or grey indices with more bits
        for (size_t c = 0; c < channels; ++c) {
            const uint16_t value = Sample(row, x * channels + c, in.bitDepth);
            samples[c] = in.colour == PngColour::Palette ? value : GreyAt(value, in.bitDepth, out.bitDepth);
        }
        return;
    }
    if (in.colour == PngColour::Palette) {
        const PaletteEntry e = EntryOf(file, Sample(row, x, 8));
        const uint16_t rgba[4] = {e.r, e.g, e.b, e.a};
        std::copy(rgba, rgba + out.Channels(), samples);
        return;
    }
    // Grey to RGB, grey and alpha to RGBA.
    const uint16_t grey = GreyAt(Sample(row, x * channels, in.bitDepth), in.bitDepth, out.bitDepth);
    samples[0] = samples[1] = samples[2] = grey;
    if (in.colour == PngColour::GreyAlpha) {
        samples[3] = Sample(row, x * channels + 1, in.bitDepth);
    }
}

// The samples of each changed pixel: its corrected colour at the output's depth,
// its own alpha; a colour that would hit the transparent key moves one step.
void PaintChanges(const PngFile& file, const RgbImage& picture, const std::vector<PixelChange>& changes,
                  OutputPlan& plan)
{
    const PngLayout& out = plan.layout;
    const size_t channels = static_cast<size_t>(out.Channels());
    plan.values.assign(changes.size() * channels, 0);
    for (size_t i = 0; i < changes.size(); ++i) {
        const PixelChange& c = changes[i];
        uint16_t* samples = &plan.values[i * channels];
        if (out.colour == PngColour::Palette) {
            samples[0] = static_cast<uint16_t>(plan.indices[i]);
            continue;
        }
        ConvertPixel(file, NativeRow(file, picture, c.y), c.x, out, samples);
        const size_t colours = IsGrey(out.colour) ? 1 : 3;
        for (size_t k = 0; k < colours; ++k) {
            samples[k] = out.bitDepth < 8 ? static_cast<uint16_t>(c.rgb[k] / GreyStep(out.bitDepth))
                                          : From8Bits(c.rgb[k], out.bitDepth);
        }
        if (plan.hasKey && std::equal(samples, samples + colours, plan.key)) {
            uint16_t& last = samples[colours - 1];
            last = last == 0 ? 1 : static_cast<uint16_t>(last - 1);
        }
    }
}

OutputPlan PlanOutput(const PngFile& file, const RgbImage& picture, const std::vector<PixelChange>& changes,
                      std::vector<std::string>& notes)
{
    OutputPlan plan;
    plan.layout = file.layout;
    if (IsGrey(file.layout.colour)) {
        plan.layout = GreyLayout(file, changes, notes);
    } else if (file.layout.colour == PngColour::Palette) {
        PlanPalette(file, changes, plan, notes);
    }
    if (file.hasKey) {
        plan.hasKey = true;
        const uint16_t grey = GreyAt(file.key[0], file.layout.bitDepth, plan.layout.bitDepth);
        const bool fromGrey = file.layout.colour == PngColour::Grey;
        plan.key[0] = grey;
        plan.key[1] = fromGrey ? grey : file.key[1];
        plan.key[2] = fromGrey ? grey : file.key[2];
    }
    PaintChanges(file, picture, changes, plan);
    return plan;
}

// ---- colour tables for the output ------------------------------------------

std::vector<uint8_t> PaletteData(const std::vector<PaletteEntry>& palette)
{
    std::vector<uint8_t> data;
    for (const PaletteEntry& e : palette) {
        data.insert(data.end(), {e.r, e.g, e.b});
    }
    return data;
}

std::vector<uint8_t> Samples16(std::initializer_list<uint16_t> values)
{
    std::vector<uint8_t> data;
    for (uint16_t v : values) {
        AppendBigEndian(data, v, 2);
    }
    return data;
}

// tRNS, bKGD and sBIT say things in the file's colour type; here in the output's.
// Nothing: the chunk does not fit (a malformed one) or is not needed.
std::optional<std::vector<uint8_t>> TableForOutput(const std::string& type, const std::vector<uint8_t>& data,
                                                   const PngFile& file, const OutputPlan& plan)
{
    const PngLayout& in = file.layout;
    const PngLayout& out = plan.layout;
    if (type == "tRNS" && in.colour == PngColour::Palette) {
        if (out.colour != PngColour::Palette) {
            return std::nullopt;  // the alpha is in the pixels now
        }
        // The alphas as libpng read them, not the chunk's bytes: a tRNS that libpng
        // ignored (a wrong CRC, more entries than the palette) makes nothing
        // transparent in the file read, and so in the file written.
        std::vector<uint8_t> alphas;
        for (size_t i = 0; i < std::min(data.size(), file.palette.size()); ++i) {
            alphas.push_back(file.palette[i].a);
        }
        for (size_t i = alphas.size(); i < plan.palette.size(); ++i) {
            if (plan.palette[i].a != 255) {
                alphas.resize(i + 1, 255);
                alphas[i] = plan.palette[i].a;
            }
        }
        return alphas;
    }
    if (type == "tRNS") {
        if (!plan.hasKey || data.size() != (in.colour == PngColour::Grey ? 2u : 6u)) {
            return std::nullopt;
        }
        return IsGrey(out.colour) ? Samples16({plan.key[0]}) : Samples16({plan.key[0], plan.key[1], plan.key[2]});
    }
    if (type == "bKGD") {
        if (in.colour == PngColour::Palette) {
            if (data.size() != 1) {
                return std::nullopt;
            }
            if (out.colour == PngColour::Palette) {
                return data;
            }
            const PaletteEntry e = EntryOf(file, data[0]);
            return Samples16({e.r, e.g, e.b});
        }
        if (IsGrey(in.colour)) {
            if (data.size() != 2) {
                return std::nullopt;
            }
            const uint16_t grey = GreyAt(static_cast<uint16_t>(data[0] << 8 | data[1]), in.bitDepth, out.bitDepth);
            return IsGrey(out.colour) ? Samples16({grey}) : Samples16({grey, grey, grey});
        }
        return data;
    }
    // sBIT: the significant bits of each channel, which a conversion only copies or adds.
    const size_t expected = in.colour == PngColour::Palette ? 3u : static_cast<size_t>(in.Channels());
    if (data.size() != expected) {
        return std::nullopt;
    }
    if (in.colour == PngColour::Palette) {
        std::vector<uint8_t> bits = data;
        if (out.colour == PngColour::Rgba) {
            bits.push_back(8);
        }
        return bits;
    }
    if (IsGrey(in.colour) && !IsGrey(out.colour)) {
        std::vector<uint8_t> bits(3, data[0]);
        if (HasAlphaChannel(in.colour)) {
            bits.push_back(data[1]);
        }
        return bits;
    }
    return data;
}

// hIST for a grown palette: each entry's share of the pixels, the commonest 65535, an unused one 0.
std::vector<uint8_t> HistogramData(const PngFile& file, const std::vector<PixelChange>& changes,
                                   const OutputPlan& plan)
{
    std::vector<uint64_t> counts(plan.palette.size(), 0);
    for (uint8_t index : file.samples) {
        ++counts[index];
    }
    for (size_t i = 0; i < changes.size(); ++i) {
        --counts[IndexAt(file, changes[i].x, changes[i].y)];
        ++counts[plan.indices[i]];
    }
    const uint64_t most = *std::max_element(counts.begin(), counts.end());
    std::vector<uint8_t> data;
    for (uint64_t n : counts) {
        const uint64_t share = n == 0 ? 0 : std::max<uint64_t>(1, (n * 65535 + most / 2) / most);
        AppendBigEndian(data, static_cast<uint32_t>(share), 2);
    }
    return data;
}

// The file's chunks in their order: IHDR and the IDAT run from encoded, the
// colour tables for the output, tIME now, unknown chunks not safe to copy
// left out; then whatever followed IEND.
std::vector<uint8_t> Spliced(const PngFile& file, const std::vector<uint8_t>& encoded,
                             const std::vector<PixelChange>& changes, const OutputPlan& plan,
                             std::vector<std::string>& notes)
{
    const std::vector<PngChunk> fresh = ChunksOf(encoded);
    const auto appendFresh = [&](std::vector<uint8_t>& out, const char* type) {
        for (const PngChunk& chunk : fresh) {
            if (chunk.type == type) {
                AppendChunkBytes(out, encoded, chunk);
            }
        }
    };
    const bool tablesChange = plan.layout != file.layout || plan.paletteGrew;
    std::vector<uint8_t> out(file.bytes.begin(), file.bytes.begin() + kSignatureSize);
    std::vector<std::pair<std::string, int>> unsafe;  // by type, in the order first met
    std::vector<std::string> misfits;
    bool idatDone = false;
    for (const PngChunk& chunk : file.chunks) {
        const std::string& type = chunk.type;
        if (type == "IHDR") {
            appendFresh(out, "IHDR");
        } else if (type == "IDAT") {
            if (!idatDone) {
                appendFresh(out, "IDAT");
            }
            idatDone = true;
        } else if (type == "PLTE" && plan.paletteGrew) {
            AppendChunk(out, "PLTE", PaletteData(plan.palette));
        } else if (type == "hIST" && plan.paletteGrew) {
            AppendChunk(out, "hIST", HistogramData(file, changes, plan));
        } else if (type == "tIME") {
            AppendChunk(out, "tIME", TimeNow());
        } else if (tablesChange && (type == "tRNS" || type == "bKGD" || type == "sBIT")) {
            const auto data = file.bytes.begin() + static_cast<long>(chunk.DataOffset());
            const std::optional<std::vector<uint8_t>> table =
                TableForOutput(type, std::vector<uint8_t>(data, data + chunk.length), file, plan);
            if (table) {
                AppendChunk(out, type.c_str(), *table);
            } else if (!(type == "tRNS" && file.layout.colour == PngColour::Palette)) {
                misfits.push_back(type);  // (a palette's tRNS is in the RGBA pixels now)
            }
        } else if (!SafeToCopy(type) && !KnownUnsafeChunk(type) && type != "PLTE" && type != "IEND") {
            const auto seen =
                std::find_if(unsafe.begin(), unsafe.end(), [&](const auto& u) { return u.first == type; });
            if (seen == unsafe.end()) {
                unsafe.push_back({type, 1});
            } else {
                ++seen->second;
            }
        } else {
            AppendChunkBytes(out, file.bytes, chunk);
        }
    }
    out.insert(out.end(), file.bytes.begin() + static_cast<long>(file.chunks.back().End()), file.bytes.end());
    if (!unsafe.empty()) {
        std::string text = "chunks not kept (not safe to copy into a changed picture):";
        const char* separator = " ";
        for (const auto& [type, count] : unsafe) {
            text += separator + type + (count > 1 ? " (" + std::to_string(count) + ")" : "");
            separator = ", ";
        }
        notes.push_back(text);
    }
    for (const std::string& type : misfits) {
        notes.push_back("chunk " + type + " not kept: it does not fit its colour type");
    }
    return out;
}

// The 8-bit alpha of one pixel.
uint8_t AlphaAt(const PngFile& file, const uint8_t* row, uint32_t x)
{
    const PngLayout& layout = file.layout;
    const size_t channels = static_cast<size_t>(layout.Channels());
    if (layout.colour == PngColour::Palette) {
        return EntryOf(file, row[x]).a;
    }
    if (HasAlphaChannel(layout.colour)) {
        return To8Bits(Sample(row, x * channels + channels - 1, layout.bitDepth), layout.bitDepth);
    }
    bool keyed = file.hasKey;
    for (size_t k = 0; k < channels; ++k) {
        keyed = keyed && Sample(row, x * channels + k, layout.bitDepth) == file.key[k];
    }
    return keyed ? 0 : 255;
}

// The 8-bit colour of one pixel.
void ColourAt(const PngFile& file, const uint8_t* row, uint32_t x, uint8_t* rgb)
{
    const PngLayout& layout = file.layout;
    if (layout.colour == PngColour::Palette) {
        const PaletteEntry e = EntryOf(file, row[x]);
        rgb[0] = e.r;
        rgb[1] = e.g;
        rgb[2] = e.b;
        return;
    }
    const size_t channels = static_cast<size_t>(layout.Channels());
    const bool grey = IsGrey(layout.colour);
    for (size_t k = 0; k < 3; ++k) {
        rgb[k] = To8Bits(Sample(row, x * channels + (grey ? 0 : k), layout.bitDepth), layout.bitDepth);
    }
}

// A fully transparent pixel keeps its samples: its colour is never seen, and a
// key-transparent one would turn visible.
bool FullyTransparent(const PngFile& file, const RgbImage& picture, const PixelChange& c)
{
    const PngLayout& layout = file.layout;
    const uint8_t* row = NativeRow(file, picture, c.y);
    if (HasAlphaChannel(layout.colour)) {
        const size_t channels = static_cast<size_t>(layout.Channels());
        return Sample(row, c.x * channels + channels - 1, layout.bitDepth) == 0;
    }
    return AlphaAt(file, row, c.x) == 0;  // a transparent palette entry, or the key colour
}

bool HasTransparency(const PngFile& file)
{
    return HasAlphaChannel(file.layout.colour) || file.hasKey ||
           std::any_of(file.palette.begin(), file.palette.end(), [](const PaletteEntry& e) { return e.a != 255; });
}

// The 8-bit view of the file's samples; colours only when fillColours (an
// 8-bit RGB file's rgb is its samples).
void FillView(const PngFile& file, const uint8_t* samples, bool fillColours, RgbImage& picture)
{
    const size_t rowBytes = RowBytes(file.width, file.layout);
    if (HasTransparency(file)) {
        picture.alpha.resize(static_cast<size_t>(file.width) * file.height);
    } else if (!fillColours) {
        return;
    }
    for (uint32_t y = 0; y < file.height; ++y) {
        const uint8_t* row = samples + rowBytes * y;
        for (uint32_t x = 0; x < file.width; ++x) {
            const size_t i = static_cast<size_t>(y) * file.width + x;
            if (fillColours) {
                ColourAt(file, row, x, &picture.rgb[i * 3]);
            }
            if (!picture.alpha.empty()) {
                picture.alpha[i] = AlphaAt(file, row, x);
            }
        }
    }
}

}  // namespace

int PngLayout::Channels() const
{
    switch (colour) {
        case PngColour::Grey: return 1;
        case PngColour::GreyAlpha: return 2;
        case PngColour::Rgb: return 3;
        case PngColour::Rgba: return 4;
        case PngColour::Palette: return 1;
    }
    return 1;
}

DecodedPng ReadPng(std::vector<uint8_t> bytes)
{
    DecodedPng decoded;
    PngFile& file = decoded.file;
    auto state = std::make_unique<PngState>();
    state->pInput = &bytes;
    state->pFile = &file;
    state->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, state.get(), PngError, PngWarning);
    state->info = state->png != nullptr ? png_create_info_struct(state->png) : nullptr;
    if (state->info == nullptr) {
        png_destroy_read_struct(&state->png, nullptr, nullptr);
        throw ToolError("out of memory");
    }
    const int ret = ReadSamples(state.get());
    png_destroy_read_struct(&state->png, &state->info, nullptr);
    if (ret != 0) {
        throw ToolError(AtByte(state->offset, state->message));
    }
    file.chunks = ChunksOf(bytes);
    file.bytes = std::move(bytes);
    if (file.layout.colour == PngColour::Palette && !state->pixels.empty()) {
        file.indexEnd = *std::max_element(state->pixels.begin(), state->pixels.end()) + 1u;
    }
    RgbImage& picture = decoded.picture;
    if (file.layout == PngLayout{PngColour::Rgb, 8}) {
        picture.width = static_cast<int>(file.width);
        picture.height = static_cast<int>(file.height);
        picture.rgb = std::move(state->pixels);
        FillView(file, picture.rgb.data(), false, picture);
        return decoded;
    }
    file.samples = std::move(state->pixels);
    picture = RgbImage(static_cast<int>(file.width), static_cast<int>(file.height));
    FillView(file, file.samples.data(), true, picture);
    return decoded;
}

std::vector<uint8_t> CorrectedPng(const PngFile& file, const RgbImage& picture, std::vector<PixelChange> changes,
                                  std::vector<std::string>& notes)
{
    changes.erase(std::remove_if(changes.begin(), changes.end(),
                                 [&](const PixelChange& c) { return FullyTransparent(file, picture, c); }),
                  changes.end());
    if (changes.empty()) {
        notes.push_back("no pixel changed: the PNG is copied unchanged");
        return file.bytes;
    }
    const OutputPlan plan = PlanOutput(file, picture, changes, notes);
    const PngLayout& out = plan.layout;
    const size_t channels = static_cast<size_t>(out.Channels());
    const bool sameLayout = out == file.layout;
    const size_t nativeRowBytes = RowBytes(file.width, file.layout);
    std::vector<size_t> rowStart(file.height + 1, changes.size());
    for (size_t i = changes.size(); i-- > 0;) {
        rowStart[changes[i].y] = i;
    }
    for (uint32_t y = file.height; y-- > 0;) {
        rowStart[y] = std::min(rowStart[y], rowStart[y + 1]);
    }
    const RowSource source = [&](uint32_t y, uint8_t* row) {
        const uint8_t* native = NativeRow(file, picture, y);
        if (sameLayout) {
            std::memcpy(row, native, nativeRowBytes);
        } else {
            uint16_t samples[4];
            for (uint32_t x = 0; x < file.width; ++x) {
                ConvertPixel(file, native, x, out, samples);
                for (size_t k = 0; k < channels; ++k) {
                    PutSample(row, x * channels + k, out.bitDepth, samples[k]);
                }
            }
        }
        for (size_t i = rowStart[y]; i < rowStart[y + 1]; ++i) {
            for (size_t k = 0; k < channels; ++k) {
                PutSample(row, changes[i].x * channels + k, out.bitDepth, plan.values[i * channels + k]);
            }
        }
    };
    const std::vector<uint8_t> encoded =
        EncodeRows(out, file.width, file.height, file.interlaced, plan.palette, source);
    return Spliced(file, encoded, changes, plan, notes);
}

// ---- the image_io.h entry points -------------------------------------------

bool LooksLikePng(const std::vector<uint8_t>& data)
{
    return data.size() >= kSignatureSize && png_sig_cmp(data.data(), 0, kSignatureSize) == 0;
}

RgbImage DecodePng(const std::vector<uint8_t>& data)
{
    return ReadPng(data).picture;
}

namespace {

std::vector<uint8_t> EncodePicture(const RgbImage& image, PngCompression compression,
                                   const PictureMetadata* pMetadata = nullptr, CarryReport* pReport = nullptr)
{
    const bool alpha = !image.alpha.empty();
    const PngLayout layout{alpha ? PngColour::Rgba : PngColour::Rgb, 8};
    const size_t width = static_cast<size_t>(image.width);
    const RowSource source = [&](uint32_t y, uint8_t* row) {
        const uint8_t* rgb = image.At(0, static_cast<int>(y));
        if (!alpha) {
            std::memcpy(row, rgb, width * 3);
            return;
        }
        for (size_t x = 0; x < width; ++x) {
            std::memcpy(&row[x * 4], &rgb[x * 3], 3);
            row[x * 4 + 3] = image.alpha[y * width + x];
        }
    };
    return EncodeRows(layout, static_cast<uint32_t>(image.width), static_cast<uint32_t>(image.height), false, {},
                      source, compression, pMetadata, pReport);
}

}  // namespace

std::vector<uint8_t> EncodePng(const RgbImage& image, PngCompression compression)
{
    return EncodePicture(image, compression);
}

std::vector<uint8_t> EncodePng(const RgbImage& image, const PictureMetadata& metadata, CarryReport& report)
{
    return EncodePicture(image, PngCompression::Default, &metadata, &report);
}

}  // namespace redeye_tool
