// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// A progressive JPEG's coefficients written again as one sequential scan, so
// that the decodes of an input (its planes, its pixels, the side-by-side's
// "before") and its block rewrite each read one cheap scan instead of the
// entropy decoding of every scan of the file again.
//
// The copy decodes to the very samples of the file: libjpeg decodes a
// progressive file from the same coefficients with the same inverse DCT and
// upsampling, except that it smooths blocks whose first AC coefficients are
// not fully refined (jdcoefct.c, block smoothing). A file whose coefficients
// are not all complete therefore gets no copy, and neither does one the copy
// could not hold exactly (coefficients beyond what Huffman coding takes,
// repeated component IDs) or that the decoders refuse: those are decoded from
// the file itself, as a sequential file always is.
#ifndef REDEYE_PHOTO_FORMAT_JPEG_SEQUENTIAL_H
#define REDEYE_PHOTO_FORMAT_JPEG_SEQUENTIAL_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace redeye_tool {

// The copy: Huffman-coded with optimised tables (also for an arithmetic-coded
// file: the samples depend on the coefficients only), no restart markers, the
// quantisation tables, sampling and component IDs of the file, and its APPn
// and COM markers in order ahead of the frame (a JFIF or Adobe marker only
// where the file has it before its first scan, where it told the decoder the
// colour space).
//
// Empty when the file is not progressive, is not a YCbCr or greyscale image
// of 8-bit samples within the tool's size limit, or cannot be copied exactly
// (see above); also when reading it fails: the decoders of the file then
// report why. The warnings of reading it are added to warnings (when set)
// only when the copy is made, as a decode of the file would add them.
std::vector<uint8_t> SequentialJpegCopy(const std::vector<uint8_t>& stream, std::vector<std::string>* warnings);

}  // namespace redeye_tool

#endif
