// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// What a JPEG file holds besides its picture: bytes after the end marker (a
// motion photo's video), a missing final end marker, the EXIF thumbnail; and
// what the report says about greyscale files and --quality.
#if defined(REDEYE_HAVE_TOOL)

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

#include "photo/exif_fixtures.h"
#include "photo/jpeg_scans.h"
#include "photo/format/exif.h"
#include "photo/format/jpeg_blocks.h"
#include "photo/format/jpeg_common.h"
#include "photo/format/jpeg_stream.h"
#include "photo/format/nv12.h"
#include "photo/view/portrait.h"
#include "photo/base/tool_error.h"
#include "tools/tool_test_util.h"

using namespace redeye_tool;

namespace {

using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;

// Both eyes of the portrait corrected; through JPEG's losses some red may stay.
constexpr char kEyesCorrected[] = "\n  eye 1 [^\n]*: (partly )?corrected[^\n]*\n  eye 2 [^\n]*: (partly )?corrected";

// Takes its first argument by value, so the caller's vector is left as it was and can be compared
// with later.
std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Needs n no larger than data.size(), otherwise the range ends before it begins. On an encoded
// JPEG without a trailer, n = 2 removes exactly the end marker FF D9.
std::vector<uint8_t> WithoutLast(const std::vector<uint8_t>& data, size_t n)
{
    return std::vector<uint8_t>(data.begin(), data.end() - static_cast<long>(n));
}

// What a motion photo appends: not JPEG, but holding marker-like bytes.
std::vector<uint8_t> VideoTrailer()
{
    // The last four bytes are a start marker and an end marker. Looking for FF D9 backwards from
    // the end of the file would stop in the trailer, so a split passes these tests only if it
    // finds the picture's own end marker.
    std::vector<uint8_t> video = {0, 0, 0, 0x18, 'f', 't', 'y', 'p', 'm', 'p', '4', '2', 0xFF, 0xD8, 0xFF, 0xD9};
    for (int i = 0; i < 3000; ++i) {
        // The cast keeps the low byte. Multiplying by 37 alone would repeat after 256 bytes; the
        // shifted term breaks that, as i = 0 gives 0 and i = 256 gives 32. With the 16 bytes
        // before, the trailer is 3016 bytes long.
        video.push_back(static_cast<uint8_t>(i * 37 + (i >> 3)));
    }
    return video;
}

// Both flags false gives the baseline file. The tests compare its bytes with what the splitter
// returns, so callers keep one encoded vector and derive the damaged files from it.
std::vector<uint8_t> PortraitJpeg(bool progressive = false, bool arithmetic = false)
{
    RgbImage image = DrawPortrait().image;
    // The JPEG details are optional and must be set before the flags are reached through the arrow
    // below.
    image.jpeg = JpegInfo{};
    image.jpeg->progressive = progressive;
    image.jpeg->arithmetic = arithmetic;
    return EncodeJpeg(image, 92);
}

// The offset of the last start-of-scan marker.
size_t LastScan(const std::vector<uint8_t>& jpeg)
{
    // Starts at size - 2 so that jpeg[i + 1] stays in range; the file must hold at least two bytes
    // or the unsigned start wraps round. Going backwards through scan data is sound because an FF
    // data byte is followed there by a stuffed 00, so FF DA is a real marker. Index 0 is not
    // looked at, which leaves 0 free to mean that none was found.
    for (size_t i = jpeg.size() - 2; i > 0; --i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) {
            return i;
        }
    }
    return 0;
}

