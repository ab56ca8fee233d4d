// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// Fuzzes the whole C interface. The input's tail chooses up to three frames
// (size, pitch, content), up to three eye record arrays, calibration values
// written straight into the process-wide record, and a sequence of calls to
// the five functions in any order, repeats and calls without an instance
// included; the head bytes are picture content.
//
// Every frame buffer holds exactly the bytes the library's addressing may
// reach (FrameSpan), and every eye array exactly the records it may read, so
// AddressSanitizer reports the first byte touched beyond them. On frames whose
// pitch equals their width the harness also checks that luma never changes
// unless the debug overlay was switched on.
#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "calibration/calibration_data.h"
#include "fuzz_input.h"
#include "interface/redeye_remove.h"
#include "platform/log_sink.h"
#include "remove/frame_span.h"
#include "support/synthetic_eye.h"
#include "synthetic_frame.h"

namespace {

using fuzz::FuzzInput;

// Sizes are capped first, so that one input stays far below a second.
constexpr uint32_t kMaxSide = 512;
constexpr uint64_t kMaxSpan = uint64_t{4} << 20;
constexpr int kMaxFrames = 3;
constexpr int kMaxEyeSets = 3;
constexpr int kMaxEyesDrawn = 6;
constexpr int kMaxCalls = 24;
constexpr int kMaxProcessCalls = 4;
constexpr int kMaxCalibWrites = 16;
constexpr int kBoxFields = 16;
constexpr int kParamCount = static_cast<int>(sizeof(RedeyeCalibParam) / sizeof(int32_t));
constexpr int kTableFirst = 6;  // chromaYcTable follows the three two-component vectors
constexpr int kScalarFirst = kTableFirst + kChromaYcTableSize;
constexpr char kDebugVar[] = "VENDOR_CAMERA_REDEYEREMOVE_DEBUG";

// The calls a sequence is made of.
enum class CallKind : uint8_t {
    Create = 0,
    Destroy,
    SetImage,
    SetEyes,
    Process,
    DebugMode,
    CalibValue,
    NullArgument,
    Count,
};

// REDEYE_FUZZ_TRACE=1 prints what an input decodes to.
bool TraceOn()
{
    static const bool bOn = std::getenv("REDEYE_FUZZ_TRACE") != nullptr;
    return bOn;
}

void Trace(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void Trace(const char* fmt, ...)
{
    if (TraceOn()) {
        va_list args;
        va_start(args, fmt);
        std::vfprintf(stderr, fmt, args);
        va_end(args);
    }
}

struct Frame {
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t pitch = 0;
    bool bNull = false;
    std::unique_ptr<unsigned char[]> data;  // FrameSpan bytes
    uint64_t span = 0;
    std::vector<unsigned char> original;
    std::vector<SyntheticEye> eyes;  // the synthetic eyes drawn into it
};

struct EyeSet {
    int32_t count = 0;
    bool bNull = false;
    std::unique_ptr<SEyeBox[]> boxes;  // exactly the records the library may read
};

int32_t ClampToInt32(int64_t v)
{
    return static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(v, INT32_MIN), INT32_MAX));
}

uint32_t PickSide(FuzzInput& in)
{
    // Beyond the usual sizes: the largest accepted side and refused ones.
    static const uint32_t kSpecial[] = {10000u, 10001u, 0x80000000u, 0xFFFFFFFFu};
    const uint32_t v = in.Pick(0, kMaxSide + 4);
    return v <= kMaxSide ? v : kSpecial[v - kMaxSide - 1];
}

int32_t PickPitch(FuzzInput& in, uint32_t nWidth)
{
    const int64_t w = std::min<int64_t>(nWidth, INT32_MAX);
    switch (in.Byte() % 8) {
        case 0: return ClampToInt32(w);
        case 1: return ClampToInt32(w + in.Pick(1, 1024));
        case 2: return ClampToInt32(w - in.Pick(1, 1024));
        case 3: return 0;
        case 4: return -static_cast<int32_t>(in.Pick(1, 70000));
        case 5: return INT32_MIN + in.Byte();
        case 6: return INT32_MAX - in.Byte();
        default: return in.AnyInt32(ClampToInt32(w));
    }
}

// Position within 0..n-1; an all-zero choice gives the middle.
int PickCentred(FuzzInput& in, uint32_t n)
{
    return static_cast<int>((n / 2 + in.Pick(0, n - 1)) % n);
}

