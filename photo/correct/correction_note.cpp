// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// The correction note of a JPEG or PNG file (correction_note.h).
#include "photo/correct/correction_note.h"

#include <cstdio>
#include <cstring>
#include <sstream>

#include "photo/correct/outcome.h"
#include "photo/format/metadata.h"

namespace redeye_tool {

namespace {

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr char kPngKeyword[] = "Comment";

bool IsJpeg(const std::vector<uint8_t>& file)
{
    return file.size() >= 4 && file[0] == 0xFF && file[1] == 0xD8;
}

bool IsPng(const std::vector<uint8_t>& file)
{
    return file.size() >= 8 && std::memcmp(file.data(), kPngSignature, 8) == 0;
}

uint32_t BigEndian32(const uint8_t* p)
{
    // Each byte is widened before its shift, since a byte of 0x80 or more shifted by 24 would not
    // fit a signed int.
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}


// The eyes of one note's text, after its prefix; nothing when it is no note.
void ParseNote(const std::string& text, std::vector<NotedEye>& eyes)
{
    // The prefix holds the version, so a comment of another kind or another version adds no eyes.
    const size_t prefix = std::strlen(kCorrectionNotePrefix);
    if (text.compare(0, prefix, kCorrectionNotePrefix) != 0) {
        return;
    }
    std::istringstream in(text.substr(prefix));
    std::string item;
    while (std::getline(in, item, ';')) {
        NotedEye eye;
        char what[16] = {};
        // An item counts only when all four numbers and the word are read, so a damaged one is
        // skipped and the rest still parse. The leading blank in the format takes the space after
        // each ";", and %15s leaves room for the terminator in what.
        if (std::sscanf(item.c_str(), " %u,%u,%u,%u %15s", &eye.left, &eye.top, &eye.right, &eye.bottom, what) == 5) {
            // Any word but "corrected" counts as partly.
            eye.partly = std::strcmp(what, "corrected") != 0;
            eyes.push_back(eye);
        }
    }
}

// The segments from SOI up to the first scan: each COM's text.
void ReadJpegNotes(const std::vector<uint8_t>& file, std::vector<NotedEye>& eyes)
{
    // Starts just past the two SOI bytes; from there on, at stands on a segment's 0xFF at each
    // turn.
    size_t at = 2;
    while (at + 4 <= file.size() && file[at] == 0xFF) {
        const uint8_t marker = file[at + 1];
        // SOS or EOI: what follows SOS is coded picture data, which cannot be walked as segments.
        if (marker == 0xDA || marker == 0xD9) {
            return;
        }
        // The length counts its own two bytes but not the marker. A COM of length 30 holds 28
        // bytes of text from at + 4, and the next marker is 32 bytes on.
        const size_t length = (size_t{file[at + 2]} << 8) | file[at + 3];
        if (length < 2 || at + 2 + length > file.size()) {
            return;
        }
        if (marker == 0xFE) {
            ParseNote(std::string(file.begin() + static_cast<long>(at + 4), file.begin() + static_cast<long>(at + 2 + length)),
                      eyes);
        }
        at += 2 + length;
    }
}

// Each tEXt chunk "Comment", and each iTXt one stored uncompressed.
void ReadPngNotes(const std::vector<uint8_t>& file, std::vector<NotedEye>& eyes)
{
    // Chunks begin after the 8-byte signature.
    size_t at = 8;
    while (at + 12 <= file.size()) {
        const size_t length = BigEndian32(&file[at]);
        // The 12 bytes are a chunk's length, type and CRC. The loop condition keeps this
        // subtraction from wrapping, and a chunk that claims more than the file holds ends the
        // walk, with the notes found so far kept.
        if (length > file.size() - at - 12) {
            return;
        }
        const std::string type(file.begin() + static_cast<long>(at + 4), file.begin() + static_cast<long>(at + 8));
        const std::string data(file.begin() + static_cast<long>(at + 8),
                               file.begin() + static_cast<long>(at + 8 + length));
        // The keyword ends at the first zero byte, and comparing exactly that many characters
        // makes the whole keyword match, not just its beginning.
        const size_t zero = data.find('\0');
        if ((type == "tEXt" || type == "iTXt") && zero != std::string::npos && data.compare(0, zero, kPngKeyword) == 0) {
            if (type == "tEXt") {
                ParseNote(data.substr(zero + 1), eyes);
            } else if (zero + 2 < data.size() && data[zero + 1] == 0) {
                // iTXt: compression flag, method, language tag, translated keyword, text.
                const size_t language = data.find('\0', zero + 3);
                // A missing terminator is passed on as npos, so the single check below covers both
                // fields.
                const size_t translated = language == std::string::npos ? language : data.find('\0', language + 1);
                if (translated != std::string::npos) {
                    ParseNote(data.substr(translated + 1), eyes);
                }
            }
        }
        if (type == "IEND") {
            return;
        }
        at += 12 + length;
    }
}

// Takes the centre doubled, so that half pixels stay whole numbers: a box from 10 to 21 has its
// centre at 15.5, passed as 31. The edges count as inside, and 64 bits hold the doubled values of
// any 32-bit box.
bool CentreInside(const NotedEye& outer, uint64_t twiceX, uint64_t twiceY)
{
    return twiceX >= 2 * uint64_t{outer.left} && twiceX <= 2 * uint64_t{outer.right} &&
           twiceY >= 2 * uint64_t{outer.top} && twiceY <= 2 * uint64_t{outer.bottom};
}

}  // namespace

std::string CorrectionNote(const std::vector<EyeResult>& eyes)
{
    std::string note;
    for (const EyeResult& eye : eyes) {
        if (eye.outcome != EyeOutcome::Corrected) {
            continue;
        }
        const SEyeBox& b = eye.box.box;
        // The item's form and the "; " between items must stay what ParseNote reads, or a later
        // run would not find the eyes again.
        note += (note.empty() ? "" : "; ") + std::to_string(b.left) + "," + std::to_string(b.top) + "," +
                std::to_string(b.right) + "," + std::to_string(b.bottom) +
                (PartlyCorrected(eye) || MostRedLeft(eye) ? " partly" : " corrected");
    }
    // The prefix is added only when an eye was listed, so WithCorrectionNote can take an empty
    // note as nothing to add.
    return note.empty() ? note : kCorrectionNotePrefix + note;
}

// The kind of file is told by its first bytes, not by a name; other content gives an empty list.
std::vector<NotedEye> ReadCorrectionNotes(const std::vector<uint8_t>& file)
{
    std::vector<NotedEye> eyes;
    if (IsJpeg(file)) {
        ReadJpegNotes(file, eyes);
    } else if (IsPng(file)) {
        ReadPngNotes(file, eyes);
    }
    return eyes;
}

std::vector<uint8_t> WithCorrectionNote(std::vector<uint8_t> file, const std::string& note)
{
    if (note.empty()) {
        return file;
    }
    if (IsJpeg(file)) {
        return WithJpegComment(std::move(file), note);
    }
    if (IsPng(file)) {
        return WithPngComment(std::move(file), note);
    }
    return file;
}

// The result points into noted, so it holds only while that vector lives unchanged.
const NotedEye* NotedEyeFor(const std::vector<NotedEye>& noted, const SEyeBox& box)
{
    const NotedEye* found = nullptr;
    const NotedEye self{box.left, box.top, box.right, box.bottom, false};
    for (const NotedEye& eye : noted) {
        // Tested both ways because boxes of different size may pass only one: the centre of 10..30
        // lies in 0..100, but 50 does not lie in 10..30.
        const bool same = CentreInside(self, uint64_t{eye.left} + eye.right, uint64_t{eye.top} + eye.bottom) ||
                          CentreInside(eye, uint64_t{box.left} + box.right, uint64_t{box.top} + box.bottom);
        // Among equals the first match stays; a later one replaces it only when it is fully
        // corrected and the one found is partly.
        if (same && (found == nullptr || (found->partly && !eye.partly))) {
            found = &eye;
        }
    }
    return found;
}

}  // namespace redeye_tool
