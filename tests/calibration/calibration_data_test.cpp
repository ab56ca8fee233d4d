// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "calibration/calibration_data.h"
#include "support/log_capture.h"
#include "support/temp_file.h"

namespace {

// Each test hands LoadXml a small XML document and checks three things: the returned status, the
// parameter record and the captured log lines. A document that parses and has the expected root
// and first child gives status 0, even when single values are bad or absent; those keep what the
// record held before and log an error. A wrong structure or an unreadable file gives -1 and leaves
// the record alone. Detect supplies the two enclosing elements that the loader insists on, and
// Load writes the text to a temporary file for the length of one call. LogCapture is created
// before loading, so that it sees the lines.
std::string Detect(const std::string& body)
{
    return "<RedEyeRemoveConfig><RedeyeDetect>" + body + "</RedeyeDetect></RedEyeRemoveConfig>";
}

// Loads xml into a fresh instance (defaults) and returns its status.
int Load(CalibrationData& cal, const std::string& xml)
{
    // A named local, so that the file object lives until LoadXml has returned.
    TempFile file(xml);
    return cal.LoadXml(file.Path().c_str());
}

// Returned by value, because the instance that owns the record is gone once this function ends.
RedeyeCalibParam Defaults()
{
    CalibrationData cal;
    return cal.GetParam();
}

// Compares raw bytes, which is the same as comparing fields only while the record is made of
// int32_t values without padding. A field of another size could bring in padding bytes that differ
// between equal records.
bool SameParams(const RedeyeCalibParam& a, const RedeyeCalibParam& b)
{
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}

}  // namespace

TEST(CalibrationDataTest, DefaultsMatchTheBuiltInTable)
{
    const RedeyeCalibParam p = Defaults();
    EXPECT_EQ(p.chromaVector1[0], -2);
    EXPECT_EQ(p.chromaVector1[1], 5);
    EXPECT_EQ(p.chromaVector2[0], -4);
    EXPECT_EQ(p.chromaVector2[1], 25);
    EXPECT_EQ(p.chromaVector3[0], 4);
    EXPECT_EQ(p.chromaVector3[1], 10);
    const int kSamples[][2] = {{0, 256}, {1, 316}, {15, 948}, {16, 983}, {29, 1278}, {30, 1280}, {31, 1279},
                               {63, 1027}, {128, 512}, {200, 328}, {252, 258}, {253, 258}, {255, 256}};
    for (const auto& s : kSamples) {
        EXPECT_EQ(p.chromaYcTable[s[0]], s[1]) << "entry " << s[0];
    }
    // The table peaks at luma 30 and falls monotonically afterwards.
    for (int i = 31; i < 256; ++i) {
        // Equal neighbours are allowed: entries 252 and 253 both hold 258.
        EXPECT_LE(p.chromaYcTable[i], p.chromaYcTable[i - 1]) << i;
    }
    // Paired with kExpected by position, so both lists need the same length and order. A failure
    // names the index: scalar 8, for instance, is minArea with 15.
    const int kScalars[] = {p.pupilBallThrd, p.maxINF,   p.maxSUP,        p.saturationINF, p.hueINF,
                            p.hueSUP,        p.meanGapINF, p.sizeRatio,   p.minArea,       p.marginMinRatio,
                            p.marginMaxRatio, p.openSelThrd, p.closeSelThrd};
    const int kExpected[] = {500, 16, 80, 10, 300, 20, 10, 32, 15, 15, 85, 3, 5};
    for (size_t i = 0; i < sizeof(kScalars) / sizeof(kScalars[0]); ++i) {
        EXPECT_EQ(kScalars[i], kExpected[i]) << "scalar " << i;
    }
}

TEST(CalibrationDataTest, ShippedDefaultFileReproducesTheDefaults)
{
    CalibrationData cal;
    // Loading does not reset the record, so these two changed values return to 15 and 328 only if
    // the file really sets them. On a fresh instance the comparison would pass even if the file
    // set nothing.
    cal.GetParam().minArea = 99;
    cal.GetParam().chromaYcTable[200] = 1;
    LogCapture log;
    ASSERT_EQ(cal.LoadXml(REDEYE_DEFAULT_CALIBRATION), 0) << log.Dump();
    EXPECT_TRUE(SameParams(cal.GetParam(), Defaults()));
    EXPECT_EQ(log.CountLevel(LogLevel::Error), 0) << log.Dump();
}

