// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// The Python module redeye: the tool's corrections of pictures, camera frames
// and files, for numpy arrays and file names.
//
// Every call converts its arguments while it holds the GIL, releases it for
// the work and takes it again for its results, so calls from many threads run
// in parallel. The library runs on the calling thread: one RedeyeRemove object
// a call, the thread's own face finder, and the library's log lines collected
// per call by the tool's thread-local collector; nothing calls into Python
// from a thread the module did not get a call on.
//
// The library reads one process-wide calibration record. A call holds it
// shared for the calibration it asked for, and the record changes only when no
// call holds it: the calls of one calibration run together, and one of another
// waits until they are done.
#include <dlfcn.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "photo/correct/outcome.h"
#include "photo/photo.h"
#include "photo/picture/picture_load.h"
#include "photo/view/portrait.h"

namespace py = pybind11;
namespace rt = redeye_tool;

namespace {

constexpr char kBuiltIn[] = "built-in";
constexpr char kPhoto[] = "photo";
// Beside the installed module (setup.py puts it there), else the tool's own.
constexpr char kModuleDataDir[] = "redeye_data";

// ---------------------------------------------------------------------------
// The calibration record

// The photo calibration beside this module, else where the tool finds it.
std::string PhotoCalibrationPath()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&PhotoCalibrationPath), &info) != 0 && info.dli_fname != nullptr) {
        const std::filesystem::path beside =
            std::filesystem::path(info.dli_fname).parent_path() / kModuleDataDir / rt::kPhotoCalibrationName;
        std::error_code ec;
        if (std::filesystem::is_regular_file(beside, ec)) {
            return beside.string();
        }
    }
    return rt::PhotoCalibrationPath();
}

// The calibrations asked for, each read once and kept: "built-in", "photo"
// or a file's absolute path.
class Calibrations {
public:
    // Throws ValueError for a file that does not load.
    const RedeyeCalibParam& Get(const std::string& name)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_params.find(name);
        if (it == m_params.end()) {
            it = m_params.emplace(name, Read(name)).first;
        }
        return it->second;
    }

private:
    static RedeyeCalibParam Read(const std::string& name)
    {
        std::ostringstream lines;
        if (name == kBuiltIn) {
            return rt::FrameCalibration(rt::PhotoOptions{}, lines);  // a frame's without a file: the built-in values
        }
        try {
            return rt::ReadCalibration(name == kPhoto ? PhotoCalibrationPath() : name,
                                       static_cast<int>(LogLevel::Fatal) + 1, lines);
        } catch (const rt::ToolError& e) {
            throw py::value_error(std::string("calibration ") + e.what());
        }
    }

    std::mutex m_mutex;
    std::map<std::string, RedeyeCalibParam> m_params;  // never erased: references stay valid
};

// Shared use of the process-wide record for one calibration at a time. A call
// that waits for another calibration is next: calls of the one in use that
// come after it wait too, so that neither calibration starves the other.
class CalibrationGate {
public:
    void Acquire(const std::string& name, const RedeyeCalibParam& param)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        const auto mayRun = [&]() {
            const bool turn = m_next.empty() || m_next == name;
            return turn && (m_users == 0 || m_current == name);
        };
        while (!mayRun()) {
            if (m_next.empty() && m_current != name) {
                m_next = name;
            }
            m_changed.wait(lock);
        }
        if (m_current != name) {
            rt::SetCalibration(param);  // no call holds the record
            m_current = name;
        }
        if (m_next == name) {
            m_next.clear();
            m_changed.notify_all();  // the calls of this calibration join, the others take the next turn
        }
        ++m_users;
    }

    void Release()
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            --m_users;
        }
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_current = kBuiltIn;  // what the record holds (it starts with the built-in values)
    std::string m_next;                // the calibration a waiting call wants next, or empty
    int m_users = 0;
};

Calibrations& TheCalibrations()
{
    static Calibrations calibrations;
    return calibrations;
}

CalibrationGate& TheGate()
{
    static CalibrationGate gate;
    return gate;
}

// The record holds the calibration while the object lives.
class CalibrationUse {
public:
    explicit CalibrationUse(const std::string& name) { TheGate().Acquire(name, TheCalibrations().Get(name)); }
    ~CalibrationUse() { TheGate().Release(); }
    CalibrationUse(const CalibrationUse&) = delete;
    CalibrationUse& operator=(const CalibrationUse&) = delete;
};

