// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// The photo library's entry points (photo/photo.h) against the command line
// they stand in for: a picture corrected in memory has the pixels `redeye fix`
// writes for it as a PNG, a file fixed to a file has the bytes `redeye fix`
// writes, and the eyes found are the records `redeye detect` lists.
#if defined(REDEYE_HAVE_TOOL)

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "calibration/calibration_data.h"
#include "photo/photo.h"
#include "photo/view/portrait.h"
#include "tools/tool_test_util.h"

namespace redeye_tool {

namespace {

// Sets the process-wide calibration for the options while alive, as a batch
// of `redeye fix` does, and the record as it was after.
class CalibrationFor {
public:
    // The initialiser reads the record now in force before the body replaces it; the other way
    // round, the destructor would put back the options' own calibration.
    explicit CalibrationFor(const PhotoOptions& options) : m_found(CalibrationData::GetInstance().GetParam())
    {
        // PictureCalibration writes its messages to a stream; they are dropped here, as the tests
        // judge only the results.
        std::ostringstream err;
        SetCalibration(PictureCalibration(options, err));
    }
    ~CalibrationFor() { SetCalibration(m_found); }
    // A copy would put the found record back a second time, perhaps over a calibration set in
    // between.
    CalibrationFor(const CalibrationFor&) = delete;
    CalibrationFor& operator=(const CalibrationFor&) = delete;

private:
    RedeyeCalibParam m_found;
};

// Keeps the order of portrait.eyes, so that result i of a correction can be compared with eye i of
// the portrait.
std::vector<EyeInput> EyesOf(const Portrait& portrait)
{
    std::vector<EyeInput> eyes;
    for (const SEyeBox& box : portrait.eyes) {
        eyes.push_back(EyeInput{box, "test", false});
    }
    return eyes;
}

// Gives the command line the same boxes in the same order as EyesOf gives the library: two
// arguments an eye, so a portrait with two eyes yields "--eye", box, "--eye", box.
std::vector<std::string> EyeArguments(const Portrait& portrait)
{
    std::vector<std::string> args;
    for (const SEyeBox& box : portrait.eyes) {
        args.push_back("--eye");
        args.push_back(EyeOptionText(box));
    }
    return args;
}

// The picture's pixels in order, rows stride bytes apart (the gap filled with 0xAB).
std::vector<uint8_t> Laid(const RgbImage& picture, ChannelOrder order, size_t stride)
{
    // stride must be at least 3 * width, or the rows would run into each other. The last row has
    // its gap too: a 640 x 480 picture with 7 bytes of padding takes 1927 * 480 bytes.
    std::vector<uint8_t> bytes(stride * picture.height, 0xAB);
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const uint8_t* pRgb = picture.At(x, y);
            // With a stride of 1927, pixel (2, 1) starts at byte 1927 + 6 = 1933.
            uint8_t* p = &bytes[y * stride + 3 * x];
            // RGB and BGR differ only in their outer bytes, so green is copied straight across and
            // the other two change places.
            p[0] = order == ChannelOrder::Rgb ? pRgb[0] : pRgb[2];
            p[1] = pRgb[1];
            p[2] = order == ChannelOrder::Rgb ? pRgb[2] : pRgb[0];
        }
    }
    return bytes;
}

