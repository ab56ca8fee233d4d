// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// HEIF files for the tests, written with libheif directly: a picture stored
// turned with the rotation and mirroring properties that show it upright (as
// a phone stores a portrait), with an EXIF block of the test's choosing.
#ifndef REDEYE_TESTS_PHOTO_FORMAT_HEIF_FIXTURES_H
#define REDEYE_TESTS_PHOTO_FORMAT_HEIF_FIXTURES_H

#include <libheif/heif.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "photo/format/image_io.h"

namespace redeye_tool {

// stored, encoded at quality with the transforms of orientation (1..8, the
// EXIF tag's numbering) and exif (a TIFF block; empty: none).
inline std::vector<uint8_t> HeifFileTurned(const RgbImage& stored, int orientation, const std::vector<uint8_t>& exif,
                                           bool avif = false, int quality = 90)
{
    const auto check = [](heif_error e) {
        if (e.code != heif_error_Ok) {
            throw std::runtime_error(e.message);
        }
    };
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    check(heif_context_get_encoder_for_format(context, avif ? heif_compression_AV1 : heif_compression_HEVC,
                                              &encoder));
    check(heif_encoder_set_lossy_quality(encoder, quality));
    heif_image* image = nullptr;
    check(heif_image_create(stored.width, stored.height, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image));
    check(heif_image_add_plane(image, heif_channel_interleaved, stored.width, stored.height, 8));
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    for (int y = 0; y < stored.height; ++y) {
        std::memcpy(plane + static_cast<size_t>(y) * static_cast<size_t>(stride), stored.At(0, y),
                    static_cast<size_t>(stored.width) * 3);
    }
    heif_encoding_options* options = heif_encoding_options_alloc();
    options->image_orientation = static_cast<heif_orientation>(orientation);
    heif_image_handle* handle = nullptr;
    check(heif_context_encode_image(context, image, encoder, options, &handle));
    if (!exif.empty()) {
        check(heif_context_add_exif_metadata(context, handle, exif.data(), static_cast<int>(exif.size())));
    }
    std::vector<uint8_t> out;
    heif_writer writer{};
    writer.writer_api_version = 1;
    writer.write = [](heif_context*, const void* data, size_t size, void* userdata) {
        auto* bytes = static_cast<std::vector<uint8_t>*>(userdata);
        bytes->insert(bytes->end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
        return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
    };
    check(heif_context_write(context, &writer, &out));
    heif_image_handle_release(handle);
    heif_encoding_options_free(options);
    heif_image_release(image);
    heif_encoder_release(encoder);
    heif_context_free(context);
    return out;
}

}  // namespace redeye_tool

#endif
