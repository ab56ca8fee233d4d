// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// Synthetic red eyes drawn straight into a caller-sized NV12 frame, addressed
// exactly as the library addresses it (any pitch, chroma plane at
// min(width, pitch) x height). Only the eyes' boxes are rendered; the rest is
// plain skin, so a large frame costs little.
#ifndef REDEYE_FUZZ_SYNTHETIC_FRAME_H
#define REDEYE_FUZZ_SYNTHETIC_FRAME_H

#include <cstdint>
#include <vector>

#include "support/synthetic_eye.h"

// pFrame holds FrameSpan(width, height, pitch) bytes; pitch > 0.
void DrawEyesIntoFrame(unsigned char* pFrame, uint32_t width, uint32_t height, int32_t pitch,
                       const std::vector<SyntheticEye>& eyes);

#endif
