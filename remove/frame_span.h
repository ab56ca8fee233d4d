// The bytes of a caller's frame that the library's NV12 addressing may reach.
#ifndef REDEYE_REMOVE_FRAME_SPAN_H
#define REDEYE_REMOVE_FRAME_SPAN_H

#include <cstdint>

// One past the highest byte that processing a frame of this size may read or
// write: luma up to (height - 1) * pitch + width - 1, and the chroma pair of
// the last column of the last block row, from a chroma plane that starts at
// min(width, pitch) * height. 64-bit, so no product wraps; 0 for an empty
// frame and for a frame the library refuses (a side above kMaxFrameSide, a
// pitch of 0 or less), of which it touches no byte.
uint64_t FrameSpan(uint32_t nWidth, uint32_t nHeight, int32_t nPitch);

#endif
