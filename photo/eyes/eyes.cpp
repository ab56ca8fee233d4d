// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// Eye records from the command line and from eyes files, and eyes files written (eyes.h).
#include "photo/eyes/eyes.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <set>
#include <sstream>
#include <string_view>

#include "photo/base/file_io.h"
#include "photo/base/tool_error.h"

namespace redeye_tool {

namespace {

using nlohmann::json;

// Both limits size the arrays and loops below. The --eye parser also uses them as offsets, since
// its flat list holds the box values first and then two values for each point.
constexpr int kBoxValues = 4;
constexpr int kContourPoints = 6;

// A JSON pointer token: '~' and '/' escaped.
std::string PointerToken(const std::string& key)
{
    std::string out;
    for (char c : key) {
        if (c == '~') {
            out += "~0";
        } else if (c == '/') {
            out += "~1";
        } else {
            out += c;
        }
    }
    return out;
}

// The "found ..." part of the schema messages. Numbers are shown by value, because the value is
// what made them unfit (-1 or 2.5 as a coordinate). Anything else is named by type, so that a
// large array or object does not flood the message.
std::string TypeName(const json& value)
{
    if (value.is_number_float()) {
        return "the number " + value.dump();
    }
    if (value.is_number_integer()) {
        return value.dump();
    }
    return std::string("a value of type ") + value.type_name();
}

// Turns parsed JSON into eye records. Each method receives the JSON pointer of the value it reads
// and extends it for the children, so a failure at any depth names the exact spot, such as
// /eyes/0/contour/2/1 for the y of the third point. The first failure ends the read by exception.
class SchemaReader {
public:
    explicit SchemaReader(const std::string& source) : m_source(source) {}

    // Declared noreturn because the callers go straight on to use the value they have just tested.
    // The whole document has the empty pointer, which is printed as "/" to stay visible.
    [[noreturn]] void Fail(const std::string& pointer, const std::string& what) const
    {
        throw ToolError(m_source + ": " + (pointer.empty() ? std::string("/") : pointer) + ": " + what);
    }

    // A count of 0 accepts any length, an empty array included. The result refers to the value
    // passed in, so it is valid only as long as the parsed document.
    const json& Array(const json& value, const std::string& pointer, size_t count, const char* what) const
    {
        if (!value.is_array()) {
            Fail(pointer, std::string("expected ") + what + ", found " + TypeName(value));
        }
        if (count != 0 && value.size() != count) {
            Fail(pointer, std::string("expected ") + what + ", found " + std::to_string(value.size()) +
                              (value.size() == 1 ? " entry" : " entries"));
        }
        return value;
    }

    uint32_t Coordinate(const json& value, const std::string& pointer) const
    {
        // The parser stores a non-negative integer as unsigned and a negative one as signed, so
        // each kind gets the one test it can fail: 4294967296 is refused by the first, -1 by the
        // second. A number written as 5.0 is a float and is refused too. After this the narrowing
        // cast loses nothing.
        if (!value.is_number_integer() ||
            (value.is_number_unsigned() ? value.get<uint64_t>() > 0xFFFFFFFFull : value.get<int64_t>() < 0)) {
            Fail(pointer, "expected a pixel coordinate (an integer 0..4294967295), found " + TypeName(value));
        }
        return static_cast<uint32_t>(value.get<uint64_t>());
    }

    EyeInput Eye(const json& value, const std::string& pointer) const
    {
        if (!value.is_object()) {
            Fail(pointer, "expected an eye object {\"box\": [...], \"contour\": [...]}, found " + TypeName(value));
        }
        // Both members must be known to exist before value["box"] and value["contour"] are read,
        // since operator[] on a const json object has undefined behaviour for a missing key.
        for (const char* member : {"box", "contour"}) {
            if (!value.contains(member)) {
                Fail(pointer, std::string("the eye has no \"") + member + "\"");
            }
        }
        EyeInput eye{};
        eye.origin = m_source + ": " + pointer;
        const std::string boxPointer = pointer + "/box";
        const json& box = Array(value["box"], boxPointer, kBoxValues, "4 values [left, top, right, bottom]");
        // The order of these pointers is the order of the values in the file: left, top, right,
        // bottom.
        uint32_t* fields[kBoxValues] = {&eye.box.box.left, &eye.box.box.top, &eye.box.box.right, &eye.box.box.bottom};
        for (int i = 0; i < kBoxValues; ++i) {
            *fields[i] = Coordinate(box[static_cast<size_t>(i)], boxPointer + "/" + std::to_string(i));
        }
        const std::string contourPointer = pointer + "/contour";
        const json& contour = Array(value["contour"], contourPointer, kContourPoints, "6 points [[x, y], ...]");
        for (int k = 0; k < kContourPoints; ++k) {
            const std::string pointPointer = contourPointer + "/" + std::to_string(k);
            const json& point = Array(contour[static_cast<size_t>(k)], pointPointer, 2, "a point [x, y]");
            eye.box.box.eyePositionX[k] = Coordinate(point[0], pointPointer + "/0");
            eye.box.box.eyePositionY[k] = Coordinate(point[1], pointPointer + "/1");
        }
        return eye;
    }

