// A picture's memory while it is processed, estimated from its header (footprint.h).
#include "photo/picture/footprint.h"

#include <algorithm>
#include <memory>

#include "photo/base/frame_limits.h"
#include "photo/format/format.h"
#include "photo/format/jpeg_common.h"
#include "photo/picture/orientation.h"

namespace redeye_tool {

namespace {

// The peak per pixel, in sixteenths of a byte, was measured with
// /usr/bin/time on 10000 x 10000 pictures for each way; the estimate adds a
// quarter to it.
constexpr uint64_t kSixteenth = 16;
constexpr uint64_t kFrames = 3 * kSixteenth;       // the frame and its copy, 1.5 bytes a pixel each
constexpr uint64_t kFaceFinder = 4 * kSixteenth;   // its grey picture and the one with a border
constexpr uint64_t kJpegEncoder = 3 * kSixteenth;  // the coefficients that optimised Huffman tables need
constexpr uint64_t kFileCopies = 3;                // the file, the output and the encoder's buffer
// One side-by-side page at a time (render.h), whatever the eyes: the page, and
// its PNG while it grows (a vector that doubles holds up to twice the file).
constexpr uint64_t kSideBySidePage = 3 * kSideBySidePageBytes;

uint32_t BigEndian32(const std::vector<uint8_t>& b, size_t at)
{
    return static_cast<uint32_t>(b[at]) << 24 | static_cast<uint32_t>(b[at + 1]) << 16 |
           static_cast<uint32_t>(b[at + 2]) << 8 | b[at + 3];
}

std::optional<PictureHeader> PngHeader(const std::vector<uint8_t>& b)
{
    constexpr size_t kIhdrEnd = 8 + 8 + 13;
    if (b.size() < kIhdrEnd || BigEndian32(b, 12) != 0x49484452u) {  // "IHDR"
        return std::nullopt;
    }
    PictureHeader header;
    header.format = ImageFormat::Png;
    header.width = BigEndian32(b, 16);
    header.height = BigEndian32(b, 20);
    const int bitDepth = b[24];
    const int colourType = b[25];
    header.channels = (colourType & 4) != 0 ? 4 : 3;
    // png_io.h: a byte a sample up to 8 bits, two at 16; grey 1, grey and alpha 2, RGB 3, palette 1, RGBA 4.
    const int storedChannels[7] = {1, 0, 3, 1, 2, 0, 4};
    if (colourType <= 6 && !(colourType == 2 && bitDepth == 8)) {
        header.storedSixteenths = storedChannels[colourType] * (bitDepth == 16 ? 2 : 1) * 16;
    }
    // Transparency of a grey, RGB or palette picture comes in a tRNS chunk before the image data.
    for (size_t at = 8; at + 8 <= b.size();) {
        const uint32_t length = BigEndian32(b, at);
        const uint32_t type = BigEndian32(b, at + 4);
        if (type == 0x49444154u) {  // "IDAT"
            break;
        }
        if (type == 0x74524E53u) {  // "tRNS"
            header.channels = 4;
        }
        if (length > b.size()) {
            break;
        }
        at += 12 + static_cast<size_t>(length);
    }
    return header;
}

struct JpegHeaderState {
    JpegErrors errors;
    jpeg_decompress_struct decoder;
};

int ReadJpegHeader(JpegHeaderState* state)
{
    if (setjmp(state->errors.jump)) {
        return -1;
    }
    jpeg_mem_src(&state->decoder, state->errors.pInput->data(),
                 static_cast<unsigned long>(state->errors.pInput->size()));
    jpeg_read_header(&state->decoder, TRUE);
    return 0;
}

// The frame header as libjpeg reads it, which is how both JPEG decoders begin:
// whatever stands between the markers (stray bytes libjpeg skips, say), the
// estimate and the decode agree on the size. Only the markers are read.
std::optional<PictureHeader> JpegHeader(const std::vector<uint8_t>& b)
{
    auto state = std::make_unique<JpegHeaderState>();
    state->errors.pInput = &b;
    InstallJpegErrors(state->errors, reinterpret_cast<j_common_ptr>(&state->decoder));
    jpeg_create_decompress(&state->decoder);
    std::optional<PictureHeader> header;
    if (ReadJpegHeader(state.get()) == 0) {
        const jpeg_decompress_struct& d = state->decoder;
        header = PictureHeader{};
        header->format = ImageFormat::Jpeg;
        header->width = d.image_width;
        header->height = d.image_height;
        int sampled = 0;
        for (int c = 0; c < d.num_components; ++c) {
            sampled += d.comp_info[c].h_samp_factor * d.comp_info[c].v_samp_factor;
        }
        const int maxArea = d.max_h_samp_factor * d.max_v_samp_factor;
        header->samplesSixteenths = (16 * sampled + maxArea - 1) / maxArea;
    }
    jpeg_destroy_decompress(&state->decoder);
    return header;
}

}  // namespace

std::optional<PictureHeader> ReadPictureHeader(const std::string& path, const std::vector<uint8_t>& bytes,
                                               const std::optional<Nv12Geometry>& geometry)
{
    return ReadPictureHeader(InputFormat(path, bytes), bytes, geometry);
}

std::optional<PictureHeader> ReadPictureHeader(std::optional<ImageFormat> format, const std::vector<uint8_t>& bytes,
                                               const std::optional<Nv12Geometry>& geometry)
{
    std::optional<PictureHeader> header;
    if (format == ImageFormat::Nv12) {
        if (geometry) {
            header = PictureHeader{ImageFormat::Nv12, geometry->width, geometry->height, 3, 24};
        }
    } else if (format == ImageFormat::Png) {
        header = PngHeader(bytes);
    } else if (format == ImageFormat::Jpeg) {
        header = JpegHeader(bytes);
    }
    if (header && (header->width == 0 || header->height == 0 || header->width > kMaxFrameSide ||
                   header->height > kMaxFrameSide)) {
        return std::nullopt;
    }
    if (header && header->format != ImageFormat::Nv12) {
        header->turned = PictureOrientationTag(header->format, bytes) != kOrientationUpright;
    }
    return header;
}

uint64_t EstimateFootprint(const std::optional<PictureHeader>& header, size_t fileBytes, const PictureUse& use)
{
    const uint64_t file = kFileCopies * static_cast<uint64_t>(fileBytes);
    if (!header) {
        return file;
    }
    const uint64_t rgb = static_cast<uint64_t>(header->channels) * kSixteenth;
    const bool written = use.writes;
    const ImageFormat output = use.output.value_or(header->format);
    // A turned picture is also copied upright: a frame for the face finder, both halves of the
    // side-by-side picture, and the picture written in another format.
    const bool turned = header->turned;
    const uint64_t finder = use.detect ? kFaceFinder + (turned ? kFrames / 2 : 0) : 0;
    const uint64_t uprightHalves = turned && use.sideBySide ? 2 * rgb : 0;
    const uint64_t uprightOutput = turned && written && output != header->format ? rgb : 0;
    // The library corrects the frame upright: that frame and its copy beside the stored ones, released
    // before the outputs are made.
    const uint64_t uprightFrames = turned && written ? kFrames : 0;
    uint64_t peak = 0;  // sixteenths of a byte a pixel
    if (header->format == ImageFormat::Nv12) {
        // The file becomes the frame; a picture is made from it for a PNG or JPEG output and the side-by-side.
        const bool picture = written && (output != ImageFormat::Nv12 || use.sideBySide);
        const uint64_t after = picture ? 3 * kSixteenth + (output == ImageFormat::Jpeg ? kJpegEncoder : 0) +
                                             (use.sideBySide ? 3 * kSixteenth : 0)
                                       : 0;
        peak = kFrames + std::max({finder, uprightFrames, after});
    } else if (header->format == ImageFormat::Jpeg && use.reading == JpegReading::Blocks) {
        // The components, the frames, then the changed components with the coefficients of the
        // rewrite, or both files decoded for the side-by-side.
        const uint64_t planes = static_cast<uint64_t>(header->samplesSixteenths);
        const uint64_t rewrite = 3 * planes;
        const uint64_t sideBySide = use.sideBySide ? 6 * kSixteenth + uprightHalves : 0;
        peak = planes + kFrames + std::max({finder, uprightFrames, rewrite, sideBySide});
    } else {
        // Decoding holds the codec's rows beside the picture; then the picture, the frames and
        // the face finder's images or the corrected picture with its encoder's share.
        // A JPEG's components are decoded too, after its pixels, for the frame.
        const uint64_t encoder = output == ImageFormat::Jpeg ? kJpegEncoder : (header->channels == 4 ? rgb : 0);
        const uint64_t after = written ? rgb + encoder + std::max(uprightHalves, uprightOutput) : 0;
        const uint64_t planes =
            header->format == ImageFormat::Jpeg ? static_cast<uint64_t>(header->samplesSixteenths) + kFrames / 2 : 0;
        peak = std::max({2 * rgb, rgb + planes, rgb + kFrames + std::max({finder, uprightFrames, after})}) +
               static_cast<uint64_t>(header->storedSixteenths);
    }
    const uint64_t pixels = static_cast<uint64_t>(header->width) * header->height;
    return pixels * peak * 5 / (4 * kSixteenth) + file + (use.sideBySide && written ? kSideBySidePage : 0);
}

}  // namespace redeye_tool
