// The calibration record: the built-in defaults and the XML file that
// overrides them.
#include "calibration/calibration_data.h"

#include <tinyxml2.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "log/redeye_log.h"
#include "platform/secure_mem.h"

namespace {

// Fills one tuning record in two layers: the constructor writes the built-in defaults, then
// LoadXml overwrites the fields for which the file supplies usable numbers. LoadXml checks the
// document's structure first, then hands the arrays to ReadParamTable and the scalars to
// ReadScalar, which finds its target field through a table of names and member pointers. Both
// readers log a failure and return without touching the held value, so one bad parameter does not
// stop the rest. Loads accumulate, because nothing restores the defaults between them.
const int32_t kDefaultChromaYcTable[kChromaYcTableSize] = {
    256, 316, 374, 432, 488, 542, 594, 643, 688, 730, 768, 804, 840, 876, 912, 948,
    983, 1017, 1050, 1082, 1113, 1141, 1168, 1192, 1214, 1233, 1249, 1262, 1272, 1278, 1280, 1279,
    1278, 1275, 1272, 1267, 1262, 1256, 1250, 1243, 1235, 1227, 1219, 1211, 1202, 1193, 1185, 1176,
    1168, 1160, 1152, 1144, 1136, 1128, 1119, 1110, 1100, 1090, 1080, 1070, 1060, 1049, 1038, 1027,
    1016, 1005, 993, 981, 970, 958, 946, 934, 922, 910, 898, 886, 875, 863, 851, 839,
    828, 816, 805, 793, 782, 771, 761, 750, 740, 730, 720, 711, 701, 692, 684, 676,
    668, 660, 653, 646, 640, 634, 628, 622, 617, 611, 606, 600, 595, 590, 585, 580,
    576, 571, 567, 562, 558, 554, 549, 545, 541, 537, 534, 530, 526, 523, 519, 515,
    512, 509, 505, 502, 498, 495, 492, 489, 485, 482, 479, 476, 473, 470, 466, 463,
    460, 457, 454, 451, 448, 445, 443, 440, 437, 434, 431, 428, 426, 423, 420, 417,
    415, 412, 410, 407, 404, 402, 399, 397, 394, 392, 389, 387, 385, 382, 380, 378,
    375, 373, 371, 369, 366, 364, 362, 360, 358, 356, 354, 352, 350, 348, 346, 344,
    342, 340, 338, 336, 335, 333, 331, 329, 328, 326, 324, 323, 321, 319, 318, 316,
    314, 313, 311, 310, 308, 306, 305, 303, 302, 300, 299, 297, 296, 294, 293, 292,
    290, 289, 287, 286, 285, 283, 282, 281, 280, 278, 277, 276, 275, 273, 272, 271,
    270, 269, 268, 267, 266, 265, 264, 263, 262, 261, 260, 259, 258, 258, 257, 256,
};

// Ties an XML element name to the field it fills, so that one ReadScalar serves every row. A new
// scalar needs a row below, and also its own default in SetDefaultValue and its own line in
// LogParams, which do not walk this table.
struct ScalarParam {
    const char* name;
    int32_t RedeyeCalibParam::*field;
};

// The scalars in the order the file is read and the values are logged.
const ScalarParam kScalarParams[] = {
    {"PupilBallThrd", &RedeyeCalibParam::pupilBallThrd},
    {"MaxINF", &RedeyeCalibParam::maxINF},
    {"MaxSUP", &RedeyeCalibParam::maxSUP},
    {"SaturationINF", &RedeyeCalibParam::saturationINF},
    {"HueINF", &RedeyeCalibParam::hueINF},
    {"HueSUP", &RedeyeCalibParam::hueSUP},
    {"MeanGapINF", &RedeyeCalibParam::meanGapINF},
    {"SizeRatio", &RedeyeCalibParam::sizeRatio},
    {"MinArea", &RedeyeCalibParam::minArea},
    {"MarginMinRatio", &RedeyeCalibParam::marginMinRatio},
    {"MarginMaxRatio", &RedeyeCalibParam::marginMaxRatio},
    {"OpenSelThrd", &RedeyeCalibParam::openSelThrd},
    {"CloseSelThrd", &RedeyeCalibParam::closeSelThrd},
};

// The null test must come first, as strcmp needs a valid name. The comparison matters for LoadXml,
// which takes the first child whatever it is called; ReadParamTable looks up by name, so there
// only a missing element fails.
bool CheckElement(const tinyxml2::XMLElement* element, const char* name)
{
    return element != nullptr && element->Name() != nullptr && std::strcmp(element->Name(), name) == 0;
}

// Reads up to nCount integers, separated by commas and/or white space, from the
// child element cParamName into pDest; stops at the first token that is not an
// integer. Slots without a value keep theirs.
void ReadParamTable(const tinyxml2::XMLElement* parent, int32_t* pDest, int nCount, const char* cParamName)
{
    const tinyxml2::XMLElement* element = parent->FirstChildElement(cParamName);
    if (!CheckElement(element, cParamName)) {
        REDEYE_LOG_RETURN_ERROR("CheckElement(element, cParamName)");
        return;
    }
    const char* text = element->GetText();
    if (text == nullptr) {
        REDEYE_LOG_NULL("text");
        return;
    }
    // Works on a copy because the text belongs to the document. Turning commas into spaces lets
    // the stream skip them as separators: "-2, 5" yields -2 and 5.
    std::string values(text);
    for (char& c : values) {
        if (c == ',') {
            c = ' ';
        }
    }
    std::istringstream stream(values);
    int stored = 0;
    int value = 0;
    // The bound is tested before each store, so surplus numbers are dropped: "4,10,7" with nCount
    // 2 stores 4 and 10. With "7" alone, only the first slot changes.
    while ((stream >> value) && stored < nCount) {
        pDest[stored++] = value;
    }
}

// sscanf_s with "%d", which leaves a number outside the int range undefined:
// such a number is stored saturated to the nearest int instead. Returns the
// number of converted values.
int ScanInt(const char* text, int& value)
{
    // strtoll does not reset errno on success. A stale ERANGE would make an ordinary 20 look out
    // of range and be stored as INT32_MAX.
    errno = 0;
    char* end = nullptr;
    const long long wide = std::strtoll(text, &end, 10);
    // 3000000000 fits long long but not int, so it becomes 2147483647. Beyond long long, strtoll
    // returns its own limit with ERANGE, and the sign still selects the right end.
    if (end != text && (errno == ERANGE || wide < INT32_MIN || wide > INT32_MAX)) {
        value = wide < 0 ? INT32_MIN : INT32_MAX;
        return 1;
    }
    // Reached with a number that fits or with no number at all. Text without a number gives 0 or
    // EOF, which is why the caller compares with 1.
    return sscanf_s(text, "%d", &value);
}

void ReadScalar(const tinyxml2::XMLElement* parent, const ScalarParam& scalar, RedeyeCalibParam& param)
{
    const tinyxml2::XMLElement* element = parent->FirstChildElement(scalar.name);
    if (element == nullptr) {
        REDEYE_LOGE(kGetElementFail, scalar.name);
        return;
    }
    const char* text = element->GetText();
    if (text == nullptr) {
        REDEYE_LOGE(kGetElementTextFail, scalar.name);
        return;
    }
    // Parsed into a local so that a failed conversion leaves the record's field as it was.
    int value = 0;
    if (ScanInt(text, value) != 1) {
        REDEYE_LOGE(kGetParamFail, scalar.name);
        return;
    }
    param.*scalar.field = value;
}

void LogParams(const RedeyeCalibParam& p)
{
    REDEYE_LOGI("chromaVector1 = {%{public}d, %{public}d}", p.chromaVector1[0], p.chromaVector1[1]);
    REDEYE_LOGI("chromaVector2 = {%{public}d, %{public}d}", p.chromaVector2[0], p.chromaVector2[1]);
    REDEYE_LOGI("chromaVector3 = {%{public}d, %{public}d}", p.chromaVector3[0], p.chromaVector3[1]);
    // Samples entries 0, 16, 128 and 255 instead of all 256; the defaults show as 256, 983, 512
    // and 256.
    REDEYE_LOGI("chromaYcTable = {%{public}d, %{public}d, %{public}d, %{public}d}", p.chromaYcTable[0],
                p.chromaYcTable[16], p.chromaYcTable[128], p.chromaYcTable[255]);
    REDEYE_LOGI("pupilBallThrd = %{public}d", p.pupilBallThrd);
    REDEYE_LOGI("maxINF = %{public}d", p.maxINF);
    REDEYE_LOGI("maxSUP = %{public}d", p.maxSUP);
    REDEYE_LOGI("saturationINF = %{public}d", p.saturationINF);
    REDEYE_LOGI("hueINF = %{public}d", p.hueINF);
    REDEYE_LOGI("hueSUP = %{public}d", p.hueSUP);
    REDEYE_LOGI("meanGapINF = %{public}d", p.meanGapINF);
    REDEYE_LOGI("sizeRatio = %{public}d", p.sizeRatio);
    REDEYE_LOGI("minArea = %{public}d", p.minArea);
    REDEYE_LOGI("marginMinRatio = %{public}d", p.marginMinRatio);
    REDEYE_LOGI("marginMaxRatio = %{public}d", p.marginMaxRatio);
    REDEYE_LOGI("openSelThrd = %{public}d", p.openSelThrd);
    REDEYE_LOGI("closeSelThrd = %{public}d", p.closeSelThrd);
}

}  // namespace

