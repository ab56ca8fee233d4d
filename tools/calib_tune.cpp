// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// redeye_calib_tune: runs the library over the reference eyes of a set of
// photos (an eye_landmarks.tsv, as redeye_photo_eval reads it) for one
// candidate calibration file after another, and prints what each did to each
// photo. The measuring half of scripts/tune-photo-calibration.py; not a test.
//
//   redeye_calib_tune LANDMARKS.tsv PHOTOS_DIR [-j N] < CANDIDATES
//
// The photos are decoded once, as `redeye fix` reads them (a JPEG by its
// blocks, a WebP reference from the PNG beside it). Each reference eye's record
// is the one `redeye fix --detect` makes from six detected contour points
// (eye_boxes.h), here the six reference points. Then for each calibration file
// named on standard input (one path a line): the process-wide record is reset
// to the built-in values and the file loaded over it, as `--calib` does; every
// photo's frame is copied and corrected as `redeye fix --detect` corrects it
// (RemoveRedEyes with the record search, on N threads, each with its own
// library object; nothing else runs while the record changes); the changed
// pixels are converted back to RGB as the tool writes a PNG (nv12.h), and
// photo_measure.h measures the result against the decoded photo. Output, tab
// separated, flushed after each candidate:
//
//   photo  CANDIDATE  FILE  red  removed  red_eyes  well_corrected  in_hue_eyes  near  whole  outside8  shares
//   done   CANDIDATE  warnings
//
// red: strongly red pixels inside the contours before; removed: of those, not
// strongly red after; well_corrected: red eyes with 80 % removed; in_hue_eyes:
// red eyes with 80 % of their red in the candidate's red hues; near and whole:
// collateral in the widened boxes and in the whole photo; outside8: pixels
// changed by more than 8 levels outside the contours in the reference boxes;
// shares: over the red eyes, the sum of the share of their red removed.
// warnings: the library's warning and error lines while loading the file (a
// file that does not load at all gives "done CANDIDATE failed" and no photo
// lines).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "calibration/calibration_data.h"
#include "tools/photo_measure.h"
#include "photo/eyes/eye_boxes.h"
#include "photo/base/file_io.h"
#include "photo/picture/picture_load.h"
#include "photo/correct/removal.h"
#include "tools/redeye/worker_pool.h"

namespace {

using namespace photo_measure;
using redeye_tool::Nv12Frame;

// One photo as the tool reads it, its reference eyes and their records.
struct Photo {
    std::vector<ReferenceEye> eyes;
    RgbImage picture;            // decoded, what the measure compares with
    Nv12Frame frame;             // what the library is given
    std::vector<SEyeBox> boxes;  // per eye, the record made from its six points
};

Photo LoadPhoto(const std::vector<ReferenceEye>& eyes, const std::string& dir)
{
    Photo photo;
    photo.eyes = eyes;
    const std::string path = PictureIn(dir, eyes.front().file);
    std::vector<std::string> warnings;
    redeye_tool::LoadedPicture loaded = redeye_tool::LoadPicture(
        path, redeye_tool::ReadFileBytes(path), std::nullopt, redeye_tool::JpegReading::Blocks, warnings);
    if (!loaded.orientation.Upright()) {
        std::cerr << path << ": EXIF orientation " << loaded.orientation.Tag()
                  << ": the reference points are taken in stored pixels\n";
    }
    photo.frame = std::move(loaded.frame);
    photo.picture = Decode(path);
    for (const ReferenceEye& eye : eyes) {
        redeye_tool::PixelPoint points[redeye_tool::kContourPoints];
        for (int k = 0; k < redeye_tool::kContourPoints; ++k) {
            points[k] = {std::lround(eye.contour.x[k]), std::lround(eye.contour.y[k])};
        }
        photo.boxes.push_back(redeye_tool::EyeBoxFromContour(points, static_cast<uint32_t>(loaded.width),
                                                             static_cast<uint32_t>(loaded.height)));
    }
    return photo;
}

// Resets the process-wide record to the built-in values and loads the file
// over it; the number of warning and error lines, or nothing when it did not load.
std::optional<int> SetCalibration(const std::string& path)
{
    CalibrationData& calibration = CalibrationData::GetInstance();
    calibration.SetDefaultValue(calibration.GetParam());
    std::vector<redeye_tool::LibraryLine> lines;
    int ret = 0;
    {
        const redeye_tool::LogCollector collect(lines);
        ret = calibration.LoadXml(path.c_str());
    }
    if (ret != 0) {
        return std::nullopt;
    }
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [](const redeye_tool::LibraryLine& line) {
        return line.level >= LogLevel::Warn;
    }));
}

