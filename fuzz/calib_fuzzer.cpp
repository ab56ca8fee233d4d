// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// Fuzzes the calibration file: the input is the XML file handed to
// CreateRedeyeRemove, and whatever values it leaves in force then drive a full
// run over a fixed synthetic frame with two red eyes. The frame buffer holds
// exactly the bytes the library may reach; after the run the harness checks
// that luma is unchanged and that no chroma outside the two eye boxes moved,
// whatever the values. The calibration is reset to the defaults after each
// input.
//
// The file lives in memory (a memfd opened by its /proc path); a temporary
// file under /tmp stands in where memfds are not available.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "calibration/calibration_data.h"
#include "interface/redeye_remove.h"
#include "platform/log_sink.h"
#include "remove/frame_span.h"
#include "support/frame.h"
#include "support/synthetic_eye.h"

namespace {

constexpr int kWidth = 256;
constexpr int kHeight = 192;

std::vector<std::pair<size_t, size_t>> FixedRanges(const std::vector<SEyeBox>& boxes);

struct Scene {
    Scene()
    {
        const std::vector<SyntheticEye> eyes = {{80, 96, 9, true, true}, {170, 97, 6, true, false}};
        RgbImage image(kWidth, kHeight);
        DrawFace(image, eyes);
        Nv12Frame frame(kWidth, kHeight);
        RgbToNv12(image, frame);
        span = static_cast<size_t>(FrameSpan(kWidth, kHeight, kWidth));
        pristine.assign(frame.bytes.begin(), frame.bytes.begin() + static_cast<std::ptrdiff_t>(span));
        for (const SyntheticEye& e : eyes) {
            boxes.push_back(EyeBoxFor(e));
        }
        fixed = FixedRanges(boxes);
    }
    size_t span;
    std::vector<unsigned char> pristine;
    std::vector<SEyeBox> boxes;
    std::vector<std::pair<size_t, size_t>> fixed;  // offset, length
};

const Scene& GetScene()
{
    static const Scene scene;
    return scene;
}

// Where the calibration file is written: a memory file if possible.
class CalibrationFile {
public:
    CalibrationFile()
    {
        m_fd = memfd_create("redeye_calib", MFD_CLOEXEC);
        if (m_fd >= 0) {
            m_path = "/proc/self/fd/" + std::to_string(m_fd);
        } else {
            m_path = "/tmp/redeye_calib_fuzzer." + std::to_string(getpid()) + ".xml";
        }
    }
    ~CalibrationFile()
    {
        if (m_fd >= 0) {
            close(m_fd);
        } else {
            std::remove(m_path.c_str());
        }
    }

    const char* Write(const uint8_t* data, size_t size)
    {
        if (m_fd >= 0) {
            if (ftruncate(m_fd, 0) != 0 || pwrite(m_fd, data, size, 0) != static_cast<ssize_t>(size)) {
                std::abort();
            }
        } else {
            FILE* f = std::fopen(m_path.c_str(), "wb");
            if (f == nullptr || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0) {
                std::abort();
            }
        }
        return m_path.c_str();
    }

private:
    int m_fd = -1;
    std::string m_path;
};

bool InBox(const SEyeBox& b, int x, int y)
{
    return x >= static_cast<int>(b.left) && x <= static_cast<int>(b.right) && y >= static_cast<int>(b.top) &&
           y <= static_cast<int>(b.bottom);
}

// The byte ranges that must come out unchanged: the whole luma plane, and
// every chroma pair whose block's top-left pixel lies outside both boxes.
std::vector<std::pair<size_t, size_t>> FixedRanges(const std::vector<SEyeBox>& boxes)
{
    Nv12Frame layout(kWidth, kHeight);
    std::vector<std::pair<size_t, size_t>> ranges = {{0, static_cast<size_t>(kWidth) * kHeight}};
    for (int y = 0; y < kHeight; y += 2) {
        for (int x = 0; x < kWidth; x += 2) {
            bool inside = false;
            for (const SEyeBox& b : boxes) {
                inside = inside || InBox(b, x, y);
            }
            if (inside) {
                continue;
            }
            const size_t o = layout.ChromaOffset(x, y);
            if (ranges.back().first + ranges.back().second == o) {
                ranges.back().second += 2;
            } else {
                ranges.emplace_back(o, 2);
            }
        }
    }
    return ranges;
}

// Luma never changes; a chroma pair changes only when its block's top-left
// pixel lies in one of the boxes.
void CheckFrame(const Scene& scene, const unsigned char* pFrame)
{
    for (const auto& range : scene.fixed) {
        if (std::memcmp(pFrame + range.first, scene.pristine.data() + range.first, range.second) != 0) {
            std::fprintf(stderr, "bytes %zu..%zu changed outside the eye boxes\n", range.first,
                         range.first + range.second - 1);
            std::abort();
        }
    }
}

void DiscardLog(void*, LogLevel, const HiLogLabel&, const char*)
{
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (std::getenv("REDEYE_FUZZ_LOG") == nullptr) {
        SetLogSink(DiscardLog, nullptr);
    }
    unsetenv("VENDOR_CAMERA_REDEYEREMOVE_DEBUG");
    (void)GetScene();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CalibrationFile file;
    const Scene& scene = GetScene();

    (void)CreateRedeyeRemove(file.Write(data, size));
    std::unique_ptr<unsigned char[]> frame(new unsigned char[scene.span]);
    std::memcpy(frame.get(), scene.pristine.data(), scene.span);
    SetImageRedeyeRemove(frame.get(), kWidth, kHeight, kWidth, 0);
    SetEyesBoxRedeyeRemove(scene.boxes.data(), static_cast<int32_t>(scene.boxes.size()));
    ProcessRedeyeRemove();
    DestroyRedeyeRemove();
    CheckFrame(scene, frame.get());

    CalibrationData& calibration = CalibrationData::GetInstance();
    calibration.SetDefaultValue(calibration.GetParam());
    return 0;
}
