// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// PNG fixtures for the tool's tests, written and read with libpng directly (not
// through the tool's own PNG code): any colour type, bit depth and interlacing,
// raw chunks spliced in at each place a chunk may stand.
#ifndef REDEYE_TESTS_TOOLS_PNG_TEST_UTIL_H
#define REDEYE_TESTS_TOOLS_PNG_TEST_UTIL_H

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace redeye_tool {

// A picture in PNG terms: samples as stored, unscaled, width * height * channels of them.
struct PngPixels {
    uint32_t width = 0;
    uint32_t height = 0;
    int colour = PNG_COLOR_TYPE_RGB;
    int depth = 8;
    bool interlaced = false;
    std::vector<uint16_t> samples;
    std::vector<png_color> palette;
    std::vector<uint8_t> alphas;  // palette tRNS
    bool hasKey = false;
    png_color_16 key{};  // grey or RGB tRNS

    int Channels() const
    {
        switch (colour) {
            case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
            case PNG_COLOR_TYPE_RGB: return 3;
            case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
            default: return 1;
        }
    }
    // Counts in samples, not bytes; y is widened so that the product is formed in size_t. In an
    // RGB picture 4 wide, At(2, 1) is sample (1 * 4 + 2) * 3 = 18.
    uint16_t* At(uint32_t x, uint32_t y) { return &samples[(static_cast<size_t>(y) * width + x) * Channels()]; }
    const uint16_t* At(uint32_t x, uint32_t y) const
    {
        return &samples[(static_cast<size_t>(y) * width + x) * Channels()];
    }
};

// A chunk without its length and CRC: ChunkBytes adds them and ChunkList drops them, so equality
// compares type and data only.
struct TestChunk {
    std::string type;
    std::vector<uint8_t> data;
    bool operator==(const TestChunk& other) const { return type == other.type && data == other.data; }
};

namespace png_test_detail {

// What one write or read shares with libpng's callbacks, as both error and io pointer. Writing
// appends to bytes; reading takes from them at offset, which never passes the end.
struct Io {
    std::vector<uint8_t> bytes;
    size_t offset = 0;
    std::vector<std::string> warnings;
    std::string error;
};

// libpng requires that an error handler does not return. The message is kept first, for the
// exception, as the jump to the setjmp in WriteInto or ReadFrom carries only the value 1.
inline void Error(png_structp png, png_const_charp message)
{
    static_cast<Io*>(png_get_error_ptr(png))->error = message;
    png_longjmp(png, 1);
}

inline void Warning(png_structp png, png_const_charp message)
{
    static_cast<Io*>(png_get_error_ptr(png))->warnings.push_back(message);
}

inline void Write(png_structp png, png_bytep data, png_size_t length)
{
    Io* io = static_cast<Io*>(png_get_io_ptr(png));
    io->bytes.insert(io->bytes.end(), data, data + length);
}

// Nothing to do for bytes in memory, but given a null flush function libpng would fall back to its
// own, which takes the io pointer for a FILE.
inline void Flush(png_structp) {}

inline void Read(png_structp png, png_bytep out, png_size_t length)
{
    Io* io = static_cast<Io*>(png_get_io_ptr(png));
    // Compared with what is left, as offset + length could wrap. With 20 bytes and offset 15, a
    // length of 6 fails; png_error does not return, so nothing is copied.
    if (length > io->bytes.size() - io->offset) {
        png_error(png, "truncated");
    }
    std::copy(io->bytes.begin() + static_cast<long>(io->offset),
              io->bytes.begin() + static_cast<long>(io->offset + length), out);
    io->offset += length;
}

// One row as libpng is handed it: a byte per sample, or two at depth 16, high byte first (0x1234
// gives 0x12, 0x34). Depths below 8 are not packed here; WriteInto has libpng do it.
inline std::vector<uint8_t> PackRow(const PngPixels& p, uint32_t y)
{
    const size_t count = static_cast<size_t>(p.width) * p.Channels();
    std::vector<uint8_t> row;
    for (size_t i = 0; i < count; ++i) {
        const uint16_t v = p.samples[y * count + i];
        if (p.depth == 16) {
            row.push_back(static_cast<uint8_t>(v >> 8));
        }
        row.push_back(static_cast<uint8_t>(v));
    }
    return row;
}

// Runs in its own frame: libpng's longjmp skips nothing with a destructor here.
inline bool WriteInto(png_structp png, png_infop info, const PngPixels& p, std::vector<png_bytep>& pointers)
{
    // setjmp gives 0 on the way in and 1 when Error jumps back. The row buffers belong to the
    // caller, so they are still destroyed normally.
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    png_set_write_fn(png, png_get_error_ptr(png), Write, Flush);
    png_set_check_for_invalid_index(png, 0);  // a fixture may hold an index past its palette
    png_set_IHDR(png, info, p.width, p.height, p.depth, p.colour,
                 p.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!p.palette.empty()) {
        png_set_PLTE(png, info, const_cast<png_colorp>(p.palette.data()), static_cast<int>(p.palette.size()));
    }
    if (!p.alphas.empty()) {
        png_set_tRNS(png, info, const_cast<png_bytep>(p.alphas.data()), static_cast<int>(p.alphas.size()), nullptr);
    }
    if (p.hasKey) {
        png_set_tRNS(png, info, nullptr, 0, const_cast<png_color_16p>(&p.key));
    }
    png_write_info(png, info);
    // PackRow gives a byte per sample, so libpng is told to pack them: eight 1-bit samples become
    // one byte. Set after png_write_info, as libpng's write transformations are.
    if (p.depth < 8) {
        png_set_packing(png);
    }
    // Makes all the Adam7 passes itself from the full rows, so interlaced pictures need no special
    // rows.
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    return true;
}

struct Decoded {
    PngPixels pixels;          // as stored (expand = false) or as 8-bit RGB(A) (expand = true)
    std::vector<std::string> warnings;
};

// Fills all of p but samples, which ReadPngWithLibpng makes from the rows. Those are the caller's,
// so a jump out of libpng leaves them owned there.
inline bool ReadFrom(png_structp png, png_infop info, bool expand, PngPixels& p,
                     std::vector<std::vector<uint8_t>>& rows, std::vector<png_bytep>& pointers)
{
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    png_set_read_fn(png, png_get_error_ptr(png), Read);
    png_read_info(png, info);
    p.width = png_get_image_width(png, info);
    p.height = png_get_image_height(png, info);
    p.colour = png_get_color_type(png, info);
    p.depth = png_get_bit_depth(png, info);
    p.interlaced = png_get_interlace_type(png, info) == PNG_INTERLACE_ADAM7;
    png_colorp palette = nullptr;
    int count = 0;
    if (png_get_PLTE(png, info, &palette, &count) != 0) {
        // libpng hands out pointers into its info struct, which the caller destroys, so the tables
        // are copied.
        p.palette.assign(palette, palette + count);
    }
    png_bytep alphas = nullptr;
    int alphaCount = 0;
    png_color_16p key = nullptr;
    if (png_get_tRNS(png, info, &alphas, &alphaCount, &key) != 0) {
        // tRNS has two forms: a list of alphas for palette entries, or one transparent colour for
        // grey and RGB.
        if (p.colour == PNG_COLOR_TYPE_PALETTE) {
            p.alphas.assign(alphas, alphas + alphaCount);
        } else {
            p.hasKey = true;
            p.key = *key;
        }
    }
    if (expand) {
        // What the tool decoded before it kept files as stored: 8-bit RGB(A).
        png_set_expand(png);
        png_set_scale_16(png);
        // Grey and grey with alpha lack the colour bit. Palette pictures have it, and
        // png_set_expand makes them RGB.
        if ((p.colour & PNG_COLOR_MASK_COLOR) == 0) {
            png_set_gray_to_rgb(png);
        }
    } else if (p.depth < 8) {
        // Gives each sample its own byte, value unchanged: a 1-bit picture reads as 0 and 1, not 0
        // and 255.
        png_set_packing(png);
    }
    png_set_interlace_handling(png);
    // Applies the transformations above to the info struct, so it must precede the queries below:
    // a palette with tRNS is now RGB with alpha, and unpacked 1-bit rows take a byte per pixel.
    png_read_update_info(png, info);
    if (expand) {
        p.colour = png_get_color_type(png, info);
        p.depth = 8;
    }
    rows.assign(p.height, std::vector<uint8_t>(png_get_rowbytes(png, info)));
    for (std::vector<uint8_t>& row : rows) {
        pointers.push_back(row.data());
    }
    png_read_image(png, pointers.data());
    // Reads on to IEND, so that warnings about chunks after the picture data are gathered too.
    png_read_end(png, nullptr);
    return true;
}

}  // namespace png_test_detail

inline std::vector<uint8_t> WritePng(const PngPixels& p)
{
    png_test_detail::Io io;
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &io, png_test_detail::Error, png_test_detail::Warning);
    png_infop info = png_create_info_struct(png);
    std::vector<std::vector<uint8_t>> rows;
    std::vector<png_bytep> pointers;
    for (uint32_t y = 0; y < p.height; ++y) {
        rows.push_back(png_test_detail::PackRow(p, y));
        // A later push_back may move the row vectors, but each keeps its heap buffer, so the
        // pointers taken here stay good.
        pointers.push_back(rows.back().data());
    }
    const bool ok = png_test_detail::WriteInto(png, info, p, pointers);
    // Before the throw, so that libpng's structs are freed on failure as well.
    png_destroy_write_struct(&png, &info);
    if (!ok) {
        throw std::runtime_error("fixture: " + io.error);
    }
    return io.bytes;
}

