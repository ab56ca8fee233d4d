// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// HEIC and AVIF pictures: told apart by their brands, decoded upright exactly
// once (the rotation and mirroring properties applied, the EXIF orientation
// not again), their metadata read and written back, and corrected by
// `redeye fix` into JPEG, PNG and HEIC with their metadata kept.
#if defined(REDEYE_HAVE_TOOL)

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "photo/format/heif.h"
#include "photo/format/heif_grid.h"
#include "photo/exif_fixtures.h"
#include "photo/format/exif.h"
#include "photo/picture/footprint.h"
#include "photo/format/metadata.h"
#include "photo/picture/picture_load.h"
#include "photo/format/png_io.h"
#include "photo/view/portrait.h"
#include "photo/base/tool_error.h"
#include "tools/tool_test_util.h"
#if defined(REDEYE_HAVE_HEIF)
#include "photo/format/heif_fixtures.h"
#endif

using namespace redeye_tool;

namespace {

using ::testing::HasSubstr;
using ::testing::AllOf;
using ::testing::Not;

// A file-type box: its major brand, then the compatible ones.
std::vector<uint8_t> FileTypeBox(const std::string& major, const std::vector<std::string>& compatible)
{
    // The fixed part is 16 bytes: the size field, "ftyp", the major brand and the version, four
    // bytes each. Two compatible brands make it 24. Only the lowest byte of the size is filled in,
    // so at most 59 compatible brands fit (252), and each brand must be exactly four characters
    // for the size to be true.
    const size_t size = 16 + 4 * compatible.size();
    std::vector<uint8_t> box = {0, 0, 0, static_cast<uint8_t>(size), 'f', 't', 'y', 'p'};
    box.insert(box.end(), major.begin(), major.end());
    box.insert(box.end(), 4, 0);  // the version
    for (const std::string& brand : compatible) {
        box.insert(box.end(), brand.begin(), brand.end());
    }
    return box;
}

// Each box stands alone with no picture behind it, so the answer can rest on nothing but the
// brands. Where a row expects nullopt, neither the major nor a compatible brand names a still
// picture.
TEST(HeifBrandTest, TheFileTypeBoxTellsHeicFromAvif)
{
    struct Case {
        std::string major;
        std::vector<std::string> compatible;
        std::optional<ImageFormat> format;
    };
    // The three mif1 rows belong together: the generic brand alone gives HEIC, but avif among the
    // compatible brands must still win, so a search may not stop at the first generic brand it
    // meets.
    const Case kCases[] = {
        {"heic", {"mif1", "heic"}, ImageFormat::Heic},  // an iPhone's
        {"mif1", {"mif1", "heic"}, ImageFormat::Heic},
        {"heix", {}, ImageFormat::Heic},                // 10-bit HEVC
        {"avif", {"mif1", "miaf"}, ImageFormat::Avif},
        {"mif1", {"avif", "miaf"}, ImageFormat::Avif},
        {"mif1", {}, ImageFormat::Heic},                // a generic image file: libheif decides
        {"isom", {"mp41"}, std::nullopt},               // a video
        {"mp41", {"heic"}, ImageFormat::Heic},          // a brand listed only as compatible counts
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(HeifFormatOf(FileTypeBox(c.major, c.compatible)), c.format) << c.major;
    }
    std::vector<uint8_t> notBox = FileTypeBox("heic", {});
    // Byte 4 is the first letter of the box type, so "ftyp" becomes "xtyp" while the heic brand
    // stays in place. A known brand in a box of another type must not count.
    notBox[4] = 'x';
    EXPECT_FALSE(LooksLikeHeif(notBox));
    // The start of a JPEG, and shorter than a box header: the check has to cope with four bytes of
    // input.
    EXPECT_FALSE(LooksLikeHeif({0xFF, 0xD8, 0xFF, 0xE0}));
    // The version field is no brand.
    std::vector<uint8_t> versionOnly = FileTypeBox("isom", {});
    // Offset 12 is past the size, the type and the major brand. With no compatible brands the box
    // is 16 bytes long, so these four are its last and the copy stays inside it.
    std::memcpy(versionOnly.data() + 12, "heic", 4);
    EXPECT_FALSE(LooksLikeHeif(versionOnly));
}

#if defined(REDEYE_HAVE_HEIF)

// Mean absolute difference of two pictures' samples.
double MeanDifference(const RgbImage& a, const RgbImage& b)
{
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and so work only
    // in functions returning void. The sizes may therefore still differ on the lines below.
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    // Stops the loop from reading past the end of b. 255 is the largest mean that 8-bit samples
    // can give, so a caller's upper limit fails as well.
    if (a.rgb.size() != b.rgb.size()) {
        return 255;
    }
    double sum = 0;
    for (size_t i = 0; i < a.rgb.size(); ++i) {
        sum += std::abs(static_cast<int>(a.rgb[i]) - static_cast<int>(b.rgb[i]));
    }
    return sum / static_cast<double>(a.rgb.size());
}

// Four quadrants of different colours, smooth inside: a turn or a mirror shows at once.
RgbImage Quadrants(int width, int height)
{
    RgbImage image(width, height);
    // Indexed by 2 for the lower half plus 1 for the right half. In a 64 x 48 picture the pixel
    // (40, 30) lies right of 32 and below 24, so it takes colour 3. As all four differ, each of
    // the eight orientations gives another arrangement.
    const uint8_t colours[4][3] = {{200, 40, 40}, {40, 200, 40}, {40, 40, 200}, {220, 220, 60}};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::memcpy(image.At(x, y), colours[(y < height / 2 ? 0 : 2) + (x < width / 2 ? 0 : 1)], 3);
        }
    }
    return image;
}