TEST(PhotoLibraryTest, CorrectedPixelsAreThoseFixWritesAsAPng)
{
    const ToolLogSink sink;
    ScratchDir dir;
    const Portrait portrait = DrawPortrait();
    dir.Write("portrait.png", EncodePng(portrait.image));
    const std::vector<EyeInput> eyes = EyesOf(portrait);
    const int w = portrait.image.width;
    struct Case {
        const char* name;
        ChannelOrder order;
        size_t padding;  // bytes after each row
        bool inPlace;
        bool library;
    };
    // Between them the cases take both channel orders, rows with and without a gap, a separate
    // output and the input's own buffer, and the library option off and on.
    const Case kCases[] = {
        {"rgb", ChannelOrder::Rgb, 0, false, false},
        {"bgr, padded rows", ChannelOrder::Bgr, 7, false, false},
        {"rgb in place, padded rows", ChannelOrder::Rgb, 5, true, false},
        {"bgr in place, the library alone", ChannelOrder::Bgr, 0, true, true},
    };
    for (const Case& c : kCases) {
        std::vector<std::string> args = {"fix", dir / "portrait.png", "-o", dir / "out.png"};
        const std::vector<std::string> eyeArgs = EyeArguments(portrait);
        args.insert(args.end(), eyeArgs.begin(), eyeArgs.end());
        if (c.library) {
            args.push_back("--library");
        }
        const ToolRun run = RunTool(args);
        // Stops the test on a failed run: out.png is shared by the cases, so the file of the case
        // before could otherwise be read as this one's.
        ASSERT_EQ(run.exitCode, 0) << c.name << run.err;
        const RgbImage expected = DecodePng(ReadFileBytes(dir / "out.png"));

        PhotoOptions options;
        options.library = c.library;
        // Made after the tool has run and gone at the end of the round, so the next case's run
        // starts from the record the process had.
        const CalibrationFor calibration(options);
        const size_t stride = 3 * static_cast<size_t>(w) + c.padding;
        std::vector<uint8_t> input = Laid(portrait.image, c.order, stride);
        // Kept because the in-place cases overwrite input, and the checks below need the picture
        // as it was.
        const std::vector<uint8_t> original = input;
        std::vector<uint8_t> output(input.size(), 0xCD);
        uint8_t* pOut = c.inPlace ? input.data() : output.data();
        RedeyeRemove remover;
        // The eyes are given, so the last argument, the face finder, can be null;
        // FoundEyesAreCorrectedAsFixCorrectsThem makes the opposite call, with a finder and no
        // eyes.
        const PictureCorrection result = CorrectPixels({input.data(), w, portrait.image.height, stride, c.order}, pOut,
                                                       stride, &eyes, options, remover, nullptr);
        const std::vector<uint8_t>& written = c.inPlace ? input : output;
        std::vector<uint8_t> want = Laid(expected, c.order, stride);
        for (int y = 0; y < portrait.image.height; ++y) {
            // The bytes after each row are not the picture's: left as they were.
            std::memcpy(&want[y * stride + 3 * w], &(c.inPlace ? original : output)[y * stride + 3 * w], c.padding);
        }
        // Comparing inside EXPECT_TRUE reports the case's name without listing the bytes of two
        // whole pictures.
        EXPECT_TRUE(written == want) << c.name;
        // Equality alone would also hold if the tool and the library had both left the picture as
        // it was.
        EXPECT_NE(written, original) << c.name;
        if (!c.inPlace) {
            EXPECT_EQ(input, original) << c.name << ": the input is untouched";
        }
        // An assertion, not an expectation, because the loop below indexes two results.
        ASSERT_EQ(result.eyes.size(), 2u) << c.name;
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(result.eyes[i].outcome, EyeOutcome::Corrected) << c.name;
            // Comparing the whole record covers the eye's points as well as its four sides, and
            // shows that the results come in the order the eyes were given.
            EXPECT_EQ(std::memcmp(&result.eyes[i].box, &portrait.eyes[i], sizeof(SEyeBox)), 0) << c.name;
            EXPECT_GT(result.eyes[i].redBefore, result.eyes[i].redAfter) << c.name;
            // The wording made from the library's result must occur in what the tool printed,
            // which ties the reported outcome to the command line's as well as the pixels.
            EXPECT_NE(run.out.find(OutcomeText(result.eyes[i])), std::string::npos) << c.name << run.out;
        }
    }
}

