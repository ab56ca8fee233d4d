// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// Fuzzes the redeye tool's picture loaders and writers. The input is a picture
// file, loaded as `redeye fix` and `redeye detect` load it (LoadPicture: a
// PNG, JPEG, HEIC or AVIF by its first bytes):
// - PNG (with its chunks' CRCs made right, see WithPngCrcsRepaired): read as
//   stored; written back unchanged it must be the very file; with a few pixels
//   changed through the NV12 frame as a correction changes them, written back
//   (CorrectedPng) and read again, every pixel must show the merged colour
//   (but fully transparent ones, which keep their samples);
// - JPEG, the block path: components decoded, the frame built from them, the
//   same change carried back and the changed blocks rewritten; the new file
//   must decode to the same geometry, with every unchanged block's
//   coefficients copied and every changed block's the quantised DCT of its new
//   samples;
// - JPEG, the pixel path (--reencode): decoded to RGB, changed, encoded with
//   the file's own settings and markers, which must decode again;
// - metadata across formats: the PNG's chunks carried into a JPEG, the JPEG's
//   markers into a PNG (metadata.h), each file written must read back;
// - HEIC and AVIF (LooksLikeHeif): decoded upright, changed, written back as
//   HEIF with every metadata item and as JPEG and PNG with the metadata
//   carried, each of which must read back; a grid also with only its changed
//   tiles coded anew, every other item's bytes kept (seeds made at build time, see
//   make_heif_seeds.sh);
// - the file's layout, whatever the loaders made of it: a JPEG split at its
//   end marker (SplitJpegFile) and joined again (AppendTrailer) is the file;
//   the EXIF block (JPEG APP1, PNG eXIf) and what reads it stay inside the
//   block, the orientation read is 1..8, the block put back in its place gives
//   the very file, and a thumbnail replaced reads back with the bytes before it
//   kept.
// A reader or writer may refuse an input with a ToolError; any other
// exception, a crash, a sanitizer report or a failed check is a fault. A file
// the tool itself wrote must always read back.
//
// Pictures within the tool's size limit but above kMaxPixels are skipped
// (their header is read, nothing decoded): at the fuzzer's speed they would
// time out, not fail. Larger headers still go to the tool, which must refuse
// them before it allocates. A picture that loads must have its size in the
// header that the memory budget's estimate reads (ReadPictureHeader).
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "remove/redeye_remove.h"
#include "photo/jpeg_coefficients.h"
#include "photo/format/exif.h"
#include "photo/format/exif_thumbnail.h"
#include "photo/format/heif.h"
#include "photo/format/heif_grid.h"
#include "photo/picture/footprint.h"
#include "photo/format/heif.h"
#include "photo/format/image_io.h"
#include "photo/format/jpeg_blocks.h"
#include "photo/format/jpeg_common.h"
#include "photo/format/jpeg_stream.h"
#include "photo/format/metadata.h"
#include "photo/format/nv12.h"
#include "photo/picture/orientation.h"
#include "photo/picture/picture_load.h"
#include "photo/format/png_io.h"
#include "photo/base/tool_error.h"

