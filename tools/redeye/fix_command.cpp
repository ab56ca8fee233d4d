// The batch: the options are checked and every output planned before any work
// starts; then workers take the inputs in turn, each with its own RedeyeRemove
// object (see removal.h on why that is safe) and, for --detect, its own face
// finder, and the reports are printed in input order as soon as all earlier
// inputs are done.
//
// A JPEG written as JPEG goes the block-exact way (jpeg_blocks.h): its
// components are decoded raw into the frame, and only the blocks with changed
// samples are re-encoded. Every other picture goes the pixel way: decoded to
// RGB, converted to the frame, and only the pixels whose Y, Cb or Cr changed
// are converted back; a JPEG output is then encoded anew (as with --reencode).
#include "tools/redeye/fix_command.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "calibration/calibration_data.h"
#include "tools/redeye/eye_boxes.h"
#include "tools/redeye/eyes.h"
#include "tools/redeye/face_detect.h"
#include "tools/redeye/file_io.h"
#include "tools/redeye/image_io.h"
#include "tools/redeye/jpeg_blocks.h"
#include "tools/redeye/nv12.h"
#include "tools/redeye/removal.h"
#include "tools/redeye/render.h"
#include "tools/redeye/tool_error.h"

namespace redeye_tool {

namespace {

namespace fs = std::filesystem;

constexpr char kDebugEnvironment[] = "VENDOR_CAMERA_REDEYEREMOVE_DEBUG";
constexpr char kDebugShowOverlay[] = "2";
constexpr int kProgressWidth = 30;

struct Job {
    std::string input;
    bool rawInput = false;
    std::string output;
    std::optional<ImageFormat> outputFormat;  // none: the format the input turns out to have
    std::string sideBySide;                   // empty: none
};

struct Context {
    const EyeSet* pEyes = nullptr;
    std::string eyesSource;  // empty: no eyes given
    std::optional<Nv12Geometry> geometry;
    int quality = kDefaultJpegQuality;
    bool reencode = false;
    std::shared_ptr<const LandmarkModel> landmarks;  // set: find the eyes of images without given eyes
    int logThreshold = 0;
};

struct ImageResult {
    bool done = false;
    bool failed = false;
    std::string report;  // for out
    std::string errors;  // for err
    std::vector<EyeResult> eyes;
    int faces = 0;  // detected
};

bool IsDirectoryTarget(const std::string& path)
{
    std::error_code ec;
    return !path.empty() && (path.back() == '/' || fs::is_directory(path, ec));
}

std::string Stem(const std::string& path)
{
    return fs::path(path).stem().string();
}

std::string InDirectory(const std::string& dir, const std::string& name)
{
    return (fs::path(dir) / name).string();
}

std::string DefaultOutput(const std::string& input)
{
    const fs::path p(input);
    return (p.parent_path() / (p.stem().string() + "_fixed" + p.extension().string())).string();
}

std::vector<Job> PlanJobs(const FixOptions& o)
{
    const bool several = o.inputs.size() > 1;
    const bool outputDir = !o.output.empty() && (several || IsDirectoryTarget(o.output));
    if (!o.output.empty() && !outputDir && !FormatFromExtension(o.output)) {
        throw UsageError("-o " + o.output + ": unknown output format (use .png, .jpg, .jpeg, .nv12 or .yuv)");
    }
    const bool sideDir = !o.sideBySide.empty() && (several || IsDirectoryTarget(o.sideBySide));
    if (!o.sideBySide.empty() && !sideDir && LowerExtension(o.sideBySide) != ".png") {
        throw UsageError("--side-by-side " + o.sideBySide + ": the file must end in .png");
    }
    if (sideDir && !IsDirectoryTarget(o.sideBySide) && LowerExtension(o.sideBySide) == ".png") {
        throw UsageError("--side-by-side " + o.sideBySide + ": with several inputs, give a directory");
    }
    std::vector<Job> jobs;
    std::set<std::string> targets;
    const auto claim = [&targets](const std::string& path) {
        if (!targets.insert(fs::absolute(path).lexically_normal().string()).second) {
            throw UsageError(path + " would be written twice: give the inputs different names or -o a directory");
        }
    };
    for (const std::string& input : o.inputs) {
        Job job;
        job.input = input;
        job.rawInput = FormatFromExtension(input) == ImageFormat::Nv12;
        if (job.rawInput && o.nv12.empty()) {
            throw UsageError(input + ": a raw NV12 frame needs --nv12 WIDTHxHEIGHT[:PITCH]");
        }
        job.output =
            outputDir ? InDirectory(o.output, BaseName(input)) : (o.output.empty() ? DefaultOutput(input) : o.output);
        job.outputFormat = FormatFromExtension(job.output);
        claim(job.output);
        if (!o.sideBySide.empty()) {
            job.sideBySide = sideDir ? InDirectory(o.sideBySide, Stem(input) + "_side_by_side.png") : o.sideBySide;
            claim(job.sideBySide);
        }
        jobs.push_back(job);
    }
    return jobs;
}

void CreateDirectories(const std::vector<Job>& jobs)
{
    for (const Job& job : jobs) {
        for (const std::string* path : {&job.output, &job.sideBySide}) {
            const fs::path dir = fs::path(*path).parent_path();
            std::error_code ec;
            if (!path->empty() && !dir.empty() && !fs::is_directory(dir, ec) && !fs::create_directories(dir, ec) &&
                ec) {
                throw ToolError(dir.string() + ": cannot create the directory: " + ec.message());
            }
        }
    }
}

void AppendLines(std::ostringstream& text, const std::vector<LibraryLine>& lines, int threshold, const char* indent)
{
    for (const LibraryLine& line : lines) {
        if (static_cast<int>(line.level) >= threshold) {
            text << indent << FormatLibraryLine(line) << '\n';
        }
    }
}

// What the image is and holds: the decoded picture (the pixel way) or the
// JPEG's components and bytes (the block way), and the frame.
struct Loaded {
    std::optional<RgbImage> photo;
    std::optional<JpegPlanes> planes;
    std::vector<uint8_t> jpegBytes;  // the block way: the file to rewrite
    Nv12Frame frame;
    int width = 0;  // the picture's own size (an odd-width photo's frame is one column wider)
    int height = 0;
    ImageFormat format = ImageFormat::Png;
};

Loaded Load(const Job& job, const Context& ctx, std::vector<std::string>& warnings)
{
    std::vector<uint8_t> bytes = ReadFileBytes(job.input);
    Loaded loaded;
    if (job.rawInput) {
        loaded.format = ImageFormat::Nv12;
        loaded.frame = Nv12FromFile(std::move(bytes), *ctx.geometry);
        loaded.width = static_cast<int>(loaded.frame.width);
        loaded.height = static_cast<int>(loaded.frame.height);
        return loaded;
    }
    if (LooksLikePng(bytes)) {
        loaded.format = ImageFormat::Png;
        loaded.photo = DecodePng(bytes);
    } else if (LooksLikeJpeg(bytes)) {
        loaded.format = ImageFormat::Jpeg;
        if (job.outputFormat.value_or(ImageFormat::Jpeg) == ImageFormat::Jpeg && !ctx.reencode) {
            loaded.planes = DecodeJpegPlanes(bytes, &warnings);
            loaded.jpegBytes = std::move(bytes);
            loaded.width = loaded.planes->width;
            loaded.height = loaded.planes->height;
            loaded.frame = Nv12FromPlanes(*loaded.planes);
            return loaded;
        }
        loaded.photo = DecodeJpeg(bytes, &warnings);
    } else {
        throw ToolError("not a PNG or JPEG file (a raw NV12 frame needs the extension .nv12 or .yuv and --nv12)");
    }
    loaded.width = loaded.photo->width;
    loaded.height = loaded.photo->height;
    loaded.frame = RgbToNv12(*loaded.photo);
    return loaded;
}

// The corrected picture: a photo keeps its own bytes wherever Y, Cb and Cr are unchanged.
RgbImage AfterPicture(const Loaded& loaded, const Nv12Frame& before)
{
    if (loaded.photo) {
        RgbImage picture = *loaded.photo;
        MergeChangedPixels(before, loaded.frame, picture);
        return picture;
    }
    return Nv12ToRgb(loaded.frame, loaded.width, loaded.height);
}

// The block way's output: the file rewritten where blocks changed, else the file itself.
std::vector<uint8_t> RewrittenJpeg(const Loaded& loaded, const Nv12Frame& before, std::ostringstream& report)
{
    JpegPlanes after = *loaded.planes;
    ApplyFrameChanges(before, loaded.frame, after);
    bool changed = false;
    for (size_t c = 0; c < after.components.size(); ++c) {
        changed = changed || after.components[c].samples != loaded.planes->components[c].samples;
    }
    if (!changed) {
        report << "  no pixel changed: the JPEG is copied unchanged\n";
        return loaded.jpegBytes;
    }
    BlockCounts counts;
    std::vector<uint8_t> out = RewriteJpegBlocks(loaded.jpegBytes, *loaded.planes, after, &counts);
    const char* names[3] = {"Y", "Cb", "Cr"};
    report << "  blocks re-encoded:";
    const char* separator = " ";
    for (size_t c = 0; c < counts.changed.size(); ++c) {
        if (c > 0 || counts.changed[c] > 0) {
            report << separator << names[c] << ' ' << counts.changed[c] << " of " << counts.total[c];
            separator = ", ";
        }
    }
    report << "; every other block copied\n";
    return out;
}

std::string Described(const std::string& path, ImageFormat format, const Nv12Frame& frame)
{
    if (format != ImageFormat::Nv12) {
        return path;
    }
    return path + " (NV12 " + std::to_string(frame.width) + "x" + std::to_string(frame.height) + ", pitch " +
           std::to_string(frame.pitch) + ")";
}

// Writes the corrected picture and, when asked for, the side-by-side picture.
void WriteOutputs(const Job& job, const Context& ctx, const Loaded& loaded, const Nv12Frame& before,
                  const std::vector<EyeResult>& eyes, const std::vector<DetectedFace>& faces, std::ostringstream& report)
{
    const ImageFormat format = job.outputFormat.value_or(loaded.format);
    std::optional<RgbImage> picture;
    std::vector<uint8_t> jpeg;
    if (loaded.planes) {
        jpeg = loaded.planes->Greyscale() ? loaded.jpegBytes : RewrittenJpeg(loaded, before, report);
        WriteFileAtomic(job.output, jpeg);
    } else {
        if (format != ImageFormat::Nv12 || !job.sideBySide.empty()) {
            picture = AfterPicture(loaded, before);
        }
        if (format == ImageFormat::Nv12) {
            WriteFileAtomic(job.output, loaded.frame.bytes);
        } else {
            WriteFileAtomic(job.output,
                            format == ImageFormat::Png ? EncodePng(*picture) : EncodeJpeg(*picture, ctx.quality));
        }
    }
    if (job.sideBySide.empty()) {
        return;
    }
    // The block way shows both files as a viewer decodes them.
    const RgbImage beforePicture =
        loaded.planes ? DecodeJpeg(loaded.jpegBytes)
                      : (loaded.photo ? *loaded.photo : Nv12ToRgb(before, loaded.width, loaded.height));
    if (loaded.planes) {
        picture = DecodeJpeg(jpeg);
    }
    WriteFileAtomic(job.sideBySide, EncodePng(SideBySide(beforePicture, *picture, eyes, faces)));
}

// The eyes of one image: the given ones, else (with --detect) the detected ones.
struct ImageEyes {
    std::vector<EyeInput> eyes;
    std::string note;  // a report line, or ""
    std::vector<DetectedFace> faces;
    std::vector<std::string> names;  // per eye: " (face 1, right eye)" for detected eyes, else ""
};

ImageEyes EyesOfImage(const Job& job, const Context& ctx, const Loaded& loaded, FaceFinder* pFinder)
{
    ImageEyes found;
    const std::vector<EyeInput>* pGiven = ctx.eyesSource.empty() ? nullptr : EyesFor(*ctx.pEyes, job.input);
    if (pGiven != nullptr) {
        found.eyes = *pGiven;
        found.names.assign(found.eyes.size(), "");
        if (found.eyes.empty()) {
            found.note = "  no eyes given\n";
        }
        return found;
    }
    if (pFinder == nullptr) {
        found.note = "  no eyes listed for " + BaseName(job.input) + " in " + ctx.eyesSource + "\n";
        return found;
    }
    found.faces = pFinder->Find(loaded.frame, loaded.width, loaded.height);
    found.eyes = EyesFromFaces(found.faces, static_cast<uint32_t>(loaded.width), static_cast<uint32_t>(loaded.height));
    for (size_t i = 0; i < found.eyes.size(); ++i) {
        found.names.push_back(" (" + DetectedEyeName(i / 2, static_cast<int>(i % 2)) + ")");
    }
    const size_t n = found.faces.size();
    found.note = n == 0 ? std::string("  no face found\n")
                        : "  detected " + std::to_string(n) + (n == 1 ? " face\n" : " faces\n");
    return found;
}

void ProcessImageOrThrow(const Job& job, const Context& ctx, RedeyeRemove& remover, FaceFinder* pFinder,
                         ImageResult& result, std::vector<std::string>& warnings)
{
    Loaded loaded = Load(job, ctx, warnings);
    const bool noChroma = loaded.planes && loaded.planes->Greyscale();
    const ImageEyes found = noChroma ? ImageEyes{} : EyesOfImage(job, ctx, loaded, pFinder);
    const std::vector<EyeInput>& eyes = found.eyes;
    CheckEyesInside(eyes, static_cast<uint32_t>(loaded.width), static_cast<uint32_t>(loaded.height));
    std::vector<SEyeBox> boxes;
    for (const EyeInput& eye : eyes) {
        boxes.push_back(eye.box);
    }
    std::ostringstream report;
    report << job.input << " -> " << Described(job.output, job.outputFormat.value_or(loaded.format), loaded.frame)
           << '\n'
           << found.note;

    const Nv12Frame before = loaded.frame;
    FrameResult frame;
    if (noChroma) {
        report << "  no chroma: a greyscale JPEG has no red to correct and is copied unchanged\n";
    } else {
        frame = RemoveRedEyes(remover, loaded.frame, boxes);
        if (!frame.accepted) {
            std::ostringstream lines;
            AppendLines(lines, frame.log, static_cast<int>(LogLevel::Debug), "  ");
            throw ToolError("the library refused the " + std::to_string(loaded.width) + "x" +
                            std::to_string(loaded.height) + " frame\n" + lines.str());
        }
    }
    for (size_t i = 0; i < frame.eyes.size(); ++i) {
        const EyeResult& eye = frame.eyes[i];
        report << "  eye " << (i + 1) << ' ' << BoxText(eye.box) << found.names[i] << ": " << OutcomeText(eye)
               << '\n';
        AppendLines(report, eye.log, ctx.logThreshold, "    ");
    }
    WriteOutputs(job, ctx, loaded, before, frame.eyes, found.faces, report);
    result.report = report.str();
    result.eyes = std::move(frame.eyes);
    result.faces = static_cast<int>(found.faces.size());
}

ImageResult ProcessImage(const Job& job, const Context& ctx, RedeyeRemove& remover, FaceFinder* pFinder)
{
    ImageResult result;
    std::vector<std::string> warnings;
    std::string error;
    try {
        ProcessImageOrThrow(job, ctx, remover, pFinder, result, warnings);
    } catch (const std::exception& e) {
        result.failed = true;
        result.report.clear();
        error = "error: " + job.input + ": " + e.what() + "\n";
    }
    for (const std::string& w : warnings) {
        result.errors += "warning: " + job.input + ": " + w + "\n";
    }
    result.errors += error;
    return result;
}

class Progress {
public:
    Progress(std::ostream& err, bool enabled, size_t total) : m_err(err), m_enabled(enabled), m_total(total) {}

