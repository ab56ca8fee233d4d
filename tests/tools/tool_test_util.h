// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// Helpers for the command-line tool's tests: a scratch directory, running the
// tool in-process, and small synthetic pictures.
#ifndef REDEYE_TESTS_TOOLS_TOOL_TEST_UTIL_H
#define REDEYE_TESTS_TOOLS_TOOL_TEST_UTIL_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tools/redeye/cli.h"
#include "photo/base/file_io.h"
#include "photo/format/image_io.h"

namespace redeye_tool {

// A fresh directory under the test's temporary directory, removed with the object.
class ScratchDir {
public:
    ScratchDir()
    {
        // mkdtemp overwrites the six X characters in place, so the template must be a writable
        // string, and afterwards it holds the name of the directory made.
        std::string pattern = (std::filesystem::path(::testing::TempDir()) / "redeye_tool_XXXXXX").string();
        // If no directory could be made the path stays empty and the test is marked failed, though
        // it runs on.
        m_path = ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
        EXPECT_FALSE(m_path.empty());
    }
    ~ScratchDir()
    {
        // The error code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    // A copy would remove the same directory a second time, while the other object may still be
    // using it.
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    std::string operator/(const std::string& name) const { return (std::filesystem::path(m_path) / name).string(); }
    const std::string& Path() const { return m_path; }

    // The names of the directory's entries.
    std::set<std::string> Entries() const { return Names(m_path); }
    // The names of the entries of any directory.
    static std::set<std::string> Names(const std::string& dir)
    {
        std::set<std::string> names;
        // Not recursive: a subdirectory gives its own name but not its contents. A directory that
        // cannot be opened throws.
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

    void Write(const std::string& name, const std::vector<uint8_t>& bytes) const
    {
        WriteFileAtomic(*this / name, bytes);
    }
    void Write(const std::string& name, const std::string& text) const
    {
        Write(name, std::vector<uint8_t>(text.begin(), text.end()));
    }

private:
    std::string m_path;
};

struct ToolRun {
    int exitCode;
    std::string out;
    std::string err;
};

inline ToolRun RunTool(const std::vector<std::string>& args)
{
    std::vector<const char*> argv = {"redeye"};
    // The pointers refer to the strings in args, which outlive the call.
    for (const std::string& a : args) {
        argv.push_back(a.c_str());
    }
    std::ostringstream out;
    std::ostringstream err;
    const int code = RunRedeye(static_cast<int>(argv.size()), argv.data(), out, err, false);
    return {code, out.str(), err.str()};
}

// A picture of fixed pseudo-random pixels.
inline RgbImage NoiseImage(int width, int height, uint32_t seed = 1)
{
    RgbImage image(width, height);
    uint32_t s = seed;
    for (uint8_t& b : image.rgb) {
        s = s * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of such a generator repeat after short
        // periods. With seed 1 the first state is 1015568748, giving byte 60.
        b = static_cast<uint8_t>(s >> 24);
    }
    return image;
}

// A smooth picture, kind to JPEG.
inline RgbImage GradientImage(int width, int height)
{
    RgbImage image(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* p = image.At(x, y);
            // Multiplying before dividing keeps the integer ramp smooth. Red stays within 40 to
            // 199, so nothing wraps; at 3000 x 600, pixel (1500, 300) is 120 in all three
            // channels.
            p[0] = static_cast<uint8_t>(40 + 160 * x / width);
            p[1] = static_cast<uint8_t>(60 + 120 * y / height);
            p[2] = static_cast<uint8_t>(90 + 60 * (x + y) / (width + height));
        }
    }
    return image;
}

// An eye inside any test picture of 10 x 10 pixels or more.
constexpr char kTinyEye[] = "2,2,9,9:2,5,4,2,7,2,9,5,7,8,4,8";

// redeye fix over inputs with kTinyEye, then the further arguments.
inline std::vector<std::string> FixArgs(std::vector<std::string> inputs, std::vector<std::string> more)
{
    std::vector<std::string> args = {"fix"};
    args.insert(args.end(), inputs.begin(), inputs.end());
    args.insert(args.end(), {"--eye", kTinyEye});
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

}  // namespace redeye_tool

#endif