    std::vector<EyeInput> EyeList(const json& value, const std::string& pointer) const
    {
        // Called for its check alone; the length is free, so an empty list gives no eyes and is no
        // error.
        Array(value, pointer, 0, "an array of eyes");
        std::vector<EyeInput> eyes;
        for (size_t i = 0; i < value.size(); ++i) {
            eyes.push_back(Eye(value[i], pointer + "/" + std::to_string(i)));
        }
        return eyes;
    }

private:
    std::string m_source;
};

// nlohmann's message without its "[json.exception.parse_error.101] " tag.
std::string ParseReason(const char* what)
{
    std::string_view text(what);
    // With no closing "] ", or with text that does not start with '[', the message is passed on
    // whole.
    const size_t close = text.find("] ");
    if (!text.empty() && text.front() == '[' && close != std::string_view::npos) {
        text.remove_prefix(close + 2);
    }
    return std::string(text);
}

// Reads the document once without keeping it, for what the parser itself
// lets pass or reports without a position: the first key given twice in one
// object (as the JSON pointer of its second value) and the first error, with
// its byte offset (a number too large for a double is one).
class DocumentCheck : public nlohmann::json_sax<json> {
public:
    std::string duplicate;  // the pointer, or ""
    std::string error;      // "byte 12: ...", or ""

    bool null() override { return Value(); }
    bool boolean(bool) override { return Value(); }
    bool number_integer(number_integer_t) override { return Value(); }
    bool number_unsigned(number_unsigned_t) override { return Value(); }
    bool number_float(number_float_t, const string_t&) override { return Value(); }
    bool string(string_t&) override { return Value(); }
    bool binary(binary_t&) override { return Value(); }
    bool start_object(std::size_t) override { return Open(true); }
    bool start_array(std::size_t) override { return Open(false); }
    bool end_object() override { return Close(); }
    bool end_array() override { return Close(); }

    // The step is set before the key is tested, so that Pointer() already ends in the repeated
    // key. Returning false stops the parser, which leaves the first duplicate in place. The second
    // "box" in {"eyes": [{"box": 1, "box": 2}]} is reported as /eyes/0/box.
    bool key(string_t& name) override
    {
        Level& level = m_levels.back();
        level.step = "/" + PointerToken(name);
        if (!level.keys.insert(name).second) {
            duplicate = Pointer();
            return false;
        }
        return true;
    }

    // Also ends the parse, so at most one of error and duplicate is set after a run.
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) override
    {
        error = "byte " + std::to_string(position) + ": " + ParseReason(e.what());
        return false;
    }

private:
    struct Level {
        bool object = false;
        size_t count = 0;               // an array's elements so far
        std::string step;               // the current member's pointer token, with its '/'
        std::set<std::string> keys;     // an object's keys so far
    };

    // A value starts: in an array it is the next element.
    void Element()
    {
        // Only arrays count here; the step of an object member was set by key(), and a value at
        // the top of the document has no level around it. The count is raised after use, so the
        // first element is "/0".
        if (!m_levels.empty() && !m_levels.back().object) {
            m_levels.back().step = "/" + std::to_string(m_levels.back().count++);
        }
    }
    bool Value()
    {
        Element();
        return true;
    }
    bool Open(bool object)
    {
        // Must come before the new level is added, because the element being counted belongs to
        // the enclosing array.
        Element();
        m_levels.emplace_back();
        m_levels.back().object = object;
        return true;
    }
    bool Close()
    {
        m_levels.pop_back();
        return true;
    }
    std::string Pointer() const
    {
        std::string pointer;
        // The levels run from the outermost inwards, so joining their steps gives the full path.
        for (const Level& level : m_levels) {
            pointer += level.step;
        }
        return pointer;
    }

    // One entry for each object or array still open, the innermost last.
    std::vector<Level> m_levels;
};

std::string Trim(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return "";
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Splits at every comma and keeps empty parts, so "1,,2" gives three parts and a trailing comma
// gives an empty last one. The callers' count and digit tests then refuse them instead of the
// values silently moving up.
std::vector<std::string> SplitCommas(const std::string& text)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t comma = text.find(',', start);
        // For the last part comma is npos, and the huge length that results is cut by substr to
        // the end of the text.
        parts.push_back(Trim(text.substr(start, comma - start)));
        if (comma == std::string::npos) {
            return parts;
        }
        start = comma + 1;
    }
}

