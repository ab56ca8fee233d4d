// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// What processing promises about the caller's frame, checked over many
// generated frames: real red and dark eyes at random places and sizes, random
// pitches (equal to, above and below the width), and noise frames with random
// boxes. Each frame buffer holds exactly the bytes the library may address,
// between guard areas.
//
// - Only the bytes that a corrected eye's write-back may write can change: the
//   luma of its evened box without the last column and row, and the chroma
//   pairs of the 2 x 2 blocks whose top-left pixel lies there. Everything else,
//   the guard areas included, keeps its value.
// - Luma keeps its value. (With a pitch other than the width the chroma plane,
//   which starts at width x height, shares bytes with luma rows; those shared
//   bytes change as chroma, and are the only luma bytes that may.)
// - An eye that is not corrected leaves the frame byte-identical.
// - The debug overlay is the one exception: it writes luma inside each
//   processed box, and the chroma pair of every pixel it draws; with an odd
//   left (or top) that pair is shared with the column (row) just outside the
//   box, which therefore changes too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "calibration/calibration_data.h"
#include "remove/frame_span.h"
#include "remove/redeye_remove.h"
#include "support/frame.h"
#include "support/log_capture.h"
#include "support/synthetic_eye.h"

namespace {

constexpr size_t kGuardBytes = 64;
constexpr uint8_t kGuardValue = 0xA5;
constexpr int kSceneCount = 120;
constexpr char kDebugVar[] = "VENDOR_CAMERA_REDEYEREMOVE_DEBUG";

// xorshift64*: the same scenes on every machine.
class Rng {
public:
    explicit Rng(uint64_t seed) : m_state(seed * 0x9E3779B97F4A7C15ull + 1) {}
    uint32_t Next()
    {
        m_state ^= m_state >> 12;
        m_state ^= m_state << 25;
        m_state ^= m_state >> 27;
        return static_cast<uint32_t>((m_state * 0x2545F4914F6CDD1Dull) >> 32);
    }
    int Range(int lo, int hi) { return lo + static_cast<int>(Next() % static_cast<uint32_t>(hi - lo + 1)); }
    bool Chance(int percent) { return Range(1, 100) <= percent; }

private:
    uint64_t m_state;
};

// A frame of FrameSpan bytes between two guard areas, with the library's
// addressing: luma at y * pitch + x, chroma plane at min(width, pitch) * height.
struct GuardedFrame {
    GuardedFrame(int w, int h, int p)
        : width(w), height(h), pitch(p), span(static_cast<size_t>(FrameSpan(w, h, p))),
          storage(kGuardBytes + span + kGuardBytes, kGuardValue)
    {
    }
    uint8_t* Data() { return storage.data() + kGuardBytes; }
    const uint8_t* Data() const { return storage.data() + kGuardBytes; }
    size_t LumaOffset(int x, int y) const { return static_cast<size_t>(y) * pitch + x; }
    size_t ChromaOffset(int x, int y) const
    {
        return static_cast<size_t>(std::min(width, pitch)) * height + static_cast<size_t>(y / 2) * pitch + (x & ~1);
    }

    int width;
    int height;
    int pitch;
    size_t span;
    std::vector<uint8_t> storage;
};

void DrawScene(GuardedFrame& frame, const std::vector<SyntheticEye>& eyes)
{
    RgbImage image(frame.width, frame.height);
    DrawFace(image, eyes);
    Nv12Frame packed(frame.width, frame.height);
    RgbToNv12(image, packed);
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            frame.Data()[frame.LumaOffset(x, y)] = packed.Y(x, y);
        }
    }
    for (int y = 0; y < frame.height; y += 2) {
        for (int x = 0; x < frame.width; x += 2) {
            frame.Data()[frame.ChromaOffset(x, y)] = packed.Cb(x, y);
            frame.Data()[frame.ChromaOffset(x, y) + 1] = packed.Cr(x, y);
        }
    }
}

struct Scene {
    int width;
    int height;
    int pitch;
    bool noise;
    std::vector<SyntheticEye> eyes;
    std::vector<SEyeBox> boxes;
};

