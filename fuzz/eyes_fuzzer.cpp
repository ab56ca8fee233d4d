// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// Fuzzes the redeye tool's eye readers and the eyes file's writer. The input
// is read three ways:
// - as an eyes file (ParseEyesJson): it must parse or fail with a ToolError;
//   a set that parses, written back by EyesFileText (the writer of `redeye
//   detect`), must parse again to the same names and boxes, and every file
//   name it lists must find its eyes;
// - as --eye values, one a line, up to the first NUL (where a command-line
//   argument ends): they must parse or fail with a UsageError; an eye that
//   parses, written back as a value, must parse again to the same box;
// - its first line (up to a NUL) as an input's file name: when ListableName
//   takes it, the eyes file written for it must list it under that very name.
// Any other exception leaving a reader or the writer is a fault (it would end
// the tool through std::terminate).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "photo/eyes/eyes.h"
#include "photo/base/tool_error.h"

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

void CheckSameEyes(const std::vector<EyeInput>& a, const std::vector<EyeInput>& b, const std::string& where)
{
    if (a.size() != b.size()) {
        Fault(where + ": " + std::to_string(a.size()) + " eyes became " + std::to_string(b.size()));
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (!SameBox(a[i].box.box, b[i].box.box)) {
            Fault(where + ": eye " + std::to_string(i) + " changed from " + redeye_tool::BoxText(a[i].box.box) + " to " +
                  redeye_tool::BoxText(b[i].box.box));
        }
    }
}

// The eyes file written for images, parsed again.
EyeSet ReadBack(const std::vector<redeye_tool::NamedEyes>& images)
{
    const std::string written = redeye_tool::EyesFileText(images);
    try {
        return redeye_tool::ParseEyesJson(written, kSource);
    } catch (const redeye_tool::ToolError& e) {
        Fault(std::string("the eyes file written does not parse: ") + e.what() + "\n" + written);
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
            Fault("the eyes of \"" + image.first + "\" are not found by its file name");
        }
    }
    std::vector<redeye_tool::NamedEyes> named;
    if (eyes.byImage) {
        for (const auto& image : eyes.images) {
            named.push_back({image.first, image.second});
        }
    } else {
        named.push_back({"every input.jpg", eyes.common});
    }
    const EyeSet again = ReadBack(named);
    if (again.images.size() != named.size()) {
        Fault(std::to_string(named.size()) + " images became " + std::to_string(again.images.size()));
    }
    for (const redeye_tool::NamedEyes& image : named) {
        const auto it = again.images.find(image.name);
        if (it == again.images.end()) {
            Fault("\"" + image.name + "\" is lost when written back");
        }
        CheckSameEyes(image.eyes, it->second, "/images/" + image.name);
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
        const std::string written = OptionText(eyes.common[i].box.box);
        try {
            const EyeInput again = redeye_tool::ParseEyeOption(written, static_cast<int>(i + 1));
            CheckSameEyes({eyes.common[i]}, {again}, "--eye " + written);
        } catch (const redeye_tool::UsageError& e) {
            Fault(std::string("--eye written back does not parse: ") + e.what());
        }
    }
}

void CheckFileName(const std::string& text)
{
    const std::string argument = text.substr(0, text.find('\0'));
    const std::string name = argument.substr(0, argument.find('\n'));
    if (!redeye_tool::ListableName(name)) {
        return;
    }
    EyeInput eye{};
    eye.box = {1, 2, 30, 40, {3, 5, 7, 9, 11, 13}, {4, 6, 8, 10, 12, 14}};
    const EyeSet again = ReadBack({{name, {eye}}});
    const auto it = again.images.find(name);
    if (again.images.size() != 1 || it == again.images.end()) {
        Fault("the file name \"" + name + "\" is not listed as itself");
    }
    CheckSameEyes({eye}, it->second, "/images/" + name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    CheckEyesFile(text);
    CheckEyeOptions(text);
    CheckFileName(text);
    return 0;
}
