// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// Writing the outputs of one input file (file_outputs.h).
#include "photo/file_outputs.h"

#include <algorithm>
#include <filesystem>
#include <optional>

#include "photo/base/file_io.h"
#include "photo/base/tool_error.h"
#include "photo/correct/correction_note.h"
#include "photo/format/format.h"
#include "photo/format/image_io.h"
#include "photo/format/jpeg_stream.h"
#include "photo/format/metadata.h"
#include "photo/view/render.h"

namespace redeye_tool {

namespace {

// The corrected picture: a photo keeps its own bytes wherever Y, Cb and Cr are unchanged.
RgbImage AfterPicture(const LoadedPicture& loaded, const Nv12Frame& before)
{
    if (loaded.photo) {
        RgbImage picture = *loaded.photo;
        MergeChangedPixels(before, loaded.frame, picture);
        return picture;
    }
    return Nv12ToRgb(loaded.frame, loaded.width, loaded.height);
}

// Creates the folder an output goes to (a failed input creates none).
void CreateFolderOf(const std::string& path)
{
    const std::filesystem::path dir = std::filesystem::path(path).parent_path();
    std::error_code ec;
    if (!dir.empty() && !std::filesystem::is_directory(dir, ec) && !std::filesystem::create_directories(dir, ec) &&
        ec) {
        throw ToolError(dir.string() + ": cannot create the folder: " + ec.message());
    }
}

void Stage(StagedFiles& files, const std::string& path, const std::vector<uint8_t>& bytes,
           const FileTimes* times = nullptr)
{
    if (!files.DryRun()) {
        CreateFolderOf(path);
    }
    files.Add(path, bytes, times);
}

// The side-by-side's pages, one at a time: each is drawn, encoded and staged
// before the next, so they take one page's memory however many there are.
void StageSideBySide(StagedFiles& files, const std::string& path, const RgbImage& before, const RgbImage& after,
                     const std::vector<EyeResult>& eyes, const std::vector<DetectedFace>& faces,
                     std::ostringstream& report)
{
    const SideBySidePages pages(before.width, before.height, eyes);
    for (size_t page = 0; page < pages.Count(); ++page) {
        Stage(files, SideBySidePageName(path, page), EncodePng(pages.Page(page, before, after, eyes, faces), PngCompression::Fast));
    }
    if (pages.Count() > 1) {
        report << "  side by side: " << pages.Count() << " pages, " << path << " to "
               << SideBySidePageName(path, pages.Count() - 1) << '\n';
    }
}

PictureMetadata SourceMetadata(const LoadedPicture& loaded)
{
    if (loaded.heif) {
        return MetadataOfHeif(*loaded.heif);
    }
    if (loaded.png) {
        return MetadataOfPng(*loaded.png);
    }
    if (loaded.photo && loaded.photo->jpeg) {
        return MetadataOfJpeg(*loaded.photo->jpeg);
    }
    return {};
}

void ReportCarried(const CarryReport& carry, ImageFormat format, std::ostringstream& report)
{
    const auto line = [&](const char* what, const std::vector<std::string>& names) {
        if (names.empty()) {
            return;
        }
        report << "  " << what << FormatName(format) << ": ";
        for (size_t i = 0; i < names.size(); ++i) {
            report << (i > 0 ? ", " : "") << names[i];
        }
        report << '\n';
    };
    line("carried into the ", carry.carried);
    line("not carried into the ", carry.notCarried);
}

bool AnyTransparent(const RgbImage& picture)
{
    return std::any_of(picture.alpha.begin(), picture.alpha.end(), [](uint8_t a) { return a != 255; });
}

// The pixel way's output in format: the corrected pixels (picture, kept for
// the side-by-side too) written back by the format, upright when the format
// changes, and what the report says about what went with them.
std::vector<uint8_t> PixelWayWriteBack(ImageFormat format, int quality, bool qualityGiven, Requantising requantising,
                                       const LoadedPicture& loaded, const Nv12Frame& before, bool sideBySide,
                                       const std::string& correctionNote, std::optional<RgbImage>& picture,
                                       std::ostringstream& report)
{
    const bool rewritePng = format == ImageFormat::Png && loaded.png;
    if ((format != ImageFormat::Nv12 && !rewritePng) || sideBySide) {
        picture = AfterPicture(loaded, before);
    }
    const bool heif = format == ImageFormat::Heic || format == ImageFormat::Avif;
    if (format != ImageFormat::Png && !heif && loaded.photo && AnyTransparent(*loaded.photo)) {
        report << "  alpha dropped: " << FormatName(format) << " has no transparency\n";
    }
    // A file of another format is written upright: the EXIF it carries says orientation 1.
    std::optional<RgbImage> upright;
    if (format != loaded.format && format != ImageFormat::Nv12 && !loaded.orientation.Upright()) {
        upright = loaded.orientation.UprightPicture(*picture);
        report << "  written upright: the EXIF carried into the " << FormatName(format)
               << " file says orientation 1\n";
    }
    RgbImage* pWritten = upright ? &*upright : picture ? &*picture : nullptr;
    // What the input says about itself beyond its pixels, for a file of another format.
    CarryReport carry;
    const PictureMetadata metadata = format != loaded.format ? SourceMetadata(loaded) : PictureMetadata{};
    // A HEIF file does not store the quality it was encoded at: without --quality, a high default.
    const int used = heif && !qualityGiven ? kDefaultHeifQuality : quality;
    std::vector<uint8_t> file = FileFormatOf(format).writeBack(
        {loaded, before, pWritten, metadata, carry, used, requantising, correctionNote, report});
    if (heif && !qualityGiven) {
        report << "  quality " << used << " is the default for HEIF: a HEIF file does not store the quality it was "
                  "encoded at (--quality sets it)\n";
    }
    ReportCarried(carry, format, report);
    if (format != ImageFormat::Jpeg && !loaded.jpegTrailer.empty()) {
        report << "  the " << loaded.jpegTrailer.size() << " bytes after the JPEG's end marker are not kept in a "
               << FormatName(format) << " file\n";
    }
    return file;
}

// How the output is made (file_outputs.h: WriteOutputs).
const char* OutputWay(const Job& job, const LoadedPicture& loaded, const Nv12Frame& before)
{
    const bool unchanged = loaded.frame.bytes == before.bytes;
    if (loaded.planes) {
        return unchanged || loaded.planes->Greyscale() ? "copy" : "block rewrite";
    }
    switch (job.outputFormat.value_or(loaded.format)) {
        case ImageFormat::Nv12: return "raw frame";
        case ImageFormat::Png: return !loaded.png ? "PNG encode" : unchanged ? "copy" : "PNG rewrite";
        case ImageFormat::Jpeg:
        case ImageFormat::Heic:  // a HEIF file encoded anew, whole or by its changed tiles (the report says which)
        case ImageFormat::Avif: break;
    }
    return "re-encode";
}

}  // namespace

const char* WriteOutputs(const Job& job, int quality, bool qualityGiven, Requantising requantising,
                         const LoadedPicture& loaded,
                  const Nv12Frame& before, const FileTimes* inputTimes,
                  const std::vector<EyeResult>& eyes, const std::vector<DetectedFace>& faces,
                  std::ostringstream& report)
{
    // Every output goes to a temporary file first: a failed image writes nothing.
    StagedFiles files(job.force, job.dryRun);
    const bool unchanged = loaded.frame.bytes == before.bytes;
    const std::string correctionNote = unchanged ? std::string() : CorrectionNote(eyes);
    std::optional<RgbImage> picture;  // the pixel way's corrected pixels, where an output needs them
    std::vector<uint8_t> jpeg;        // the block way's output, decoded again for the side-by-side
    if (loaded.planes) {
        const PictureMetadata none;  // a JPEG into a JPEG carries nothing across
        CarryReport carry;
        jpeg = FileFormatOf(ImageFormat::Jpeg)
                   .writeBack({loaded, before, nullptr, none, carry, quality, requantising, correctionNote, report});
        Stage(files, job.output, jpeg, inputTimes);
    } else {
        Stage(files, job.output,
              PixelWayWriteBack(job.outputFormat.value_or(loaded.format), quality, qualityGiven, requantising, loaded, before,
                                !job.sideBySide.empty(), correctionNote, picture, report),
              inputTimes);
    }
    if (!job.sideBySide.empty()) {
        // The block way shows both files as a viewer decodes them.
        std::optional<RgbImage> decoded;
        if (loaded.planes) {
            decoded = DecodeJpeg(loaded.jpegSequential.empty() ? loaded.jpegBytes : loaded.jpegSequential);
            picture = DecodeJpeg(SplitJpegFile(jpeg).stream);
        } else if (!loaded.photo) {
            decoded = Nv12ToRgb(before, loaded.width, loaded.height);
        }
        const RgbImage& beforePicture = decoded ? *decoded : *loaded.photo;
        // Shown upright, as the eyes and faces are given.
        const Orientation& turn = loaded.orientation;
        if (turn.Upright()) {
            StageSideBySide(files, job.sideBySide, beforePicture, *picture, eyes, faces, report);
        } else {
            StageSideBySide(files, job.sideBySide, turn.UprightPicture(beforePicture), turn.UprightPicture(*picture),
                            eyes, faces, report);
        }
    }
    files.Commit();
    for (const std::string& note : files.Notes()) {
        report << "  " << note << '\n';
    }
    return OutputWay(job, loaded, before);
}

}  // namespace redeye_tool
