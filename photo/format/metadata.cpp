// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// Metadata carried across formats (metadata.h): gathered from a JPEG's APPn
// and COM markers or a PNG's chunks, and turned into a JPEG's markers.
#include "photo/format/metadata.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "photo/format/exif.h"

namespace redeye_tool {

namespace {

// Gathers a picture's metadata into one PictureMetadata, whichever format it came from, and builds
// from it what a JPEG writer needs. MetadataOfJpeg and MetadataOfPng sort markers or chunks into
// fields and list by name what they cannot place; both pass EXIF through MakeExifUpright.
// JpegInfoCarrying then checks each item against the JPEG limits, adds it to the JpegInfo and
// records the outcome in the CarryReport, where the names of unplaced items end up as not carried.
// WithJpegComment and WithPngComment stand apart: they insert a comment into the bytes of an
// encoded file.
constexpr int kApp0 = 0xE0;
constexpr int kCom = 0xFE;
constexpr char kExifName[] = "Exif\0";  // and a second zero byte
constexpr size_t kExifHeaderSize = 6;
constexpr char kIccName[] = "ICC_PROFILE";  // then a zero byte, the chunk's number and the count
constexpr size_t kIccHeaderSize = 14;
constexpr char kXmpExtensionName[] = "http://ns.adobe.com/xmp/extension/";
constexpr size_t kMaxMarkerData = 65533;  // a segment's length field counts itself
constexpr size_t kMaxInflated = size_t{16} << 20;  // a profile or a text, unpacked: more is refused

// The length may include the name's closing zero byte, as with sizeof of an array; a longer name
// with the same beginning then does not match.
bool StartsWith(const std::vector<uint8_t>& data, const char* name, size_t length)
{
    return data.size() >= length && std::memcmp(data.data(), name, length) == 0;
}

// "APP12 (Ducky)": the marker and the name its data starts with, when it has a printable one.
std::string MarkerName(int code, const std::vector<uint8_t>& data)
{
    std::string name = "APP" + std::to_string(code - kApp0);
    std::string id;
    // The name ends at a zero byte or after 32 characters. One unprintable byte before that
    // discards it whole, so binary data does not reach the report.
    for (size_t i = 0; i < data.size() && i < 32 && data[i] != 0; ++i) {
        if (data[i] < 0x20 || data[i] > 0x7E) {
            return name;
        }
        id += static_cast<char>(data[i]);
    }
    return id.empty() ? name : name + " (" + id + ")";
}

// The ICC profile from its APP2 chunks: each numbered from 1 of the same count, each once.
bool ReassembleIcc(const std::vector<const std::vector<uint8_t>*>& chunks, std::vector<uint8_t>& profile)
{
    if (chunks.empty()) {
        return false;
    }
    // The chunk's number is at index 12 and the count at 13, so each chunk must have at least
    // kIccHeaderSize bytes; MetadataOfJpeg checks that when it collects them.
    const int count = (*chunks[0])[kIccHeaderSize - 1];
    // With as many chunks as the count says, numbers within range and none twice, no place in
    // ordered can stay null, and the last loop can dereference them all.
    if (count == 0 || static_cast<size_t>(count) != chunks.size()) {
        return false;
    }
    std::vector<const std::vector<uint8_t>*> ordered(static_cast<size_t>(count), nullptr);
    for (const std::vector<uint8_t>* chunk : chunks) {
        const int number = (*chunk)[kIccHeaderSize - 2];
        // Chunks may come in any order: 2, 1, 3 of 3 fill places 1, 0, 2. A second chunk numbered
        // 2 finds its place taken and fails the profile.
        if ((*chunk)[kIccHeaderSize - 1] != count || number < 1 || number > count || ordered[number - 1] != nullptr) {
            return false;
        }
        ordered[number - 1] = chunk;
    }
    for (const std::vector<uint8_t>* chunk : ordered) {
        profile.insert(profile.end(), chunk->begin() + kIccHeaderSize, chunk->end());
    }
    return true;
}

// The EXIF block of a picture written upright: orientation 1, the sizes of a
// picture turned a quarter swapped, without the thumbnail; true when the
// thumbnail was dropped.
bool MakeExifUpright(std::vector<uint8_t>& tiff)
{
    constexpr int kFirstQuarterTurn = 5;  // orientations 5 to 8 swap width and height
    // The orientation has to be read before SetExifOrientationUpright overwrites it; afterwards a
    // quarter turn could no longer be recognised.
    if (ReadExifOrientation(tiff.data(), tiff.size()) >= kFirstQuarterTurn) {
        SwapExifPixelDimensions(tiff.data(), tiff.size());
    }
    SetExifOrientationUpright(tiff.data(), tiff.size());
    return DropExifThumbnail(tiff.data(), tiff.size());
}

uint32_t BigEndian32(const uint8_t* p)
{
    // The casts come before the shifts because a byte promotes to int, where a shift by 24 could
    // reach the sign bit. 00 00 0B 13 gives 2835.
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           p[3];
}

// zlib data unpacked, at most kMaxInflated bytes; false when damaged or larger.
bool Inflate(const uint8_t* data, size_t size, std::vector<uint8_t>& out)
{
    // Unpacks in steps of one buffer and appends to out, so callers pass an empty vector. On
    // failure out may hold the part unpacked so far, which the caller has to discard.
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) {
        return false;
    }
    stream.next_in = const_cast<Bytef*>(data);
    stream.avail_in = static_cast<uInt>(size);
    uint8_t buffer[16384];
    int ret = Z_OK;
    while (ret == Z_OK) {
        stream.next_out = buffer;
        stream.avail_out = sizeof(buffer);
        ret = inflate(&stream, Z_NO_FLUSH);
        out.insert(out.end(), buffer, buffer + (sizeof(buffer) - stream.avail_out));
        // Checked after each step, so out can pass the limit by at most one buffer before the loop
        // stops. This keeps a small chunk from unpacking into unbounded memory.
        if (out.size() > kMaxInflated || (ret == Z_BUF_ERROR && stream.avail_in == 0)) {
            ret = Z_DATA_ERROR;
        }
    }
    inflateEnd(&stream);
    // Z_STREAM_END means that the stream was whole and its checksum matched; data that is cut
    // short ends the loop with another code.
    return ret == Z_STREAM_END;
}

// A PNG chunk's data, split at its first zero byte: the keyword (or profile name) and what follows.
bool SplitKeyword(const uint8_t* data, size_t size, std::string& keyword, size_t& rest)
{
    const uint8_t* zero = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    // An empty keyword is refused like a missing zero byte. For "Title", a zero and "Cat", rest
    // becomes 6; it can equal size when nothing follows, so callers check before reading there.
    if (zero == nullptr || zero == data) {
        return false;
    }
    keyword.assign(reinterpret_cast<const char*>(data), static_cast<size_t>(zero - data));
    rest = static_cast<size_t>(zero - data) + 1;
    return true;
}

// An iTXt chunk: keyword, compression flag and method, language, translated keyword, UTF-8 text.
bool ReadItxt(const uint8_t* data, size_t size, std::string& keyword, std::string& text)
{
    size_t at = 0;
    // Two bytes must follow the keyword, the flag and the method; the method is skipped without
    // being looked at.
    if (!SplitKeyword(data, size, keyword, at) || size - at < 2) {
        return false;
    }
    const bool compressed = data[at] != 0;
    at += 2;
    for (int field = 0; field < 2; ++field) {  // the language and the translated keyword
        // Both fields may be empty, in which case the zero is found at once. For keyword "Title",
        // two flag bytes, "en" and no translated keyword, at goes 6, 8, 11, 12, and the text
        // starts at 12.
        const uint8_t* zero = static_cast<const uint8_t*>(std::memchr(data + at, 0, size - at));
        if (zero == nullptr) {
            return false;
        }
        at = static_cast<size_t>(zero - data) + 1;
    }
    if (!compressed) {
        // The text has no terminator of its own and runs to the end of the chunk.
        text.assign(reinterpret_cast<const char*>(data + at), size - at);
        return true;
    }
    std::vector<uint8_t> inflated;
    if (!Inflate(data + at, size - at, inflated)) {
        return false;
    }
    text.assign(inflated.begin(), inflated.end());
    return true;
}

// Joins the identifying name and the payload into one marker. The size limit is the caller's to
// check, as JpegInfoCarrying does before each call.
void AddMarker(JpegInfo& info, int code, const std::string& name, const std::vector<uint8_t>& data)
{
    JpegInfo::Marker marker{code, std::vector<uint8_t>(name.begin(), name.end())};
    marker.data.insert(marker.data.end(), data.begin(), data.end());
    info.markers.push_back(std::move(marker));
}

}  // namespace