TEST(RedeyeToolJpegStreamTest, TheDatastreamEndsAtItsEndMarkerAndOnlyThatIsEverAdded)
{
    const std::vector<uint8_t> baseline = PortraitJpeg();
    const std::vector<uint8_t> progressive = PortraitJpeg(true);
    const std::vector<uint8_t> arithmetic = PortraitJpeg(false, true);
    // The expected split of file: what the decoder is given, what follows it, and whether an end
    // marker had to be supplied. Where added is false, stream followed by trailer is the file
    // again; where it is true, stream is the file plus FF D9.
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        std::vector<uint8_t> stream;
        std::vector<uint8_t> trailer;
        bool added;
    };
    const std::vector<uint8_t> endMarker = {0xFF, 0xD9};
    const std::vector<uint8_t> cutInScan(baseline.begin(), baseline.begin() + static_cast<long>(baseline.size() / 2));
    // Ends just before the last scan's FF DA, so the earlier scans are complete but the
    // progression is not. No end marker may be supplied here: the file has to reach the decoder as
    // it is and fail there, which the test of files without their end marker checks through the
    // tool.
    const std::vector<uint8_t> scansMissing(progressive.begin(), progressive.begin() + static_cast<long>(LastScan(progressive)));
    const Case kCases[] = {
        {"whole", baseline, baseline, {}, false},
        {"with a video after", Concat(baseline, VideoTrailer()), baseline, VideoTrailer(), false},
        {"progressive with a video after", Concat(progressive, VideoTrailer()), progressive, VideoTrailer(), false},
        {"no end marker", WithoutLast(baseline, 2), baseline, {}, true},
        {"progressive, no end marker", WithoutLast(progressive, 2), progressive, {}, true},
        // The walk cannot tell a cut scan from a whole one: the decoder does.
        {"cut in the scan", cutInScan, Concat(cutInScan, endMarker), {}, true},
        {"progressive, the last scan missing", scansMissing, scansMissing, {}, false},
        {"arithmetic, no end marker", WithoutLast(arithmetic, 2), WithoutLast(arithmetic, 2), {}, false},
        {"not a JPEG", {1, 2, 3}, {1, 2, 3}, {}, false},
    };
    for (const Case& c : kCases) {
        // The file goes in whole, and the three parts are compared separately so that a failure
        // shows which of them is wrong.
        const JpegFile file = SplitJpegFile(c.file);
        EXPECT_EQ(file.stream, c.stream) << c.name;
        EXPECT_EQ(file.trailer, c.trailer) << c.name;
        EXPECT_EQ(file.endMarkerAdded, c.added) << c.name;
    }
}

std::vector<std::string> LinesStartingWith(const std::string& text, const std::string& start)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // rfind with position 0 tries a match at the line's start and nowhere else, so this is a
        // prefix test: "warning: " in the middle of a line does not count.
        if (line.rfind(start, 0) == 0) {
            lines.push_back(line);
        }
    }
    return lines;
}

TEST(RedeyeToolJpegScansTest, AFileOfMoreScansThanTheLimitIsRefusedBeforeItIsDecoded)
{
    RgbImage image = GradientImage(64, 48);
    image.jpeg = JpegInfo{};
    image.jpeg->progressive = true;
    const std::vector<uint8_t> progressive = EncodeJpeg(image, 90);
    // The numbers below rest on this count: reaching the limit of 500 from 10 scans takes 490
    // repeats.
    ASSERT_EQ(Scans(progressive).size(), 10u);  // libjpeg's progression for YCbCr
    // The rows sit at the limit, one above it and far above it. The messages spell out 501 and
    // 500, so changing kMaxJpegScans means changing them too. The accepted row's message is not
    // looked at.
    const struct {
        size_t scans;
        int exitCode;
        const char* message;
    } kCases[] = {
        {kMaxJpegScans, 0, ""},
        {kMaxJpegScans + 1, 1, ": the JPEG has 501 scans, more than the 500 a file may have"},
        {5000, 1, ": the JPEG has 5000 scans, more than the 500 a file may have"},
    };
    for (const auto& c : kCases) {
        // A new directory for each row, so that the listing after a refusal cannot show files of
        // the row before.
        ScratchDir dir;
        const std::vector<uint8_t> many = WithScans(progressive, c.scans);
        // Checks the helper itself: a file with a different number of scans would test another
        // limit than the row says.
        ASSERT_EQ(Scans(many).size(), c.scans);
        dir.Write("many.jpg", many);
        // With --side-by-side every decode of the file (components, the picture shown) is bounded alike.
        const ToolRun run = RunTool({"fix", dir / "many.jpg", "--eye", "2,2,9,9:2,5,4,2,7,2,9,5,7,8,4,8", "-o",
                                     dir / "out.jpg", "--side-by-side", dir / "sbs.png"});
        EXPECT_EQ(run.exitCode, c.exitCode) << c.scans << "\n" << run.err;
        if (c.exitCode != 0) {
            EXPECT_THAT(run.err, HasSubstr("error: " + dir / "many.jpg" + c.message)) << c.scans;
            // A refusal leaves the input alone in the directory: neither the corrected picture nor
            // the side-by-side picture was begun.
            EXPECT_EQ(dir.Entries(), std::set<std::string>{"many.jpg"}) << c.scans;
            continue;
        }
        // 490 repeats of a scan of 5 coefficients: 2450 warnings of one kind, said in one line.
        const std::vector<std::string> warnings = LinesStartingWith(run.err, "warning: ");
        // A file at the limit still draws libjpeg's complaints about the repeated scans. They are
        // grouped, with the first spelled out and the others counted: 2450 = 1 + 2449.
        ASSERT_EQ(warnings.size(), 1u) << run.err;
        EXPECT_THAT(warnings[0], HasSubstr(": Inconsistent progression sequence for component 0 coefficient 1 (and "
                                           "2449 more warnings of this kind)"));
        EXPECT_TRUE(std::filesystem::exists(dir / "sbs.png"));
    }
}