void DrawSynthetic(FuzzInput& in, Frame& f)
{
    const int nEyes = static_cast<int>(in.Pick(1, kMaxEyesDrawn));
    for (int k = 0; k < nEyes; ++k) {
        SyntheticEye e;
        e.centerX = PickCentred(in, f.width);
        e.centerY = PickCentred(in, f.height);
        e.pupilRadius = 2 + static_cast<int>((in.Pick(0, 38) + 8) % 39);
        e.redPupil = !in.Flag();
        e.flash = !in.Flag();
        f.eyes.push_back(e);
    }
    DrawEyesIntoFrame(f.data.get(), f.width, f.height, f.pitch, f.eyes);
}

void FillContent(FuzzInput& in, Frame& f)
{
    if (f.span == 0) {
        return;
    }
    const uint8_t mode = in.Byte() % 4;
    if (mode == 0 || mode == 1) {
        DrawSynthetic(in, f);
        if (mode == 1 && in.HeadSize() > 0) {
            // Noise over part of the picture.
            const uint64_t at = in.Pick(0, 0xFFFFFFFFu) % f.span;
            const uint64_t n = std::min<uint64_t>(in.HeadSize(), f.span - at);
            std::memcpy(f.data.get() + at, in.Head(), static_cast<size_t>(n));
        }
    } else if (mode == 3 || in.HeadSize() == 0) {
        std::memset(f.data.get(), in.Byte(), static_cast<size_t>(f.span));
    } else {
        for (uint64_t at = 0; at < f.span; at += in.HeadSize()) {
            const uint64_t n = std::min<uint64_t>(in.HeadSize(), f.span - at);
            std::memcpy(f.data.get() + at, in.Head(), static_cast<size_t>(n));
        }
    }
}

void MakeFrame(FuzzInput& in, Frame& f)
{
    f.width = PickSide(in);
    f.height = PickSide(in);
    f.pitch = PickPitch(in, f.width);
    f.bNull = in.Byte() % 16 == 15;
    f.span = FrameSpan(f.width, f.height, f.pitch);
    while (f.span > kMaxSpan && f.height > 1) {
        f.height /= 2;
        f.span = FrameSpan(f.width, f.height, f.pitch);
    }
    // A zero-length array still has an address of its own; any access is caught.
    f.data.reset(new unsigned char[static_cast<size_t>(f.span)]);
    FillContent(in, f);
    f.original.assign(f.data.get(), f.data.get() + f.span);
    Trace("frame %ux%u pitch %d span %llu%s, %zu eyes drawn\n", f.width, f.height, f.pitch,
          static_cast<unsigned long long>(f.span), f.bNull ? " (passed as null)" : "", f.eyes.size());
}

uint32_t AnyU32(FuzzInput& in)
{
    switch (in.Byte() % 4) {
        case 0: return in.Pick(0, 600);
        case 1: return in.U32();
        case 2: return 0xFFFFFFFFu - in.Byte();
        default: return 0x80000000u + static_cast<uint32_t>(static_cast<int8_t>(in.Byte()));
    }
}

uint32_t& BoxField(SEyeBox& box, int nField)
{
    if (nField < 4) {
        uint32_t* sides[4] = {&box.left, &box.top, &box.right, &box.bottom};
        return *sides[nField];
    }
    return nField < 10 ? box.eyePositionX[nField - 4] : box.eyePositionY[nField - 10];
}

// A box of at most a quarter of the frame with its points in or next to it.
SEyeBox PlausibleBox(FuzzInput& in, const Frame& ref)
{
    const uint32_t w = std::min<uint32_t>(ref.width, 20000);
    const uint32_t h = std::min<uint32_t>(ref.height, 20000);
    SEyeBox box = {};
    box.left = in.Pick(0, w);
    box.top = in.Pick(0, h);
    const uint32_t bw = in.Pick(0, w / 4 + 2);
    const uint32_t bh = in.Pick(0, h / 4 + 2);
    box.right = box.left + bw;
    box.bottom = box.top + bh;
    for (int k = 0; k < 6; ++k) {
        box.eyePositionX[k] = box.left + in.Pick(0, bw + 1);
        box.eyePositionY[k] = box.top + in.Pick(0, bh + 1);
    }
    return box;
}

void Perturb(FuzzInput& in, SEyeBox& box)
{
    const uint32_t n = in.Pick(0, 3);
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t& field = BoxField(box, static_cast<int>(in.Pick(0, kBoxFields - 1)));
        field += static_cast<uint32_t>(static_cast<int8_t>(in.Byte()));
    }
}