PictureMetadata MetadataOfJpeg(const JpegInfo& info)
{
    PictureMetadata metadata;
    metadata.density = info.density;
    if (metadata.density && metadata.density->unit == PixelDensity::Unit::None && metadata.density->x == 1 &&
        metadata.density->y == 1) {
        metadata.density.reset();  // JFIF's default says nothing
    }
    // These point into info.markers, which stays unchanged while they are in use, so no profile
    // bytes are copied until ReassembleIcc joins them.
    std::vector<const std::vector<uint8_t>*> iccChunks;
    std::vector<std::string> unknown;
    bool exifSeen = false;
    bool xmpSeen = false;
    for (const JpegInfo::Marker& marker : info.markers) {
        const std::vector<uint8_t>& data = marker.data;
        if (marker.code == kCom) {
            // Stored under the comment keyword, by which JpegInfoCarrying later knows to write the
            // text back without a keyword in front.
            metadata.texts.push_back({kCommentKeyword, std::string(data.begin(), data.end())});
        } else if (marker.code == kApp0 + 1 && !exifSeen && StartsWith(data, kExifName, kExifHeaderSize)) {
            exifSeen = true;
            metadata.exif.assign(data.begin() + kExifHeaderSize, data.end());
            metadata.exifThumbnailDropped = MakeExifUpright(metadata.exif);
        } else if (marker.code == kApp0 + 1 && !xmpSeen && StartsWith(data, kXmpJpegName, sizeof(kXmpJpegName))) {
            xmpSeen = true;
            metadata.xmp.assign(data.begin() + sizeof(kXmpJpegName), data.end());
        } else if (marker.code == kApp0 + 1 && StartsWith(data, kXmpExtensionName, sizeof(kXmpExtensionName))) {
            unknown.push_back("extended XMP (APP1)");
        } else if (marker.code == kApp0 + 2 && data.size() >= kIccHeaderSize &&
                   StartsWith(data, kIccName, sizeof(kIccName))) {
            iccChunks.push_back(&data);
        } else if (marker.code == kApp0 + 2 && StartsWith(data, "MPF", 4)) {
            unknown.push_back("the MPF index (APP2)");
        } else if (marker.code == kApp0 + 13) {
            // Decided by the marker code alone; the data is not looked at.
            unknown.push_back("IPTC (APP13)");
        } else {
            unknown.push_back(MarkerName(marker.code, data));
        }
    }
    // Possible only after the loop, since the chunks may be spread over the file; a failure is
    // therefore listed after the other markers.
    if (!iccChunks.empty() && !ReassembleIcc(iccChunks, metadata.icc)) {
        metadata.icc.clear();
        unknown.push_back("the ICC profile (its APP2 chunks are not numbered 1 to their count)");
    }
    // Each kind once, in the file's order, with its count.
    std::map<std::string, int> counts;
    for (const std::string& name : unknown) {
        if (counts[name]++ == 0) {
            metadata.unknown.push_back(name);
        }
    }
    // A second pass, because the totals are known only now. The count is looked up while name is
    // still the bare key, so three equal markers become "APP12 (Ducky) x 3".
    for (std::string& name : metadata.unknown) {
        name += counts[name] > 1 ? " x " + std::to_string(counts[name]) : "";
    }
    return metadata;
}

