/* SPDX-FileCopyrightText: 2026-2027 The redeye project authors */
/* SPDX-License-Identifier: Apache-2.0 */
/* Loads the installed calibration and runs one eye on a flat frame. */
#include <stdio.h>
#include <string.h>

#include <redeye_remove.h>

int main(void)
{
    /* The frame is packed: 64 * 64 = 4096 luma bytes and half as many for chroma, 6144 in all, so
       the pitch passed later equals the width. */
    static unsigned char frame[64 * 64 * 3 / 2];
    static const uint32_t xs[6] = {16, 20, 26, 31, 26, 20}, ys[6] = {24, 18, 18, 24, 30, 30};
    SEyeBox eye = {16, 16, 31, 31, {0}, {0}};
    memcpy(eye.eyePositionX, xs, sizeof xs);
    memcpy(eye.eyePositionY, ys, sizeof ys);
    memset(frame, 128, sizeof frame);
    /* A nonzero result ends the program with status 1 before an image or eye is set. */
    if (CreateRedeyeRemove(REDEYE_CALIBRATION) != 0) {
        fprintf(stderr, "consumer: cannot load %s\n", REDEYE_CALIBRATION);
        return 1;
    }
    SetImageRedeyeRemove(frame, 64, 64, 64, 0);
    SetEyesBoxRedeyeRemove(&eye, 1);
    ProcessRedeyeRemove();
    DestroyRedeyeRemove();
    printf("consumer: ok with %s\n", REDEYE_CALIBRATION);
    return 0;
}
