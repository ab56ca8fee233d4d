// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// Google Benchmark programs for the removal library, one core, the log going
// to a sink that drops every message (messages are still formatted).
//
//   Process/<scene>       one ProcessRedeyeRemove call on the scene's frame
//                         (the eye boxes are copied back from the drawn frame
//                         before each call; Restore/<scene> times that alone)
//   ProcessTrimmedHeap/.. the same after giving the heap's free memory back to
//                         the system (untimed), so that the working memory is
//                         freshly mapped and its first touch costs page faults,
//                         as with allocators that map every large block anew
//   Stages/<size>/red     one eye through the internals, each piece timed:
//                         the working memory (Init and release), the crop,
//                         stages 1 to 5 and the write-back (counters, in
//                         microseconds per eye)
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_scenes.h"
#include "calibration/calibration_data.h"
#include "detect/redeye_detect.h"
#include "interface/redeye_remove.h"
#include "remove/redeye_remove.h"

namespace {

// Each scene is drawn and checked once, on first use.
BenchScene* GetScene(const std::string& name, std::string& error)
{
    static std::map<std::string, std::unique_ptr<BenchScene>> scenes;
    static std::map<std::string, std::string> errors;
    auto it = scenes.find(name);
    if (it == scenes.end()) {
        auto scene = std::make_unique<BenchScene>(MakeNamedScene(name));
        errors[name] = CheckScene(*scene);
        it = scenes.emplace(name, std::move(scene)).first;
    }
    error = errors[name];
    return it->second.get();
}

void SetCounters(benchmark::State& state, const BenchScene& scene)
{
    const double eyes = static_cast<double>(scene.boxes.size());
    state.counters["eyes"] = eyes;
    state.counters["patch_px"] = scene.patchPixels;
    // Time per patch pixel, in the unit of the benchmark.
    state.counters["per_px"] = benchmark::Counter(static_cast<double>(scene.patchPixels),
                                                  benchmark::Counter::kIsIterationInvariantRate |
                                                      benchmark::Counter::kInvert);
}

void BM_Process(benchmark::State& state, const std::string& name, bool trimHeap)
{
    std::string error;
    BenchScene* scene = GetScene(name, error);
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    // The result every call must reproduce: one checked run, then restored.
    std::vector<uint8_t> expected;
    {
        RedeyeRemove remover;
        (void)remover.SetImage(scene->work.bytes.data(), static_cast<uint32_t>(scene->work.width),
                               static_cast<uint32_t>(scene->work.height), scene->work.pitch, 0);
        (void)remover.SetEyesBox(scene->boxes.data(), static_cast<int32_t>(scene->boxes.size()));
        (void)remover.DoRemove();
        expected = scene->work.bytes;
        RestoreBoxes(*scene);
    }
    SetImageRedeyeRemove(scene->work.bytes.data(), static_cast<uint32_t>(scene->work.width),
                         static_cast<uint32_t>(scene->work.height), scene->work.pitch, 0);
    SetEyesBoxRedeyeRemove(scene->boxes.data(), static_cast<int32_t>(scene->boxes.size()));
    for (auto _ : state) {
        if (trimHeap) {
            state.PauseTiming();
            (void)malloc_trim(0);
            state.ResumeTiming();
        }
        RestoreBoxes(*scene);
        ProcessRedeyeRemove();
        benchmark::ClobberMemory();
    }
    if (scene->work.bytes != expected) {
        state.SkipWithError("the frame differs from the checked run");
    }
    RestoreBoxes(*scene);
    SetCounters(state, *scene);
}

void BM_Restore(benchmark::State& state, const std::string& name)
{
    std::string error;
    BenchScene* scene = GetScene(name, error);
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : state) {
        RestoreBoxes(*scene);
        benchmark::ClobberMemory();
    }
    SetCounters(state, *scene);
}

enum Piece { kMemory, kCrop, kStage1, kStage2, kStage3, kStage4, kStage5, kWriteBack, kPieceNum };

const char* const kPieceNames[kPieceNum] = {
    "memory_us", "crop_us", "stage1_us", "stage2_us", "stage3_us", "stage4_us", "stage5_us", "write_back_us",
};

using Clock = std::chrono::steady_clock;

