/* SPDX-FileCopyrightText: 2026-2027 The redeye project authors */
/* SPDX-License-Identifier: Apache-2.0 */
/* Compiled as C99: the public header works from C, and the shared library can
 * be driven through its five functions alone. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "redeye_remove.h"

enum { kWidth = 64, kHeight = 48 };

int main(int argc, char **argv)
{
    static unsigned char frame[kWidth * kHeight * 3 / 2];
    static unsigned char before[sizeof(frame)];
    SEyeBox eye;
    int i;

    if (argc < 2) {
        fprintf(stderr, "usage: c_link CALIBRATION.xml\n");
        return 2;
    }
    for (i = 0; i < (int)sizeof(frame); ++i) {
        frame[i] = (unsigned char)(i * 7);
    }
    memcpy(before, frame, sizeof(frame));

    /* Calls without an instance are ignored. */
    ProcessRedeyeRemove();
    DestroyRedeyeRemove();

    if (CreateRedeyeRemove(argv[1]) != 0) {
        fprintf(stderr, "CreateRedeyeRemove failed\n");
        return 1;
    }
    memset(&eye, 0, sizeof(eye));
    eye.left = 10;
    eye.top = 10;
    eye.right = 21;
    eye.bottom = 19;
    for (i = 0; i < 6; ++i) {
        eye.eyePositionX[i] = 12 + (uint32_t)i;
        eye.eyePositionY[i] = 12 + (uint32_t)(i % 3);
    }
    SetImageRedeyeRemove(frame, kWidth, kHeight, kWidth, 0);
    SetEyesBoxRedeyeRemove(&eye, 1);
    ProcessRedeyeRemove();
    ProcessRedeyeRemove();
    DestroyRedeyeRemove();
    DestroyRedeyeRemove();

    /* A frame without a red pupil comes back unchanged. */
    if (memcmp(before, frame, sizeof(frame)) != 0) {
        fprintf(stderr, "frame changed\n");
        return 1;
    }
    printf("c_link ok\n");
    return 0;
}