// ---------------------------------------------------------------------------
// Options, as the tool takes them

// The calibration's name: with none given, the photo calibration for
// pictures and the built-in values for frames and with library; a file by
// its absolute path.
std::string CalibrationName(const std::optional<std::string>& calibration, bool library, bool picture)
{
    if (!calibration) {
        return library || !picture ? kBuiltIn : kPhoto;
    }
    if (*calibration == kBuiltIn || *calibration == kPhoto) {
        return *calibration;
    }
    return std::filesystem::absolute(*calibration).lexically_normal().string();
}

// The tool's options and the calibration they choose, read now (with the
// GIL held) so that a file that does not load fails before any work.
struct Settings {
    rt::PhotoOptions options;
    std::string calibration;  // see CalibrationName
};

Settings SettingsFor(const std::optional<std::string>& calibration, bool natural, bool library, bool picture)
{
    if (library && natural) {
        throw py::value_error("natural=True and library=True exclude each other: library is the library alone");
    }
    Settings s;
    s.options.natural = natural;
    s.options.library = library;
    s.calibration = CalibrationName(calibration, library, picture);
    static_cast<void>(TheCalibrations().Get(s.calibration));
    return s;
}

// ---------------------------------------------------------------------------
// Eyes: Python dicts as the tool's eyes files hold them

// The eyes given as a list of dicts, read as an eyes file's {"eyes": [...]}.
std::vector<rt::EyeInput> EyesFromPython(const py::handle& eyes)
{
    if (!py::isinstance<py::list>(eyes) && !py::isinstance<py::tuple>(eyes)) {
        throw py::value_error("eyes: a list of dicts {\"box\": [l, t, r, b], \"contour\": [[x, y] x 6]}, or None");
    }
    py::dict document;
    document["eyes"] = py::list(py::reinterpret_borrow<py::object>(eyes));
    std::string text;
    try {
        text = py::module_::import("json").attr("dumps")(document).cast<std::string>();
    } catch (const py::error_already_set& e) {
        throw py::value_error(std::string("eyes: ") + e.what());
    }
    try {
        return rt::ParseEyesJson(text, "eyes").common;
    } catch (const rt::ToolError& e) {
        throw py::value_error(e.what());
    }
}

py::list Pair(long x, long y)
{
    py::list pair;
    pair.append(x);
    pair.append(y);
    return pair;
}

py::dict BoxDict(const SEyeBox& box)
{
    py::dict eye;
    py::list corners;
    for (uint32_t side : {box.left, box.top, box.right, box.bottom}) {
        corners.append(side);
    }
    eye["box"] = corners;
    py::list contour;
    for (int k = 0; k < 6; ++k) {
        contour.append(Pair(box.eyePositionX[k], box.eyePositionY[k]));
    }
    eye["contour"] = contour;
    return eye;
}

// The records as `redeye detect` writes them (its eyes file's text, read back).
py::object DetectedEyesList(const std::vector<rt::EyeInput>& eyes)
{
    const std::string text = rt::EyesFileText({rt::NamedEyes{"picture", eyes}});
    const py::object document = py::module_::import("json").attr("loads")(text);
    return document["images"]["picture"];
}

// ---------------------------------------------------------------------------
// The work, without the GIL

// This thread's face finder (the model is loaded once per process).
rt::FaceFinder& ThreadFaceFinder()
{
    thread_local std::unique_ptr<rt::FaceFinder> finder;
    if (!finder) {
        finder = std::make_unique<rt::FaceFinder>(rt::LoadLandmarkModel(rt::DefaultLandmarkModelPath()));
    }
    return *finder;
}

void CheckFaceDetection()
{
    if (!rt::FaceDetectionBuiltIn()) {
        throw py::value_error("no eyes given, and " + rt::NoFaceDetectionText());
    }
}

// The finder for a call: this thread's when the eyes are to be found.
rt::FaceFinder* FinderFor(const std::optional<std::vector<rt::EyeInput>>& given)
{
    return given ? nullptr : &ThreadFaceFinder();
}

// ---------------------------------------------------------------------------
// Arrays

rt::ChannelOrder ChannelOrderFrom(const std::string& name)
{
    if (name == "RGB") {
        return rt::ChannelOrder::Rgb;
    }
    if (name == "BGR") {
        return rt::ChannelOrder::Bgr;
    }
    throw py::value_error("channel_order must be \"RGB\" or \"BGR\", not \"" + name + "\"");
}

