// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// What users of other command-line picture tools expect of `redeye`:
// --version, -q and -v, fix --dry-run (everything but the writing), folders
// as inputs, and --keep-time.
#if defined(REDEYE_HAVE_TOOL)

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>

#include "photo/base/file_io.h"
#include "photo/eyes/face_detect.h"
#include "tools/tool_test_util.h"

using namespace redeye_tool;

namespace {

namespace fs = std::filesystem;

using ::testing::HasSubstr;
using ::testing::Not;

// name's folders made first.
void Put(const ScratchDir& dir, const std::string& name, const std::vector<uint8_t>& bytes)
{
    // create_directories makes the missing levels in one call and accepts folders that are already
    // there, so files can be put below shots/ in any order.
    fs::create_directories(fs::path(dir / name).parent_path());
    dir.Write(name, bytes);
}

// Put takes only bytes, so text contents pass through here. No terminating zero is copied:
// Bytes("") makes a file of 0 bytes.
std::vector<uint8_t> Bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

// Every file and folder below dir, relative to it.
std::set<std::string> Tree(const std::string& dir)
{
    // A sorted set, so comparing two trees does not depend on the order in which the file system
    // lists its entries.
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        // Relative names let trees from two scratch folders be compared: new/deep reads the same
        // below either. Folders are entries of their own, so one left behind without files still
        // shows.
        names.insert(fs::relative(entry.path(), dir).string());
    }
    return names;
}