SEyeBox MakeBox(FuzzInput& in, const Frame& ref, int k)
{
    switch (in.Byte() % 4) {
        case 0:
            if (!ref.eyes.empty()) {
                SEyeBox box = EyeBoxFor(ref.eyes[static_cast<size_t>(k) % ref.eyes.size()]);
                Perturb(in, box);
                return box;
            }
            return PlausibleBox(in, ref);
        case 1:
            return PlausibleBox(in, ref);
        case 2: {
            SEyeBox box = {};
            for (int i = 0; i < kBoxFields; ++i) {
                BoxField(box, i) = AnyU32(in);
            }
            return box;
        }
        default: {
            SEyeBox box = PlausibleBox(in, ref);
            Perturb(in, box);
            return box;
        }
    }
}

void MakeEyeSet(FuzzInput& in, const std::vector<Frame>& frames, EyeSet& set)
{
    const Frame& ref = frames[in.Pick(0, static_cast<uint32_t>(frames.size() - 1))];
    const uint8_t c = in.Byte() % 12;
    if (c == 0) {
        set.count = ref.eyes.empty() ? 1 : static_cast<int32_t>(ref.eyes.size());
    } else if (c <= 6) {
        set.count = c;
    } else {
        static const int32_t kOdd[] = {0, 7, -1};
        set.count = c <= 9 ? kOdd[c - 7] : (c == 10 ? INT32_MIN + in.Byte() : INT32_MAX - in.Byte());
    }
    set.bNull = in.Byte() % 16 == 15;
    const int32_t n = (set.count >= 1 && set.count <= 6) ? set.count : 0;
    set.boxes.reset(new SEyeBox[static_cast<size_t>(n)]);
    Trace("eye set of %d%s\n", set.count, set.bNull ? " (passed as null)" : "");
    for (int32_t k = 0; k < n; ++k) {
        set.boxes[k] = MakeBox(in, ref, k);
        const SEyeBox& b = set.boxes[k];
        Trace("  box %u %u %u %u, points", b.left, b.top, b.right, b.bottom);
        for (int i = 0; i < 6; ++i) {
            Trace(" (%u, %u)", b.eyePositionX[i], b.eyePositionY[i]);
        }
        Trace("\n");
    }
}

// The record as an array of its 275 values.
void WriteParam(int nIndex, int32_t nValue)
{
    RedeyeCalibParam& param = CalibrationData::GetInstance().GetParam();
    int32_t values[kParamCount];
    std::memcpy(values, &param, sizeof(values));
    values[nIndex] = nValue;
    std::memcpy(&param, values, sizeof(values));
    Trace("param[%d] = %d\n", nIndex, nValue);
}

int32_t ReadParam(int nIndex)
{
    int32_t values[kParamCount];
    std::memcpy(values, &CalibrationData::GetInstance().GetParam(), sizeof(values));
    return values[nIndex];
}

void WriteCalibration(FuzzInput& in)
{
    const uint8_t flags = in.Byte();
    if ((flags & 1u) != 0) {  // the whole table at once: every luma level
        const int32_t v = in.AnyInt32(ReadParam(kTableFirst));
        for (int i = 0; i < kChromaYcTableSize; ++i) {
            WriteParam(kTableFirst + i, v);
        }
    }
    if ((flags & 2u) != 0) {  // every vector component
        for (int i = 0; i < kTableFirst; ++i) {
            WriteParam(i, in.AnyInt32(ReadParam(i)));
        }
    }
    if ((flags & 4u) != 0) {  // every scalar
        for (int i = kScalarFirst; i < kParamCount; ++i) {
            WriteParam(i, in.AnyInt32(ReadParam(i)));
        }
    }
    const uint32_t n = in.Pick(0, kMaxCalibWrites);
    for (uint32_t i = 0; i < n; ++i) {
        const int nIndex = static_cast<int>(in.Pick(0, kParamCount - 1));
        WriteParam(nIndex, in.AnyInt32(ReadParam(nIndex)));
    }
}

void SetDebugMode(FuzzInput& in, bool& bOverlayUsed)
{
    static const char* const kValues[] = {nullptr, "2", "0", "3", "0x6", "010", "junk", "4294967295"};
    const char* value = kValues[in.Byte() % 8];
    if (value == nullptr) {
        unsetenv(kDebugVar);
        return;
    }
    setenv(kDebugVar, value, 1);
    bOverlayUsed = bOverlayUsed || (std::strtoull(value, nullptr, 0) & 2u) != 0;
}

void Create(FuzzInput& in)
{
    switch (in.Byte() % 4) {
        case 1: (void)CreateRedeyeRemove(nullptr); break;
        case 2: (void)CreateRedeyeRemove("/nonexistent/redeye_calib.xml"); break;
        default: (void)CreateRedeyeRemove(REDEYE_DEFAULT_CALIBRATION); break;
    }
}

