// Writing the outputs of one input file (file_outputs.h).
#include "photo/file_outputs.h"

#include <algorithm>
#include <filesystem>
#include <optional>

#include "photo/base/file_io.h"
#include "photo/base/tool_error.h"
#include "photo/correct/correction_note.h"
#include "photo/format/exif_thumbnail.h"
#include "photo/format/image_io.h"
#include "photo/format/jpeg_blocks.h"
#include "photo/format/jpeg_stream.h"
#include "photo/format/metadata.h"
#include "photo/format/png_io.h"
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

// A JPEG written from a JPEG: its EXIF thumbnail shows the corrected picture,
// it holds the note of the eyes corrected (correction_note.h), and the input's
// bytes after its end marker (a motion photo's video) follow.
std::vector<uint8_t> CompletedJpeg(std::vector<uint8_t> jpeg, const LoadedPicture& loaded, const Nv12Frame& before,
                                   Requantising requantising, const std::string& correctionNote,
                                   std::ostringstream& report)
{
    std::string note;
    jpeg = WithCorrectedThumbnail(std::move(jpeg), before, loaded.frame, loaded.width, loaded.height, requantising,
                                  note);
    report << note;
    jpeg = WithCorrectionNote(std::move(jpeg), correctionNote);
    if (!loaded.jpegTrailer.empty()) {
        report << "  the " << loaded.jpegTrailer.size() << " bytes after the JPEG's end marker are kept";
        const size_t moved = AppendTrailer(jpeg, loaded.jpegTrailer, loaded.jpegTrailerFromMpf);
        if (moved > 0) {
            report << ", and the MPF index's " << moved << (moved == 1 ? " offset" : " offsets") << " moved with them";
        }
        report << '\n';
        const size_t further = MpfFurtherPictures(jpeg);
        if (further > 0) {
            report << "  not corrected: the "
                   << (further == 1 ? "further picture" : std::to_string(further) + " further pictures")
                   << " the MPF index lists after the picture (a camera's larger preview, a depth map, ...) "
                   << (further == 1 ? "is kept as stored, with any red eyes it shows\n"
                                 : "are kept as stored, with any red eyes they show\n");
        }
    }
    return jpeg;
}

