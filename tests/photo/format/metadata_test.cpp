// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// Metadata carried across formats: a JPEG written as PNG and a PNG written as
// JPEG keep their colour profile, EXIF (upright, without the thumbnail of the
// uncorrected picture), XMP, texts and pixel density, read back byte for byte
// with libpng and libjpeg; what the other format cannot hold is named.
#if defined(REDEYE_HAVE_TOOL)

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "photo/exif_fixtures.h"
#include "photo/png_test_util.h"
#include "photo/format/exif.h"
#include "photo/format/metadata.h"
#include "tools/tool_test_util.h"

using namespace redeye_tool;

namespace {

using ::testing::HasSubstr;

// libjpeg hands back a saved marker's code as a single byte without the leading 0xFF, so these
// values can be compared directly with the marker field in ReadJpegMetadata, and they also fill
// the marker lists given to EncodeJpeg.
constexpr int kApp2Marker = 0xE2;
constexpr int kComMarker = 0xFE;
// A marker's length field has 16 bits and counts its own two bytes, which leaves 65533 for data.
// The ICC header takes 14 of them (the 12-byte name with its zero, the chunk number, the count),
// and 65533 - 14 = 65519.
constexpr size_t kIccChunkData = 65519;  // the most of a profile one APP2 chunk holds

// A colour profile libpng accepts (an RGB display profile: header, one tag)
// of size bytes, the tag's data pseudo-random so that nothing shortens it.
std::vector<uint8_t> TestProfile(uint32_t size)
{
    // size must be at least 144: the header and the tag table fill bytes 0 to 143, and size - 144
    // below is unsigned and would wrap for a smaller profile.
    std::vector<uint8_t> p(size, 0);
    const auto put32 = [&p](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            p[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
        }
    };
    const auto put4 = [&p](size_t at, const char* text) { std::memcpy(&p[at], text, 4); };
    put32(0, size);
    put32(8, 0x02100000);  // version 2.1
    put4(12, "mntr");
    put4(16, "RGB ");
    put4(20, "XYZ ");
    put4(36, "acsp");
    put32(68, 0x0000F6D6);  // the D50 illuminant
    put32(72, 0x00010000);
    put32(76, 0x0000D32D);
    put32(128, 1);  // one tag
    put4(132, "desc");
    put32(136, 144);
    put32(140, size - 144);
    // The fixed seed makes two calls with the same size return the same bytes, so a test can
    // compare what it reads back with the profile it built.
    uint32_t s = 7;
    for (size_t i = 144; i < size; ++i) {
        s = s * 1664525u + 1013904223u;
        p[i] = static_cast<uint8_t>(s >> 24);
    }
    return p;
}

// The profile split into APP2 ICC_PROFILE chunks as the ICC's rules for JPEG have it.
std::vector<std::vector<uint8_t>> IccChunks(const std::vector<uint8_t>& profile)
{
    // Rounds up: for 70000 bytes (70000 + 65518) / 65519 gives 2. The number and the count are
    // each stored in one byte, so a profile must need no more than 255 chunks.
    const size_t count = (profile.size() + kIccChunkData - 1) / kIccChunkData;
    std::vector<std::vector<uint8_t>> chunks;
    for (size_t i = 0; i < count; ++i) {
        std::vector<uint8_t> data = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};
        data.push_back(static_cast<uint8_t>(i + 1));
        data.push_back(static_cast<uint8_t>(count));
        // The last chunk takes what is left. For 70000 bytes the second one ends at min(70000,
        // 131038) and holds 70000 - 65519 = 4481.
        const size_t end = std::min(profile.size(), (i + 1) * kIccChunkData);
        data.insert(data.end(), profile.begin() + static_cast<long>(i * kIccChunkData),
                    profile.begin() + static_cast<long>(end));
        chunks.push_back(data);
    }
    return chunks;
}

// Copies by the string's length, not up to a zero. The callers join their parts with + '\0'
// because a string built from a plain literal would end at its first zero byte.
std::vector<uint8_t> Bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