void SetImage(const Frame& f)
{
    SetImageRedeyeRemove(f.bNull ? nullptr : f.data.get(), f.width, f.height, f.pitch, 0);
}

void SetEyes(const EyeSet& set)
{
    SetEyesBoxRedeyeRemove(set.bNull ? nullptr : set.boxes.get(), set.count);
}

// The calls, in the order the input gives. Zero calls stand for the usual
// road, with the calibration values written after the file was loaded.
void RunCalls(FuzzInput& in, const std::vector<Frame>& frames, const std::vector<EyeSet>& sets, bool& bOverlayUsed)
{
    const uint32_t nCalls = in.Pick(0, kMaxCalls);
    if (nCalls == 0) {
        (void)CreateRedeyeRemove(REDEYE_DEFAULT_CALIBRATION);
        WriteCalibration(in);
        SetImage(frames[0]);
        SetEyes(sets[0]);
        ProcessRedeyeRemove();
        return;
    }
    WriteCalibration(in);
    int nProcessed = 0;
    for (uint32_t i = 0; i < nCalls; ++i) {
        const CallKind call = static_cast<CallKind>(in.Byte() % static_cast<uint8_t>(CallKind::Count));
        Trace("call %d\n", static_cast<int>(call));
        switch (call) {
            case CallKind::Create: Create(in); break;
            case CallKind::Destroy: DestroyRedeyeRemove(); break;
            case CallKind::SetImage: SetImage(frames[in.Pick(0, static_cast<uint32_t>(frames.size() - 1))]); break;
            case CallKind::SetEyes: SetEyes(sets[in.Pick(0, static_cast<uint32_t>(sets.size() - 1))]); break;
            case CallKind::Process:
                if (nProcessed++ < kMaxProcessCalls) {
                    ProcessRedeyeRemove();
                }
                break;
            case CallKind::DebugMode: SetDebugMode(in, bOverlayUsed); break;
            case CallKind::CalibValue: {
                const int nIndex = static_cast<int>(in.Pick(0, kParamCount - 1));
                WriteParam(nIndex, in.AnyInt32(ReadParam(nIndex)));
                break;
            }
            default:
                if (in.Flag()) {
                    SetImageRedeyeRemove(nullptr, 64, 64, 64, 0);
                } else {
                    SetEyesBoxRedeyeRemove(nullptr, 1);
                }
                break;
        }
    }
}

// Luma is written back unchanged by the correction: on a frame whose pitch
// equals its width (no plane overlaps another) only the overlay changes it.
void CheckLumaUnchanged(const Frame& f)
{
    if (f.span == 0 || f.bNull || static_cast<int64_t>(f.pitch) != static_cast<int64_t>(f.width)) {
        return;
    }
    const size_t lumaBytes = static_cast<size_t>(f.width) * f.height;
    if (std::memcmp(f.data.get(), f.original.data(), lumaBytes) != 0) {
        std::fprintf(stderr, "luma changed in a %ux%u frame without the debug overlay\n", f.width, f.height);
        std::abort();
    }
}

void DiscardLog(void*, LogLevel, const HiLogLabel&, const char*)
{
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The messages are still formatted; REDEYE_FUZZ_LOG=1 shows them.
    if (std::getenv("REDEYE_FUZZ_LOG") == nullptr) {
        SetLogSink(DiscardLog, nullptr);
    }
    unsetenv(kDebugVar);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput in(data, size);
    std::vector<Frame> frames(in.Pick(1, kMaxFrames));
    const uint32_t nSets = in.Pick(1, kMaxEyeSets);
    for (Frame& f : frames) {
        MakeFrame(in, f);
    }
    std::vector<EyeSet> sets(nSets);
    for (EyeSet& set : sets) {
        MakeEyeSet(in, frames, set);
    }
    bool bOverlayUsed = false;
    RunCalls(in, frames, sets, bOverlayUsed);
    Trace("%zu content bytes\n", in.HeadSize());
    for (const Frame& f : frames) {
        if (!TraceOn()) {
            break;
        }
        size_t nChanged = 0;
        for (uint64_t i = 0; i < f.span; ++i) {
            nChanged += f.data[i] != f.original[i] ? 1 : 0;
        }
        Trace("frame %ux%u: %zu bytes changed\n", f.width, f.height, nChanged);
    }
    DestroyRedeyeRemove();

    if (!bOverlayUsed) {
        for (const Frame& f : frames) {
            CheckLumaUnchanged(f);
        }
    }
    unsetenv(kDebugVar);
    CalibrationData& calibration = CalibrationData::GetInstance();
    calibration.SetDefaultValue(calibration.GetParam());
    return 0;
}