// A picture array: height x width x 3, uint8, any strides.
struct PictureView {
    uint8_t* pData = nullptr;
    py::ssize_t height = 0;
    py::ssize_t width = 0;
    py::ssize_t strides[3] = {};

    // Rows of packed pixels, as photo.h takes a picture.
    bool Packed() const { return strides[2] == 1 && strides[1] == 3 && strides[0] >= 3 * width; }
    uint8_t* At(py::ssize_t x, py::ssize_t y) const { return pData + y * strides[0] + x * strides[1]; }
};

PictureView PictureOf(const py::handle& object, const char* what)
{
    if (!py::isinstance<py::array>(object)) {
        throw py::value_error(std::string(what) + ": a numpy array of shape (height, width, 3) and dtype uint8");
    }
    const py::array array = py::reinterpret_borrow<py::array>(object);
    if (!array.dtype().is(py::dtype::of<uint8_t>())) {
        throw py::value_error(std::string(what) + ": dtype uint8 needed, not " +
                              py::str(array.dtype()).cast<std::string>());
    }
    if (array.ndim() != 3 || array.shape(2) != 3) {
        throw py::value_error(std::string(what) + ": shape (height, width, 3) needed, not " +
                              py::str(py::tuple(array.attr("shape"))).cast<std::string>());
    }
    if (array.shape(0) < 1 || array.shape(1) < 1 || array.shape(0) > 10000 || array.shape(1) > 10000) {
        throw py::value_error(std::string(what) + ": each side must be 1 to 10000 pixels");
    }
    PictureView view;
    view.pData = static_cast<uint8_t*>(const_cast<void*>(array.data()));
    view.height = array.shape(0);
    view.width = array.shape(1);
    for (int k = 0; k < 3; ++k) {
        view.strides[k] = array.strides(k);
    }
    return view;
}

// The view's pixels as packed rows: the array's own, or (other strides) a
// copy in buffer.
const uint8_t* PackedPixels(const PictureView& view, std::vector<uint8_t>& buffer)
{
    if (view.Packed()) {
        return view.pData;
    }
    buffer.resize(static_cast<size_t>(view.width) * view.height * 3);
    uint8_t* pOut = buffer.data();
    for (py::ssize_t y = 0; y < view.height; ++y) {
        for (py::ssize_t x = 0; x < view.width; ++x) {
            for (py::ssize_t c = 0; c < 3; ++c) {
                *pOut++ = view.At(x, y)[c * view.strides[2]];
            }
        }
    }
    return buffer.data();
}

void StorePacked(const std::vector<uint8_t>& buffer, const PictureView& view)
{
    const uint8_t* pIn = buffer.data();
    for (py::ssize_t y = 0; y < view.height; ++y) {
        for (py::ssize_t x = 0; x < view.width; ++x) {
            for (py::ssize_t c = 0; c < 3; ++c) {
                view.At(x, y)[c * view.strides[2]] = *pIn++;
            }
        }
    }
}

size_t RowStride(const PictureView& view)
{
    return view.Packed() ? static_cast<size_t>(view.strides[0]) : static_cast<size_t>(view.width) * 3;
}

// ---------------------------------------------------------------------------
// Results as dicts

const char* OutcomeName(EyeOutcome outcome)
{
    switch (outcome) {
        case EyeOutcome::Corrected: return "corrected";
        case EyeOutcome::NotProcessed: return "not processed";
        default: break;
    }
    return "rejected";
}

const char* WayName(rt::EyeWay way)
{
    switch (way) {
        case rt::EyeWay::OwnFrame: return "own frame";
        case rt::EyeWay::ReducedScale: return "reduced scale";
        case rt::EyeWay::InFrame: break;
    }
    return "in frame";
}

py::list LinesList(const std::vector<rt::LibraryLine>& lines)
{
    py::list list;
    for (const rt::LibraryLine& line : lines) {
        list.append(rt::FormatLibraryLine(line));
    }
    return list;
}