TEST(RedeyeToolJpegScansTest, EveryDecoderStopsAtTheScanAfterTheLimit)
{
    // The decoders' own watch (libjpeg's progress monitor), for files the
    // count from the markers does not see: here the decoders are handed the
    // file directly.
    RgbImage image = GradientImage(48, 32);
    image.jpeg = JpegInfo{};
    image.jpeg->progressive = true;
    const std::vector<uint8_t> progressive = EncodeJpeg(image, 90);
    // Exactly 500 scans must decode without an exception and 600 must not, which holds the
    // decoders to the same limit as the count made from the markers.
    const std::vector<uint8_t> limit = WithScans(progressive, kMaxJpegScans);
    const std::vector<uint8_t> over = WithScans(progressive, kMaxJpegScans + 100);
    EXPECT_NO_THROW(DecodeJpeg(limit));
    EXPECT_NO_THROW(DecodeJpegPlanes(limit));
    const std::string refused = ": the JPEG has more than 500 scans";
    // The message matters as well as the type, hence a try block instead of EXPECT_THROW.
    // Returning normally runs into ADD_FAILURE, and an exception of another type leaves the test
    // and fails it.
    try {
        DecodeJpeg(over);
        ADD_FAILURE() << "the pixel decoder read them all";
    } catch (const ToolError& e) {
        EXPECT_THAT(e.what(), HasSubstr(refused));
    }
    try {
        DecodeJpegPlanes(over);
        ADD_FAILURE() << "the component decoder read them all";
    } catch (const ToolError& e) {
        EXPECT_THAT(e.what(), HasSubstr(refused));
    }
    // The planes come from the ten-scan file because the decoder refuses the long one. Passing
    // them as both the before and the after asks for no change, so the exception expected here
    // comes from reading the scans of the file.
    const JpegPlanes planes = DecodeJpegPlanes(progressive);
    try {
        RewriteJpegBlocks(over, planes, planes, nullptr);
        ADD_FAILURE() << "the block rewrite read them all";
    } catch (const ToolError& e) {
        EXPECT_THAT(e.what(), HasSubstr(refused));
    }
}

// Holds a drawn portrait and a scratch directory with its eyes in eyes.json. GoogleTest builds a
// new fixture for each test, so files written by one test do not reach another; within a test,
// out.jpg is overwritten from run to run.
class RedeyeToolJpegFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_portrait = DrawPortrait();
        // Fix passes this file to --eyes. It is made from the same boxes PupilCr samples, so the
        // tool and the measurement agree on where the eyes are.
        m_dir.Write("eyes.json", EyesJsonOf(m_portrait.eyes));
    }

    // Input and output are names inside the scratch directory, and the output's extension picks
    // the format, as out.png does below. Further options go at the end of the command line. The
    // exit code is left for the caller to check.
    ToolRun Fix(const std::string& input, const std::string& output, std::vector<std::string> more = {}) const
    {
        std::vector<std::string> args = {"fix", m_dir / input, "--eyes", m_dir / "eyes.json", "-o", m_dir / output};
        args.insert(args.end(), more.begin(), more.end());
        return RunTool(args);
    }

    // The mean Cr of the eye boxes' centres, scaled by scale, in a decoded picture.
    double PupilCr(const RgbImage& picture, double scale) const
    {
        // Cr is 128 for a colour without red or green cast and rises with red, so a corrected
        // pupil gives a lower mean than a red one.
        double sum = 0;
        int count = 0;
        for (const SEyeBox& eye : m_portrait.eyes) {
            // Scale maps the portrait's coordinates to those of a reduced picture. The box [202,
            // 198, 262, 232] has its centre at 232, 215; at scale 0.25 that becomes 58 and 53.75,
            // rounded to 54.
            const int cx = static_cast<int>(std::lround((eye.left + eye.right) / 2.0 * scale));
            const int cy = static_cast<int>(std::lround((eye.top + eye.bottom) / 2.0 * scale));
            // Nine pixels around each centre, to even out JPEG noise. The scaled centre must lie
            // at least one pixel inside the picture, as the loops do not clip.
            for (int y = cy - 1; y <= cy + 1; ++y) {
                for (int x = cx - 1; x <= cx + 1; ++x) {
                    const uint8_t* p = picture.At(x, y);
                    sum += RgbToYcc(p[0], p[1], p[2]).cr;
                    ++count;
                }
            }
        }
        return sum / count;
    }

    Portrait m_portrait;
    ScratchDir m_dir;
};

