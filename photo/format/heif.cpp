// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// HEIC and AVIF pictures through libheif (heif.h). Every libheif object is
// held by a unique_ptr with its own release function, so a thrown error
// frees what was allocated.
#include "photo/format/heif.h"

#include <libheif/heif.h>

#include <cstring>
#include <memory>

#include "remove/redeye_remove.h"
#include "photo/format/exif.h"
#include "photo/format/jpeg_common.h"
#include "photo/base/tool_error.h"

namespace redeye_tool {

namespace {

// The deleters below let a unique_ptr call the matching libheif release function. A unique_ptr
// skips its deleter for null, so wrapping a pointer that libheif left null frees nothing.
struct ContextFree {
    void operator()(heif_context* p) const { heif_context_free(p); }
};
struct HandleFree {
    void operator()(heif_image_handle* p) const { heif_image_handle_release(p); }
};
struct ImageFree {
    void operator()(heif_image* p) const { heif_image_release(p); }
};
struct EncoderFree {
    void operator()(heif_encoder* p) const { heif_encoder_release(p); }
};
struct NclxFree {
    void operator()(heif_color_profile_nclx* p) const { heif_nclx_color_profile_free(p); }
};
struct OptionsFree {
    void operator()(heif_encoding_options* p) const { heif_encoding_options_free(p); }
};
using Context = std::unique_ptr<heif_context, ContextFree>;
using Handle = std::unique_ptr<heif_image_handle, HandleFree>;
using Image = std::unique_ptr<heif_image, ImageFree>;

// Turns a failed libheif result into a ToolError whose text is the step, a colon and libheif's
// message, with a fixed text when the message is null. Because it throws, the code after a call
// can rely on that call's success.
void Check(const heif_error& error, const char* what)
{
    if (error.code != heif_error_Ok) {
        throw ToolError(std::string(what) + ": " + (error.message != nullptr ? error.message : "libheif error"));
    }
}

// The file's boxes parsed (nothing decoded); data must outlive the context.
Context ReadContext(const std::vector<uint8_t>& data)
{
    Context context(heif_context_alloc());
    // The context refers to the caller's bytes instead of copying them. ReadHeifHeader and
    // DecodeHeif keep their data parameter alive for longer than the local context, which is what
    // this call needs.
    Check(heif_context_read_from_memory_without_copy(context.get(), data.data(), data.size(), nullptr),
          "HEIF file");
    return context;
}

// Throws when libheif cannot give a primary picture, so a returned handle is usable without a
// further check.
Handle PrimaryHandle(heif_context* context)
{
    heif_image_handle* handle = nullptr;
    Check(heif_context_get_primary_image_handle(context, &handle), "HEIF primary picture");
    return Handle(handle);
}

// The metadata items of the picture: EXIF (without its offset field), XMP and the rest as stored.
void ReadMetadata(const heif_image_handle* handle, HeifInfo& info)
{
    const int count = heif_image_handle_get_number_of_metadata_blocks(handle, nullptr);
    // A negative count is raised to 0 before the cast, which would otherwise turn it into a huge
    // vector size.
    std::vector<heif_item_id> ids(static_cast<size_t>(std::max(count, 0)));
    heif_image_handle_get_list_of_metadata_block_IDs(handle, nullptr, ids.data(), count);
    for (const heif_item_id id : ids) {
        const std::string type = heif_image_handle_get_metadata_type(handle, id);
        const std::string contentType = heif_image_handle_get_metadata_content_type(handle, id);
        std::vector<uint8_t> data(heif_image_handle_get_metadata_size(handle, id));
        Check(heif_image_handle_get_metadata(handle, id, data.data()), "HEIF metadata");
        // Only the first usable EXIF block becomes info.exif; a later one goes to info.items as it
        // is stored. The size test comes first because the four bytes of the count are read next
        // and 4 is subtracted from the size.
        if (type == "Exif" && info.exif.empty() && data.size() >= 4) {
            // A 32-bit count of bytes to skip before the TIFF structure.
            const uint64_t skip = static_cast<uint64_t>(data[0]) << 24 | static_cast<uint64_t>(data[1]) << 16 |
                                  static_cast<uint64_t>(data[2]) << 8 | data[3];
            // Compared without adding to skip, so a large count cannot wrap. With a 100-byte item,
            // a count of 0 keeps the 96 bytes from offset 4, and a count of 6 keeps the 90 bytes
            // from offset 10. A count above 96 fails the test, and the item is kept whole in
            // info.items.
            if (skip <= data.size() - 4) {
                info.exif.assign(data.begin() + 4 + static_cast<std::ptrdiff_t>(skip), data.end());
                continue;
            }
        }
        // XMP is recognised by its content type, as the item type "mime" covers other data too.
        // Once info.xmp is filled, a further XMP item is kept with the rest.
        if (type == "mime" && contentType == "application/rdf+xml" && info.xmp.empty()) {
            info.xmp.assign(data.begin(), data.end());
            continue;
        }
        // Moving data is possible here because both branches that copy from it have already
        // continued the loop.
        info.items.push_back({type, contentType, std::move(data)});
    }
}

HeifInfo ReadInfo(heif_context* context, const heif_image_handle* handle, const std::vector<uint8_t>& data)
{
    HeifInfo info;
    // Falls back to HEIC when HeifFormatOf cannot tell the format from the bytes.
    info.format = HeifFormatOf(data).value_or(ImageFormat::Heic);
    ReadMetadata(handle, info);
    const heif_color_profile_type profile = heif_image_handle_get_color_profile_type(handle);
    // Both types hold an ICC profile as raw bytes. An nclx profile is a set of numbers instead and
    // is read separately below, so a picture can end up with either, both or neither.
    if (profile == heif_color_profile_type_prof || profile == heif_color_profile_type_rICC) {
        info.icc.resize(heif_image_handle_get_raw_color_profile_size(handle));
        Check(heif_image_handle_get_raw_color_profile(handle, info.icc.data()), "HEIF colour profile");
    }
    info.thumbnails = heif_image_handle_get_number_of_thumbnails(handle);
    info.depthImages = heif_image_handle_get_number_of_depth_images(handle);
    info.auxiliaryImages = heif_image_handle_get_number_of_auxiliary_images(handle, 0);
    // The primary picture is itself a top-level image and is taken off: 3 top-level images give 2
    // others, 1 gives 0. The lower bound keeps a count of 0 from becoming -1.
    info.otherImages = std::max(heif_context_get_number_of_top_level_images(context) - 1, 0);
    info.bitDepth = heif_image_handle_get_luma_bits_per_pixel(handle);
    heif_color_profile_nclx* raw = nullptr;
    const heif_error nclxError = heif_image_handle_get_nclx_color_profile(handle, &raw);
    // Held whatever the outcome: libheif may allocate the profile and then refuse its values.
    const std::unique_ptr<heif_color_profile_nclx, NclxFree> nclx(raw);
    // An error is not passed to Check: a picture without an nclx profile is ordinary, and
    // info.nclx then stays unset. The values are copied out because the libheif profile is freed
    // when this function returns.
    if (nclxError.code == heif_error_Ok && nclx) {
        info.nclx = HeifNclx{static_cast<uint16_t>(nclx->color_primaries),
                             static_cast<uint16_t>(nclx->transfer_characteristics),
                             static_cast<uint16_t>(nclx->matrix_coefficients), nclx->full_range_flag != 0};
    }
    return info;
}

// For a count of 1 the text comes without a number, so one carries its own article: 1 gives "the
// depth map", 3 gives "3 depth maps". Callers pass only counts above 0.
std::string Counted(int count, const std::string& one, const std::string& many)
{
    return count == 1 ? one : std::to_string(count) + " " + many;
}

// libheif's writer callback, into a vector.
heif_error AppendBytes(heif_context*, const void* data, size_t size, void* userdata)
{
    // The pointer is the output vector that EncodeHeif hands to heif_context_write. Each call
    // appends, so the file may arrive in several pieces.
    auto* out = static_cast<std::vector<uint8_t>*>(userdata);
    const auto* bytes = static_cast<const uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

// The picture as libheif's interleaved 8-bit RGB (RGBA with alpha).
Image HeifImageOf(const RgbImage& picture)
{
    // An empty alpha vector means an opaque picture. Otherwise it must hold one byte a pixel, row
    // after row, as the loop below reads width times height of them.
    const bool alpha = !picture.alpha.empty();
    heif_image* raw = nullptr;
    Check(heif_image_create(picture.width, picture.height, heif_colorspace_RGB,
                            alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, &raw),
          "HEIF encoding");
    // Ownership is taken before the plane is added, so a failure there still frees the image.
    Image image(raw);
    Check(heif_image_add_plane(image.get(), heif_channel_interleaved, picture.width, picture.height, 8),
          "HEIF encoding");
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
    const size_t pixels = static_cast<size_t>(picture.width);
    for (int y = 0; y < picture.height; ++y) {
        // Rows are found by libheif's stride, which may be larger than the bytes of the pixels;
        // stepping by the width would shear the picture wherever rows are padded.
        uint8_t* row = plane + static_cast<size_t>(y) * static_cast<size_t>(stride);
        const uint8_t* rgb = picture.At(0, y);
        if (!alpha) {
            std::memcpy(row, rgb, pixels * 3);
            continue;
        }
        const uint8_t* a = picture.alpha.data() + static_cast<size_t>(y) * pixels;
        // Colour and alpha are separate in RgbImage and are woven together here: for x = 2, colour
        // bytes 6 to 8 go to bytes 8 to 10 of the row, and the alpha goes to byte 11.
        for (size_t x = 0; x < pixels; ++x) {
            std::memcpy(row + 4 * x, rgb + 3 * x, 3);
            row[4 * x + 3] = a[x];
        }
    }
    return image;
}

}  // namespace

// A constant answer that does not ask libheif which codecs it has; a missing encoder shows up as a
// ToolError from EncodeHeif.
bool HeifSupported()
{
    return true;
}

// Parses the boxes and asks the primary handle for its facts without decoding pixels, so it can
// run before memory is committed to the picture. A file libheif refuses gives nothing instead of
// an error.
std::optional<HeifHeader> ReadHeifHeader(const std::vector<uint8_t>& data)
{
    try {
        const Context context = ReadContext(data);
        // Declared after the context, so it is released before it.
        const Handle handle = PrimaryHandle(context.get());
        HeifHeader header;
        // Clamped before the cast, since -1 would otherwise become 4294967295.
        header.width = static_cast<uint32_t>(std::max(heif_image_handle_get_width(handle.get()), 0));
        header.height = static_cast<uint32_t>(std::max(heif_image_handle_get_height(handle.get()), 0));
        header.alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
        return header;
    } catch (const ToolError&) {
        return std::nullopt;
    }
}

HeifPicture DecodeHeif(const std::vector<uint8_t>& data)
{
    const Context context = ReadContext(data);
    const Handle handle = PrimaryHandle(context.get());
    const int width = heif_image_handle_get_width(handle.get());
    const int height = heif_image_handle_get_height(handle.get());
    // Tested before decoding, so an oversized picture is refused before its pixels are allocated.
    // The tests for zero and below come first, which makes the casts to unsigned safe; a side of
    // exactly kMaxFrameSide is accepted.
    if (width <= 0 || height <= 0 || static_cast<uint32_t>(width) > kMaxFrameSide ||
        static_cast<uint32_t>(height) > kMaxFrameSide) {
        throw ToolError(TooLargeText(static_cast<uint32_t>(std::max(width, 0)),
                                     static_cast<uint32_t>(std::max(height, 0))));
    }
    HeifPicture decoded;
    decoded.info = ReadInfo(context.get(), handle.get(), data);
    const bool alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
    heif_image* raw = nullptr;
    // The default options apply the file's rotation and mirroring: the picture comes upright.
    Check(heif_decode_image(handle.get(), &raw, heif_colorspace_RGB,
                            alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, nullptr),
          "HEIF decoding");
    const Image image(raw);
    int stride = 0;
    const uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    // The copy loops below run over the header's width and height, so a smaller decoded image
    // would be read past its end. A null plane is refused for the same reason.
    if (plane == nullptr || heif_image_get_width(image.get(), heif_channel_interleaved) != width ||
        heif_image_get_height(image.get(), heif_channel_interleaved) != height) {
        throw ToolError("HEIF decoding: the decoded picture is not the size its header gives");
    }
    RgbImage& picture = decoded.picture;
    picture = RgbImage(width, height);
    // The alpha vector is sized only for a picture with alpha; left empty, it is what tells
    // HeifImageOf to encode plain RGB.
    if (alpha) {
        picture.alpha.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    }
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = plane + static_cast<size_t>(y) * static_cast<size_t>(stride);
        uint8_t* rgb = picture.At(0, y);
        if (!alpha) {
            std::memcpy(rgb, row, static_cast<size_t>(width) * 3);
            continue;
        }
        uint8_t* a = picture.alpha.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
        // The reverse of the weaving in HeifImageOf: for x = 1, bytes 4 to 6 of the row are the
        // colour and byte 7 is the alpha.
        for (int x = 0; x < width; ++x) {
            std::memcpy(rgb + 3 * x, row + 4 * x, 3);
            a[x] = row[4 * x + 3];
        }
    }
    return decoded;
}

// Works on copies, so the EXIF edits below leave info as it was read. What has no field of its own
// in the result is described as text in metadata.unknown.
PictureMetadata MetadataOfHeif(const HeifInfo& info)
{
    PictureMetadata metadata;
    metadata.icc = info.icc;
    metadata.xmp = info.xmp;
    metadata.exif = info.exif;
    if (!metadata.exif.empty()) {
        // The picture is decoded upright: its EXIF says so, with the sizes of an upright picture.
        constexpr int kFirstQuarterTurn = 5;
        // Orientations 5 to 8 include a quarter turn, so the upright picture has its width and
        // height exchanged; 2 to 4 only mirror or turn by half and keep the sizes. The tag has to
        // be read before it is reset below, or the swap would never happen.
        if (ReadExifOrientation(metadata.exif.data(), metadata.exif.size()) >= kFirstQuarterTurn) {
            SwapExifPixelDimensions(metadata.exif.data(), metadata.exif.size());
        }
        SetExifOrientationUpright(metadata.exif.data(), metadata.exif.size());
        metadata.exifThumbnailDropped = DropExifThumbnail(metadata.exif.data(), metadata.exif.size());
    }
    // An item of type mime with content type text/plain is listed as "HEIF item 'mime'
    // (text/plain)"; without a content type the brackets are left out.
    for (const HeifItem& item : info.items) {
        metadata.unknown.push_back("HEIF item '" + item.type + "'" +
                                   (item.contentType.empty() ? "" : " (" + item.contentType + ")"));
    }
    if (info.thumbnails > 0) {
        metadata.unknown.push_back(Counted(info.thumbnails, "the HEIF thumbnail", "HEIF thumbnails"));
    }
    if (info.depthImages > 0) {
        metadata.unknown.push_back(Counted(info.depthImages, "the depth map", "depth maps"));
    }
    if (info.auxiliaryImages > 0) {
        metadata.unknown.push_back(
            Counted(info.auxiliaryImages, "an auxiliary picture (gain map, matte, ...)", "auxiliary pictures"));
    }
    if (info.otherImages > 0) {
        metadata.unknown.push_back(Counted(info.otherImages, "a further picture", "further pictures"));
    }
    return metadata;
}

// Builds the file in an in-memory context. The picture is encoded first because the thumbnail and
// the metadata items are attached to the handle that this yields, and the context is written out
// last, once everything is in it. A failing step throws, and no partial file is returned.
std::vector<uint8_t> EncodeHeif(const RgbImage& picture, const HeifWriting& writing)
{
    const Context context(heif_context_alloc());
    heif_encoder* rawEncoder = nullptr;
    // Any format other than AVIF is encoded as HEVC.
    const bool avif = writing.format == ImageFormat::Avif;
    Check(heif_context_get_encoder_for_format(context.get(), avif ? heif_compression_AV1 : heif_compression_HEVC,
                                              &rawEncoder),
          avif ? "AVIF encoder" : "HEIC encoder");
    const std::unique_ptr<heif_encoder, EncoderFree> encoder(rawEncoder);
    Check(heif_encoder_set_lossy_quality(encoder.get(), writing.quality), "HEIF quality");
    const Image image = HeifImageOf(picture);
    // The ICC profile belongs to the image, so it is set before the image is encoded.
    if (!writing.icc.empty()) {
        Check(heif_image_set_raw_color_profile(image.get(), "prof", writing.icc.data(), writing.icc.size()),
              "HEIF colour profile");
    }
    const std::unique_ptr<heif_encoding_options, OptionsFree> options(heif_encoding_options_alloc());
    // Declared outside the block because options keeps only a raw pointer to it, which must stay
    // valid through the encoding of both picture and thumbnail.
    std::unique_ptr<heif_color_profile_nclx, NclxFree> nclx;
    if (writing.nclx) {
        nclx.reset(heif_nclx_color_profile_alloc());
        // The setters can refuse a value, which then ends the writing with a ToolError; the range
        // flag is a plain field and is set directly.
        Check(heif_nclx_color_profile_set_color_primaries(nclx.get(), writing.nclx->primaries), "HEIF colours");
        Check(heif_nclx_color_profile_set_transfer_characteristics(nclx.get(), writing.nclx->transfer),
              "HEIF colours");
        Check(heif_nclx_color_profile_set_matrix_coefficients(nclx.get(), writing.nclx->matrix), "HEIF colours");
        nclx->full_range_flag = writing.nclx->fullRange ? 1 : 0;
        options->output_nclx_profile = nclx.get();
    }
    heif_image_handle* rawHandle = nullptr;
    Check(heif_context_encode_image(context.get(), image.get(), encoder.get(), options.get(), &rawHandle),
          "HEIF encoding");
    const Handle handle(rawHandle);
    // Only a picture whose longer side exceeds kHeifThumbnailSide gets a thumbnail; at exactly
    // that size or below, the picture is already as small as one.
    if (writing.thumbnail && std::max(picture.width, picture.height) > kHeifThumbnailSide) {
        Check(heif_context_encode_thumbnail(context.get(), image.get(), handle.get(), encoder.get(), options.get(),
                                            kHeifThumbnailSide, nullptr),
              "HEIF thumbnail");
    }
    if (!writing.exif.empty()) {
        // The item as stored: a 32-bit count of bytes before the TIFF structure (none), then the
        // block as it is (libheif's own call would look for a TIFF header inside a block that has
        // none at its start, and move it).
        std::vector<uint8_t> item = {0, 0, 0, 0};
        // ReadMetadata undoes this: it reads a count of 0 and takes the bytes from offset 4, which
        // gives back the same block.
        item.insert(item.end(), writing.exif.begin(), writing.exif.end());
        Check(heif_context_add_generic_metadata(context.get(), handle.get(), item.data(),
                                                static_cast<int>(item.size()), "Exif", nullptr),
              "HEIF EXIF");
    }
    if (!writing.xmp.empty()) {
        Check(heif_context_add_XMP_metadata(context.get(), handle.get(), writing.xmp.data(),
                                            static_cast<int>(writing.xmp.size())),
              "HEIF XMP");
    }
    // Each item is written under its own type. An empty content type is passed as null, meaning
    // that there is none, instead of as an empty string.
    for (const HeifItem& item : writing.items) {
        Check(heif_context_add_generic_metadata(context.get(), handle.get(), item.data.data(),
                                                static_cast<int>(item.data.size()), item.type.c_str(),
                                                item.contentType.empty() ? nullptr : item.contentType.c_str()),
              "HEIF metadata");
    }
    std::vector<uint8_t> out;
    heif_writer writer{};
    writer.writer_api_version = 1;
    writer.write = AppendBytes;
    // Passes the address of out as the user data that AppendBytes casts back to a vector, so the
    // two types must stay the same.
    Check(heif_context_write(context.get(), &writer, &out), "HEIF writing");
    return out;
}

}  // namespace redeye_tool