py::dict EyeDict(const rt::EyeResult& eye)
{
    py::dict d = BoxDict(eye.box.box);
    d["outcome"] = OutcomeName(eye.outcome);
    d["text"] = rt::OutcomeText(eye);
    d["rejected_at"] =
        eye.outcome == EyeOutcome::Corrected ? py::object(py::none()) : py::object(py::str(rt::RejectionReason(eye)));
    d["record"] = BoxDict(eye.usedBox.box);
    d["records_tried"] = eye.recordsTried;
    d["way"] = WayName(eye.way);
    d["scale"] = eye.scale;
    if (eye.outcome == EyeOutcome::Corrected && eye.pupil.nRadius > 0) {
        py::dict pupil;
        pupil["x"] = eye.pupil.nCenterX;
        pupil["y"] = eye.pupil.nCenterY;
        pupil["radius"] = eye.pupil.nRadius;
        d["pupil"] = pupil;
    } else {
        d["pupil"] = py::none();
    }
    d["red_before"] = eye.redBefore;
    d["red_after"] = eye.redAfter;
    d["red_left_percent"] = eye.redBefore > 0 ? py::object(py::int_(rt::RedLeftPercent(eye))) : py::object(py::none());
    d["natural"] = eye.natural;
    d["finished"] = eye.finished;
    d["darkened"] = eye.darkened;
    d["log"] = LinesList(eye.log);
    return d;
}

// given: the eyes were given, so no faces were looked for.
py::dict ReportDict(const rt::PictureCorrection& c, bool given, const std::string& calibration)
{
    py::dict report;
    py::list eyes;
    for (const rt::EyeResult& eye : c.eyes) {
        eyes.append(EyeDict(eye));
    }
    report["eyes"] = eyes;
    report["faces"] = given ? py::object(py::none()) : py::object(py::int_(c.faces.size()));
    report["calibration"] = calibration;
    return report;
}

// ---------------------------------------------------------------------------
// The module's functions

std::optional<std::vector<rt::EyeInput>> GivenEyes(const py::object& eyes)
{
    if (eyes.is_none()) {
        CheckFaceDetection();
        return std::nullopt;
    }
    return EyesFromPython(eyes);
}

py::object CorrectArray(const py::object& rgb, const py::object& eyes, const py::object& out, bool report,
                        const std::string& channelOrder, const std::optional<std::string>& calibration, bool library)
{
    const rt::ChannelOrder order = ChannelOrderFrom(channelOrder);
    const PictureView in = PictureOf(rgb, "rgb");
    const std::optional<std::vector<rt::EyeInput>> given = GivenEyes(eyes);
    const Settings s = SettingsFor(calibration, false, library, true);
    py::array result;
    if (out.is_none()) {
        result = py::array_t<uint8_t>({in.height, in.width, py::ssize_t{3}});
    } else {
        result = py::reinterpret_borrow<py::array>(out);
        const PictureView target = PictureOf(out, "out");
        if (target.height != in.height || target.width != in.width) {
            throw py::value_error("out: the shape of rgb needed");
        }
        if (!result.writeable()) {
            throw py::value_error("out: the array is read-only");
        }
    }
    const PictureView target = PictureOf(result, "out");
    rt::PictureCorrection correction;
    {
        const py::gil_scoped_release release;
        try {
            std::vector<uint8_t> inCopy;
            const rt::Pixels pixels{PackedPixels(in, inCopy), static_cast<int>(in.width), static_cast<int>(in.height),
                                    RowStride(in), order};
            std::vector<uint8_t> outCopy(target.Packed() ? 0 : static_cast<size_t>(pixels.width) * pixels.height * 3);
            uint8_t* pOut = target.Packed() ? target.pData : outCopy.data();
            const CalibrationUse use(s.calibration);
            RedeyeRemove remover;
            correction = rt::CorrectPixels(pixels, pOut, RowStride(target), given ? &*given : nullptr, s.options,
                                           remover, FinderFor(given));
            if (!target.Packed()) {
                StorePacked(outCopy, target);
            }
        } catch (const rt::ToolError& e) {
            throw py::value_error(e.what());
        }
    }
    if (!report) {
        return result;
    }
    return py::make_tuple(result, ReportDict(correction, given.has_value(), s.calibration));
}

py::object DetectInArray(const py::object& rgb, const std::string& channelOrder)
{
    const rt::ChannelOrder order = ChannelOrderFrom(channelOrder);
    const PictureView in = PictureOf(rgb, "rgb");
    CheckFaceDetection();
    rt::FoundEyes found;
    {
        const py::gil_scoped_release release;
        try {
            std::vector<uint8_t> inCopy;
            const rt::Pixels pixels{PackedPixels(in, inCopy), static_cast<int>(in.width), static_cast<int>(in.height),
                                    RowStride(in), order};
            found = rt::DetectEyes(pixels, ThreadFaceFinder());
        } catch (const rt::ToolError& e) {
            throw py::value_error(e.what());
        }
    }
    return DetectedEyesList(found.eyes);
}