TEST_F(RedeyeToolJpegFileTest, BytesAfterTheEndMarkerAreKeptOnEveryPath)
{
    const std::vector<uint8_t> jpeg = PortraitJpeg();
    const std::vector<uint8_t> video = VideoTrailer();
    m_dir.Write("motion.jpg", Concat(jpeg, video));
    const std::string kept = "  the " + std::to_string(video.size()) + " bytes after the JPEG's end marker are kept\n";
    struct Case {
        const char* name;
        std::vector<std::string> args;
    };
    // The same expectations for both ways of writing a JPEG: changing blocks in place, and
    // encoding the pixels again.
    const Case kCases[] = {{"block by block", {}}, {"--reencode", {"--reencode"}}};
    for (const Case& c : kCases) {
        const ToolRun run = Fix("motion.jpg", "out.jpg", c.args);
        ASSERT_EQ(run.exitCode, 0) << c.name << "\n" << run.err;
        EXPECT_THAT(run.out, ContainsRegex(kEyesCorrected)) << c.name;
        EXPECT_THAT(run.out, HasSubstr(kept)) << c.name;
        const std::vector<uint8_t> out = ReadFileBytes(m_dir / "out.jpg");
        // Without this the subtraction in the next check could point before the start of the
        // output.
        ASSERT_GT(out.size(), video.size()) << c.name;
        EXPECT_TRUE(std::equal(video.begin(), video.end(), out.end() - static_cast<long>(video.size()))) << c.name;
        const JpegFile parts = SplitJpegFile(out);
        // The check before proves the video ends the file; this one proves that it begins directly
        // after the end marker, with nothing lost or slipped in between.
        EXPECT_EQ(parts.trailer, video) << c.name;
        // The picture part is decoded without the trailer, so the correction is confirmed in the
        // pixels and not just in the report.
        EXPECT_LT(PupilCr(DecodeJpeg(parts.stream), 1.0), 150) << c.name;
    }
    // Nothing corrected: the file is copied whole; a PNG output says what it leaves out.
    const ToolRun none = RunTool({"fix", m_dir / "motion.jpg", "--eye", "4,4,13,13:4,8,6,5,11,5,13,8,11,12,6,12", "-o",
                                  m_dir / "same.jpg"});
    ASSERT_EQ(none.exitCode, 0) << none.err;
    // The comparison covers the whole file, trailer included, so a run that corrects nothing may
    // not encode the picture again.
    EXPECT_EQ(ReadFileBytes(m_dir / "same.jpg"), ReadFileBytes(m_dir / "motion.jpg"));
    const ToolRun png = Fix("motion.jpg", "out.png");
    ASSERT_EQ(png.exitCode, 0) << png.err;
    EXPECT_THAT(png.out, HasSubstr("  the " + std::to_string(video.size()) +
                                   " bytes after the JPEG's end marker are not kept in a PNG file\n"));
}

// The picture reduced by area means of factor x factor pixels.
RgbImage Reduced(const RgbImage& image, int factor)
{
    // Integer division drops columns and rows that do not fill a whole square. The 640x480
    // portrait divides evenly by 4 and gives 160x120.
    RgbImage small(image.width / factor, image.height / factor);
    for (int y = 0; y < small.height; ++y) {
        for (int x = 0; x < small.width; ++x) {
            for (int c = 0; c < 3; ++c) {
                int sum = 0;
                for (int j = 0; j < factor; ++j) {
                    for (int i = 0; i < factor; ++i) {
                        sum += image.At(x * factor + i, y * factor + j)[c];
                    }
                }
                // Adding half the divisor rounds to nearest. With factor 4 a sum of 1000 over 16
                // pixels is 62.5, and (1000 + 8) / 16 gives 63.
                small.At(x, y)[c] = static_cast<uint8_t>((sum + factor * factor / 2) / (factor * factor));
            }
        }
    }
    return small;
}

// Returns the first match, or data.size() if there is none, so a caller has to check the result
// before it reads there.
size_t Find(const std::vector<uint8_t>& data, const std::string& text)
{
    return static_cast<size_t>(std::search(data.begin(), data.end(), text.begin(), text.end()) - data.begin());
}