// The block way's output: the file rewritten where blocks changed, else the file itself.
std::vector<uint8_t> RewrittenJpeg(const LoadedPicture& loaded, const Nv12Frame& before, Requantising requantising,
                                   const std::string& correctionNote,
                                   std::ostringstream& report)
{
    JpegPlanes after = *loaded.planes;
    ApplyFrameChanges(before, loaded.frame, after);
    bool changed = false;
    for (size_t c = 0; c < after.components.size(); ++c) {
        changed = changed || after.components[c].samples != loaded.planes->components[c].samples;
    }
    if (!changed) {
        report << "  no pixel changed: the JPEG is copied unchanged\n";
        return loaded.OriginalJpeg();
    }
    BlockCounts counts;
    std::vector<uint8_t> out = RewriteJpegBlocks(loaded.jpegBytes, *loaded.planes, after, &counts, requantising);
    const char* names[3] = {"Y", "Cb", "Cr"};
    report << "  blocks re-encoded:";
    const char* separator = " ";
    for (size_t c = 0; c < counts.changed.size(); ++c) {
        if (c > 0 || counts.changed[c] > 0) {
            report << separator << names[c] << ' ' << counts.changed[c] << " of " << counts.total[c];
            separator = ", ";
        }
    }
    report << "; every other block copied\n";
    return CompletedJpeg(std::move(out), loaded, before, requantising, correctionNote, report);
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

void Stage(StagedFiles& files, const std::string& path, const std::vector<uint8_t>& bytes)
{
    CreateFolderOf(path);
    files.Add(path, bytes);
}

// A PNG written as PNG: the file as stored with the changed pixels written in (png_io.h).
std::vector<uint8_t> RewrittenPng(const LoadedPicture& loaded, const Nv12Frame& before, std::ostringstream& report)
{
    std::vector<std::string> notes;
    std::vector<uint8_t> out =
        CorrectedPng(*loaded.png, *loaded.photo, ChangedPixels(before, loaded.frame, *loaded.photo), notes);
    for (const std::string& note : notes) {
        report << "  " << note << '\n';
    }
    return out;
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

// The block way's output: a JPEG written back block by block (jpeg_blocks.h), a greyscale one as it was.
std::vector<uint8_t> JpegBlocksWriteBack(const LoadedPicture& loaded, const Nv12Frame& before, Requantising requantising,
                                         const std::string& correctionNote, std::ostringstream& report)
{
    return loaded.planes->Greyscale() ? loaded.OriginalJpeg()
                                      : RewrittenJpeg(loaded, before, requantising, correctionNote, report);
}

// A raw NV12 file: the corrected frame; nothing the input says about itself goes with it.
std::vector<uint8_t> Nv12WriteBack(const LoadedPicture& loaded, const PictureMetadata& metadata, CarryReport& carry)
{
    carry.notCarried = MetadataNames(metadata);
    return loaded.frame.bytes;
}

// A PNG: a PNG input rewritten as stored (png_io.h), any other encoded from
// the written pixels with what the input says about itself; either with the
// note of the eyes corrected.
std::vector<uint8_t> PngWriteBack(const LoadedPicture& loaded, const Nv12Frame& before, const RgbImage* pWritten,
                                  const PictureMetadata& metadata, CarryReport& carry,
                                  const std::string& correctionNote, std::ostringstream& report)
{
    if (loaded.png) {
        return WithCorrectionNote(RewrittenPng(loaded, before, report), correctionNote);
    }
    return WithCorrectionNote(
        loaded.format != ImageFormat::Png ? EncodePng(*pWritten, metadata, carry) : EncodePng(*pWritten),
        correctionNote);
}

// A JPEG encoded from the written pixels at quality, with what an input of
// another format says about itself; a JPEG input's thumbnail corrected and
// its trailer kept (CompletedJpeg).
std::vector<uint8_t> JpegWriteBack(const LoadedPicture& loaded, const Nv12Frame& before, RgbImage& written,
                                   const PictureMetadata& metadata, CarryReport& carry, int quality,
                                   Requantising requantising, const std::string& correctionNote,
                                   std::ostringstream& report)
{
    if (loaded.format != ImageFormat::Jpeg) {
        written.jpeg = JpegInfoCarrying(metadata, carry);
        return WithCorrectionNote(EncodeJpeg(written, quality), correctionNote);
    }
    return CompletedJpeg(EncodeJpeg(written, quality), loaded, before, requantising, correctionNote, report);
}

// The pixel way's output in format: the corrected pixels (picture, kept for
// the side-by-side too) written back by the format, upright when the format
// changes, and what the report says about what went with them.
std::vector<uint8_t> PixelWayWriteBack(ImageFormat format, int quality, Requantising requantising,
                                       const LoadedPicture& loaded, const Nv12Frame& before, bool sideBySide,
                                       const std::string& correctionNote, std::optional<RgbImage>& picture,
                                       std::ostringstream& report)
{
    const bool rewritePng = format == ImageFormat::Png && loaded.png;
    if ((format != ImageFormat::Nv12 && !rewritePng) || sideBySide) {
        picture = AfterPicture(loaded, before);
    }
    if (format != ImageFormat::Png && loaded.photo && AnyTransparent(*loaded.photo)) {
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
    std::vector<uint8_t> file;
    switch (format) {
        case ImageFormat::Nv12: file = Nv12WriteBack(loaded, metadata, carry); break;
        case ImageFormat::Png:
            file = PngWriteBack(loaded, before, pWritten, metadata, carry, correctionNote, report);
            break;
        case ImageFormat::Jpeg:
            file = JpegWriteBack(loaded, before, *pWritten, metadata, carry, quality, requantising, correctionNote,
                                 report);
            break;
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
        case ImageFormat::Jpeg: break;
    }
    return "re-encode";
}

}  // namespace

const char* WriteOutputs(const Job& job, int quality, Requantising requantising, const LoadedPicture& loaded,
                  const Nv12Frame& before,
                  const std::vector<EyeResult>& eyes, const std::vector<DetectedFace>& faces,
                  std::ostringstream& report)
{
    // Every output goes to a temporary file first: a failed image writes nothing.
    StagedFiles files(job.force);
    const bool unchanged = loaded.frame.bytes == before.bytes;
    const std::string correctionNote = unchanged ? std::string() : CorrectionNote(eyes);
    std::optional<RgbImage> picture;  // the pixel way's corrected pixels, where an output needs them
    std::vector<uint8_t> jpeg;        // the block way's output, decoded again for the side-by-side
    if (loaded.planes) {
        jpeg = JpegBlocksWriteBack(loaded, before, requantising, correctionNote, report);
        Stage(files, job.output, jpeg);
    } else {
        Stage(files, job.output,
              PixelWayWriteBack(job.outputFormat.value_or(loaded.format), quality, requantising, loaded, before,
                                !job.sideBySide.empty(), correctionNote, picture, report));
    }
    if (!job.sideBySide.empty()) {
        // The block way shows both files as a viewer decodes them.
        std::optional<RgbImage> decoded;
        if (loaded.planes) {
            decoded = DecodeJpeg(loaded.jpegBytes);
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
