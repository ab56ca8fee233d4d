// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// The note of the corrected eyes (correction_note.h): where each format keeps
// it beside everything the file had, and which noted eye an eye is.
#if defined(REDEYE_HAVE_TOOL)

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "photo/correct/correction_note.h"
#include "photo/jpeg_coefficients.h"
#include "photo/png_test_util.h"
#include "tools/tool_test_util.h"

namespace redeye_tool {
namespace {

const std::vector<uint8_t> kExif = {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0};

// A function that returns a value cannot use ASSERT, so a failed read is recorded and the caller
// goes on with whatever markers were filled in.
JpegMarkers MarkersOf(const std::vector<uint8_t>& jpeg)
{
    Coefficients c;
    std::string error;
    EXPECT_TRUE(ReadJpegCoefficients(jpeg, c, error)) << error;
    return c.markers;
}

// Builds the note of one eye from the prefix, the four edges and the state: the box 3, 4, 20, 12
// with "corrected" gives the prefix followed by "3,4,20,12 corrected".
std::string NoteOf(const SEyeBox& box, const char* what)
{
    return std::string(kCorrectionNotePrefix) + std::to_string(box.left) + "," + std::to_string(box.top) + "," +
           std::to_string(box.right) + "," + std::to_string(box.bottom) + " " + what;
}

struct NoteCase {
    const char* name;
    std::vector<uint8_t> file;
    bool jpeg;
};

std::vector<NoteCase> NoteCases()
{
    RgbImage image = GradientImage(40, 24);
    image.jpeg = JpegInfo{};
    // JFIF comes from the encoder; EXIF, then an APP2 (an MPF index's place) and a comment of the file's own.
    image.jpeg->markers = {{JPEG_APP0 + 1, kExif}, {JPEG_APP0 + 2, {'M', 'P', 'F', 0}}, {JPEG_COM, {'h', 'i'}}};
    std::vector<uint8_t> png = EncodePng(GradientImage(40, 24));
    const std::vector<uint8_t> trailing = {'a', 'f', 't', 'e', 'r'};
    // The note has to go in before IEND while these bytes stay behind it, unchanged.
    png.insert(png.end(), trailing.begin(), trailing.end());
    return {{"JPEG with JFIF, EXIF, APP2 and a comment", EncodeJpeg(image, 90), true},
            {"bare JPEG", EncodeJpeg(GradientImage(40, 24), 90), true},
            {"PNG with bytes after IEND", png, false}};
}

TEST(RedeyeToolCorrectionNoteTest, EachFormatKeepsTheNoteBesideEverythingItHad)
{
    SEyeBox a{};
    a.left = 3, a.top = 4, a.right = 20, a.bottom = 12;
    SEyeBox b{};
    b.left = 22, b.top = 4, b.right = 38, b.bottom = 12;
    // One note lists both eyes: the prefix stands once at the front, so it is cut from the second
    // text before the two are joined with a semicolon.
    const std::string note = NoteOf(a, "corrected") + "; " + NoteOf(b, "partly").substr(std::strlen(kCorrectionNotePrefix));
    for (const NoteCase& c : NoteCases()) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(ReadCorrectionNotes(c.file).empty()) << "a comment of its own is no note";
        const std::vector<uint8_t> noted = WithCorrectionNote(c.file, note);
        // A JPEG comment segment adds 4 bytes, two of marker and two of length. A PNG chunk adds
        // 12 for its length, type and CRC, plus the keyword "Comment" with its closing null, which
        // sizeof counts: 12 + 8 = 20.
        EXPECT_EQ(noted.size(), c.file.size() + note.size() + (c.jpeg ? 4 : 12 + sizeof("Comment")));
        const std::vector<NotedEye> eyes = ReadCorrectionNotes(noted);
        ASSERT_EQ(eyes.size(), 2u);
        EXPECT_EQ(std::vector<uint32_t>({eyes[0].left, eyes[0].top, eyes[0].right, eyes[0].bottom}),
                  std::vector<uint32_t>({3, 4, 20, 12}));
        EXPECT_FALSE(eyes[0].partly);
        EXPECT_EQ(eyes[1].left, 22u);
        EXPECT_TRUE(eyes[1].partly);
        // Two runs' notes are both read.
        EXPECT_EQ(ReadCorrectionNotes(WithCorrectionNote(noted, NoteOf(a, "partly"))).size(), 3u);
        if (c.jpeg) {
            int notes = 0;
            bool placed = false;
            // Taking the note out again must give the original marker list, which checks the
            // contents and order of the others at once. One marker is removed although the note
            // names two eyes.
            EXPECT_EQ(WithoutCorrectionNotes(MarkersOf(noted), notes, &placed), MarkersOf(c.file));
            EXPECT_EQ(notes, 1);
            EXPECT_TRUE(placed) << "after APP0 and APP1, before the APP2";
            EXPECT_EQ(DecodeJpeg(noted).rgb, DecodeJpeg(c.file).rgb);
        } else {
            std::vector<uint8_t> afterEnd;
            const std::vector<TestChunk> chunks = ChunkList(noted, &afterEnd);
            EXPECT_EQ(afterEnd, std::vector<uint8_t>({'a', 'f', 't', 'e', 'r'}));
            // The index size() - 2 below would wrap around on a shorter list, so this check has to
            // end the test.
            ASSERT_GE(chunks.size(), 2u);
            EXPECT_EQ(chunks[chunks.size() - 2].type, "tEXt");
            EXPECT_EQ(chunks.back().type, "IEND");
            EXPECT_EQ(DecodePng(noted).rgb, DecodePng(c.file).rgb);
        }
        EXPECT_EQ(WithCorrectionNote(c.file, ""), c.file) << "no eye corrected: nothing added";
    }
    const std::vector<uint8_t> raw(64, 0x80);
    EXPECT_EQ(WithCorrectionNote(raw, note), raw) << "a raw frame holds no note";
}

TEST(RedeyeToolCorrectionNoteTest, AnEyeIsTheNotedOneWhenEitherCentreLiesInTheOther)
{
    // The first two entries cover the same eye, the partly corrected one first, so a search that
    // stopped at the first match would fail the first case.
    const std::vector<NotedEye> noted = {{100, 100, 140, 120, true}, {102, 98, 138, 122, false}, {300, 100, 340, 120, true}};
    struct Case {
        const char* name;
        uint32_t left, top, right, bottom;
        int expected;  // index into noted, -1: none
    };
    // The shifted box has its centre at (129, 115), inside both notes of the first eye. The last
    // box has its centre at x = 170, beyond their right edges, and their centre at x = 120 lies
    // left of its edge at 150, so neither direction matches.
    const Case cases[] = {
        {"the same box: the fully corrected note wins", 100, 100, 140, 120, 1},
        {"detected again a little shifted", 108, 104, 150, 126, 1},
        {"a larger box around it", 60, 80, 200, 160, 1},
        {"only a partly corrected note", 290, 95, 330, 118, 2},
        {"another eye beside it", 150, 100, 190, 120, -1},
    };
    for (const Case& c : cases) {
        SEyeBox box{};
        box.left = c.left, box.top = c.top, box.right = c.right, box.bottom = c.bottom;
        const NotedEye* found = NotedEyeFor(noted, box);
        // The result points into noted, so subtracting the start of its data gives the index; null
        // becomes -1.
        EXPECT_EQ(found == nullptr ? -1 : static_cast<int>(found - noted.data()), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace redeye_tool

#endif
