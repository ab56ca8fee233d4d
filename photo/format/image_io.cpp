// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// JPEG through libjpeg(-turbo), from and to memory (PNG: png_io.cpp).
// The codec reports errors by longjmp: every C++ object the protected code
// touches lives in a heap-held state block created before setjmp, so nothing
// with a destructor is skipped and nothing read after the jump is indeterminate.
#include "photo/format/image_io.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "photo/base/file_io.h"
#include "photo/base/frame_limits.h"
#include "photo/base/tool_error.h"
#include "photo/format/jpeg_common.h"

namespace redeye_tool {

namespace {

// Turns JPEG bytes into RGB pixels and back, and names picture formats. One state block serves one
// call: the public function creates it, installs the error handler, creates the codec object, and
// calls a row helper that arms setjmp and returns 0 or -1. Only after destroying the codec does
// the public function turn -1 into a ToolError. JpegInfo links the two directions: the header's
// coding choices and markers are gathered on decoding and applied again on encoding.
struct JpegState {
    JpegErrors errors;
    jpeg_decompress_struct decoder;
    jpeg_compress_struct encoder;
    unsigned char* pOutBuffer = nullptr;
    unsigned long outSize = 0;
    JpegInfo info;
};

// The colour space, sampling, coding and markers of a header just read; the
// saved markers live in the decoder's image pool, which finishing the decode frees.
JpegInfo SavedJpegInfo(const jpeg_decompress_struct& decoder)
{
    JpegInfo info;
    info.grayscale = decoder.jpeg_color_space == JCS_GRAYSCALE;
    // Any other component count leaves the 4:2:0 defaults, which the encoder does not use for a
    // greyscale picture.
    if (decoder.num_components == 3) {
        for (int i = 0; i < 3; ++i) {
            info.sampH[i] = decoder.comp_info[i].h_samp_factor;
            info.sampV[i] = decoder.comp_info[i].v_samp_factor;
        }
    }
    info.restartInterval = decoder.restart_interval;
    info.progressive = decoder.progressive_mode != FALSE;
    info.arithmetic = decoder.arith_code != FALSE;
    if (decoder.saw_JFIF_marker) {
        const PixelDensity::Unit units[] = {PixelDensity::Unit::None, PixelDensity::Unit::Inch,
                                            PixelDensity::Unit::Centimetre};
        // The unit indexes a table of three, so it is checked first. A density of zero on either
        // axis is dropped, leaving the field empty.
        if (decoder.density_unit <= 2 && decoder.X_density > 0 && decoder.Y_density > 0) {
            info.density = PixelDensity{units[decoder.density_unit], decoder.X_density, decoder.Y_density};
        }
    }
    for (jpeg_saved_marker_ptr marker = decoder.marker_list; marker != nullptr; marker = marker->next) {
        // The encoder writes a JFIF marker of its own from density, so a saved one written back
        // would appear twice.
        if (!IsJfifOrAdobe(marker)) {
            info.markers.push_back(
                {marker->marker, std::vector<uint8_t>(marker->data, marker->data + marker->data_length)});
        }
    }
    return info;
}

int JpegDecodeRows(JpegState* state, RgbImage* image)
{
    j_decompress_ptr decoder = &state->decoder;
    // A codec error lands here a second time with a nonzero value. This function must still be
    // running then, so setjmp cannot move into a helper that returns.
    if (setjmp(state->errors.jump)) {
        return -1;
    }
    // libjpeg reads straight from the caller's bytes without copying them, so they must outlive
    // the decode.
    jpeg_mem_src(decoder, state->errors.pInput->data(), static_cast<unsigned long>(state->errors.pInput->size()));
    // Marker saving has to be set up before the header is read, since libjpeg skips markers it was
    // not told to keep.
    SaveJpegMarkers(decoder);
    jpeg_read_header(decoder, TRUE);
    state->info = SavedJpegInfo(*decoder);
    if (decoder->jpeg_color_space == JCS_CMYK || decoder->jpeg_color_space == JCS_YCCK) {
        SetJpegFailure(state->errors, decoder, "CMYK JPEG files are not supported");
        return -1;
    }
    // The size is checked before any pixel memory is taken, so a header claiming huge sides costs
    // no allocation.
    if (decoder->image_width > kMaxFrameSide || decoder->image_height > kMaxFrameSide) {
        SetJpegFailure(state->errors, decoder, TooLargeText(decoder->image_width, decoder->image_height));
        return -1;
    }
    // Greyscale files would otherwise come out with one byte a pixel; asking for RGB makes each
    // row fill width * 3 bytes, as RgbImage expects.
    decoder->out_color_space = JCS_RGB;
    jpeg_start_decompress(decoder);
    image->width = static_cast<int>(decoder->output_width);
    image->height = static_cast<int>(decoder->output_height);
    image->rgb.resize(static_cast<size_t>(image->width) * image->height * 3);
    // libjpeg advances output_scanline itself with each row delivered, so it serves as both loop
    // counter and row index.
    while (decoder->output_scanline < decoder->output_height) {
        JSAMPROW row = image->At(0, static_cast<int>(decoder->output_scanline));
        jpeg_read_scanlines(decoder, &row, 1);
    }
    jpeg_finish_decompress(decoder);
    return 0;
}

// Stops after the header, so no pixels are decoded, and the CMYK and size refusals of
// JpegDecodeRows do not apply here.
int JpegReadInfo(JpegState* state)
{
    j_decompress_ptr decoder = &state->decoder;
    if (setjmp(state->errors.jump)) {
        return -1;
    }
    jpeg_mem_src(decoder, state->errors.pInput->data(), static_cast<unsigned long>(state->errors.pInput->size()));
    SaveJpegMarkers(decoder);
    jpeg_read_header(decoder, TRUE);
    state->info = SavedJpegInfo(*decoder);
    return 0;
}

int JpegEncodeRows(JpegState* state, const RgbImage& image, int quality)
{
    j_compress_ptr encoder = &state->encoder;
    if (setjmp(state->errors.jump)) {
        return -1;
    }
    // With a null buffer and size 0, libjpeg allocates the memory and enlarges it as needed; the
    // size is final only after jpeg_finish_compress.
    jpeg_mem_dest(encoder, &state->pOutBuffer, &state->outSize);
    encoder->image_width = static_cast<JDIMENSION>(image.width);
    encoder->image_height = static_cast<JDIMENSION>(image.height);
    encoder->input_components = 3;
    encoder->in_color_space = JCS_RGB;
    // The defaults depend on the input colour space set above and overwrite sampling, tables and
    // coding options, so every choice of ours must follow this call.
    jpeg_set_defaults(encoder);
    if (image.jpeg && image.jpeg->grayscale) {
        // The input rows stay RGB; libjpeg reduces them to the single luma component.
        jpeg_set_colorspace(encoder, JCS_GRAYSCALE);
    } else if (image.jpeg) {
        // For a 4:2:2 source, sampH is 2, 1, 1 and sampV is 1, 1, 1, replacing the default 2 x 2
        // luma.
        for (int i = 0; i < 3; ++i) {
            encoder->comp_info[i].h_samp_factor = image.jpeg->sampH[i];
            encoder->comp_info[i].v_samp_factor = image.jpeg->sampV[i];
        }
    }
    // TRUE limits the quantisation steps to 255, which baseline decoders require.
    jpeg_set_quality(encoder, quality, TRUE);
    encoder->optimize_coding = TRUE;
    if (image.jpeg) {
        encoder->restart_interval = image.jpeg->restartInterval;
        if (image.jpeg->progressive) {
            // The scan script is built from the component count and colour space, so both must be
            // settled by now.
            jpeg_simple_progression(encoder);
        }
        encoder->arith_code = image.jpeg->arithmetic ? TRUE : FALSE;
        encoder->optimize_coding = image.jpeg->arithmetic ? FALSE : TRUE;  // Huffman tables only
    }
    // JFIF has no unit for metres, so such a density is left out and the encoder's default of 1 x
    // 1 without a unit stands.
    if (image.jpeg && image.jpeg->density && image.jpeg->density->unit != PixelDensity::Unit::Metre) {
        const PixelDensity& density = *image.jpeg->density;
        encoder->density_unit = static_cast<UINT8>(density.unit == PixelDensity::Unit::Inch       ? 1
                                                   : density.unit == PixelDensity::Unit::Centimetre ? 2
                                                                                                    : 0);
        encoder->X_density = static_cast<UINT16>(density.x);
        encoder->Y_density = static_cast<UINT16>(density.y);
    }
    // Markers can be written only between this call and the first scanline.
    jpeg_start_compress(encoder, TRUE);
    if (image.jpeg) {
        // A profile goes after the EXIF and XMP blocks (APP1), which readers look for first.
        const std::vector<uint8_t>& icc = image.jpeg->iccProfile;
        // Without a profile this loop writes all markers in file order. With one it writes only
        // APP1, and the rest follow the profile: COM, APP1, APP13 becomes APP1, profile, COM,
        // APP13.
        for (const JpegInfo::Marker& marker : image.jpeg->markers) {
            if (icc.empty() || marker.code == JPEG_APP0 + 1) {
                jpeg_write_marker(encoder, marker.code, marker.data.data(),
                                  static_cast<unsigned int>(marker.data.size()));
            }
        }
        if (!icc.empty()) {
            jpeg_write_icc_profile(encoder, icc.data(), static_cast<unsigned int>(icc.size()));
            for (const JpegInfo::Marker& marker : image.jpeg->markers) {
                if (marker.code != JPEG_APP0 + 1) {
                    jpeg_write_marker(encoder, marker.code, marker.data.data(),
                                      static_cast<unsigned int>(marker.data.size()));
                }
            }
        }
    }
    while (encoder->next_scanline < encoder->image_height) {
        // libjpeg's row type is not const, but compressing only reads the samples.
        JSAMPROW row = const_cast<JSAMPROW>(image.At(0, static_cast<int>(encoder->next_scanline)));
        jpeg_write_scanlines(encoder, &row, 1);
    }
    jpeg_finish_compress(encoder);
    return 0;
}

}  // namespace

std::optional<ImageFormat> FormatFromExtension(const std::string& path)
{
    const std::string ext = LowerExtension(path);
    if (ext == ".png") {
        return ImageFormat::Png;
    }
    if (ext == ".jpg" || ext == ".jpeg") {
        return ImageFormat::Jpeg;
    }
    if (ext == ".nv12" || ext == ".yuv") {
        return ImageFormat::Nv12;
    }
    if (ext == ".heic" || ext == ".heif") {
        return ImageFormat::Heic;
    }
    if (ext == ".avif") {
        return ImageFormat::Avif;
    }
    return std::nullopt;
}

const char* FormatName(ImageFormat format)
{
    switch (format) {
        case ImageFormat::Png: return "PNG";
        case ImageFormat::Jpeg: return "JPEG";
        case ImageFormat::Nv12: return "NV12";
        case ImageFormat::Heic: return "HEIC";
        case ImageFormat::Avif: return "AVIF";
    }
    // Reached only by a value outside the enum; without a default case, compilers can warn when a
    // new format lacks a name.
    return "?";
}

bool LooksLikeJpeg(const std::vector<uint8_t>& data)
{
    // FF D8 is the start-of-image marker that opens a JPEG; the size test comes first so that
    // short data is not read past its end.
    return data.size() >= 2 && data[0] == 0xFF && data[1] == 0xD8;
}

RgbImage DecodeJpeg(const std::vector<uint8_t>& data, std::vector<std::string>* warnings)
{
    auto state = std::make_unique<JpegState>();
    auto image = std::make_unique<RgbImage>();
    state->errors.pInput = &data;
    state->errors.pWarnings = warnings;
    // Creating the decoder keeps the error manager but clears the other fields, so the handler
    // goes in first.
    InstallJpegErrors(state->errors, reinterpret_cast<j_common_ptr>(&state->decoder));
    jpeg_create_decompress(&state->decoder);
    WatchJpegScans(state->errors, &state->decoder);
    const int ret = JpegDecodeRows(state.get(), image.get());
    if (ret != 0) {
        jpeg_destroy_decompress(&state->decoder);
        throw ToolError(JpegFailureText(state->errors));
    }
    jpeg_destroy_decompress(&state->decoder);
    image->jpeg = std::move(state->info);
    // The picture is not a plain local variable, so without the explicit move its pixels would be
    // copied.
    return std::move(*image);
}

JpegInfo ReadJpegInfo(const std::vector<uint8_t>& data)
{
    auto state = std::make_unique<JpegState>();
    state->errors.pInput = &data;
    InstallJpegErrors(state->errors, reinterpret_cast<j_common_ptr>(&state->decoder));
    jpeg_create_decompress(&state->decoder);
    const int ret = JpegReadInfo(state.get());
    // Destroyed on both outcomes; the info holds its own copies of the marker bytes, so it stays
    // valid.
    jpeg_destroy_decompress(&state->decoder);
    if (ret != 0) {
        throw ToolError(JpegFailureText(state->errors));
    }
    return std::move(state->info);
}

std::vector<uint8_t> EncodeJpeg(const RgbImage& image, int quality)
{
    auto state = std::make_unique<JpegState>();
    InstallJpegErrors(state->errors, reinterpret_cast<j_common_ptr>(&state->encoder));
    jpeg_create_compress(&state->encoder);
    const int ret = JpegEncodeRows(state.get(), image, quality);
    std::vector<uint8_t> out;
    if (ret == 0) {
        // The size is meaningful only after a finished encode, so a failed one copies nothing.
        out.assign(state->pOutBuffer, state->pOutBuffer + state->outSize);
    }
    jpeg_destroy_compress(&state->encoder);
    // The output buffer belongs to the caller of jpeg_mem_dest, and destroying the encoder does
    // not release it. Freeing null is harmless if nothing was allocated.
    std::free(state->pOutBuffer);
    if (ret != 0) {
        throw ToolError(std::string("JPEG encoding failed: ") + state->errors.message);
    }
    return out;
}

}  // namespace redeye_tool