// The photo corrected as `redeye fix --detect` corrects it, measured.
Totals CorrectAndMeasure(const Photo& photo, RedeyeRemove& remover, LibraryRedHue& hue)
{
    Nv12Frame frame = photo.frame;
    static_cast<void>(redeye_tool::RemoveRedEyes(remover, frame, photo.boxes, true));
    RgbImage after = photo.picture;
    redeye_tool::MergeChangedPixels(photo.frame, frame, after);
    Totals t;
    MeasurePhoto(photo.eyes, photo.picture, after, hue, t, false);
    return t;
}

void PrintPhoto(const std::string& candidate, const Photo& photo, const Totals& t)
{
    std::printf("photo\t%s\t%s\t%ld\t%ld\t%d\t%d\t%d\t%ld\t%ld\t%ld\t%.6f\n", candidate.c_str(),
                photo.eyes.front().file.c_str(), t.redBefore, t.redRemoved, t.redEyes, t.wellCorrected,
                t.withinReach, t.nearEyes, t.wholePhoto, t.changedOutside, t.removedShares);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3 && !(argc == 5 && std::string(argv[3]) == "-j")) {
        std::cerr << "usage: redeye_calib_tune LANDMARKS.tsv PHOTOS_DIR [-j N] < CANDIDATES\n";
        return 2;
    }
    const int jobs = argc == 5 ? std::atoi(argv[4]) : 0;
    const redeye_tool::ToolLogSink sink;
    std::vector<Photo> photos;
    try {
        for (const std::vector<ReferenceEye>& eyes : EyesByPhoto(ReadLandmarks(argv[1]))) {
            photos.push_back(LoadPhoto(eyes, argv[2]));
        }
    } catch (const std::exception& e) {
        std::cerr << "redeye_calib_tune: " << e.what() << '\n';
        return 1;
    }
    // Largest first, so the threads end together.
    std::vector<size_t> order(photos.size());
    for (size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return photos[a].frame.bytes.size() > photos[b].frame.bytes.size();
    });
    const unsigned threads = redeye_tool::WorkerCount(jobs, photos.size());
    std::string candidate;
    while (std::getline(std::cin, candidate)) {
        if (candidate.empty()) {
            continue;
        }
        const std::optional<int> warnings = SetCalibration(candidate);
        if (!warnings) {
            std::printf("done\t%s\tfailed\n", candidate.c_str());
            std::fflush(stdout);
            continue;
        }
        std::vector<Totals> results(photos.size());
        redeye_tool::RunWorkers(threads, photos.size(), [&]() {
            auto remover = std::make_shared<RedeyeRemove>();
            auto hue = std::make_shared<LibraryRedHue>();
            return [&, remover, hue](size_t i) {
                results[order[i]] = CorrectAndMeasure(photos[order[i]], *remover, *hue);
            };
        });
        for (size_t i = 0; i < photos.size(); ++i) {
            PrintPhoto(candidate, photos[i], results[i]);
        }
        std::printf("done\t%s\t%d\n", candidate.c_str(), *warnings);
        std::fflush(stdout);
    }
    return 0;
}