// Reads a file with libpng as stored (samples unscaled), or expanded to 8-bit
// RGB(A) as the tool's view is defined; libpng's warnings (a chunk out of
// place, a table of the wrong size, ...) are kept.
inline png_test_detail::Decoded ReadPngWithLibpng(const std::vector<uint8_t>& bytes, bool expand)
{
    png_test_detail::Io io;
    io.bytes = bytes;
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, &io, png_test_detail::Error, png_test_detail::Warning);
    png_infop info = png_create_info_struct(png);
    png_test_detail::Decoded decoded;
    std::vector<std::vector<uint8_t>> rows;
    std::vector<png_bytep> pointers;
    const bool ok = png_test_detail::ReadFrom(png, info, expand, decoded.pixels, rows, pointers);
    png_destroy_read_struct(&png, &info, nullptr);
    if (!ok) {
        throw std::runtime_error("libpng: " + io.error);
    }
    PngPixels& p = decoded.pixels;
    for (const std::vector<uint8_t>& row : rows) {
        const bool wide = p.depth == 16;
        // A byte is one sample here, except at depth 16, where two make one, high byte first:
        // 0x12, 0x34 give 0x1234.
        for (size_t i = 0; i < row.size(); i += wide ? 2 : 1) {
            p.samples.push_back(wide ? static_cast<uint16_t>(row[i] << 8 | row[i + 1]) : row[i]);
        }
    }
    decoded.warnings = io.warnings;
    return decoded;
}

