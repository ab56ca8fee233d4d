// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// The command line of `redeye` (CLI11): its commands and options, and the
// options every command takes (--version, -q, -v).
#include "tools/redeye/cli.h"

#include <CLI/CLI.hpp>

#include <exception>
#include <new>
#include <streambuf>

#include "tools/redeye/demo_command.h"
#include "tools/redeye/detect_command.h"
#include "tools/redeye/fix_command.h"
#include "tools/redeye/review_command.h"
#include "tools/redeye/version.h"

namespace redeye_tool {

namespace {

// The names both --log-level options accept. The levels that -q and -v set after parsing bypass
// this check, so they have to be names from this list.
const std::vector<std::string> kLogLevels = {"debug", "info", "warn", "error", "none"};
// The help texts from here to kLogLevelHelp are each used by more than one command, so a change in
// wording has to hold for all of them.
constexpr char kJobsHelp[] = "Parallel workers (default: as many as there are cores, at most 6)";
constexpr char kMaxMemoryHelp[] =
    "Memory the pictures being processed may take together, e.g. 3G, 512M or 2GiB (K, M, G, T: powers of 1024; "
    "default: half the physical memory); a picture waits until its share fits";
constexpr char kForceHelp[] =
    "Replace outputs that are write-protected (no write permission for their owner) or belong to another user";

constexpr char kLogLevelHelp[] = "Library messages to show: debug, info, warn, error, none (-v: info, -vv: debug)";

// With -q: what it is given, but the lines that start with "warning: ", so
// that only errors reach err.
class WithoutWarnings : public std::streambuf {
public:
    // The target stream is kept by reference and has to outlive this buffer, because the
    // destructor may still write to it.
    explicit WithoutWarnings(std::ostream& to) : m_to(to) {}
    // A last line without a newline is still held in m_line here; without this call it would be
    // lost.
    ~WithoutWarnings() override { PassLine(); }
    WithoutWarnings(const WithoutWarnings&) = delete;
    WithoutWarnings& operator=(const WithoutWarnings&) = delete;

protected:
    // No put area is ever set, so each character written to the stream arrives here singly. It is
    // stored until its line is complete, since only the line's beginning tells whether it is to be
    // dropped. An eof argument carries no character and is answered with success.
    int overflow(int c) override
    {
        if (c == traits_type::eof()) {
            return traits_type::not_eof(c);
        }
        m_line.push_back(static_cast<char>(c));
        if (c == '\n') {
            PassLine();
        }
        return c;
    }
    // Flushes what was already passed on, but not an unfinished line: passing that early could let
    // through the first part of a warning, and the rest would then no longer be recognised by its
    // prefix.
    int sync() override
    {
        m_to.flush();
        return 0;
    }

private:
    // rfind with position 0 can match only at the start, so this is a prefix test: "warning: x" is
    // dropped, while "a.png: warning: x" passes. An empty line buffer, as in the destructor after
    // a final newline, writes nothing.
    void PassLine()
    {
        if (m_line.rfind("warning: ", 0) != 0) {
            m_to << m_line;
        }
        m_line.clear();
    }

