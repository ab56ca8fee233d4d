// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// The correction of one picture on its upright frame (correction.h).
#include "photo/correct/correction.h"

#include <cstring>

#include "photo/correct/natural.h"
#include "photo/correct/outcome.h"

namespace redeye_tool {

namespace {

// The box and its contour points moved by (dx, dy), modulo 2^32 (a shift back undoes a shift).
SEyeBox Shifted(SEyeBox box, uint32_t dx, uint32_t dy)
{
    box.left += dx;
    box.right += dx;
    box.top += dy;
    box.bottom += dy;
    for (int k = 0; k < 6; ++k) {
        box.eyePositionX[k] += dx;
        box.eyePositionY[k] += dy;
    }
    return box;
}

// The result of an eye the library ran on at (originX, originY) of the work
// frame, told in the upright picture's pixels: the box as given, the record
// the search chose instead and the pupil circle moved back.
EyeResult UprightResult(const EyeResult& onWork, const SEyeBox& given, uint32_t originX, uint32_t originY)
{
    EyeResult eye = onWork;
    const bool searched = std::memcmp(&onWork.usedBox, &onWork.box, sizeof(SEyeBox)) != 0;
    eye.usedBox = UprightBox{searched ? Shifted(onWork.usedBox.box, -originX, -originY) : given};
    eye.box = UprightBox{given};
    eye.pupil.nCenterX -= static_cast<int32_t>(originX);
    eye.pupil.nCenterY -= static_cast<int32_t>(originY);
    return eye;
}

}  // namespace

FrameResult CorrectUpright(RedeyeRemove& remover, Nv12Frame& stored, const Nv12Frame& storedBefore,
                           const Orientation& orientation, const std::vector<EyeInput>& eyes, bool searchRecords,
                           bool natural)
{
    const bool turned = !orientation.Upright();
    Nv12Frame upright = turned ? orientation.UprightFrame(stored) : Nv12Frame{};
    Nv12Frame& work = turned ? upright : stored;
    const uint32_t originX = turned ? orientation.UprightOriginX(stored) : 0;
    const uint32_t originY = turned ? orientation.UprightOriginY(stored) : 0;
    std::vector<SEyeBox> boxes;  // for the library, on work
    for (const EyeInput& eye : eyes) {
        boxes.push_back(Shifted(eye.box.box, originX, originY));
    }
    const Nv12Frame uprightBefore = turned ? upright : Nv12Frame{};
    const Nv12Frame& workBefore = turned ? uprightBefore : storedBefore;
    FrameResult onWork = RemoveRedEyes(remover, work, boxes, searchRecords);
    if (!onWork.accepted) {
        return onWork;
    }
    if (natural) {
        MakePupilsNatural(workBefore, work, onWork.eyes);
    }
    MeasureRed(workBefore, work, onWork.eyes);
    if (turned) {
        orientation.StoreFrame(upright, stored);
    }
    FrameResult result;
    result.accepted = true;
    result.log = std::move(onWork.log);
    for (size_t i = 0; i < onWork.eyes.size(); ++i) {
        result.eyes.push_back(UprightResult(onWork.eyes[i], eyes[i].box.box, originX, originY));
    }
    return result;
}

}  // namespace redeye_tool
