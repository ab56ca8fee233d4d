// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// Which calibration the library runs with for each input, and the calibration files read (calibration_choice.h).
#include "photo/correct/calibration_choice.h"

#include <tinyxml2.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "calibration/calibration_data.h"
#include "photo/base/file_io.h"
#include "photo/base/tool_error.h"
#include "photo/correct/removal.h"
#include "photo/picture/picture_load.h"

namespace redeye_tool {

namespace {

constexpr char kCalibrationRoot[] = "RedEyeRemoveConfig";
constexpr char kCalibrationDetector[] = "RedeyeDetect";

// Why a calibration file the library refused is no calibration, in terms of
// the file (the library's own lines name its functions).
std::string CalibrationFault(const std::string& path)
{
    std::vector<uint8_t> bytes;
    try {
        bytes = ReadFileBytes(path);
    } catch (const ToolError& e) {
        return e.what();
    }
    tinyxml2::XMLDocument doc;
    if (doc.Parse(reinterpret_cast<const char*>(bytes.data()), bytes.size()) != tinyxml2::XML_SUCCESS) {
        return "not a calibration file: not well-formed XML (line " + std::to_string(doc.ErrorLineNum()) + ")";
    }
    const tinyxml2::XMLElement* root = doc.FirstChildElement();
    if (root == nullptr || std::strcmp(root->Name(), kCalibrationRoot) != 0) {
        return std::string("not a calibration file: its root element is ") +
               (root == nullptr ? "missing" : "<" + std::string(root->Name()) + ">") + ", not <" + kCalibrationRoot +
               ">";
    }
    const tinyxml2::XMLElement* detector = root->FirstChildElement();
    if (detector == nullptr || std::strcmp(detector->Name(), kCalibrationDetector) != 0) {
        return std::string("not a calibration file: the first element in <") + kCalibrationRoot + "> must be <" +
               kCalibrationDetector + ">";
    }
    return "the calibration file could not be loaded";
}

// Runs load with the library's lines collected; true when it returned 0. A
// file that does not load is said in its own terms, in error; the library's
// lines about it follow only with --log-level debug. Those about a file that
// loads go to err from threshold up.
template <class Load>
bool Loaded(const std::string& path, int threshold, std::ostream& err, std::string& error, Load load)
{
    std::vector<LibraryLine> lines;
    int ret = 0;
    {
        const LogCollector collect(lines);
        ret = load();
    }
    std::ostringstream text;
    AppendLines(text, lines, ret == 0 || threshold <= static_cast<int>(LogLevel::Debug) ? threshold : INT_MAX, "  ");
    if (ret != 0) {
        error = path + ": " + CalibrationFault(path) + "\n" + text.str();
        return false;
    }
    if (!text.str().empty()) {
        err << "calibration " << path << ":\n" << text.str();
    }
    return true;
}

}  // namespace

bool LoadCalibration(const std::string& path, int threshold, std::ostream& err)
{
    std::string error;
    RedeyeRemove loader;
    if (!Loaded(path, threshold, err, error, [&]() { return loader.Init(path.c_str()); })) {
        err << "error: " << error;
        return false;
    }
    return true;
}

std::string PhotoCalibrationPath()
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const fs::path installed = exe.parent_path().parent_path() / REDEYE_INSTALL_DATA_DIR / kPhotoCalibrationName;
        if (fs::is_regular_file(installed, ec)) {
            return installed.string();
        }
    }
    return REDEYE_SOURCE_PHOTO_CALIBRATION;
}

RedeyeCalibParam ReadCalibration(const std::string& path, int threshold, std::ostream& err)
{
    std::string error;
    CalibrationData data;
    if (!Loaded(path, threshold, err, error, [&]() { return data.LoadXml(path.c_str()); })) {
        throw ToolError(error);
    }
    return data.GetParam();
}

std::vector<CalibrationGroup> GroupByCalibration(const std::vector<std::string>& inputs,
                                                 const RedeyeCalibParam& photo, const std::string& photoName)
{
    CalibrationGroup photos{photo, photoName, {}};
    CalibrationGroup frames{CalibrationData().GetParam(), "built-in", {}};
    for (size_t i = 0; i < inputs.size(); ++i) {
        (IsRawInput(inputs[i]) ? frames : photos).inputs.push_back(i);
    }
    std::vector<CalibrationGroup> groups;
    for (CalibrationGroup* pGroup : {&photos, &frames}) {
        if (!pGroup->inputs.empty()) {
            groups.push_back(std::move(*pGroup));
        }
    }
    return groups;
}

}  // namespace redeye_tool