std::vector<uint8_t> TextBytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

// Sends one picture through EncodeHeif, then reads the file both by its header alone and by a full
// decode. Metadata must come back byte for byte, while the samples, coded with loss, only have to
// be close.
TEST(HeifTest, WrittenAndReadBackWithEveryMetadataItem)
{
    struct Case {
        ImageFormat format;
        int width;
        int height;
        bool alpha;
    };
    const Case kCases[] = {{ImageFormat::Heic, 96, 64, false},
                           {ImageFormat::Heic, 67, 45, true},  // odd sides: 4:2:0 chroma rounds up
                           {ImageFormat::Avif, 96, 64, false},
                           {ImageFormat::Avif, 67, 45, true}};
    // Orientation 6 asks for a quarter turn, yet the decoded size is expected to be the written
    // one. The block therefore also shows that DecodeHeif leaves the turn to the file's own
    // properties, and that the encoder does not rewrite the tag.
    const std::vector<uint8_t> exif = ExifBlock({6, {}, false, 0});
    const std::string xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF/></x:xmpmeta>";
    // Filler and not a real colour profile: what is tested is that the bytes pass through
    // unchanged, not that they mean something.
    const std::vector<uint8_t> icc = TextBytes(std::string(200, 'p'));
    for (const Case& c : kCases) {
        SCOPED_TRACE(FormatName(c.format) + std::string(" ") + std::to_string(c.width));
        RgbImage picture = GradientImage(c.width, c.height);
        if (c.alpha) {
            // One sample per pixel, 67 x 45 = 3015 of them, opaque but for the first corner. That
            // single transparent pixel must survive next to opaque neighbours.
            picture.alpha.assign(static_cast<size_t>(c.width) * c.height, 255);
            picture.alpha[0] = 0;
        }
        HeifWriting writing;
        writing.format = c.format;
        writing.quality = 95;
        writing.exif = exif;
        writing.xmp = xmp;
        writing.icc = icc;
        writing.items = {{"iptc", "", TextBytes("iptc bytes")}};
        writing.thumbnail = true;
        const std::vector<uint8_t> file = EncodeHeif(picture, writing);
        EXPECT_EQ(HeifFormatOf(file), c.format);

        const std::optional<HeifHeader> header = ReadHeifHeader(file);
        ASSERT_TRUE(header);
        EXPECT_EQ(header->width, static_cast<uint32_t>(c.width));
        EXPECT_EQ(header->height, static_cast<uint32_t>(c.height));
        EXPECT_EQ(header->alpha, c.alpha);

        const HeifPicture decoded = DecodeHeif(file);
        EXPECT_LT(MeanDifference(decoded.picture, picture), 3.0);
        // Compares the lengths in the rows without alpha too, so a plane that appears from nowhere
        // is caught as well as one that is lost.
        EXPECT_EQ(decoded.picture.alpha.size(), picture.alpha.size());
        if (c.alpha) {
            // The alpha plane is held to limits near 0 and 255 instead of the exact values, which
            // leaves room for coding loss.
            EXPECT_LT(decoded.picture.alpha[0], 20);
            EXPECT_GT(decoded.picture.alpha.back(), 235);
        }
        const HeifInfo& info = decoded.info;
        EXPECT_EQ(info.format, c.format);
        EXPECT_EQ(info.exif, exif);
        EXPECT_EQ(info.xmp, xmp);
        EXPECT_EQ(info.icc, icc);
        // An ASSERT, since the next lines index the first item.
        ASSERT_EQ(info.items.size(), 1u);
        EXPECT_EQ(info.items[0].type, "iptc");
        EXPECT_EQ(info.items[0].data, TextBytes("iptc bytes"));
        EXPECT_EQ(info.thumbnails, 0) << "no thumbnail for a picture smaller than one";
    }
    // A picture larger than a thumbnail gets one.
    HeifWriting writing;
    // The width is twice the thumbnail side, so the same request that gave no thumbnail for the
    // small pictures above must now give exactly one.
    writing.thumbnail = true;
    EXPECT_EQ(DecodeHeif(EncodeHeif(GradientImage(2 * kHeifThumbnailSide, 40), writing)).info.thumbnails, 1);
}