// Whether the buffer's bytes follow each other without gaps (C order).
bool Contiguous(const py::buffer_info& info)
{
    py::ssize_t expected = info.itemsize;
    for (py::ssize_t k = info.ndim - 1; k >= 0; --k) {
        if (info.shape[k] != 1 && info.strides[k] != expected) {
            return false;
        }
        expected *= info.shape[k];
    }
    return true;
}

constexpr char kBufferNeeded[] = "buf: a writable buffer of uint8 (a numpy array, bytearray, memoryview) needed";

py::object CorrectNv12Buffer(const py::object& buf, uint32_t width, uint32_t height, uint32_t pitch,
                             const py::object& eyes, bool report, const std::optional<std::string>& calibration,
                             bool natural, bool library)
{
    if (!PyObject_CheckBuffer(buf.ptr())) {
        throw py::value_error(kBufferNeeded);
    }
    py::buffer_info info;
    try {
        info = py::reinterpret_borrow<py::buffer>(buf).request(true);
    } catch (const py::error_already_set&) {
        throw py::value_error(kBufferNeeded);
    }
    if (info.itemsize != 1 || (info.format != "B" && info.format != "c")) {
        throw py::value_error("buf: bytes (uint8) needed, not items of format '" + info.format + "'");
    }
    if (!Contiguous(info)) {
        throw py::value_error("buf: a contiguous buffer needed (the frame is corrected where it lies)");
    }
    try {
        rt::CheckNv12Geometry({width, height, pitch});
    } catch (const rt::ToolError& e) {
        throw py::value_error(e.what());
    }
    const uint64_t bytes = rt::Nv12FileSize(width, height, pitch);
    if (static_cast<uint64_t>(info.size) < bytes) {
        throw py::value_error("buf: " + std::to_string(info.size) + " bytes, but a " + std::to_string(width) + "x" +
                              std::to_string(height) + " frame of pitch " + std::to_string(pitch) + " takes " +
                              std::to_string(bytes));
    }
    const std::vector<rt::EyeInput> given = EyesFromPython(eyes);
    const Settings s = SettingsFor(calibration, natural, library, false);
    rt::PictureCorrection correction;
    {
        const py::gil_scoped_release release;
        uint8_t* pData = static_cast<uint8_t*>(info.ptr);
        try {
            // The tool's frame holds its bytes: the buffer's are copied in and the result back.
            rt::Nv12Frame frame = rt::MakeNv12Frame({width, height, pitch});
            std::memcpy(frame.bytes.data(), pData, frame.bytes.size());
            const CalibrationUse use(s.calibration);
            RedeyeRemove remover;
            correction.eyes = rt::CorrectNv12(frame, given, s.options, remover);
            std::memcpy(pData, frame.bytes.data(), frame.bytes.size());
        } catch (const rt::ToolError& e) {
            throw py::value_error(e.what());
        }
    }
    if (!report) {
        return py::none();
    }
    return ReportDict(correction, true, s.calibration);
}

// What a file's correction failed of (the file's own errors).
class FileError : public std::runtime_error {
public:
    explicit FileError(const std::string& message) : std::runtime_error(message) {}
};

// One memory budget for the process's files, as a batch of the tool has.
rt::MemoryBudget& TheBudget()
{
    static rt::MemoryBudget budget(rt::DefaultMemoryBudget());
    return budget;
}

