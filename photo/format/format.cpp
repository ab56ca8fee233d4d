// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// The format of one input, decided once, and the table of what each format
// does with a file (format.h).
#include "photo/format/format.h"

#include <cstring>
#include <memory>

#include "photo/base/tool_error.h"
#include "photo/format/exif.h"
#include "photo/format/exif_thumbnail.h"
#include "photo/format/heif_grid.h"
#include "photo/format/jpeg_common.h"
#include "photo/format/jpeg_sequential.h"
#include "photo/format/jpeg_stream.h"
#include "photo/format/metadata.h"

namespace redeye_tool {

bool IsRawInput(const std::string& path)
{
    return FormatFromExtension(path) == ImageFormat::Nv12;
}

namespace {

uint32_t BigEndian32(const std::vector<uint8_t>& b, size_t at)
{
    return static_cast<uint32_t>(b[at]) << 24 | static_cast<uint32_t>(b[at + 1]) << 16 |
           static_cast<uint32_t>(b[at + 2]) << 8 | b[at + 3];
}

// The orientation tag of an EXIF block found in file; upright without one.
int ExifOrientationTag(const std::vector<uint8_t>& file, const std::optional<ByteSpan>& exif)
{
    if (!exif) {
        return kOrientationUpright;
    }
    const uint8_t* pTiff = file.data() + exif->offset;
    size_t size = exif->size;
    // Some PNG writers keep JPEG's "Exif\0\0" before the TIFF data.
    if (size >= 6 && std::memcmp(pTiff, "Exif\0\0", 6) == 0) {
        pTiff += 6;
        size -= 6;
    }
    return ReadExifOrientation(pTiff, size);
}

// The file with the correction note as its format holds it; without a note, as it is.
std::vector<uint8_t> WithNote(std::vector<uint8_t> file, const std::string& note,
                              std::vector<uint8_t> (*withComment)(std::vector<uint8_t>, const std::string&))
{
    return note.empty() ? file : withComment(std::move(file), note);
}

// PNG: the IHDR (and whether a tRNS chunk comes before the image data).
std::optional<PictureHeader> PngHeader(const std::vector<uint8_t>& b, const std::optional<Nv12Geometry>&)
{
    constexpr size_t kIhdrEnd = 8 + 8 + 13;
    if (b.size() < kIhdrEnd || BigEndian32(b, 12) != 0x49484452u) {  // "IHDR"
        return std::nullopt;
    }
    PictureHeader header;
    header.format = ImageFormat::Png;
    header.width = BigEndian32(b, 16);
    header.height = BigEndian32(b, 20);
    const int bitDepth = b[24];
    const int colourType = b[25];
    header.channels = (colourType & 4) != 0 ? 4 : 3;
    // png_io.h: a byte a sample up to 8 bits, two at 16; grey 1, grey and alpha 2, RGB 3, palette 1, RGBA 4.
    const int storedChannels[7] = {1, 0, 3, 1, 2, 0, 4};
    if (colourType <= 6 && !(colourType == 2 && bitDepth == 8)) {
        header.storedSixteenths = storedChannels[colourType] * (bitDepth == 16 ? 2 : 1) * 16;
    }
    // Transparency of a grey, RGB or palette picture comes in a tRNS chunk before the image data.
    for (size_t at = 8; at + 8 <= b.size();) {
        const uint32_t length = BigEndian32(b, at);
        const uint32_t type = BigEndian32(b, at + 4);
        if (type == 0x49444154u) {  // "IDAT"
            break;
        }
        if (type == 0x74524E53u) {  // "tRNS"
            header.channels = 4;
        }
        if (length > b.size()) {
            break;
        }
        at += 12 + static_cast<size_t>(length);
    }
    return header;
}

int PngOrientationTag(const std::vector<uint8_t>& file)
{
    return ExifOrientationTag(file, FindPngExif(file));
}

StoredPicture DecodePngFile(std::vector<uint8_t> file, const std::optional<Nv12Geometry>&, JpegReading,
                            std::vector<std::string>&)
{
    StoredPicture stored;
    stored.format = ImageFormat::Png;
    DecodedPng decoded = ReadPng(std::move(file));
    stored.png = std::move(decoded.file);
    stored.photo = std::move(decoded.picture);
    stored.width = stored.photo->width;
    stored.height = stored.photo->height;
    stored.frame = RgbToNv12(*stored.photo);
    return stored;
}

// A PNG written as PNG: the file as stored with the changed pixels written in (png_io.h).
std::vector<uint8_t> RewrittenPng(const WriteBackInput& in)
{
    const StoredPicture& stored = in.stored;
    std::vector<std::string> notes;
    std::vector<uint8_t> out =
        CorrectedPng(*stored.png, *stored.photo, ChangedPixels(in.before, stored.frame, *stored.photo), notes);
    for (const std::string& note : notes) {
        in.report << "  " << note << '\n';
    }
    return out;
}

// A PNG: a PNG input rewritten as stored (png_io.h), any other encoded from
// the written pixels with what the input says about itself; either with the
// note of the eyes corrected.
std::vector<uint8_t> PngWriteBack(const WriteBackInput& in)
{
    if (in.stored.png) {
        return WithNote(RewrittenPng(in), in.correctionNote, WithPngComment);
    }
    return WithNote(in.stored.format != ImageFormat::Png ? EncodePng(*in.pWritten, in.metadata, in.carry)
                                                         : EncodePng(*in.pWritten),
                    in.correctionNote, WithPngComment);
}

struct JpegHeaderState {
    JpegErrors errors;
    jpeg_decompress_struct decoder;
};

int ReadJpegHeader(JpegHeaderState* state)
{
    if (setjmp(state->errors.jump)) {
        return -1;
    }
    jpeg_mem_src(&state->decoder, state->errors.pInput->data(),
                 static_cast<unsigned long>(state->errors.pInput->size()));
    jpeg_read_header(&state->decoder, TRUE);
    return 0;
}

// JPEG: the frame header as libjpeg reads it, which is how both JPEG decoders
// begin: whatever stands between the markers (stray bytes libjpeg skips,
// say), the estimate and the decode agree on the size. Only the markers are read.
std::optional<PictureHeader> JpegHeader(const std::vector<uint8_t>& b, const std::optional<Nv12Geometry>&)
{
    auto state = std::make_unique<JpegHeaderState>();
    state->errors.pInput = &b;
    InstallJpegErrors(state->errors, reinterpret_cast<j_common_ptr>(&state->decoder));
    jpeg_create_decompress(&state->decoder);
    std::optional<PictureHeader> header;
    if (ReadJpegHeader(state.get()) == 0) {
        const jpeg_decompress_struct& d = state->decoder;
        header = PictureHeader{};
        header->format = ImageFormat::Jpeg;
        header->width = d.image_width;
        header->height = d.image_height;
        int sampled = 0;
        for (int c = 0; c < d.num_components; ++c) {
            sampled += d.comp_info[c].h_samp_factor * d.comp_info[c].v_samp_factor;
        }
        const int maxArea = d.max_h_samp_factor * d.max_v_samp_factor;
        header->samplesSixteenths = (16 * sampled + maxArea - 1) / maxArea;
    }
    jpeg_destroy_decompress(&state->decoder);
    return header;
}

int JpegOrientationTag(const std::vector<uint8_t>& file)
{
    return ExifOrientationTag(file, FindJpegExif(file));
}

// The frame of a decoded JPEG: from its own components where they make one
// (as on the block way), else (an RGB JPEG, a sampling the block way does not
// take) from its pixels.
Nv12Frame FrameOfPlanes(const std::vector<uint8_t>& stream, const RgbImage& photo)
{
    std::optional<JpegPlanes> planes;
    try {
        planes = DecodeJpegPlanes(stream);
    } catch (const ToolError&) {
        return RgbToNv12(photo);
    }
    return Nv12FromPlanes(*planes);
}

StoredPicture DecodeJpegFile(std::vector<uint8_t> bytes, const std::optional<Nv12Geometry>&, JpegReading reading,
                             std::vector<std::string>& warnings)
{
    StoredPicture stored;
    stored.format = ImageFormat::Jpeg;
    JpegFile file = SplitJpegFile(bytes);
    if (file.scans > kMaxJpegScans) {
        // Counted from the markers: refused before a scan is decoded (the
        // decoders stop at the same count, jpeg_common.h).
        throw ToolError(TooManyScansText(file.scans));
    }
    stored.jpegTrailer = std::move(file.trailer);
    stored.jpegEndMarkerAdded = file.endMarkerAdded;
    stored.jpegTrailerFromMpf = file.trailerFromMpf;
    try {
        // A progressive file's scans are decoded once, into a sequential copy
        // that every decode below reads instead (jpeg_sequential.h).
        std::vector<uint8_t> copy = SequentialJpegCopy(file.stream, &warnings);
        const std::vector<uint8_t>& source = copy.empty() ? file.stream : copy;
        if (reading == JpegReading::Blocks) {
            stored.planes = DecodeJpegPlanes(source, copy.empty() ? &warnings : nullptr);
            if (!copy.empty()) {
                // The rewrite writes the file's coding, not the copy's.
                const JpegInfo info = ReadJpegInfo(file.stream);
                stored.planes->progressive = info.progressive;
                stored.planes->arithmetic = info.arithmetic;
                stored.planes->restartInterval = info.restartInterval;
                stored.jpegSequential = std::move(copy);
            }
        } else {
            // The pixels the output keeps where nothing changed; the library gets the JPEG's own
            // planes, as on the block way, so that both ways correct the same frame alike.
            stored.photo = DecodeJpeg(source, copy.empty() ? &warnings : nullptr);
            if (!copy.empty()) {
                stored.photo->jpeg = ReadJpegInfo(file.stream);  // the file's markers and coding, not the copy's
            }
            stored.frame = FrameOfPlanes(source, *stored.photo);
        }
    } catch (const ToolError&) {
        if (file.endMarkerAdded) {
            // More than the end marker is missing: say so as for any truncated file.
            static_cast<void>(DecodeJpeg(bytes));
        }
        throw;
    }
    bytes.clear();
    if (stored.planes) {
        stored.jpegBytes = std::move(file.stream);
        stored.width = stored.planes->width;
        stored.height = stored.planes->height;
        stored.frame = Nv12FromPlanes(*stored.planes);
        return stored;
    }
    stored.width = stored.photo->width;
    stored.height = stored.photo->height;
    return stored;
}

// A JPEG written from a JPEG: its EXIF thumbnail shows the corrected picture,
// it holds the note of the eyes corrected (correction_note.h), and the input's
// bytes after its end marker (a motion photo's video) follow.
std::vector<uint8_t> CompletedJpeg(std::vector<uint8_t> jpeg, const WriteBackInput& in)
{
    const StoredPicture& stored = in.stored;
    std::ostringstream& report = in.report;
    std::string note;
    jpeg = WithCorrectedThumbnail(std::move(jpeg), in.before, stored.frame, stored.width, stored.height,
                                  in.requantising, note);
    report << note;
    jpeg = WithNote(std::move(jpeg), in.correctionNote, WithJpegComment);
    if (!stored.jpegTrailer.empty()) {
        report << "  the " << stored.jpegTrailer.size() << " bytes after the JPEG's end marker are kept";
        const size_t moved = AppendTrailer(jpeg, stored.jpegTrailer, stored.jpegTrailerFromMpf);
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
std::vector<uint8_t> RewrittenJpeg(const WriteBackInput& in)
{
    const StoredPicture& stored = in.stored;
    std::ostringstream& report = in.report;
    JpegPlanes after = *stored.planes;
    ApplyFrameChanges(in.before, stored.frame, after);
    bool changed = false;
    for (size_t c = 0; c < after.components.size(); ++c) {
        changed = changed || after.components[c].samples != stored.planes->components[c].samples;
    }
    if (!changed) {
        report << "  no pixel changed: the JPEG is copied unchanged\n";
        return stored.OriginalJpeg();
    }
    BlockCounts counts;
    std::vector<uint8_t> out = RewriteJpegBlocks(stored.jpegBytes, *stored.planes, after, &counts, in.requantising,
                                                 &stored.jpegSequential);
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
    return CompletedJpeg(std::move(out), in);
}

// A JPEG. The block way's (a JPEG read as blocks): written back block by
// block (jpeg_blocks.h), a greyscale one as it was. Else encoded from the
// written pixels at quality, with what an input of another format says about
// itself; a JPEG input's thumbnail corrected and its trailer kept (CompletedJpeg).
std::vector<uint8_t> JpegWriteBack(const WriteBackInput& in)
{
    const StoredPicture& stored = in.stored;
    if (stored.planes) {
        return stored.planes->Greyscale() ? stored.OriginalJpeg() : RewrittenJpeg(in);
    }
    if (stored.format != ImageFormat::Jpeg) {
        in.pWritten->jpeg = JpegInfoCarrying(in.metadata, in.carry);
        return WithNote(EncodeJpeg(*in.pWritten, in.quality), in.correctionNote, WithJpegComment);
    }
    return CompletedJpeg(EncodeJpeg(*in.pWritten, in.quality), in);
}

// NV12: told by its name, sized by its geometry, without orientation.
bool NotByItsBytes(const std::vector<uint8_t>&)
{
    return false;
}

std::optional<PictureHeader> Nv12Header(const std::vector<uint8_t>&, const std::optional<Nv12Geometry>& geometry)
{
    if (!geometry) {
        return std::nullopt;
    }
    return PictureHeader{ImageFormat::Nv12, geometry->width, geometry->height, 3, 24};
}

int Upright(const std::vector<uint8_t>&)
{
    return kOrientationUpright;
}

StoredPicture DecodeNv12File(std::vector<uint8_t> file, const std::optional<Nv12Geometry>& geometry, JpegReading,
                             std::vector<std::string>&)
{
    if (!geometry) {
        throw ToolError("a raw NV12 frame needs --nv12 WIDTHxHEIGHT[:PITCH]");
    }
    StoredPicture stored;
    stored.format = ImageFormat::Nv12;
    stored.frame = Nv12FromFile(std::move(file), *geometry);
    stored.width = static_cast<int>(stored.frame.width);
    stored.height = static_cast<int>(stored.frame.height);
    return stored;
}

// A raw NV12 file: the corrected frame; nothing the input says about itself goes with it.
std::vector<uint8_t> Nv12WriteBack(const WriteBackInput& in)
{
    in.carry.notCarried = MetadataNames(in.metadata);
    return in.stored.frame.bytes;
}

// HEIC and AVIF (heif.h): the header from the file's boxes; the picture
// decoded upright by libheif, so its EXIF orientation, which only repeats the
// file's rotation property, is not applied again (Upright).
bool LooksLikeHeic(const std::vector<uint8_t>& head)
{
    return HeifFormatOf(head) == ImageFormat::Heic;
}

bool LooksLikeAvif(const std::vector<uint8_t>& head)
{
    return HeifFormatOf(head) == ImageFormat::Avif;
}

std::optional<PictureHeader> HeifHeaderOf(const std::vector<uint8_t>& file, const std::optional<Nv12Geometry>&)
{
    const std::optional<HeifHeader> h = ReadHeifHeader(file);
    if (!h) {
        return std::nullopt;
    }
    return PictureHeader{HeifFormatOf(file).value_or(ImageFormat::Heic), h->width, h->height, h->alpha ? 4 : 3, 24};
}

StoredPicture DecodeHeifFile(std::vector<uint8_t> file, const std::optional<Nv12Geometry>&, JpegReading,
                             std::vector<std::string>&)
{
    StoredPicture stored;
    stored.format = HeifFormatOf(file).value_or(ImageFormat::Heic);
    HeifPicture decoded = DecodeHeif(file);
    stored.heif = std::move(decoded.info);
    stored.heif->file = std::move(file);  // for rewriting only a grid's changed tiles (heif_grid.h)
    stored.photo = std::move(decoded.picture);
    stored.width = stored.photo->width;
    stored.height = stored.photo->height;
    stored.frame = RgbToNv12(*stored.photo);
    return stored;
}

// A HEIC or AVIF encoded anew from the corrected picture. From a HEIF input it
// keeps every metadata item (the EXIF set upright, as the picture is written)
// and rebuilds the thumbnail from the corrected picture; from another format
// it carries the EXIF, XMP and colour profile.
std::vector<uint8_t> HeifWriteBack(const WriteBackInput& in, ImageFormat format)
{
    const StoredPicture& loaded = in.stored;
    const RgbImage& picture = *in.pWritten;
    const PictureMetadata& metadata = in.metadata;
    CarryReport& carry = in.carry;
    std::ostringstream& report = in.report;
    HeifWriting writing;
    writing.format = format;
    writing.quality = in.quality;
    PictureMetadata kept = metadata;
    if (loaded.heif) {
        const HeifInfo& input = *loaded.heif;
        writing.items = input.items;
        writing.nclx = input.nclx;
        writing.thumbnail = input.thumbnails > 0 && std::max(picture.width, picture.height) > kHeifThumbnailSide;
        // What is left out: depth maps, auxiliary and further pictures.
        HeifInfo rest;
        rest.exif = input.exif;
        rest.xmp = input.xmp;
        rest.icc = input.icc;
        rest.depthImages = input.depthImages;
        rest.auxiliaryImages = input.auxiliaryImages;
        rest.otherImages = input.otherImages;
        kept = MetadataOfHeif(rest);
    }
    if (loaded.heif && format == loaded.format && ReadHeifGridLayout(loaded.heif->file)) {
        // A grid written back as itself: only the tiles that changed are coded anew.
        std::string whyNot;
        std::optional<TileRewrite> tiles =
            RewriteChangedTiles(loaded.heif->file, *loaded.photo, picture, writing.quality, loaded.heif->nclx, whyNot);
        if (tiles) {
            report << "  tiles re-encoded at quality " << writing.quality << ": " << tiles->tilesReencoded << " of "
                   << tiles->tiles << (tiles->thumbnailReencoded ? ", and the thumbnail from the corrected picture" : "")
                   << "; every other tile and item copied byte for byte\n";
            return std::move(tiles->file);
        }
        report << "  the whole grid re-encoded: its tiles cannot be rewritten alone (" << whyNot << ")\n";
    }
    writing.exif = kept.exif;
    writing.xmp = kept.xmp;
    writing.icc = kept.icc;
    if (!kept.exif.empty()) {
        carry.carried.push_back("EXIF (orientation 1)");
    }
    if (!kept.xmp.empty()) {
        carry.carried.push_back("XMP");
    }
    if (!kept.icc.empty()) {
        carry.carried.push_back("ICC profile");
    }
    for (const HeifItem& item : writing.items) {
        carry.carried.push_back("HEIF item '" + item.type + "'");
    }
    for (const PictureMetadata::Text& text : kept.texts) {
        carry.notCarried.push_back(text.keyword == kCommentKeyword ? std::string("comment")
                                                                   : "text \"" + text.keyword + "\"");
    }
    if (kept.density) {
        carry.notCarried.push_back(DensityText(*kept.density));
    }
    if (kept.exifThumbnailDropped) {
        carry.notCarried.push_back("the EXIF thumbnail (it shows the picture before the correction)");
    }
    carry.notCarried.insert(carry.notCarried.end(), kept.unknown.begin(), kept.unknown.end());
    std::vector<uint8_t> out = EncodeHeif(picture, writing);
    report << "  re-encoded as " << FormatName(format) << " at quality " << writing.quality << '\n';
    if (writing.thumbnail) {
        report << "  the HEIF thumbnail rebuilt from the corrected picture\n";
    }
    return out;
}


std::vector<uint8_t> HeicWriteBack(const WriteBackInput& in)
{
    return HeifWriteBack(in, ImageFormat::Heic);
}

std::vector<uint8_t> AvifWriteBack(const WriteBackInput& in)
{
    return HeifWriteBack(in, ImageFormat::Avif);
}

// In the order the first bytes are tried.
const FileFormat kFileFormats[] = {
    {ImageFormat::Png, LooksLikePng, PngHeader, PngOrientationTag, DecodePngFile, PngWriteBack},
    {ImageFormat::Jpeg, LooksLikeJpeg, JpegHeader, JpegOrientationTag, DecodeJpegFile, JpegWriteBack},
    {ImageFormat::Nv12, NotByItsBytes, Nv12Header, Upright, DecodeNv12File, Nv12WriteBack},
    {ImageFormat::Heic, LooksLikeHeic, HeifHeaderOf, Upright, DecodeHeifFile, HeicWriteBack},
    {ImageFormat::Avif, LooksLikeAvif, HeifHeaderOf, Upright, DecodeHeifFile, AvifWriteBack},
};

}  // namespace

std::optional<ImageFormat> InputFormat(const std::string& path, const std::vector<uint8_t>& head)
{
    if (IsRawInput(path)) {
        return ImageFormat::Nv12;
    }
    for (const FileFormat& format : kFileFormats) {
        if (format.sniff(head)) {
            return format.format;
        }
    }
    return std::nullopt;
}

const FileFormat& FileFormatOf(ImageFormat format)
{
    for (const FileFormat& entry : kFileFormats) {
        if (entry.format == format) {
            return entry;
        }
    }
    throw ToolError(std::string("no file format ") + FormatName(format));
}

std::vector<uint8_t> StoredPicture::OriginalJpeg() const
{
    std::vector<uint8_t> file(jpegBytes.begin(), jpegBytes.end() - (jpegEndMarkerAdded ? 2 : 0));
    file.insert(file.end(), jpegTrailer.begin(), jpegTrailer.end());
    return file;
}

}  // namespace redeye_tool
