// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// The EXIF block of a picture, read with bounds checks on every offset (exif.h).
#include "photo/format/exif.h"

#include <cstring>
#include <limits>

namespace redeye_tool {

namespace {

// Locates and patches single fields of TIFF-structured blocks in memory, both EXIF and MPF, and
// finds the EXIF data of a PNG. Functions that parse a block wrap it in a TiffReader, call
// ReadHeader first to fix the byte order, then go from FirstIfd through FindEntry or Value to the
// field they need. The reader itself never writes: changes go through the caller's pointer, at
// offsets the reader has already checked. ReplaceExifThumbnail parses nothing; it relies on the
// positions FindExifThumbnail returned for the same block and builds a new vector.
constexpr uint16_t kTagOrientation = 0x0112;
constexpr uint16_t kTagThumbnailOffset = 0x0201;
constexpr uint16_t kTagThumbnailLength = 0x0202;
constexpr uint16_t kTagMpEntries = 0xB002;
constexpr uint16_t kTagExifIfd = 0x8769;
constexpr uint16_t kTagPixelXDimension = 0xA002;
constexpr uint16_t kTagPixelYDimension = 0xA003;
constexpr uint16_t kTypeShort = 3;
constexpr uint16_t kTypeLong = 4;
constexpr size_t kMpEntrySize = 16;    // attributes, size, offset, two dependent entries
constexpr size_t kMpSizeInEntry = 4;
constexpr size_t kMpOffsetInEntry = 8;
constexpr size_t kHeaderSize = 8;  // byte order, 42, offset of IFD0
constexpr size_t kEntrySize = 12;  // tag, type, count, value or offset
constexpr int kLastOrientation = 8;

constexpr size_t kPngSignatureSize = 8;
constexpr size_t kPngChunkOverhead = 12;  // length, type, CRC

// The block's values in its own byte order; every read checks its bounds.
class TiffReader {
public:
    // Keeps the pointer without copying, so the block must outlive the reader. Patches made
    // through the caller's pointer are seen by later reads.
    TiffReader(const uint8_t* pData, size_t size) : m_pData(pData), m_size(size) {}

    // Reads the byte order mark and the magic number.
    bool ReadHeader()
    {
        if (m_pData == nullptr || m_size < kHeaderSize) {
            return false;
        }
        // "MM" needs no assignment because m_little starts out false; any other pair of bytes is
        // refused.
        if (m_pData[0] == 'I' && m_pData[1] == 'I') {
            m_little = true;
        } else if (!(m_pData[0] == 'M' && m_pData[1] == 'M')) {
            return false;
        }
        uint16_t magic = 0;
        // The magic number is read in the byte order just set, so a mark that contradicts the data
        // fails here: the bytes 2A 00 give 42 under "II" but 0x2A00 under "MM".
        return U16(2, magic) && magic == 42;
    }

    bool Little() const { return m_little; }

    bool U16(size_t at, uint16_t& value) const
    {
        // Comparing at first keeps m_size - at from wrapping; testing at + 2 > m_size instead
        // could overflow for a huge at. With a size of 10, at 8 passes and at 9 fails.
        if (at > m_size || m_size - at < 2) {
            return false;
        }
        const uint8_t* p = m_pData + at;
        // The bytes 01 02 give 0x0201 in a little-endian block and 0x0102 in a big-endian one.
        value = static_cast<uint16_t>(m_little ? p[0] | p[1] << 8 : p[0] << 8 | p[1]);
        return true;
    }

    bool U32(size_t at, uint32_t& value) const
    {
        uint16_t a = 0;
        uint16_t b = 0;
        // The second half is tried only once the first has passed its check, so at + 2 is at most
        // m_size and cannot wrap. On failure value is left as it was.
        if (!U16(at, a) || !U16(at + 2, b)) {
            return false;
        }
        value = m_little ? (static_cast<uint32_t>(b) << 16 | a) : (static_cast<uint32_t>(a) << 16 | b);
        return true;
    }