CalibrationData& CalibrationData::GetInstance()
{
    static CalibrationData instance;
    return instance;
}

CalibrationData::CalibrationData()
{
    // The record's fields have no initialisers of their own, so without this call they would hold
    // indeterminate values until a file supplied them.
    SetDefaultValue(m_param);
}

// Writes to the caller's record and not to m_param, so it can be const and can fill a separate
// record without disturbing the held one.
void CalibrationData::SetDefaultValue(RedeyeCalibParam& param) const
{
    param.chromaVector1[0] = -2;
    param.chromaVector1[1] = 5;
    param.chromaVector2[0] = -4;
    param.chromaVector2[1] = 25;
    param.chromaVector3[0] = 4;
    param.chromaVector3[1] = 10;
    // In units of 1/256, the default gain is 1.0 at luma 0, peaks at 1280 / 256 = 5.0 at luma 30
    // and returns to 1.0 at luma 255.
    for (int i = 0; i < kChromaYcTableSize; ++i) {
        param.chromaYcTable[i] = kDefaultChromaYcTable[i];
    }
    param.pupilBallThrd = 500;
    param.maxINF = 16;
    param.maxSUP = 80;
    param.saturationINF = 10;
    // The lower bound exceeds the upper one because the red band wraps through 0 degrees: it
    // covers 300..359 and 0..20.
    param.hueINF = 300;
    param.hueSUP = 20;
    param.meanGapINF = 10;
    // In tenths, so the largest box aspect is 3.2.
    param.sizeRatio = 32;
    param.minArea = 15;
    param.marginMinRatio = 15;
    param.marginMaxRatio = 85;
    param.openSelThrd = 3;
    param.closeSelThrd = 5;
}