TEST(HeifTest, ThePictureComesUprightExactlyOnceWhateverTheExifSays)
{
    // The sides differ, so a missing or doubled quarter turn shows in the size and not only in the
    // colours.
    const RgbImage upright = Quadrants(64, 48);
    // Runs through all eight orientations. The EXIF tag is 3, except that it is 6 when the
    // transforms themselves are 3, so the two never agree. For 6 the file stores 48 x 64 samples
    // with an EXIF tag of 3, and must still come out as the 64 x 48 original.
    for (int tag = 1; tag <= 8; ++tag) {
        SCOPED_TRACE("orientation " + std::to_string(tag));
        // The EXIF says another orientation than the transforms: it only informs, they win.
        const std::vector<uint8_t> file =
            HeifFileTurned(StoredTurned(upright, tag), tag, ExifBlock({tag == 3 ? 6 : 3, {}, false, 0}));
        const HeifPicture decoded = DecodeHeif(file);
        EXPECT_LT(MeanDifference(decoded.picture, upright), 4.0);

        std::vector<std::string> warnings;
        const LoadedPicture loaded = LoadPicture("in.heic", file, std::nullopt, JpegReading::Pixels, warnings);
        EXPECT_EQ(loaded.format, ImageFormat::Heic);
        // The turn is already in the samples, so the loader must report nothing left to turn.
        // Otherwise a later step would turn the picture a second time.
        EXPECT_TRUE(loaded.orientation.Upright());
        EXPECT_EQ(loaded.width, 64);
        EXPECT_EQ(loaded.height, 48);
        EXPECT_EQ(loaded.frame.width, 64u);

        // The memory budget reads the upright size from the boxes.
        const std::optional<PictureHeader> header = ReadPictureHeader("in.heic", file, std::nullopt);
        ASSERT_TRUE(header);
        EXPECT_EQ(header->format, ImageFormat::Heic);
        EXPECT_EQ(header->width, 64u);
        EXPECT_EQ(header->height, 48u);
        // The width and height above are already the upright ones, even where the stored picture
        // is 48 x 64, so a caller must not swap them again.
        EXPECT_FALSE(header->turned);

        // Written upright: its EXIF says so, with the sizes swapped back for a quarter turn.
        const PictureMetadata metadata = MetadataOfHeif(decoded.info);
        // DecodeHeif hands out the EXIF as the file holds it, here with tag 3 or 6. MetadataOfHeif
        // is the step after which it has to say upright, to match the decoded samples.
        EXPECT_EQ(ReadExifOrientation(metadata.exif.data(), metadata.exif.size()), kOrientationUpright);
    }
}

