// PNG through libpng and JPEG through libjpeg(-turbo), both from and to memory.
// The codecs report errors by longjmp: every C++ object the protected code
// touches lives in a heap-held state block created before setjmp, so nothing
// with a destructor is skipped and nothing read after the jump is indeterminate.
#include "tools/redeye/image_io.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "remove/redeye_remove.h"
#include "tools/redeye/file_io.h"
#include "tools/redeye/jpeg_common.h"
#include "tools/redeye/tool_error.h"

namespace redeye_tool {

namespace {

constexpr size_t kPngSignatureSize = 8;
constexpr size_t kMessageSize = 256;

std::string AtByte(size_t offset, const char* message)
{
    return "byte " + std::to_string(offset) + ": " + message;
}

// ---- PNG -------------------------------------------------------------------

struct PngState {
    // Set for decoding only, as pOutput is for encoding; both are borrowed from the caller and
    // must outlive the codec calls.
    const std::vector<uint8_t>* pInput = nullptr;
    // The next unread byte, never beyond the input's size; DecodePng reports it as the place of a
    // failure.
    size_t offset = 0;
    std::vector<uint8_t>* pOutput = nullptr;
    char message[kMessageSize] = {};
    png_structp png = nullptr;
    png_infop info = nullptr;
    // Row pointers into pixels, or straight into the image when encoding without alpha. The buffer
    // they point into must not be resized once they are set.
    std::vector<png_bytep> rows;
    std::vector<uint8_t> pixels;
};

// libpng requires that an error handler does not return. The text is copied into the state first,
// because the jump abandons the stack frames it may live in; control resumes at the setjmp of the
// decode or encode function.
void PngError(png_structp png, png_const_charp message)
{
    PngState* state = static_cast<PngState*>(png_get_error_ptr(png));
    std::snprintf(state->message, sizeof(state->message), "%s", message);
    png_longjmp(png, 1);
}

void PngWarning(png_structp /*png*/, png_const_charp /*message*/)
{
    // Ancillary chunk complaints (a dubious sRGB profile, ...) do not hurt the pixels.
}

void PngRead(png_structp png, png_bytep out, png_size_t length)
{
    PngState* state = static_cast<PngState*>(png_get_io_ptr(png));
    const std::vector<uint8_t>& input = *state->pInput;
    // Comparing with the bytes left avoids an overflow of offset + length. With 100 bytes of input
    // and offset 90, a request for 12 fails since only 10 remain, and the error is reported at
    // byte 100.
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

// The output is already in memory, so there is nothing to flush. The function still has to be
// given: with a null one libpng may fall back to its default, which treats the I/O pointer as a
// FILE*.
void PngFlush(png_structp /*png*/) {}

// Ends the decode like PngError when either side is over the limit. The temporary string from
// TooLargeText is destroyed at the end of its statement, before the jump, so no destructor is
// skipped.
void PngCheckSize(png_structp png, png_uint_32 width, png_uint_32 height)
{
    if (width > kMaxFrameSide || height > kMaxFrameSide) {
        PngState* state = static_cast<PngState*>(png_get_error_ptr(png));
        std::snprintf(state->message, sizeof(state->message), "%s", TooLargeText(width, height).c_str());
        png_longjmp(png, 1);
    }
}

// Reads the whole image as 8-bit RGB or RGBA into state->pixels; 0, or -1 after a codec error.
int PngDecodeRows(PngState* state, png_uint_32& width, png_uint_32& height, int& channels)
{
    // A codec error in any call below comes back here with a non-zero value. The locals set after
    // this point are not read on that path, and the caller throws without using width, height or
    // channels.
    if (setjmp(png_jmpbuf(state->png))) {
        return -1;
    }
    png_set_read_fn(state->png, state, PngRead);
    png_read_info(state->png, state->info);
    width = png_get_image_width(state->png, state->info);
    height = png_get_image_height(state->png, state->info);
    // Must come before the pixel buffer is sized, since the header alone decides how much memory
    // is asked for.
    PngCheckSize(state->png, width, height);
    const int colorType = png_get_color_type(state->png, state->info);
    // Expands palettes to RGB, grey of fewer than 8 bits to 8, and a transparency chunk to an
    // alpha channel. With the 16-bit scaling and the grey conversion below, every colour type ends
    // as 3 or 4 channels of 8 bits.
    png_set_expand(state->png);
    png_set_scale_16(state->png);
    if ((colorType & PNG_COLOR_MASK_COLOR) == 0) {
        png_set_gray_to_rgb(state->png);
    }
    png_set_interlace_handling(state->png);
    // Makes the channel count and row size below describe the transformed rows: a 100 pixel wide
    // 8-bit palette image without transparency goes from 100 to 300 bytes a row.
    png_read_update_info(state->png, state->info);
    channels = png_get_channels(state->png, state->info);
    const size_t rowBytes = png_get_rowbytes(state->png, state->info);
    state->pixels.resize(rowBytes * height);
    state->rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y) {
        state->rows[y] = state->pixels.data() + rowBytes * y;
    }
    png_read_image(state->png, state->rows.data());
    // Reads on to the end chunk, so a file cut off after its last pixel row still fails.
    png_read_end(state->png, nullptr);
    return 0;
}

int PngEncodeRows(PngState* state, const RgbImage& image)
{
    if (setjmp(png_jmpbuf(state->png))) {
        return -1;
    }
    png_set_write_fn(state->png, state, PngWrite, PngFlush);
    const bool hasAlpha = !image.alpha.empty();
    png_set_IHDR(state->png, state->info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height),
                 8, hasAlpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(state->png, state->info);
    png_write_image(state->png, state->rows.data());
    png_write_end(state->png, nullptr);
    return 0;
}

// ---- JPEG ------------------------------------------------------------------

struct JpegState {
    JpegErrors errors;
    // Only one of the two codec structs is created for a given state, and the function that
    // created it destroys it.
    jpeg_decompress_struct decoder;
    jpeg_compress_struct encoder;
    // Allocated by libjpeg's memory destination and not released with the encoder; EncodeJpeg
    // frees it.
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
    // Other component counts leave the sampling factors at their defaults in JpegInfo.
    if (decoder.num_components == 3) {
        for (int i = 0; i < 3; ++i) {
            info.sampH[i] = decoder.comp_info[i].h_samp_factor;
            info.sampV[i] = decoder.comp_info[i].v_samp_factor;
        }
    }
    info.restartInterval = decoder.restart_interval;
    info.progressive = decoder.progressive_mode != FALSE;
    info.arithmetic = decoder.arith_code != FALSE;
    for (jpeg_saved_marker_ptr marker = decoder.marker_list; marker != nullptr; marker = marker->next) {
        // Left out because libjpeg writes its own JFIF or Adobe header when encoding, and a copied
        // one would appear twice.
        if (!IsJfifOrAdobe(marker)) {
            info.markers.push_back(
                {marker->marker, std::vector<uint8_t>(marker->data, marker->data + marker->data_length)});
        }
    }
    return info;
}

// Fails in two ways, both returning -1 with the decoder still to be destroyed by the caller: a
// libjpeg error jumps back to the setjmp, while the checks made here record their own message and
// return directly.
int JpegDecodeRows(JpegState* state, RgbImage* image)
{
    j_decompress_ptr decoder = &state->decoder;
    if (setjmp(state->errors.jump)) {
        return -1;
    }
    jpeg_mem_src(decoder, state->errors.pInput->data(), static_cast<unsigned long>(state->errors.pInput->size()));
    // Has to precede reading the header: libjpeg skips the markers it was not told to keep.
    SaveJpegMarkers(decoder);
    jpeg_read_header(decoder, TRUE);
    state->info = SavedJpegInfo(*decoder);
    // libjpeg has no conversion from these spaces to RGB, so they are turned away here with a
    // message of their own.
    if (decoder->jpeg_color_space == JCS_CMYK || decoder->jpeg_color_space == JCS_YCCK) {
        SetJpegFailure(state->errors, decoder, "CMYK JPEG files are not supported");
        return -1;
    }
    if (decoder->image_width > kMaxFrameSide || decoder->image_height > kMaxFrameSide) {
        SetJpegFailure(state->errors, decoder, TooLargeText(decoder->image_width, decoder->image_height));
        return -1;
    }
    // Takes effect only between reading the header and starting the decode. Greyscale files also
    // come out as three equal channels, which is why the buffer below always has 3 bytes per
    // pixel.
    decoder->out_color_space = JCS_RGB;
    jpeg_start_decompress(decoder);
    image->width = static_cast<int>(decoder->output_width);
    image->height = static_cast<int>(decoder->output_height);
    image->rgb.resize(static_cast<size_t>(image->width) * image->height * 3);
    // jpeg_read_scanlines advances output_scanline itself, so the loop needs no counter.
    while (decoder->output_scanline < decoder->output_height) {
        JSAMPROW row = image->At(0, static_cast<int>(decoder->output_scanline));
        jpeg_read_scanlines(decoder, &row, 1);
    }
    jpeg_finish_decompress(decoder);
    return 0;
}

int JpegEncodeRows(JpegState* state, const RgbImage& image, int quality)
{
    j_compress_ptr encoder = &state->encoder;
    if (setjmp(state->errors.jump)) {
        return -1;
    }
    // Starting from a null buffer, libjpeg allocates one and grows it as needed. The pointer and
    // size are final only after jpeg_finish_compress.
    jpeg_mem_dest(encoder, &state->pOutBuffer, &state->outSize);
    encoder->image_width = static_cast<JDIMENSION>(image.width);
    encoder->image_height = static_cast<JDIMENSION>(image.height);
    encoder->input_components = 3;
    encoder->in_color_space = JCS_RGB;
    // Needs in_color_space to be set and overwrites the other parameters, so all settings taken
    // from the source JPEG have to follow it.
    jpeg_set_defaults(encoder);
    if (image.jpeg && image.jpeg->grayscale) {
        jpeg_set_colorspace(encoder, JCS_GRAYSCALE);
    } else if (image.jpeg) {
        // The defaults store YCbCr with chroma halved in both directions. Copying the source's
        // factors keeps, for example, a file with 1x1 for all three components at full chroma
        // resolution.
        for (int i = 0; i < 3; ++i) {
            encoder->comp_info[i].h_samp_factor = image.jpeg->sampH[i];
            encoder->comp_info[i].v_samp_factor = image.jpeg->sampV[i];
        }
    }
    // TRUE limits the quantisation values to 255, as baseline JPEG requires, even at low quality.
    jpeg_set_quality(encoder, quality, TRUE);
    encoder->optimize_coding = TRUE;
    if (image.jpeg) {
        encoder->restart_interval = image.jpeg->restartInterval;
        if (image.jpeg->progressive) {
            // Builds its scan script from the component count and colour space, so it must come
            // after the greyscale choice above.
            jpeg_simple_progression(encoder);
        }
        encoder->arith_code = image.jpeg->arithmetic ? TRUE : FALSE;
        encoder->optimize_coding = image.jpeg->arithmetic ? FALSE : TRUE;  // Huffman tables only
    }
    jpeg_start_compress(encoder, TRUE);
    // libjpeg accepts extra markers only after the start of compression and before the first
    // scanline. They are written in the order they were read.
    if (image.jpeg) {
        for (const JpegInfo::Marker& marker : image.jpeg->markers) {
            jpeg_write_marker(encoder, marker.code, marker.data.data(), static_cast<unsigned int>(marker.data.size()));
        }
    }
    while (encoder->next_scanline < encoder->image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(image.At(0, static_cast<int>(encoder->next_scanline)));
        jpeg_write_scanlines(encoder, &row, 1);
    }
    jpeg_finish_compress(encoder);
    return 0;
}

}  // namespace

// Goes by the name alone and never opens the file; an unknown or missing extension gives nullopt.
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
    return std::nullopt;
}