TEST(RedeyeToolConventionsTest, VersionSaysTheToolsAndTheLibrarysVersionsAndTheCalibration)
{
    // Only the first list names its type: the loop deduces the element type from it, and the later
    // braces convert to that. The second list gives --version after a command's name, where it has
    // to answer just the same.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--version"}, {"demo", "--version"}}) {
        const ToolRun run = RunTool(args);
        EXPECT_EQ(run.exitCode, 0) << args[0];
        // The newline directly after the third number leaves no room for a suffix: 1.2.3 matches,
        // 1.2.3-beta does not.
        EXPECT_TRUE(std::regex_search(run.out, std::regex("^redeye [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << run.out;
        EXPECT_THAT(run.out, HasSubstr("libredeye_remove.so.1 ("));
        EXPECT_THAT(run.out, HasSubstr(", exports REDEYE_REMOVE_1.0)"));
        EXPECT_THAT(run.out, HasSubstr("redeye_calib_photo.xml for pictures (PNG, JPEG, HEIC, AVIF), built-in for raw NV12"));
        EXPECT_EQ(run.err, "");
    }
    const ToolRun none = RunTool({});
    // The exit codes these tests rely on: 0 for success, 1 when an input or an output fails, 2
    // when the command line itself cannot be used.
    EXPECT_EQ(none.exitCode, 2);
    EXPECT_THAT(none.err, HasSubstr("give a command"));
}

TEST(RedeyeToolConventionsTest, QuietLeavesErrorsOnlyAndVerboseShowsTheLibrarysLines)
{
    ScratchDir dir;
    dir.Write("a.png", EncodePng(GradientImage(32, 24)));
    dir.Write("bad.png", std::string("not a picture"));
    // An eyes file naming a picture no input has gives a warning.
    dir.Write("eyes.json", std::string(R"({"images": {"a.png": [], "gone.png": []}})"));
    const std::vector<std::string> inputs = {dir / "a.png", dir / "bad.png"};
    // Builds: before, fix, the two inputs, the eyes file and output folder, after. The same option
    // can so be tried on either side of the command's name.
    const auto args = [&](std::vector<std::string> before, std::vector<std::string> after) {
        std::vector<std::string> all = std::move(before);
        all.push_back("fix");
        all.insert(all.end(), inputs.begin(), inputs.end());
        all.insert(all.end(), {"--eyes", dir / "eyes.json", "-o", dir / "out/"});
        all.insert(all.end(), after.begin(), after.end());
        return all;
    };
    const ToolRun plain = RunTool(args({}, {}));
    // One failed input is enough for exit code 1, even though a.png goes through and the summary
    // is still printed.
    EXPECT_EQ(plain.exitCode, 1);
    EXPECT_THAT(plain.err, HasSubstr("warning: "));
    EXPECT_THAT(plain.out, HasSubstr("summary: "));
    // Before or after the command's name.
    for (const ToolRun& quiet : {RunTool(args({"-q"}, {})), RunTool(args({}, {"--quiet"}))}) {
        // Quiet changes what is printed, not the result: the exit code stays that of the plain
        // run, and the error still names the file.
        EXPECT_EQ(quiet.exitCode, 1);
        EXPECT_EQ(quiet.out, "");
        EXPECT_THAT(quiet.err, HasSubstr("error: " + dir / "bad.png" + ": "));
        EXPECT_THAT(quiet.err, Not(HasSubstr("warning")));
    }

    // -v shows the library's info lines, -vv its debug lines too; the default neither.
    dir.Write("eye.png", EncodePng(GradientImage(32, 24)));
    const auto eyeRun = [&](std::vector<std::string> more) {
        return RunTool(FixArgs({dir / "eye.png"}, std::move(more)));
    };
    // Despite its name, this run is not given -q. It is the default level, the one the other two
    // are compared with.
    const ToolRun quietEye = eyeRun({"-o", dir / "eye_out.png"});
    const ToolRun verbose = eyeRun({"-o", dir / "eye_out.png", "-v"});
    const ToolRun veryVerbose = eyeRun({"-o", dir / "eye_out.png", "-vv"});
    EXPECT_EQ(verbose.exitCode, 0) << verbose.err;
    EXPECT_THAT(quietEye.out, Not(HasSubstr("    I ")));
    // A library line is indented by four spaces and starts with its level's letter, so this text
    // tells an info line from the tool's own report.
    EXPECT_THAT(verbose.out, HasSubstr("    I "));
    EXPECT_THAT(verbose.out, Not(HasSubstr("    D ")));
    // Only the lengths are compared: -v has to print as much as --log-level info, and -vv as much
    // as debug, while the characters themselves may differ between runs.
    EXPECT_EQ(eyeRun({"-o", dir / "eye_out.png", "--log-level", "info"}).out.size(), verbose.out.size());
    EXPECT_EQ(eyeRun({"-o", dir / "eye_out.png", "--log-level", "debug"}).out.size(), veryVerbose.out.size());

    // Contradictions are usage errors.
    for (const std::vector<std::string>& more : {std::vector<std::string>{"-q", "-v"},
                                                 {"-q", "--log-level", "debug"},
                                                 {"-v", "--log-level", "warn"}}) {
        // The output is valid in all three runs, so exit code 2 can only come from the pair of
        // options. In the last pair -v asks for info lines and --log-level for warnings only.
        std::vector<std::string> all = {"-o", dir / "eye_out.png"};
        all.insert(all.end(), more.begin(), more.end());
        EXPECT_EQ(eyeRun(all).exitCode, 2) << more[0] << ' ' << more[1];
    }
}

// A folder with a picture to fix and an output to replace.
void WriteDryRunInputs(const ScratchDir& dir)
{
    dir.Write("a.png", EncodePng(GradientImage(32, 24)));
    // The length matters: the dry-run test takes an old.png that still has 3 bytes as not
    // replaced.
    dir.Write("old.png", std::string("old"));
}

std::vector<std::string> InFolder(const std::vector<std::string>& args, const ScratchDir& dir)
{
    std::vector<std::string> placed;
    for (const std::string& arg : args) {
        // Only a leading "@" is replaced, so "@/a.jpg" becomes the folder's path followed by
        // /a.jpg, and options such as -o pass through as they are.
        placed.push_back(arg[0] == '@' ? dir.Path() + arg.substr(1) : arg);
    }
    return placed;
}

TEST(RedeyeToolConventionsTest, DryRunSaysWhatARealRunWritesAndWritesNothing)
{
    // After the input; "@" is the folder.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"-o", "@/a.jpg"},
        {"-o", "@/new/deep/", "--side-by-side", "@/review/"},
        {"-o", "@/old.png"},
    };
    for (const std::vector<std::string>& c : cases) {
        const std::string name = c.empty() ? "beside the input" : c[1];
        // The real run changes its folder, so the dry run gets one of its own with the same
        // contents. What is true of one before the runs is true of the other.
        ScratchDir real;
        ScratchDir dry;
        WriteDryRunInputs(real);
        WriteDryRunInputs(dry);
        // Taken before either run. It serves twice: the dry folder must still look like this
        // afterwards, and in the real folder it tells new files from those that were there.
        const std::set<std::string> before = Tree(dry.Path());
        std::vector<std::string> dryArgs = InFolder(c, dry);
        dryArgs.push_back("--dry-run");
        const ToolRun dryRun = RunTool(FixArgs({dry / "a.png"}, dryArgs));
        const ToolRun realRun = RunTool(FixArgs({real / "a.png"}, InFolder(c, real)));
        EXPECT_EQ(dryRun.exitCode, 0) << name << ": " << dryRun.err;
        EXPECT_EQ(realRun.exitCode, 0) << name << ": " << realRun.err;
        EXPECT_EQ(Tree(dry.Path()), before) << name;  // no file, no temporary file, no folder
        EXPECT_THAT(dryRun.out, HasSubstr("(dry run)\n")) << name;
        EXPECT_THAT(dryRun.out, HasSubstr("dry run: nothing was written\n")) << name;
        // Every file the real run wrote, with its size, is what the dry run said it would write.
        int written = 0;
        for (const std::string& file : Tree(real.Path())) {
            // Skips folders, files that were there before, and an old.png still 3 bytes long. With
            // -o @/old.png the name was there before but the contents are new, so that file has to
            // get past both tests and be counted.
            if (fs::is_directory(real / file) || (before.count(file) > 0 && file != "old.png") ||
                (file == "old.png" && fs::file_size(real / file) == 3)) {
                continue;
            }
            ++written;
            // The path is in the dry folder and the size comes from the real run's file, so a dry
            // run that only guessed at the size would fail here.
            EXPECT_THAT(dryRun.out, HasSubstr("would write " + dry / file + " (" +
                                              std::to_string(fs::file_size(real / file)) + " bytes)\n"))
                << name;
        }
        // Keeps the loop from passing because it found nothing to check. The case with four
        // arguments writes a picture and its side-by-side, so 2; the others write 1.
        EXPECT_EQ(written, c.size() == 4 ? 2 : 1) << name;
    }
}

TEST(RedeyeToolConventionsTest, DryRunEndsAsARealRunWould)
{
    ScratchDir dir;
    dir.Write("a.png", EncodePng(GradientImage(32, 24)));
    // folder/file is a plain file, so the last case cannot make a folder of that name for x.png.
    Put(dir, "folder/file", Bytes("a file where a folder would be made"));
    dir.Write("protected.png", Bytes("old"));
    // Takes write permission from everyone. Asserted, because with a writable file the case below
    // would not test what it is there for.
    ASSERT_EQ(::chmod((dir / "protected.png").c_str(), 0444), 0);
    const std::vector<std::pair<std::vector<std::string>, int>> cases = {
        {{dir / "a.png", dir / "missing.png"}, 1},             // one input fails
        {{dir / "a.png", "-o", dir / "protected.png"}, 1},     // a write-protected output, without --force
        {{dir / "a.png", "-o", dir / "a.webp"}, 2},            // an unknown output format
        {{dir / "a.png", "-o", dir / "folder/file/x.png"}, 1},  // a file where a folder would be made
    };
    for (const auto& [inputs, code] : cases) {
        // The dry run goes first, so it meets the folder before the real run of the same case can
        // add anything to it.
        for (const bool dry : {true, false}) {
            std::vector<std::string> args = inputs;
            if (dry) {
                args.push_back("--dry-run");
            }
            args.push_back("--eye");
            args.push_back(kTinyEye);
            args.insert(args.begin(), "fix");
            // Taken anew for each run, since a real run of an earlier case may have left outputs
            // behind.
            const std::set<std::string> before = Tree(dir.Path());
            const ToolRun run = RunTool(args);
            // Both runs are held to the same code, so a script can use --dry-run to learn how the
            // real run would end, down to telling a failed input (1) from a wrong command line
            // (2).
            EXPECT_EQ(run.exitCode, code) << inputs.back() << (dry ? " (dry run)" : "") << ": " << run.err;
            if (dry) {
                EXPECT_EQ(Tree(dir.Path()), before) << inputs.back();
            }
        }
    }
}

TEST(RedeyeToolConventionsTest, AFolderInputStandsForItsPicturesAndRecursiveForItsFoldersToo)
{
    ScratchDir dir;
    Put(dir, "shots/b.png", EncodePng(GradientImage(32, 24)));
    Put(dir, "shots/a.jpg", EncodeJpeg(GradientImage(32, 24), 90));
    // The extension says nothing about this file: it has to be recognised by its contents, and its
    // output below gets the extension .png.
    Put(dir, "shots/a PNG named.dat", EncodePng(GradientImage(32, 24)));
    Put(dir, "shots/.hidden.png", EncodePng(GradientImage(32, 24)));
    Put(dir, "shots/notes.txt", Bytes("not a picture"));
    Put(dir, "shots/trip/c.png", EncodePng(GradientImage(32, 24)));
    Put(dir, "shots/trip/deeper/d.png", EncodePng(GradientImage(32, 24)));
    // A hidden folder counts as one hidden entry and is not entered, with -r or without: e.png
    // appears in neither run's numbers.
    Put(dir, "shots/.thumbnails/e.png", EncodePng(GradientImage(32, 24)));

    const ToolRun flat = RunTool(FixArgs({dir / "shots"}, {"-o", dir / "flat/"}));
    EXPECT_EQ(flat.exitCode, 0) << flat.err;
    // The 3 pictures are a.jpg, b.png and the .dat file; the 2 hidden are .hidden.png and
    // .thumbnails; notes.txt is no picture, and trip is the folder not entered.
    EXPECT_THAT(flat.out, HasSubstr(dir / "shots" + ": 3 pictures; skipped 2 hidden, 1 not a picture, 1 folder "
                                                    "(-r enters folders)\n"));
    EXPECT_EQ(Tree(dir / "flat"), (std::set<std::string>{"a PNG named.png", "a.jpg", "b.png"}));
    // In name order.
    EXPECT_LT(flat.out.find("a.jpg ->"), flat.out.find("b.png ->"));

    // -n does the same as --dry-run, which is why the lines looked for below say "would write".
    // The slash after shots makes no difference.
    const ToolRun deep = RunTool(FixArgs({dir / "shots/", dir / "shots/notes.txt"}, {"-r", "-o", dir / "deep/", "-n"}));
    EXPECT_EQ(deep.exitCode, 1);  // notes.txt given itself is an input, and fails
    // The 3 pictures from before plus trip/c.png and trip/deeper/d.png. No folder is counted as
    // skipped, because -r enters them.
    EXPECT_THAT(deep.out, HasSubstr(": 5 pictures; skipped 2 hidden, 1 not a picture\n"));
    // Folders below the input are repeated below the output folder, so d.png keeps its
    // trip/deeper/.
    EXPECT_THAT(deep.out, HasSubstr("would write " + dir / "deep/trip/deeper/d.png"));
    EXPECT_THAT(deep.out, HasSubstr("would write " + dir / "deep/trip/c.png"));

    // A folder is several inputs: its outputs go to a folder.
    EXPECT_EQ(RunTool(FixArgs({dir / "shots"}, {"-o", dir / "one.png"})).exitCode, 2);
    // The hidden file is only there to make Put create the folder. It does not count as a picture,
    // so the folder has none to offer, which is a usage error and not an empty success.
    Put(dir, "empty/.keep", Bytes(""));
    const ToolRun empty = RunTool(FixArgs({dir / "empty"}, {"-o", dir / "out/"}));
    EXPECT_EQ(empty.exitCode, 2);
    EXPECT_THAT(empty.err, HasSubstr("no pictures"));
}

TEST(RedeyeToolConventionsTest, DetectTakesFoldersAsFixDoes)
{
    if (!FaceDetectionBuiltIn()) {
        GTEST_SKIP() << "built without face detection";
    }
    ScratchDir dir;
    Put(dir, "shots/a.png", EncodePng(GradientImage(32, 24)));
    Put(dir, "shots/notes.txt", Bytes("not a picture"));
    Put(dir, "shots/trip/b.png", EncodePng(GradientImage(32, 24)));
    const ToolRun flat = RunTool({"detect", dir / "shots", "-o", dir / "flat.json"});
    EXPECT_EQ(flat.exitCode, 0) << flat.err;
    // The count of one is worded "1 picture", without the plural of the larger folders.
    EXPECT_THAT(flat.out, HasSubstr(": 1 picture; skipped 1 not a picture, 1 folder (-r enters folders)\n"));
    const ToolRun deep = RunTool({"detect", "-r", dir / "shots", "-o", dir / "deep.json"});
    EXPECT_EQ(deep.exitCode, 0) << deep.err;
    EXPECT_THAT(deep.out, HasSubstr("wrote " + dir / "deep.json" + ": 2 images"));
    // Two pictures of one name cannot share an eyes file that lists them by name.
    Put(dir, "shots/trip/a.png", EncodePng(GradientImage(32, 24)));
    EXPECT_EQ(RunTool({"detect", "-r", dir / "shots", "-o", dir / "same.json"}).exitCode, 2);
}

TEST(RedeyeToolConventionsTest, KeepTimeGivesTheOutputItsInputsTimes)
{
    ScratchDir dir;
    dir.Write("a.png", EncodePng(GradientImage(32, 24)));
    dir.Write("b.jpg", EncodeJpeg(GradientImage(32, 24), 90));
    // Both times lie years back, so that a file made during the test is certainly newer. Seconds
    // and nanoseconds differ between the two, which would show a swap or a loss of the fraction.
    const timespec times[2] = {{1000000000, 250}, {1200000000, 500}};  // access, modification
    for (const char* name : {"a.png", "b.jpg"}) {
        ASSERT_EQ(::utimensat(AT_FDCWD, (dir / name).c_str(), times, 0), 0);
    }
    const ToolRun run = RunTool(FixArgs({dir / "a.png", dir / "b.jpg"}, {"-o", dir / "out/", "--keep-time",
                                                                         "--side-by-side", dir / "review/"}));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (const char* name : {"a.png", "b.jpg"}) {
        // The word struct is needed, since stat is also the name of the function called on the
        // next line.
        struct stat st {};
        ASSERT_EQ(::stat((dir / "out/" + name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mtim.tv_sec, times[1].tv_sec) << name;
        EXPECT_EQ(st.st_mtim.tv_nsec, times[1].tv_nsec) << name;
        // Compared with the times set above and not with the input's present ones: reading a file
        // can move its access time on, so the input's times have to be taken before it is read.
        EXPECT_EQ(st.st_atim.tv_sec, times[0].tv_sec) << name;
        EXPECT_EQ(st.st_atim.tv_nsec, times[0].tv_nsec) << name;
        // The side-by-side is a new picture: made now.
        ASSERT_EQ(::stat((dir / "review/" + std::string(name) + "_side_by_side.png").c_str(), &st), 0);
        EXPECT_GT(st.st_mtim.tv_sec, times[1].tv_sec) << name;
    }
    // Without it, the output is made now.
    ASSERT_EQ(RunTool(FixArgs({dir / "a.png"}, {"-o", dir / "now.png"})).exitCode, 0);
    struct stat st {};
    ASSERT_EQ(::stat((dir / "now.png").c_str(), &st), 0);
    // a.png still carries the old modification time, so a time copied without being asked for
    // would show here.
    EXPECT_GT(st.st_mtim.tv_sec, times[1].tv_sec);
}

}  // namespace

#endif
