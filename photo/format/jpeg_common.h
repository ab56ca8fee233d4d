// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// What the JPEG readers and writers of the tool share: libjpeg's error
// reporting turned into a message with the byte position, and the markers
// that a rewritten file carries over.
//
// libjpeg reports errors by longjmp: every C++ object the protected code
// touches must live in a heap-held state block created before setjmp, so
// nothing with a destructor is skipped and nothing read after the jump is
// indeterminate.
#ifndef REDEYE_PHOTO_FORMAT_JPEG_COMMON_H
#define REDEYE_PHOTO_FORMAT_JPEG_COMMON_H

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

// jpeglib.h needs size_t and FILE declared first; jerror.h needs jpeglib.h's
// jconfig.h first, or it numbers the messages after its arithmetic-coding
// ones (JWRN_ARITH_BAD_CODE, ...) as if they were not there.
#include <jpeglib.h>
#include <jerror.h>

namespace redeye_tool {

// The most scans a decoder reads: the limit libjpeg-turbo's tjbench sets with
// -limitscans (TJPARAM_SCANLIMIT). Every scan costs a pass over all the
// picture's blocks however few bytes it holds, so a file of thousands of
// near-empty scans takes minutes to decode; encoders write about 10.
constexpr int kMaxJpegScans = 500;

struct JpegErrors {
    jpeg_error_mgr manager;  // first: libjpeg hands back its address
    jpeg_progress_mgr progress;  // watches the scan count (WatchJpegScans)
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX] = {};
    size_t failedAt = 0;
    const std::vector<uint8_t>* pInput = nullptr;  // the file being read, for byte positions
    std::vector<std::string>* pWarnings = nullptr;
    // Repeated warnings are folded: per libjpeg message code, the index of its
    // line in pWarnings and how many times it came.
    struct Repeats {
        size_t line = 0;
        size_t count = 0;
        std::string text;  // the first one's line
    };
    std::map<int, Repeats> repeats;
    int scansCounted = 0;  // this decoder's scans added to JpegScansRead
};

// Points cinfo->err at errors.manager with handlers that jump to errors.jump.
// A truncated file or corrupt entropy data fails the decode; other warnings
// are collected in pWarnings (when set) as "byte N: text", a warning that
// comes again (of the same kind) only counted on the first one's line:
// "byte N: text (and 4999 more warnings of this kind)".
void InstallJpegErrors(JpegErrors& errors, jpeg_common_struct* cinfo);

// Fails the decode, with a message naming the limit, when the file reaches
// scan kMaxJpegScans + 1 (libjpeg's progress monitor). Call it after
// jpeg_create_decompress, which clears the decoder's progress field.
void WatchJpegScans(JpegErrors& errors, j_decompress_ptr decoder);

// The scans the decoders watched by WatchJpegScans have read since the
// process began, summed over all of them: each decode of a file costs its
// scans (a sequential file one, a progressive one all of its own).
long JpegScansRead();

// "the JPEG has 5000 scans, more than the 500 ..." (scans: the count found, or
// 0 when only "more than" is known).
std::string TooManyScansText(int scans);

// Records a refusal of the tool's own ("CMYK JPEG files are not supported")
// at the decoder's position, as a codec error would be.
void SetJpegFailure(JpegErrors& errors, j_decompress_ptr decoder, const std::string& message);

// "byte N: message"
std::string JpegFailureText(const JpegErrors& errors);

// Asks the decoder to keep every APPn and COM marker (EXIF, ICC profile, ...).
void SaveJpegMarkers(j_decompress_ptr decoder);

// The quantisation table of component c: the one latched when the
// component's first scan began; for a component that no scan codes (a damaged
// or cut file), its slot's table, which an encoder copying the file writes.
// Null when the file defines neither.
const JQUANT_TBL* ComponentQuantTable(const jpeg_decompress_struct& decoder, int c);

// The JFIF APP0 and Adobe APP14 markers, which an encoder writes itself.
bool IsJfifOrAdobe(const jpeg_saved_marker_ptr marker);

// "the image is W x H, larger than 10000 x 10000"
std::string TooLargeText(uint32_t width, uint32_t height);

}  // namespace redeye_tool

#endif