TEST(CalibrationDataTest, LoadLogsTheValuesInForceInOrder)
{
    CalibrationData cal;
    LogCapture log;
    TempFile file(Detect("<MinArea>20</MinArea>"));
    ASSERT_EQ(cal.LoadXml(file.Path().c_str()), 0);
    // Only Info lines are collected, since the elements left out of this file log errors in
    // between.
    std::vector<std::string> info;
    for (const LogLine& line : log.Lines()) {
        if (line.level == LogLevel::Info) {
            info.push_back(line.text);
        }
    }
    // The values are those after loading: minArea shows the 20 from the file, the rest the
    // defaults. The table is logged as four numbers, which match entries 0, 16, 128 and 255 of the
    // samples in the first test.
    const std::vector<std::string> expected = {
        "LoadFile '" + file.Path() + "' SUCCESS!",
        "chromaVector1 = {-2, 5}",
        "chromaVector2 = {-4, 25}",
        "chromaVector3 = {4, 10}",
        "chromaYcTable = {256, 983, 512, 256}",
        "pupilBallThrd = 500",
        "maxINF = 16",
        "maxSUP = 80",
        "saturationINF = 10",
        "hueINF = 300",
        "hueSUP = 20",
        "meanGapINF = 10",
        "sizeRatio = 32",
        "minArea = 20",
        "marginMinRatio = 15",
        "marginMaxRatio = 85",
        "openSelThrd = 3",
        "closeSelThrd = 5",
    };
    // Comparing whole vectors also fails on an additional Info line or a changed order.
    EXPECT_EQ(info, expected);
}

struct VectorCase {
    // Used as the suffix of the test name, so it has to be unique in the suite and free of blanks
    // and punctuation.
    const char* name;
    const char* element;  // the element with its text
    // The vector after loading; a component the text does not supply is expected at its default.
    int32_t first;
    int32_t second;
};

class CalibrationVectorTest : public testing::TestWithParam<VectorCase> {};

TEST_P(CalibrationVectorTest, ReadsIntegersUpToTheFirstNonNumber)
{
    // This GetParam is the test framework's and returns the case; cal.GetParam() below returns the
    // calibration record.
    const VectorCase& c = GetParam();
    CalibrationData cal;
    ASSERT_EQ(Load(cal, Detect(c.element)), 0);
    // The vector to check is picked by the element name in the text. Whatever does not mention
    // ChromaVector2 is checked against chromaVector1, so a case for another vector needs a branch
    // of its own.
    const int32_t* v = std::string(c.element).find("ChromaVector2") != std::string::npos
                           ? cal.GetParam().chromaVector2
                           : cal.GetParam().chromaVector1;
    EXPECT_EQ(v[0], c.first);
    EXPECT_EQ(v[1], c.second);
}

// Reading stops at the first thing that is not a number and keeps what came before it. "7;9" sets
// only the first component, and the second stays at the default 25. A number beyond int32_t also
// ends the reading: 2147483648 is one too large, so the 5 stays.
INSTANTIATE_TEST_SUITE_P(
    Separators, CalibrationVectorTest,
    testing::Values(VectorCase{"comma", "<ChromaVector1>7,9</ChromaVector1>", 7, 9},
                    VectorCase{"blank", "<ChromaVector1>7 9</ChromaVector1>", 7, 9},
                    VectorCase{"blanksAround", "<ChromaVector1>  7 ,  9  </ChromaVector1>", 7, 9},
                    VectorCase{"signs", "<ChromaVector1>+7,\n\t-9</ChromaVector1>", 7, -9},
                    VectorCase{"semicolonStops", "<ChromaVector2>7;9</ChromaVector2>", 7, 25},
                    VectorCase{"letterFirst", "<ChromaVector2>x7,9</ChromaVector2>", -4, 25},
                    VectorCase{"outOfRangeStops", "<ChromaVector1>3,2147483648</ChromaVector1>", 3, 5},
                    VectorCase{"extraIgnored", "<ChromaVector1>1,2,3</ChromaVector1>", 1, 2}),
    [](const testing::TestParamInfo<VectorCase>& info) { return info.param.name; });

TEST(CalibrationDataTest, ShortTableReplacesOnlyItsEntriesLongTableIsCut)
{
    std::string ten;
    for (int i = 0; i < 10; ++i) {
        // The text ends in a comma after 1009; that must not count as an eleventh entry, so entry
        // 10 is expected at its default.
        ten += std::to_string(1000 + i) + ",";
    }
    CalibrationData cal;
    ASSERT_EQ(Load(cal, Detect("<ChromaYcTable>" + ten + "</ChromaYcTable>")), 0);
    const RedeyeCalibParam defaults = Defaults();
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(cal.GetParam().chromaYcTable[i], i < 10 ? 1000 + i : defaults.chromaYcTable[i]) << i;
    }

    std::string many;
    for (int i = 0; i < 300; ++i) {
        many += std::to_string(i) + " ";
    }
    // Loads into the same instance, so the 1000s from the first file have to be overwritten as
    // well.
    ASSERT_EQ(Load(cal, Detect("<ChromaYcTable>" + many + "</ChromaYcTable>")), 0);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(cal.GetParam().chromaYcTable[i], i) << i;
    }
    // The scalars follow the table in the record. If all 300 numbers were stored, the 44 surplus
    // ones would run over them, this one included.
    EXPECT_EQ(cal.GetParam().pupilBallThrd, 500);
}