PictureMetadata MetadataOfPng(const PngFile& file)
{
    PictureMetadata metadata;
    // Chunks a JPEG has no place for; tRNS is said as "alpha dropped", sRGB is what a JPEG
    // without a profile is taken for, and the rest describe how the PNG stores its pixels.
    static const char* const kPixelChunks[] = {"IHDR", "PLTE", "IDAT", "IEND", "tRNS", "sRGB", "sBIT", "hIST"};
    std::map<std::string, int> counts;
    std::vector<std::string> order;
    for (const PngChunk& chunk : file.chunks) {
        // The chunk's range has to lie inside file.bytes; the branches below read from data up to
        // size without checking that again.
        const uint8_t* data = file.bytes.data() + chunk.DataOffset();
        const size_t size = chunk.length;
        std::string keyword;
        size_t at = 0;
        bool kept = true;  // false: named as not carried
        if (chunk.type == "iCCP") {
            // After the profile name comes the compression method, of which 0 (zlib) is accepted;
            // the packed profile starts one byte later.
            kept = metadata.icc.empty() && SplitKeyword(data, size, metadata.iccName, at) && at < size &&
                      data[at] == 0 && Inflate(data + at + 1, size - at - 1, metadata.icc);
            if (!kept) {
                // Inflate may have written part of the profile before it failed, and a partial one
                // must not be carried.
                metadata.icc.clear();
            }
        } else if (chunk.type == "eXIf" && metadata.exif.empty()) {
            metadata.exif.assign(data, data + size);
            metadata.exifThumbnailDropped = MakeExifUpright(metadata.exif);
        } else if (chunk.type == "iTXt") {
            std::string text;
            kept = ReadItxt(data, size, keyword, text);
            // The first text under this keyword becomes the XMP packet; once that is held, another
            // one is kept as an ordinary text.
            if (kept && keyword == kXmpPngKeyword && metadata.xmp.empty()) {
                metadata.xmp = text;
            } else if (kept) {
                metadata.texts.push_back({keyword, text});
            }
        } else if (chunk.type == "tEXt") {
            kept = SplitKeyword(data, size, keyword, at);
            if (kept) {
                // This chunk type is Latin-1 while iTXt is UTF-8 already; converting here gives
                // texts a single encoding.
                metadata.texts.push_back(
                    {keyword, Latin1ToUtf8(std::string(reinterpret_cast<const char*>(data + at), size - at))});
            }
        } else if (chunk.type == "zTXt") {
            std::vector<uint8_t> text;
            kept = SplitKeyword(data, size, keyword, at) && at < size && data[at] == 0 &&
                      Inflate(data + at + 1, size - at - 1, text);
            if (kept) {
                metadata.texts.push_back({keyword, Latin1ToUtf8(std::string(text.begin(), text.end()))});
            }
        } else if (chunk.type == "pHYs" && size == 9) {
            // Four bytes across, four down and a unit byte, where 1 means per metre: 2835 per
            // metre is about 72 per inch. A zero density or another unit leaves the density unset.
            const uint32_t x = BigEndian32(data);
            const uint32_t y = BigEndian32(data + 4);
            if (x > 0 && y > 0 && data[8] <= 1) {
                metadata.density = PixelDensity{data[8] == 1 ? PixelDensity::Unit::Metre : PixelDensity::Unit::None,
                                                x, y};
            }
        } else {
            // Said nothing of when it is about the pixels as stored; named as left out otherwise.
            kept = std::any_of(std::begin(kPixelChunks), std::end(kPixelChunks),
                                  [&](const char* name) { return chunk.type == name; });
        }
        if (!kept) {
            // Counting goes by this finished name, so two damaged zTXt chunks become one entry,
            // "zTXt (it does not unpack) x 2".
            const std::string name = chunk.type == "iCCP" || chunk.type == "zTXt" || chunk.type == "iTXt"
                                         ? chunk.type + " (it does not unpack)"
                                         : chunk.type;
            if (counts[name]++ == 0) {
                order.push_back(name);
            }
        }
    }
    for (const std::string& name : order) {
        metadata.unknown.push_back(counts[name] > 1 ? name + " x " + std::to_string(counts[name]) : name);
    }
    return metadata;
}

