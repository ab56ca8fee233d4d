// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// The correction of one frame, eye by eye (removal.h).
#include "photo/correct/removal.h"

#include "photo/correct/large_eyes.h"
#include "photo/correct/record_search.h"

namespace redeye_tool {

FrameResult RemoveRedEyes(RedeyeRemove& remover, Nv12Frame& frame, const std::vector<SEyeBox>& eyes,
                          bool searchRecords)
{
    FrameResult result;
    {
        LogCollector collect(result.log);
        result.accepted =
            remover.SetImage(frame.bytes.data(), frame.width, frame.height, static_cast<int32_t>(frame.pitch), 0) == 0;
    }
    if (!result.accepted) {
        return result;
    }
    for (const SEyeBox& box : eyes) {
        result.eyes.push_back(searchRecords ? CorrectDetectedEye(remover, frame, box) : CorrectEye(remover, frame, box));
    }
    return result;
}

}  // namespace redeye_tool
