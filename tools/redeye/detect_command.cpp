// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// `redeye detect`: the eyes of a batch of pictures written as an eyes file (detect_command.h).
#include "tools/redeye/detect_command.h"

#include <chrono>
#include <memory>
#include <optional>
#include <sstream>

#include "photo/base/file_io.h"
#include "photo/base/tool_error.h"
#include "photo/eyes/eye_boxes.h"
#include "photo/eyes/eyes.h"
#include "photo/eyes/face_detect.h"
#include "photo/eyes/find_eyes.h"
#include "photo/picture/footprint.h"
#include "photo/picture/memory_budget.h"
#include "photo/picture/picture_load.h"
#include "tools/redeye/exit_codes.h"
#include "tools/redeye/run_report.h"
#include "tools/redeye/input_folders.h"
#include "tools/redeye/worker_pool.h"

namespace redeye_tool {

namespace {

// Finds the eyes in a batch of pictures on several workers and writes them to one eyes file.
// RunDetect settles inputs, options and the landmark model first, so a wrong command line ends the
// run before any picture is searched. Each worker then calls FindEyes, which puts all it learns
// about one picture, messages included, into a Found. Workers print nothing: when they are done,
// one loop goes through the results in input order, prints them and gathers the eyes for the
// output file and the run report.
struct Found {
    bool failed = false;
    std::string report;
    std::string errors;
    std::vector<EyeInput> eyes;
    size_t faces = 0;
    ImageFacts facts;  // for --report
};

Found FindEyes(const std::string& path, const std::optional<Nv12Geometry>& geometry, MemoryBudget& budget,
               FaceFinder& finder)
{
    Found found;
    std::vector<std::string> warnings;
    try {
        // Checked before the file is read, so a picture that could not be listed costs no
        // decoding.
        if (!ListableName(BaseName(path))) {
            throw ToolError("the file name is not valid UTF-8, so the eyes file cannot list it: rename the file");
        }
        // The picture's frame, as `redeye fix` builds it on the pixel way.
        std::vector<uint8_t> bytes = ReadFileBytes(path);
        const std::optional<ImageFormat> format = InputFormat(path, bytes);  // decided once
        const PictureUse use{JpegReading::Pixels, false, std::nullopt, true, false};
        // The estimate needs only the header, so the memory is reserved before any pixel is
        // decoded. The reservation lasts to the end of the try block and so covers the face search
        // too. The size of bytes has to be taken here, because the next statement moves them away.
        const MemoryReservation memory(
            budget, EstimateFootprint(ReadPictureHeader(format, bytes, geometry), bytes.size(), use));
        const LoadedPicture picture = LoadPicture(format, std::move(bytes), geometry, use.reading, warnings);
        // Found, and written down, in the upright picture.
        const Orientation& orientation = picture.orientation;
        // As `redeye fix` finds them: without a face, the red pupils.
        FoundEyes detected = FindEyes(finder, picture.frame, orientation, true);
        const std::vector<DetectedFace>& faces = detected.faces;
        found.faces = faces.size();
        // Moves only the eyes member; the faces reference above still points into detected and
        // stays valid.
        found.eyes = std::move(detected.eyes);
        found.facts.faces = faces;
        found.facts.format = FormatName(picture.format);
        found.facts.width = orientation.UprightWidth();
        found.facts.height = orientation.UprightHeight();
        found.facts.orientation = orientation.Tag();
        // Eyes found with faces come in pairs, in the order of the faces: index 3 gives face 3 / 2
        // + 1 = 2 and eye 3 % 2 = 1, its second. The face number counts from 1 here, and an eye
        // without a face carries zeros.
        for (size_t i = 0; i < found.eyes.size(); ++i) {
            found.facts.sources.push_back(found.eyes[i].withoutFace
                                              ? EyeSource{EyeSource::Kind::WithoutFace, 0, 0}
                                              : EyeSource{EyeSource::Kind::Face, static_cast<int>(i / 2) + 1,
                                                          static_cast<int>(i % 2)});
        }
        std::ostringstream report;
        if (faces.empty()) {
            report << path << ": no face found\n";
        } else {
            report << path << ": " << faces.size() << (faces.size() == 1 ? " face" : " faces") << '\n';
        }
        if (!orientation.Upright()) {
            report << "  EXIF orientation " << orientation.Tag() << ": eyes in the upright "
                   << orientation.UprightWidth() << "x" << orientation.UprightHeight() << " picture\n";
        }
        if (picture.jpegEndMarkerAdded) {
            report << "  the JPEG has no end marker; every pixel decoded\n";
        }
        // The same pairing as for the sources, but the face index passed on counts from 0, while
        // the printed eye number counts from 1.
        for (size_t i = 0; i < found.eyes.size(); ++i) {
            report << "  eye " << (i + 1) << ' ' << BoxText(found.eyes[i].box.box) << " ("
                   << (found.eyes[i].withoutFace ? std::string(kFoundWithoutFace)
                                                 : DetectedEyeName(i / 2, static_cast<int>(i % 2)))
                   << ")\n";
        }
        // Set last, so a picture that fails on the way has an empty report and only its error is
        // printed.
        found.report = report.str();
    } catch (const std::exception& e) {
        // Other fields may already be filled at this point, so a reader must check failed before
        // using the eyes or the facts.
        found.failed = true;
        // The newline at the end is needed: RunDetect cuts off the last character for the run
        // report.
        found.errors = "error: " + path + ": " + e.what() + "\n";
    }
    // Warnings collected before a failure are kept as well. Each goes in front of the text so far,
    // so the error stays the last line.
    for (const std::string& w : warnings) {
        found.errors = "warning: " + path + ": " + w + "\n" + found.errors;
    }
    return found;
}

}  // namespace

int RunDetect(const DetectOptions& options, std::ostream& out, std::ostream& err)
{
    // The inputs with their folders opened.
    DetectOptions o = options;
    std::optional<Nv12Geometry> geometry;
    uint64_t budgetBytes = 0;
    try {
        const InputFiles inputs = FindInputs(options.inputs, options.recursive, false);
        for (const std::string& note : inputs.notes) {
            out << note << '\n';
        }
        if (inputs.paths.empty()) {
            throw UsageError("no pictures to look at in the folders given");
        }
        o.inputs = inputs.paths;
        if (!FaceDetectionBuiltIn()) {
            throw UsageError(NoFaceDetectionText());
        }
        // The eyes file lists pictures by base name alone, so a/x.jpg and b/x.jpg would claim the
        // same entry.
        CheckDistinctNames(o.inputs);
        geometry = RawGeometry(o.nv12);
        budgetBytes = o.maxMemory.empty() ? DefaultMemoryBudget() : ParseMemorySize(o.maxMemory);
    } catch (const UsageError& e) {
        return UsageFailure(err, e.what());
    }
    std::shared_ptr<const LandmarkModel> model;
    try {
        // Loaded once and shared by the finders of all workers.
        model = LoadLandmarkModel(o.landmarks.empty() ? DefaultLandmarkModelPath() : o.landmarks);
    } catch (const ToolError& e) {
        err << "error: " << e.what() << '\n';
        return kExitInputFailed;
    }

    const auto start = std::chrono::steady_clock::now();
    const size_t total = o.inputs.size();
    // One slot for each input, made up front: each job writes only its own element and the vector
    // never grows, so no lock is needed.
    std::vector<Found> found(total);
    MemoryBudget budget(budgetBytes);
    // The outer function makes a worker's finder and returns the job that takes one input index.
    // The job holds the finder by value, since the outer function has returned by the time it
    // runs; the rest is held by reference and must outlive the workers.
    RunWorkers(WorkerCount(o.jobs, total, budgetBytes), total, [&]() {
        auto finder = std::make_shared<FaceFinder>(model);  // this worker's own detector
        return [&, finder](size_t i) { found[i] = FindEyes(o.inputs[i], geometry, budget, *finder); };
    });

    size_t faces = 0;
    size_t eyes = 0;
    bool failed = false;
    std::vector<NamedEyes> listed;
    RunReport runReport("detect");
    for (size_t i = 0; i < total; ++i) {
        const Found& f = found[i];
        out << f.report;
        err << f.errors;
        failed = failed || f.failed;
        if (f.failed) {
            // Drops the final newline. A failed picture has at least its error line, so the size
            // is not zero here.
            runReport.AddFailed(o.inputs[i], f.errors.substr(0, f.errors.size() - 1));
        } else {
            ImageFacts facts = f.facts;
            facts.input = o.inputs[i];
            runReport.AddDetected(facts, f.eyes);
        }
        if (!f.failed) {
            // A picture without eyes is still listed, with an empty list; only failed ones are
            // left out.
            listed.push_back({BaseName(o.inputs[i]), f.eyes});
            faces += f.faces;
            eyes += f.eyes.size();
        }
    }
    try {
        // Stays in place for both writes, the eyes file and the report.
        const TempFilesRemovedOnSignals cleanUpOnSignals;
        const std::string text = EyesFileText(listed);
        WriteFileAtomic(o.output, std::vector<uint8_t>(text.begin(), text.end()), o.force);
        if (!o.report.empty()) {
            // Measured after the eyes file is written, so the time includes that write but not the
            // loading of the model.
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            const std::string json = runReport.Text(seconds);
            WriteFileAtomic(o.report, std::vector<uint8_t>(json.begin(), json.end()), o.force);
        }
    } catch (const std::exception& e) {
        err << "error: " << e.what() << '\n';
        // When only the report fails, the eyes file written before it stays.
        return kExitInputFailed;
    }
    const size_t images = listed.size();
    out << "wrote " << o.output << ": " << images << (images == 1 ? " image, " : " images, ") << faces
        << (faces == 1 ? " face, " : " faces, ") << eyes << (eyes == 1 ? " eye" : " eyes") << '\n';
    return failed ? kExitInputFailed : kExitOk;
}

}  // namespace redeye_tool