// The byte order mark and the two-byte UTF-8 letter are there for the byte comparison: a
// conversion of the text on its way between the formats would change them.
const std::string kXmp =
    "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
    "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
    "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" dc:creator=\"J\xC3\xBCrgen\"/></rdf:RDF></x:xmpmeta>"
    "<?xpacket end=\"w\"?>";

// What libpng reads from a PNG's chunks.
struct PngMetadata {
    std::vector<uint8_t> icc;
    std::vector<uint8_t> exif;
    std::vector<std::pair<std::string, std::string>> texts;  // keyword, text
    // Parallel to texts: entry i is libpng's compression code for text i, which tells tEXt, zTXt
    // and iTXt apart.
    std::vector<int> textCompression;
    bool hasDensity = false;
    png_uint_32 densityX = 0;
    png_uint_32 densityY = 0;
    // Stays -1 when there is no pHYs chunk; libpng's own unit values are 0 (unknown) and 1
    // (metre).
    int densityUnit = -1;
};

struct PngSource {
    // Borrowed, not copied: the vector must outlive the reading of the PNG.
    const std::vector<uint8_t>* pBytes;
    size_t offset;
};

// libpng asks for the file in consecutive pieces, so offset serves as the read position and moves
// on by exactly the length asked for. A request past the end of the bytes is reported as a test
// failure.
void ReadFromMemory(png_structp png, png_bytep out, png_size_t length)
{
    PngSource* source = static_cast<PngSource*>(png_get_io_ptr(png));
    ASSERT_LE(source->offset + length, source->pBytes->size());
    std::memcpy(out, source->pBytes->data() + source->offset, length);
    source->offset += length;
}

