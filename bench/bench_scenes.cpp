// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
#include "bench/bench_scenes.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/log_sink.h"
#include "remove/redeye_remove.h"

namespace {

// The pupil is as large as the box allows: the generator's eye outline is 3
// pupil radii wide and 1.6 high on each side of the centre.
const std::vector<EyeSize> kEyeSizes = {
    {"24x12", 24, 12, 4}, {"48x24", 48, 24, 7}, {"96x48", 96, 48, 14}, {"160x96", 160, 96, 26},
    {"256x256", 256, 256, 42},
};

constexpr int kMinFrameWidth = 640;
constexpr int kMinFrameHeight = 480;
constexpr int kPhoneFrameWidth = 5312;
constexpr int kPhoneFrameHeight = 2988;
constexpr int kSixEyesFrameSide = 1536;
constexpr int kSixEyes = 6;

// The box of exactly the size's width and height around the eye, with six
// contour points on the eye outline (corners, upper lid, lower lid).
SEyeBox BoxFor(const SyntheticEye& eye, const EyeSize& size)
{
    SEyeBox box = {};
    box.left = static_cast<uint32_t>(eye.centerX - size.boxWidth / 2);
    box.top = static_cast<uint32_t>(eye.centerY - size.boxHeight / 2);
    box.right = box.left + static_cast<uint32_t>(size.boxWidth) - 1u;
    box.bottom = box.top + static_cast<uint32_t>(size.boxHeight) - 1u;
    const int a = 3 * eye.pupilRadius;
    const int lid = static_cast<int>(1.6 * eye.pupilRadius * 0.866);
    const int xs[6] = {eye.centerX - a,     eye.centerX - a / 2, eye.centerX + a / 2,
                       eye.centerX + a,     eye.centerX + a / 2, eye.centerX - a / 2};
    const int ys[6] = {eye.centerY,       eye.centerY - lid, eye.centerY - lid,
                       eye.centerY,       eye.centerY + lid, eye.centerY + lid};
    for (int k = 0; k < 6; ++k) {
        box.eyePositionX[k] = static_cast<uint32_t>(xs[k]);
        box.eyePositionY[k] = static_cast<uint32_t>(ys[k]);
    }
    return box;
}

// A pupil that is not red: the generator's red pupil (R falling from 196
// towards the rim, G 28, B 34) recoloured to a dull grey with a faint pink
// cast that fades towards the rim. Stage 1 still finds a weakly red mask in
// it; stage 2 rejects it (its chroma hardly stands out, and it is too little
// saturated).
constexpr int kRedPupilR = 196;
constexpr int kRedPupilShadeSup = 20;
constexpr uint8_t kRedPupilG = 28;
constexpr uint8_t kRedPupilB = 34;
constexpr int kDullPupilR = 64;
constexpr int kDullPupilShadeDiv = 4;
constexpr uint8_t kDullPupilG = 56;
constexpr uint8_t kDullPupilB = 66;

void DullPupils(RgbImage& image)
{
    for (size_t i = 0; i + 2 < image.pixels.size(); i += 3) {
        uint8_t* p = &image.pixels[i];
        const int shade = kRedPupilR - p[0];
        if (p[1] == kRedPupilG && p[2] == kRedPupilB && shade >= 0 && shade <= kRedPupilShadeSup) {
            p[0] = static_cast<uint8_t>(kDullPupilR - shade / kDullPupilShadeDiv);
            p[1] = kDullPupilG;
            p[2] = kDullPupilB;
        }
    }
}

void NullSink(void*, LogLevel, const HiLogLabel&, const char*)
{
}

}  // namespace

const std::vector<EyeSize>& BenchEyeSizes()
{
    return kEyeSizes;
}

const EyeSize& BenchEyeSize(const std::string& name)
{
    for (const EyeSize& size : kEyeSizes) {
        if (name == size.name) {
            return size;
        }
    }
    std::fprintf(stderr, "unknown eye size %s\n", name.c_str());
    std::abort();
}

BenchScene MakeScene(const EyeSize& size, bool red, int frameWidth, int frameHeight, int count)
{
    BenchScene scene(frameWidth, frameHeight);
    scene.red = red;
    // Every eye is drawn red; the pupils of a scene that is not red are
    // recoloured afterwards.
    std::vector<SyntheticEye> eyes;
    if (count == 1) {
        eyes.push_back({(frameWidth / 2) & ~1, (frameHeight / 2) & ~1, size.pupilRadius, true, true});
    } else {
        // A grid of three columns, as many rows as needed, each cell one box
        // wide and high at least.
        const int columns = 3;
        const int rows = (count + columns - 1) / columns;
        for (int i = 0; i < count; ++i) {
            const int cx = (frameWidth * (2 * (i % columns) + 1) / (2 * columns)) & ~1;
            const int cy = (frameHeight * (2 * (i / columns) + 1) / (2 * rows)) & ~1;
            eyes.push_back({cx, cy, size.pupilRadius, true, true});
        }
    }
    RgbImage image(frameWidth, frameHeight);
    DrawFace(image, eyes);
    if (!red) {
        DullPupils(image);
    }
    RgbToNv12(image, scene.pristine);
    scene.work = scene.pristine;
    for (const SyntheticEye& eye : eyes) {
        scene.boxes.push_back(BoxFor(eye, size));
        scene.patchPixels += size.boxWidth * size.boxHeight;
    }
    return scene;
}

