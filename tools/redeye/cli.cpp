// The redeye command line: the commands and their options, parsed with CLI11 (cli.h).
#include "tools/redeye/cli.h"

#include <CLI/CLI.hpp>

#include <exception>
#include <new>

#include "tools/redeye/demo_command.h"
#include "tools/redeye/detect_command.h"
#include "tools/redeye/fix_command.h"
#include "tools/redeye/review_command.h"

namespace redeye_tool {

namespace {

const std::vector<std::string> kLogLevels = {"debug", "info", "warn", "error", "none"};
constexpr char kJobsHelp[] = "Parallel workers (default: as many as there are cores, at most 6)";
constexpr char kMaxMemoryHelp[] =
    "Memory the pictures being processed may take together, e.g. 3G, 512M or 2GiB (K, M, G, T: powers of 1024; "
    "default: half the physical memory); a picture waits until its share fits";
constexpr char kForceHelp[] =
    "Replace outputs that are write-protected (no write permission for their owner) or belong to another user";

int ParseAndRun(int argc, const char* const* argv, std::ostream& out, std::ostream& err, bool progressTerminal)
{
    CLI::App app{"Red-eye removal for photos and raw NV12 camera frames.", "redeye"};
    app.require_subcommand(1);

    FixOptions fix;
    fix.progress = progressTerminal;
    CLI::App* fixCommand =
        app.add_subcommand("fix", "Correct the red eyes in the given eye boxes, or in the eyes it finds (--detect)");
    fixCommand->add_option("INPUT", fix.inputs, "PNG, JPEG, HEIC or AVIF pictures, or raw NV12 frames (.nv12, .yuv)")->required();
    fixCommand->add_option("-o,--output", fix.output,
                           "Output file (its extension picks the format: .png, .jpg/.jpeg, .nv12/.yuv), or a "
                           "folder: one that exists or a name ending in / (with several inputs, a folder); default: "
                           "INPUT_fixed.EXT");
    CLI::Option* eyesFile =
        fixCommand->add_option("--eyes", fix.eyesFile,
                               "JSON eyes: {\"eyes\": [EYE, ...]} for every input, or {\"images\": {\"NAME\": [EYE, "
                               "...]}} by file name; EYE = {\"box\": [l, t, r, b], \"contour\": [[x, y] x 6]}");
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
    detect->excludes(eyeOptions);
    fixCommand->add_option("--landmarks", fix.landmarks, "dlib's 68-point face landmark model for finding eyes");
    fixCommand->add_option("--calib", fix.calibFile,
                           "XML calibration file for every input (default: the photo calibration for PNG and JPEG "
                           "pictures, the built-in one for NV12 frames)");
    fixCommand->add_flag("--debug-overlay", fix.debugOverlay,
                         "Let the library draw each eye box and its contour points into the output");
    fixCommand->add_option("--log-level", fix.logLevel, "Library messages to show: debug, info, warn, error, none")
        ->check(CLI::IsMember(kLogLevels))
        ->capture_default_str();
    fixCommand->add_option("--side-by-side", fix.sideBySide,
                           "Write before and after next to each other, eye boxes outlined, to this PNG (with several "
                           "inputs, a folder: one that exists or a name ending in /)");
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
    fixCommand->add_option("-j,--jobs", fix.jobs, kJobsHelp)->check(CLI::PositiveNumber);
    fixCommand->add_option("--max-memory", fix.maxMemory, kMaxMemoryHelp);
    fixCommand->add_flag("--force", fix.force, kForceHelp);
    fixCommand->add_option("--report", fix.report,
                           "Write what became of every input and eye to this JSON file (its form: "
                           "docs/report-schema.json), for `redeye review` or another program");

    DetectOptions detectOptions;
    CLI::App* detectCommand = app.add_subcommand(
        "detect", "Find the faces and eyes of pictures and write them as an eyes file for `redeye fix --eyes`");
    detectCommand->add_option("INPUT", detectOptions.inputs, "PNG, JPEG, HEIC or AVIF pictures, or raw NV12 frames (.nv12, .yuv)")
        ->required();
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
    demoCommand->add_option("DIR", demo.dir, "Output directory")->capture_default_str();
    demoCommand->add_option("--log-level", demo.logLevel, "Library messages to show: debug, info, warn, error, none")
        ->check(CLI::IsMember(kLogLevels))
        ->capture_default_str();

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e, out, err);
        return code == 0 ? kExitOk : kExitUsage;
    }
    if (fixCommand->parsed()) {
        fix.qualityGiven = quality->count() > 0;
        return RunFix(fix, out, err);
    }
    if (detectCommand->parsed()) {
        return RunDetect(detectOptions, out, err);
    }
    if (reviewCommand->parsed()) {
        return RunReview(review, out, err);
    }
    return RunDemo(demo, out, err);
}

}  // namespace

int RunRedeye(int argc, const char* const* argv, std::ostream& out, std::ostream& err, bool progressTerminal)
{
    // The commands report each input's failure themselves; this is the last
    // guard, so that nothing ends the process with an uncaught exception.
    try {
        return ParseAndRun(argc, argv, out, err, progressTerminal);
    } catch (const std::bad_alloc&) {
        err << "error: out of memory\n";
    } catch (const std::exception& e) {
        err << "error: " << e.what() << '\n';
    }
    return kExitInputFailed;
}

}  // namespace redeye_tool