// One eye piece by piece through the internals: the working memory (Init and
// release), the crop, stages 1 to 5 and the write-back, each timed in every
// iteration and reported as a counter (microseconds per eye); the
// benchmark's own time is their sum (manual time).
void BM_Stages(benchmark::State& state, const std::string& name)
{
    std::string error;
    BenchScene* scene = GetScene(name, error);
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    const RedeyeCalibParam& param = CalibrationData::GetInstance().GetParam();
    RedeyeRemove remover;
    (void)remover.SetImage(scene->work.bytes.data(), static_cast<uint32_t>(scene->work.width),
                           static_cast<uint32_t>(scene->work.height), scene->work.pitch, 0);
    SEyeBox box = scene->boxes[0];
    (void)remover.CheckEyeBox(box);
    for (int k = 0; k < kContourPointNum; ++k) {
        box.eyePositionX[k] -= box.left;
        box.eyePositionY[k] -= box.top;
    }
    const int width = static_cast<int>(box.right - box.left + 1u);
    const int height = static_cast<int>(box.bottom - box.top + 1u);

    double spent[kPieceNum] = {};
    bool failed = false;
    for (auto _ : state) {
        Clock::time_point marks[kPieceNum + 1];
        marks[kMemory] = Clock::now();
        auto* detect = new RedeyeDetect(width, height, box.eyePositionX, box.eyePositionY, param);
        failed |= detect->Init() != 0;
        marks[kCrop] = Clock::now();
        remover.CropImage(scene->work.bytes.data(), scene->work.pitch, detect->m_pEyeYuv, box);
        marks[kStage1] = Clock::now();
        failed |= detect->InitMask() != 1;
        marks[kStage2] = Clock::now();
        failed |= detect->CheckRedEye() != 1;
        marks[kStage3] = Clock::now();
        detect->DetectFlashSpot();
        marks[kStage4] = Clock::now();
        failed |= detect->DetectPupilBall(param.pupilBallThrd) != 1;
        marks[kStage5] = Clock::now();
        detect->CorrectRedEye();
        marks[kWriteBack] = Clock::now();
        remover.FixImage(scene->work.bytes.data(), scene->work.pitch, detect->m_pEyeYuv, box);
        marks[kPieceNum] = Clock::now();
        delete detect;
        const Clock::time_point released = Clock::now();

        double total = 0.0;
        for (int k = 0; k < kPieceNum; ++k) {
            const double seconds = std::chrono::duration<double>(marks[k + 1] - marks[k]).count();
            spent[k] += seconds;
            total += seconds;
        }
        const double release = std::chrono::duration<double>(released - marks[kPieceNum]).count();
        spent[kMemory] += release;
        state.SetIterationTime(total + release);
        RestoreBoxes(*scene);
    }
    if (failed) {
        state.SkipWithError("a stage rejected the eye");
        return;
    }
    const double iterations = static_cast<double>(state.iterations());
    for (int k = 0; k < kPieceNum; ++k) {
        state.counters[kPieceNames[k]] = spent[k] * 1e6 / iterations;
    }
}

void RegisterAll()
{
    const std::vector<std::string> names = BenchSceneNames();
    for (const std::string& name : names) {
        benchmark::RegisterBenchmark(("Process/" + name).c_str(), BM_Process, name, false)
            ->Unit(benchmark::kMicrosecond);
    }
    std::vector<std::string> trimmed;
    for (const EyeSize& size : BenchEyeSizes()) {
        trimmed.push_back(std::string(size.name) + "/red");
    }
    trimmed.push_back("six256x256/red");
    for (const std::string& name : trimmed) {
        benchmark::RegisterBenchmark(("ProcessTrimmedHeap/" + name).c_str(), BM_Process, name, true)
            ->Unit(benchmark::kMicrosecond);
    }
    for (const char* sizeName : {"24x12", "96x48", "256x256"}) {
        const std::string name = std::string(sizeName) + "/red";
        benchmark::RegisterBenchmark(("Stages/" + name).c_str(), BM_Stages, name)
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond);
    }
    for (const std::string& name : names) {
        benchmark::RegisterBenchmark(("Restore/" + name).c_str(), BM_Restore, name)->Unit(benchmark::kMicrosecond);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    InstallNullLogSink();
    unsetenv("VENDOR_CAMERA_REDEYEREMOVE_DEBUG");
    if (CreateRedeyeRemove(REDEYE_DEFAULT_CALIBRATION) != 0) {
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    RegisterAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    DestroyRedeyeRemove();
    return 0;
}