// One eye of the eyes file `redeye detect` writes.
std::string EyeText(const EyeInput& eye, size_t index)
{
    const SEyeBox& b = eye.box.box;
    std::ostringstream text;
    text << "{\"box\": [" << b.left << ", " << b.top << ", " << b.right << ", " << b.bottom << "], \"contour\": [";
    for (int k = 0; k < kContourPoints; ++k) {
        text << (k == 0 ? "" : ", ") << '[' << b.eyePositionX[k] << ", " << b.eyePositionY[k] << ']';
    }
    if (eye.withoutFace) {
        text << "], \"eye\": \"" << kFoundWithoutFace << "\"}";
    } else {
        text << "], \"face\": " << (index / 2 + 1) << ", \"eye\": \"" << (index % 2 == 0 ? "right" : "left")
             << "\"}";
    }
    return text.str();
}

}  // namespace

// Parses the text twice: first through DocumentCheck, for errors with their byte offset and for
// repeated keys, which the second parse would accept without a word, then into a document for the
// schema.
EyeSet ParseEyesJson(const std::string& text, const std::string& source)
{
    const SchemaReader reader(source);
    DocumentCheck check;
    // The returned flag is not needed, as the two strings of check tell why the parse stopped.
    static_cast<void>(json::sax_parse(text, &check));
    if (!check.error.empty()) {
        throw ToolError(source + ": " + check.error);
    }
    if (!check.duplicate.empty()) {
        reader.Fail(check.duplicate, "this key is given twice in its object");
    }
    json doc;
    try {
        doc = json::parse(text);
    } catch (const json::exception& e) {
        throw ToolError(source + ": " + ParseReason(e.what()));
    }
    const bool hasEyes = doc.is_object() && doc.contains("eyes");
    const bool hasImages = doc.is_object() && doc.contains("images");
    // Equal flags mean both members or neither; a document that is not an object has neither and
    // ends here too.
    if (hasEyes == hasImages) {
        reader.Fail("", "expected an object with either \"eyes\": [...] or \"images\": {...}");
    }
    EyeSet eyes;
    if (hasEyes) {
        eyes.common = reader.EyeList(doc["eyes"], "/eyes");
        return eyes;
    }
    const json& images = doc["images"];
    if (!images.is_object()) {
        reader.Fail("/images", "expected an object {\"NAME\": [eyes], ...}, found " + TypeName(images));
    }
    // Set even when the object is empty, so that EyesFor then reports each input as not listed
    // rather than falling back to the common eyes.
    eyes.byImage = true;
    for (auto it = images.begin(); it != images.end(); ++it) {
        eyes.images[it.key()] = reader.EyeList(it.value(), "/images/" + PointerToken(it.key()));
    }
    return eyes;
}

EyeSet LoadEyesJson(const std::string& path)
{
    // Only the reading is inside the try: messages from ParseEyesJson already begin with the path,
    // and catching them as well would put it there twice.
    std::vector<uint8_t> bytes;
    try {
        bytes = ReadFileBytes(path);
    } catch (const ToolError& e) {
        throw ToolError(path + ": " + e.what());
    }
    return ParseEyesJson(std::string(bytes.begin(), bytes.end()), path);
}

EyeInput ParseEyeOption(const std::string& text, int index)
{
    const std::string origin = "--eye #" + std::to_string(index);
    // Builds the exception and leaves the throw to the caller, so that each failing branch visibly
    // ends there.
    const auto fail = [&](const std::string& what) -> UsageError {
        return UsageError(origin + " '" + text + "': " + what);
    };
    const size_t colon = text.find(':');
    // Exactly one colon is allowed, the one between the box and the contour.
    if (colon == std::string::npos || text.find(':', colon + 1) != std::string::npos) {
        throw fail("expected left,top,right,bottom:x0,y0,x1,y1,x2,y2,x3,y3,x4,y4,x5,y5");
    }
    const std::vector<std::string> box = SplitCommas(text.substr(0, colon));
    const std::vector<std::string> points = SplitCommas(text.substr(colon + 1));
    if (box.size() != kBoxValues) {
        throw fail("expected 4 box values left,top,right,bottom, found " + std::to_string(box.size()));
    }
    if (points.size() != 2 * kContourPoints) {
        throw fail("expected 6 contour points (12 values x0,y0,...,x5,y5), found " + std::to_string(points.size()) +
                   " values");
    }
    std::vector<uint32_t> values;
    for (const std::vector<std::string>* part : {&box, &points}) {
        for (const std::string& token : *part) {
            // The digit test keeps out signs, which strtoull would accept. Ten characters are
            // enough for 4294967295 and too few to overflow strtoull, so the comparison with the
            // 32-bit limit below is reliable; a longer token is refused even if it only has
            // leading zeros.
            const bool digits =
                !token.empty() && token.size() <= 10 && token.find_first_not_of("0123456789") == std::string::npos;
            const unsigned long long v = digits ? std::strtoull(token.c_str(), nullptr, 10) : 0;
            if (!digits || v > 0xFFFFFFFFull) {
                throw fail("'" + token + "' is not a pixel coordinate (an integer 0..4294967295)");
            }
            values.push_back(static_cast<uint32_t>(v));
        }
    }
    EyeInput eye{};
    eye.origin = origin;
    eye.box.box.left = values[0];
    eye.box.box.top = values[1];
    eye.box.box.right = values[2];
    eye.box.box.bottom = values[3];
    for (int k = 0; k < kContourPoints; ++k) {
        // Point k lies behind the four box values: for k = 2, x is values[8] and y is values[9].
        eye.box.box.eyePositionX[k] = values[static_cast<size_t>(kBoxValues + 2 * k)];
        eye.box.box.eyePositionY[k] = values[static_cast<size_t>(kBoxValues + 2 * k + 1)];
    }
    return eye;
}