// The casts come before the shifts because a byte of 0x80 or more, promoted to int, would not fit
// when shifted by 24. Four bytes must be available from at; 00 01 02 03 reads as 66051.
uint32_t BigEndian32At(const std::vector<uint8_t>& data, size_t at)
{
    return static_cast<uint32_t>(data[at]) << 24 | static_cast<uint32_t>(data[at + 1]) << 16 |
           static_cast<uint32_t>(data[at + 2]) << 8 | data[at + 3];
}

TEST_F(RedeyeToolJpegFileTest, AnMpfIndexStillFindsThePictureAfterTheEndMarker)
{
    // A camera's second picture after the end marker, listed in an MPF index
    // whose offsets count from the index's start; the EXIF thumbnail before it
    // changes size when it is rebuilt.
    const std::vector<uint8_t> second = EncodeJpeg(GradientImage(64, 48), 80);
    // The length is given because the text holds a zero byte, at which a plain C string would end.
    // Adding 4 to where it is found steps over it to the start of the index.
    const std::string mpf("MPF\0", 4);
    RgbImage image = m_portrait.image;
    image.jpeg = JpegInfo{};
    // The index is written with a second-picture offset of 0, since the distance to the end of the
    // file is known only once the file has been encoded. The fields are filled in below.
    image.jpeg->markers = {{kApp1Marker, ExifApp1(ExifBlock({1, EncodeJpeg(Reduced(m_portrait.image, 4), 90), false, 0}))},
                           {kApp1Marker + 1, MpfApp2(static_cast<uint32_t>(second.size()), 0)}};
    std::vector<uint8_t> file = EncodeJpeg(image, 92);
    const size_t index = Find(file, mpf) + 4;
    // The second picture is appended directly after file, so the distance from the index to the
    // end of file is the offset to store.
    const uint32_t offset = static_cast<uint32_t>(file.size() - index);
    const uint32_t primary = static_cast<uint32_t>(file.size());
    // Writes both numbers high byte first: i = 0 shifts by 24, i = 3 by 0. The bytes are
    // overwritten and none inserted, so the sizes just measured stay true.
    for (int i = 0; i < 4; ++i) {
        file[index + kMpfSecondOffset + static_cast<size_t>(i)] = static_cast<uint8_t>(offset >> (24 - 8 * i));
        file[index + kMpfPrimarySize + static_cast<size_t>(i)] = static_cast<uint8_t>(primary >> (24 - 8 * i));
    }
    m_dir.Write("mpf.jpg", Concat(file, second));
    // The empty string stands for the default block-by-block rewrite and must not be passed on as
    // an argument.
    for (const char* mode : {"", "--reencode"}) {
        const ToolRun run = Fix("mpf.jpg", "out.jpg", *mode ? std::vector<std::string>{mode} : std::vector<std::string>{});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_THAT(run.out, HasSubstr("  EXIF thumbnail rebuilt (160x120)\n")) << mode;
        EXPECT_THAT(run.out, HasSubstr("  the " + std::to_string(second.size()) +
                                       " bytes after the JPEG's end marker are kept, and the MPF index's 1 offset "
                                       "moved with them\n"))
            << mode;
        const std::vector<uint8_t> out = ReadFileBytes(m_dir / "out.jpg");
        const size_t at = Find(out, mpf) + 4;
        // If the index were missing, Find would return the file's size and at would lie beyond the
        // end; this stops the test before it reads there.
        ASSERT_LT(at, out.size()) << mode;
        const size_t pointed = at + BigEndian32At(out, at + kMpfSecondOffset);
        // Follows the stored offset as a reader of the index would. It must land where the second
        // picture begins, which is also the length of the rewritten first picture.
        ASSERT_EQ(pointed, out.size() - second.size()) << mode;
        EXPECT_TRUE(std::equal(second.begin(), second.end(), out.begin() + static_cast<long>(pointed))) << mode;
        // The first picture's size is the rewritten picture's; the second picture is as it was, and said so.
        EXPECT_NE(out.size() - second.size(), primary) << mode;
        // The check before shows that the first picture's length did change, so a size field left
        // as it was would fail here.
        EXPECT_EQ(BigEndian32At(out, at + kMpfPrimarySize), out.size() - second.size()) << mode;
        EXPECT_THAT(run.out, HasSubstr("  not corrected: the further picture the MPF index lists after the picture (a "
                                       "camera's larger preview, a depth map, ...) is kept as stored, with any red "
                                       "eyes it shows\n"))
            << mode;
    }
}

