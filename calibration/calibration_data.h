// The process-wide calibration record: built-in defaults, overridden by XML
// calibration files.
#ifndef REDEYE_CALIBRATION_CALIBRATION_DATA_H
#define REDEYE_CALIBRATION_CALIBRATION_DATA_H

#include "calibration/redeye_calib_param.h"

class CalibrationData {
public:
    // The one instance of the process, created with the defaults on first use
    // (thread-safe) and never destroyed or reset.
    static CalibrationData& GetInstance();

    // Applies the defaults. The library uses only GetInstance(); tests build
    // their own instances.
    CalibrationData();

    // Writes every field's built-in default.
    void SetDefaultValue(RedeyeCalibParam& param) const;

    // Loads the calibration file over the values held: 0 when the file was read
    // and its RedeyeDetect element found (single parameters may still have
    // failed), -1 when the file does not load or its structure is wrong (then
    // nothing changes).
    [[nodiscard]] int LoadXml(const char* path);

    const RedeyeCalibParam& GetParam() const { return m_param; }
    RedeyeCalibParam& GetParam() { return m_param; }

private:
    RedeyeCalibParam m_param;
};

#endif
