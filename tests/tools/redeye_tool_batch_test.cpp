// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// A batch as a careless sender or an interrupted user leaves it: inputs the
// tool cannot take fail alone, side-by-side names do not collide, outputs
// the user may not write are kept, temporary files go on a signal and a killed
// run's leftovers go with the next run, and output names follow the content.
#if defined(REDEYE_HAVE_TOOL)

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include "photo/base/file_io.h"
#include "tools/tool_test_util.h"

using namespace redeye_tool;

namespace {

namespace fs = std::filesystem;

using ::testing::HasSubstr;
using ::testing::Not;

// Runs the tool on small generated pictures and checks its exit code, its printed lines and the
// files it leaves behind. Each test works in a scratch folder of its own: it writes the inputs,
// runs the tool and compares the folder with what is expected. In these runs exit code 0 means
// success, 1 a failed input or calibration and 2 a usage error. The signal test drives StagedFiles
// directly in child processes instead, since there the process has to die.
int CountOf(const std::string& text, const std::string& part)
{
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

TEST(RedeyeToolBatchTest, AnInputTheToolCannotTakeFailsAloneAndTheBatchGoesOn)
{
    ScratchDir dir;
    dir.Write("a.jpg", EncodeJpeg(GradientImage(32, 24), 90));
    dir.Write("b.png", EncodePng(GradientImage(32, 24)));
    // This is the size of a whole 32 x 24 NV12 frame, 768 + 384 bytes, so the input is refused for
    // its missing dimensions and not for its length.
    dir.Write("stray.yuv", std::vector<uint8_t>(1152));
    dir.Write("notes.txt", std::string("not a picture"));
    const ToolRun run =
        RunTool(FixArgs({dir / "a.jpg", dir / "stray.yuv", dir / "b.png", dir / "notes.txt"}, {"-o", dir / "out/"}));
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_THAT(run.err, HasSubstr("error: " + dir / "stray.yuv" + ": a raw NV12 frame needs --nv12 WIDTHxHEIGHT[:PITCH]\n"));
    EXPECT_THAT(run.err, HasSubstr("error: " + dir / "notes.txt" + ": not a PNG, JPEG, HEIC or AVIF file"));
    EXPECT_THAT(run.out, HasSubstr("summary: 4 images (2 failed)"));
    // The exact set shows that the picture after the failed frame was still processed and that the
    // failed inputs left no output.
    EXPECT_EQ(ScratchDir::Names(dir / "out"), (std::set<std::string>{"a.jpg", "b.png"}));
    // What cannot work for any input is still a usage error, before anything is read.
    const ToolRun usage = RunTool(FixArgs({dir / "a.jpg", dir / "b.png"}, {"-o", dir / "one.png"}));
    // Two inputs cannot go to one output file, which the arguments alone reveal, hence 2 and not
    // the 1 of a failed input.
    EXPECT_EQ(usage.exitCode, 2);
    EXPECT_FALSE(fs::exists(dir / "one.png"));
}

TEST(RedeyeToolBatchTest, SideBySideNamesKeepTheWholeFileName)
{
    ScratchDir dir;
    // Both inputs share the stem IMG_1, so review names built from the stem alone would overwrite
    // each other.
    dir.Write("IMG_1.jpg", EncodeJpeg(GradientImage(32, 24), 90));
    dir.Write("IMG_1.png", EncodePng(GradientImage(32, 24)));
    const ToolRun run = RunTool(
        FixArgs({dir / "IMG_1.jpg", dir / "IMG_1.png"}, {"-o", dir / "out/", "--side-by-side", dir / "review/"}));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ScratchDir::Names(dir / "review"),
              (std::set<std::string>{"IMG_1.jpg_side_by_side.png", "IMG_1.png_side_by_side.png"}));
    EXPECT_EQ(ScratchDir::Names(dir / "out"), (std::set<std::string>{"IMG_1.jpg", "IMG_1.png"}));
}

TEST(RedeyeToolBatchTest, AWriteProtectedOutputIsReplacedOnlyWithForce)
{
    const std::vector<uint8_t> old = {'o', 'l', 'd'};
    // Any id other than the current one will do; chown does not need an account to exist for it.
    const uid_t otherUser = ::geteuid() + 4321;
    const struct {
        const char* name;
        // The mode is given to the old side-by-side file only. Mode 0464 lets the group write but
        // not the owner, and the refusal is expected all the same.
        mode_t mode;
        bool otherOwner;
        const char* refusal;  // nullptr: replaced without --force
    } kCases[] = {
        {"read-only", 0444, false, ": not replaced: the file is write-protected (mode 0444); --force replaces it\n"},
        {"owner may not write", 0464, false,
         ": not replaced: the file is write-protected (mode 0464); --force replaces it\n"},
        {"another user's", 0666, true, ": not replaced: the file belongs to another user (uid "},
        {"writable", 0644, false, nullptr},
    };
    for (const auto& c : kCases) {
        ScratchDir dir;
        dir.Write("in.png", EncodePng(GradientImage(32, 24)));
        dir.Write("out.png", old);
        dir.Write("sbs.png", old);
        ASSERT_EQ(::chmod((dir / "sbs.png").c_str(), c.mode), 0);
        // A group of -1 leaves the group as it is, so only the owner changes.
        if (c.otherOwner && ::chown((dir / "sbs.png").c_str(), otherUser, static_cast<gid_t>(-1)) != 0) {
            continue;  // only a privileged user can give a file away
        }
        const ToolRun kept = RunTool(FixArgs({dir / "in.png"}, {"-o", dir / "out.png", "--side-by-side", dir / "sbs.png"}));
        if (c.refusal != nullptr) {
            EXPECT_EQ(kept.exitCode, 1) << c.name;
            EXPECT_THAT(kept.err, HasSubstr("error: " + dir / "in.png" + ": " + dir / "sbs.png" + c.refusal)) << c.name;
            EXPECT_EQ(ReadFileBytes(dir / "sbs.png"), old) << c.name;
            // The picture's own output was writable, yet it has to stay old too, because its
            // companion was refused.
            EXPECT_EQ(ReadFileBytes(dir / "out.png"), old) << c.name << ": all outputs or none";
        } else {
            EXPECT_EQ(kept.exitCode, 0) << c.name << "\n" << kept.err;
        }
        // The same command with --force has to succeed in every case, including the writable one,
        // whose file the first run has already replaced.
        const ToolRun forced = RunTool(
            FixArgs({dir / "in.png"}, {"-o", dir / "out.png", "--side-by-side", dir / "sbs.png", "--force"}));
        EXPECT_EQ(forced.exitCode, 0) << c.name << "\n" << forced.err;
        EXPECT_NE(ReadFileBytes(dir / "sbs.png"), old) << c.name;
        struct stat st {};
        ASSERT_EQ(::stat((dir / "sbs.png").c_str(), &st), 0);
        // The mask drops the file type bits of st_mode and keeps the permission bits, which are
        // what chmod set.
        EXPECT_EQ(st.st_mode & 07777, c.mode) << c.name << ": the replaced file keeps its mode";
        EXPECT_EQ(st.st_uid, c.otherOwner ? otherUser : ::geteuid()) << c.name << ": and its owner";
    }
}

// The names in dir that are temporary files of StagedFiles.
std::set<std::string> TempNames(const std::string& dir)
{
    std::set<std::string> temps;
    for (const std::string& name : ScratchDir::Names(dir)) {
        // This is a loose match on the infix alone; the process id and counter after it are not
        // checked.
        if (name.find(".tmp-") != std::string::npos) {
            temps.insert(name);
        }
    }
    return temps;
}

// GoogleTest runs suites whose names end in DeathTest ahead of the others, which keeps their child
// processes away from threads that other tests may start.
TEST(RedeyeToolBatchDeathTest, ASignalRemovesTheTemporaryFilesAndStillEndsTheProcess)
{
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        ScratchDir dir;
        const std::string target = dir / "out.png";
        // The block runs in a child process. A signal or _Exit ends it without running
        // destructors, so StagedFiles cannot tidy up by itself and the removal has to come from
        // the signal handling.
        EXPECT_EXIT(
            {
                const TempFilesRemovedOnSignals cleanUp;
                StagedFiles files;
                files.Add(target, {1, 2, 3});
                files.Add(dir / "sbs.png", {4, 5, 6});
                if (TempNames(dir.Path()).size() != 2) {
                    // Exit code 3 tells that the two temporary files never existed; without this
                    // check an empty folder afterwards would prove nothing.
                    std::_Exit(3);
                }
                std::raise(signal);
                std::_Exit(4);  // not reached: the signal ends the process
            },
            ::testing::KilledBySignal(signal), "")
            << signal;
        // Commit was not called, so the folder has to hold neither temporary files nor finished
        // outputs.
        EXPECT_EQ(dir.Entries(), std::set<std::string>{}) << signal;
    }
    // A signal the process ignores (as under nohup) stays ignored.
    ScratchDir dir;
    // SIGHUP is set to ignored before the guard is built, so the guard meets it in that state. The
    // raise then has to return and Commit has to finish: code 0 needs the output in place and no
    // temporary file left, and anything else gives 5.
    EXPECT_EXIT(
        {
            std::signal(SIGHUP, SIG_IGN);
            const TempFilesRemovedOnSignals cleanUp;
            StagedFiles files;
            files.Add(dir / "out.png", {1, 2, 3});
            std::raise(SIGHUP);
            files.Commit();
            std::_Exit(TempNames(dir.Path()).empty() && fs::exists(dir / "out.png") ? 0 : 5);
        },
        ::testing::ExitedWithCode(0), "");
}