TEST(HeifTest, ADamagedFileIsRefusedWithLibheifsReason)
{
    HeifWriting writing;
    std::vector<uint8_t> file = EncodeHeif(GradientImage(64, 64), writing);
    // With half its bytes gone the file promises more than it holds. Both the direct decode and
    // LoadPicture must end in a ToolError, not in a partial picture.
    file.resize(file.size() / 2);
    EXPECT_THROW(DecodeHeif(file), ToolError);
    std::vector<std::string> warnings;
    EXPECT_THROW(LoadPicture("in.heic", file, std::nullopt, JpegReading::Pixels, warnings), ToolError);
    // Brands only, with no description of a picture after them. The header reader answers with an
    // empty optional while the decoder throws, so callers have to handle the two differently.
    const std::vector<uint8_t> boxOnly = FileTypeBox("heic", {"mif1"});
    EXPECT_FALSE(ReadHeifHeader(boxOnly));
    EXPECT_THROW(DecodeHeif(boxOnly), ToolError);
}

// How red the pupil is: the mean of R - (G + B) / 2 over the middle of the eye box.
double Redness(const RgbImage& picture, const SEyeBox& box)
{
    // The cast applies to the sum, which is then halved as an integer: edges at 100 and 141 give
    // 241 / 2 = 120.
    const int cx = static_cast<int>(box.left + box.right) / 2;
    const int cy = static_cast<int>(box.top + box.bottom) / 2;
    double sum = 0;
    int count = 0;
    // Covers 9 x 9 = 81 pixels, so the centre of the box must lie at least 4 pixels inside the
    // picture on each side.
    for (int y = cy - 4; y <= cy + 4; ++y) {
        for (int x = cx - 4; x <= cx + 4; ++x) {
            const uint8_t* p = picture.At(x, y);
            // Grey gives 0 whatever its brightness, and a pixel of 200, 40, 40 gives 160. Dividing
            // by 2.0 keeps the half when G + B is odd.
            sum += p[0] - (p[1] + p[2]) / 2.0;
            ++count;
        }
    }
    return sum / count;
}

// Gives each test its own folder holding in.heic and eyes.json, the portrait they come from, and
// the EXIF block put into the input. The tests run the tool on these files and compare the results
// with m_portrait, which stays unchanged as the reference.
class HeifFixTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The eyes are given in the coordinates of the upright portrait although in.heic stores it
        // turned. The correction can therefore hit the pupils only if the tool places the eyes on
        // the upright picture.
        m_dir.Write("eyes.json", EyesJsonOf(m_portrait.eyes));
        // Stored a quarter turned, shown upright by its transforms, as a phone stores a portrait.
        m_exif = ExifBlock({6, {}, false, 0});
        m_dir.Write("in.heic", HeifFileTurned(StoredTurned(m_portrait.image, 6), 6, m_exif));
    }

    // Extra arguments go after the output, as in {"--quality", "70"}. The exit code is left to the
    // caller.
    ToolRun Fix(const std::string& output, const std::vector<std::string>& more = {})
    {
        std::vector<std::string> args = {"fix", m_dir / "in.heic", "--eyes", m_dir / "eyes.json", "-o",
                                         m_dir / output};
        args.insert(args.end(), more.begin(), more.end());
        return RunTool(args);
    }

    // The output read back: its picture (upright) and its EXIF block.
    void ReadOutput(const std::string& output, RgbImage& picture, std::vector<uint8_t>& exif)
    {
        const std::vector<uint8_t> bytes = ReadFileBytes(m_dir / output);
        // The bytes choose the reader, not the output's name, and whatever is neither HEIF nor PNG
        // is taken for a JPEG.
        if (LooksLikeHeif(bytes)) {
            HeifPicture decoded = DecodeHeif(bytes);
            picture = std::move(decoded.picture);
            exif = decoded.info.exif;
        } else if (LooksLikePng(bytes)) {
            DecodedPng decoded = ReadPng(bytes);
            exif = MetadataOfPng(decoded.file).exif;
            picture = std::move(decoded.picture);
        } else {
            picture = DecodeJpeg(bytes);
            // For a JPEG the metadata hangs on the decoded picture itself, so picture.jpeg must be
            // set before it is dereferenced here.
            exif = MetadataOfJpeg(*picture.jpeg).exif;
        }
    }

    const Portrait m_portrait = DrawPortrait();
    ScratchDir m_dir;
    std::vector<uint8_t> m_exif;
};