TEST(PhotoLibraryTest, PicturesTheToolDoesNotTakeAreRefused)
{
    const ToolLogSink sink;
    // Two rows of 64 pixels, 192 bytes each with no gap: the smallest buffer the sound parts of
    // the cases below describe.
    const std::vector<uint8_t> bytes(64 * 3 * 2);
    std::vector<uint8_t> out(bytes.size());
    const std::vector<EyeInput> none;
    struct Case {
        const char* name;
        Pixels in;
        size_t outStride;
    };
    // Each case spoils one value and leaves the rest sound. 191 is a single byte short of the 3 *
    // 64 = 192 a row needs, so it tests the exact limit.
    const Case kCases[] = {
        {"no pixels", {nullptr, 64, 2, 192, ChannelOrder::Rgb}, 192},
        {"no width", {bytes.data(), 0, 2, 192, ChannelOrder::Rgb}, 192},
        {"rows shorter than the width", {bytes.data(), 64, 2, 191, ChannelOrder::Rgb}, 192},
        {"output rows shorter", {bytes.data(), 64, 2, 192, ChannelOrder::Rgb}, 100},
    };
    RedeyeRemove remover;
    for (const Case& c : kCases) {
        // No case has an eye, so an eye's box cannot be the reason for the refusal.
        EXPECT_THROW(CorrectPixels(c.in, out.data(), c.outStride, &none, PhotoOptions{}, remover, nullptr), ToolError)
            << c.name;
    }
    // An eye outside the picture, as `redeye fix` refuses it.
    const Portrait portrait = DrawPortrait();
    std::vector<EyeInput> outside = EyesOf(portrait);
    // Only the first eye's right side moves, to 650 in a picture 640 wide; its points and the
    // second eye stay as drawn.
    outside[0].box.box.right = static_cast<uint32_t>(portrait.image.width) + 10;
    const size_t stride = 3 * static_cast<size_t>(portrait.image.width);
    std::vector<uint8_t> input = Laid(portrait.image, ChannelOrder::Rgb, stride);
    EXPECT_THROW(CorrectPixels({input.data(), portrait.image.width, portrait.image.height, stride, ChannelOrder::Rgb},
                               input.data(), stride, &outside, PhotoOptions{}, remover, nullptr),
                 ToolError);
}

TEST(PhotoLibraryTest, AFileFixedToAFileIsWhatFixWrites)
{
    const ToolLogSink sink;
    ScratchDir dir;
    const Portrait portrait = DrawPortrait();
    dir.Write("portrait.jpg", EncodeJpeg(portrait.image, 90));
    const std::vector<EyeInput> eyes = EyesOf(portrait);
    for (const char* output : {"a.jpg", "a.png"}) {
        // The prefix keeps the two results apart in one folder: the tool writes cli_a.jpg, the
        // library a.jpg.
        std::vector<std::string> args = {"fix", dir / "portrait.jpg", "-o", dir / (std::string("cli_") + output)};
        const std::vector<std::string> eyeArgs = EyeArguments(portrait);
        args.insert(args.end(), eyeArgs.begin(), eyeArgs.end());
        const ToolRun run = RunTool(args);
        ASSERT_EQ(run.exitCode, 0) << run.err;

        PhotoOptions options;
        const CalibrationFor calibration(options);
        RedeyeRemove remover;
        const FileResult result = FixOneFile(dir / "portrait.jpg", dir / output, &eyes, options, remover, nullptr);
        EXPECT_EQ(result.errors, "");
        // Stops here on a failure, since the library's output file is read below.
        ASSERT_FALSE(result.outcome.failed);
        EXPECT_EQ(result.outcome.eyes.size(), 2u);
        const std::vector<uint8_t> cli = ReadFileBytes(dir / (std::string("cli_") + output));
        const std::vector<uint8_t> library = ReadFileBytes(dir / output);
        // A JPEG written from a JPEG must match byte for byte. For the PNG only the decoded pixels
        // are compared, so a difference in its compression or its other chunks would not show.
        if (std::string(output) == "a.jpg") {
            EXPECT_EQ(cli, library);
        } else {
            EXPECT_EQ(DecodePng(cli).rgb, DecodePng(library).rgb);
        }
    }
    // A file that cannot be read fails alone, with its message, and writes nothing.
    PhotoOptions options;
    RedeyeRemove remover;
    // Unlike CorrectPixels, which throws a ToolError, FixOneFile reports the failure in its
    // result: the outcome is marked failed and the message names the input.
    const FileResult missing = FixOneFile(dir / "missing.jpg", dir / "b.jpg", &eyes, options, remover, nullptr);
    EXPECT_TRUE(missing.outcome.failed);
    EXPECT_NE(missing.errors.find("missing.jpg"), std::string::npos) << missing.errors;
    EXPECT_EQ(dir.Entries().count("b.jpg"), 0u);
}