// Adds to report without clearing it. EXIF, XMP and texts become markers in that order, while the
// ICC profile and the density go into fields of their own.
JpegInfo JpegInfoCarrying(const PictureMetadata& metadata, CarryReport& report)
{
    JpegInfo info;
    if (!metadata.exif.empty()) {
        // The identifying header shares the segment with the block, which leaves 65533 - 6 = 65527
        // bytes for the EXIF data.
        if (metadata.exif.size() + kExifHeaderSize <= kMaxMarkerData) {
            AddMarker(info, kApp0 + 1, std::string(kExifName, kExifHeaderSize), metadata.exif);
            report.carried.push_back("EXIF (APP1, orientation 1)");
        } else {
            report.notCarried.push_back("EXIF (" + std::to_string(metadata.exif.size()) +
                                        " bytes, more than one APP1 segment holds)");
        }
    }
    if (!metadata.xmp.empty()) {
        if (metadata.xmp.size() + sizeof(kXmpJpegName) <= kMaxMarkerData) {
            AddMarker(info, kApp0 + 1, std::string(kXmpJpegName, sizeof(kXmpJpegName)),
                      std::vector<uint8_t>(metadata.xmp.begin(), metadata.xmp.end()));
            report.carried.push_back("XMP (APP1)");
        } else {
            report.notCarried.push_back("XMP (" + std::to_string(metadata.xmp.size()) +
                                        " bytes, more than one APP1 segment holds)");
        }
    }
    // The chunk count is a single byte. 255 chunks of 65519 bytes hold 16707345, slightly less
    // than kMaxInflated, so a profile unpacked from a PNG can still be too large here.
    constexpr size_t kMaxIccChunks = 255;
    if (!metadata.icc.empty() && metadata.icc.size() <= kMaxIccChunks * (kMaxMarkerData - kIccHeaderSize)) {
        info.iccProfile = metadata.icc;
        report.carried.push_back("ICC profile (APP2)");
    } else if (!metadata.icc.empty()) {
        report.notCarried.push_back("the ICC profile (" + std::to_string(metadata.icc.size()) +
                                    " bytes, more than 255 APP2 chunks hold)");
    }
    for (const PictureMetadata::Text& text : metadata.texts) {
        // A comment as itself, any other text after its keyword.
        const bool comment = text.keyword == kCommentKeyword;
        // A text "Cat" under "Title" becomes "Title: Cat", since a COM marker has no field for a
        // keyword. The size check below applies to this joined form.
        const std::string body = comment ? text.text : text.keyword + ": " + text.text;
        const std::string name = comment ? "comment" : "text \"" + text.keyword + "\"";
        if (body.size() <= kMaxMarkerData) {
            AddMarker(info, kCom, body, {});
            report.carried.push_back(name + " (COM)");
        } else {
            report.notCarried.push_back(name + " (more than a COM marker holds)");
        }
    }
    if (metadata.density) {
        // JFIF counts per inch or per centimetre: per inch, rounded, as pictures are described.
        const PixelDensity d = PerInch(*metadata.density);
        // JFIF stores each density in 16 bits, and rounding to whole units per inch can turn a
        // very low one into 0. The refusal names the density as it was before conversion.
        if (d.x >= 1 && d.y >= 1 && d.x <= 0xFFFF && d.y <= 0xFFFF) {
            info.density = d;
            report.carried.push_back(DensityText(d) + " (JFIF)");
        } else {
            report.notCarried.push_back(DensityText(*metadata.density) + " (beyond what JFIF holds)");
        }
    }
    if (metadata.exifThumbnailDropped) {
        report.notCarried.push_back("the EXIF thumbnail (it shows the picture before the correction)");
    }
    // Hands on the names MetadataOfJpeg or MetadataOfPng could not place; without this they would
    // vanish unreported.
    report.notCarried.insert(report.notCarried.end(), metadata.unknown.begin(), metadata.unknown.end());
    return info;
}