TEST_F(HeifFixTest, CorrectedUprightIntoJpegPngAndHeicWithItsExif)
{
    // The expected block is the input's with the orientation alone changed in place. Comparing
    // whole blocks later shows that the tool touched no other byte of it.
    std::vector<uint8_t> uprightExif = m_exif;
    SetExifOrientationUpright(uprightExif.data(), uprightExif.size());
    for (const char* output : {"out.jpg", "out.png", "out.heic", "out.avif"}) {
        SCOPED_TRACE(output);
        const ToolRun run = Fix(output);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // The leading line break and [^\n]* keep the match within a single line of the report, so
        // the verdict on one eye cannot stand in for the other's.
        EXPECT_THAT(run.out, ::testing::ContainsRegex("\n  eye 1 [^\n]*: (partly )?corrected"));
        EXPECT_THAT(run.out, ::testing::ContainsRegex("\n  eye 2 [^\n]*: (partly )?corrected"));
        EXPECT_THAT(run.out, Not(HasSubstr("EXIF orientation"))) << "the picture is decoded upright";
        RgbImage picture;
        std::vector<uint8_t> exif;
        ReadOutput(output, picture, exif);
        // ASSERT, because Redness below looks up pixels by the portrait's coordinates, which mean
        // something only in a picture of the same size.
        ASSERT_EQ(picture.width, m_portrait.image.width);
        ASSERT_EQ(picture.height, m_portrait.image.height);
        EXPECT_EQ(exif, uprightExif);
        for (const SEyeBox& eye : m_portrait.eyes) {
            // Asks for less than half of the original redness and not for none, as the eye may be
            // only partly corrected and the output may be coded with loss. A pupil at 120 must
            // fall below 60.
            EXPECT_LT(Redness(picture, eye), Redness(m_portrait.image, eye) / 2);
        }
    }
    // Run without --quality, so the report must name both the 90 it used and why. The run with 70
    // below must drop that explanation.
    const ToolRun heic = Fix("again.heic");
    EXPECT_THAT(heic.out, HasSubstr("  re-encoded as HEIC at quality 90\n  quality 90 is the default for HEIF: a HEIF "
                                    "file does not store the quality it was encoded at (--quality sets it)\n"));
    EXPECT_THAT(heic.out, HasSubstr("  carried into the HEIC: EXIF (orientation 1)\n"));
    EXPECT_THAT(Fix("chosen.heic", {"--quality", "70"}).out,
                AllOf(HasSubstr("  re-encoded as HEIC at quality 70\n"), Not(HasSubstr("is the default"))));
    // The folder output keeps the format: in.heic -> folder/in.heic.
    const ToolRun folder = RunTool({"fix", m_dir / "in.heic", "--eyes", m_dir / "eyes.json", "-o", m_dir / "fixed/"});
    // The trailing slash makes the output a folder. Nothing in the test creates it, so the tool
    // has to.
    ASSERT_EQ(folder.exitCode, 0) << folder.err;
    EXPECT_TRUE(LooksLikeHeif(ReadFileBytes(m_dir / "fixed/in.heic")));
}

