// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// Block-exact JPEG rewriting: only the 8 x 8 blocks whose samples changed are re-encoded (jpeg_blocks.h).
#include "photo/format/jpeg_blocks.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <type_traits>

#include "photo/base/frame_limits.h"
#include "photo/base/tool_error.h"
#include "photo/format/jpeg_common.h"

namespace redeye_tool {

namespace {

constexpr int kBlock = DCTSIZE;  // 8
constexpr int kBlockArea = DCTSIZE2;
constexpr int kMaxComponents = 3;
constexpr int kNeutralChroma = 128;

static_assert(std::is_same<JCOEF, int16_t>::value, "libjpeg coefficients are 16-bit");
static_assert(std::is_same<UINT16, uint16_t>::value, "libjpeg quantisation steps are 16-bit");

// ---- Decoding the components -----------------------------------------------

struct PlaneState {
    JpegErrors errors;
    jpeg_decompress_struct decoder;
    JpegPlanes planes;
    std::vector<JSAMPROW> rows[kMaxComponents];
    JSAMPARRAY rowArrays[kMaxComponents] = {};
    std::string refusal;
};

std::string SamplingText(const jpeg_decompress_struct& d)
{
    std::string text;
    const char* names[kMaxComponents] = {"Y", "Cb", "Cr"};
    for (int c = 0; c < d.num_components && c < kMaxComponents; ++c) {
        text += std::string(c == 0 ? "" : ", ") + names[c] + " " + std::to_string(d.comp_info[c].h_samp_factor) +
                "x" + std::to_string(d.comp_info[c].v_samp_factor);
    }
    return text;
}

// A component the frame can be built from: luma at full resolution, chroma
// at full or half resolution each way.
bool SupportedStep(int maxFactor, int factor, int& step)
{
    if (factor <= 0 || maxFactor % factor != 0) {
        return false;
    }
    step = maxFactor / factor;
    return step == 1 || step == 2;
}

}  // namespace

std::string BlockWayRefusal(const jpeg_decompress_struct& d)
{
    if (d.jpeg_color_space == JCS_CMYK || d.jpeg_color_space == JCS_YCCK) {
        return "CMYK JPEG files are not supported";
    }
    if (d.jpeg_color_space == JCS_RGB) {
        return "an RGB JPEG (Adobe transform 0) has no YCbCr chroma to correct block by block; use --reencode";
    }
    if (d.jpeg_color_space != JCS_YCbCr && d.jpeg_color_space != JCS_GRAYSCALE) {
        return "a JPEG with " + std::to_string(d.num_components) + " components in an unknown colour space is not "
               "supported";
    }
    if (d.image_width > kMaxFrameSide || d.image_height > kMaxFrameSide) {
        return TooLargeText(d.image_width, d.image_height);
    }
    for (int c = 0; c < d.num_components; ++c) {
        int xStep = 0;
        int yStep = 0;
        const bool ok = SupportedStep(d.max_h_samp_factor, d.comp_info[c].h_samp_factor, xStep) &&
                        SupportedStep(d.max_v_samp_factor, d.comp_info[c].v_samp_factor, yStep) &&
                        (c != 0 || (xStep == 1 && yStep == 1));
        if (!ok) {
            return "chroma sampling " + SamplingText(d) + " is not supported block by block; use --reencode";
        }
    }
    return "";
}

namespace {

void LayOutComponents(PlaneState* state)
{
    const jpeg_decompress_struct& d = state->decoder;
    JpegPlanes& planes = state->planes;
    planes.width = static_cast<int>(d.image_width);
    planes.height = static_cast<int>(d.image_height);
    planes.progressive = d.progressive_mode != FALSE;
    planes.arithmetic = d.arith_code != FALSE;
    planes.restartInterval = d.restart_interval;
    planes.components.resize(static_cast<size_t>(d.num_components));
    for (int c = 0; c < d.num_components; ++c) {
        const jpeg_component_info& info = d.comp_info[c];
        JpegComponent& comp = planes.components[static_cast<size_t>(c)];
        comp.hSamp = info.h_samp_factor;
        comp.vSamp = info.v_samp_factor;
        comp.xStep = d.max_h_samp_factor / info.h_samp_factor;
        comp.yStep = d.max_v_samp_factor / info.v_samp_factor;
        comp.width = static_cast<int>(info.downsampled_width);
        comp.height = static_cast<int>(info.downsampled_height);
        comp.blocksWide = static_cast<int>(info.width_in_blocks);
        comp.blocksHigh = static_cast<int>(info.height_in_blocks);
        // Room for whole MCUs: the decoder fills whole blocks of every iMCU row.
        const int mcuBlocksWide = (comp.blocksWide + comp.hSamp - 1) / comp.hSamp * comp.hSamp;
        comp.stride = mcuBlocksWide * kBlock;
        const size_t rows = static_cast<size_t>(d.total_iMCU_rows) * static_cast<size_t>(comp.vSamp) * kBlock;
        comp.samples.assign(rows * static_cast<size_t>(comp.stride), 0);
        state->rows[c].resize(static_cast<size_t>(comp.vSamp) * kBlock);
        state->rowArrays[c] = state->rows[c].data();
    }
}

// Points each component's row pointers at the sample rows of one iMCU row.
void AimRows(PlaneState* state, JDIMENSION iMcuRow)
{
    for (size_t c = 0; c < state->planes.components.size(); ++c) {
        JpegComponent& comp = state->planes.components[c];
        const size_t first = static_cast<size_t>(iMcuRow) * static_cast<size_t>(comp.vSamp) * kBlock;
        for (size_t k = 0; k < state->rows[c].size(); ++k) {
            state->rows[c][k] = &comp.samples[(first + k) * static_cast<size_t>(comp.stride)];
        }
    }
}

int DecodePlanesRows(PlaneState* state)
{
    j_decompress_ptr decoder = &state->decoder;
    if (setjmp(state->errors.jump)) {
        return -1;
    }
    jpeg_mem_src(decoder, state->errors.pInput->data(), static_cast<unsigned long>(state->errors.pInput->size()));
    jpeg_read_header(decoder, TRUE);
    state->refusal = BlockWayRefusal(*decoder);
    if (!state->refusal.empty()) {
        SetJpegFailure(state->errors, decoder, state->refusal);
        return -1;
    }
    decoder->raw_data_out = TRUE;
    jpeg_start_decompress(decoder);
    LayOutComponents(state);
    const JDIMENSION rowsPerCall = static_cast<JDIMENSION>(decoder->max_v_samp_factor) * kBlock;
    while (decoder->output_scanline < decoder->output_height) {
        AimRows(state, decoder->output_scanline / rowsPerCall);
        jpeg_read_raw_data(decoder, state->rowArrays, rowsPerCall);
    }
    jpeg_finish_decompress(decoder);
    return 0;
}

// ---- Between the components and the frame ----------------------------------

uint8_t Clamp(int v)
{
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

struct SampleList {
    int count = 0;
    int x[4];
    int y[4];
};

// The distinct samples of comp that the image pixels of Cb/Cr pair (i, j) come from.
SampleList PairSamples(const JpegComponent& comp, int i, int j, int width, int height)
{
    SampleList list;
    for (int py = 2 * j; py < 2 * j + 2 && py < height; ++py) {
        for (int px = 2 * i; px < 2 * i + 2 && px < width; ++px) {
            const int sx = px / comp.xStep;
            const int sy = py / comp.yStep;
            bool seen = false;
            for (int k = 0; k < list.count; ++k) {
                seen = seen || (list.x[k] == sx && list.y[k] == sy);
            }
            if (!seen) {
                list.x[list.count] = sx;
                list.y[list.count] = sy;
                ++list.count;
            }
        }
    }
    return list;
}

uint8_t MeanOf(const JpegComponent& comp, const SampleList& list)
{
    int sum = 0;
    for (int k = 0; k < list.count; ++k) {
        sum += comp.At(list.x[k], list.y[k]);
    }
    return static_cast<uint8_t>((sum + list.count / 2) / list.count);
}

// ---- Rewriting the blocks --------------------------------------------------

struct RewriteState {
    JpegErrors errors;
    jpeg_decompress_struct decoder;
    jpeg_compress_struct encoder;
    unsigned char* pOutBuffer = nullptr;
    unsigned long outSize = 0;
    const JpegPlanes* pBefore = nullptr;
    const JpegPlanes* pAfter = nullptr;
    const std::vector<uint8_t>* pSource = nullptr;  // the file, or its sequential copy
    Requantising requantising = Requantising::Nearest;
    BlockCounts counts;
    bool encoderCreated = false;
    // The last marker saved before the first scan (none: no marker there).
    jpeg_saved_marker_ptr pLastHeaderMarker = nullptr;
};

// True when the planes describe the file's components block for block.
bool PlanesMatch(const jpeg_decompress_struct& d, const JpegPlanes& planes)
{
    if (static_cast<size_t>(d.num_components) != planes.components.size()) {
        return false;
    }
    for (int c = 0; c < d.num_components; ++c) {
        const JpegComponent& comp = planes.components[static_cast<size_t>(c)];
        if (static_cast<int>(d.comp_info[c].width_in_blocks) != comp.blocksWide ||
            static_cast<int>(d.comp_info[c].height_in_blocks) != comp.blocksHigh) {
            return false;
        }
    }
    return true;
}

void RequantiseChangedBlocks(RewriteState* state, jvirt_barray_ptr* coefficients)
{
    j_decompress_ptr decoder = &state->decoder;
    for (int c = 0; c < decoder->num_components; ++c) {
        const JpegComponent& before = state->pBefore->components[static_cast<size_t>(c)];
        const JpegComponent& after = state->pAfter->components[static_cast<size_t>(c)];
        const JQUANT_TBL* table = ComponentQuantTable(*decoder, c);
        if (table == nullptr) {
            ERREXIT1(decoder, JERR_NO_QUANT_TABLE, decoder->comp_info[c].quant_tbl_no);
        }
        const uint16_t* quant = table->quantval;
        state->counts.total[static_cast<size_t>(c)] = before.blocksWide * before.blocksHigh;
        for (int by = 0; by < before.blocksHigh; ++by) {
            JBLOCKARRAY row = nullptr;
            for (int bx = 0; bx < before.blocksWide; ++bx) {
                if (!BlockDiffers(before, after, bx, by)) {
                    continue;
                }
                if (row == nullptr) {
                    row = (*decoder->mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(decoder),
                                                              coefficients[c], static_cast<JDIMENSION>(by), 1, TRUE);
                }
                const size_t at = static_cast<size_t>(by * kBlock) * after.stride + static_cast<size_t>(bx * kBlock);
                if (state->requantising == Requantising::KeepingUnchanged) {
                    QuantisedDctKeepingUnchanged(&after.samples[at], &before.samples[at], after.stride, quant,
                                                 c == 0 ? kLumaLeeway : kChromaLeeway, row[0][bx]);
                } else {
                    QuantisedDct(&after.samples[at], after.stride, quant, row[0][bx]);
                }
                ++state->counts.changed[static_cast<size_t>(c)];
            }
        }
    }
}

// libjpeg's arithmetic encoder writes any coefficient, but its decoder takes
// magnitudes (and DC differences) only up to 2^15 and reads the rest of the
// scan as zero: a damaged file whose decoded coefficients lie far beyond what
// 8-bit samples give would be written back unreadable from such a block on.
// The Huffman encoders refuse these values themselves ("DCT coefficient out
// of range"), and so does this check for arithmetic coding: with every value
// within +-16383, every difference is within 2^15.
constexpr int kMaxArithmeticCoefficient = 16383;

void CheckArithmeticRange(j_decompress_ptr decoder, jvirt_barray_ptr* coefficients)
{
    for (int c = 0; c < decoder->num_components; ++c) {
        const jpeg_component_info& info = decoder->comp_info[c];
        for (JDIMENSION by = 0; by < info.height_in_blocks; ++by) {
            JBLOCKARRAY row = (*decoder->mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(decoder),
                                                                  coefficients[c], by, 1, FALSE);
            for (JDIMENSION bx = 0; bx < info.width_in_blocks; ++bx) {
                for (int k = 0; k < kBlockArea; ++k) {
                    if (std::abs(row[0][bx][k]) > kMaxArithmeticCoefficient) {
                        ERREXIT(decoder, JERR_BAD_DCT_COEF);
                    }
                }
            }
        }
    }
}

// Scans name their components by ID. A damaged file may give two components
// one ID, and its decoder then reads every scan of that ID into the first of
// them: written with the IDs as they are, the file would have the second
// component's coefficients read into the first. Each repeated ID becomes one
// that no component has.
void MakeComponentIdsUnique(j_compress_ptr encoder)
{
    const auto used = [encoder](int id) {
        for (int c = 0; c < encoder->num_components; ++c) {
            if (encoder->comp_info[c].component_id == id) {
                return true;
            }
        }
        return false;
    };
    for (int c = 1; c < encoder->num_components; ++c) {
        for (int earlier = 0; earlier < c; ++earlier) {
            if (encoder->comp_info[c].component_id == encoder->comp_info[earlier].component_id) {
                int id = 0;
                while (used(id)) {
                    ++id;
                }
                encoder->comp_info[c].component_id = id;
                break;
            }
        }
    }
}

// The saved markers, every one as it was and in its place. The encoder writes
// no JFIF or Adobe marker of its own (see RewriteRows), so a file without them
// gains none, and a file's own JFIF marker keeps its version, density and any
// extension bytes. The markers before the first scan are the ones that told
// the decoder the colour space, and they are all written back; a JFIF or Adobe
// marker found between scans is left out, since written ahead of the frame it
// could change what a decoder takes the components to be.
void CopyMarkers(RewriteState* state)
{
    bool beforeFirstScan = state->pLastHeaderMarker != nullptr;
    for (jpeg_saved_marker_ptr marker = state->decoder.marker_list; marker != nullptr; marker = marker->next) {
        if (beforeFirstScan || !IsJfifOrAdobe(marker)) {
            jpeg_write_marker(&state->encoder, marker->marker, marker->data, marker->data_length);
        }
        if (marker == state->pLastHeaderMarker) {
            beforeFirstScan = false;
        }
    }
}

int RewriteRows(RewriteState* state)
{
    j_decompress_ptr decoder = &state->decoder;
    j_compress_ptr encoder = &state->encoder;
    if (setjmp(state->errors.jump)) {
        return -1;
    }
    jpeg_mem_src(decoder, state->pSource->data(), static_cast<unsigned long>(state->pSource->size()));
    SaveJpegMarkers(decoder);
    jpeg_read_header(decoder, TRUE);
    for (jpeg_saved_marker_ptr marker = decoder->marker_list; marker != nullptr; marker = marker->next) {
        state->pLastHeaderMarker = marker;
    }
    if (!PlanesMatch(*decoder, *state->pBefore) || !PlanesMatch(*decoder, *state->pAfter)) {
        SetJpegFailure(state->errors, decoder, "the decoded components do not match the file");
        return -1;
    }
    jvirt_barray_ptr* coefficients = jpeg_read_coefficients(decoder);
    RequantiseChangedBlocks(state, coefficients);
    // Read from a sequential copy, the file's coding is the one its planes were read with.
    const bool fromCopy = state->pSource != state->errors.pInput;
    const bool arithmetic = fromCopy ? state->pBefore->arithmetic : decoder->arith_code != FALSE;
    const bool progressive = fromCopy ? state->pBefore->progressive : decoder->progressive_mode != FALSE;
    if (arithmetic) {
        CheckArithmeticRange(decoder, coefficients);
    }

    jpeg_create_compress(encoder);
    state->encoderCreated = true;
    jpeg_mem_dest(encoder, &state->pOutBuffer, &state->outSize);
    jpeg_copy_critical_parameters(decoder, encoder);
    encoder->write_JFIF_header = FALSE;
    encoder->write_Adobe_marker = FALSE;
    MakeComponentIdsUnique(encoder);
    encoder->restart_interval = fromCopy ? state->pBefore->restartInterval : decoder->restart_interval;
    encoder->arith_code = arithmetic ? TRUE : FALSE;
    encoder->optimize_coding = arithmetic ? FALSE : TRUE;
    if (progressive) {
        jpeg_simple_progression(encoder);
    }
    jpeg_write_coefficients(encoder, coefficients);
    CopyMarkers(state);
    jpeg_finish_compress(encoder);
    jpeg_finish_decompress(decoder);
    return 0;
}

}  // namespace

bool BlockDiffers(const JpegComponent& before, const JpegComponent& after, int bx, int by)
{
    for (int y = by * kBlock; y < (by + 1) * kBlock; ++y) {
        for (int x = bx * kBlock; x < (bx + 1) * kBlock; ++x) {
            if (before.At(x, y) != after.At(x, y)) {
                return true;
            }
        }
    }
    return false;
}

JpegPlanes DecodeJpegPlanes(const std::vector<uint8_t>& data, std::vector<std::string>* warnings)
{
    auto state = std::make_unique<PlaneState>();
    state->errors.pInput = &data;
    state->errors.pWarnings = warnings;
    InstallJpegErrors(state->errors, reinterpret_cast<j_common_ptr>(&state->decoder));
    jpeg_create_decompress(&state->decoder);
    WatchJpegScans(state->errors, &state->decoder);
    const int ret = DecodePlanesRows(state.get());
    jpeg_destroy_decompress(&state->decoder);
    if (ret != 0) {
        throw ToolError(JpegFailureText(state->errors));
    }
    return std::move(state->planes);
}

// The NV12 chroma of pair (i, j): the mean of the samples its pixels come
// from. With both steps 2 (4:2:0) that is one sample, read directly.
uint8_t PairValue(const JpegComponent& comp, int i, int j, int width, int height)
{
    if (comp.xStep == 2 && comp.yStep == 2) {
        return comp.At(i, j);
    }
    return MeanOf(comp, PairSamples(comp, i, j, width, height));
}

Nv12Frame Nv12FromPlanes(const JpegPlanes& planes)
{
    const uint32_t width = static_cast<uint32_t>(planes.width);
    const uint32_t height = static_cast<uint32_t>(planes.height);
    const uint32_t evenWidth = (width + 1u) & ~1u;
    Nv12Frame frame = MakeNv12Frame({evenWidth, height, evenWidth});
    const JpegComponent& luma = planes.components[0];
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* row = &frame.bytes[frame.LumaOffset(0, y)];
        std::memcpy(row, &luma.samples[static_cast<size_t>(y) * luma.stride], width);
        if (evenWidth > width) {
            row[width] = row[width - 1];
        }
    }
    for (uint32_t y = 0; y < height; y += 2) {
        uint8_t* chroma = &frame.bytes[frame.ChromaOffset(0, y)];
        for (uint32_t x = 0; x < evenWidth; x += 2, chroma += 2) {
            for (int c = 1; c <= 2; ++c) {
                uint8_t value = kNeutralChroma;
                if (!planes.Greyscale()) {
                    value = PairValue(planes.components[static_cast<size_t>(c)], static_cast<int>(x / 2),
                                      static_cast<int>(y / 2), planes.width, planes.height);
                }
                chroma[c - 1] = value;
            }
        }
    }
    return frame;
}

void ApplyFrameChanges(const Nv12Frame& before, const Nv12Frame& after, JpegPlanes& planes)
{
    JpegComponent& luma = planes.components[0];
    for (int y = 0; y < planes.height; ++y) {
        for (int x = 0; x < planes.width; ++x) {
            const size_t at = after.LumaOffset(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
            if (before.bytes[at] != after.bytes[at]) {
                luma.At(x, y) = after.bytes[at];
            }
        }
    }
    if (planes.Greyscale()) {
        return;
    }
    for (int y = 0; y < planes.height; y += 2) {
        for (int x = 0; x < planes.width; x += 2) {
            const size_t at = after.ChromaOffset(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
            for (int c = 1; c <= 2; ++c) {
                const size_t byte = at + static_cast<size_t>(c - 1);
                const int delta = after.bytes[byte] - before.bytes[byte];
                if (delta == 0) {
                    continue;
                }
                JpegComponent& comp = planes.components[static_cast<size_t>(c)];
                const SampleList list = PairSamples(comp, x / 2, y / 2, planes.width, planes.height);
                for (int k = 0; k < list.count; ++k) {
                    uint8_t& sample = comp.At(list.x[k], list.y[k]);
                    sample = Clamp(sample + delta);
                }
            }
        }
    }
}

std::vector<uint8_t> RewriteJpegBlocks(const std::vector<uint8_t>& original, const JpegPlanes& before,
                                       const JpegPlanes& after, BlockCounts* pCounts, Requantising requantising,
                                       const std::vector<uint8_t>* pSequentialCopy)
{
    auto state = std::make_unique<RewriteState>();
    state->errors.pInput = &original;
    state->pSource = pSequentialCopy != nullptr && !pSequentialCopy->empty() ? pSequentialCopy : &original;
    state->pBefore = &before;
    state->pAfter = &after;
    state->requantising = requantising;
    state->counts.changed.assign(before.components.size(), 0);
    state->counts.total.assign(before.components.size(), 0);
    InstallJpegErrors(state->errors, reinterpret_cast<j_common_ptr>(&state->decoder));
    jpeg_create_decompress(&state->decoder);
    WatchJpegScans(state->errors, &state->decoder);
    state->encoder.err = &state->errors.manager;
    const int ret = RewriteRows(state.get());
    std::vector<uint8_t> out;
    if (ret == 0) {
        out.assign(state->pOutBuffer, state->pOutBuffer + state->outSize);
    }
    if (state->encoderCreated) {
        jpeg_destroy_compress(&state->encoder);
    }
    jpeg_destroy_decompress(&state->decoder);
    std::free(state->pOutBuffer);
    if (ret != 0) {
        throw ToolError(JpegFailureText(state->errors));
    }
    if (pCounts != nullptr) {
        *pCounts = state->counts;
    }
    return out;
}

namespace {

// basis[u][x] = C(u) / 2 * cos((2x + 1) u pi / 16): orthonormal, so the 2D
// transform is its product over both axes and the inverse its transpose.
const std::array<double, kBlockArea>& DctBasis()
{
    static const std::array<double, kBlockArea> kBasis = [] {
        std::array<double, kBlockArea> basis{};
        const double pi = std::acos(-1.0);
        for (int u = 0; u < kBlock; ++u) {
            const double scale = (u == 0 ? std::sqrt(0.5) : 1.0) / 2.0;
            for (int x = 0; x < kBlock; ++x) {
                basis[static_cast<size_t>(u * kBlock + x)] = scale * std::cos((2 * x + 1) * u * pi / 16.0);
            }
        }
        return basis;
    }();
    return kBasis;
}

// Careful re-quantising: how much a changed sample's error counts against an
// unchanged one's; the least gain a step must bring, and the most sweeps over
// the coefficients.
constexpr double kChangedSampleWeight = 0.1;
constexpr double kLeastGain = 1e-9;
constexpr double kUnbounded = 1e9;
constexpr int kKeepingSweeps = 4;

}  // namespace

void QuantisedDct(const uint8_t* pSamples, int stride, const uint16_t* pQuant, int16_t* pCoefficients)
{
    const std::array<double, kBlockArea>& kBasis = DctBasis();
    double rows[kBlockArea];  // each row transformed across: rows[y][u]
    for (int y = 0; y < kBlock; ++y) {
        for (int u = 0; u < kBlock; ++u) {
            double sum = 0.0;
            for (int x = 0; x < kBlock; ++x) {
                sum += kBasis[static_cast<size_t>(u * kBlock + x)] * (pSamples[y * stride + x] - 128.0);
            }
            rows[y * kBlock + u] = sum;
        }
    }
    for (int v = 0; v < kBlock; ++v) {
        for (int u = 0; u < kBlock; ++u) {
            double sum = 0.0;
            for (int y = 0; y < kBlock; ++y) {
                sum += kBasis[static_cast<size_t>(v * kBlock + y)] * rows[y * kBlock + u];
            }
            const int at = v * kBlock + u;
            // A zero step (a damaged table libjpeg still takes) scales any coefficient to zero.
            pCoefficients[at] = pQuant[at] == 0 ? 0 : static_cast<int16_t>(std::lround(sum / pQuant[at]));
        }
    }
}

void QuantisedDctKeepingUnchanged(const uint8_t* pAfter, const uint8_t* pBefore, int stride, const uint16_t* pQuant,
                                  const Leeway& leeway, int16_t* pCoefficients)
{
    const std::array<double, kBlockArea>& basis = DctBasis();
    // What one step of coefficient (u, v) adds to sample (x, y): B[v][y] B[u][x] q.
    const auto basisAt = [&basis](int u, int v, int x, int y) {
        return basis[static_cast<size_t>(v * kBlock + y)] * basis[static_cast<size_t>(u * kBlock + x)];
    };
    QuantisedDct(pAfter, stride, pQuant, pCoefficients);
    // The error of each decoded sample against after, kept up to date as coefficients move.
    double error[kBlockArea];
    double weight[kBlockArea];
    double low[kBlockArea];  // the error each sample may take: a changed one's bounded, an unchanged one's not
    double high[kBlockArea];
    for (int y = 0; y < kBlock; ++y) {
        for (int x = 0; x < kBlock; ++x) {
            double decoded = 0.0;
            for (int k = 0; k < kBlockArea; ++k) {
                decoded += basisAt(k % kBlock, k / kBlock, x, y) * pCoefficients[k] * pQuant[k];
            }
            const int i = y * kBlock + x;
            error[i] = decoded - (pAfter[y * stride + x] - 128.0);
            const bool changed = pAfter[y * stride + x] != pBefore[y * stride + x];
            weight[i] = changed ? kChangedSampleWeight : 1.0;
            const double against = std::max(std::abs(error[i]), leeway.against);
            const bool down = pAfter[y * stride + x] < pBefore[y * stride + x];
            low[i] = changed ? -(down ? against + leeway.along : against) : -kUnbounded;
            high[i] = changed ? (down ? against : against + leeway.along) : kUnbounded;
        }
    }
    for (int sweep = 0; sweep < kKeepingSweeps; ++sweep) {
        bool moved = false;
        for (int k = 0; k < kBlockArea; ++k) {
            if (pQuant[k] == 0) {
                continue;
            }
            for (const int step : {-1, 1}) {
                double gain = 0.0;  // the weighted squared error before the step, less after it
                bool within = true;
                for (int i = 0; i < kBlockArea; ++i) {
                    const double e = error[i] + basisAt(k % kBlock, k / kBlock, i % kBlock, i / kBlock) * step * pQuant[k];
                    gain += weight[i] * (error[i] * error[i] - e * e);
                    within = within && e >= low[i] && e <= high[i];
                }
                if (gain > kLeastGain && within) {
                    pCoefficients[k] = static_cast<int16_t>(pCoefficients[k] + step);
                    for (int i = 0; i < kBlockArea; ++i) {
                        error[i] += basisAt(k % kBlock, k / kBlock, i % kBlock, i / kBlock) * step * pQuant[k];
                    }
                    moved = true;
                    break;
                }
            }
        }
        if (!moved) {
            break;
        }
    }
}

}  // namespace redeye_tool