TEST(PhotoLibraryTest, AnNv12FrameIsCorrectedInPlaceAsFixCorrectsIt)
{
    const ToolLogSink sink;
    ScratchDir dir;
    const Portrait portrait = DrawPortrait();
    const Nv12Frame frame = RgbToNv12(portrait.image);
    dir.Write("frame.nv12", frame.bytes);
    const std::vector<EyeInput> eyes = EyesOf(portrait);
    // A raw frame has no header to give its size, so the command line must be told it, as in
    // 640x480.
    const std::string geometry = std::to_string(frame.width) + "x" + std::to_string(frame.height);
    for (const bool natural : {false, true}) {
        std::vector<std::string> args = {"fix", dir / "frame.nv12", "--nv12", geometry, "-o", dir / "out.nv12"};
        const std::vector<std::string> eyeArgs = EyeArguments(portrait);
        args.insert(args.end(), eyeArgs.begin(), eyeArgs.end());
        if (natural) {
            args.push_back("--natural");
        }
        const ToolRun run = RunTool(args);
        ASSERT_EQ(run.exitCode, 0) << run.err;

        PhotoOptions options;
        options.natural = natural;
        // Saved and put back by hand, because CalibrationFor sets the calibration for pictures and
        // a frame has its own, from FrameCalibration.
        const RedeyeCalibParam found = CalibrationData::GetInstance().GetParam();
        std::ostringstream err;
        SetCalibration(FrameCalibration(options, err));
        // CorrectNv12 changes the frame it is given; the original is needed for the comparison
        // below and for the second round.
        Nv12Frame corrected = frame;
        RedeyeRemove remover;
        const std::vector<EyeResult> results = CorrectNv12(corrected, eyes, options, remover);
        // Put back before the checks, since a failing ASSERT_EQ leaves the test at once and would
        // skip it.
        SetCalibration(found);
        EXPECT_EQ(corrected.bytes, ReadFileBytes(dir / "out.nv12")) << (natural ? "natural" : "the library's");
        EXPECT_NE(corrected.bytes, frame.bytes);
        ASSERT_EQ(results.size(), 2u);
        EXPECT_EQ(results[0].natural, natural);
    }
}

