// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// Replays fuzz inputs without libFuzzer: every argument is a file or a
// directory whose regular files (recursively, in name order) are each passed
// once to LLVMFuzzerTestOneInput. A missing path is an error, so that a corpus
// test cannot pass by replaying nothing. As libFuzzer's -rss_limit_mb does, a
// peak resident size above kRssLimitMb fails the replay, naming the input
// that reached it (the seeds and regression inputs are small pictures and
// files: a few megabytes each).
#include <sys/resource.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

namespace fs = std::filesystem;

constexpr long kRssLimitMb = 1024;

long PeakRssMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;  // kilobytes on Linux
}

bool Collect(const fs::path& path, std::vector<fs::path>& files)
{
    std::error_code ec;
    if (fs::is_regular_file(path, ec)) {
        files.push_back(path);
        return true;
    }
    if (!fs::is_directory(path, ec)) {
        std::fprintf(stderr, "%s: no such file or directory\n", path.c_str());
        return false;
    }
    std::vector<fs::path> found;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(path, ec)) {
        if (entry.is_regular_file()) {
            found.push_back(entry.path());
        }
    }
    if (ec) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), ec.message().c_str());
        return false;
    }
    std::sort(found.begin(), found.end());
    files.insert(files.end(), found.begin(), found.end());
    return true;
}

bool Replay(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "%s: cannot read\n", path.c_str());
        return false;
    }
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A buffer of exactly the input's size, so that sanitizers see a read past it.
    std::unique_ptr<uint8_t[]> data(new uint8_t[bytes.size()]);
    std::copy(bytes.begin(), bytes.end(), data.get());
    LLVMFuzzerTestOneInput(data.get(), bytes.size());
    const long peak = PeakRssMb();
    if (peak > kRssLimitMb) {
        std::fprintf(stderr, "%s: peak resident size %ld MB, above the limit of %ld MB\n", path.c_str(), peak,
                     kRssLimitMb);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (LLVMFuzzerInitialize != nullptr) {
        LLVMFuzzerInitialize(&argc, &argv);
    }
    std::vector<fs::path> files;
    bool ok = true;
    for (int i = 1; i < argc; ++i) {
        ok = Collect(argv[i], files) && ok;
    }
    if (files.empty()) {
        std::fprintf(stderr, "no inputs to replay\n");
        ok = false;
    }
    for (const fs::path& file : files) {
        ok = Replay(file) && ok;
    }
    std::printf("replayed %zu inputs\n", files.size());
    return ok ? 0 : 1;
}