const char* FormatName(ImageFormat format)
{
    switch (format) {
        case ImageFormat::Png: return "PNG";
        case ImageFormat::Jpeg: return "JPEG";
        case ImageFormat::Nv12: return "NV12";
    }
    return "?";
}

bool LooksLikePng(const std::vector<uint8_t>& data)
{
    // The size test comes first because the comparison reads all 8 signature bytes.
    return data.size() >= kPngSignatureSize && png_sig_cmp(data.data(), 0, kPngSignatureSize) == 0;
}

bool LooksLikeJpeg(const std::vector<uint8_t>& data)
{
    // FF D8 is the start-of-image marker that opens a JPEG stream.
    return data.size() >= 2 && data[0] == 0xFF && data[1] == 0xD8;
}

RgbImage DecodePng(const std::vector<uint8_t>& data)
{
    auto state = std::make_unique<PngState>();
    state->pInput = &data;
    state->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, state.get(), PngError, PngWarning);
    state->info = state->png != nullptr ? png_create_info_struct(state->png) : nullptr;
    // One check covers both allocations, since info stays null when png is null; the destroy call
    // accepts a null png.
    if (state->info == nullptr) {
        png_destroy_read_struct(&state->png, nullptr, nullptr);
        throw ToolError("out of memory");
    }
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int channels = 0;
    const int ret = PngDecodeRows(state.get(), width, height, channels);
    // The codec is released before any throw. The offset and message belong to the state, so they
    // can still be read afterwards.
    png_destroy_read_struct(&state->png, &state->info, nullptr);
    if (ret != 0) {
        throw ToolError(AtByte(state->offset, state->message));
    }
    RgbImage image(static_cast<int>(width), static_cast<int>(height));
    const size_t count = static_cast<size_t>(width) * height;
    // With 3 channels alpha stays empty, which is how EncodePng later knows to write plain RGB.
    if (channels == 4) {
        image.alpha.resize(count);
    }
    for (size_t i = 0; i < count; ++i) {
        // Splits interleaved samples: in an RGBA image, pixel 2 starts at byte 8 and goes to
        // rgb[6] to rgb[8] and alpha[2].
        const uint8_t* p = &state->pixels[i * static_cast<size_t>(channels)];
        image.rgb[i * 3] = p[0];
        image.rgb[i * 3 + 1] = p[1];
        image.rgb[i * 3 + 2] = p[2];
        if (channels == 4) {
            image.alpha[i] = p[3];
        }
    }
    return image;
}