// A process id that no process has: a child's, once it ended and was reaped.
pid_t EndedProcess()
{
    const pid_t child = ::fork();
    if (child == 0) {
        // _Exit skips the exit handlers and stream buffers copied from the test process, which
        // would otherwise run or be written twice.
        std::_Exit(0);
    }
    // Until it is reaped, an ended child still occupies its process id and would look alive to a
    // check by id.
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

void Touch(const std::string& path)
{
    // The unnamed stream is destroyed at the end of the statement, so the text is on file before
    // the tool starts.
    std::ofstream(path) << "partial";
}

TEST(RedeyeToolBatchTest, TheNextRunRemovesWhatAKilledRunLeftInTheFolder)
{
    ScratchDir dir;
    dir.Write("in.png", EncodePng(GradientImage(32, 24)));
    fs::create_directory(dir / "out");
    const std::string dead = std::to_string(EndedProcess());
    // A leftover is named with a dot, the output name, .tmp-, the process id and a counter. The
    // second one belongs to a side-by-side picture, which this run does not ask for, and it is
    // still removed.
    const std::vector<std::string> leftovers = {".in.png.tmp-" + dead + "-0", ".in.png_side_by_side.png.tmp-" + dead + "-1"};
    const std::vector<std::string> kept = {
        ".other.png.tmp-1-7",              // process 1 runs: perhaps still writing
        ".x.png.tmp-" + dead + "-2x",      // not of the form
        "in.png.tmp-" + dead + "-3",       // no leading dot
        ".y.png.tmp-" + dead,              // no counter
        "notes.txt",
    };
    for (const std::string& name : leftovers) {
        Touch(dir / "out/" + name);
    }
    for (const std::string& name : kept) {
        Touch(dir / "out/" + name);
    }
    fs::create_directory(dir / ("out/.d.png.tmp-" + dead + "-4"));  // a folder: not a file the tool writes
    const ToolRun run = RunTool(FixArgs({dir / "in.png"}, {"-o", dir / "out/"}));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr("  removed 2 temporary files that an interrupted run left in " + dir / "out" + "\n"));
    std::set<std::string> expected(kept.begin(), kept.end());
    expected.insert({"in.png", ".d.png.tmp-" + dead + "-4"});
    // Comparing whole sets catches both mistakes: a leftover that stayed and a file that was
    // wrongly removed.
    EXPECT_EQ(ScratchDir::Names(dir / "out"), expected);
}