    // The entry of tag in the IFD at ifd: its offset in the block, or nothing.
    std::optional<size_t> FindEntry(size_t ifd, uint16_t tag) const
    {
        uint16_t count = 0;
        if (!U16(ifd, count)) {
            return std::nullopt;
        }
        for (size_t i = 0; i < count; ++i) {
            // A table is a 2-byte count followed by 12-byte entries: in an IFD at 8, entry 1
            // starts at 8 + 2 + 12 = 22.
            const size_t entry = ifd + 2 + i * kEntrySize;
            uint16_t entryTag = 0;
            // The whole entry must lie in the block, so callers may read or overwrite its type
            // (+2), count (+4) and value field (+8 to +11) at a returned offset. A count that runs
            // past the end stops the search here, though a match before that point is still
            // returned. Among duplicate tags the first wins.
            if (entry + kEntrySize > m_size || !U16(entry, entryTag)) {
                return std::nullopt;
            }
            if (entryTag == tag) {
                return entry;
            }
        }
        return std::nullopt;
    }

    // A single SHORT or LONG value of tag in the IFD at ifd.
    std::optional<uint32_t> Value(size_t ifd, uint16_t tag) const
    {
        const std::optional<size_t> entry = FindEntry(ifd, tag);
        uint16_t type = 0;
        uint32_t count = 0;
        // A count other than 1 is refused: the field would then hold several values or an offset
        // to them, not the value itself.
        if (!entry || !U16(*entry + 2, type) || !U32(*entry + 4, count) || count != 1) {
            return std::nullopt;
        }
        uint16_t shortValue = 0;
        uint32_t longValue = 0;
        // A SHORT occupies the first two bytes of the 4-byte value field in either byte order, so
        // it has to be read as 16 bits; reading 32 bits would give a wrong number in a big-endian
        // block.
        if (type == kTypeShort && U16(*entry + 8, shortValue)) {
            return shortValue;
        }
        if (type == kTypeLong && U32(*entry + 8, longValue)) {
            return longValue;
        }
        return std::nullopt;
    }

