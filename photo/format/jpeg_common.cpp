// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// What the JPEG readers and writers share: libjpeg's errors as messages with the byte position, and the markers a
// rewritten file carries over (jpeg_common.h).
#include "photo/format/jpeg_common.h"

#include <atomic>
#include <cstring>

#include "photo/base/frame_limits.h"

namespace redeye_tool {

namespace {

constexpr int kMaxMarkerLength = 0xFFFF;
constexpr int kAppMarkerCount = 16;

std::atomic<long> gScansRead{0};

JpegErrors* ErrorsOf(j_common_ptr cinfo)
{
    return reinterpret_cast<JpegErrors*>(cinfo->err);  // manager is the first member
}

// Where the decoder stood: past the end when it ran out of data.
size_t InputOffset(j_common_ptr cinfo, const JpegErrors* errors)
{
    if (errors->pInput == nullptr || cinfo->is_decompressor == FALSE) {
        return 0;
    }
    const j_decompress_ptr decoder = reinterpret_cast<j_decompress_ptr>(cinfo);
    const uint8_t* begin = errors->pInput->data();
    const uint8_t* end = begin + errors->pInput->size();
    const uint8_t* at = decoder->src != nullptr ? decoder->src->next_input_byte : nullptr;
    if (at == nullptr || at < begin || at > end) {
        return errors->pInput->size();
    }
    return static_cast<size_t>(at - begin);
}

void AddWarning(j_common_ptr cinfo, JpegErrors* errors, int code);
void CheckScanCount(j_common_ptr cinfo);

[[noreturn]] void Fail(j_common_ptr cinfo)
{
    JpegErrors* errors = ErrorsOf(cinfo);
    (*cinfo->err->format_message)(cinfo, errors->message);
    errors->failedAt = InputOffset(cinfo, errors);
    std::longjmp(errors->jump, 1);
}

void ErrorExit(j_common_ptr cinfo)
{
    Fail(cinfo);
}

// Warnings that mean damaged pixels (a truncated file, corrupt entropy data)
// fail the decode; the others are passed on. The entropy decoder keeps its
// own copy of the read position, so past the header the byte is approximate;
// a truncated file is reported at its end.
void EmitMessage(j_common_ptr cinfo, int level)
{
    if (level >= 0) {
        return;  // trace messages
    }
    JpegErrors* errors = ErrorsOf(cinfo);
    const int code = cinfo->err->msg_code;
    if (code == JWRN_JPEG_EOF) {
        (*cinfo->err->format_message)(cinfo, errors->message);
        errors->failedAt = errors->pInput != nullptr ? errors->pInput->size() : 0;
        std::longjmp(errors->jump, 1);
    }
    if (code == JWRN_HIT_MARKER || code == JWRN_HUFF_BAD_CODE || code == JWRN_ARITH_BAD_CODE ||
        code == JWRN_MUST_RESYNC) {
        Fail(cinfo);
    }
    cinfo->err->num_warnings++;
    if (errors->pWarnings != nullptr) {
        AddWarning(cinfo, errors, code);
    }
}

// The first warning of its kind gets a line; the ones after it only count
// there, so a file that repeats a fault thousands of times makes one line.
void AddWarning(j_common_ptr cinfo, JpegErrors* errors, int code)
{
    std::vector<std::string>& lines = *errors->pWarnings;
    const auto found = errors->repeats.find(code);
    if (found != errors->repeats.end() && found->second.line < lines.size()) {
        JpegErrors::Repeats& r = found->second;
        ++r.count;
        lines[r.line] = r.text + " (and " + std::to_string(r.count - 1) +
                        (r.count == 2 ? " more warning of this kind)" : " more warnings of this kind)");
        return;
    }
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    JpegErrors::Repeats& r = errors->repeats[code];
    r.line = lines.size();
    r.count = 1;
    r.text = "byte " + std::to_string(InputOffset(cinfo, errors)) + ": " + text;
    lines.push_back(r.text);
}

// Called by libjpeg as it reads a file (each row of blocks of each scan of a
// progressive or multi-scan file, each row output of any): counts the scans
// it began (JpegScansRead) and stops at the scan after the last one allowed.
void CheckScanCount(j_common_ptr cinfo)
{
    if (cinfo->is_decompressor == FALSE) {
        return;
    }
    const j_decompress_ptr decoder = reinterpret_cast<j_decompress_ptr>(cinfo);
    JpegErrors* errors = ErrorsOf(cinfo);
    if (decoder->input_scan_number > errors->scansCounted) {
        gScansRead += decoder->input_scan_number - errors->scansCounted;
        errors->scansCounted = decoder->input_scan_number;
    }
    if (decoder->input_scan_number > kMaxJpegScans) {
        SetJpegFailure(*errors, decoder, TooManyScansText(0));
        std::longjmp(errors->jump, 1);
    }
}

}  // namespace

void InstallJpegErrors(JpegErrors& errors, jpeg_common_struct* cinfo)
{
    jpeg_std_error(&errors.manager);
    errors.manager.error_exit = ErrorExit;
    errors.manager.emit_message = EmitMessage;
    cinfo->err = &errors.manager;
}

void WatchJpegScans(JpegErrors& errors, j_decompress_ptr decoder)
{
    errors.progress = jpeg_progress_mgr{};
    errors.progress.progress_monitor = CheckScanCount;
    decoder->progress = &errors.progress;
}

long JpegScansRead()
{
    return gScansRead.load();
}

std::string TooManyScansText(int scans)
{
    const std::string limit = std::to_string(kMaxJpegScans);
    const std::string count = scans > 0 ? std::to_string(scans) + " scans, more than the " + limit + " a file may have"
                                        : "more than " + limit + " scans";
    return "the JPEG has " + count + " (an encoder writes about 10; a file of so many can take minutes to decode): "
                                     "refused";
}

void SetJpegFailure(JpegErrors& errors, j_decompress_ptr decoder, const std::string& message)
{
    std::snprintf(errors.message, sizeof(errors.message), "%s", message.c_str());
    errors.failedAt = InputOffset(reinterpret_cast<j_common_ptr>(decoder), &errors);
}

std::string JpegFailureText(const JpegErrors& errors)
{
    return "byte " + std::to_string(errors.failedAt) + ": " + errors.message;
}

void SaveJpegMarkers(j_decompress_ptr decoder)
{
    jpeg_save_markers(decoder, JPEG_COM, kMaxMarkerLength);
    for (int i = 0; i < kAppMarkerCount; ++i) {
        jpeg_save_markers(decoder, JPEG_APP0 + i, kMaxMarkerLength);
    }
}

const JQUANT_TBL* ComponentQuantTable(const jpeg_decompress_struct& decoder, int c)
{
    const jpeg_component_info& info = decoder.comp_info[c];
    if (info.quant_table != nullptr) {
        return info.quant_table;
    }
    const int slot = info.quant_tbl_no;
    return slot >= 0 && slot < NUM_QUANT_TBLS ? decoder.quant_tbl_ptrs[slot] : nullptr;
}

bool IsJfifOrAdobe(const jpeg_saved_marker_ptr marker)
{
    if (marker->marker == JPEG_APP0 && marker->data_length >= 5 && std::memcmp(marker->data, "JFIF\0", 5) == 0) {
        return true;
    }
    return marker->marker == JPEG_APP0 + 14 && marker->data_length >= 5 && std::memcmp(marker->data, "Adobe", 5) == 0;
}

std::string TooLargeText(uint32_t width, uint32_t height)
{
    return "the image is " + std::to_string(width) + " x " + std::to_string(height) + ", larger than " +
           std::to_string(kMaxFrameSide) + " x " + std::to_string(kMaxFrameSide);
}

}  // namespace redeye_tool
