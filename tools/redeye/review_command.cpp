// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// `redeye review` (review_command.h): the report read, each picture's eyes cut
// out before and after (the input and the output, both upright), and the page
// written with the data of every eye.
#include "tools/redeye/review_command.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <filesystem>
#include <mutex>

#include "photo/base/file_io.h"
#include "photo/base/tool_error.h"
#include "photo/picture/picture_load.h"
#include "photo/view/eye_close_up.h"
#include "tools/redeye/exit_codes.h"
#include "tools/redeye/review_page.h"
#include "tools/redeye/run_report.h"
#include "tools/redeye/worker_pool.h"

namespace redeye_tool {

namespace {

using nlohmann::json;

// Turns the report of a finished fix run into a folder with an HTML page and two JPEG close-ups
// for each eye. RunReview checks the report first, then walks its pictures, filling the page's
// data and the list of ReviewImage side by side. Workers next load both files of each picture and
// write the cut-outs; the page is written last, whether or not a picture failed. Page and workers
// each work out the close-ups' file names from an eye's running number across the report, so the
// two calculations must stay in step.
constexpr char kCloseUpFolder[] = "eyes";

// A file name of the report: NAME_bytes (hex) when the name is not UTF-8.
std::string NameOf(const json& object, const std::string& key)
{
    // The hex form wins when present, because the plain text beside it may hold replacement
    // characters and would not open the file. Two digits make one byte: "e92e" gives 0xE9 and then
    // a full stop.
    const auto bytes = object.find(key + "_bytes");
    if (bytes == object.end()) {
        return object.value(key, std::string());
    }
    const std::string hex = bytes->get<std::string>();
    std::string name;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        name += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return name;
}

// The report's paths are as `redeye fix` was given them: from the folder it
// ran in, else (a report moved with its pictures) from the report's own folder.
std::string Located(const std::string& path, const std::string& reportPath)
{
    // With an error_code, exists() does not throw; a path that cannot be checked counts as absent.
    std::error_code ec;
    if (path.empty() || std::filesystem::path(path).is_absolute() || std::filesystem::exists(path, ec)) {
        return path;
    }
    const std::filesystem::path beside = std::filesystem::path(reportPath).parent_path() / path;
    // When neither place has the file the path comes back as given, and loading it later reports
    // the problem for that picture alone.
    return std::filesystem::exists(beside, ec) ? beside.string() : path;
}

RgbImage UprightPicture(const std::string& path)
{
    std::vector<std::string> warnings;
    const LoadedPicture loaded = LoadPicture(path, ReadFileBytes(path), std::nullopt, JpegReading::Pixels, warnings);
    if (!loaded.photo) {
        throw ToolError("a raw frame is not shown");
    }
    // The eye boxes count in upright coordinates, so cutting from the pixels as stored would miss
    // the eyes of a turned photo.
    return loaded.orientation.UprightPicture(*loaded.photo);
}

SEyeBox BoxOf(const json& eye)
{
    // An eye has a "record" when the library ran on another box than the eye's own; without one,
    // the eye's own box and contour are that record. Either must hold four box numbers and six
    // contour points.
    const json& record = eye.contains("record") ? eye["record"] : eye;
    SEyeBox box{};
    box.left = record["box"][0];
    box.top = record["box"][1];
    box.right = record["box"][2];
    box.bottom = record["box"][3];
    for (size_t k = 0; k < 6; ++k) {
        box.eyePositionX[k] = record["contour"][k][0];
        box.eyePositionY[k] = record["contour"][k][1];
    }
    return box;
}

// Words for the card's source line: kind "face" with face 1 and eye "right" gives "face 1, right
// eye". A kind that is neither a face nor "without face" reads as "given".
std::string SourceText(const json& source)
{
    const std::string kind = source.value("kind", "");
    if (kind == "face") {
        return "face " + std::to_string(source.value("face", 0)) + ", " + source.value("eye", "") + " eye";
    }
    return kind == "without face" ? "found without a face" : "given";
}

// One picture of the report: its eyes' close-ups, before and after.
struct ReviewImage {
    std::string input;
    std::string output;
    std::vector<SEyeBox> boxes;  // as shown: the eye box, upright
    size_t firstEye = 0;         // its first eye's number on the page, from 0
};

// Writes the close-ups of one picture; returns "" or what went wrong.
std::string WriteCloseUps(const ReviewImage& image, const std::string& folder, bool force)
{
    // Whatever goes wrong becomes the returned text, so one unreadable picture does not stop the
    // others.
    try {
        const RgbImage before = UprightPicture(image.input);
        const RgbImage after = UprightPicture(image.output);
        // One region is computed from the input's size and cut from both pictures, which shows the
        // same spot only when their sizes agree.
        if (after.width != before.width || after.height != before.height) {
            throw ToolError("the output is " + std::to_string(after.width) + "x" + std::to_string(after.height) +
                            ", the input " + std::to_string(before.width) + "x" + std::to_string(before.height));
        }
        for (size_t e = 0; e < image.boxes.size(); ++e) {
            const CloseUpRegion region = CloseUpOf(image.boxes[e], before.width, before.height);
            // Must give the same number as the stem in RunReview. With two eyes in the first
            // picture, the second has firstEye 2, and its first eye is written as 3b.jpg and
            // 3a.jpg.
            const std::string stem = folder + "/" + std::to_string(image.firstEye + e + 1);
            WriteFileAtomic(stem + "b.jpg", EncodeJpeg(CloseUp(before, region), kCloseUpQuality), force);
            WriteFileAtomic(stem + "a.jpg", EncodeJpeg(CloseUp(after, region), kCloseUpQuality), force);
        }
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

json ReadReport(const std::string& path)
{
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    json report;
    try {
        report = json::parse(bytes.begin(), bytes.end());
    } catch (const json::exception& e) {
        throw ToolError("not a report of `redeye fix --report`: " + std::string(e.what()));
    }
    if (!report.is_object() || report.value("command", "") != "fix" || !report.contains("images")) {
        throw ToolError("not a report of `redeye fix --report`");
    }
    // The version must match exactly, older or newer. A report without one compares as 0, and the
    // message then shows null.
    if (report.value("version", 0) != kReportVersion) {
        throw ToolError("a report of version " + report.value("version", json()).dump() + ", this redeye reads " +
                        std::to_string(kReportVersion));
    }
    return report;
}

// Where the command line that applies the saved file writes: the folder of
// the outputs when they share one.
std::string OutputFolder(const std::vector<ReviewImage>& images)
{
    std::string folder;
    for (const ReviewImage& image : images) {
        const std::string parent = std::filesystem::path(image.output).parent_path().string();
        // One differing folder settles it, as a single -o cannot name two: out/a.jpg and out/b.jpg
        // give "out/", while out/a.jpg and new/b.jpg give "reviewed/".
        if (!folder.empty() && parent != folder) {
            return "reviewed/";
        }
        folder = parent;
    }
    // Outputs named without a folder leave this empty, which stands for the current folder.
    return folder.empty() ? "./" : folder + "/";
}

}  // namespace

int RunReview(const ReviewOptions& o, std::ostream& out, std::ostream& err)
{
    json report;
    try {
        report = ReadReport(o.report);
    } catch (const ToolError& e) {
        err << "error: " << o.report << ": " << e.what() << '\n';
        return kExitInputFailed;
    }
    json pageImages = json::array();
    json pageEyes = json::array();
    std::vector<ReviewImage> images;
    for (const json& entry : report["images"]) {
        // Failed pictures and those without an output have no before and after to compare, so they
        // get no card and do not count in the final line.
        if (entry.value("status", "") != "done" || !entry.contains("output")) {
            continue;
        }
        ReviewImage image;
        image.input = Located(NameOf(entry, "input"), o.report);
        image.output = Located(NameOf(entry, "output"), o.report);
        // Taken before this picture's eyes are added, so it equals the number of eyes of all
        // earlier pictures.
        image.firstEye = pageEyes.size();
        const std::string name = BaseName(image.input);
        const bool listable = ListableName(name);
        const size_t index = pageImages.size();
        // A name that is not listable is shown by the report's readable text instead; the page
        // leaves such a picture out of the eyes file and the command.
        pageImages.push_back({{"name", listable ? name : entry.value("input", "")},
                              {"input", listable ? image.input : entry.value("input", "")},
                              {"listable", listable}});
        for (const json& eye : entry["eyes"]) {
            // Two boxes are kept apart here: the eye's own box places the close-up, while the
            // record goes into the page's data, to be given again by the saved eyes file.
            const SEyeBox record = BoxOf(eye);
            SEyeBox shown{};
            shown.left = eye["box"][0];
            shown.top = eye["box"][1];
            shown.right = eye["box"][2];
            shown.bottom = eye["box"][3];
            image.boxes.push_back(shown);
            const std::string stem = std::string(kCloseUpFolder) + "/" + std::to_string(pageEyes.size() + 1);
            json contour = json::array();
            for (int k = 0; k < 6; ++k) {
                contour.push_back({record.eyePositionX[k], record.eyePositionY[k]});
            }
            pageEyes.push_back({{"image", index},
                                {"number", image.boxes.size()},
                                {"outcome", eye.value("outcome", "")},
                                {"red_left", eye.value("red_left_percent", 0)},
                                {"source", SourceText(eye["source"])},
                                {"without_face", eye["source"].value("kind", "") == "without face"},
                                {"box", {record.left, record.top, record.right, record.bottom}},
                                {"contour", contour},
                                {"before", stem + "b.jpg"},
                                {"after", stem + "a.jpg"}});
        }
        images.push_back(std::move(image));
    }

    const std::string folder = (std::filesystem::path(o.output) / kCloseUpFolder).string();
    std::error_code ec;
    // Also creates the output folder itself, where index.html goes later.
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        err << "error: " << folder << ": cannot create the folder: " << ec.message() << '\n';
        return kExitInputFailed;
    }
    // Sized before the workers start, so each job writes to its own element and needs no lock.
    // Printing waits until they are done, which keeps the warnings in the report's order.
    std::vector<std::string> problems(images.size());
    RunWorkers(WorkerCount(o.jobs, images.size()), images.size(), [&]() {
        return [&](size_t i) { problems[i] = WriteCloseUps(images[i], folder, o.force); };
    });
    bool failed = false;
    for (size_t i = 0; i < images.size(); ++i) {
        if (!problems[i].empty()) {
            err << "warning: " << images[i].input << ": its eyes are shown without close-ups: " << problems[i] << '\n';
            failed = true;
        }
    }

    const json data = {{"images", pageImages},
                       {"eyes", pageEyes},
                       {"kept_eyes_file", kKeptEyesFile},
                       {"command", {"redeye", "fix", "--eyes", "KEPT_EYES", "-o", OutputFolder(images)}}};
    // Names restored from hex can hold bytes that are not UTF-8, for instance in the output
    // folder; a strict dump would throw on them, this one writes U+FFFD.
    const std::string page = ReviewPageHtml(data.dump(-1, ' ', false, json::error_handler_t::replace));
    const std::string index = (std::filesystem::path(o.output) / "index.html").string();
    try {
        WriteFileAtomic(index, std::vector<uint8_t>(page.begin(), page.end()), o.force);
    } catch (const ToolError& e) {
        err << "error: " << e.what() << '\n';
        return kExitInputFailed;
    }
    out << "wrote " << index << ": " << pageEyes.size() << (pageEyes.size() == 1 ? " eye" : " eyes") << " of "
        << images.size() << (images.size() == 1 ? " picture" : " pictures") << '\n';
    // The exit code tells of missing close-ups even though the page has been written.
    return failed ? kExitInputFailed : kExitOk;
}

}  // namespace redeye_tool
