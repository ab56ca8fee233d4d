// Fuzzes the redeye tool's eye readers. The input is read twice:
// - as an eyes file (ParseEyesJson): it must parse or fail with a ToolError;
//   a set that parses is written back in the file's form and must parse again
//   to the same boxes, and every file name it lists must find its eyes;
// - as --eye values, one a line, up to the first NUL (where a command-line
//   argument ends): they must parse or fail with a UsageError; an eye that
//   parses, written back as a value, must parse again to the same box.
// Any other exception leaving a reader is a fault (it would end the tool
// through std::terminate).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/redeye/eyes.h"
#include "tools/redeye/tool_error.h"

namespace {

using redeye_tool::EyeInput;
using redeye_tool::EyeSet;

constexpr int kContourPoints = 6;
constexpr const char* kSource = "eyes.json";

[[noreturn]] void Fault(const std::string& what)
{
    std::fprintf(stderr, "eyes_fuzzer: %s\n", what.c_str());
    std::abort();
}

bool SameBox(const SEyeBox& a, const SEyeBox& b)
{
    return std::memcmp(&a, &b, sizeof(SEyeBox)) == 0;
}

std::string JsonString(const std::string& text)
{
    static const char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string EyeListJson(const std::vector<EyeInput>& eyes)
{
    std::string out = "[";
    for (size_t i = 0; i < eyes.size(); ++i) {
        const SEyeBox& b = eyes[i].box;
        out += (i == 0 ? "{\"box\": [" : ", {\"box\": [") + std::to_string(b.left) + ", " + std::to_string(b.top) +
               ", " + std::to_string(b.right) + ", " + std::to_string(b.bottom) + "], \"contour\": [";
        for (int k = 0; k < kContourPoints; ++k) {
            out += (k == 0 ? "[" : ", [") + std::to_string(b.eyePositionX[k]) + ", " +
                   std::to_string(b.eyePositionY[k]) + "]";
        }
        out += "]}";
    }
    return out + "]";
}

std::string EyeSetJson(const EyeSet& eyes)
{
    if (!eyes.byImage) {
        return "{\"eyes\": " + EyeListJson(eyes.common) + "}";
    }
    std::string out = "{\"images\": {";
    const char* separator = "";
    for (const auto& image : eyes.images) {
        out += separator + JsonString(image.first) + ": " + EyeListJson(image.second);
        separator = ", ";
    }
    return out + "}}";
}

void CheckSameEyes(const std::vector<EyeInput>& a, const std::vector<EyeInput>& b, const std::string& where)
{
    if (a.size() != b.size()) {
        Fault(where + ": " + std::to_string(a.size()) + " eyes became " + std::to_string(b.size()));
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (!SameBox(a[i].box, b[i].box)) {
            Fault(where + ": eye " + std::to_string(i) + " changed from " + redeye_tool::BoxText(a[i].box) + " to " +
                  redeye_tool::BoxText(b[i].box));
        }
    }
}

void CheckEyesFile(const std::string& text)
{
    EyeSet eyes;
    try {
        eyes = redeye_tool::ParseEyesJson(text, kSource);
    } catch (const redeye_tool::ToolError&) {
        return;
    }
    if (eyes.byImage ? !eyes.common.empty() : !eyes.images.empty()) {
        Fault("a set holds both forms");
    }
    for (const auto& image : eyes.images) {
        const bool fileName = !image.first.empty() && image.first.find('/') == std::string::npos;
        if (fileName && redeye_tool::EyesFor(eyes, "some/folder/" + image.first) != &image.second) {
            Fault("the eyes of " + JsonString(image.first) + " are not found by its file name");
        }
    }
    const std::string written = EyeSetJson(eyes);
    EyeSet again;
    try {
        again = redeye_tool::ParseEyesJson(written, kSource);
    } catch (const redeye_tool::ToolError& e) {
        Fault(std::string("the set written back does not parse: ") + e.what() + "\n" + written);
    }
    if (again.byImage != eyes.byImage || again.images.size() != eyes.images.size()) {
        Fault("the set written back changed its form\n" + written);
    }
    CheckSameEyes(eyes.common, again.common, "/eyes");
    for (const auto& image : eyes.images) {
        const auto it = again.images.find(image.first);
        if (it == again.images.end()) {
            Fault(JsonString(image.first) + " is lost when written back");
        }
        CheckSameEyes(image.second, it->second, "/images/" + image.first);
    }
}

std::string OptionText(const SEyeBox& b)
{
    std::string out = std::to_string(b.left) + "," + std::to_string(b.top) + "," + std::to_string(b.right) + "," +
                      std::to_string(b.bottom) + ":";
    for (int k = 0; k < kContourPoints; ++k) {
        out += (k == 0 ? "" : ",") + std::to_string(b.eyePositionX[k]) + "," + std::to_string(b.eyePositionY[k]);
    }
    return out;
}

void CheckEyeOptions(const std::string& text)
{
    std::vector<std::string> options;
    const std::string argument = text.substr(0, text.find('\0'));
    size_t start = 0;
    while (start <= argument.size()) {
        const size_t end = std::min(argument.find('\n', start), argument.size());
        options.push_back(argument.substr(start, end - start));
        start = end + 1;
    }
    EyeSet eyes;
    try {
        eyes = redeye_tool::EyesFromOptions(options);
    } catch (const redeye_tool::UsageError&) {
        return;
    }
    if (eyes.common.size() != options.size()) {
        Fault(std::to_string(options.size()) + " --eye values gave " + std::to_string(eyes.common.size()) + " eyes");
    }
    for (size_t i = 0; i < eyes.common.size(); ++i) {
        const std::string written = OptionText(eyes.common[i].box);
        try {
            const EyeInput again = redeye_tool::ParseEyeOption(written, static_cast<int>(i + 1));
            CheckSameEyes({eyes.common[i]}, {again}, "--eye " + written);
        } catch (const redeye_tool::UsageError& e) {
            Fault(std::string("--eye written back does not parse: ") + e.what());
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    CheckEyesFile(text);
    CheckEyeOptions(text);
    return 0;
}