// A box at a random place with its points inside; it may leave the frame.
SEyeBox RandomBox(Rng& rng, int w, int h)
{
    const int left = rng.Range(-4, w);
    const int top = rng.Range(-4, h);
    const int bw = rng.Range(2, std::max(2, w / 4));
    const int bh = rng.Range(2, std::max(2, h / 4));
    SEyeBox box = MakeEyeBox(static_cast<uint32_t>(left), static_cast<uint32_t>(top),
                             static_cast<uint32_t>(left + bw), static_cast<uint32_t>(top + bh));
    return box;
}

Scene MakeScene(int nIndex)
{
    Rng rng(static_cast<uint64_t>(nIndex) + 1);
    Scene s;
    s.width = rng.Range(48, 400);
    s.height = rng.Range(40, 300);
    switch (rng.Range(0, 3)) {
        case 0: s.pitch = s.width; break;
        case 1: s.pitch = s.width + rng.Range(1, 33); break;
        case 2: s.pitch = s.width - rng.Range(1, s.width / 3); break;
        default: s.pitch = s.width + 64; break;
    }
    s.noise = rng.Chance(20);
    const int nEyes = rng.Range(1, 6);
    for (int k = 0; k < nEyes; ++k) {
        if (s.noise) {
            s.boxes.push_back(RandomBox(rng, s.width, s.height));
            continue;
        }
        // Mostly radii whose box fits a quarter of the frame; now and then one too big.
        const int fit = std::min((s.width / 4 - 5) / 6, (s.height / 4 - 5) * 10 / 32);
        const int maxRadius = rng.Chance(15) ? 20 : std::max(3, fit);
        SyntheticEye e;
        e.centerX = rng.Range(0, s.width - 1);
        e.centerY = rng.Range(0, s.height - 1);
        e.pupilRadius = rng.Range(3, maxRadius);
        e.redPupil = rng.Chance(80);
        e.flash = rng.Chance(50);
        s.eyes.push_back(e);
        SEyeBox box = EyeBoxFor(e);
        // Shift the box a little now and then, so that its corner parity varies.
        if (rng.Chance(30)) {
            const uint32_t dx = static_cast<uint32_t>(rng.Range(-1, 1));
            const uint32_t dy = static_cast<uint32_t>(rng.Range(-1, 1));
            box.left += dx;
            box.right += dx;
            box.top += dy;
            box.bottom += dy;
        }
        s.boxes.push_back(box);
    }
    return s;
}

GuardedFrame Render(const Scene& s)
{
    GuardedFrame frame(s.width, s.height, s.pitch);
    if (s.noise) {
        Rng rng(static_cast<uint64_t>(s.width) * 7919u + static_cast<uint64_t>(s.height));
        for (size_t i = 0; i < frame.span; ++i) {
            frame.Data()[i] = static_cast<uint8_t>(rng.Next());
        }
    } else {
        DrawScene(frame, s.eyes);
    }
    return frame;
}

// Runs the removal driver over the frame and reports what became of each eye.
std::vector<EyeReport> Process(GuardedFrame& frame, const std::vector<SEyeBox>& boxes)
{
    RedeyeRemove remover;
    std::vector<EyeReport> reports(boxes.size());
    EXPECT_EQ(remover.SetImage(frame.Data(), static_cast<uint32_t>(frame.width), static_cast<uint32_t>(frame.height),
                               frame.pitch, 0),
              0);
    EXPECT_EQ(remover.SetEyesBox(boxes.data(), static_cast<int32_t>(boxes.size())), 0);
    EXPECT_EQ(remover.DoRemove(reports.data()), 0);
    return reports;
}

// Marks of the bytes processing may write.
struct WriteMarks {
    explicit WriteMarks(size_t span) : any(span, false), chroma(span, false) {}
    std::vector<bool> any;
    std::vector<bool> chroma;

    void Chroma(size_t offset)
    {
        for (size_t o : {offset, offset + 1}) {
            any[o] = true;
            chroma[o] = true;
        }
    }
};

