// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// Block-exact JPEG rewriting: a YCbCr JPEG is decoded component by component
// (no colour conversion, no chroma upsampling), turned into the library's NV12
// frame, and written back by re-encoding only the 8 x 8 blocks whose samples
// changed; every other block keeps its DCT coefficients verbatim.
//
// JPEG's YCbCr is full-range BT.601, the very colour space the library works
// in, so no colour conversion happens on the way in or out. The library changes
// only chroma (unless the debug overlay draws into the frame), so usually only
// a few Cb and Cr blocks around each corrected pupil are re-encoded.
#ifndef REDEYE_PHOTO_FORMAT_JPEG_BLOCKS_H
#define REDEYE_PHOTO_FORMAT_JPEG_BLOCKS_H

#include <cstdint>
#include <string>
#include <vector>

#include "photo/format/jpeg_common.h"
#include "photo/format/nv12.h"

namespace redeye_tool {

// One component's samples as libjpeg's raw-data path decodes them.
struct JpegComponent {
    int hSamp = 1;  // sampling factors
    int vSamp = 1;
    int xStep = 1;  // image pixels per sample across: the largest hSamp / hSamp (1 or 2)
    int yStep = 1;  // image pixels per sample down (1 or 2)
    int width = 0;  // samples that cover the image: ceil(image width / xStep)
    int height = 0;
    int blocksWide = 0;  // 8 x 8 blocks that hold them
    int blocksHigh = 0;
    int stride = 0;                // bytes from one sample row to the next
    std::vector<uint8_t> samples;  // whole blocks, the decoded padding of the edge blocks included

    uint8_t& At(int x, int y) { return samples[static_cast<size_t>(y) * stride + x]; }
    uint8_t At(int x, int y) const { return samples[static_cast<size_t>(y) * stride + x]; }
};

struct JpegPlanes {
    int width = 0;  // the image
    int height = 0;
    std::vector<JpegComponent> components;  // Y, or Y, Cb, Cr
    bool progressive = false;
    bool arithmetic = false;
    unsigned restartInterval = 0;

    bool Greyscale() const { return components.size() == 1; }
};

// The reason the block way refuses a file of this header (CMYK, RGB, other
// colour spaces, a side above the limit, a sampling below), or "".
std::string BlockWayRefusal(const jpeg_decompress_struct& d);

// Decodes the components. Throws ToolError ("byte N: reason") for a damaged
// file and for what the block path cannot take: CMYK, RGB (Adobe transform 0)
// and other colour spaces, and sampling where luma is not at full resolution
// or a chroma component is subsampled by other than 1 or 2 each way.
JpegPlanes DecodeJpegPlanes(const std::vector<uint8_t>& data, std::vector<std::string>* warnings = nullptr);

// The library's frame (pitch = width, an odd width padded with a copy of the
// last column): luma straight from the Y samples; each Cb/Cr pair the rounded
// mean of the distinct component samples its 2 x 2 pixels come from: one
// sample for 4:2:0, a vertical pair for 4:2:2, a horizontal pair for 4:4:0,
// up to four for 4:4:4. A greyscale image gets neutral chroma (128).
Nv12Frame Nv12FromPlanes(const JpegPlanes& planes);

// Carries what changed between before and after (frames of Nv12FromPlanes)
// into planes: a changed luma byte is written to its Y sample; a changed Cb or
// Cr of a pair adds the pair's change to each component sample it came from
// (clamped to 0..255), so 4:2:0 samples take the new value exactly and finer
// chroma keeps its detail.
void ApplyFrameChanges(const Nv12Frame& before, const Nv12Frame& after, JpegPlanes& planes);

// Whether 8 x 8 block (bx, by) of a component holds other samples in after
// than in before: the blocks RewriteJpegBlocks re-encodes.
bool BlockDiffers(const JpegComponent& before, const JpegComponent& after, int bx, int by);

struct BlockCounts {
    std::vector<int> changed;  // per component: blocks re-encoded
    std::vector<int> total;    // per component: blocks of the image
};

// How a changed block's samples become coefficients again.
enum class Requantising {
    // Each coefficient rounded to the nearest step (QuantisedDct), as
    // libjpeg's quantiser rounds.
    Nearest,
    // QuantisedDctKeepingUnchanged: quantising spreads a changed block's
    // error over all of its samples, so a few changed pixels of a pupil shift
    // the skin and lids around them too, by up to half a step of the coarse
    // chroma tables (10 and more levels of red); this keeps the block's
    // unchanged samples nearer to what they were.
    KeepingUnchanged,
};

// Rewrites the original file: a block whose samples differ between before and
// after is re-encoded from after's samples with the file's own quantisation
// table, as requantising says; every other block's coefficients are copied.
// Quantisation tables, sampling, restart interval, progressive or arithmetic
// coding and the APPn and COM markers are kept. Throws ToolError.
// pSequentialCopy (when set and not empty): the file's coefficients as
// SequentialJpegCopy wrote them, read in place of the file's own scans; the
// coding written is then before's (progressive, arithmetic, restart interval).
std::vector<uint8_t> RewriteJpegBlocks(const std::vector<uint8_t>& original, const JpegPlanes& before,
                                       const JpegPlanes& after, BlockCounts* pCounts = nullptr,
                                       Requantising requantising = Requantising::Nearest,
                                       const std::vector<uint8_t>* pSequentialCopy = nullptr);

// The quantised coefficients of one 8 x 8 block of samples, in natural (row
// by row) order: the forward DCT of sample - 128,
//   F(u, v) = C(u) C(v) / 4 * sum over x, y of s(x, y) cos((2x + 1) u pi / 16) cos((2y + 1) v pi / 16)
// with C(0) = 1 / sqrt(2) and C(k) = 1 otherwise, computed in double precision,
// then divided by the quantisation step and rounded half away from zero, as
// libjpeg's integer quantiser rounds; 0 where the step is 0. quant is in
// natural order too.
void QuantisedDct(const uint8_t* pSamples, int stride, const uint16_t* pQuant, int16_t* pCoefficients);
// How far a changed sample may land from its new value: against its change
// (farther where the nearest rounding put it), and further along it.
struct Leeway {
    double against;
    double along;
};
// Luma, which the tool only darkens, may land 20 levels off against its
// change (noise in the texture of a dark pupil) and 40 more along it; chroma
// 10 and 20 (further against would let a corrected pupil turn back red).
constexpr Leeway kLumaLeeway = {20.0, 40.0};
constexpr Leeway kChromaLeeway = {10.0, 20.0};

// The quantised coefficients of a changed block (after; before: the block as
// it was) that keep its unchanged samples nearest to what they were: from
// QuantisedDct's, each coefficient moved by one step while that lowers the
// squared error between the decoded block (double-precision inverse DCT) and
// after's samples, a changed sample's error counting a tenth of an unchanged
// one's, and while every changed sample stays within its leeway: a changed
// sample may land a little off, an unchanged one should not move.
void QuantisedDctKeepingUnchanged(const uint8_t* pAfter, const uint8_t* pBefore, int stride, const uint16_t* pQuant,
                                  const Leeway& leeway, int16_t* pCoefficients);

}  // namespace redeye_tool

#endif