struct ScalarCase {
    const char* name;
    const char* body;
    int32_t minArea;       // expected after loading
    const char* errorText;  // expected Error line, or empty
};

class CalibrationScalarTest : public testing::TestWithParam<ScalarCase> {};

TEST_P(CalibrationScalarTest, ParsesOrLogsAndKeepsTheValue)
{
    const ScalarCase& c = GetParam();
    CalibrationData cal;
    LogCapture log;
    // A value that cannot be used does not fail the load; the status stays 0 and only the log
    // tells.
    ASSERT_EQ(Load(cal, Detect(c.body)), 0);
    EXPECT_EQ(cal.GetParam().minArea, c.minArea);
    if (*c.errorText != '\0') {
        EXPECT_TRUE(log.Has(LogLevel::Error, c.errorText)) << log.Dump();
    } else {
        // The body leaves out the other elements, which log errors of their own, so only the parse
        // failure of MinArea can be ruled out here.
        EXPECT_FALSE(log.Has(LogLevel::Error, "get MinArea fail!")) << log.Dump();
    }
}

// Unlike a vector component, a scalar out of range is clamped: 99999999999 becomes 2147483647. The
// lower limit is written as -2147483647 - 1 because 2147483648 does not fit an int. The last three
// cases tell apart text that is no number, an element without text and an absent element, each
// with its own message.
INSTANTIATE_TEST_SUITE_P(
    MinArea, CalibrationScalarTest,
    testing::Values(ScalarCase{"plain", "<MinArea>20</MinArea>", 20, ""},
                    ScalarCase{"trailingText", "<MinArea>20abc</MinArea>", 20, ""},
                    ScalarCase{"leadingBlanks", "<MinArea>  -7</MinArea>", -7, ""},
                    ScalarCase{"aboveIntSaturates", "<MinArea>99999999999</MinArea>", 2147483647, ""},
                    ScalarCase{"belowIntSaturates", "<MinArea> -2147483649x</MinArea>", -2147483647 - 1, ""},
                    ScalarCase{"intLimitsExact", "<MinArea>-2147483648</MinArea>", -2147483647 - 1, ""},
                    ScalarCase{"notANumber", "<MinArea>abc</MinArea>", 15, "get MinArea fail!"},
                    ScalarCase{"empty", "<MinArea></MinArea>", 15, "get MinArea elementText fail!"},
                    ScalarCase{"missing", "", 15, "get MinArea element fail!"}),
    [](const testing::TestParamInfo<ScalarCase>& info) { return info.param.name; });

TEST(CalibrationDataTest, MissingElementsAreLoggedAndLoadingGoesOn)
{
    CalibrationData cal;
    LogCapture log;
    ASSERT_EQ(Load(cal, Detect("<MaxINF/>")), 0);
    EXPECT_TRUE(log.Has(LogLevel::Error, "get MaxINF elementText fail!")) << log.Dump();
    EXPECT_TRUE(log.Has(LogLevel::Error, "get CloseSelThrd element fail!"));
    const std::vector<std::string> tableErrors = log.WithPrefix("ReadParamTable(");
    // One error for each of the three vectors and one for the table.
    ASSERT_EQ(tableErrors.size(), 4u);
    for (const std::string& text : tableErrors) {
        // What stands between the parentheses of the prefix is not compared.
        EXPECT_NE(text.find("), 'CheckElement(element, cParamName)' return error!"), std::string::npos) << text;
    }
    EXPECT_TRUE(SameParams(cal.GetParam(), Defaults()));
}

TEST(CalibrationDataTest, EmptyTableElementIsANullText)
{
    CalibrationData cal;
    LogCapture log;
    ASSERT_EQ(Load(cal, Detect("<ChromaVector1></ChromaVector1>")), 0);
    const std::vector<std::string> lines = log.WithPrefix("ReadParamTable(");
    ASSERT_FALSE(lines.empty());
    // Relies on ChromaVector1 being the first table read: the absent tables log under the same
    // prefix, but with a different message.
    EXPECT_NE(lines[0].find("), 'text' is null pointer!"), std::string::npos) << lines[0];
}

struct StructureCase {
    const char* name;
    const char* xml;
    const char* errorSuffix;  // end of the expected Error line
};

