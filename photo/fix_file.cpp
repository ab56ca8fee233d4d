// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// One input file of `redeye fix` (fix_file.h).
#include "photo/fix_file.h"

#include <cstring>
#include <filesystem>
#include <sstream>

#include "photo/base/file_io.h"
#include "photo/base/tool_error.h"
#include "photo/correct/correction.h"
#include "photo/correct/correction_note.h"
#include "photo/correct/outcome.h"
#include "photo/eyes/eye_boxes.h"
#include "photo/eyes/find_eyes.h"
#include "photo/picture/footprint.h"
#include "photo/picture/picture_load.h"

namespace redeye_tool {

namespace {

// The path, and for an NV12 file its geometry.
std::string Described(const std::string& path, ImageFormat format, const Nv12Frame& frame)
{
    if (format != ImageFormat::Nv12) {
        return path;
    }
    return path + " (NV12 " + std::to_string(frame.width) + "x" + std::to_string(frame.height) + ", pitch " +
           std::to_string(frame.pitch) + ")";
}

// The eyes of one image: the given ones, else the detected ones and (but
// with --library) those found without a face.
struct ImageEyes {
    // Parallel to names and sources: entry i of each is about the same eye, and the report and the
    // facts rely on that.
    std::vector<EyeInput> eyes;
    std::string note;  // report lines, or ""
    std::vector<DetectedFace> faces;
    std::vector<std::string> names;  // per eye: " (face 1, right eye)", " (found without a face)", or "" when given
    std::vector<EyeSource> sources;  // per eye, for the report
    bool detected = false;           // the eyes were found, not given: they go through the record search
};

// Given eyes win over the finder, and the finder runs only when no list applies to this input.
// With neither, the result has no eyes and a note that says so.
ImageEyes EyesOfImage(const Job& job, const FixContext& ctx, const LoadedPicture& loaded, FaceFinder* pFinder)
{
    ImageEyes found;
    // pEyes is dereferenced as soon as eyesSource is not empty, so a context that names a source
    // must also set pEyes.
    const std::vector<EyeInput>* pGiven = ctx.eyesSource.empty() ? nullptr : EyesFor(*ctx.pEyes, job.input);
    if (pGiven != nullptr) {
        found.eyes = *pGiven;
        found.names.assign(found.eyes.size(), "");
        found.sources.assign(found.eyes.size(), EyeSource{});
        // An empty list still counts as given: the function returns below without running the
        // finder.
        if (found.eyes.empty()) {
            found.note = "  no eyes given\n";
        }
        return found;
    }
    if (pFinder == nullptr) {
        found.note = "  no eyes listed for " + BaseName(job.input) + " in " + ctx.eyesSource + "\n";
        return found;
    }
    FoundEyes detected = FindEyes(*pFinder, loaded.frame, loaded.orientation, ctx.redPupilSearch);
    found.faces = std::move(detected.faces);
    found.eyes = std::move(detected.eyes);
    // The index arithmetic needs the faces' eyes first, two per face with the right one before the
    // left, and the eyes without a face after them. Eye i = 3 is then face index 1 and side 1,
    // which the source records as face 2, left.
    for (size_t i = 0; i < found.eyes.size(); ++i) {
        found.names.push_back(" (" +
                              (found.eyes[i].withoutFace ? std::string(kFoundWithoutFace)
                                                         : DetectedEyeName(i / 2, static_cast<int>(i % 2))) +
                              ")");
        found.sources.push_back(found.eyes[i].withoutFace
                                    ? EyeSource{EyeSource::Kind::WithoutFace, 0, 0}
                                    : EyeSource{EyeSource::Kind::Face, static_cast<int>(i / 2) + 1,
                                                static_cast<int>(i % 2)});
    }
    const size_t n = found.faces.size();
    found.note = n == 0 ? std::string("  no face found\n")
                        : "  detected " + std::to_string(n) + (n == 1 ? " face\n" : " faces\n");
    const size_t w = detected.withoutFace;
    if (w > 0) {
        found.note += "  red pupil search: " + std::to_string(w) + (w == 1 ? " eye " : " eyes ") + kFoundWithoutFace +
                      "\n";
    }
    // Set even when the search found nothing, so the facts then name no eyes source. The given and
    // the unlisted cases return earlier and leave it false.
    found.detected = true;
    return found;
}

// What the report says about the file itself: its orientation, a missing end
// marker, and that --quality does not apply to a block-exact rewrite.
void ReportHowItWasRead(const LoadedPicture& loaded, const FixContext& ctx, std::ostringstream& report)
{
    if (!loaded.orientation.Upright()) {
        report << "  EXIF orientation " << loaded.orientation.Tag() << ": eyes in the upright "
               << loaded.orientation.UprightWidth() << "x" << loaded.orientation.UprightHeight()
               << " picture; the output keeps the stored layout and the tag\n";
    }
    if (loaded.jpegEndMarkerAdded) {
        report << "  the JPEG has no end marker; every pixel decoded\n";
    }
    if (loaded.planes && ctx.qualityGiven) {
        report << "  --quality has no effect: the JPEG is rewritten block by block with its own tables (--reencode "
                  "encodes it anew)\n";
    }
}

// Decided before the input's format is known. No output format counts as JPEG here, so a plain run
// asks for Blocks, while a PNG output or --reencode asks for Pixels.
JpegReading ReadingFor(const Job& job, const FixContext& ctx)
{
    const bool blocks = job.outputFormat.value_or(ImageFormat::Jpeg) == ImageFormat::Jpeg && !ctx.reencode;
    return blocks ? JpegReading::Blocks : JpegReading::Pixels;
}

// Estimates and reserves memory, loads, finds the eyes, corrects and writes, in that order. The
// result is filled only after the outputs are written, and whatever is thrown on the way is left
// to FixFile; warnings go to the caller's vector so that they outlive a failure.
void FixFileOrThrow(const Job& job, const FixContext& ctx, RedeyeRemove& remover, FaceFinder* pFinder,
                    FileResult& result, std::vector<std::string>& warnings)
{
    // The times as the input was found (reading it may change its access time).
    std::optional<FileTimes> times = job.inputTimes;
    if (job.keepTime && !times) {
        times = TimesOf(job.input);
    }
    std::vector<uint8_t> bytes = ReadFileBytes(job.input);
    const std::optional<ImageFormat> format = InputFormat(job.input, bytes);  // decided once
    // The notes have to be read here, because bytes is moved into LoadPicture below.
    const std::vector<NotedEye> noted = ReadCorrectionNotes(bytes);
    const PictureUse use{ReadingFor(job, ctx), true, job.outputFormat, pFinder != nullptr,
                         !job.sideBySide.empty()};
    // Worked out from the header and the file size, so the budget is asked before the pixels are
    // decoded.
    const uint64_t footprint =
        EstimateFootprint(ReadPictureHeader(format, bytes, ctx.geometry), bytes.size(), use);
    // Declared before the loaded picture, so it is destroyed after it: the reservation spans
    // decoding, correcting and writing.
    const MemoryReservation memory(*ctx.pBudget, footprint);
    LoadedPicture loaded = LoadPicture(format, std::move(bytes), ctx.geometry, use.reading, warnings);
    const bool noChroma = loaded.planes && loaded.planes->Greyscale();
    const ImageEyes found = EyesOfImage(job, ctx, loaded, pFinder);
    const std::vector<EyeInput>& eyes = found.eyes;  // in upright pixels
    const Orientation& orientation = loaded.orientation;
    // The eyes are in upright pixels, so the limits are the upright ones. A picture stored as
    // 4000x3000 and shown after a quarter turn is checked against 3000x4000.
    CheckEyesInside(eyes, orientation.UprightWidth(), orientation.UprightHeight());
    std::ostringstream report;
    report << job.input << " -> " << Described(job.output, job.outputFormat.value_or(loaded.format), loaded.frame)
           << (job.dryRun ? " (dry run)\n" : "\n") << found.note;
    ReportHowItWasRead(loaded, ctx, report);
    const std::string extension = std::filesystem::path(job.input).extension().string();
    if (loaded.format != ImageFormat::Nv12 && !extension.empty() && FormatFromExtension(job.input) != loaded.format) {
        report << "  named " << extension << ", but the file holds a " << FormatName(loaded.format) << '\n';
    }

    // An eye the file's note says the tool corrected is left as it is; the others go to the library.
    std::vector<const NotedEye*> notes;
    std::vector<size_t> toLibrary;
    std::vector<EyeInput> libraryEyes;
    for (size_t i = 0; i < eyes.size(); ++i) {
        notes.push_back(NotedEyeFor(noted, eyes[i].box.box));
        // An eye noted as only partly corrected goes to the library again. toLibrary[k] keeps the
        // position in eyes of libraryEyes[k]: with three eyes and the middle one fully corrected,
        // it holds 0 and 2.
        if (notes[i] == nullptr || notes[i]->partly) {
            toLibrary.push_back(i);
            libraryEyes.push_back(eyes[i]);
        }
    }

    // A copy taken before the correction changes loaded.frame. WriteOutputs compares the two to
    // tell whether anything changed and which pixels to merge.
    const Nv12Frame before = loaded.frame;
    FrameResult frame;
    if (noChroma) {
        report << "  no chroma: a greyscale JPEG has no red to correct and is copied unchanged\n";
        // The library is not called for such a file, so each eye gets a default result carrying
        // just its own box, which keeps the per-eye report below working.
        frame.eyes.resize(eyes.size());
        for (size_t i = 0; i < eyes.size(); ++i) {
            frame.eyes[i].box = eyes[i].box;
            frame.eyes[i].usedBox = eyes[i].box;
        }
    } else {
        // Raw NV12 frames need naturalFrames as well; for pictures ctx.natural alone decides.
        const bool natural = ctx.natural && (loaded.format != ImageFormat::Nv12 || ctx.naturalFrames);
        frame = CorrectUpright(remover, loaded.frame, before, orientation, libraryEyes, found.detected, natural);
        if (!frame.accepted) {
            std::ostringstream lines;
            // The log goes into the error at Debug instead of ctx.logThreshold, since FixFile
            // clears the report of a failed image.
            AppendLines(lines, frame.log, static_cast<int>(LogLevel::Debug), "  ");
            throw ToolError("the library refused the " + std::to_string(loaded.width) + "x" +
                            std::to_string(loaded.height) + " frame\n" + lines.str());
        }
        // Every eye starts as already corrected, then the library's results replace those that
        // were sent. With toLibrary {0, 2}, results 0 and 1 land on eyes 0 and 2, and eye 1 keeps
        // the mark. This needs the library's results in the order of libraryEyes.
        std::vector<EyeResult> all(eyes.size());
        for (size_t i = 0; i < eyes.size(); ++i) {
            all[i].box = all[i].usedBox = eyes[i].box;
            all[i].alreadyCorrected = true;
        }
        for (size_t k = 0; k < toLibrary.size(); ++k) {
            all[toLibrary[k]] = std::move(frame.eyes[k]);
        }
        frame.eyes = std::move(all);
    }
    // Done after the merge, because the results moved in from the library would overwrite the
    // flag. notes and frame.eyes both have one entry per eye of the image.
    for (size_t i = 0; i < frame.eyes.size(); ++i) {
        frame.eyes[i].partlyBefore = notes[i] != nullptr && notes[i]->partly;
    }
    for (size_t i = 0; i < frame.eyes.size(); ++i) {
        const EyeResult& eye = frame.eyes[i];
        report << "  eye " << (i + 1) << ' ' << BoxText(eye.box.box) << found.names[i] << ": " << OutcomeText(eye)
               << '\n';
        AppendLines(report, eye.log, ctx.logThreshold, "    ");
    }
    // Has to run before the report is taken as a string, since it adds its own lines to it. It
    // throws when an output cannot be written, and then no result is filled.
    const char* way = WriteOutputs(job, ctx.quality, ctx.qualityGiven, ctx.natural ? Requantising::KeepingUnchanged : Requantising::Nearest, loaded,
                 before, times ? &*times : nullptr, frame.eyes, found.faces, report);
    result.report = report.str();
    ImageFacts& facts = result.facts;
    facts.input = job.input;
    facts.output = job.output;
    facts.sideBySide = job.sideBySide;
    facts.format = FormatName(loaded.format);
    facts.outputFormat = FormatName(job.outputFormat.value_or(loaded.format));
    facts.way = way;
    facts.eyesSource = found.detected ? "" : ctx.eyesSource;
    facts.width = orientation.UprightWidth();
    facts.height = orientation.UprightHeight();
    facts.orientation = orientation.Tag();
    facts.faces = found.faces;
    facts.sources = found.sources;
    // Moved last: the report lines and WriteOutputs above still read these results.
    result.outcome.eyes = std::move(frame.eyes);
    result.outcome.faces = static_cast<int>(found.faces.size());
}

}  // namespace

FixContext FixContextFor(const PhotoOptions& options)
{
    FixContext ctx;
    ctx.quality = options.quality;
    ctx.qualityGiven = options.qualityGiven;
    ctx.reencode = options.reencode;
    ctx.natural = !options.library;
    ctx.redPupilSearch = !options.library;
    ctx.naturalFrames = options.natural;
    ctx.logThreshold = LogThresholdFromName(options.logLevel);
    return ctx;
}

// Turns an exception from FixFileOrThrow into a failed result, so one bad image does not end the
// batch.
FileResult FixFile(const Job& job, const FixContext& ctx, RedeyeRemove& remover, FaceFinder* pFinder)
{
    FileResult result;
    std::vector<std::string> warnings;
    std::string error;
    try {
        FixFileOrThrow(job, ctx, remover, pFinder, result, warnings);
    } catch (const std::exception& e) {
        // Everything but the input's name is reset, so a failed image adds no eyes, faces or
        // report lines to the run's totals.
        result.outcome = ImageOutcome{};
        result.outcome.failed = true;
        result.report.clear();
        result.facts = ImageFacts{};
        result.facts.input = job.input;
        error = "error: " + job.input + ": " + e.what() + "\n";
    }
    // Warnings gathered before a failure are kept and come ahead of the error, in the order they
    // arose.
    for (const std::string& w : warnings) {
        result.errors += "warning: " + job.input + ": " + w + "\n";
    }
    result.errors += error;
    return result;
}

}  // namespace redeye_tool