// The drawn area of a processed box: columns left .. right - 1 and rows
// top .. bottom - 1, within the frame (the width limited to the pitch).
template <typename Fn>
void ForDrawnArea(const GuardedFrame& frame, const SEyeBox& box, Fn fn)
{
    const int colEnd = std::min(static_cast<int>(box.right), std::min(frame.width, frame.pitch));
    const int rowEnd = std::min(static_cast<int>(box.bottom), frame.height);
    for (int y = static_cast<int>(box.top); y < rowEnd; ++y) {
        for (int x = static_cast<int>(box.left); x < colEnd; ++x) {
            fn(x, y);
        }
    }
}

// The write-back of a corrected eye: luma of the drawn area, and the chroma
// pairs of the blocks whose top-left pixel lies in it.
void MarkWriteBack(const GuardedFrame& frame, const SEyeBox& box, WriteMarks& marks)
{
    ForDrawnArea(frame, box, [&](int x, int y) {
        marks.any[frame.LumaOffset(x, y)] = true;
        if ((x & 1) == 0 && (y & 1) == 0) {
            marks.Chroma(frame.ChromaOffset(x, y));
        }
    });
}

// The overlay: luma of the drawn area, and the chroma pair of every pixel in
// it, which for an odd left or top is the pair of the block it shares with the
// column or row just outside the box.
void MarkOverlay(const GuardedFrame& frame, const SEyeBox& box, WriteMarks& marks)
{
    ForDrawnArea(frame, box, [&](int x, int y) {
        marks.any[frame.LumaOffset(x, y)] = true;
        marks.Chroma(frame.ChromaOffset(x, y));
    });
}

bool DetectorRan(const EyeReport& r)
{
    return r.outcome == EyeOutcome::Corrected || r.outcome == EyeOutcome::StoppedAtStage;
}

// Every byte outside the marks is as it was, and so is every guard byte.
void ExpectOnlyMarkedBytesChanged(const GuardedFrame& before, const GuardedFrame& after, const WriteMarks& marks,
                                  bool bLumaFixed, const char* scene)
{
    for (size_t i = 0; i < kGuardBytes; ++i) {
        ASSERT_EQ(after.storage[i], kGuardValue) << scene << ": guard byte " << i << " before the frame";
        ASSERT_EQ(after.storage[kGuardBytes + after.span + i], kGuardValue)
            << scene << ": guard byte " << i << " after the frame";
    }
    for (size_t i = 0; i < after.span; ++i) {
        if (!marks.any[i]) {
            ASSERT_EQ(before.Data()[i], after.Data()[i]) << scene << ": byte " << i << " changed";
        }
    }
    if (!bLumaFixed) {
        return;
    }
    for (int y = 0; y < after.height; ++y) {
        for (int x = 0; x < after.width; ++x) {
            const size_t o = after.LumaOffset(x, y);
            if (!marks.chroma[o]) {
                ASSERT_EQ(before.Data()[o], after.Data()[o]) << scene << ": luma of " << x << "," << y << " changed";
            }
        }
    }
}

std::string Describe(int nIndex, const Scene& s)
{
    return "scene " + std::to_string(nIndex) + " (" + std::to_string(s.width) + "x" + std::to_string(s.height) +
           ", pitch " + std::to_string(s.pitch) + (s.noise ? ", noise" : "") + ")";
}

class FrameGuaranteeTest : public testing::Test {
protected:
    void SetUp() override
    {
        unsetenv(kDebugVar);
        CalibrationData& cal = CalibrationData::GetInstance();
        cal.SetDefaultValue(cal.GetParam());
    }
    void TearDown() override { unsetenv(kDebugVar); }
    LogCapture log;
};

}  // namespace