// byImage stays false, so these eyes apply to every input. Messages count the options from 1.
EyeSet EyesFromOptions(const std::vector<std::string>& options)
{
    EyeSet eyes;
    for (size_t i = 0; i < options.size(); ++i) {
        eyes.common.push_back(ParseEyeOption(options[i], static_cast<int>(i + 1)));
    }
    return eyes;
}

// Written by hand rather than by dumping a json object, which keeps one eye on each line and the
// images in the order given. The "face" and "eye" members are ignored on reading, so ParseEyesJson
// accepts the result, provided that no name occurs twice (CheckDistinctNames).
std::string EyesFileText(const std::vector<NamedEyes>& images)
{
    std::ostringstream text;
    text << "{\"images\": {";
    const char* separator = "\n";
    for (const NamedEyes& image : images) {
        // dump() quotes and escapes the name, and throws for one that is not valid UTF-8, which
        // ListableName can tell beforehand.
        text << separator << "  " << json(image.name).dump() << ": [";
        for (size_t e = 0; e < image.eyes.size(); ++e) {
            text << (e == 0 ? "\n    " : ",\n    ") << EyeText(image.eyes[e], e);
        }
        text << (image.eyes.empty() ? "]" : "\n  ]");
        separator = ",\n";
    }
    text << "\n}}\n";
    return text.str();
}

bool ListableName(const std::string& name)
{
    try {
        // Tries the very call EyesFileText makes, so the two cannot disagree about a name.
        static_cast<void>(json(name).dump());
    } catch (const json::type_error&) {
        return false;
    }
    return true;
}

// Folders do not count: a/eye.jpg and b/eye.jpg collide, as both would be looked up under eye.jpg.
void CheckDistinctNames(const std::vector<std::string>& inputs)
{
    std::set<std::string> names;
    for (const std::string& input : inputs) {
        if (!names.insert(BaseName(input)).second) {
            throw UsageError("two inputs are named " + BaseName(input) +
                             ": the eyes file lists images by file name, so give them different names");
        }
    }
}

// The pointer leads into eyes and is valid only while that set lives and keeps the entry. A listed
// image with an empty array gives an empty list, not null, so callers can tell the two apart.
const std::vector<EyeInput>* EyesFor(const EyeSet& eyes, const std::string& inputPath)
{
    if (!eyes.byImage) {
        return &eyes.common;
    }
    const auto it = eyes.images.find(BaseName(inputPath));
    return it == eyes.images.end() ? nullptr : &it->second;
}

void CheckEyesInside(const std::vector<EyeInput>& eyes, uint32_t width, uint32_t height)
{
    for (const EyeInput& eye : eyes) {
        const SEyeBox& b = eye.box.box;
        // The sides are inclusive pixel positions, so a side equal to the width or height is
        // already outside: in an image 100 wide, 99 is the last valid right side.
        if (b.left >= width || b.right >= width || b.top >= height || b.bottom >= height) {
            throw ToolError(eye.origin + ": box " + BoxText(b) + " lies outside the " + std::to_string(width) + "x" +
                            std::to_string(height) + " image");
        }
    }
}

std::string BoxText(const SEyeBox& box)
{
    return "[" + std::to_string(box.left) + ", " + std::to_string(box.top) + ", " + std::to_string(box.right) + ", " +
           std::to_string(box.bottom) + "]";
}

// The reverse of ParseEyeOption, which reads the text back into the same box and contour.
std::string EyeOptionText(const SEyeBox& box)
{
    std::string text = std::to_string(box.left) + "," + std::to_string(box.top) + "," + std::to_string(box.right) +
                       "," + std::to_string(box.bottom) + ":";
    for (int k = 0; k < 6; ++k) {
        text += (k == 0 ? "" : ",") + std::to_string(box.eyePositionX[k]) + "," + std::to_string(box.eyePositionY[k]);
    }
    return text;
}

}  // namespace redeye_tool