    // Offset of IFD0, or of the IFD after the one at ifd (IFD1 after IFD0).
    std::optional<size_t> FirstIfd() const
    {
        uint32_t offset = 0;
        return U32(4, offset) && offset < m_size ? std::optional<size_t>(offset) : std::nullopt;
    }
    std::optional<size_t> NextIfd(size_t ifd) const
    {
        uint16_t count = 0;
        uint32_t offset = 0;
        // The link to the next IFD follows the last entry: for an IFD at 8 with 2 entries it is at
        // 8 + 2 + 24 = 34. Zero ends the chain, and a link back to the same IFD is refused. A
        // result also proves that the link's four bytes lie in the block, which DropExifThumbnail
        // needs before it overwrites them.
        if (!U16(ifd, count) || !U32(ifd + 2 + count * kEntrySize, offset) || offset == 0 || offset >= m_size ||
            offset == ifd) {
            return std::nullopt;
        }
        return offset;
    }

private:
    const uint8_t* m_pData;
    size_t m_size;
    // Set by ReadHeader; until then multi-byte values are read as big-endian.
    bool m_little = false;
};

// Checks no bounds, so the caller must have shown that four bytes at p are writable. The value
// 0x0102 is stored as 02 01 00 00 when little, else as 00 00 01 02.
void PutU32(uint8_t* p, uint32_t value, bool little)
{
    for (int i = 0; i < 4; ++i) {
        const int shift = little ? 8 * i : 8 * (3 - i);
        p[i] = static_cast<uint8_t>(value >> shift);
    }
}

uint32_t BigEndian32(const uint8_t* p)
{
    // The casts come before the shifts because a byte of 0x80 or more, promoted to int, would not
    // fit when shifted by 24.
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           p[3];
}

}  // namespace

int ReadExifOrientation(const uint8_t* pTiff, size_t size)
{
    TiffReader tiff(pTiff, size);
    const std::optional<size_t> ifd0 = tiff.ReadHeader() ? tiff.FirstIfd() : std::nullopt;
    // Value accepts a SHORT or a LONG here, while SetExifOrientationUpright patches only a SHORT.
    const std::optional<uint32_t> value = ifd0 ? tiff.Value(*ifd0, kTagOrientation) : std::nullopt;
    if (!value || *value < 1 || *value > kLastOrientation) {
        return kOrientationUpright;
    }
    return static_cast<int>(*value);
}

bool SetExifOrientationUpright(uint8_t* pTiff, size_t size)
{
    TiffReader tiff(pTiff, size);
    const std::optional<size_t> ifd0 = tiff.ReadHeader() ? tiff.FirstIfd() : std::nullopt;
    const std::optional<size_t> entry = ifd0 ? tiff.FindEntry(*ifd0, kTagOrientation) : std::nullopt;
    uint16_t type = 0;
    uint32_t count = 0;
    uint16_t value = 0;
    // A value that is already 1 counts as no change and returns false. Values outside 1..8, such
    // as 0 or 9, are overwritten too, although ReadExifOrientation already reports them as
    // upright.
    if (!entry || !tiff.U16(*entry + 2, type) || type != kTypeShort || !tiff.U32(*entry + 4, count) || count != 1 ||
        !tiff.U16(*entry + 8, value) || value == kOrientationUpright) {
        return false;
    }
    uint8_t* p = pTiff + *entry + 8;
    // Only the two bytes of the SHORT are written, the low byte first in a little-endian block;
    // the other two bytes of the value field stay as they are.
    p[tiff.Little() ? 0 : 1] = static_cast<uint8_t>(kOrientationUpright);
    p[tiff.Little() ? 1 : 0] = 0;
    return true;
}

bool SwapExifPixelDimensions(uint8_t* pTiff, size_t size)
{
    TiffReader tiff(pTiff, size);
    const std::optional<size_t> ifd0 = tiff.ReadHeader() ? tiff.FirstIfd() : std::nullopt;
    // The Exif IFD is reached through a tag of IFD0 whose value is the offset of that directory,
    // not through the chain NextIfd follows.
    const std::optional<uint32_t> exifIfd = ifd0 ? tiff.Value(*ifd0, kTagExifIfd) : std::nullopt;
    if (!exifIfd || *exifIfd >= size) {
        return false;
    }
    const std::optional<size_t> xEntry = tiff.FindEntry(*exifIfd, kTagPixelXDimension);
    const std::optional<size_t> yEntry = tiff.FindEntry(*exifIfd, kTagPixelYDimension);
    const std::optional<uint32_t> x = tiff.Value(*exifIfd, kTagPixelXDimension);
    const std::optional<uint32_t> y = tiff.Value(*exifIfd, kTagPixelYDimension);
    uint16_t xType = 0;
    uint16_t yType = 0;
    // Everything is checked before the first write, so either both values are swapped or neither
    // is. Each entry keeps its type, so the other's value must fit it: with X a LONG of 70000 and
    // Y a SHORT of 3000, 70000 does not fit Y's 16 bits and nothing changes.
    if (!xEntry || !yEntry || !x || !y || !tiff.U16(*xEntry + 2, xType) || !tiff.U16(*yEntry + 2, yType) ||
        (xType == kTypeShort && *y > 0xFFFF) || (yType == kTypeShort && *x > 0xFFFF)) {
        return false;
    }
    // The type is SHORT or LONG by now, since Value returned a number for both entries, so the
    // else branch is a LONG.
    const auto put = [&](size_t entry, uint16_t type, uint32_t value) {
        uint8_t* p = pTiff + entry + 8;
        if (type == kTypeShort) {
            p[tiff.Little() ? 0 : 1] = static_cast<uint8_t>(value);
            p[tiff.Little() ? 1 : 0] = static_cast<uint8_t>(value >> 8);
        } else {
            PutU32(p, value, tiff.Little());
        }
    };
    // x and y were copied out before this write, so the second call still stores the original
    // width.
    put(*xEntry, xType, *y);
    put(*yEntry, yType, *x);
    return true;
}

bool DropExifThumbnail(uint8_t* pTiff, size_t size)
{
    TiffReader tiff(pTiff, size);
    const std::optional<size_t> ifd0 = tiff.ReadHeader() ? tiff.FirstIfd() : std::nullopt;
    if (!ifd0 || !tiff.NextIfd(*ifd0)) {
        return false;
    }
    // The thumbnail has to be found while IFD0 still links to IFD1, because FindExifThumbnail
    // follows that link. An IFD1 without a usable thumbnail is still unlinked, but no bytes are
    // zeroed.
    const std::optional<ExifThumbnail> thumbnail = FindExifThumbnail(pTiff, size);
    if (thumbnail) {
        std::memset(pTiff + thumbnail->offset, 0, thumbnail->length);
    }
    uint16_t count = 0;
    tiff.U16(*ifd0, count);
    PutU32(pTiff + *ifd0 + 2 + count * kEntrySize, 0, tiff.Little());
    return true;
}

std::optional<ExifThumbnail> FindExifThumbnail(const uint8_t* pTiff, size_t size)
{
    TiffReader tiff(pTiff, size);
    const std::optional<size_t> ifd0 = tiff.ReadHeader() ? tiff.FirstIfd() : std::nullopt;
    const std::optional<size_t> ifd1 = ifd0 ? tiff.NextIfd(*ifd0) : std::nullopt;
    if (!ifd1) {
        return std::nullopt;
    }
    const std::optional<uint32_t> offset = tiff.Value(*ifd1, kTagThumbnailOffset);
    const std::optional<uint32_t> length = tiff.Value(*ifd1, kTagThumbnailLength);
    // Value gives the length but not its place, so the entry is looked up again for lengthField
    // and for its type.
    const std::optional<size_t> lengthEntry = tiff.FindEntry(*ifd1, kTagThumbnailLength);
    uint16_t lengthType = 0;
    // The length must be a LONG because ReplaceExifThumbnail later writes four bytes over it.
    // Testing offset against size first keeps size - offset from wrapping.
    if (!offset || !length || !lengthEntry || !tiff.U16(*lengthEntry + 2, lengthType) || lengthType != kTypeLong ||
        *offset < kHeaderSize || *offset > size || *length > size - *offset || *length == 0) {
        return std::nullopt;
    }
    ExifThumbnail thumbnail;
    thumbnail.offset = *offset;
    thumbnail.length = *length;
    thumbnail.lengthField = *lengthEntry + 8;
    thumbnail.littleEndian = tiff.Little();
    // As cameras write it: after IFD1's table, so its bytes hold none of the tables that describe it.
    uint16_t count = 0;
    // The lowest offset allowed is the end of IFD1 with its 4-byte link: for an IFD1 at 100 with 6
    // entries, 100 + 2 + 72 + 4 = 178. This also puts lengthField before the thumbnail, on which
    // ReplaceExifThumbnail depends.
    if (!tiff.U16(*ifd1, count) || thumbnail.offset < *ifd1 + 2 + count * kEntrySize + 4) {
        return std::nullopt;
    }
    return thumbnail;
}

std::optional<std::vector<uint8_t>> ReplaceExifThumbnail(const std::vector<uint8_t>& tiff,
                                                         const ExifThumbnail& thumbnail,
                                                         const std::vector<uint8_t>& jpeg, std::string& why)
{
    // Only a thumbnail at the very end may change the block's size; elsewhere, the data behind it
    // would move while the offsets pointing there stayed the same.
    const bool endsBlock = thumbnail.offset + thumbnail.length == tiff.size();
    if (!endsBlock && jpeg.size() > thumbnail.length) {
        why = "the new thumbnail (" + std::to_string(jpeg.size()) + " bytes) does not fit where the old one was (" +
              std::to_string(thumbnail.length) + " bytes)";
        return std::nullopt;
    }
    std::vector<uint8_t> out(tiff.begin(), tiff.begin() + static_cast<long>(thumbnail.offset));
    out.insert(out.end(), jpeg.begin(), jpeg.end());
    if (!endsBlock) {
        // With an old thumbnail of 100 bytes at 500 and a new one of 80, 20 zeros follow, so the
        // data after it still starts at 600.
        out.resize(thumbnail.offset + thumbnail.length, 0);
        out.insert(out.end(), tiff.begin() + static_cast<long>(thumbnail.offset + thumbnail.length), tiff.end());
    }
    // lengthField lies before thumbnail.offset, in the part copied unchanged, so the index is
    // valid whatever the size of jpeg. The real size is stored, without the padding.
    PutU32(&out[thumbnail.lengthField], static_cast<uint32_t>(jpeg.size()), thumbnail.littleEndian);
    return out;
}

namespace {

// Where an MPF index's MP entries lie in its block: [first, first + bytes).
struct MpEntries {
    size_t first = 0;
    size_t bytes = 0;
};

std::optional<MpEntries> FindMpEntries(TiffReader& tiff, size_t size)
{
    const std::optional<size_t> ifd = tiff.ReadHeader() ? tiff.FirstIfd() : std::nullopt;
    const std::optional<size_t> entry = ifd ? tiff.FindEntry(*ifd, kTagMpEntries) : std::nullopt;
    uint32_t bytes = 0;
    uint32_t first = 0;
    // For this tag the entry's count is taken as a number of bytes and its value field as the
    // offset of the data. Both are checked against size, so the callers can address each whole
    // entry in the range.
    if (!entry || !tiff.U32(*entry + 4, bytes) || !tiff.U32(*entry + 8, first) || first > size ||
        bytes > size - first) {
        return std::nullopt;
    }
    // Rounds down to whole entries: 50 bytes become 48, which is 3 entries, and fewer than 16
    // become none.
    return MpEntries{first, bytes / kMpEntrySize * kMpEntrySize};
}

}  // namespace

size_t ShiftMpfOffsets(uint8_t* pBlock, size_t size, uint64_t from, int64_t delta)
{
    TiffReader tiff(pBlock, size);
    const std::optional<MpEntries> entries = FindMpEntries(tiff, size);
    if (!entries) {
        return 0;
    }
    size_t moved = 0;
    for (size_t at = entries->first; at < entries->first + entries->bytes; at += kMpEntrySize) {
        uint32_t offset = 0;
        if (!tiff.U32(at + kMpOffsetInEntry, offset) || offset == 0 || offset < from) {
            continue;  // 0: the first picture, the file itself
        }
        const int64_t shifted = static_cast<int64_t>(offset) + delta;
        // A result of 0 is refused as well, since it would mark the entry as the first picture. An
        // offset that cannot be moved keeps its old value and is not counted: with delta -200,
        // 5000 becomes 4800, but 150 stays.
        if (shifted > 0 && shifted <= static_cast<int64_t>(std::numeric_limits<uint32_t>::max())) {
            PutU32(pBlock + at + kMpOffsetInEntry, static_cast<uint32_t>(shifted), tiff.Little());
            ++moved;
        }
    }
    return moved;
}

bool SetMpfPrimarySize(uint8_t* pBlock, size_t size, uint32_t primarySize)
{
    TiffReader tiff(pBlock, size);
    const std::optional<MpEntries> entries = FindMpEntries(tiff, size);
    uint32_t offset = 1;
    uint32_t old = 0;
    if (!entries || entries->bytes == 0 || !tiff.U32(entries->first + kMpOffsetInEntry, offset) || offset != 0 ||
        !tiff.U32(entries->first + kMpSizeInEntry, old) || old == primarySize) {
        return false;
    }
    PutU32(pBlock + entries->first + kMpSizeInEntry, primarySize, tiff.Little());
    return true;
}

size_t MpfPictureCount(const uint8_t* pBlock, size_t size)
{
    TiffReader tiff(pBlock, size);
    const std::optional<MpEntries> entries = FindMpEntries(tiff, size);
    return entries ? entries->bytes / kMpEntrySize : 0;
}

std::optional<ByteSpan> FindPngExif(const std::vector<uint8_t>& png)
{
    size_t at = kPngSignatureSize;
    // The first test matters for a file shorter than the signature; later steps cannot pass the
    // end, because the length was checked against the bytes left.
    while (at <= png.size() && png.size() - at >= kPngChunkOverhead) {
        const size_t length = BigEndian32(&png[at]);
        if (length > png.size() - at - kPngChunkOverhead) {
            return std::nullopt;
        }
        const uint8_t* type = &png[at + 4];
        if (std::memcmp(type, "eXIf", 4) == 0) {
            // The data starts after the 4-byte length and 4-byte type; the CRC is neither checked
            // nor included in the span.
            return ByteSpan{at + 8, length};
        }
        if (std::memcmp(type, "IEND", 4) == 0) {
            return std::nullopt;
        }
        // A chunk with 13 data bytes at 8 leads to the next one at 8 + 12 + 13 = 33.
        at += kPngChunkOverhead + length;
    }
    return std::nullopt;
}

}  // namespace redeye_tool