namespace {

// The counterpart of BigEndian32: the highest byte goes first, as PNG lengths and checksums need
// it.
void PutBigEndian32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<uint8_t>(v >> shift));
    }
}

}  // namespace

std::vector<uint8_t> WithJpegComment(std::vector<uint8_t> file, const std::string& text)
{
    // Starts behind the two-byte start marker and steps over leading APP0 and APP1 segments,
    // because JFIF and EXIF readers expect those at the very front. The comment goes in after
    // them.
    size_t at = 2;
    while (at + 4 <= file.size() && file[at] == 0xFF && (file[at + 1] == 0xE0 || file[at + 1] == 0xE1)) {
        // Two marker bytes plus a length that counts itself: a JFIF segment of length 16 at
        // position 2 leads to 20.
        at += 2 + ((size_t{file[at + 2]} << 8) | file[at + 3]);
    }
    // A segment length that points past the end, or a text too long for one segment, returns the
    // file unchanged.
    if (at > file.size() || text.size() > 0xFFFF - 2) {
        return file;
    }
    // The length includes its own two bytes, so a text of 5 bytes is written with 00 07.
    std::vector<uint8_t> segment = {0xFF, 0xFE, static_cast<uint8_t>((text.size() + 2) >> 8),
                                    static_cast<uint8_t>((text.size() + 2) & 0xFF)};
    segment.insert(segment.end(), text.begin(), text.end());
    file.insert(file.begin() + static_cast<long>(at), segment.begin(), segment.end());
    return file;
}