namespace {

using namespace redeye_tool;

constexpr uint64_t kMaxPixels = uint64_t{1} << 17;  // about 0.1 s for a small input under the sanitizers
constexpr int kBlock = DCTSIZE;
constexpr int kReencodeQuality = 90;

[[noreturn]] void Fault(const std::string& what)
{
    std::fprintf(stderr, "picture_fuzzer: %s\n", what.c_str());
    std::abort();
}

// REDEYE_FUZZ_TRACE=1: how far each input got.
void Trace(const std::string& what)
{
    static const bool enabled = std::getenv("REDEYE_FUZZ_TRACE") != nullptr;
    if (enabled) {
        std::fprintf(stderr, "%s\n", what.c_str());
    }
}

std::string SizeText(int width, int height)
{
    return std::to_string(width) + " x " + std::to_string(height);
}

// ---- Headers and CRCs ------------------------------------------------------

uint32_t BigEndian32(const uint8_t* p)
{
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// Not a raw frame's extension: the bytes tell the format.
constexpr const char* kInputName = "input";

// Within the tool's limit (ReadPictureHeader gives no header beyond it), but
// too large to decode at the fuzzer's speed.
bool TooSlow(const std::vector<uint8_t>& file)
{
    const std::optional<PictureHeader> header = ReadPictureHeader(kInputName, file, std::nullopt);
    // A HEIF grid decodes and re-encodes its whole tiles, whatever part of them the picture shows.
    const std::optional<HeifGridLayout> grid = LooksLikeHeif(file) ? ReadHeifGridLayout(file) : std::nullopt;
    const uint64_t tiles = grid ? uint64_t{grid->tileWidth} * grid->tileHeight * grid->tileIds.size() : 0;
    return (header && uint64_t{header->width} * header->height > kMaxPixels) || tiles > kMaxPixels;
}

// PNG chunks carry a CRC, so nearly every mutation of a chunk would stop at
// the CRC check: the chunks' CRCs are made right (as far as the chunk layout
// reads), and a file whose CRCs were wrong is decoded both ways.
std::vector<uint8_t> WithPngCrcsRepaired(std::vector<uint8_t> file)
{
    constexpr size_t kSignature = 8;
    size_t at = kSignature;
    while (at + 12 <= file.size()) {
        const uint32_t length = BigEndian32(&file[at]);
        if (length > file.size() - at - 12) {
            break;
        }
        const uLong crc = crc32(0, &file[at + 4], static_cast<uInt>(length + 4));
        for (int i = 0; i < 4; ++i) {
            file[at + 8 + length + static_cast<size_t>(i)] = static_cast<uint8_t>(crc >> (24 - 8 * i));
        }
        at += 12 + static_cast<size_t>(length);
    }
    return file;
}

// ---- The change ------------------------------------------------------------

// What a correction may do to a frame, small and the same for every input:
// the top-left luma byte (the debug overlay draws into luma), the chroma pair
// at the middle and the one at the bottom-right corner (the padded edge).
void ChangeFrame(Nv12Frame& frame)
{
    frame.bytes[frame.LumaOffset(0, 0)] ^= 0xFF;
    const size_t middle = frame.ChromaOffset(frame.width / 2, frame.height / 2);
    frame.bytes[middle] = static_cast<uint8_t>(255 - frame.bytes[middle]);
    frame.bytes[middle + 1] = static_cast<uint8_t>(255 - frame.bytes[middle + 1]);
    const size_t corner = frame.ChromaOffset(frame.width - 1, frame.height - 1);
    frame.bytes[corner + 1] ^= 0x80;
}

// ---- Loading as the tool loads ---------------------------------------------

// The picture as `redeye fix` and `redeye detect` load it; nothing when the
// tool refuses it.
std::optional<LoadedPicture> Load(const std::vector<uint8_t>& file, JpegReading reading, const char* what)
{
    std::vector<std::string> warnings;
    try {
        return LoadPicture(kInputName, file, std::nullopt, reading, warnings);
    } catch (const ToolError& e) {
        Trace(std::string(what) + " refused: " + e.what());
        return std::nullopt;
    }
}

// A file the tool wrote, loaded again: it must load.
LoadedPicture LoadWritten(const std::vector<uint8_t>& file, JpegReading reading, const char* what)
{
    std::vector<std::string> warnings;
    try {
        return LoadPicture(kInputName, file, std::nullopt, reading, warnings);
    } catch (const ToolError& e) {
        Fault(std::string("the ") + what + " written does not load: " + e.what());
    }
}

// The loaded photo with the change merged in, as `redeye fix` merges a
// correction: only pixels whose Y, Cb or Cr changed are converted back.
RgbImage ChangedPhoto(const LoadedPicture& loaded)
{
    RgbImage picture = *loaded.photo;
    Nv12Frame after = loaded.frame;
    ChangeFrame(after);
    MergeChangedPixels(loaded.frame, after, picture);
    return picture;
}

// The memory budget rests on the size that ReadPictureHeader finds before
// anything is decoded: a picture that loads must have that size there.
void CheckHeader(const std::vector<uint8_t>& file, const LoadedPicture& loaded)
{
    const std::optional<PictureHeader> header = ReadPictureHeader(kInputName, file, std::nullopt);
    if (!header || header->width != static_cast<uint32_t>(loaded.width) ||
        header->height != static_cast<uint32_t>(loaded.height)) {
        Fault("a " + SizeText(loaded.width, loaded.height) + " picture loads, but its header reads as " +
              (header ? SizeText(static_cast<int>(header->width), static_cast<int>(header->height)) : "none"));
    }
}

// ---- Metadata across formats -----------------------------------------------

// The loaded picture written in the other format with its metadata carried: that file reads back.
void CheckMetadataCarried(const LoadedPicture& loaded)
{
    CarryReport report;
    std::vector<uint8_t> written;
    try {
        if (loaded.png) {
            RgbImage picture = *loaded.photo;
            picture.alpha.clear();
            picture.jpeg = JpegInfoCarrying(MetadataOfPng(*loaded.png), report);
            written = EncodeJpeg(picture, kReencodeQuality);
        } else {
            written = EncodePng(*loaded.photo, MetadataOfJpeg(*loaded.photo->jpeg), report);
        }
    } catch (const ToolError& e) {
        Fault(std::string("a picture with the metadata of its other format cannot be written: ") + e.what());
    }
    LoadWritten(written, JpegReading::Pixels, loaded.png ? "JPEG with a PNG's metadata" : "PNG with a JPEG's metadata");
    Trace("metadata carried: " + std::to_string(report.carried.size()) + " kinds, " +
          std::to_string(report.notCarried.size()) + " left out");
}

// ---- PNG -------------------------------------------------------------------

void FuzzPng(const std::vector<uint8_t>& file)
{
    const std::optional<LoadedPicture> loaded = Load(file, JpegReading::Pixels, "PNG");
    if (!loaded) {
        return;
    }
    CheckHeader(file, *loaded);
    const RgbImage& view = *loaded->photo;
    std::vector<std::string> notes;
    if (CorrectedPng(*loaded->png, view, {}, notes) != file) {
        Fault("a PNG in which nothing changed is not copied byte for byte");
    }
    Nv12Frame after = loaded->frame;
    ChangeFrame(after);
    const RgbImage expected = ChangedPhoto(*loaded);
    notes.clear();
    std::vector<uint8_t> written;
    try {
        written = CorrectedPng(*loaded->png, view, ChangedPixels(loaded->frame, after, view), notes);
    } catch (const ToolError& e) {
        Fault(std::string("a loaded PNG cannot be written back: ") + e.what());
    }
    const LoadedPicture again = LoadWritten(written, JpegReading::Pixels, "PNG");
    const RgbImage& now = *again.photo;
    if (now.width != view.width || now.height != view.height || now.alpha.size() != expected.alpha.size()) {
        Fault("the PNG written back has another size or lost its alpha");
    }
    // Every pixel shows the merged colour, but for fully transparent ones, which keep their samples.
    const size_t pixels = static_cast<size_t>(view.width) * view.height;
    for (size_t i = 0; i < pixels; ++i) {
        const bool transparent = !expected.alpha.empty() && expected.alpha[i] == 0;
        if (!transparent && (!std::equal(&now.rgb[3 * i], &now.rgb[3 * i] + 3, &expected.rgb[3 * i]) ||
                             (!now.alpha.empty() && now.alpha[i] != expected.alpha[i]))) {
            Fault("pixel " + std::to_string(i % static_cast<size_t>(view.width)) + ", " +
                  std::to_string(i / static_cast<size_t>(view.width)) + " of the PNG written back shows another colour");
        }
    }
    CheckMetadataCarried(*loaded);
    Trace("PNG " + SizeText(view.width, view.height) + (view.alpha.empty() ? "" : " with alpha") +
          ": copied unchanged, changed, written back and read back" + (notes.empty() ? "" : ": " + notes[0]));
}

// ---- JPEG: coefficients ----------------------------------------------------

// Every block of the rewritten file holds the original's coefficients, or,
// where the samples changed, the quantised DCT of the new samples.
void CheckRewrittenBlocks(const std::vector<uint8_t>& original, const std::vector<uint8_t>& rewritten,
                          const JpegPlanes& before, const JpegPlanes& after, const BlockCounts& counts)
{
    Coefficients was;
    Coefficients now;
    std::string error;
    if (!ReadJpegCoefficients(original, was, error)) {
        Fault("the original's coefficients were rewritten, but cannot be read: " + error);
    }
    if (!ReadJpegCoefficients(rewritten, now, error)) {
        Fault("the rewritten file's coefficients cannot be read: " + error);
    }
    if (now.components.size() != was.components.size() || was.components.size() != before.components.size()) {
        Fault("the rewritten file has other components");
    }
    for (size_t c = 0; c < before.components.size(); ++c) {
        const JpegComponent& b = before.components[c];
        const JpegComponent& a = after.components[c];
        const Coefficients::Component& in = was.components[c];
        const Coefficients::Component& out = now.components[c];
        if (out.quant != in.quant || out.blocksWide != b.blocksWide || out.blocksHigh != b.blocksHigh) {
            Fault("component " + std::to_string(c) + " has another quantisation table or size");
        }
        int changed = 0;
        for (int by = 0; by < b.blocksHigh; ++by) {
            for (int bx = 0; bx < b.blocksWide; ++bx) {
                JCOEF expected[DCTSIZE2];
                const JCOEF* pExpected = in.Block(bx, by);
                if (BlockDiffers(b, a, bx, by)) {
                    QuantisedDct(&a.samples[static_cast<size_t>(by * kBlock) * a.stride + bx * kBlock], a.stride,
                                 in.quant.data(), expected);
                    pExpected = expected;
                    ++changed;
                }
                if (!std::equal(pExpected, pExpected + DCTSIZE2, out.Block(bx, by))) {
                    Fault("component " + std::to_string(c) + ", block " + std::to_string(bx) + ", " +
                          std::to_string(by) + ": other coefficients than expected");
                }
            }
        }
        if (counts.changed[c] != changed || counts.total[c] != b.blocksWide * b.blocksHigh) {
            Fault("component " + std::to_string(c) + ": " + std::to_string(counts.changed[c]) + " of " +
                  std::to_string(counts.total[c]) + " blocks counted as changed, " + std::to_string(changed) +
                  " were");
        }
    }
}

// ---- JPEG: both paths ------------------------------------------------------

bool SameGeometry(const JpegPlanes& a, const JpegPlanes& b)
{
    if (a.width != b.width || a.height != b.height || a.components.size() != b.components.size()) {
        return false;
    }
    for (size_t c = 0; c < a.components.size(); ++c) {
        const JpegComponent& p = a.components[c];
        const JpegComponent& q = b.components[c];
        if (p.hSamp != q.hSamp || p.vSamp != q.vSamp || p.blocksWide != q.blocksWide || p.blocksHigh != q.blocksHigh) {
            return false;
        }
    }
    return true;
}

// The EXIF thumbnail rebuilt from the change, as fix rebuilds it in a JPEG it
// wrote: the file still loads, to the same size, with the same orientation.
void CheckThumbnailRebuilt(const std::vector<uint8_t>& jpeg, const Nv12Frame& before, const Nv12Frame& after,
                           int width, int height)
{
    std::string note;
    std::vector<uint8_t> out;
    try {
        out = WithCorrectedThumbnail(jpeg, before, after, width, height, Requantising::Nearest, note);
    } catch (const ToolError& e) {
        Trace(std::string("EXIF thumbnail not rebuilt: ") + e.what());
        return;
    }
    if (out != jpeg) {
        const LoadedPicture again = LoadWritten(out, JpegReading::Blocks, "JPEG with its thumbnail rebuilt");
        if (again.width != width || again.height != height ||
            PictureOrientationTag(out) != PictureOrientationTag(jpeg)) {
            Fault("rebuilding the EXIF thumbnail changed the picture's size or orientation");
        }
    }
    if (!note.empty()) {
        Trace("EXIF thumbnail:" + note.substr(0, note.size() - 1));  // the report's line
    }
}

void FuzzJpegBlocks(const std::vector<uint8_t>& file)
{
    const std::optional<LoadedPicture> loaded = Load(file, JpegReading::Blocks, "JPEG blocks");
    if (!loaded) {
        return;
    }
    CheckHeader(file, *loaded);
    const JpegPlanes& planes = *loaded->planes;
    Nv12Frame frame = loaded->frame;
    ChangeFrame(frame);
    JpegPlanes after = planes;
    ApplyFrameChanges(loaded->frame, frame, after);
    BlockCounts counts;
    std::vector<uint8_t> rewritten;
    try {
        rewritten = RewriteJpegBlocks(loaded->jpegBytes, planes, after, &counts);
    } catch (const ToolError& e) {
        Trace(std::string("JPEG blocks not rewritten: ") + e.what());  // e.g. coefficients the encoder cannot code
        return;
    }
    const LoadedPicture again = LoadWritten(rewritten, JpegReading::Blocks, "rewritten JPEG");
    if (!SameGeometry(planes, *again.planes)) {
        Fault("the rewritten JPEG has another size or sampling");
    }
    CheckRewrittenBlocks(loaded->jpegBytes, rewritten, planes, after, counts);
    CheckThumbnailRebuilt(rewritten, loaded->frame, frame, planes.width, planes.height);
    std::string changed;
    for (size_t c = 0; c < counts.changed.size(); ++c) {
        changed += (c == 0 ? "" : ", ") + std::to_string(counts.changed[c]) + " of " + std::to_string(counts.total[c]);
    }
    Trace("JPEG blocks " + SizeText(planes.width, planes.height) + ", " + std::to_string(planes.components.size()) +
          " components: blocks rewritten " + changed + ", read back");
}

void FuzzJpegPixels(const std::vector<uint8_t>& file)
{
    const std::optional<LoadedPicture> loaded = Load(file, JpegReading::Pixels, "JPEG pixels");
    if (!loaded) {
        return;
    }
    CheckMetadataCarried(*loaded);
    const RgbImage picture = ChangedPhoto(*loaded);
    std::vector<uint8_t> written;
    try {
        written = EncodeJpeg(picture, kReencodeQuality);
    } catch (const ToolError& e) {
        Trace(std::string("JPEG pixels not re-encoded: ") + e.what());  // e.g. sampling the encoder does not take
        return;
    }
    const LoadedPicture again = LoadWritten(written, JpegReading::Pixels, "re-encoded JPEG");
    if (again.width != picture.width || again.height != picture.height) {
        Fault("the re-encoded JPEG has another size");
    }
    Trace("JPEG pixels " + SizeText(picture.width, picture.height) + ": changed, re-encoded and read back");
}

// ---- HEIC and AVIF ---------------------------------------------------------

// A grid with its changed tiles coded anew (heif_grid.h): it loads at the same
// size, and every item but those coded anew has its bytes as they were.
void CheckTilesRewritten(const std::vector<uint8_t>& file, const LoadedPicture& loaded, const RgbImage& picture)
{
    std::string whyNot;
    const std::optional<TileRewrite> rewrite =
        RewriteChangedTiles(file, *loaded.photo, picture, kReencodeQuality, loaded.heif->nclx, whyNot);
    if (!rewrite) {
        Trace("HEIF grid not rewritten by tiles: " + whyNot);
        return;
    }
    const LoadedPicture again = LoadWritten(rewrite->file, JpegReading::Pixels, "HEIF grid rewritten by tiles");
    if (again.width != loaded.width || again.height != loaded.height) {
        Fault("the HEIF grid rewritten by tiles has another size");
    }
    const std::map<uint32_t, std::vector<uint8_t>> before = HeifItemData(file);
    const std::map<uint32_t, std::vector<uint8_t>> after = HeifItemData(rewrite->file);
    int changed = 0;
    for (const auto& [id, data] : before) {
        const auto it = after.find(id);
        if (it == after.end()) {
            Fault("the HEIF grid rewritten by tiles lost an item");
        }
        changed += it->second != data ? 1 : 0;
    }
    if (changed > rewrite->tilesReencoded + (rewrite->thumbnailReencoded ? 1 : 0)) {
        Fault("the HEIF grid rewritten by tiles changed more items than the tiles it coded anew");
    }
    Trace("HEIF grid: " + std::to_string(rewrite->tilesReencoded) + " of " + std::to_string(rewrite->tiles) +
          " tiles coded anew");
}

// Decoded upright (the header's size is the decoded one), changed as a
// correction changes it, and written back as HEIF with every item it had, and
// as JPEG and PNG with its metadata carried: each file must read back.
void FuzzHeif(const std::vector<uint8_t>& file)
{
    const std::optional<LoadedPicture> loaded = Load(file, JpegReading::Pixels, "HEIF");
    if (!loaded) {
        return;
    }
    CheckHeader(file, *loaded);
    if (!loaded->heif || !loaded->orientation.Upright()) {
        Fault("a HEIF file loads without its metadata or turned");
    }
    const RgbImage picture = ChangedPhoto(*loaded);
    const PictureMetadata metadata = MetadataOfHeif(*loaded->heif);
    HeifWriting writing;
    writing.format = loaded->format;
    writing.exif = metadata.exif;
    writing.xmp = metadata.xmp;
    writing.icc = metadata.icc;
    writing.items = loaded->heif->items;
    writing.thumbnail = loaded->heif->thumbnails > 0;
    std::vector<uint8_t> heif;
    CarryReport report;
    RgbImage opaque = picture;
    opaque.alpha.clear();
    opaque.jpeg = JpegInfoCarrying(metadata, report);
    std::vector<uint8_t> jpeg;
    std::vector<uint8_t> png;
    try {
        heif = EncodeHeif(picture, writing);
        jpeg = EncodeJpeg(opaque, kReencodeQuality);
        png = EncodePng(picture, metadata, report);
    } catch (const ToolError& e) {
        Fault(std::string("a decoded HEIF picture cannot be written: ") + e.what());
    }
    const LoadedPicture again = LoadWritten(heif, JpegReading::Pixels, "HEIF");
    if (again.width != picture.width || again.height != picture.height || again.format != loaded->format) {
        Fault("the HEIF written back has another size or format");
    }
    if (again.heif->exif != writing.exif || again.heif->xmp != writing.xmp || again.heif->icc != writing.icc ||
        again.heif->items.size() != writing.items.size()) {
        Fault("the HEIF written back lost a metadata item");
    }
    LoadWritten(jpeg, JpegReading::Pixels, "JPEG with a HEIF's metadata");
    LoadWritten(png, JpegReading::Pixels, "PNG with a HEIF's metadata");
    if (ReadHeifGridLayout(file)) {
        CheckTilesRewritten(file, *loaded, picture);
    }
    Trace("HEIF " + SizeText(picture.width, picture.height) + ": changed, written back as HEIF, JPEG and PNG");
}

// ---- EXIF and the JPEG file's layout ---------------------------------------

bool Within(const ByteSpan& span, size_t size)
{
    return span.offset <= size && span.size <= size - span.offset;
}

// The EXIF block's readers stay inside the block; a thumbnail replaced by
// another keeps every other byte and reads back; the block replaced by itself
// gives back the very file.
void CheckExifBlock(const std::vector<uint8_t>& file, const ByteSpan& span, bool jpeg)
{
    if (!Within(span, file.size())) {
        Fault("the EXIF block lies outside the file");
    }
    const std::vector<uint8_t> tiff(file.begin() + static_cast<std::ptrdiff_t>(span.offset),
                                    file.begin() + static_cast<std::ptrdiff_t>(span.offset + span.size));
    const int tag = ReadExifOrientation(tiff.data(), tiff.size());
    if (tag < 1 || tag > 8) {
        Fault("orientation " + std::to_string(tag));
    }
    if (jpeg) {
        const std::optional<std::vector<uint8_t>> same = WithExifBlock(file, span, tiff);
        if (same && *same != file) {
            Fault("the EXIF block put back in its place changes the file");
        }
    }
    const std::optional<ExifThumbnail> thumbnail = FindExifThumbnail(tiff.data(), tiff.size());
    Trace("EXIF block of " + std::to_string(tiff.size()) + " bytes: orientation " + std::to_string(tag) +
          (thumbnail ? ", a thumbnail" : ""));
    if (!thumbnail) {
        return;
    }
    if (thumbnail->offset > tiff.size() || thumbnail->length > tiff.size() - thumbnail->offset ||
        thumbnail->lengthField > tiff.size() || tiff.size() - thumbnail->lengthField < 4) {
        Fault("the thumbnail lies outside the EXIF block");
    }
    static const std::vector<uint8_t> kSmall = {0xFF, 0xD8, 0xFF, 0xD9};
    std::string why;
    const std::optional<std::vector<uint8_t>> replaced = ReplaceExifThumbnail(tiff, *thumbnail, kSmall, why);
    if (!replaced) {
        return;
    }
    const std::optional<ExifThumbnail> again = FindExifThumbnail(replaced->data(), replaced->size());
    if (!again || again->offset != thumbnail->offset || again->length != kSmall.size() ||
        !std::equal(kSmall.begin(), kSmall.end(), replaced->begin() + static_cast<std::ptrdiff_t>(again->offset))) {
        Fault("the replaced thumbnail does not read back");
    }
    if (!std::equal(tiff.begin(), tiff.begin() + static_cast<std::ptrdiff_t>(thumbnail->lengthField),
                    replaced->begin()) ||
        ReadExifOrientation(replaced->data(), replaced->size()) != tag) {
        Fault("replacing the thumbnail changed the block before it");
    }
    Trace("EXIF thumbnail replaced and read back");
}

// The file split into the datastream and what follows it, and put together
// again, is the file; the EXIF block (JPEG APP1 or PNG eXIf) is checked.
void FuzzFileLayout(const std::vector<uint8_t>& file, bool png)
{
    if (png) {
        const std::optional<ByteSpan> exif = FindPngExif(file);
        if (exif) {
            CheckExifBlock(file, *exif, false);
        }
        return;
    }
    const JpegFile split = SplitJpegFile(file);
    std::vector<uint8_t> joined = split.stream;
    if (split.endMarkerAdded) {
        if (joined.size() < 2 || !split.trailer.empty()) {
            Fault("an end marker was added to a file with bytes after its end");
        }
        joined.resize(joined.size() - 2);
    }
    AppendTrailer(joined, split.trailer, split.trailerFromMpf);
    if (joined != file) {
        Fault("the datastream and its trailer put together are not the file");
    }
    const std::optional<ByteSpan> exif = FindJpegExif(file);
    if (exif) {
        CheckExifBlock(file, *exif, true);
    }
    const int tag = PictureOrientationTag(file);
    if (tag < 1 || tag > 8) {
        Fault("orientation " + std::to_string(tag));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> file(data, data + size);
    const bool png = LooksLikePng(file);
    const bool heif = LooksLikeHeif(file);
    if (!png && !heif && !LooksLikeJpeg(file)) {
        return 0;
    }
    if (TooSlow(file)) {
        Trace("skipped: too large to decode at the fuzzer's speed");
        return 0;
    }
    if (heif) {
        if (HeifSupported()) {
            FuzzHeif(file);
        }
        return 0;
    }
    if (png) {
        const std::vector<uint8_t> repaired = WithPngCrcsRepaired(file);
        FuzzPng(repaired);
        if (repaired != file) {
            FuzzPng(file);
        }
    } else {
        FuzzJpegBlocks(file);
        FuzzJpegPixels(file);
    }
    FuzzFileLayout(file, png);
    return 0;
}