TEST_F(FrameGuaranteeTest, OnlyTheWriteBackOfCorrectedEyesChangesBytes)
{
    int nCorrected = 0;
    int nOther = 0;
    for (int i = 0; i < kSceneCount; ++i) {
        const Scene s = MakeScene(i);
        const GuardedFrame before = Render(s);
        GuardedFrame after = before;
        const std::vector<EyeReport> reports = Process(after, s.boxes);
        WriteMarks marks(after.span);
        for (const EyeReport& r : reports) {
            if (r.outcome == EyeOutcome::Corrected) {
                MarkWriteBack(after, r.eyeBox, marks);
                ++nCorrected;
            } else {
                ++nOther;
            }
        }
        const std::string scene = Describe(i, s);
        ExpectOnlyMarkedBytesChanged(before, after, marks, true, scene.c_str());
        if (HasFatalFailure()) {
            return;
        }
    }
    // The scenes must exercise both outcomes for the checks to mean anything.
    EXPECT_GT(nCorrected, 40);
    EXPECT_GT(nOther, 40);
}

TEST_F(FrameGuaranteeTest, AnEyeThatIsNotCorrectedLeavesTheFrameByteIdentical)
{
    int nChecked = 0;
    for (int i = 0; i < kSceneCount; ++i) {
        const Scene s = MakeScene(i);
        const GuardedFrame before = Render(s);
        for (const SEyeBox& box : s.boxes) {
            GuardedFrame after = before;
            const std::vector<EyeReport> reports = Process(after, {box});
            if (reports[0].outcome == EyeOutcome::Corrected) {
                continue;
            }
            ++nChecked;
            ASSERT_EQ(before.storage, after.storage)
                << Describe(i, s) << ": eye " << box.left << "," << box.top << " ended as "
                << static_cast<int>(reports[0].outcome) << " at stage " << reports[0].nStage;
        }
    }
    EXPECT_GT(nChecked, 40);
}

TEST_F(FrameGuaranteeTest, TheOverlayDrawsOnlyInsideProcessedBoxesAndTheirSharedChroma)
{
    setenv(kDebugVar, "2", 1);
    for (int i = 0; i < kSceneCount; i += 3) {
        const Scene s = MakeScene(i);
        const GuardedFrame before = Render(s);
        GuardedFrame after = before;
        const std::vector<EyeReport> reports = Process(after, s.boxes);
        WriteMarks marks(after.span);
        for (const EyeReport& r : reports) {
            if (r.outcome == EyeOutcome::Corrected) {
                MarkWriteBack(after, r.eyeBox, marks);
            }
            if (DetectorRan(r)) {
                MarkOverlay(after, r.eyeBox, marks);
            }
        }
        const std::string scene = Describe(i, s);
        ExpectOnlyMarkedBytesChanged(before, after, marks, false, scene.c_str());
        if (HasFatalFailure()) {
            return;
        }
    }
}

TEST_F(FrameGuaranteeTest, TheOverlayOfAnOddBoxWritesTheChromaJustOutsideIt)
{
    // A dark eye (not corrected) whose box starts at an odd column and row.
    const SyntheticEye eye = {161, 121, 8, false, false};
    SEyeBox box = EyeBoxFor(eye);
    box.left |= 1u;
    box.top |= 1u;
    const GuardedFrame before = [&] {
        GuardedFrame f(320, 240, 320);
        DrawScene(f, {eye});
        return f;
    }();
    setenv(kDebugVar, "2", 1);
    GuardedFrame after = before;
    const std::vector<EyeReport> reports = Process(after, {box});
    ASSERT_TRUE(DetectorRan(reports[0]));
    ASSERT_NE(reports[0].outcome, EyeOutcome::Corrected);

    // Pixel (left, top) is on the outline; its pair belongs to the block at
    // (left - 1, top - 1), outside the box, and turns neutral.
    const int left = static_cast<int>(box.left);
    const int top = static_cast<int>(box.top);
    const size_t pair = after.ChromaOffset(left - 1, top - 1);
    ASSERT_NE(before.Data()[pair + 1], 128);
    EXPECT_EQ(after.Data()[pair], 128);
    EXPECT_EQ(after.Data()[pair + 1], 128);
    // Luma of that outside column and row is untouched.
    EXPECT_EQ(after.Data()[after.LumaOffset(left - 1, top)], before.Data()[before.LumaOffset(left - 1, top)]);
    EXPECT_EQ(after.Data()[after.LumaOffset(left, top - 1)], before.Data()[before.LumaOffset(left, top - 1)]);
}