std::vector<uint8_t> EncodePng(const RgbImage& image)
{
    std::vector<uint8_t> out;
    auto state = std::make_unique<PngState>();
    state->pOutput = &out;
    const bool hasAlpha = !image.alpha.empty();
    const int channels = hasAlpha ? 4 : 3;
    const size_t count = static_cast<size_t>(image.width) * image.height;
    if (hasAlpha) {
        state->pixels.resize(count * 4);
        for (size_t i = 0; i < count; ++i) {
            std::memcpy(&state->pixels[i * 4], &image.rgb[i * 3], 3);
            state->pixels[i * 4 + 3] = image.alpha[i];
        }
    }
    // Without alpha the rows point into the image itself, which saves a copy. The const_cast only
    // satisfies libpng's row type; writing does not change the rows.
    uint8_t* base = hasAlpha ? state->pixels.data() : const_cast<uint8_t*>(image.rgb.data());
    state->rows.resize(static_cast<size_t>(image.height));
    for (int y = 0; y < image.height; ++y) {
        // The cast makes the whole product size_t, so large images do not overflow int. A 640
        // pixel wide RGBA row is 2560 bytes.
        state->rows[static_cast<size_t>(y)] = base + static_cast<size_t>(y) * image.width * channels;
    }
    state->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, state.get(), PngError, PngWarning);
    state->info = state->png != nullptr ? png_create_info_struct(state->png) : nullptr;
    if (state->info == nullptr) {
        png_destroy_write_struct(&state->png, nullptr);
        throw ToolError("out of memory");
    }
    const int ret = PngEncodeRows(state.get(), image);
    png_destroy_write_struct(&state->png, &state->info);
    if (ret != 0) {
        throw ToolError(std::string("PNG encoding failed: ") + state->message);
    }
    return out;
}

