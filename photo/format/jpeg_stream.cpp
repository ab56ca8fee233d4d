// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// A JPEG file's bytes walked segment by segment without decoding (jpeg_stream.h).
#include "photo/format/jpeg_stream.h"

#include <array>
#include <bitset>
#include <cstring>
#include <limits>

namespace redeye_tool {

namespace {

// Finds its way through a JPEG by marker codes and segment lengths and collects what it passes in
// one Walk: end position, frame size, scan coverage, and the EXIF and MPF spans. The functions
// that need such a fact run WalkJpeg afresh on the bytes they are given and pick their field from
// the result. SplitJpegFile cuts a file into datastream and trailer; AppendTrailer joins a
// datastream and a trailer again and repairs the MPF index for the new distance. Spans are offsets
// into the vector that was walked, so they go stale once bytes before them are inserted or
// removed.
constexpr uint8_t kMarkerPrefix = 0xFF;
constexpr uint8_t kStartOfImage = 0xD8;
constexpr uint8_t kEndOfImage = 0xD9;
constexpr uint8_t kStartOfScan = 0xDA;
constexpr uint8_t kFirstRestart = 0xD0;
constexpr uint8_t kLastRestart = 0xD7;
constexpr uint8_t kTem = 0x01;
constexpr uint8_t kApp1 = 0xE1;
constexpr uint8_t kApp2 = 0xE2;
constexpr uint8_t kDht = 0xC4;
constexpr uint8_t kJpg = 0xC8;
constexpr uint8_t kDac = 0xCC;
constexpr uint8_t kFirstSof = 0xC0;
constexpr uint8_t kLastSof = 0xCF;
constexpr uint8_t kFirstArithmeticSof = 0xC9;
constexpr char kExifHeader[] = "Exif\0";  // with the string's own terminator: "Exif\0\0"
constexpr size_t kExifHeaderSize = 6;
constexpr char kMpfHeader[] = "MPF";  // with the string's own terminator: "MPF\0"
constexpr size_t kMpfHeaderSize = 4;
constexpr size_t kSegmentHeaderSize = 4;  // marker and length
constexpr size_t kMaxSegmentLength = 0xFFFF;
constexpr int kCoefficients = 64;

// The range C0 to CF also holds three codes that are not frame headers; taking C4 for one would
// read Huffman tables as an image size.
bool IsSof(uint8_t marker)
{
    return marker >= kFirstSof && marker <= kLastSof && marker != kDht && marker != kJpg && marker != kDac;
}

// Which coefficients of each frame component a final scan (successive
// approximation bit 0) has decoded.
struct Coverage {
    // Parallel to done: done[c] belongs to the component with ID ids[c], and its bit k stands for
    // coefficient k.
    std::vector<int> ids;
    std::vector<std::bitset<kCoefficients>> done;

    void Frame(const uint8_t* p, size_t length)
    {
        // Six fixed bytes, the last being the component count, then three per component: 15 bytes
        // for three components. A shorter payload records no IDs, and Complete then says no.
        if (length < 6 || length < 6 + 3 * static_cast<size_t>(p[5])) {
            return;
        }
        for (int i = 0; i < p[5]; ++i) {
            ids.push_back(p[6 + 3 * i]);
        }
        done.assign(ids.size(), {});
    }

    // The payload is a count, two bytes per component, then the first and last coefficient and the
    // approximation bits. With three components these sit at 7, 8 and 9, so 10 bytes are needed. A
    // baseline scan (0 to 63, low bits 0) sets all 64 bits of its components at once.
    void Scan(const uint8_t* p, size_t length)
    {
        const size_t count = length > 0 ? p[0] : 0;
        if (length < 4 + 2 * count) {
            return;
        }
        const int first = p[1 + 2 * count];
        const int last = p[2 + 2 * count];
        const int al = p[3 + 2 * count] & 0x0F;
        // A nonzero al means lower bits of these coefficients are still to come, so such a scan
        // marks nothing.
        for (size_t i = 0; i < count && al == 0; ++i) {
            for (size_t c = 0; c < ids.size(); ++c) {
                // The ID test in the loop condition makes a component the scan does not name run
                // zero times; k < kCoefficients is needed because last is a raw byte and can be up
                // to 255.
                for (int k = first; k <= last && k < kCoefficients && ids[c] == p[1 + 2 * i]; ++k) {
                    done[c].set(static_cast<size_t>(k));
                }
            }
        }
    }