std::vector<std::string> BenchSceneNames()
{
    std::vector<std::string> names;
    for (const char* kind : {"red", "notred"}) {
        for (const EyeSize& size : kEyeSizes) {
            names.push_back(std::string(size.name) + "/" + kind);
        }
    }
    for (const char* kind : {"red", "notred"}) {
        names.push_back(std::string("frame640x480/") + kind);
        names.push_back(std::string("frame5312x2988/") + kind);
    }
    for (const char* kind : {"red", "notred"}) {
        names.push_back(std::string("six256x256/") + kind);
    }
    return names;
}

BenchScene MakeNamedScene(const std::string& name)
{
    const size_t slash = name.find('/');
    const std::string what = name.substr(0, slash);
    const bool red = name.substr(slash + 1) == "red";
    BenchScene scene = [&]() {
        if (what == "frame640x480") {
            return MakeScene(BenchEyeSize("96x48"), red, kMinFrameWidth, kMinFrameHeight);
        }
        if (what == "frame5312x2988") {
            return MakeScene(BenchEyeSize("96x48"), red, kPhoneFrameWidth, kPhoneFrameHeight);
        }
        if (what == "six256x256") {
            return MakeScene(BenchEyeSize("256x256"), red, kSixEyesFrameSide, kSixEyesFrameSide, kSixEyes);
        }
        const EyeSize& size = BenchEyeSize(what);
        // Boxes may be at most a quarter of the frame each way.
        return MakeScene(size, red, std::max(kMinFrameWidth, 4 * size.boxWidth),
                         std::max(kMinFrameHeight, 4 * size.boxHeight));
    }();
    scene.name = name;
    return scene;
}

void RestoreBoxes(BenchScene& scene)
{
    Nv12Frame& to = scene.work;
    const Nv12Frame& from = scene.pristine;
    for (const SEyeBox& box : scene.boxes) {
        const size_t columns = box.right - box.left + 1u;
        for (uint32_t y = box.top; y <= box.bottom; ++y) {
            const size_t o = from.LumaOffset(static_cast<int>(box.left), static_cast<int>(y));
            std::memcpy(&to.bytes[o], &from.bytes[o], columns);
        }
        const uint32_t firstPair = box.left & ~1u;
        const size_t pairBytes = (box.right | 1u) - firstPair + 1u;
        for (uint32_t y = box.top & ~1u; y <= box.bottom; y += 2) {
            const size_t o = from.ChromaOffset(static_cast<int>(firstPair), static_cast<int>(y));
            std::memcpy(&to.bytes[o], &from.bytes[o], pairBytes);
        }
    }
}

std::string CheckScene(BenchScene& scene)
{
    RestoreBoxes(scene);
    std::vector<EyeReport> reports(scene.boxes.size());
    RedeyeRemove remover;
    if (remover.SetImage(scene.work.bytes.data(), static_cast<uint32_t>(scene.work.width),
                         static_cast<uint32_t>(scene.work.height), scene.work.pitch, 0) != 0 ||
        remover.SetEyesBox(scene.boxes.data(), static_cast<int32_t>(scene.boxes.size())) != 0 ||
        remover.DoRemove(reports.data()) != 0) {
        return scene.name + ": the removal instance refused the scene";
    }
    const bool changed = scene.work.bytes != scene.pristine.bytes;
    RestoreBoxes(scene);
    if (scene.work.bytes != scene.pristine.bytes) {
        return scene.name + ": restoring the boxes does not restore the frame";
    }
    for (size_t i = 0; i < reports.size(); ++i) {
        const EyeReport& report = reports[i];
        const bool ok = scene.red ? report.outcome == EyeOutcome::Corrected
                                  : (report.outcome == EyeOutcome::StoppedAtStage && report.nStage == 2);
        if (!ok) {
            return scene.name + ": eye " + std::to_string(i) + " outcome " +
                   std::to_string(static_cast<int>(report.outcome)) + " stage " + std::to_string(report.nStage);
        }
    }
    if (changed != scene.red) {
        return scene.name + (scene.red ? ": the frame is unchanged" : ": an eye that is not red changed the frame");
    }
    return "";
}

void InstallNullLogSink()
{
    SetLogSink(&NullSink, nullptr, LogLevel::Info);
}