py::dict FixFileByName(const std::string& input, const std::string& output, const py::object& eyes,
                       const std::optional<std::string>& calibration, bool natural, bool library,
                       std::optional<int> quality, bool reencode, const std::optional<std::string>& sideBySide,
                       bool force, const std::optional<std::string>& nv12, const std::string& logLevel)
{
    rt::Job job;
    job.input = input;
    job.output = output;
    job.outputFormat = rt::FormatFromExtension(output);
    job.sideBySide = sideBySide.value_or("");
    job.force = force;
    if (!job.outputFormat) {
        throw py::value_error("output: " + output + ": the extension picks the format: .png, .jpg/.jpeg, .nv12/.yuv");
    }
    if (!job.sideBySide.empty() && rt::FormatFromExtension(job.sideBySide) != rt::ImageFormat::Png) {
        throw py::value_error("side_by_side: a .png file");
    }
    if (quality && (*quality < 1 || *quality > 100)) {
        throw py::value_error("quality: 1 to 100");
    }
    static const std::vector<std::string> kLevels = {"debug", "info", "warn", "error", "none"};
    if (std::find(kLevels.begin(), kLevels.end(), logLevel) == kLevels.end()) {
        throw py::value_error("log_level: debug, info, warn, error or none");
    }
    Settings s = SettingsFor(calibration, natural, library, !rt::IsRawInput(input));
    s.options.logLevel = logLevel;
    s.options.reencode = reencode;
    s.options.quality = quality.value_or(rt::kDefaultJpegQuality);
    s.options.qualityGiven = quality.has_value();
    rt::FixContext ctx = rt::FixContextFor(s.options);
    try {
        ctx.geometry = rt::RawGeometry(nv12.value_or(""));
    } catch (const rt::ToolError& e) {
        throw py::value_error(std::string("nv12: ") + e.what());
    }
    rt::EyeSet given;
    const std::optional<std::vector<rt::EyeInput>> eyeList = GivenEyes(eyes);
    if (eyeList) {
        given.common = *eyeList;
        ctx.pEyes = &given;
        ctx.eyesSource = "the given eyes";
    } else {
        try {
            ctx.landmarks = rt::LoadLandmarkModel(rt::DefaultLandmarkModelPath());
        } catch (const rt::ToolError& e) {
            throw FileError(e.what());
        }
    }
    ctx.pBudget = &TheBudget();
    rt::FileResult result;
    {
        const py::gil_scoped_release release;
        rt::FaceFinder* pFinder = FinderFor(eyeList);
        const CalibrationUse use(s.calibration);
        RedeyeRemove remover;
        result = rt::FixFile(job, ctx, remover, pFinder);
    }
    if (result.outcome.failed) {
        throw FileError(result.errors);
    }
    py::dict d;
    py::list eyeDicts;
    for (const rt::EyeResult& eye : result.outcome.eyes) {
        eyeDicts.append(EyeDict(eye));
    }
    d["output"] = job.output;
    d["eyes"] = eyeDicts;
    d["faces"] = eyeList ? py::object(py::none()) : py::object(py::int_(result.outcome.faces));
    d["calibration"] = s.calibration;
    d["report"] = result.report;
    d["warnings"] = result.errors;
    return d;
}

py::tuple DemoPortrait()
{
    const rt::Portrait portrait = rt::DrawPortrait();
    const rt::RgbImage& image = portrait.image;
    py::array_t<uint8_t> array({image.height, image.width, 3});
    std::memcpy(array.mutable_data(), image.rgb.data(), image.rgb.size());
    py::list eyes;
    for (const SEyeBox& box : portrait.eyes) {
        eyes.append(BoxDict(box));
    }
    return py::make_tuple(array, eyes);
}

}  // namespace

PYBIND11_MODULE(redeye, m)
{
    m.doc() = R"(Red-eye correction for numpy pictures, camera frames and files.

The same corrections as the redeye tool's `fix`, with its defaults: the photo
calibration and natural pupils for pictures, the built-in calibration and the
library's result for NV12 frames, and the eyes found on faces (and red pupils
where no face gives eyes) when none are given; library=True is the library
alone, as `redeye fix --library`. Eyes are dicts as the tool's eyes files hold
them: {"box": [left, top, right, bottom], "contour": [[x0, y0], ..., [x5, y5]]},
inclusive, in picture pixels.

