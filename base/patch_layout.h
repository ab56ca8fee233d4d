// The eye patch and the one-byte images of the detector as every stage reads
// them: the pixel layout, the largest patch, the eye mask codes, and the
// working memory derived from them.
#ifndef REDEYE_BASE_PATCH_LAYOUT_H
#define REDEYE_BASE_PATCH_LAYOUT_H

#include <cstdint>

// A patch pixel is three bytes: the block's chroma pair, then the luma.
constexpr int kPatchPixelBytes = 3;
constexpr int kCb = 0;
constexpr int kCr = 1;
constexpr int kY = 2;

// Stage 1 refuses a patch of more pixels (a square patch is 256 x 256 at most).
constexpr int64_t kMaxPatchPixels = 65536;

// The eye mask's codes until stage 5 turns it into weights; 0 is any other pixel.
constexpr unsigned char kRedPixel = 255;
constexpr unsigned char kFlashPixel = 128;

// The working memory of a patch of P pixels: the patch (3P bytes), then
// kWorkPlanes one-byte images of C = max(P, kMaxPatchPixels) bytes each, so
// that every image of an accepted patch has room for the largest one: the red
// chroma image, the eye mask, kScratchPlanes of scratch and the contour mask.
constexpr int kScratchPlanes = 8;
constexpr int kWorkPlanes = 3 + kScratchPlanes;

constexpr int64_t PlaneCapacity(int64_t nPixels)
{
    return (nPixels > kMaxPatchPixels) ? nPixels : kMaxPatchPixels;
}

constexpr int64_t WorkBytes(int64_t nPixels)
{
    return kPatchPixelBytes * nPixels + kWorkPlanes * PlaneCapacity(nPixels);
}

// Enough working memory for every patch stage 1 accepts (14 x 64 KiB).
constexpr int64_t kMaxWorkBytes = WorkBytes(kMaxPatchPixels);

#endif
