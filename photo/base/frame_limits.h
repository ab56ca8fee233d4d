// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// The largest picture the tool reads: a side the library takes (its
// kMaxFrameSide), so that a larger picture is refused when its header is read,
// before anything is decoded. The formats take the limit from here, the one
// place below the correction that reaches into the library's removal driver.
#ifndef REDEYE_PHOTO_BASE_FRAME_LIMITS_H
#define REDEYE_PHOTO_BASE_FRAME_LIMITS_H

#include "remove/redeye_remove.h"

#endif
