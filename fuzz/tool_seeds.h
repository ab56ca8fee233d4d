// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// Seeds of the redeye tool's fuzz targets, written by fuzz_make_corpus in a
// build with the tool.
#ifndef REDEYE_FUZZ_TOOL_SEEDS_H
#define REDEYE_FUZZ_TOOL_SEEDS_H

#include <filesystem>

namespace fuzz {

// Eyes files of both forms and --eye values (eyes_fuzzer).
bool WriteEyesSeeds(const std::filesystem::path& dir);

// Small generated pictures (picture_fuzzer): PNGs of every colour type, bit
// depth and interlacing, with transparency and ancillary chunks; JPEGs of
// every sampling, greyscale, progressive, arithmetic, with restart markers,
// EXIF (with a thumbnail) and other markers, bytes after the end marker or
// none.
bool WritePictureSeeds(const std::filesystem::path& dir);

}  // namespace fuzz

#endif