RgbImage DecodeJpeg(const std::vector<uint8_t>& data, std::vector<std::string>* warnings)
{
    auto state = std::make_unique<JpegState>();
    auto image = std::make_unique<RgbImage>();
    state->errors.pInput = &data;
    state->errors.pWarnings = warnings;
    // The handlers go in before the create call, which can already report errors and keeps the
    // error pointer while clearing the rest of the struct.
    InstallJpegErrors(state->errors, reinterpret_cast<j_common_ptr>(&state->decoder));
    jpeg_create_decompress(&state->decoder);
    const int ret = JpegDecodeRows(state.get(), image.get());
    if (ret != 0) {
        jpeg_destroy_decompress(&state->decoder);
        throw ToolError(JpegFailureText(state->errors));
    }
    jpeg_destroy_decompress(&state->decoder);
    image->jpeg = std::move(state->info);
    return std::move(*image);
}

std::vector<uint8_t> EncodeJpeg(const RgbImage& image, int quality)
{
    auto state = std::make_unique<JpegState>();
    InstallJpegErrors(state->errors, reinterpret_cast<j_common_ptr>(&state->encoder));
    jpeg_create_compress(&state->encoder);
    const int ret = JpegEncodeRows(state.get(), image, quality);
    std::vector<uint8_t> out;
    if (ret == 0) {
        // The result is copied out before the buffer is freed below. The failure is thrown only
        // after the cleanup, so both paths release the encoder and the buffer; freeing a null
        // buffer is harmless.
        out.assign(state->pOutBuffer, state->pOutBuffer + state->outSize);
    }
    jpeg_destroy_compress(&state->encoder);
    std::free(state->pOutBuffer);
    if (ret != 0) {
        throw ToolError(std::string("JPEG encoding failed: ") + state->errors.message);
    }
    return out;
}

}  // namespace redeye_tool