TEST_F(RedeyeToolJpegFileTest, AJpegWithoutItsFinalEndMarkerIsAcceptedAndSaidSo)
{
    const std::vector<uint8_t> whole = PortraitJpeg();
    m_dir.Write("open.jpg", WithoutLast(whole, 2));
    m_dir.Write("open_progressive.jpg", WithoutLast(PortraitJpeg(true), 2));
    const std::string said = "  the JPEG has no end marker; every pixel decoded\n";
    // Both codings go through both ways of writing, because the end marker has to be supplied
    // before either of them reads the file.
    for (const char* input : {"open.jpg", "open_progressive.jpg"}) {
        for (const bool reencode : {false, true}) {
            const ToolRun run = Fix(input, "out.jpg", reencode ? std::vector<std::string>{"--reencode"}
                                                               : std::vector<std::string>{});
            ASSERT_EQ(run.exitCode, 0) << input << "\n" << run.err;
            EXPECT_THAT(run.out, HasSubstr(said)) << input;
            EXPECT_THAT(run.out, ContainsRegex(kEyesCorrected)) << input;
            EXPECT_LT(PupilCr(DecodeJpeg(ReadFileBytes(m_dir / "out.jpg")), 1.0), 150) << input;
        }
    }
    // The pixels are those of the whole file.
    const ToolRun png = Fix("open.jpg", "open.png");
    // The lambda writes the complete file before the tool runs on it, which gives a reference from
    // the same pixels with their end marker in place.
    const ToolRun reference = [&] {
        m_dir.Write("whole.jpg", whole);
        return Fix("whole.jpg", "whole.png");
    }();
    ASSERT_EQ(png.exitCode, 0) << png.err;
    EXPECT_EQ(ReadFileBytes(m_dir / "open.png"), ReadFileBytes(m_dir / "whole.png"));
    // The note belongs to the file that lacks the marker and must not appear for the complete one.
    EXPECT_THAT(reference.out, Not(HasSubstr(said)));

    // Missing more than the end marker is still an error.
    const std::vector<uint8_t> progressive = PortraitJpeg(true);
    const std::vector<uint8_t> arithmetic = PortraitJpeg(false, true);
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
    };
    // The same kinds of damage as in the split test, now through the tool. The first gets an end
    // marker from the splitter and the other two do not, yet the tool must refuse all three.
    const Case kCases[] = {
        {"cut in the scan", std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(whole.size() / 2))},
        {"progressive, the last scan missing",
         std::vector<uint8_t>(progressive.begin(), progressive.begin() + static_cast<long>(LastScan(progressive)))},
        {"arithmetic, no end marker", WithoutLast(arithmetic, 2)},
    };
    for (const Case& c : kCases) {
        m_dir.Write("cut.jpg", c.file);
        const ToolRun run = Fix("cut.jpg", "cut_out.jpg");
        EXPECT_EQ(run.exitCode, 1) << c.name;
        // The position reported is the length of the file as written here. For the file cut in its
        // scan that leaves out the two bytes of the supplied end marker.
        EXPECT_THAT(run.err, HasSubstr(": byte " + std::to_string(c.file.size()) + ": Premature end of JPEG file\n"))
            << c.name;
        EXPECT_FALSE(std::filesystem::exists(m_dir / "cut_out.jpg")) << c.name;
    }
}

// Gives an empty vector both when there is no EXIF block and when the block has no thumbnail. The
// thumbnail's offset counts from the start of the TIFF data, so the block's own offset in the file
// is added first.
std::vector<uint8_t> ThumbnailOf(const std::vector<uint8_t>& jpeg)
{
    const std::optional<ByteSpan> exif = FindJpegExif(jpeg);
    if (!exif) {
        return {};
    }
    const uint8_t* tiff = jpeg.data() + exif->offset;
    const std::optional<ExifThumbnail> t = FindExifThumbnail(tiff, exif->size);
    return t ? std::vector<uint8_t>(tiff + t->offset, tiff + t->offset + t->length) : std::vector<uint8_t>{};
}