TEST(RedeyeToolBatchTest, OutputNamesAndWaysFollowTheContent)
{
    const std::vector<uint8_t> png = EncodePng(GradientImage(32, 24));
    const std::vector<uint8_t> jpeg = EncodeJpeg(GradientImage(32, 24), 90);
    // Without a name from the user, an extension that fits the content is kept as spelled, as in
    // w.JPEG. One that does not fit is replaced, x.webp becoming .png, and a missing one is added,
    // z becoming z_fixed.jpg.
    const struct {
        const char* input;
        std::vector<uint8_t> bytes;
        std::vector<std::string> output;  // -o, or nothing for the default name
        const char* written;
        bool isPng;
        const char* said;  // nullptr: nothing said about the name
    } kCases[] = {
        {"x.webp", png, {}, "x_fixed.png", true, "  named .webp, but the file holds a PNG\n"},
        {"x.webp", png, {"-o", "@out/"}, "out/x.png", true, "  named .webp, but the file holds a PNG\n"},
        {"y.png", jpeg, {}, "y_fixed.jpg", false, "  named .png, but the file holds a JPEG\n"},
        {"y.png", jpeg, {"-o", "@out/"}, "out/y.jpg", false, "  named .png, but the file holds a JPEG\n"},
        {"z", jpeg, {}, "z_fixed.jpg", false, nullptr},
        {"w.JPEG", jpeg, {}, "w_fixed.JPEG", false, nullptr},
        // A name the user gives is the user's choice of format.
        {"y.png", jpeg, {"-o", "@chosen.png"}, "chosen.png", true, "  named .png, but the file holds a JPEG\n"},
    };
    for (const auto& c : kCases) {
        ScratchDir dir;
        dir.Write(c.input, c.bytes);
        std::vector<std::string> more;
        for (const std::string& arg : c.output) {
            // The table is built before any scratch folder exists, so a leading @ marks an
            // argument to be placed in the current one: @out/ becomes the folder's out/.
            more.push_back(arg[0] == '@' ? dir / arg.substr(1) : arg);
        }
        const ToolRun run = RunTool(FixArgs({dir / c.input}, more));
        ASSERT_EQ(run.exitCode, 0) << c.input << "\n" << run.err;
        EXPECT_THAT(run.out, HasSubstr(dir / c.input + " -> " + dir / c.written + "\n")) << c.input;
        const std::vector<uint8_t> out = ReadFileBytes(dir / c.written);
        // The bytes are tested rather than the name, since a wrong extension is the very thing
        // these cases are about.
        EXPECT_EQ(LooksLikePng(out), c.isPng) << c.input;
        if (c.said != nullptr) {
            EXPECT_THAT(run.out, HasSubstr(c.said)) << c.input;
        } else {
            EXPECT_THAT(run.out, Not(HasSubstr("  named "))) << c.input;
        }
        if (!c.isPng) {
            // The block way: nothing changed, so the very file.
            EXPECT_THAT(run.out, HasSubstr("  no pixel changed: the JPEG is copied unchanged\n")) << c.input;
            // Equal bytes rule out a decode and re-encode, which could look the same and still
            // alter the file.
            EXPECT_EQ(out, c.bytes) << c.input;
        }
    }
}