PngMetadata ReadPngMetadata(const std::vector<uint8_t>& bytes)
{
    PngMetadata m;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    PngSource source{&bytes, 0};
    png_set_read_fn(png, &source, ReadFromMemory);
    // libpng reports an error by jumping back to this point with a nonzero value, which leads to
    // the else branch and a test failure. The struct is then destroyed below, as after a
    // successful read.
    if (setjmp(png_jmpbuf(png)) == 0) {
        // Reads the chunks up to the first IDAT and no further, so a text or density placed after
        // the image data would not show up in the result.
        png_read_info(png, info);
        png_charp name = nullptr;
        int compression = 0;
        png_bytep profile = nullptr;
        png_uint_32 length = 0;
        // libpng returns the profile already inflated and keeps ownership of it, as it does of the
        // EXIF and the texts. They are copied here because the pointers end with
        // png_destroy_read_struct.
        if (png_get_iCCP(png, info, &name, &compression, &profile, &length) != 0) {
            m.icc.assign(profile, profile + length);
        }
        png_uint_32 exifLength = 0;
        png_bytep exif = nullptr;
        if (png_get_eXIf_1(png, info, &exifLength, &exif) != 0) {
            m.exif.assign(exif, exif + exifLength);
        }
        png_textp texts = nullptr;
        int count = 0;
        png_get_text(png, info, &texts, &count);
        for (int i = 0; i < count; ++i) {
            // libpng fills itxt_length for the iTXt kinds and text_length for tEXt and zTXt,
            // leaving the other at 0. Using the wrong one would give an empty text.
            const size_t n = texts[i].compression >= PNG_ITXT_COMPRESSION_NONE ? texts[i].itxt_length
                                                                               : texts[i].text_length;
            m.texts.push_back({texts[i].key, std::string(texts[i].text, n)});
            m.textCompression.push_back(texts[i].compression);
        }
        m.hasDensity = png_get_pHYs(png, info, &m.densityX, &m.densityY, &m.densityUnit) != 0;
    } else {
        ADD_FAILURE() << "libpng cannot read the file";
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return m;
}

// What libjpeg reads from a JPEG's markers.
struct JpegMetadata {
    std::vector<uint8_t> icc;
    // Payload sizes of the APP2 markers in file order, each with its 14-byte ICC header included.
    std::vector<size_t> iccChunkSizes;
    // Whole APP1 payloads in file order, identifier included, so EXIF and XMP are told apart by
    // their first bytes.
    std::vector<std::vector<uint8_t>> app1;
    std::vector<std::string> comments;
    bool jfif = false;
    int densityUnit = -1;
    int densityX = 0;
    int densityY = 0;
};

JpegMetadata ReadJpegMetadata(const std::vector<uint8_t>& bytes)
{
    JpegMetadata m;
    jpeg_decompress_struct d{};
    jpeg_error_mgr errors{};
    d.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&d);
    // libjpeg reads straight from the vector without copying it, so bytes must stay unchanged
    // until the struct is destroyed.
    jpeg_mem_src(&d, bytes.data(), static_cast<unsigned long>(bytes.size()));
    // libjpeg skips these markers unless it is told beforehand to save them, so the requests must
    // come before jpeg_read_header. The limit 0xFFFF is above the longest possible payload, so
    // nothing is cut off.
    jpeg_save_markers(&d, JPEG_COM, 0xFFFF);
    // Starts at APP1: libjpeg reads the JFIF header in APP0 itself and reports it through
    // saw_JFIF_marker and the density fields.
    for (int i = 1; i < 16; ++i) {
        jpeg_save_markers(&d, JPEG_APP0 + i, 0xFFFF);
    }
    jpeg_read_header(&d, TRUE);
    JOCTET* profile = nullptr;
    unsigned int length = 0;
    // Joins the saved APP2 chunks by their numbers. The result is allocated with malloc and
    // belongs to the caller, hence the free after copying.
    if (jpeg_read_icc_profile(&d, &profile, &length)) {
        m.icc.assign(profile, profile + length);
        std::free(profile);
    }
    for (jpeg_saved_marker_ptr marker = d.marker_list; marker != nullptr; marker = marker->next) {
        if (marker->marker == kApp2Marker) {
            m.iccChunkSizes.push_back(marker->data_length);
        } else if (marker->marker == kApp1Marker) {
            m.app1.emplace_back(marker->data, marker->data + marker->data_length);
        } else if (marker->marker == kComMarker) {
            m.comments.emplace_back(reinterpret_cast<const char*>(marker->data), marker->data_length);
        }
    }
    m.jfif = d.saw_JFIF_marker != 0;
    m.densityUnit = d.density_unit;
    m.densityX = d.X_density;
    m.densityY = d.Y_density;
    jpeg_destroy_decompress(&d);
    return m;
}

std::vector<uint8_t> Deflated(const std::vector<uint8_t>& data)
{
    // compressBound gives the largest size the output can have; compress then replaces it with the
    // size really written, to which the vector is cut. The result is a zlib stream, the form iCCP
    // and zTXt hold after their method byte.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::vector<uint8_t> out(size);
    EXPECT_EQ(compress(out.data(), &size, data.data(), static_cast<uLong>(data.size())), Z_OK);
    out.resize(size);
    return out;
}

// An eye in the upright 320 x 240 picture (on a smooth picture it is rejected: the output is written all the same).
const char kEye[] = "100,100,139,123:102,112,110,104,130,104,137,112,130,120,110,120";

