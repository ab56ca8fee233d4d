// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// Eye records from JSON files and --eye values.
#if defined(REDEYE_HAVE_TOOL)

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "photo/eyes/eyes.h"
#include "photo/base/tool_error.h"

using namespace redeye_tool;

namespace {

using ::testing::StartsWith;

// Checks how eye records are read from JSON text and from --eye values, and how they are matched
// to pictures and to the picture size. Both kinds of input become EyeInput records: a box with its
// contour, plus an origin text that error messages start with. One sample eye, kEye, runs through
// the accepting tests, and ExpectEye compares the result with its numbers. The rejecting tests
// walk tables of bad input and compare the thrown message, so the wording is part of what is
// tested.
constexpr char kEye[] =
    R"({"box": [10, 20, 69, 59], "contour": [[12, 40], [25, 25], [55, 25], [67, 40], [55, 55], [25, 55]]})";

// Holds the numbers of kEye once more, and the --eye test spells them out a third time; change
// them together.
void ExpectEye(const SEyeBox& b)
{
    EXPECT_EQ(b.left, 10u);
    EXPECT_EQ(b.top, 20u);
    EXPECT_EQ(b.right, 69u);
    EXPECT_EQ(b.bottom, 59u);
    const uint32_t xs[6] = {12, 25, 55, 67, 55, 25};
    const uint32_t ys[6] = {40, 25, 25, 40, 55, 55};
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(b.eyePositionX[k], xs[k]) << k;
        EXPECT_EQ(b.eyePositionY[k], ys[k]) << k;
    }
}

TEST(RedeyeToolEyesTest, EyesFormAppliesToEveryInput)
{
    // The std::string around the first literal is needed, because two character pointers cannot be
    // added.
    const EyeSet eyes = ParseEyesJson(std::string(R"({"eyes": [)") + kEye + ", " + kEye + "]}", "e.json");
    EXPECT_FALSE(eyes.byImage);
    ASSERT_EQ(eyes.common.size(), 2u);
    ExpectEye(eyes.common[0].box.box);
    // The origin ends in the JSON pointer of the record, counted from 0, so the second eye is
    // /eyes/1.
    EXPECT_EQ(eyes.common[1].origin, "e.json: /eyes/1");
    const std::vector<EyeInput>* forAny = EyesFor(eyes, "any/where.png");
    ASSERT_NE(forAny, nullptr);
    EXPECT_EQ(forAny->size(), 2u);
}

// The lookup uses the last path component, so photos/2024/a.jpg finds the key a.jpg. The result
// has three states: a filled list, an empty list for a picture listed without eyes, and null for a
// picture not listed.
TEST(RedeyeToolEyesTest, ImagesFormIsKeyedByFileName)
{
    const EyeSet eyes =
        ParseEyesJson(std::string(R"({"images": {"a.jpg": [)") + kEye + R"(], "b.png": []}})", "e.json");
    ASSERT_TRUE(eyes.byImage);
    const std::vector<EyeInput>* a = EyesFor(eyes, "photos/2024/a.jpg");
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->size(), 1u);
    ExpectEye((*a)[0].box.box);
    EXPECT_EQ((*a)[0].origin, "e.json: /images/a.jpg/0");
    ASSERT_NE(EyesFor(eyes, "b.png"), nullptr);
    EXPECT_TRUE(EyesFor(eyes, "b.png")->empty());
    EXPECT_EQ(EyesFor(eyes, "c.png"), nullptr);
}

// An input and the error it must cause. The message is compared whole, except in the syntax test,
// where it is a prefix. The --eye table uses the type too, although its text is not JSON.
struct JsonCase {
    std::string text;
    std::string message;
};