    bool Complete() const
    {
        for (const auto& bits : done) {
            if (!bits.all()) {
                return false;
            }
        }
        // Without a frame header the loop above has nothing to reject, so the empty case is
        // refused here.
        return !ids.empty();
    }
};

// A walk that stops early keeps what it has met, so size or exif can be set while followed is
// false. The position in end counts only when followed is true.
struct Walk {
    bool followed = false;        // the walk reached the end marker or ran out after a scan
    bool endMarkerFound = false;  // then end is just past it
    size_t end = 0;
    bool arithmetic = false;
    int scans = 0;
    std::optional<JpegSize> size;
    Coverage coverage;
    std::optional<ByteSpan> exif;
    std::optional<ByteSpan> mpf;
};

// Past the entropy-coded data that starts at at: the position of the next
// marker, or data.size() when the data runs out first.
size_t SkipScanData(const std::vector<uint8_t>& data, size_t at)
{
    while (at < data.size()) {
        const void* found = std::memchr(&data[at], kMarkerPrefix, data.size() - at);
        // An FF as the very last byte has no code after it to look at, so it counts as the data
        // running out.
        if (found == nullptr || static_cast<const uint8_t*>(found) + 1 >= data.data() + data.size()) {
            return data.size();
        }
        at = static_cast<size_t>(static_cast<const uint8_t*>(found) - data.data());
        const uint8_t next = data[at + 1];
        if (next == 0x00 || (next >= kFirstRestart && next <= kLastRestart)) {
            at += 2;  // a stuffed byte or a restart marker: still the scan's data
        } else if (next == kMarkerPrefix) {
            // One byte, not two: in FF FF D9 the second FF belongs to the marker, and its position
            // is what gets returned.
            at += 1;  // a fill byte before a marker
        } else {
            return at;
        }
    }
    return data.size();
}

Walk WalkJpeg(const std::vector<uint8_t>& data)
{
    Walk walk;
    if (data.size() < 2 || data[0] != kMarkerPrefix || data[1] != kStartOfImage) {
        return walk;
    }
    bool scanned = false;
    size_t at = 2;
    for (;;) {
        if (at >= data.size()) {
            // SkipScanData returning data.size() leads here too, which is the case of a missing
            // end marker. Without a scan there is no picture to complete, so followed stays false.
            walk.followed = scanned;  // ran out between segments
            walk.end = data.size();
            return walk;
        }
        if (data[at] != kMarkerPrefix) {
            return walk;
        }
        while (at < data.size() && data[at] == kMarkerPrefix) {
            ++at;
        }
        if (at >= data.size()) {
            return walk;
        }
        const uint8_t marker = data[at++];
        if (marker == kEndOfImage) {
            walk.followed = true;
            walk.endMarkerFound = true;
            walk.end = at;
            return walk;
        }
        // These markers stand alone; reading a length after them would take the next marker's
        // bytes for one.
        if (marker == kTem || (marker >= kFirstRestart && marker <= kLastRestart)) {
            continue;
        }
        if (data.size() - at < 2) {
            return walk;
        }
        const size_t length = static_cast<size_t>(data[at]) << 8 | data[at + 1];
        // The length counts its own two bytes, so 16 means 14 bytes of payload and anything below
        // 2 is impossible.
        if (length < 2 || length > data.size() - at) {
            return walk;
        }
        const uint8_t* payload = &data[at + 2];
        const size_t payloadSize = length - 2;
        if (IsSof(marker)) {
            walk.arithmetic = marker >= kFirstArithmeticSof;
            walk.coverage.Frame(payload, payloadSize);
            if (payloadSize >= 5 && !walk.size) {
                // Height comes before width in the header, after the precision byte; 0F C0 reads
                // as 4032. The first frame header long enough decides.
                walk.size = JpegSize{payload[3] << 8 | payload[4], payload[1] << 8 | payload[2]};
            }
        } else if (marker == kApp1 && !walk.exif && payloadSize >= kExifHeaderSize &&
                   std::memcmp(payload, kExifHeader, kExifHeaderSize) == 0) {
            // Here at is the position of the length field. For an APP1 right after the start
            // marker it is 4, and the block starts at 4 + 2 + 6 = 12.
            walk.exif = ByteSpan{at + 2 + kExifHeaderSize, payloadSize - kExifHeaderSize};
        } else if (marker == kApp2 && !walk.mpf && payloadSize >= kMpfHeaderSize &&
                   std::memcmp(payload, kMpfHeader, kMpfHeaderSize) == 0) {
            walk.mpf = ByteSpan{at + 2 + kMpfHeaderSize, payloadSize - kMpfHeaderSize};
        }
        at += length;
        if (marker == kStartOfScan) {
            walk.coverage.Scan(payload, payloadSize);
            scanned = true;
            ++walk.scans;
            // Entropy-coded data follows the scan header without any length of its own, so it has
            // to be searched for the next marker.
            at = SkipScanData(data, at);
        }
    }
}

}  // namespace

JpegFile SplitJpegFile(const std::vector<uint8_t>& data)
{
    const Walk walk = WalkJpeg(data);
    JpegFile file;
    file.scans = walk.scans;
    if (walk.followed && walk.endMarkerFound) {
        file.stream.assign(data.begin(), data.begin() + static_cast<long>(walk.end));
        file.trailer.assign(data.begin() + static_cast<long>(walk.end), data.end());
        if (walk.mpf && !file.trailer.empty()) {
            // With the stream ending at 5000 and the index at 1000 this is 4000, the distance
            // AppendTrailer later compares with.
            file.trailerFromMpf = walk.end - walk.mpf->offset;
        }
        return file;
    }
    file.stream = data;
    if (walk.followed && !walk.arithmetic && walk.coverage.Complete()) {
        file.stream.push_back(kMarkerPrefix);
        file.stream.push_back(kEndOfImage);
        file.endMarkerAdded = true;
    }
    return file;
}

size_t AppendTrailer(std::vector<uint8_t>& jpeg, const std::vector<uint8_t>& trailer,
                     std::optional<uint64_t> trailerFromMpf)
{
    const std::optional<ByteSpan> mpf = trailerFromMpf ? WalkJpeg(jpeg).mpf : std::nullopt;
    size_t moved = 0;
    if (mpf) {
        // Signed, since a rewritten datastream may be shorter: an old distance of 4000, with jpeg
        // now 4500 bytes and its index at 1000, gives 3500 - 4000 = -500.
        const int64_t delta = static_cast<int64_t>(jpeg.size() - mpf->offset) - static_cast<int64_t>(*trailerFromMpf);
        moved = delta == 0 ? 0 : ShiftMpfOffsets(&jpeg[mpf->offset], mpf->size, *trailerFromMpf, delta);
        if (jpeg.size() <= std::numeric_limits<uint32_t>::max()) {
            static_cast<void>(SetMpfPrimarySize(&jpeg[mpf->offset], mpf->size, static_cast<uint32_t>(jpeg.size())));
        }
    }
    // Comes last because the code above takes jpeg.size() both as the trailer's start and as the
    // first picture's size.
    jpeg.insert(jpeg.end(), trailer.begin(), trailer.end());
    return moved;
}

size_t MpfFurtherPictures(const std::vector<uint8_t>& jpeg)
{
    const std::optional<ByteSpan> mpf = WalkJpeg(jpeg).mpf;
    const size_t count = mpf ? MpfPictureCount(&jpeg[mpf->offset], mpf->size) : 0;
    // The index counts the file's own picture too; the test keeps a count of 0 from wrapping
    // around.
    return count > 0 ? count - 1 : 0;
}

std::optional<JpegSize> ReadJpegSize(const std::vector<uint8_t>& jpeg)
{
    return WalkJpeg(jpeg).size;
}

std::optional<ByteSpan> FindJpegExif(const std::vector<uint8_t>& jpeg)
{
    return WalkJpeg(jpeg).exif;
}

std::optional<std::vector<uint8_t>> WithExifBlock(const std::vector<uint8_t>& jpeg, const ByteSpan& exif,
                                                  const std::vector<uint8_t>& tiff)
{
    const size_t length = 2 + kExifHeaderSize + tiff.size();
    // Undoes the offset arithmetic of WalkJpeg: a block at 12 belongs to a segment at 2. This
    // holds for a span that FindJpegExif returned for these same bytes.
    const size_t segment = exif.offset - kSegmentHeaderSize - kExifHeaderSize;
    if (length > kMaxSegmentLength) {
        return std::nullopt;
    }
    std::vector<uint8_t> out(jpeg.begin(), jpeg.begin() + static_cast<long>(segment));
    // The length is big-endian and covers itself, the EXIF header and the block: 1000 bytes of
    // TIFF data give 1008, written 03 F0.
    out.insert(out.end(), {kMarkerPrefix, kApp1, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)});
    out.insert(out.end(), kExifHeader, kExifHeader + kExifHeaderSize);
    out.insert(out.end(), tiff.begin(), tiff.end());
    out.insert(out.end(), jpeg.begin() + static_cast<long>(exif.offset + exif.size), jpeg.end());
    return out;
}

}  // namespace redeye_tool