TEST_F(RedeyeToolJpegFileTest, TheExifThumbnailIsRebuiltFromTheCorrectedPicture)
{
    const std::vector<uint8_t> thumbnail = EncodeJpeg(Reduced(m_portrait.image, 4), 90);  // 160 x 120
    // The thumbnail's offset and length are stored in the block's byte order, so both orders have
    // to be read and written back correctly.
    for (const bool little : {false, true}) {
        const std::vector<uint8_t> tiff = ExifBlock({1, thumbnail, little, 0});
        RgbImage image = m_portrait.image;
        image.jpeg = JpegInfo{};
        image.jpeg->markers = {{kApp1Marker, ExifApp1(tiff)}};
        m_dir.Write("in.jpg", EncodeJpeg(image, 92));
        for (const char* mode : {"", "--reencode"}) {
            const ToolRun run = Fix("in.jpg", "out.jpg", *mode ? std::vector<std::string>{mode}
                                                              : std::vector<std::string>{});
            ASSERT_EQ(run.exitCode, 0) << run.err;
            EXPECT_THAT(run.out, HasSubstr("  EXIF thumbnail rebuilt (160x120)\n")) << mode;
            const std::vector<uint8_t> out = ReadFileBytes(m_dir / "out.jpg");
            const std::vector<uint8_t> rebuilt = ThumbnailOf(out);
            ASSERT_FALSE(rebuilt.empty()) << "the offsets lead to a thumbnail " << mode;
            const RgbImage oldThumb = DecodeJpeg(thumbnail);
            const RgbImage newThumb = DecodeJpeg(rebuilt);
            ASSERT_EQ(newThumb.width, 160);
            ASSERT_EQ(newThumb.height, 120);
            // Establishes that the stored thumbnail starts with red pupils; otherwise the fall
            // checked next would prove nothing. Scale 0.25 takes the portrait's eye boxes to the
            // 160-pixel width.
            EXPECT_GT(PupilCr(oldThumb, 0.25), 170) << mode;
            EXPECT_LT(PupilCr(newThumb, 0.25), PupilCr(oldThumb, 0.25) - 25) << mode;
            // Away from the eyes the thumbnail is what it was.
            for (const int y : {5, 100}) {
                // Rows 5 and 100 stand for rows 20 to 23 and 400 to 403 of the portrait, above and
                // below the eye boxes at 198 to 232. Equality is exact over the 480 bytes of a
                // row, so no further JPEG loss is tolerated there.
                EXPECT_TRUE(std::equal(newThumb.At(0, y), newThumb.At(0, y) + 3 * 160, oldThumb.At(0, y)))
                    << mode << " row " << y;
            }
            // The rest of the block is as it was, but the thumbnail's length.
            const std::optional<ByteSpan> exif = FindJpegExif(out);
            ASSERT_TRUE(exif.has_value());
            std::vector<uint8_t> outTiff(out.begin() + static_cast<long>(exif->offset),
                                         out.begin() + static_cast<long>(exif->offset + exif->size));
            const std::optional<ExifThumbnail> t = FindExifThumbnail(tiff.data(), tiff.size());
            // Puts the old length over the new one in the copy, as that field may rightly differ.
            // The comparison then runs up to the thumbnail's first byte and covers everything
            // before it.
            std::copy(tiff.begin() + static_cast<long>(t->lengthField),
                      tiff.begin() + static_cast<long>(t->lengthField + 4),
                      outTiff.begin() + static_cast<long>(t->lengthField));
            EXPECT_TRUE(std::equal(tiff.begin(), tiff.begin() + static_cast<long>(t->offset), outTiff.begin()));
        }
    }
}

TEST_F(RedeyeToolJpegFileTest, AThumbnailThatCannotBeRebuiltSafelyIsKeptAndSaidSo)
{
    const std::vector<uint8_t> square = EncodeJpeg(Reduced(m_portrait.image, 4), 90);
    // Despite its name, the picture in square is 160x120. This takes the left 120 pixels of each
    // row, 360 bytes, for a thumbnail of 1:1 beside a 4:3 portrait.
    const RgbImage squareImage = [&] {
        RgbImage s = DecodeJpeg(square);
        RgbImage cut(120, 120);
        for (int y = 0; y < 120; ++y) {
            std::copy(s.At(0, y), s.At(0, y) + 3 * 120, cut.At(0, y));
        }
        return cut;
    }();
    // Half of the bytes are kept, so the thumbnail begins as a JPEG and fails while it is being
    // decoded, which gives a different note from data that is no JPEG at all.
    std::vector<uint8_t> broken = square;
    broken.resize(broken.size() / 2);
    struct Case {
        const char* name;
        std::vector<uint8_t> thumbnail;
        // Matched as a part of the report. The damaged row stops after "(byte " so as not to
        // depend on where the decoder gives up.
        std::string note;
    };
    // The 648x486 thumbnail has the portrait's 4:3 shape, so its size is what rules it out and not
    // its proportions.
    const Case kCases[] = {
        {"another shape", EncodeJpeg(squareImage, 90),
         "  EXIF thumbnail kept unchanged: its 120x120 does not show the whole picture\n"},
        {"damaged", broken, "  EXIF thumbnail kept unchanged: it cannot be rebuilt (byte "},
        {"larger than the picture", EncodeJpeg(GradientImage(648, 486), 50),
         "  EXIF thumbnail kept unchanged: it is not a JPEG no larger than the picture\n"},
        {"not a JPEG", std::vector<uint8_t>(300, 7),
         "  EXIF thumbnail kept unchanged: it is not a JPEG no larger than the picture\n"},
    };
    for (const Case& c : kCases) {
        RgbImage image = m_portrait.image;
        image.jpeg = JpegInfo{};
        image.jpeg->markers = {{kApp1Marker, ExifApp1(ExifBlock({1, c.thumbnail, false, 0}))}};
        m_dir.Write("in.jpg", EncodeJpeg(image, 92));
        const ToolRun run = Fix("in.jpg", "out.jpg");
        // A thumbnail that cannot be rebuilt does not fail the run: the picture is still corrected
        // and the old thumbnail comes back byte for byte.
        ASSERT_EQ(run.exitCode, 0) << c.name << "\n" << run.err;
        EXPECT_THAT(run.out, HasSubstr(c.note)) << c.name;
        EXPECT_EQ(ThumbnailOf(ReadFileBytes(m_dir / "out.jpg")), c.thumbnail) << c.name;
    }
}