    void Clear()
    {
        if (m_enabled) {
            m_err << "\r\033[K" << std::flush;
        }
    }

    void Draw(size_t done)
    {
        if (!m_enabled) {
            return;
        }
        const size_t filled = m_total == 0 ? 0 : done * kProgressWidth / m_total;
        m_err << "\r[" << std::string(filled, '#') << std::string(kProgressWidth - filled, '.') << "] " << done << '/'
              << m_total << " images" << std::flush;
    }

private:
    std::ostream& m_err;
    bool m_enabled;
    size_t m_total;
};

struct Summary {
    bool detect = false;
    int images = 0;
    int failed = 0;
    int faces = 0;
    int eyes = 0;
    int corrected = 0;
    std::map<std::string, int> rejected;  // by reason; "box check" < "contour points" < ... < "stage N"

    void Add(const ImageResult& r)
    {
        ++images;
        failed += r.failed ? 1 : 0;
        faces += r.faces;
        for (const EyeResult& eye : r.eyes) {
            ++eyes;
            if (eye.outcome == EyeOutcome::Corrected) {
                ++corrected;
            } else {
                ++rejected[RejectionReason(eye)];
            }
        }
    }

    std::string Text(double seconds) const
    {
        std::ostringstream text;
        text << "summary: " << images << (images == 1 ? " image" : " images") << " (" << failed << " failed), ";
        if (detect) {
            text << faces << (faces == 1 ? " face" : " faces") << " detected, ";
        }
        text << eyes << (eyes == 1 ? " eye" : " eyes") << ": " << corrected << " corrected, " << (eyes - corrected)
             << " rejected";
        if (!rejected.empty()) {
            text << " (";
            const char* separator = "";
            for (const auto& [reason, count] : rejected) {
                text << separator << count << " at " << reason;
                separator = ", ";
            }
            text << ")";
        }
        char time[32];
        std::snprintf(time, sizeof(time), "%.2f s", seconds);
        text << "; " << time << '\n';
        return text.str();
    }
};

// Sets an environment variable for the lifetime of the object, then restores it.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value) : m_name(name)
    {
        const char* old = std::getenv(name);
        m_hadValue = old != nullptr;
        if (m_hadValue) {
            m_oldValue = old;
        }
        ::setenv(name, value, 1);
    }
    ~ScopedEnvironment()
    {
        if (m_hadValue) {
            ::setenv(m_name, m_oldValue.c_str(), 1);
        } else {
            ::unsetenv(m_name);
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const char* m_name;
    bool m_hadValue = false;
    std::string m_oldValue;
};

// Loads the calibration file over the process-wide record; false when it does not load.
bool LoadCalibration(const std::string& path, int threshold, std::ostream& err)
{
    std::vector<LibraryLine> lines;
    int ret = 0;
    {
        LogCollector collect(lines);
        RedeyeRemove loader;
        ret = loader.Init(path.c_str());
    }
    std::ostringstream text;
    AppendLines(text, lines, ret == 0 ? threshold : static_cast<int>(LogLevel::Debug), "  ");
    if (ret != 0) {
        err << "error: " << path << ": the calibration file could not be loaded\n" << text.str();
        return false;
    }
    if (!text.str().empty()) {
        err << "calibration " << path << ":\n" << text.str();
    }
    return true;
}

void WarnUnlistedNames(const EyeSet& eyes, const std::string& source, const std::vector<std::string>& inputs,
                       std::ostream& err)
{
    std::set<std::string> names;
    for (const std::string& input : inputs) {
        names.insert(BaseName(input));
    }
    for (const auto& entry : eyes.images) {
        if (names.count(entry.first) == 0) {
            err << "warning: " << source << ": no input is named " << entry.first << '\n';
        }
    }
}

int RunJobs(const std::vector<Job>& jobs, const Context& ctx, const FixOptions& o, std::ostream& out, std::ostream& err)
{
    const auto start = std::chrono::steady_clock::now();
    const size_t total = jobs.size();
    unsigned workers = o.jobs > 0 ? static_cast<unsigned>(o.jobs) : std::thread::hardware_concurrency();
    workers = std::max(1u, std::min<unsigned>(workers, static_cast<unsigned>(total)));

    std::mutex mutex;
    std::vector<ImageResult> results(total);
    size_t nextToPrint = 0;
    size_t completed = 0;
    std::atomic<size_t> nextJob{0};
    Summary summary;
    summary.detect = ctx.landmarks != nullptr;
    Progress progress(err, o.progress && total > 1, total);
    progress.Draw(0);

    const auto work = [&]() {
        RedeyeRemove remover;  // this worker's own instances
        std::unique_ptr<FaceFinder> finder;
        if (ctx.landmarks) {
            finder = std::make_unique<FaceFinder>(ctx.landmarks);
        }
        for (size_t i = nextJob++; i < total; i = nextJob++) {
            ImageResult result = ProcessImage(jobs[i], ctx, remover, finder.get());
            const std::lock_guard<std::mutex> lock(mutex);
            results[i] = std::move(result);
            results[i].done = true;
            ++completed;
            progress.Clear();
            for (; nextToPrint < total && results[nextToPrint].done; ++nextToPrint) {
                ImageResult& r = results[nextToPrint];
                out << r.report << std::flush;
                err << r.errors << std::flush;
                summary.Add(r);
                r = ImageResult();
                r.done = true;
            }
            progress.Draw(completed);
        }
    };
    if (workers == 1) {
        work();
    } else {
        std::vector<std::thread> threads;
        for (unsigned w = 0; w < workers; ++w) {
            threads.emplace_back(work);
        }
        for (std::thread& t : threads) {
            t.join();
        }
    }
    progress.Clear();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    out << summary.Text(seconds);
    return summary.failed > 0 ? kExitInputFailed : kExitOk;
}

}  // namespace

int RunFix(const FixOptions& o, std::ostream& out, std::ostream& err)
{
    std::vector<Job> jobs;
    EyeSet eyes;
    Context ctx;
    ctx.quality = o.quality;
    ctx.reencode = o.reencode;
    ctx.logThreshold = LogThresholdFromName(o.logLevel);
    try {
        if (o.eyesFile.empty() && o.eyeOptions.empty() && !o.detect) {
            throw UsageError("no eyes given: use --eyes FILE.json, --eye BOX:POINTS or --detect");
        }
        if (o.detect && !FaceDetectionBuiltIn()) {
            throw UsageError("--detect: " + NoFaceDetectionText());
        }
        if (!o.nv12.empty()) {
            ctx.geometry = ParseNv12Geometry(o.nv12);
        }
        if (!o.eyeOptions.empty()) {
            eyes = EyesFromOptions(o.eyeOptions);
            ctx.eyesSource = "--eye";
        }
        jobs = PlanJobs(o);
    } catch (const UsageError& e) {
        err << "error: " << e.what() << "\nRun with --help for more information.\n";
        return kExitUsage;
    }
    try {
        if (!o.eyesFile.empty()) {
            eyes = LoadEyesJson(o.eyesFile);
            ctx.eyesSource = o.eyesFile;
            WarnUnlistedNames(eyes, o.eyesFile, o.inputs, err);
            if (o.detect && !eyes.byImage) {
                err << "warning: " << o.eyesFile << " gives the eyes of every input, so --detect finds none\n";
            }
        }
        if (o.detect) {
            ctx.landmarks = LoadLandmarkModel(o.landmarks.empty() ? DefaultLandmarkModelPath() : o.landmarks);
        }
        CreateDirectories(jobs);
    } catch (const ToolError& e) {
        err << "error: " << e.what() << '\n';
        return kExitInputFailed;
    }
    ctx.pEyes = &eyes;

    // Everything the workers share is settled here, before the first starts:
    // the log sink, the calibration record and the debug parameter.
    const ToolLogSink sink;
    if (!o.calibFile.empty() && !LoadCalibration(o.calibFile, ctx.logThreshold, err)) {
        return kExitInputFailed;
    }
    static_cast<void>(CalibrationData::GetInstance());
    std::optional<ScopedEnvironment> debug;
    if (o.debugOverlay) {
        debug.emplace(kDebugEnvironment, kDebugShowOverlay);
    }
    return RunJobs(jobs, ctx, o, out, err);
}

}  // namespace redeye_tool