TEST_F(HeifFixTest, AJpegWrittenAsHeicIsTurnedUprightAndKeepsItsExif)
{
    // Unlike the HEIC input, a JPEG has no transforms, so the turn can come only from its EXIF
    // tag, which is 6 in m_exif.
    RgbImage stored = StoredTurned(m_portrait.image, 6);
    stored.jpeg = JpegInfo{};
    // 0xE1 is the APP1 marker, the segment in which a JPEG carries its EXIF.
    stored.jpeg->markers = {{0xE1, ExifApp1(m_exif)}};
    m_dir.Write("in.jpg", EncodeJpeg(stored, 95));
    const ToolRun run =
        RunTool({"fix", m_dir / "in.jpg", "--eyes", m_dir / "eyes.json", "-o", m_dir / "out.heic"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr("  re-encoded as HEIC at quality 90\n  quality 90 is the default for HEIF"));
    const HeifPicture decoded = DecodeHeif(ReadFileBytes(m_dir / "out.heic"));
    EXPECT_EQ(decoded.picture.width, m_portrait.image.width);
    // The samples were turned on the way, so the tag must be reset with them. A 6 left here would
    // contradict the picture.
    EXPECT_EQ(ReadExifOrientation(decoded.info.exif.data(), decoded.info.exif.size()), kOrientationUpright);
}

// A grid of 512 x 512 tiles as a phone stores a photo, written by
// make_heif_grid.py (heif-enc codes the tiles, the script lays out the boxes),
// the portrait stored turned by 0 to 3 quarters and shown upright by irot.
class HeifGridTest : public HeifFixTest {
protected:
    void SetUp() override
    {
        // Comes first because it writes eyes.json, which the grid tests pass to the tool.
        HeifFixTest::SetUp();
        m_dir.Write("portrait.png", EncodePng(m_portrait.image));
        // This first call both makes grid.heic and finds out whether the outside programs are
        // there. A skip in SetUp also keeps the test body from running.
        if (!Make(0, "grid.heic")) {
            GTEST_SKIP() << "no heif-enc or Python's PIL to make the grid";
        }
    }

    // Writes one grid file and returns false if heif-enc is absent or the script fails. It also
    // sets m_tagged for the file just made, so the flag speaks only for the latest call.
    bool Make(int turns, const std::string& name, const std::string& mirrorAxis = "")
    {
        const std::string script = std::string(REDEYE_SOURCE_DIR) + "/tests/photo/format/make_heif_grid.py";
        // The paths are quoted for the shell but the mirror axis is not: when empty it then adds
        // no argument at all, where a quoted one would add an empty argument.
        const std::string command = "command -v heif-enc >/dev/null && /usr/bin/python3 '" + script + "' '" +
                                    m_dir / "portrait.png" + "' '" + m_dir / name + "' 90 " +
                                    std::to_string(turns) + " " + mirrorAxis + " >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) {
            return false;
        }
        // Tagged when exiftool is there: the EXIF item must stay as it is too.
        const std::string tag =
            "command -v exiftool >/dev/null && exiftool -q -overwrite_original -Make=Camera '" + m_dir / name + "'";
        // Zero only if exiftool was found and succeeded. Its absence is no failure: the file stays
        // usable and merely has one item fewer.
        m_tagged = std::system(tag.c_str()) == 0;
        return true;
    }

    bool m_tagged = false;
};