inline std::vector<uint8_t> ChunkBytes(const TestChunk& chunk)
{
    std::vector<uint8_t> out;
    const uint32_t n = static_cast<uint32_t>(chunk.data.size());
    out.insert(out.end(), {static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8),
                           static_cast<uint8_t>(n)});
    out.insert(out.end(), chunk.type.begin(), chunk.type.end());
    out.insert(out.end(), chunk.data.begin(), chunk.data.end());
    // Taken over type and data, so it starts past the 4 length bytes and comes before the CRC
    // itself is appended.
    const uLong crc = crc32(0L, &out[4], static_cast<uInt>(out.size() - 4));
    out.insert(out.end(), {static_cast<uint8_t>(crc >> 24), static_cast<uint8_t>(crc >> 16),
                           static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc)});
    return out;
}

// The chunks of a file in order, to IEND; *pAfterEnd gets the bytes after it.
inline std::vector<TestChunk> ChunkList(const std::vector<uint8_t>& bytes, std::vector<uint8_t>* pAfterEnd = nullptr)
{
    std::vector<TestChunk> chunks;
    size_t at = 8;
    // 12 bytes are the least a chunk takes: length, type and CRC around no data.
    while (at + 12 <= bytes.size()) {
        const uint32_t n = static_cast<uint32_t>(bytes[at]) << 24 | static_cast<uint32_t>(bytes[at + 1]) << 16 |
                           static_cast<uint32_t>(bytes[at + 2]) << 8 | bytes[at + 3];
        TestChunk chunk;
        chunk.type.assign(bytes.begin() + static_cast<long>(at + 4), bytes.begin() + static_cast<long>(at + 8));
        chunk.data.assign(bytes.begin() + static_cast<long>(at + 8), bytes.begin() + static_cast<long>(at + 8 + n));
        chunks.push_back(chunk);
        // An IHDR, with 13 bytes of data, takes 25: at goes from 8 to 33. The CRC is stepped over
        // unread.
        at += 12 + n;
        if (chunk.type == "IEND") {
            break;
        }
    }
    if (pAfterEnd != nullptr) {
        pAfterEnd->assign(bytes.begin() + static_cast<long>(at), bytes.end());
    }
    return chunks;
}

// The file with chunks put in: first right after IHDR (where the colour space
// chunks go, before PLTE), before the first IDAT, and after the last IDAT.
inline std::vector<uint8_t> WithChunks(const std::vector<uint8_t>& png, const std::vector<TestChunk>& afterHeader,
                                       const std::vector<TestChunk>& beforeData,
                                       const std::vector<TestChunk>& afterData)
{
    std::vector<uint8_t> out(png.begin(), png.begin() + 8);
    const auto put = [&out](const std::vector<TestChunk>& chunks) {
        for (const TestChunk& c : chunks) {
            const std::vector<uint8_t> b = ChunkBytes(c);
            out.insert(out.end(), b.begin(), b.end());
        }
    };
    const std::vector<TestChunk> chunks = ChunkList(png);
    for (size_t i = 0; i < chunks.size(); ++i) {
        const std::string& type = chunks[i].type;
        // Only the first IDAT of a run, so split data gets beforeData once: with IHDR, IDAT, IDAT,
        // IEND at i = 1, not at i = 2.
        if (type == "IDAT" && (i == 0 || chunks[i - 1].type != "IDAT")) {
            put(beforeData);
        }
        // The first chunk after a run of IDATs; in the same example IEND at i = 3, so afterData
        // lands ahead of it.
        if (type != "IDAT" && i > 0 && chunks[i - 1].type == "IDAT") {
            put(afterData);
        }
        const std::vector<uint8_t> b = ChunkBytes(chunks[i]);
        out.insert(out.end(), b.begin(), b.end());
        // After IHDR itself is written, so these chunks also stand ahead of beforeData when IDAT
        // follows at once.
        if (type == "IHDR") {
            put(afterHeader);
        }
    }
    return out;
}

}  // namespace redeye_tool

#endif