TEST_F(RedeyeToolJpegFileTest, AGreyscaleJpegsEyesAreCheckedAndReportedNoChroma)
{
    RgbImage grey = m_portrait.image;
    grey.jpeg = JpegInfo{};
    grey.jpeg->grayscale = true;
    m_dir.Write("grey.jpg", EncodeJpeg(grey, 90));
    const ToolRun inside = Fix("grey.jpg", "out.jpg");
    ASSERT_EQ(inside.exitCode, 0) << inside.err;
    EXPECT_THAT(inside.out, HasSubstr("  no chroma: a greyscale JPEG has no red to correct and is copied unchanged\n"
                                      "  eye 1 [202, 198, 262, 232]: not processed\n"
                                      "  eye 2 [378, 198, 438, 232]: not processed\n"));
    // The eyes are counted even though there is nothing to correct, so the totals still add up to
    // the two that were given.
    EXPECT_THAT(inside.out, HasSubstr("2 eyes: 0 corrected, 0 rejected, 2 not processed; "));
    EXPECT_THAT(inside.out, Not(HasSubstr(" at not processed")));
    EXPECT_EQ(ReadFileBytes(m_dir / "out.jpg"), ReadFileBytes(m_dir / "grey.jpg"));
    const ToolRun outside =
        RunTool({"fix", m_dir / "grey.jpg", "--eye", "600,4,649,23:600,12,610,5,640,5,649,12,640,20,610,20", "-o",
                 m_dir / "outside.jpg"});
    EXPECT_EQ(outside.exitCode, 1);
    // The box reaches x = 649 in a picture 640 wide. Eye boxes are checked for a greyscale file
    // too, before the plain copy is made, so no output is left.
    EXPECT_THAT(outside.err, HasSubstr("box [600, 4, 649, 23] lies outside the 640x480 image"));
    EXPECT_FALSE(std::filesystem::exists(m_dir / "outside.jpg"));
}

TEST_F(RedeyeToolJpegFileTest, QualityWithoutEffectIsSaid)
{
    m_dir.Write("in.jpg", PortraitJpeg());
    m_dir.Write("in.png", EncodePng(m_portrait.image));
    const std::string note =
        "  --quality has no effect: the JPEG is rewritten block by block with its own tables (--reencode encodes it "
        "anew)\n";
    struct Case {
        const char* input;
        std::vector<std::string> args;
        bool said;
    };
    // The note is due when --quality is given and the JPEG is rewritten block by block. With
    // --reencode, or with a PNG as input, the output is encoded from pixels and the option counts.
    const Case kCases[] = {
        {"in.jpg", {"--quality", "80"}, true},
        {"in.jpg", {}, false},
        {"in.jpg", {"--quality", "80", "--reencode"}, false},
        {"in.png", {"--quality", "80"}, false},
    };
    for (const Case& c : kCases) {
        const ToolRun run = Fix(c.input, "out.jpg", c.args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // Compares presence with the expected flag, so a note that appears where it should not
        // fails just as a missing one does.
        EXPECT_EQ(run.out.find(note) != std::string::npos, c.said) << c.input << " " << c.args.size();
    }
}

}  // namespace

#endif
