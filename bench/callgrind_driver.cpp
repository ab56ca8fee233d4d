// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// Runs one benchmark scene a given number of times, for instruction counts
// under callgrind (scripts/callgrind-bench.sh).
//
//   redeye_callgrind_driver process <scene> <runs>
//       ProcessRedeyeRemove on the scene's frame; count with
//       --toggle-collect=ProcessRedeyeRemove
//   redeye_callgrind_driver restore <scene> <runs>
//       the same loop as process without the ProcessRedeyeRemove call: what
//       scripts/qemu-insn-bench.sh subtracts from a whole-program count
//   redeye_callgrind_driver stages <scene> <runs>
//       the first eye piece by piece through the internals, inside
//       RunEyePieces; read the inclusive cost of each piece's function
//   redeye_callgrind_driver --scenes            the scene names
//   redeye_callgrind_driver --client-requests   1 when setup can run
//       uninstrumented (valgrind/callgrind.h was found), else 0
//
// The log goes to a sink that drops every message. Setup (drawing the frame)
// runs without instrumentation when valgrind's client requests are available.
#include <cstdio>
#include <cstdlib>
#include <string>

#if defined(__has_include)
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define REDEYE_HAVE_CALLGRIND 1
#endif
#endif
#ifndef REDEYE_HAVE_CALLGRIND
#define REDEYE_HAVE_CALLGRIND 0
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#endif

#include "bench/bench_scenes.h"
#include "calibration/calibration_data.h"
#include "detect/redeye_detect.h"
#include "interface/redeye_remove.h"
#include "remove/redeye_remove.h"

// Outside any namespace and not inlined, so that callgrind names it plainly.
__attribute__((noinline)) int RunEyePieces(RedeyeRemove& remover, BenchScene& scene, const SEyeBox& box)
{
    const RedeyeCalibParam& param = CalibrationData::GetInstance().GetParam();
    const int width = static_cast<int>(box.right - box.left + 1u);
    const int height = static_cast<int>(box.bottom - box.top + 1u);
    auto* detect = new RedeyeDetect(width, height, box.eyePositionX, box.eyePositionY, param);
    int ok = detect->Init() == 0;
    remover.CropImage(scene.work.bytes.data(), scene.work.pitch, detect->m_pEyeYuv, box);
    ok = ok && detect->InitMask() == 1;
    ok = ok && detect->CheckRedEye() == 1;
    if (ok) {
        detect->DetectFlashSpot();
    }
    ok = ok && detect->DetectPupilBall(param.pupilBallThrd) == 1;
    if (ok) {
        detect->CorrectRedEye();
        remover.FixImage(scene.work.bytes.data(), scene.work.pitch, detect->m_pEyeYuv, box);
    }
    delete detect;
    return ok;
}

int main(int argc, char** argv)
{
    if (argc == 2 && std::string(argv[1]) == "--client-requests") {
        // Whether setup can run uninstrumented (--instr-atstart=no).
        std::printf("%d\n", REDEYE_HAVE_CALLGRIND);
        return 0;
    }
    if (argc == 2 && std::string(argv[1]) == "--scenes") {
        for (const std::string& name : BenchSceneNames()) {
            std::printf("%s\n", name.c_str());
        }
        return 0;
    }
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s process|restore|stages <scene> <runs> | --scenes | --client-requests\n", argv[0]);
        return 2;
    }
    const std::string mode = argv[1];
    const int runs = std::atoi(argv[3]);
    InstallNullLogSink();
    unsetenv("VENDOR_CAMERA_REDEYEREMOVE_DEBUG");
    if (CreateRedeyeRemove(REDEYE_DEFAULT_CALIBRATION) != 0) {
        return 1;
    }
    BenchScene scene = MakeNamedScene(argv[2]);
    const std::string error = CheckScene(scene);
    if (!error.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    int failures = 0;
    if (mode == "process" || mode == "restore") {
        const bool process = mode == "process";
        SetImageRedeyeRemove(scene.work.bytes.data(), static_cast<uint32_t>(scene.work.width),
                             static_cast<uint32_t>(scene.work.height), scene.work.pitch, 0);
        SetEyesBoxRedeyeRemove(scene.boxes.data(), static_cast<int32_t>(scene.boxes.size()));
        CALLGRIND_START_INSTRUMENTATION;
        for (int i = 0; i < runs; ++i) {
            RestoreBoxes(scene);
            if (process) {
                ProcessRedeyeRemove();
            }
        }
        CALLGRIND_STOP_INSTRUMENTATION;
    } else if (mode == "stages") {
        RedeyeRemove remover;
        (void)remover.SetImage(scene.work.bytes.data(), static_cast<uint32_t>(scene.work.width),
                               static_cast<uint32_t>(scene.work.height), scene.work.pitch, 0);
        SEyeBox box = scene.boxes[0];
        (void)remover.CheckEyeBox(box);
        for (int k = 0; k < kContourPointNum; ++k) {
            box.eyePositionX[k] -= box.left;
            box.eyePositionY[k] -= box.top;
        }
        CALLGRIND_START_INSTRUMENTATION;
        for (int i = 0; i < runs; ++i) {
            RestoreBoxes(scene);
            failures += RunEyePieces(remover, scene, box) == scene.red ? 0 : 1;
        }
        CALLGRIND_STOP_INSTRUMENTATION;
    } else {
        std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
        return 2;
    }
    DestroyRedeyeRemove();
    std::printf("eyes %zu patch_px %d runs %d\n", scene.boxes.size(), scene.patchPixels, runs);
    return failures == 0 ? 0 : 1;
}