int CalibrationData::LoadXml(const char* path)
{
    // The document owns all elements and texts, so pointers into it end with this function; only
    // converted numbers reach m_param. Preserved white space does no harm, as the number parsers
    // skip it in front of a number.
    tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
    const tinyxml2::XMLError ret = doc.LoadFile(path);
    if (ret != tinyxml2::XML_SUCCESS) {
        REDEYE_LOGE(kLoadXmlFail, __func__, path, static_cast<int>(tinyxml2::XML_SUCCESS), static_cast<int>(ret));
        return -1;
    }
    REDEYE_LOGI(kLoadFileSuccess, path);

    const tinyxml2::XMLElement* rootElement = doc.FirstChildElement();
    if (!CheckElement(rootElement, "RedEyeRemoveConfig")) {
        REDEYE_LOG_RETURN_ERROR("CheckElement(rootElement, \"RedEyeRemoveConfig\")");
        return -1;
    }
    // Only the first child element is considered: any other element placed ahead of RedeyeDetect
    // makes the load return -1.
    const tinyxml2::XMLElement* redeyeDetectElement = rootElement->FirstChildElement();
    if (!CheckElement(redeyeDetectElement, "RedeyeDetect")) {
        REDEYE_LOG_RETURN_ERROR("CheckElement(redeyeDetectElement, \"RedeyeDetect\")");
        return -1;
    }

    // The structure checks are over, so m_param is first written here. From here on failures are
    // only logged and the result stays 0. If an earlier file set MinArea to 20 and this one omits
    // it, 20 remains, not the default 15.
    ReadParamTable(redeyeDetectElement, m_param.chromaVector1, kChromaVectorSize, "ChromaVector1");
    ReadParamTable(redeyeDetectElement, m_param.chromaVector2, kChromaVectorSize, "ChromaVector2");
    ReadParamTable(redeyeDetectElement, m_param.chromaVector3, kChromaVectorSize, "ChromaVector3");
    ReadParamTable(redeyeDetectElement, m_param.chromaYcTable, kChromaYcTableSize, "ChromaYcTable");
    for (const ScalarParam& scalar : kScalarParams) {
        ReadScalar(redeyeDetectElement, scalar, m_param);
    }
    // Logged after all reads, so the output shows the merged record, including values that this
    // file did not supply.
    LogParams(m_param);
    return 0;
}