TEST(RedeyeToolEyesTest, SchemaErrorsNameTheValue)
{
    // Well-formed pieces, so that a case built from them fails for its one intended reason.
    const std::string box = R"("box": [1, 2, 30, 40])";
    const std::string contour = R"("contour": [[1, 2], [3, 4], [5, 6], [7, 8], [9, 10], [11, 12]])";
    const std::string five = R"("contour": [[1, 2], [3, 4], [5, 6], [7, 8], [9, 10]])";
    // The table also fixes the order of the checks. A box with one entry and no contour is
    // reported for the missing contour. Repeated keys come before other complaints: the text with
    // "eyes" twice lacks its closing brace, and the list holding "x" twice starts with an entry
    // that is no eye. In pointers ~ is written ~0 and / is written ~1, so a/b~c.png becomes
    // a~1b~0c.png. 4294967296 is one more than 32 bits can hold.
    const JsonCase kCases[] = {
        {"[]", "e.json: /: expected an object with either \"eyes\": [...] or \"images\": {...}"},
        {R"({"eyes": [], "images": {}})",
         "e.json: /: expected an object with either \"eyes\": [...] or \"images\": {...}"},
        {R"({"eyes": {}})", "e.json: /eyes: expected an array of eyes, found a value of type object"},
        {R"({"eyes": [7]})", "e.json: /eyes/0: expected an eye object {\"box\": [...], \"contour\": [...]}, found 7"},
        {R"({"eyes": [{)" + box + "}]}", "e.json: /eyes/0: the eye has no \"contour\""},
        {R"({"eyes": [{"box": [1, 2, 3], )" + contour + "}]}",
         "e.json: /eyes/0/box: expected 4 values [left, top, right, bottom], found 3 entries"},
        {R"({"eyes": [{"box": [1, -2, 3, 4], )" + contour + "}]}",
         "e.json: /eyes/0/box/1: expected a pixel coordinate (an integer 0..4294967295), found -2"},
        {R"({"eyes": [{"box": [1, 2.5, 3, 4], )" + contour + "}]}",
         "e.json: /eyes/0/box/1: expected a pixel coordinate (an integer 0..4294967295), found the number 2.5"},
        {R"({"eyes": [{"box": [1, 2, 3, 4294967296], )" + contour + "}]}",
         "e.json: /eyes/0/box/3: expected a pixel coordinate (an integer 0..4294967295), found 4294967296"},
        {R"({"eyes": [{"box": [1, 2, 3, "4"], )" + contour + "}]}",
         "e.json: /eyes/0/box/3: expected a pixel coordinate (an integer 0..4294967295), found a value of type string"},
        {R"({"eyes": [{)" + box + ", " + five + "}]}",
         "e.json: /eyes/0/contour: expected 6 points [[x, y], ...], found 5 entries"},
        {R"({"eyes": [{)" + box + R"(, "contour": [[1, 2], [3, 4], [5, 6, 7], [7, 8], [9, 10], [11, 12]]}]})",
         "e.json: /eyes/0/contour/2: expected a point [x, y], found 3 entries"},
        {R"({"images": []})",
         "e.json: /images: expected an object {\"NAME\": [eyes], ...}, found a value of type array"},
        {R"({"images": {"a/b~c.png": [{"box": [1]}]}})", "e.json: /images/a~1b~0c.png/0: the eye has no \"contour\""},
        {R"({"images": {"a.png": [{)" + box + ", " + five + "}]}}",
         "e.json: /images/a.png/0/contour: expected 6 points [[x, y], ...], found 5 entries"},
        // A key given twice is named by the pointer of its second value.
        {R"({"images": {"a.png": [], "b.png": [], "a.png": []}})",
         "e.json: /images/a.png: this key is given twice in its object"},
        {R"({"eyes": [], "eyes": [])", "e.json: /eyes: this key is given twice in its object"},
        {R"({"eyes": [{)" + box + ", " + contour + "}, {" + box + ", " + contour + ", " + box + "}]}",
         "e.json: /eyes/1/box: this key is given twice in its object"},
        {R"({"images": {"a~/b": [[], {"x": 1, "x": 2}]}})",
         "e.json: /images/a~0~1b/1/x: this key is given twice in its object"},
    };
    for (const JsonCase& c : kCases) {
        try {
            ParseEyesJson(c.text, "e.json");
            // Reached when nothing was thrown. It records the failure without ending the loop, so
            // the remaining cases still run.
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const ToolError& e) {
            EXPECT_EQ(e.what(), c.message) << c.text;
        }
    }
}

TEST(RedeyeToolEyesTest, SyntaxErrorsGiveTheByte)
{
    const JsonCase kCases[] = {
        {R"({"eyes": [)", "e.json: byte 11: parse error at line 1, column 11: "},
        {"{\"eyes\":\n [1,,2]}", "e.json: byte 14: parse error at line 2, column 5: "},
        {"", "e.json: byte 1: parse error at line 1, column 1: "},
        {R"({"eyes": [{"box": [1, 1e400]}]})", "e.json: byte 27: number overflow parsing '1e400'"},
    };
    for (const JsonCase& c : kCases) {
        try {
            ParseEyesJson(c.text, "e.json");
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const ToolError& e) {
            EXPECT_THAT(e.what(), StartsWith(c.message)) << c.text;
        }
    }
}

