/*
 * Finds, loads and assigns the calibrations that inputs are corrected with. ReadCalibration turns
 * a file, such as the one PhotoCalibrationPath locates, into a parameter record.
 * GroupByCalibration then pairs a photo record with the pictures and the built-in record with raw
 * frames. A file that fails to load ends in a ToolError.
 */
#include "tools/redeye/calibration_choice.h"

#include <filesystem>
#include <sstream>

#include "calibration/calibration_data.h"
#include "tools/redeye/fix_report.h"
#include "tools/redeye/picture_load.h"
#include "tools/redeye/removal.h"
#include "tools/redeye/tool_error.h"

namespace redeye_tool {

std::string PhotoCalibrationPath()
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        // An executable at /opt/x/bin/redeye searches below /opt/x; without a regular file there,
        // the compiled-in path is returned.
        const fs::path installed = exe.parent_path().parent_path() / REDEYE_INSTALL_DATA_DIR / kPhotoCalibrationName;
        if (fs::is_regular_file(installed, ec)) {
            return installed.string();
        }
    }
    return REDEYE_SOURCE_PHOTO_CALIBRATION;
}

RedeyeCalibParam ReadCalibration(const std::string& path, int threshold, std::ostream& err)
{
    std::vector<LibraryLine> lines;
    CalibrationData data;
    int ret = 0;
    {
        const LogCollector collect(lines);
        ret = data.LoadXml(path.c_str());
    }
    std::ostringstream text;
    // On failure the threshold drops to Debug, so the exception's text carries the detail that a
    // successful load would filter by threshold.
    AppendLines(text, lines, ret == 0 ? threshold : static_cast<int>(LogLevel::Debug), "  ");
    if (ret != 0) {
        throw ToolError(path + ": the calibration file could not be loaded\n" + text.str());
    }
    if (!text.str().empty()) {
        err << "calibration " << path << ":\n" << text.str();
    }
    return data.GetParam();
}

std::vector<CalibrationGroup> GroupByCalibration(const std::vector<std::string>& inputs,
                                                 const RedeyeCalibParam& photo, const std::string& photoName)
{
    CalibrationGroup photos{photo, photoName, {}};
    CalibrationGroup frames{CalibrationData().GetParam(), "built-in", {}};
    // Groups hold indices into inputs, so they are valid only for that list in that order.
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