class CalibrationStructureTest : public testing::TestWithParam<StructureCase> {};

TEST_P(CalibrationStructureTest, WrongStructureRejectsTheWholeFile)
{
    const StructureCase& c = GetParam();
    CalibrationData cal;
    LogCapture log;
    EXPECT_EQ(Load(cal, c.xml), -1);
    // Two of the cases carry a MinArea of 1 in the rejected file; it must not replace the default
    // 15.
    EXPECT_TRUE(SameParams(cal.GetParam(), Defaults()));
    bool found = false;
    for (const std::string& line : log.WithPrefix("LoadXml(")) {
        // Searches the whole line, so the part before the expected text stays open.
        found = found || line.find(c.errorSuffix) != std::string::npos;
    }
    EXPECT_TRUE(found) << log.Dump();
}

// RedeyeDetect has to be the first child element of the root: with Other in front of it the file
// is rejected although RedeyeDetect follows. A root without children logs the same message as a
// wrong first child.
INSTANTIATE_TEST_SUITE_P(
    Files, CalibrationStructureTest,
    testing::Values(
        StructureCase{"wrongRoot", "<Config><RedeyeDetect><MinArea>1</MinArea></RedeyeDetect></Config>",
                      "), 'CheckElement(rootElement, \"RedEyeRemoveConfig\")' return error!"},
        StructureCase{"elementBeforeDetect",
                      "<RedEyeRemoveConfig><Other/><RedeyeDetect><MinArea>1</MinArea></RedeyeDetect>"
                      "</RedEyeRemoveConfig>",
                      "), 'CheckElement(redeyeDetectElement, \"RedeyeDetect\")' return error!"},
        StructureCase{"noChild", "<RedEyeRemoveConfig/>",
                      "), 'CheckElement(redeyeDetectElement, \"RedeyeDetect\")' return error!"},
        StructureCase{"caseMatters", "<redeyeremoveconfig><RedeyeDetect/></redeyeremoveconfig>",
                      "), 'CheckElement(rootElement, \"RedEyeRemoveConfig\")' return error!"}),
    [](const testing::TestParamInfo<StructureCase>& info) { return info.param.name; });

TEST(CalibrationDataTest, CommentBeforeDetectDoesNoHarm)
{
    // The comment is not an element, so RedeyeDetect still counts as the first one. Elements after
    // it, such as Ignored, do not matter.
    CalibrationData cal;
    ASSERT_EQ(Load(cal, "<RedEyeRemoveConfig><!-- tuned --><RedeyeDetect><MinArea>21</MinArea></RedeyeDetect>"
                        "<Ignored/></RedEyeRemoveConfig>"),
              0);
    EXPECT_EQ(cal.GetParam().minArea, 21);
}

TEST(CalibrationDataTest, UnreadableFileLogsTheParserError)
{
    struct Case {
        const char* name;
        std::string xml;  // empty name: no file at all
    };
    const Case kCases[] = {{"malformed", "<RedEyeRemoveConfig><RedeyeDetect>"}, {"missing", ""}};
    for (const Case& c : kCases) {
        CalibrationData cal;
        LogCapture log;
        std::string path = "/nonexistent/redeye.xml";
        int ret = 0;
        if (c.xml.empty()) {
            ret = cal.LoadXml(path.c_str());
        } else {
            TempFile file(c.xml);
            // Copied, because the log check needs the path after the file object has gone out of
            // scope.
            path = file.Path();
            ret = cal.LoadXml(path.c_str());
        }
        EXPECT_EQ(ret, -1) << c.name;
        const std::vector<std::string> lines = log.WithPrefix("LoadXml() " + path + " fail!, XML_SUCCESS: 0, ret: ");
        ASSERT_EQ(lines.size(), 1u) << c.name << "\n" << log.Dump();
        // The number comes from the parser and is not pinned down; it only must not be 0, which
        // the message itself gives as success.
        EXPECT_NE(lines[0], "LoadXml() " + path + " fail!, XML_SUCCESS: 0, ret: 0");
        EXPECT_TRUE(SameParams(cal.GetParam(), Defaults()));
    }
}

TEST(CalibrationDataTest, SecondFileStartsFromTheFirstFilesValues)
{
    CalibrationData cal;
    ASSERT_EQ(Load(cal, Detect("<MinArea>33</MinArea><MaxINF>17</MaxINF>")), 0);
    // This file has no MinArea, so 33 stays instead of falling back to the default 15, while
    // MaxINF goes from 17 to 18.
    ASSERT_EQ(Load(cal, Detect("<MaxINF>18</MaxINF>")), 0);
    EXPECT_EQ(cal.GetParam().minArea, 33);
    EXPECT_EQ(cal.GetParam().maxINF, 18);
}