TEST(RedeyeToolEyesTest, EyeOptionGivesBoxAndSixPoints)
{
    // The second argument is the number of the option, which shows up in the origin as #3.
    const EyeInput eye = ParseEyeOption("10,20,69,59:12,40,25,25,55,25,67,40,55,55,25,55", 3);
    ExpectEye(eye.box.box);
    EXPECT_EQ(eye.origin, "--eye #3");
    // Spaces around the commas and the colon are accepted.
    ExpectEye(ParseEyeOption("10, 20, 69, 59 : 12,40, 25,25, 55,25, 67,40, 55,55, 25,55", 1).box.box);
}

TEST(RedeyeToolEyesTest, BadEyeOptionsAreUsageErrors)
{
    // The form is judged first, so "1,2:3:4" with its two colons gets the general message although
    // its counts are wrong too. Ten contour values are five points, one short. A single bad value
    // is quoted by itself after the whole option.
    const JsonCase kCases[] = {
        {"10,20,69,59", "--eye #1 '10,20,69,59': expected left,top,right,bottom:x0,y0,x1,y1,x2,y2,x3,y3,x4,y4,x5,y5"},
        {"1,2:3:4", "--eye #1 '1,2:3:4': expected left,top,right,bottom:x0,y0,x1,y1,x2,y2,x3,y3,x4,y4,x5,y5"},
        {"1,2,3:1,2,3,4,5,6,7,8,9,10,11,12",
         "--eye #1 '1,2,3:1,2,3,4,5,6,7,8,9,10,11,12': expected 4 box values left,top,right,bottom, found 3"},
        {"1,2,3,4:1,2,3,4,5,6,7,8,9,10",
         "--eye #1 '1,2,3,4:1,2,3,4,5,6,7,8,9,10': expected 6 contour points (12 values x0,y0,...,x5,y5), found 10 "
         "values"},
        {"1,2,3,-4:1,2,3,4,5,6,7,8,9,10,11,12",
         "--eye #1 '1,2,3,-4:1,2,3,4,5,6,7,8,9,10,11,12': '-4' is not a pixel coordinate (an integer 0..4294967295)"},
        {"1,2,3,4:1,2,3,4,5,6,7,8,9,10,11,x",
         "--eye #1 '1,2,3,4:1,2,3,4,5,6,7,8,9,10,11,x': 'x' is not a pixel coordinate (an integer 0..4294967295)"},
        {"1,2,3,4294967296:1,2,3,4,5,6,7,8,9,10,11,12",
         "--eye #1 '1,2,3,4294967296:1,2,3,4,5,6,7,8,9,10,11,12': '4294967296' is not a pixel coordinate (an integer "
         "0..4294967295)"},
    };
    for (const JsonCase& c : kCases) {
        try {
            ParseEyeOption(c.text, 1);
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const UsageError& e) {
            EXPECT_EQ(e.what(), c.message);
        }
    }
}

TEST(RedeyeToolEyesTest, BoxesMustLieInsideTheImage)
{
    struct Case {
        uint32_t left, top, right, bottom;
        bool inside;
    };
    // The picture is 100 x 80 and box edges are inclusive, so 99 and 79 are the last valid values
    // and 100 or 80 is outside. The one-pixel box in the last corner passes. The inverted box
    // passes as well, since each of its edges lies within the picture.
    const Case kCases[] = {
        {0, 0, 99, 79, true},    {99, 79, 99, 79, true},  {10, 10, 100, 20, false},
        {10, 10, 20, 80, false}, {100, 0, 100, 0, false}, {30, 5, 20, 10, true},  // inverted: the library decides
    };
    for (const Case& c : kCases) {
        // Zeroed, so the contour points are all 0 and the outcome depends on the box.
        EyeInput eye{};
        eye.box.box.left = c.left;
        eye.box.box.top = c.top;
        eye.box.box.right = c.right;
        eye.box.box.bottom = c.bottom;
        eye.origin = "--eye #1";
        if (c.inside) {
            EXPECT_NO_THROW(CheckEyesInside({eye}, 100, 80));
        } else {
            try {
                CheckEyesInside({eye}, 100, 80);
                ADD_FAILURE() << BoxText(eye.box.box);
            } catch (const ToolError& e) {
                // The expected text is built with BoxText itself, so the format of the box is not
                // fixed here.
                EXPECT_EQ(e.what(), "--eye #1: box " + BoxText(eye.box.box) + " lies outside the 100x80 image");
            }
        }
    }
}

}  // namespace

#endif