Every call releases the GIL while it works: calls from several threads run in
parallel. Calls with different calibrations take turns (the library reads one
process-wide calibration record).)";

    // The library's lines go to each call's collector (standard error outside
    // any); the sink stays for the life of the process.
    static_cast<void>(new rt::ToolLogSink());

    py::register_exception<FileError>(m, "Error", PyExc_RuntimeError);
    m.attr("Error").attr("__doc__") =
        "A file could not be read, corrected or written (the message says which and why).";

    m.def("correct", &CorrectArray, py::arg("rgb"), py::arg("eyes") = py::none(), py::kw_only(),
          py::arg("out") = py::none(), py::arg("report") = false, py::arg("channel_order") = "RGB",
          py::arg("calibration") = py::none(),
          py::arg("library") = false,
          R"(Corrects the red eyes of a picture as `redeye fix` corrects it as a PNG.

rgb: numpy array (height, width, 3), uint8, any strides (upright: no EXIF
    orientation is applied).
eyes: list of eye dicts; None finds them (faces, and red pupils where no face
    gives eyes, but with library=True).
out: None returns a new array and leaves rgb untouched; an array of rgb's
    shape (rgb itself: in place) receives the result and is returned.
report: also return a dict: "eyes" (per eye: "box", "contour", "outcome",
    "text" as the tool's report says it, "rejected_at", "red_before",
    "red_after", "red_left_percent", "way", "scale", "pupil" {"x", "y",
    "radius"}, "record" the library ran on, "records_tried", "natural",
    "finished", "darkened", "log": the library's lines for the eye), "faces"
    (None when the eyes were given), "calibration".
channel_order: "RGB", or "BGR" for OpenCV arrays.
calibration: None (the photo calibration; built-in with library=True),
    "built-in", "photo", or the path of a calibration XML file.
library: the library alone (the built-in calibration unless one is given, no
    natural pupils, no red pupil search).

Returns the corrected array, or (array, report) with report=True.
Raises ValueError for a wrong array, eye or option.)");

    m.def("detect", &DetectInArray, py::arg("rgb"), py::kw_only(), py::arg("channel_order") = "RGB",
          R"(Finds the eyes of a picture as `redeye detect` does.

Returns the eye dicts `redeye detect` writes: "box", "contour", and "face"
(counting from 1) with "eye" ("right", "left"), or "eye": "found without a
face" for a red pupil found where no face gives eyes.)");

    m.def("correct_nv12", &CorrectNv12Buffer, py::arg("buf"), py::arg("width"), py::arg("height"), py::arg("pitch"),
          py::arg("eyes"), py::kw_only(), py::arg("report") = false, py::arg("calibration") = py::none(),
          py::arg("natural") = false, py::arg("library") = false,
          R"(Corrects a camera frame in its own buffer, as `redeye fix` corrects a raw NV12 frame.

buf: writable, contiguous bytes (numpy uint8 array, bytearray, memoryview)
    laid out as the library addresses a frame: luma of (x, y) at
    y * pitch + x, the interleaved Cb/Cr pairs from width * height on, a row
    of them every pitch bytes; width * height + (height + 1) // 2 * pitch
    bytes at least.
eyes: list of eye dicts (the camera's face detector gives them).
calibration: None or "built-in" (the camera's values), "photo", or a file.
natural: natural pupils too (the tool's --natural; frames get the library's
    result by default).
Returns None, or the report dict (see correct) with report=True.)");

    m.def("fix_file", &FixFileByName, py::arg("input"), py::arg("output"), py::kw_only(), py::arg("eyes") = py::none(),
          py::arg("calibration") = py::none(), py::arg("natural") = false, py::arg("library") = false,
          py::arg("quality") = py::none(), py::arg("reencode") = false, py::arg("side_by_side") = py::none(),
          py::arg("force") = false, py::arg("nv12") = py::none(), py::arg("log_level") = "warn",
          R"(Corrects a file into another, as `redeye fix INPUT -o OUTPUT` does.

output: a file; its extension picks the format (.png, .jpg/.jpeg, .nv12/.yuv).
A JPEG written as JPEG is rewritten block by block (only the changed blocks
re-encoded, unless reencode=True); a PNG keeps its chunks; EXIF and the
orientation are kept.
Options as the tool's: eyes (None finds them), calibration, natural (--natural:
raw frames too), library, quality, reencode, side_by_side (a .png), force,
nv12 ("WIDTHxHEIGHT[:PITCH]" of a raw .nv12/.yuv input), log_level (of the
library lines in the report).
Returns a dict: "output", "eyes" (as correct's report), "faces" (None when
the eyes were given), "calibration", "report" (what `redeye fix` prints for
the file), "warnings".
Raises redeye.Error when the file cannot be read, corrected or written,
ValueError for a wrong option.)");

    m.def("demo_portrait", &DemoPortrait,
          R"(The tool's synthetic flash portrait: (rgb array, eyes) with its two red eyes' dicts.)");

    m.attr("face_detection") = rt::FaceDetectionBuiltIn();
}
