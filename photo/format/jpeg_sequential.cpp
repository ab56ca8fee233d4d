// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// A progressive JPEG's coefficients as one sequential scan, decoded in the file's place (jpeg_sequential.h).
#include "photo/format/jpeg_sequential.h"

#include <cstdlib>
#include <memory>

#include "photo/format/jpeg_blocks.h"
#include "photo/format/jpeg_common.h"

namespace redeye_tool {

namespace {

// Reads a progressive JPEG's coefficients with libjpeg and writes the same coefficients to memory
// as a single scan. SequentialJpegCopy owns the run: it keeps both codecs, the error state and the
// output buffer in one heap block, hands that to WriteCopy and destroys the codecs afterwards,
// whatever the result. WriteCopy holds the setjmp, so a libjpeg error inside it ends as -1. The
// coefficient arrays belong to the decoder, which therefore has to stay alive until the encoder
// has finished.
struct CopyState {
    JpegErrors errors;
    jpeg_decompress_struct decoder;
    jpeg_compress_struct encoder;
    bool encoderCreated = false;
    unsigned char* pOutBuffer = nullptr;
    unsigned long outSize = 0;
    std::vector<std::string> warnings;
};

// Whether every coefficient of every component is fully coded: libjpeg
// smooths nothing then (coef_bits: the bits still to come, -1 none yet).
bool CoefficientsComplete(const jpeg_decompress_struct& d)
{
    // libjpeg sets this array up for progressive files; without it completeness cannot be shown,
    // so the answer is no.
    if (d.coef_bits == nullptr) {
        return false;
    }
    for (int c = 0; c < d.num_components; ++c) {
        for (int k = 0; k < DCTSIZE2; ++k) {
            if (d.coef_bits[c][k] != 0) {
                return false;
            }
        }
    }
    return true;
}

// A scan header names its components by ID, so with IDs 1, 2, 2 the third could not be told from
// the second; c = 2, earlier = 1 finds that pair.
bool ComponentIdsUnique(const jpeg_decompress_struct& d)
{
    for (int c = 1; c < d.num_components; ++c) {
        for (int earlier = 0; earlier < c; ++earlier) {
            if (d.comp_info[c].component_id == d.comp_info[earlier].component_id) {
                return false;
            }
        }
    }
    return true;
}

// 1: copied; 0: the file gets no copy; -1: failed.
int WriteCopy(CopyState* state)
{
    j_decompress_ptr decoder = &state->decoder;
    j_compress_ptr encoder = &state->encoder;
    if (setjmp(state->errors.jump)) {
        return -1;
    }
    jpeg_mem_src(decoder, state->errors.pInput->data(), static_cast<unsigned long>(state->errors.pInput->size()));
    SaveJpegMarkers(decoder);
    jpeg_read_header(decoder, TRUE);
    if (decoder->progressive_mode == FALSE || decoder->data_precision != BITS_IN_JSAMPLE ||
        !BlockWayRefusal(*decoder).empty() || !ComponentIdsUnique(*decoder)) {
        return 0;
    }
    jpeg_saved_marker_ptr pLastHeaderMarker = nullptr;
    // Up to here the list holds the markers ahead of the first scan. Reading the coefficients
    // appends those between scans, so the boundary is remembered now.
    for (jpeg_saved_marker_ptr marker = decoder->marker_list; marker != nullptr; marker = marker->next) {
        pLastHeaderMarker = marker;
    }
    jvirt_barray_ptr* coefficients = jpeg_read_coefficients(decoder);
    if (!CoefficientsComplete(*decoder)) {
        return 0;
    }
    jpeg_create_compress(encoder);
    state->encoderCreated = true;
    jpeg_mem_dest(encoder, &state->pOutBuffer, &state->outSize);
    jpeg_copy_critical_parameters(decoder, encoder);
    // Has to follow jpeg_copy_critical_parameters, which sets these flags. The file's own markers
    // are written from the list below instead.
    encoder->write_JFIF_header = FALSE;
    encoder->write_Adobe_marker = FALSE;
    encoder->optimize_coding = TRUE;
    jpeg_write_coefficients(encoder, coefficients);
    bool beforeFirstScan = pLastHeaderMarker != nullptr;
    for (jpeg_saved_marker_ptr marker = decoder->marker_list; marker != nullptr; marker = marker->next) {
        // With JFIF, EXIF before the first scan and Adobe, COM after it, the copy gets JFIF, EXIF,
        // COM.
        if (beforeFirstScan || !IsJfifOrAdobe(marker)) {
            jpeg_write_marker(encoder, marker->marker, marker->data, marker->data_length);
        }
        if (marker == pLastHeaderMarker) {
            beforeFirstScan = false;
        }
    }
    jpeg_finish_compress(encoder);
    // Releases the coefficient arrays, which jpeg_finish_compress still reads, so the order of
    // these two calls matters.
    jpeg_finish_decompress(decoder);
    return 1;
}

}  // namespace

std::vector<uint8_t> SequentialJpegCopy(const std::vector<uint8_t>& stream, std::vector<std::string>* warnings)
{
    auto state = std::make_unique<CopyState>();
    state->errors.pInput = &stream;
    state->errors.pWarnings = &state->warnings;
    InstallJpegErrors(state->errors, reinterpret_cast<j_common_ptr>(&state->decoder));
    jpeg_create_decompress(&state->decoder);
    WatchJpegScans(state->errors, &state->decoder);
    // The encoder shares the decoder's handlers, so its errors jump to the same setjmp in
    // WriteCopy.
    state->encoder.err = &state->errors.manager;
    const int ret = WriteCopy(state.get());
    std::vector<uint8_t> copy;
    if (ret == 1) {
        copy.assign(state->pOutBuffer, state->pOutBuffer + state->outSize);
        if (warnings != nullptr) {
            warnings->insert(warnings->end(), state->warnings.begin(), state->warnings.end());
        }
    }
    if (state->encoderCreated) {
        jpeg_destroy_compress(&state->encoder);
    }
    jpeg_destroy_decompress(&state->decoder);
    std::free(state->pOutBuffer);
    return copy;
}

}  // namespace redeye_tool