TEST(RedeyeToolMetadataTest, AJpegWrittenAsPngKeepsItsMetadata)
{
    ScratchDir dir;
    const std::vector<uint8_t> profile = TestProfile(70000);  // two APP2 chunks
    // Filled with a nonzero value, so that the zeroing expected further down can be seen.
    const std::vector<uint8_t> thumbnail(300, 0xAB);
    const std::vector<uint8_t> tiff = ExifBlock({6, thumbnail, false, 0});
    RgbImage stored = GradientImage(240, 320);  // stored turned: upright 320 x 240
    stored.jpeg = JpegInfo{};
    stored.jpeg->density = PixelDensity{PixelDensity::Unit::Inch, 300, 300};
    std::vector<std::vector<uint8_t>> icc = IccChunks(profile);
    // Stops the test before icc[1] is used below, should the profile fit one chunk after all.
    ASSERT_EQ(icc.size(), 2u);
    stored.jpeg->markers = {{kApp1Marker, ExifApp1(tiff)},
                            {kApp1Marker, Bytes(std::string("http://ns.adobe.com/xap/1.0/") + '\0' + kXmp)},
                            {kApp2Marker, icc[1]},  // the chunks out of order: their numbers put them right
                            {kApp2Marker, icc[0]},
                            {0xED, Bytes(std::string("Photoshop 3.0") + '\0' + "8BIM")},
                            {kComMarker, Bytes("taken at the party")}};
    dir.Write("in.jpg", EncodeJpeg(stored, 95));
    const ToolRun run = RunTool({"fix", dir / "in.jpg", "--eye", kEye, "-o", dir / "out.png"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // 300 dots an inch are 300 / 0.0254 = 11811.02 a metre, stored as 11811 because pHYs holds
    // whole numbers.
    EXPECT_THAT(run.out, HasSubstr("  carried into the PNG: ICC profile (iCCP), EXIF (eXIf, orientation 1), XMP "
                                   "(iTXt), comment (tEXt), density 300 dpi (pHYs, 11811 a metre)\n"));
    EXPECT_THAT(run.out, HasSubstr("  not carried into the PNG: the EXIF thumbnail (it shows the picture before the "
                                   "correction), IPTC (APP13)\n"));

    const PngMetadata m = ReadPngMetadata(ReadFileBytes(dir / "out.png"));
    EXPECT_EQ(m.icc, profile);
    // The EXIF block as it was but for the orientation, now upright (the picture is written upright), and the
    // thumbnail, which shows the red eyes: IFD1 unlinked, its bytes zeroed.
    std::vector<uint8_t> expected = tiff;
    // IFD0 starts at 8 and its first entry at 10, after the two-byte count. Tag, type and count
    // take 8 bytes, so the value is at 18, and 19 is the low byte of a big-endian SHORT.
    expected[19] = 1;                                // IFD0's Orientation value (big-endian SHORT)
    // The single 12-byte entry ends at 22, where the four-byte offset of the next IFD stands; zero
    // means there is none.
    std::fill(&expected[22], &expected[26], 0);      // IFD0's link to IFD1
    std::fill(expected.end() - 300, expected.end(), 0);  // the thumbnail
    EXPECT_EQ(m.exif, expected);
    EXPECT_EQ(ReadExifOrientation(m.exif.data(), m.exif.size()), 1);
    ASSERT_EQ(m.texts.size(), 2u);
    EXPECT_EQ(m.texts[0].first, "XML:com.adobe.xmp");
    EXPECT_EQ(m.texts[0].second, kXmp);
    EXPECT_EQ(m.textCompression[0], PNG_ITXT_COMPRESSION_NONE);
    EXPECT_EQ(m.texts[1].first, "Comment");
    EXPECT_EQ(m.texts[1].second, "taken at the party");
    EXPECT_EQ(m.textCompression[1], PNG_TEXT_COMPRESSION_NONE);
    ASSERT_TRUE(m.hasDensity);
    EXPECT_EQ(m.densityX, 11811u);
    EXPECT_EQ(m.densityY, 11811u);
    EXPECT_EQ(m.densityUnit, PNG_RESOLUTION_METER);
}

TEST(RedeyeToolMetadataTest, APngWrittenAsJpegKeepsItsMetadata)
{
    ScratchDir dir;
    const std::vector<uint8_t> profile = TestProfile(70000);
    const std::vector<uint8_t> tiff = ExifBlock({3, {}, true, 0});
    // The layout of iCCP: the profile name, its closing zero, the compression method 0, then the
    // zlib stream. The zTXt below has the same form with a keyword in place of the name.
    std::vector<uint8_t> iccp = Bytes(std::string("Display P3-ish") + '\0' + '\0');
    const std::vector<uint8_t> packed = Deflated(profile);
    iccp.insert(iccp.end(), packed.begin(), packed.end());
    std::vector<uint8_t> ztxt = Bytes(std::string("Comment") + '\0' + '\0');
    const std::vector<uint8_t> packedComment = Deflated(Bytes("caf\xE9 flash"));  // Latin-1
    ztxt.insert(ztxt.end(), packedComment.begin(), packedComment.end());
    const std::vector<uint8_t> phys = {0, 0, 0x2E, 0x23, 0, 0, 0x2E, 0x23, 1};  // 11811 a metre both ways
    // The three lists go in at three places: early, just before the image data, and after it. The
    // five zeros in the iTXt end the keyword, give the compression flag and method, and end an
    // empty language tag and an empty translated keyword.
    const std::vector<uint8_t> png =
        WithChunks(EncodePng(GradientImage(320, 240)),
                   {{"iCCP", iccp}, {"gAMA", {0, 0, 0xB1, 0x8F}}, {"pHYs", phys}, {"eXIf", tiff}},
                   {{"iTXt", Bytes(std::string("XML:com.adobe.xmp") + '\0' + '\0' + '\0' + '\0' + '\0' + kXmp)},
                    {"tEXt", Bytes(std::string("Title") + '\0' + "Red eyes")},
                    {"zTXt", ztxt}},
                   {{"tIME", {0x07, 0xEA, 1, 4, 10, 0, 0}}});
    dir.Write("in.png", png);
    const ToolRun run = RunTool({"fix", dir / "in.png", "--eye", kEye, "-o", dir / "out.jpg"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr("  carried into the JPEG: EXIF (APP1, orientation 1), XMP (APP1), ICC profile "
                                   "(APP2), text \"Title\" (COM), comment (COM), density 300 dpi (JFIF)\n"));
    EXPECT_THAT(run.out, HasSubstr("  not carried into the JPEG: gAMA, tIME\n"));

    const JpegMetadata m = ReadJpegMetadata(ReadFileBytes(dir / "out.jpg"));
    EXPECT_EQ(m.icc, profile);
    // The first chunk is full with 14 + 65519 = 65533 bytes, the second has 14 + 4481 = 4495.
    EXPECT_EQ(m.iccChunkSizes, (std::vector<size_t>{14 + kIccChunkData, 14 + 70000 - kIccChunkData}));
    ASSERT_EQ(m.app1.size(), 2u);
    std::vector<uint8_t> expected = ExifApp1(tiff);
    // ExifApp1 puts the six bytes of the EXIF identifier before the TIFF block, which moves the
    // value from 18 to 24. Being little-endian, its low byte comes first.
    expected[6 + 18] = 1;  // the Orientation value (little-endian SHORT): upright, as the picture is written
    EXPECT_EQ(m.app1[0], expected);
    EXPECT_EQ(m.app1[1], Bytes(std::string("http://ns.adobe.com/xap/1.0/") + '\0' + kXmp));
    // A JPEG comment has no keyword, so the title is written in front of its text, while a text
    // whose keyword is Comment goes in as it is. The Latin-1 byte E9 becomes the UTF-8 pair C3 A9.
    EXPECT_EQ(m.comments, (std::vector<std::string>{"Title: Red eyes", "caf\xC3\xA9 flash"}));
    EXPECT_TRUE(m.jfif);
    // In JFIF 1 means dots an inch and 2 dots a centimetre. 11811 a metre times 0.0254 is
    // 299.9994, rounded to 300.
    EXPECT_EQ(m.densityUnit, 1);
    EXPECT_EQ(m.densityX, 300);
    EXPECT_EQ(m.densityY, 300);
}

TEST(RedeyeToolMetadataTest, WhatCannotBeCarriedIsNamed)
{
    ScratchDir dir;
    RgbImage picture = GradientImage(320, 240);
    picture.jpeg = JpegInfo{};
    const std::vector<std::vector<uint8_t>> icc = IccChunks(TestProfile(70000));
    picture.jpeg->markers = {{kApp2Marker, icc[0]},  // chunk 2 of 2 is missing
                             {kComMarker, Bytes(std::string("a\0b", 3))},
                             {0xEC, Bytes(std::string("Ducky") + '\0')}};
    dir.Write("in.jpg", EncodeJpeg(picture, 95));
    const ToolRun run = RunTool({"fix", dir / "in.jpg", "--eye", kEye, "-o", dir / "out.png"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr("  not carried into the PNG: comment (it holds a zero byte, which a PNG text "
                                   "cannot), APP12 (Ducky), the ICC profile (its APP2 chunks are not numbered 1 to "
                                   "their count)\n"));
    const PngMetadata m = ReadPngMetadata(ReadFileBytes(dir / "out.png"));
    EXPECT_TRUE(m.icc.empty());
    EXPECT_TRUE(m.texts.empty());
    // A profile libpng refuses (here: its header gives another size) is left out with libpng's reason.
    std::vector<uint8_t> wrong = TestProfile(1000);
    // The size field holds 0x000003E8 (1000); with its last byte changed it says 0x399, which is
    // 921, while the profile still has 1000 bytes.
    wrong[3] = 0x99;
    picture.jpeg->markers = {{kApp2Marker, IccChunks(wrong)[0]}};
    dir.Write("wrong.jpg", EncodeJpeg(picture, 95));
    const ToolRun refused = RunTool({"fix", dir / "wrong.jpg", "--eye", kEye, "-o", dir / "wrong.png"});
    ASSERT_EQ(refused.exitCode, 0) << refused.err;
    // The reason is libpng's own wording, so the pattern asks only for some text within the same
    // line.
    EXPECT_THAT(refused.out, ::testing::ContainsRegex("  not carried into the PNG: the ICC profile \\(libpng refuses "
                                                      "it: [^\n]+\\)\n"));
    EXPECT_TRUE(ReadPngMetadata(ReadFileBytes(dir / "wrong.png")).icc.empty());
    // A raw frame holds nothing of it.
    const ToolRun raw = RunTool({"fix", dir / "in.jpg", "--eye", kEye, "-o", dir / "out.nv12"});
    ASSERT_EQ(raw.exitCode, 0) << raw.err;
    // The comment and the profile appear without the reasons given for the PNG, since here the
    // format itself is what leaves them out.
    EXPECT_THAT(raw.out, HasSubstr("  not carried into the NV12: comment, APP12 (Ducky), the ICC profile"));
}

// IFD0 with the Orientation tag and the Exif IFD, which gives the stored size:
// PixelXDimension as a LONG (value at byte 48), PixelYDimension as a SHORT (at 60).
std::vector<uint8_t> ExifWithSize(int orientation, uint32_t width, uint32_t height)
{
    TiffWriter w(false);
    w.Bytes() = {'M', 'M'};
    w.U16(42);
    w.U32(8);
    w.U16(2);
    w.Entry(0x0112, 3, static_cast<uint32_t>(orientation));
    // The offset of the Exif IFD: 8 bytes of header, 2 of count, two entries of 12 and the 4-byte
    // next link make 38. Its entries then start at 40 and 52, with their values at 48 and 60.
    // Adding an entry to IFD0 moves these positions and the ones the test below patches.
    w.Entry(0x8769, 4, 8 + 2 + 2 * 12 + 4);
    w.U32(0);
    w.U16(2);
    w.Entry(0xA002, 4, width);
    w.Entry(0xA003, 3, height);
    w.U32(0);
    return w.Bytes();
}

TEST(RedeyeToolMetadataTest, TheCarriedExifDescribesTheUprightPicture)
{
    // Orientations 5, 6 and 8 exchange the sides, so 240 x 320 as stored becomes 320 x 240; 3 is a
    // half turn and keeps them.
    const struct {
        int orientation;
        int storedWidth, storedHeight;
        uint32_t width, height;  // the carried PixelXDimension and PixelYDimension
    } kCases[] = {{3, 320, 240, 320, 240}, {6, 240, 320, 320, 240}, {8, 240, 320, 320, 240}, {5, 240, 320, 320, 240}};
    for (const auto& c : kCases) {
        ScratchDir dir;
        RgbImage stored = GradientImage(c.storedWidth, c.storedHeight);
        stored.jpeg = JpegInfo{};
        const std::vector<uint8_t> tiff =
            ExifWithSize(c.orientation, static_cast<uint32_t>(c.storedWidth), static_cast<uint32_t>(c.storedHeight));
        stored.jpeg->markers = {{kApp1Marker, ExifApp1(tiff)}};
        dir.Write("in.jpg", EncodeJpeg(stored, 95));
        const ToolRun run = RunTool({"fix", dir / "in.jpg", "--eye", kEye, "-o", dir / "out.png"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        std::vector<uint8_t> expected = tiff;
        expected[19] = 1;  // upright
        // The LONG fills bytes 48 to 51 with the high byte first, and a width below 65536 leaves
        // 48 and 49 at zero. 320 is 0x0140, so 50 becomes 0x01 and 51 becomes 0x40.
        expected[50] = static_cast<uint8_t>(c.width >> 8);
        expected[51] = static_cast<uint8_t>(c.width);
        expected[60] = static_cast<uint8_t>(c.height >> 8);
        expected[61] = static_cast<uint8_t>(c.height);
        EXPECT_EQ(ReadPngMetadata(ReadFileBytes(dir / "out.png")).exif, expected) << c.orientation;
    }
}

TEST(RedeyeToolMetadataTest, AJpegEncodedAnewKeepsItsDensity)
{
    ScratchDir dir;
    RgbImage picture = GradientImage(320, 240);
    picture.jpeg = JpegInfo{};
    // Different values for x and y, so that exchanged axes would fail the test.
    picture.jpeg->density = PixelDensity{PixelDensity::Unit::Centimetre, 118, 59};
    dir.Write("in.jpg", EncodeJpeg(picture, 95));
    const ToolRun run = RunTool({"fix", dir / "in.jpg", "--eye", kEye, "--reencode", "-o", dir / "out.jpg"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const JpegMetadata m = ReadJpegMetadata(ReadFileBytes(dir / "out.jpg"));
    EXPECT_EQ(m.densityUnit, 2);
    EXPECT_EQ(m.densityX, 118);
    EXPECT_EQ(m.densityY, 59);
}

// Checks the rounding: 72 dpi is 2834.65 a metre and becomes 2835, 192 is 7559.06 and becomes
// 7559. Without a unit the two numbers are just a pixel shape, so 2 to 1 must come through
// untouched.
TEST(RedeyeToolMetadataTest, DensitiesConvertBetweenUnits)
{
    const struct {
        PixelDensity from;
        PixelDensity perMetre;
    } kCases[] = {
        {{PixelDensity::Unit::Inch, 300, 300}, {PixelDensity::Unit::Metre, 11811, 11811}},
        {{PixelDensity::Unit::Inch, 72, 72}, {PixelDensity::Unit::Metre, 2835, 2835}},
        {{PixelDensity::Unit::Inch, 96, 192}, {PixelDensity::Unit::Metre, 3780, 7559}},
        {{PixelDensity::Unit::Centimetre, 118, 118}, {PixelDensity::Unit::Metre, 11800, 11800}},
        {{PixelDensity::Unit::None, 2, 1}, {PixelDensity::Unit::None, 2, 1}},
    };
    for (const auto& c : kCases) {
        const PixelDensity m = PerMetre(c.from);
        EXPECT_EQ(m.unit, c.perMetre.unit) << DensityText(c.from);
        EXPECT_EQ(m.x, c.perMetre.x) << DensityText(c.from);
        EXPECT_EQ(m.y, c.perMetre.y) << DensityText(c.from);
        // Whole dpi values survive the trip because the way back rounds too: 7559 a metre is
        // 191.9986 dpi, which cutting off would turn into 191.
        if (c.from.unit == PixelDensity::Unit::Inch) {
            // And back, to the very dpi.
            const PixelDensity back = PerInch(m);
            EXPECT_EQ(back.x, c.from.x);
            EXPECT_EQ(back.y, c.from.y);
        }
    }
}

}  // namespace

#endif