TEST(RedeyeToolBatchTest, ACalibrationThatDoesNotLoadIsSaidInTheFilesTerms)
{
    ScratchDir dir;
    dir.Write("in.png", EncodePng(GradientImage(32, 24)));
    dir.Write("c.xml", std::string("<nope/>"));
    const std::string said =
        "error: " + dir / "c.xml" + ": not a calibration file: its root element is <nope>, not <RedEyeRemoveConfig>\n";
    const ToolRun run = RunTool(FixArgs({dir / "in.png"}, {"--calib", dir / "c.xml"}));
    EXPECT_EQ(run.exitCode, 1);
    // The comparison covers all of the error output, so at the default log level no library line
    // may appear beside the message.
    EXPECT_EQ(run.err, said);
    // The library's own lines, which name its functions, on request.
    const ToolRun debug = RunTool(FixArgs({dir / "in.png"}, {"--calib", dir / "c.xml", "--log-level", "debug"}));
    EXPECT_EQ(debug.exitCode, 1);
    // The two spaces after the message require that something indented follows it, which is where
    // the library's lines are expected.
    EXPECT_THAT(debug.err, HasSubstr(said + "  "));
    EXPECT_THAT(debug.err, HasSubstr("RedEyeRemoveConfig"));
}

TEST(RedeyeToolBatchTest, AnEyesFileSharedByBatchesWarnsOnceOfTheNamesItDoesNotFind)
{
    ScratchDir dir;
    dir.Write("b.png", EncodePng(GradientImage(32, 24)));
    std::string images = "{\"images\": {\"b.png\": []";
    // Together with b.png this makes 25 names, of which IMG_1000.jpg to IMG_1023.jpg match no
    // input. The warning lists three of them and counts the other 24 - 3 = 21.
    for (int i = 0; i < 24; ++i) {
        images += ", \"IMG_" + std::to_string(1000 + i) + ".jpg\": []";
    }
    dir.Write("images.json", images + "}}");
    const ToolRun run = RunTool({"fix", dir / "b.png", "--eyes", dir / "images.json", "-o", dir / "out/"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "warning: " + dir / "images.json" +
                           ": 24 of its 25 names are no input's: IMG_1000.jpg, IMG_1001.jpg, IMG_1002.jpg and 21 more\n");
    // A single line break means one warning for the whole file and not one for each name.
    EXPECT_EQ(CountOf(run.err, "\n"), 1);
}

}  // namespace

#endif