    std::ostream& m_to;
    std::string m_line;
};

// Binds every option to a field of a local options struct, parses, and then hands the struct of
// the chosen command to its Run function. CLI11 writes through references during parse, so the
// structs have to be declared before it and stay alive until the command returns. Whatever depends
// on whether an option was given is settled between the parse and that call.
int ParseAndRun(int argc, const char* const* argv, std::ostream& out, std::ostream& err, bool progressTerminal)
{
    CLI::App app{"Red-eye removal for photos and raw NV12 camera frames.", "redeye"};
    // Zero commands have to parse, or `redeye --version` alone would be rejected; a missing
    // command is caught after the version check instead.
    app.require_subcommand(0, 1);
    // The options of every command, given before or after the command's name.
    app.fallthrough();
    bool version = false;
    app.add_flag("--version", version, "Print the version, the library's ABI and the calibrations in use, and exit");
    // An int flag counts its occurrences: -v gives 1, -vv gives 2. Together with -q it is a parse
    // error.
    int verbosity = 0;
    CLI::Option* quiet = app.add_flag("-q,--quiet", "Print errors only: no reports, no warnings");
    app.add_flag("-v,--verbose", verbosity, "Show the library's messages from info up (-vv: from debug up)")
        ->excludes(quiet);

    FixOptions fix;
    // Only the caller's view of the terminal so far; -q can still switch it off after parsing.
    fix.progress = progressTerminal;
    // A subcommand takes over the fallthrough setting of its parent when it is created, so
    // app.fallthrough() has to come before this and the other add_subcommand calls.
    CLI::App* fixCommand =
        app.add_subcommand("fix", "Correct the red eyes in the given eye boxes, or in the eyes it finds (--detect)");
    fixCommand
        ->add_option("INPUT", fix.inputs,
                     "PNG, JPEG, HEIC or AVIF pictures, raw NV12 frames (.nv12, .yuv), or folders of them (hidden files and "
                     "other files skipped)")
        ->required();
    fixCommand->add_flag("-r,--recursive", fix.recursive,
                         "Take the pictures in the folders of a folder input too; the outputs go to the same folders "
                         "below the output folder");
    fixCommand->add_option("-o,--output", fix.output,
                           "Output file (its extension picks the format: .png, .jpg/.jpeg, .nv12/.yuv), or a "
                           "folder: one that exists or a name ending in / (with several inputs, a folder); default: "
                           "INPUT_fixed.EXT");
    CLI::Option* eyesFile =
        fixCommand->add_option("--eyes", fix.eyesFile,
                               "JSON eyes: {\"eyes\": [EYE, ...]} for every input, or {\"images\": {\"NAME\": [EYE, "
                               "...]}} by file name; EYE = {\"box\": [l, t, r, b], \"contour\": [[x, y] x 6]}");
    // A vector option would otherwise go on taking the arguments that follow. Limited to one value
    // each time, `--eye BOX a.png` leaves a.png to INPUT, and TakeAll keeps the values of every
    // repeated --eye.
    CLI::Option* eyeOptions =
        fixCommand->add_option("--eye", fix.eyeOptions, "One eye for every input: l,t,r,b:x0,y0,...,x5,y5 (repeatable)")
            ->expected(1)
            ->allow_extra_args(false)
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    eyesFile->excludes(eyeOptions);
    CLI::Option* detect = fixCommand->add_flag(
        "--detect", fix.detect,
        "Find the faces and eyes of every input without given eyes: the default without --eyes or --eye (with an "
        "--eyes file in its images form: of the inputs it does not list)");
    // Only --eye is excluded: --detect may be combined with --eyes, where it serves the inputs
    // that the file does not list.
    detect->excludes(eyeOptions);
    fixCommand->add_option("--landmarks", fix.landmarks, "dlib's 68-point face landmark model for finding eyes");
    fixCommand->add_option("--calib", fix.calibFile,
                           "XML calibration file for every input (default: the photo calibration for pictures, "
                           "the built-in one for NV12 frames)");
    fixCommand->add_flag("--debug-overlay", fix.debugOverlay,
                         "Let the library draw each eye box and its contour points into the output");
    // The pointer is kept because the conflict with -q and -v is tested after parsing by how often
    // the option was given.
    CLI::Option* fixLogLevel = fixCommand->add_option("--log-level", fix.logLevel, kLogLevelHelp)
                                   ->check(CLI::IsMember(kLogLevels))
                                   ->capture_default_str();
    fixCommand->add_option("--side-by-side", fix.sideBySide,
                           "Write before and after next to each other, eye boxes outlined, to this PNG (with several "
                           "inputs, a folder: one that exists or a name ending in /)");
    // The range includes both ends. capture_default_str shows the struct's initial value in the
    // help, and the pointer is kept to tell that default from a given value.
    CLI::Option* quality = fixCommand->add_option("--quality", fix.quality,
                           "Quality of a JPEG encoded from pixels (a PNG, HEIF or NV12 input written as JPEG, or "
                           "--reencode), and of a HEIC or AVIF written (there 90 unless given)")
        ->check(CLI::Range(1, 100))
        ->capture_default_str();
    fixCommand->add_flag("--reencode", fix.reencode,
                         "Encode a JPEG output anew from the corrected pixels instead of re-encoding only the "
                         "blocks that changed");
    CLI::Option* library = fixCommand->add_flag(
        "--library", fix.library,
        "Exactly what the library does: its built-in calibration (unless --calib), no finishing or darkening of "
        "the pupils, no search for eyes without a face");
    fixCommand
        ->add_flag("--natural", fix.natural,
                   "Natural dark pupils for raw NV12 frames too (pictures get them by default; frames get what the "
                   "library alone does, as on the camera)")
        ->excludes(library);
    fixCommand->add_option("--nv12", fix.nv12, "Geometry of raw NV12 inputs: WIDTHxHEIGHT[:PITCH]");
    // PositiveNumber makes `-j 0` a usage error, so leaving the option out is the way to get the
    // default.
    fixCommand->add_option("-j,--jobs", fix.jobs, kJobsHelp)->check(CLI::PositiveNumber);
    fixCommand->add_option("--max-memory", fix.maxMemory, kMaxMemoryHelp);
    fixCommand->add_flag("--force", fix.force, kForceHelp);
    fixCommand->add_option("--report", fix.report,
                           "Write what became of every input and eye to this JSON file (its form: "
                           "docs/report-schema.json), for `redeye review` or another program");
    fixCommand->add_flag("-n,--dry-run", fix.dryRun,
                         "Do everything but write: read, find and correct the eyes, make every output in memory, "
                         "check that it could be written, and say what would be written; exit codes as a real run");
    fixCommand->add_flag("--keep-time", fix.keepTime,
                         "Give each output its input's modification and access times");

    DetectOptions detectOptions;
    CLI::App* detectCommand = app.add_subcommand(
        "detect", "Find the faces and eyes of pictures and write them as an eyes file for `redeye fix --eyes`");
    detectCommand
        ->add_option("INPUT", detectOptions.inputs,
                     "PNG, JPEG, HEIC or AVIF pictures, raw NV12 frames (.nv12, .yuv), or folders of them (hidden files and "
                     "other files skipped)")
        ->required();
    detectCommand->add_flag("-r,--recursive", detectOptions.recursive,
                            "Take the pictures in the folders of a folder input too (their names must differ)");
    detectCommand->add_option("-o,--output", detectOptions.output, "The eyes file to write: {\"images\": {...}}")
        ->required();
    detectCommand->add_option("--landmarks", detectOptions.landmarks, "dlib's 68-point face landmark model");
    detectCommand->add_option("--nv12", detectOptions.nv12, "Geometry of raw NV12 inputs: WIDTHxHEIGHT[:PITCH]");
    detectCommand->add_option("-j,--jobs", detectOptions.jobs, kJobsHelp)->check(CLI::PositiveNumber);
    detectCommand->add_option("--max-memory", detectOptions.maxMemory, kMaxMemoryHelp);
    detectCommand->add_flag("--force", detectOptions.force, kForceHelp);
    detectCommand->add_option("--report", detectOptions.report,
                              "Also write the faces and eyes found to this JSON report (docs/report-schema.json)");

    ReviewOptions review;
    CLI::App* reviewCommand = app.add_subcommand(
        "review", "Write a page to review a batch at a glance from the report of `redeye fix --report`: a before and "
                  "after close-up of every eye, filters, and a keep switch per eye that saves an eyes file to apply");
    reviewCommand->add_option("REPORT", review.report, "The JSON report of `redeye fix --report`")->required();
    reviewCommand->add_option("-o,--output", review.output, "The folder to write index.html and its pictures to")
        ->required();
    reviewCommand->add_option("-j,--jobs", review.jobs, kJobsHelp)->check(CLI::PositiveNumber);
    reviewCommand->add_flag("--force", review.force, kForceHelp);

    DemoOptions demo;
    CLI::App* demoCommand =
        app.add_subcommand("demo", "Run the library on a synthetic portrait and write the pictures to DIR");
    // DIR is not required; without it demo.dir keeps its initial value, which the help shows as
    // the default.
    demoCommand->add_option("DIR", demo.dir, "Output directory")->capture_default_str();
    CLI::Option* demoLogLevel = demoCommand->add_option("--log-level", demo.logLevel, kLogLevelHelp)
                                    ->check(CLI::IsMember(kLogLevels))
                                    ->capture_default_str();

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // CLI11 also reports --help as a ParseError, one with exit code 0 whose text goes to out.
        // Its various nonzero codes are folded into kExitUsage, so that they cannot be mistaken
        // for the tool's own exit codes.
        const int code = app.exit(e, out, err);
        return code == 0 ? kExitOk : kExitUsage;
    }
    // Tested before any command runs, so `redeye fix a.png --version` prints the version and
    // leaves a.png alone. It writes to out directly, so -q does not silence it.
    if (version) {
        out << VersionText();
        return kExitOk;
    }
    if (app.get_subcommands().empty()) {
        return UsageFailure(err, "give a command: fix, detect or demo (--help lists them)");
    }
    const bool errorsOnly = quiet->count() > 0;
    // Counts occurrences rather than comparing values, so `redeye -v fix a.png --log-level info`
    // is refused although both ask for the same level.
    if ((errorsOnly || verbosity > 0) && fixLogLevel->count() + demoLogLevel->count() > 0) {
        return UsageFailure(err, std::string(errorsOnly ? "-q" : "-v") + " and --log-level: give one of them");
    }
    if (errorsOnly || verbosity > 0) {
        // From the second -v on the level stays at debug. Both structs receive it, since only one
        // of the commands will run.
        const std::string level = errorsOnly ? "error" : verbosity == 1 ? "info" : "debug";
        fix.logLevel = level;
        demo.logLevel = level;
    }
    // -q: nothing on out, errors only on err.
    std::ostream nothing(nullptr);
    // Declared after err's owner and before the stream using it. If a command throws, unwinding
    // destroys this buffer first, so a held partial line reaches err before RunRedeye adds its own
    // message.
    WithoutWarnings errorLines(err);
    std::ostream errorsOnlyErr(&errorLines);
    std::ostream& shownOut = errorsOnly ? nothing : out;
    std::ostream& shownErr = errorsOnly ? errorsOnlyErr : err;
    if (fixCommand->parsed()) {
        // The value alone cannot show whether the user chose it or it is the default, and HEIC and
        // AVIF output uses 90 unless a quality was given.
        fix.qualityGiven = quality->count() > 0;
        fix.progress = fix.progress && !errorsOnly;
        return RunFix(fix, shownOut, shownErr);
    }
    if (detectCommand->parsed()) {
        return RunDetect(detectOptions, shownOut, shownErr);
    }
    if (reviewCommand->parsed()) {
        return RunReview(review, shownOut, shownErr);
    }
    // Only demo is left here, as a missing command has already returned. A new command needs its
    // own branch above, or demo would run in its place.
    return RunDemo(demo, shownOut, shownErr);
}

}  // namespace

int RunRedeye(int argc, const char* const* argv, std::ostream& out, std::ostream& err, bool progressTerminal)
{
    // The commands report each input's failure themselves; this is the last
    // guard, so that nothing ends the process with an uncaught exception.
    try {
        return ParseAndRun(argc, argv, out, err, progressTerminal);
    } catch (const std::bad_alloc&) {
        // bad_alloc has to be caught ahead of std::exception, its base class. The fixed text needs
        // no string to be built when memory has run out.
        err << "error: out of memory\n";
    } catch (const std::exception& e) {
        err << "error: " << e.what() << '\n';
    }
    // Reached only after a caught exception, as a normal run returns its code from within the try
    // block.
    return kExitInputFailed;
}

}  // namespace redeye_tool