std::vector<uint8_t> WithPngComment(std::vector<uint8_t> file, const std::string& text)
{
    // IEND is the last chunk: its 12 bytes end the file.
    size_t at = 8;
    // Twelve bytes are a chunk's fixed part: length, type and checksum. The loop condition
    // guarantees them before the length and type are read.
    while (at + 12 <= file.size()) {
        const size_t length = BigEndian32(&file[at]);
        // Compared by subtraction, so that a huge length cannot overflow a sum; a chunk reaching
        // past the end leaves the file as it was.
        if (length > file.size() - at - 12) {
            return file;
        }
        if (std::memcmp(&file[at + 4], "IEND", 4) == 0) {
            break;
        }
        at += 12 + length;
    }
    // True when the walk ran out without meeting IEND; after the break at least 12 bytes remain.
    if (at + 12 > file.size()) {
        return file;
    }
    std::vector<uint8_t> chunk;
    // Counts the keyword, the zero byte after it and the text, but not the type, as PNG defines a
    // chunk's length.
    PutBigEndian32(chunk, static_cast<uint32_t>(sizeof(kCommentKeyword) + text.size()));
    const std::string body = std::string("tEXt") + kCommentKeyword + '\0' + text;
    chunk.insert(chunk.end(), body.begin(), body.end());
    // The checksum covers type and data but not the length, hence the start at byte 4, where body
    // begins.
    PutBigEndian32(chunk, static_cast<uint32_t>(crc32(0L, chunk.data() + 4, static_cast<uInt>(body.size()))));
    // The new chunk goes in front of IEND, which has to stay the last one.
    file.insert(file.begin() + static_cast<long>(at), chunk.begin(), chunk.end());
    return file;
}

}  // namespace redeye_tool