TEST_F(HeifGridTest, OnlyTheTilesHoldingACorrectedPupilAreCodedAnew)
{
    // The portrait is 640 x 480, so tiles of 512 make two columns and one row, and the second
    // column shows only 640 - 512 = 128 pixels of its width.
    const std::optional<HeifGridLayout> layout = ReadHeifGridLayout(ReadFileBytes(m_dir / "grid.heic"));
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->rows, 1);
    EXPECT_EQ(layout->columns, 2);
    EXPECT_EQ(layout->tileWidth, 512u);
    EXPECT_EQ(layout->width, 640u);
    EXPECT_EQ(layout->height, 480u);
    // A quarter turn stores the picture as 480 x 640, which makes the grid two rows of one tile.
    // The number of tiles stays 2, so the same report is expected for all four turns.
    for (int turns = 0; turns < 4; ++turns) {
        SCOPED_TRACE("turned " + std::to_string(turns) + " quarters");
        const std::string name = "grid" + std::to_string(turns) + ".heic";
        ASSERT_TRUE(Make(turns, name));
        const std::vector<uint8_t> grid = ReadFileBytes(m_dir / name);
        const ToolRun run = RunTool({"fix", m_dir / name, "--eyes", m_dir / "eyes.json", "-o", m_dir / "out.heic"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // Both eyes lie in one tile: it alone is new; the other tile, the grid and the EXIF are as stored.
        EXPECT_THAT(run.out, HasSubstr("  tiles re-encoded at quality 90: 1 of 2; every other tile and item copied "
                                       "byte for byte\n"));
        const std::vector<uint8_t> out = ReadFileBytes(m_dir / "out.heic");
        const std::map<uint32_t, std::vector<uint8_t>> before = HeifItemData(grid);
        const std::map<uint32_t, std::vector<uint8_t>> after = HeifItemData(out);
        ASSERT_EQ(before.size(), after.size());
        // Two tiles and the grid item make three, and the EXIF item is the fourth where exiftool
        // could add it.
        EXPECT_EQ(before.size(), m_tagged ? 4u : 3u);
        int changed = 0;
        for (const auto& [id, data] : before) {
            // Items are matched by id, since the file's other boxes refer to them by it. A
            // rewritten tile has to keep the id it had.
            ASSERT_EQ(after.count(id), 1u);
            changed += after.at(id) != data ? 1 : 0;
        }
        EXPECT_EQ(changed, 1);
        // Decoded upright, the other tile's pixels (128 x 480 of them) are the input's, and the
        // pupils are no longer red.
        const RgbImage input = DecodeHeif(grid).picture;
        const RgbImage corrected = DecodeHeif(out).picture;
        ASSERT_EQ(corrected.width, 640);
        int same = 0;
        for (size_t i = 0; i + 2 < input.rgb.size(); i += 3) {
            same += std::memcmp(&input.rgb[i], &corrected.rgb[i], 3) == 0 ? 1 : 0;
        }
        // A lower bound of 61440 pixels, because some pixels in the tile coded anew may also come
        // out equal. Equality can be exact here since an unchanged tile decodes to the same
        // samples.
        EXPECT_GE(same, 128 * 480);
        for (const SEyeBox& eye : m_portrait.eyes) {
            EXPECT_LT(Redness(corrected, eye), Redness(input, eye) / 2);
        }
        // Every round writes to the same name. Without the removal, a run that wrote nothing could
        // pass on the output of the round before.
        std::filesystem::remove(m_dir / "out.heic");
    }
    // A grid mirrored by its properties is coded anew whole: decoders mirror it about either axis.
    ASSERT_TRUE(Make(0, "mirrored.heic", "0"));
    // The report must give the reason for leaving the tile path, so that a full re-encoding is not
    // mistaken for the usual copy of untouched tiles.
    const ToolRun mirrored =
        RunTool({"fix", m_dir / "mirrored.heic", "--eyes", m_dir / "eyes.json", "-o", m_dir / "mirrored_out.heic"});
    EXPECT_THAT(mirrored.out, HasSubstr("  the whole grid re-encoded: its tiles cannot be rewritten alone (the grid is "
                                        "mirrored by its properties (imir), which decoders read two ways)\n"));
    // Written as JPEG, the grid is corrected as any picture.
    const ToolRun jpeg = RunTool({"fix", m_dir / "grid.heic", "--eyes", m_dir / "eyes.json", "-o", m_dir / "out.jpg"});
    ASSERT_EQ(jpeg.exitCode, 0) << jpeg.err;
    EXPECT_EQ(DecodeJpeg(ReadFileBytes(m_dir / "out.jpg")).width, 640);
}

#else  // a build without libheif

// Covers both directions, a HEIC input and a HEIC output, as each must be refused with the same
// message.
TEST(HeifTest, ABuildWithoutLibheifSaysSo)
{
    ScratchDir dir;
    std::vector<uint8_t> file = FileTypeBox("heic", {"mif1", "heic"});
    // The 24-byte box is padded with zeros to 200 bytes. The brands are enough to recognise the
    // format, and there is no picture that could be decoded.
    file.resize(200, 0);
    dir.Write("in.heic", file);
    // All coordinates are at most 12, so the eye fits the 16 x 16 picture used below and cannot
    // itself be the cause of a failure.
    const std::string eye = "2,2,12,12:2,7,5,3,9,3,12,7,9,11,5,11";
    const ToolRun read = RunTool({"fix", dir / "in.heic", "--eye", eye, "-o", dir / "out.png"});
    EXPECT_NE(read.exitCode, 0);
    EXPECT_THAT(read.err, HasSubstr("HEIF support not built"));
    dir.Write("in.png", EncodePng(GradientImage(16, 16)));
    // The input is a readable PNG this time, so only the output's format is left to refuse.
    const ToolRun write = RunTool({"fix", dir / "in.png", "--eye", eye, "-o", dir / "out.heic"});
    EXPECT_EQ(write.exitCode, 2);
    EXPECT_THAT(write.err, HasSubstr("HEIF support not built"));
}

#endif

}  // namespace

#endif
