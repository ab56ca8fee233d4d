// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// Writes the seed corpora of the fuzz targets:
//   fuzz_make_corpus <fuzz dir>   writes <fuzz dir>/corpus/<target>/*
// calib_fuzzer seeds are calibration files; api_fuzzer seeds are built with
// FuzzInputWriter, choice by choice in the order api_fuzzer.cpp reads them;
// in a build with the tool, eyes_fuzzer and picture_fuzzer seeds are eyes
// files, --eye values and small pictures (tool_seeds.cpp).
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "calibration/calibration_data.h"
#include "fuzz_input.h"
#if defined(REDEYE_HAVE_TOOL)
#include "tool_seeds.h"
#endif

namespace {

namespace fs = std::filesystem;
using fuzz::FuzzInputWriter;

bool WriteFile(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    return static_cast<bool>(out);
}

// ---- calib_fuzzer: calibration files ----

std::string Join(const int32_t* values, int n)
{
    std::ostringstream s;
    for (int i = 0; i < n; ++i) {
        s << (i == 0 ? "" : ",") << values[i];
    }
    return s.str();
}

std::string CalibrationXml(const RedeyeCalibParam& p)
{
    std::ostringstream s;
    s << "<?xml version=\"1.0\"?>\n<RedEyeRemoveConfig>\n<RedeyeDetect>\n"
      << "<ChromaVector1>" << Join(p.chromaVector1, 2) << "</ChromaVector1>\n"
      << "<ChromaVector2>" << Join(p.chromaVector2, 2) << "</ChromaVector2>\n"
      << "<ChromaVector3>" << Join(p.chromaVector3, 2) << "</ChromaVector3>\n"
      << "<ChromaYcTable>" << Join(p.chromaYcTable, kChromaYcTableSize) << "</ChromaYcTable>\n"
      << "<PupilBallThrd>" << p.pupilBallThrd << "</PupilBallThrd>\n"
      << "<MaxINF>" << p.maxINF << "</MaxINF>\n"
      << "<MaxSUP>" << p.maxSUP << "</MaxSUP>\n"
      << "<SaturationINF>" << p.saturationINF << "</SaturationINF>\n"
      << "<HueINF>" << p.hueINF << "</HueINF>\n"
      << "<HueSUP>" << p.hueSUP << "</HueSUP>\n"
      << "<MeanGapINF>" << p.meanGapINF << "</MeanGapINF>\n"
      << "<SizeRatio>" << p.sizeRatio << "</SizeRatio>\n"
      << "<MinArea>" << p.minArea << "</MinArea>\n"
      << "<MarginMinRatio>" << p.marginMinRatio << "</MarginMinRatio>\n"
      << "<MarginMaxRatio>" << p.marginMaxRatio << "</MarginMaxRatio>\n"
      << "<OpenSelThrd>" << p.openSelThrd << "</OpenSelThrd>\n"
      << "<CloseSelThrd>" << p.closeSelThrd << "</CloseSelThrd>\n"
      << "</RedeyeDetect>\n</RedEyeRemoveConfig>\n";
    return s.str();
}

RedeyeCalibParam Defaults()
{
    RedeyeCalibParam p;
    CalibrationData().SetDefaultValue(p);
    return p;
}

RedeyeCalibParam AllValues(int32_t v)
{
    RedeyeCalibParam p;
    int32_t* values = reinterpret_cast<int32_t*>(&p);
    for (size_t i = 0; i < sizeof(p) / sizeof(int32_t); ++i) {
        values[i] = v;
    }
    return p;
}

bool WriteCalibSeeds(const fs::path& dir)
{
    bool ok = true;
    ok = WriteFile(dir / "defaults.xml", CalibrationXml(Defaults())) && ok;
    ok = WriteFile(dir / "all_int_max.xml", CalibrationXml(AllValues(INT32_MAX))) && ok;
    ok = WriteFile(dir / "all_int_min.xml", CalibrationXml(AllValues(INT32_MIN))) && ok;
    ok = WriteFile(dir / "all_zero.xml", CalibrationXml(AllValues(0))) && ok;
    RedeyeCalibParam p = Defaults();
    p.openSelThrd = INT32_MAX;
    p.closeSelThrd = INT32_MAX;
    ok = WriteFile(dir / "windows_int_max.xml", CalibrationXml(p)) && ok;
    p = Defaults();
    p.chromaVector2[0] = INT32_MIN;
    p.chromaVector2[1] = INT32_MAX;
    p.chromaYcTable[30] = INT32_MAX;
    ok = WriteFile(dir / "redness_extremes.xml", CalibrationXml(p)) && ok;
    // Malformed pieces: separators, trailing text, out-of-range numbers,
    // empty and missing elements, a comment before RedeyeDetect.
    ok = WriteFile(dir / "malformed_values.xml",
                   "<RedEyeRemoveConfig><!-- tuning --><RedeyeDetect>"
                   "<ChromaVector1> -2 , 5 </ChromaVector1><ChromaVector2>7;9</ChromaVector2>"
                   "<ChromaVector3>x</ChromaVector3><ChromaYcTable>1 2 3 99999999999 4</ChromaYcTable>"
                   "<MinArea>20abc</MinArea><MaxINF></MaxINF><HueINF>abc</HueINF>"
                   "<SizeRatio>-99999999999</SizeRatio><OpenSelThrd>2147483648</OpenSelThrd>"
                   "</RedeyeDetect></RedEyeRemoveConfig>") &&
         ok;
    ok = WriteFile(dir / "wrong_root.xml", "<Config><RedeyeDetect><MinArea>1</MinArea></RedeyeDetect></Config>") && ok;
    ok = WriteFile(dir / "other_element_first.xml",
                   "<RedEyeRemoveConfig><Other/><RedeyeDetect><MinArea>1</MinArea></RedeyeDetect>"
                   "</RedEyeRemoveConfig>") &&
         ok;
    ok = WriteFile(dir / "truncated.xml", "<RedEyeRemoveConfig><RedeyeDetect><MinArea>1</Mi") && ok;
    return ok;
}

// ---- api_fuzzer: structured inputs ----

// Mirrors of the api_fuzzer's choices.
void Side(FuzzInputWriter& w, uint32_t v)
{
    w.Pick(0, 516, v);
}
constexpr uint32_t kSide10000 = 513;
constexpr uint32_t kSide10001 = 514;

enum PitchMode : uint8_t { kPitchWidth = 0, kPitchWider, kPitchNarrower, kPitchZero, kPitchNegative };

void Pitch(FuzzInputWriter& w, PitchMode mode, uint32_t amount = 0)
{
    w.Byte(mode);
    if (mode == kPitchWider || mode == kPitchNarrower) {
        w.Pick(1, 1024, amount);
    } else if (mode == kPitchNegative) {
        w.Pick(1, 70000, amount);
    }
}

struct Eye {
    uint32_t x;
    uint32_t y;
    uint32_t radius;
    bool red;
    bool flash;
};

// A synthetic frame (content mode 0) with the given eyes.
void SyntheticFrame(FuzzInputWriter& w, uint32_t width, uint32_t height, PitchMode mode, uint32_t amount,
                    const std::vector<Eye>& eyes)
{
    Side(w, width);
    Side(w, height);
    Pitch(w, mode, amount);
    w.Byte(0);  // not null
    w.Byte(0);  // synthetic content
    w.Pick(1, 6, static_cast<uint32_t>(eyes.size()));
    for (const Eye& e : eyes) {
        w.Pick(0, width - 1, (e.x + width - width / 2) % width);
        w.Pick(0, height - 1, (e.y + height - height / 2) % height);
        w.Pick(0, 38, (e.radius + 39 - 10) % 39);
        w.Flag(!e.red);
        w.Flag(!e.flash);
    }
}

// A frame of the content bytes repeated (content mode 2). A frame the library
// refuses has no bytes, and no content choice is read for it.
void BytesFrame(FuzzInputWriter& w, uint32_t widthChoice, uint32_t heightChoice, PitchMode mode, uint32_t amount = 0,
                bool bRefused = false)
{
    Side(w, widthChoice);
    Side(w, heightChoice);
    Pitch(w, mode, amount);
    w.Byte(0);
    if (!bRefused) {
        w.Byte(2);
    }
}

// An eye set over frame nRef whose records all follow the frame's synthetic
// eyes (count choice 0), or a given count choice with raw records.
void EyesOfFrame(FuzzInputWriter& w, uint32_t nFrames, uint32_t nRef, uint32_t nRecords)
{
    w.Pick(0, nFrames - 1, nRef);
    w.Byte(0);  // as many as the frame's eyes
    w.Byte(0);  // not null
    for (uint32_t k = 0; k < nRecords; ++k) {
        w.Byte(0);          // box of the synthetic eye
        w.Pick(0, 3, 0);    // no perturbation
    }
}

void EyeCount(FuzzInputWriter& w, uint32_t nFrames, uint8_t nCountChoice)
{
    w.Pick(0, nFrames - 1, 0);
    w.Byte(nCountChoice);
    if (nCountChoice == 10 || nCountChoice == 11) {
        w.Byte(0);
    }
    w.Byte(0);
}

void RawBox(FuzzInputWriter& w, const uint32_t (&fields)[16])
{
    w.Byte(2);
    for (uint32_t v : fields) {
        w.Byte(1);
        w.U32(v);
    }
}

void NoCalibration(FuzzInputWriter& w)
{
    w.Byte(0);
    w.Pick(0, 16, 0);
}

enum Call : uint8_t { kCreate = 0, kDestroy, kSetImage, kSetEyes, kProcess, kDebugMode, kCalibValue, kNullArgument };

void Calls(FuzzInputWriter& w, uint32_t n)
{
    w.Pick(0, 24, n);
}

bool WriteApiSeeds(const fs::path& dir)
{
    bool ok = true;
    const std::vector<uint8_t> noise = {17, 200, 3, 99, 128, 128, 250, 1, 64, 180, 33, 7};
    auto save = [&](const char* name, const FuzzInputWriter& w, const std::vector<uint8_t>& content) {
        const std::vector<uint8_t> bytes = w.Finish(content);
        ok = WriteFile(dir / name, std::string(bytes.begin(), bytes.end())) && ok;
    };

    {  // The usual road: two red eyes, default calibration.
        FuzzInputWriter w;
        w.Pick(1, 3, 1);
        w.Pick(1, 3, 1);
        SyntheticFrame(w, 320, 240, kPitchWidth, 0, {{100, 120, 9, true, true}, {220, 121, 7, true, false}});
        EyesOfFrame(w, 1, 0, 2);
        Calls(w, 0);
        NoCalibration(w);
        save("two_red_eyes.bin", w, {});
    }
    {  // A wider pitch, the overlay on, processing twice.
        FuzzInputWriter w;
        w.Pick(1, 3, 1);
        w.Pick(1, 3, 1);
        SyntheticFrame(w, 256, 200, kPitchWider, 37, {{101, 99, 8, true, true}});
        EyesOfFrame(w, 1, 0, 1);
        Calls(w, 7);
        NoCalibration(w);
        w.Byte(kCreate);
        w.Byte(0);
        w.Byte(kSetImage);
        w.Pick(0, 0, 0);
        w.Byte(kSetEyes);
        w.Pick(0, 0, 0);
        w.Byte(kDebugMode);
        w.Byte(1);  // "2"
        w.Byte(kProcess);
        w.Byte(kProcess);
        w.Byte(kDestroy);
        save("overlay_wide_pitch.bin", w, {});
    }
    {  // A pitch below the width: the width is limited to the pitch.
        FuzzInputWriter w;
        w.Pick(1, 3, 1);
        w.Pick(1, 3, 1);
        SyntheticFrame(w, 300, 200, kPitchNarrower, 20, {{150, 100, 9, true, true}});
        EyesOfFrame(w, 1, 0, 1);
        Calls(w, 0);
        NoCalibration(w);
        save("narrow_pitch.bin", w, {});
    }
    {  // Every scalar, vector and table entry at an edge, on the usual road.
        for (int32_t v : {INT32_MAX, INT32_MIN, 0}) {
            FuzzInputWriter w;
            w.Pick(1, 3, 1);
            w.Pick(1, 3, 1);
            SyntheticFrame(w, 320, 240, kPitchWidth, 0, {{100, 120, 9, true, true}, {220, 121, 7, true, false}});
            EyesOfFrame(w, 1, 0, 2);
            Calls(w, 0);
            w.Byte(7);  // table, vectors and scalars
            w.Int32(v);
            for (int i = 0; i < 6 + 13; ++i) {
                w.Int32(v);
            }
            w.Pick(0, 16, 0);
            const std::string name = "calibration_all_" + std::to_string(v) + ".bin";
            save(name.c_str(), w, {});
        }
    }
    {  // Eye counts outside 1..6 and calls before there is an instance.
        FuzzInputWriter w;
        w.Pick(1, 3, 1);
        w.Pick(1, 3, 3);
        SyntheticFrame(w, 320, 240, kPitchWidth, 0, {{160, 120, 10, true, true}});
        EyeCount(w, 1, 7);   // 0
        EyeCount(w, 1, 8);   // 7
        EyeCount(w, 1, 9);   // -1
        Calls(w, 9);
        NoCalibration(w);
        w.Byte(kProcess);
        w.Byte(kSetImage);
        w.Pick(0, 0, 0);
        w.Byte(kDestroy);
        w.Byte(kCreate);
        w.Byte(2);  // a file that does not exist
        for (uint8_t set = 0; set < 3; ++set) {
            w.Byte(kSetEyes);
            w.Pick(0, 2, set);
        }
        w.Byte(kSetImage);
        w.Pick(0, 0, 0);
        w.Byte(kProcess);
        save("odd_eye_counts.bin", w, {});
    }
    {  // Records with extreme coordinates over a noise frame.
        FuzzInputWriter w;
        w.Pick(1, 3, 1);
        w.Pick(1, 3, 1);
        BytesFrame(w, 400, 300, kPitchWidth);
        w.Pick(0, 0, 0);
        w.Byte(3);  // three records
        w.Byte(0);
        RawBox(w, {0xFFFFFFFFu, 0, 10, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
        RawBox(w, {10, 10, 0xFFFFFFFFu, 0x80000000u, 10, 11, 12, 13, 14, 15, 10, 11, 12, 13, 14, 15});
        RawBox(w, {20, 20, 60, 50, 0xFFFFFFFFu, 21, 22, 23, 24, 25, 21, 22, 23, 24, 25, 0x80000000u});
        Calls(w, 0);
        NoCalibration(w);
        save("extreme_boxes.bin", w, noise);
    }
    {  // Sizes at and beyond the limit, a zero size, a negative and a zero pitch.
        FuzzInputWriter w;
        w.Pick(1, 3, 3);
        w.Pick(1, 3, 1);
        BytesFrame(w, kSide10000, 40, kPitchWidth);
        BytesFrame(w, kSide10001, 8, kPitchWidth, 0, true);
        BytesFrame(w, 0, 100, kPitchNegative, 640, true);
        w.Pick(0, 2, 0);
        w.Byte(1);
        w.Byte(0);
        w.Byte(1);  // a plausible box
        w.Pick(0, 10000, 5000);
        w.Pick(0, 40, 10);
        w.Pick(0, 2502, 40);
        w.Pick(0, 12, 8);
        for (int k = 0; k < 6; ++k) {
            w.Pick(0, 41, static_cast<uint32_t>(k * 7));
            w.Pick(0, 9, static_cast<uint32_t>(k));
        }
        Calls(w, 6);
        NoCalibration(w);
        w.Byte(kCreate);
        w.Byte(0);
        w.Byte(kSetEyes);
        w.Pick(0, 0, 0);
        for (uint8_t f = 0; f < 3; ++f) {
            w.Byte(kSetImage);
            w.Pick(0, 2, f);
            if (f == 0) {
                w.Byte(kProcess);
            }
        }
        save("frame_size_limits.bin", w, noise);
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FUZZ_DIR\n", argv[0]);
        return 2;
    }
    const fs::path root = fs::path(argv[1]) / "corpus";
    fs::create_directories(root / "api_fuzzer");
    fs::create_directories(root / "calib_fuzzer");
    bool ok = WriteCalibSeeds(root / "calib_fuzzer") && WriteApiSeeds(root / "api_fuzzer");
#if defined(REDEYE_HAVE_TOOL)
    fs::create_directories(root / "eyes_fuzzer");
    fs::create_directories(root / "picture_fuzzer");
    ok = ok && fuzz::WriteEyesSeeds(root / "eyes_fuzzer") && fuzz::WritePictureSeeds(root / "picture_fuzzer");
#endif
    return ok ? 0 : 1;
}