TEST(PhotoLibraryTest, EyesFoundAreTheRecordsDetectLists)
{
    if (!FaceDetectionBuiltIn()) {
        GTEST_SKIP() << "this build has no face detection (REDEYE_WITH_DLIB=OFF)";
    }
    ScratchDir dir;
    const Portrait portrait = DrawPortrait();
    dir.Write("portrait.png", EncodePng(portrait.image));
    const ToolRun run = RunTool({"detect", dir / "portrait.png", "-o", dir / "eyes.json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const EyeSet listed = LoadEyesJson(dir / "eyes.json");
    // The records are looked up by the picture's file name without its folder.
    const std::vector<EyeInput>* pListed = EyesFor(listed, "portrait.png");
    ASSERT_NE(pListed, nullptr);

    FaceFinder finder(LoadLandmarkModel(DefaultLandmarkModelPath()));
    const size_t stride = 3 * static_cast<size_t>(portrait.image.width);
    // The library gets BGR while the tool reads the picture from a PNG, so equal eyes also show
    // that the channel order is heeded.
    const std::vector<uint8_t> bgr = Laid(portrait.image, ChannelOrder::Bgr, stride);
    const FoundEyes found =
        DetectEyes({bgr.data(), portrait.image.width, portrait.image.height, stride, ChannelOrder::Bgr}, finder);
    EXPECT_EQ(found.faces.size(), 1u);
    // The loop indexes both lists by the same i, so their lengths must agree first.
    ASSERT_EQ(found.eyes.size(), pListed->size());
    for (size_t i = 0; i < found.eyes.size(); ++i) {
        // Compared in the form --eye takes, so a mismatch prints as readable text.
        EXPECT_EQ(EyeOptionText(found.eyes[i].box.box), EyeOptionText((*pListed)[i].box.box)) << i;
    }
}

// The first two JPEGs of ../shared/photos (REDEYE_PHOTOS_DIR), when they are there.
std::vector<std::string> SomePhotos()
{
    const char* fromEnvironment = std::getenv("REDEYE_PHOTOS_DIR");
    const std::string dir = fromEnvironment != nullptr && *fromEnvironment != '\0'
                                ? std::string(fromEnvironment)
                                : (std::filesystem::path(REDEYE_SOURCE_DIR) / ".." / "shared" / "photos").string();
    std::vector<std::string> photos;
    // With an error code, a folder that cannot be opened gives an empty listing instead of an
    // exception, and the caller goes on with no photos.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        // The match is exact: names ending in .JPG or .jpeg are passed over.
        if (entry.path().extension() == ".jpg") {
            photos.push_back(entry.path().string());
        }
    }
    // A directory is listed in no particular order; without sorting, which two photos are kept
    // could differ between machines.
    std::sort(photos.begin(), photos.end());
    // The minimum keeps resize from growing the list: a single photo would otherwise be followed
    // by an empty path.
    photos.resize(std::min<size_t>(photos.size(), 2));
    return photos;
}

TEST(PhotoLibraryTest, FoundEyesAreCorrectedAsFixCorrectsThem)
{
    if (!FaceDetectionBuiltIn()) {
        GTEST_SKIP() << "this build has no face detection (REDEYE_WITH_DLIB=OFF)";
    }
    const ToolLogSink sink;
    ScratchDir dir;
    // The drawn portrait is always there, so the test has a picture to check even where no photos
    // are found.
    std::vector<std::pair<std::string, RgbImage>> pictures = {{"portrait", DrawPortrait().image}};
    for (const std::string& photo : SomePhotos()) {
        // As an 8-bit RGB PNG, whose frame is its pixels' as in memory.
        RgbImage picture = DecodeJpeg(ReadFileBytes(photo));
        picture.jpeg.reset();
        pictures.emplace_back(std::filesystem::path(photo).stem().string(), std::move(picture));
    }
    // Built once and used for every picture, so the landmark model is loaded a single time.
    FaceFinder finder(LoadLandmarkModel(DefaultLandmarkModelPath()));
    const PhotoOptions options;
    for (const auto& [name, picture] : pictures) {
        dir.Write(name + ".png", EncodePng(picture));
        const ToolRun run = RunTool({"fix", dir / (name + ".png"), "-o", dir / (name + "_fixed.png")});
        ASSERT_EQ(run.exitCode, 0) << name << run.err;
        const RgbImage expected = DecodePng(ReadFileBytes(dir / (name + "_fixed.png")));

        const CalibrationFor calibration(options);
        const size_t stride = 3 * static_cast<size_t>(picture.width);
        std::vector<uint8_t> pixels = Laid(picture, ChannelOrder::Rgb, stride);
        RedeyeRemove remover;
        // With no eyes given, the finder has to supply them. The channel order is left out of the
        // braces, so the call also relies on the omitted field meaning RGB, as the bytes were
        // laid.
        const PictureCorrection result = CorrectPixels({pixels.data(), picture.width, picture.height, stride},
                                                       pixels.data(), stride, nullptr, options, remover, &finder);
        // The rows have no gap here, so the buffer can be compared with the decoded picture's
        // bytes directly.
        EXPECT_TRUE(pixels == expected.rgb) << name;
        // Without an eye the loop below would check nothing and still pass.
        EXPECT_FALSE(result.eyes.empty()) << name;
        for (size_t i = 0; i < result.eyes.size(); ++i) {
            // The report counts eyes from 1, so result 0 is looked for as "eye 1 " and its box.
            EXPECT_NE(run.out.find("eye " + std::to_string(i + 1) + " " + BoxText(result.eyes[i].box.box)),
                      std::string::npos)
                << name << " eye " << i << run.out;
        }
    }
}

}  // namespace

}  // namespace redeye_tool

#endif
