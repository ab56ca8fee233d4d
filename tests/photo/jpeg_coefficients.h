// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// A JPEG file's quantised DCT coefficients, block by block, with what frames
// them (size, sampling, quantisation tables, coding, markers): what the block
// path promises to keep is checked on these, in the tests and the fuzzer; and
// a file written back with other coefficients, for damaged files.
#ifndef REDEYE_TESTS_TOOLS_JPEG_COEFFICIENTS_H
#define REDEYE_TESTS_TOOLS_JPEG_COEFFICIENTS_H

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "photo/format/jpeg_common.h"
#include "photo/correct/correction_note.h"

namespace redeye_tool {

struct Coefficients {
    int width = 0;
    int height = 0;
    unsigned restartInterval = 0;
    bool progressive = false;
    bool arithmetic = false;
    struct Component {
        int hSamp = 0;
        int vSamp = 0;
        int blocksWide = 0;
        int blocksHigh = 0;
        std::vector<uint16_t> quant;  // natural order (empty when the file defines none)
        std::vector<JCOEF> blocks;    // 64 a block in natural order, blocks row by row

        const JCOEF* Block(int bx, int by) const { return &blocks[(static_cast<size_t>(by) * blocksWide + bx) * 64]; }
    };
    std::vector<Component> components;
    std::vector<std::pair<int, std::vector<uint8_t>>> markers;  // APPn and COM, in file order
};

using JpegMarkers = std::vector<std::pair<int, std::vector<uint8_t>>>;

// The markers with the note of the corrected eyes (correction_note.h) taken
// out; notes counts them. A corrected file holds one, as a COM right after its
// APP0 and APP1 markers: notePlaced says whether it stands there.
inline JpegMarkers WithoutCorrectionNotes(const JpegMarkers& markers, int& notes, bool* notePlaced = nullptr)
{
    const std::string prefix = kCorrectionNotePrefix;
    JpegMarkers kept;
    notes = 0;
    bool placed = false;
    for (size_t i = 0; i < markers.size(); ++i) {
        const std::vector<uint8_t>& data = markers[i].second;
        if (markers[i].first == 0xFE && data.size() >= prefix.size() &&
            std::equal(prefix.begin(), prefix.end(), data.begin())) {
            ++notes;
            placed = std::all_of(markers.begin(), markers.begin() + static_cast<long>(i),
                                 [](const auto& m) { return m.first == 0xE0 || m.first == 0xE1; }) &&
                     (i + 1 == markers.size() || (markers[i + 1].first != 0xE0 && markers[i + 1].first != 0xE1));
        } else {
            kept.push_back(markers[i]);
        }
    }
    if (notePlaced != nullptr) {
        *notePlaced = placed;
    }
    return kept;
}

namespace detail {

struct CoefficientReadState {
    JpegErrors errors;
    jpeg_decompress_struct decoder;
    Coefficients result;
};

inline int ReadCoefficientRows(CoefficientReadState* state)
{
    j_decompress_ptr d = &state->decoder;
    if (setjmp(state->errors.jump)) {
        return -1;
    }
    jpeg_mem_src(d, state->errors.pInput->data(), static_cast<unsigned long>(state->errors.pInput->size()));
    SaveJpegMarkers(d);
    jpeg_read_header(d, TRUE);
    jvirt_barray_ptr* arrays = jpeg_read_coefficients(d);
    Coefficients& r = state->result;
    r.width = static_cast<int>(d->image_width);
    r.height = static_cast<int>(d->image_height);
    r.restartInterval = d->restart_interval;
    r.progressive = d->progressive_mode != FALSE;
    r.arithmetic = d->arith_code != FALSE;
    r.components.resize(static_cast<size_t>(d->num_components));
    for (int c = 0; c < d->num_components; ++c) {
        Coefficients::Component& comp = r.components[static_cast<size_t>(c)];
        const jpeg_component_info& info = d->comp_info[c];
        comp.hSamp = info.h_samp_factor;
        comp.vSamp = info.v_samp_factor;
        comp.blocksWide = static_cast<int>(info.width_in_blocks);
        comp.blocksHigh = static_cast<int>(info.height_in_blocks);
        const JQUANT_TBL* table = ComponentQuantTable(*d, c);
        if (table != nullptr) {
            comp.quant.assign(table->quantval, table->quantval + 64);
        }
        comp.blocks.resize(static_cast<size_t>(comp.blocksWide) * comp.blocksHigh * 64);
        for (int by = 0; by < comp.blocksHigh; ++by) {
            JBLOCKARRAY row = (*d->mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(d), arrays[c],
                                                            static_cast<JDIMENSION>(by), 1, FALSE);
            for (int bx = 0; bx < comp.blocksWide; ++bx) {
                std::copy(row[0][bx], row[0][bx] + 64, &comp.blocks[(static_cast<size_t>(by) * comp.blocksWide + bx) * 64]);
            }
        }
    }
    for (jpeg_saved_marker_ptr m = d->marker_list; m != nullptr; m = m->next) {
        r.markers.emplace_back(m->marker, std::vector<uint8_t>(m->data, m->data + m->data_length));
    }
    jpeg_finish_decompress(d);
    return 0;
}

}  // namespace detail

// Reads file's coefficients into out; on failure returns false with the
// decoder's "byte N: reason" in error.
inline bool ReadJpegCoefficients(const std::vector<uint8_t>& file, Coefficients& out, std::string& error)
{
    auto state = std::make_unique<detail::CoefficientReadState>();
    state->errors.pInput = &file;
    InstallJpegErrors(state->errors, reinterpret_cast<j_common_ptr>(&state->decoder));
    jpeg_create_decompress(&state->decoder);
    const int ret = detail::ReadCoefficientRows(state.get());
    jpeg_destroy_decompress(&state->decoder);
    if (ret != 0) {
        error = JpegFailureText(state->errors);
        return false;
    }
    out = std::move(state->result);
    return true;
}

namespace detail {

struct CoefficientWriteState {
    JpegErrors errors;
    jpeg_decompress_struct decoder;
    jpeg_compress_struct encoder;
    bool encoderCreated = false;
    unsigned char* pOut = nullptr;
    unsigned long outSize = 0;
    const Coefficients* pCoefficients = nullptr;
};

inline int WriteCoefficientRows(CoefficientWriteState* state)
{
    j_decompress_ptr d = &state->decoder;
    if (setjmp(state->errors.jump)) {
        return -1;
    }
    jpeg_mem_src(d, state->errors.pInput->data(), static_cast<unsigned long>(state->errors.pInput->size()));
    jpeg_read_header(d, TRUE);
    jvirt_barray_ptr* arrays = jpeg_read_coefficients(d);
    for (int c = 0; c < d->num_components; ++c) {
        const Coefficients::Component& comp = state->pCoefficients->components[static_cast<size_t>(c)];
        for (int by = 0; by < comp.blocksHigh; ++by) {
            JBLOCKARRAY row = (*d->mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(d), arrays[c],
                                                            static_cast<JDIMENSION>(by), 1, TRUE);
            for (int bx = 0; bx < comp.blocksWide; ++bx) {
                std::copy(comp.Block(bx, by), comp.Block(bx, by) + 64, row[0][bx]);
            }
        }
    }
    jpeg_create_compress(&state->encoder);
    state->encoderCreated = true;
    jpeg_mem_dest(&state->encoder, &state->pOut, &state->outSize);
    jpeg_copy_critical_parameters(d, &state->encoder);
    state->encoder.arith_code = d->arith_code;
    jpeg_write_coefficients(&state->encoder, arrays);
    jpeg_finish_compress(&state->encoder);
    jpeg_finish_decompress(d);
    return 0;
}

}  // namespace detail

// file (sequential, its coding kept) with the coefficients given in place of
// its own: coefficients come from ReadJpegCoefficients(file), changed. libjpeg
// writes whatever it is given, so this makes files its decoder cannot read.
inline bool WriteJpegCoefficients(const std::vector<uint8_t>& file, const Coefficients& coefficients,
                                  std::vector<uint8_t>& out, std::string& error)
{
    auto state = std::make_unique<detail::CoefficientWriteState>();
    state->errors.pInput = &file;
    state->pCoefficients = &coefficients;
    InstallJpegErrors(state->errors, reinterpret_cast<j_common_ptr>(&state->decoder));
    state->encoder.err = &state->errors.manager;
    jpeg_create_decompress(&state->decoder);
    const int ret = detail::WriteCoefficientRows(state.get());
    if (ret == 0) {
        out.assign(state->pOut, state->pOut + state->outSize);
    } else {
        error = JpegFailureText(state->errors);
    }
    if (state->encoderCreated) {
        jpeg_destroy_compress(&state->encoder);
    }
    jpeg_destroy_decompress(&state->decoder);
    std::free(state->pOut);
    return ret == 0;
}

}  // namespace redeye_tool

#endif
