// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// The scenes the benchmarks and the instruction-count driver run: synthetic
// eyes of fixed box sizes, red (corrected) or not red (a dull grey pupil with
// a faint pink cast, rejected by the red region check), in frames of a given
// size.
#ifndef REDEYE_BENCH_BENCH_SCENES_H
#define REDEYE_BENCH_BENCH_SCENES_H

#include <string>
#include <vector>

#include "interface/redeye_remove.h"
#include "support/frame.h"
#include "support/synthetic_eye.h"

// One eye box size and the pupil drawn into it.
struct EyeSize {
    const char* name;  // "96x48"
    int boxWidth;      // even
    int boxHeight;     // even
    int pupilRadius;
};

// The five box sizes, smallest first.
const std::vector<EyeSize>& BenchEyeSizes();
// The size with this name; aborts on an unknown name.
const EyeSize& BenchEyeSize(const std::string& name);

struct BenchScene {
    std::string name;
    Nv12Frame pristine;  // the frame as drawn
    Nv12Frame work;      // the frame handed to the library; restored with RestoreBoxes
    std::vector<SEyeBox> boxes;
    bool red = true;
    int patchPixels = 0;  // sum of W x H over the eyes

    BenchScene(int width, int height) : pristine(width, height), work(width, height) {}
};

// Draws count eyes of one size (red or not, with a flash highlight) into a
// frame of frameWidth x frameHeight: one eye in the centre, or a grid of three
// columns. Each box is exactly the size's box.
BenchScene MakeScene(const EyeSize& size, bool red, int frameWidth, int frameHeight, int count = 1);

// The named scenes of the benchmark set:
//   "<size>/<red|notred>"             one eye in the smallest frame that takes it (at least 640 x 480)
//   "frame640x480/<red|notred>"       the 96 x 48 eye in a 640 x 480 frame
//   "frame5312x2988/<red|notred>"     the same eye in a 16-megapixel frame
//   "six256x256/<red|notred>"         six 256 x 256 eyes in a 1536 x 1536 frame
std::vector<std::string> BenchSceneNames();
BenchScene MakeNamedScene(const std::string& name);

// Copies the box rows (luma and chroma, only the box's columns) of every eye
// from pristine back into work.
void RestoreBoxes(BenchScene& scene);

// Runs the scene once through a separate removal instance with per-eye
// reports and checks that every red eye is corrected and every other one
// stops at stage 2. Returns an empty string, or what went wrong. Leaves
// scene.work restored.
std::string CheckScene(BenchScene& scene);

// Installs a log sink that takes the messages the default sink would write
// (info and above: they are formatted) and drops them; debug messages are
// skipped before formatting, as the default sink skips them.
void InstallNullLogSink();

#endif
