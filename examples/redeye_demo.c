/* SPDX-FileCopyrightText: 2026-2027 The redeye project authors */
/* SPDX-License-Identifier: Apache-2.0 */
/* Draws a synthetic face patch with one red eye into an NV12 frame, runs the
 * library on it through its public interface and writes before.ppm and
 * after.ppm (full-range BT.601) into the output directory.
 *
 * usage: redeye_demo CALIBRATION.xml [OUTPUT_DIR] */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "redeye_remove.h"

/* Both sides must stay even, since one chroma pair serves each 2x2 block and the chroma rows are
   addressed with kWidth as their pitch. */
enum { kWidth = 320, kHeight = 240 };

/* 320 * 240 * 3 / 2 = 115200 bytes: 76800 of luma, then 38400 of interleaved chroma. */
static unsigned char g_frame[kWidth * kHeight * 3 / 2];
static unsigned char g_before[sizeof(g_frame)];

/* Adding 0.5 before the truncating cast rounds to nearest; at the upper limit 255.0 becomes 255.5
   and still truncates to 255. */
static unsigned char Clamp(double v)
{
    return (unsigned char)(v < 0.0 ? 0.0 : (v > 255.0 ? 255.0 : v + 0.5));
}

/* The four pixels of a block write the same chroma pair, so the last one drawn decides its colour.
   Coordinates are not checked and must lie inside the frame. */
static void Put(int x, int y, int r, int g, int b)
{
    const double yy = 0.299 * r + 0.587 * g + 0.114 * b;
    /* Pixel (161, 121) maps to 60 * 320 + 160 = 19360 bytes past the luma plane; Cb comes first,
       then Cr. */
    unsigned char *chroma = g_frame + kWidth * kHeight + (y / 2) * kWidth + (x & ~1);
    g_frame[y * kWidth + x] = Clamp(yy);
    chroma[0] = Clamp(128.0 + (b - yy) * 0.564);
    chroma[1] = Clamp(128.0 + (r - yy) * 0.713);
}

/* Skin, an eye white, a brown iris, a red pupil with a flash highlight. */
static void DrawEye(int cx, int cy)
{
    int x;
    int y;
    /* Every pixel of the frame is painted, so a second call would erase the eye drawn by the
       first. */
    for (y = 0; y < kHeight; ++y) {
        for (x = 0; x < kWidth; ++x) {
            const double dx = x - cx;
            const double dy = y - cy;
            const double d = sqrt(dx * dx + dy * dy);
            /* The tests run from the outside in, and each branch relies on the earlier ones having
               failed. */
            if ((dx * dx) / (30.0 * 30.0) + (dy * dy) / (16.0 * 16.0) > 1.0) {
                Put(x, y, 224, 172, 140);
            } else if (d > 13.0) {
                Put(x, y, 235, 230, 228);
            } else if (d > 8.0) {
                /* The highlight, centred 2 pixels up and left, reaches at most about 4.8 pixels
                   from the centre, well within the pupil's radius of 8. */
                Put(x, y, 110, 70, 40);
            } else if (hypot(dx + 2.0, dy + 2.0) < 2.0) {
                Put(x, y, 250, 250, 250);
            } else {
                Put(x, y, 200, 30, 35);
            }
        }
    }
}

static int WritePpm(const char *dir, const char *name, const unsigned char *frame)
{
    char path[1024];
    FILE *f;
    int x;
    int y;
    snprintf(path, sizeof(path), "%s/%s", dir, name);
    f = fopen(path, "wb");
    if (f == NULL) {
        fprintf(stderr, "cannot write %s\n", path);
        return -1;
    }
    fprintf(f, "P6\n%d %d\n255\n", kWidth, kHeight);
    for (y = 0; y < kHeight; ++y) {
        for (x = 0; x < kWidth; ++x) {
            /* All pixels of a block read one chroma pair, without interpolation. */
            const unsigned char *chroma = frame + kWidth * kHeight + (y / 2) * kWidth + (x & ~1);
            const double yy = frame[y * kWidth + x];
            const double cb = chroma[0] - 128.0;
            const double cr = chroma[1] - 128.0;
            unsigned char rgb[3];
            rgb[0] = Clamp(yy + 1.402 * cr);
            rgb[1] = Clamp(yy - 0.344136 * cb - 0.714136 * cr);
            rgb[2] = Clamp(yy + 1.772 * cb);
            fwrite(rgb, 1, 3, f);
        }
    }
    fclose(f);
    printf("wrote %s\n", path);
    return 0;
}

int main(int argc, char **argv)
{
    const char *dir = argc > 2 ? argv[2] : ".";
    const int cx = 160;
    const int cy = 120;
    /* Six contour points around the eye, in order: corners, upper lid, lower lid. */
    const int px[6] = {cx - 30, cx - 12, cx + 12, cx + 30, cx + 12, cx - 12};
    const int py[6] = {cy, cy - 15, cy - 15, cy, cy + 15, cy + 15};
    SEyeBox eye;
    size_t changed = 0;
    size_t i;
    int k;

    if (argc < 2) {
        fprintf(stderr, "usage: %s CALIBRATION.xml [OUTPUT_DIR]\n", argv[0]);
        return 2;
    }
    DrawEye(cx, cy);
    /* The copy must precede the library calls, which modify g_frame in place. */
    memcpy(g_before, g_frame, sizeof(g_frame));

    memset(&eye, 0, sizeof(eye));
    /* The box spans 126..195 by 100..141 and so encloses all six contour points. */
    eye.left = (uint32_t)(cx - 34);
    eye.top = (uint32_t)(cy - 20);
    eye.right = (uint32_t)(cx + 35);
    eye.bottom = (uint32_t)(cy + 21);
    for (k = 0; k < 6; ++k) {
        eye.eyePositionX[k] = (uint32_t)px[k];
        eye.eyePositionY[k] = (uint32_t)py[k];
    }

    /* A failed load is only reported; the run continues. */
    if (CreateRedeyeRemove(argv[1]) != 0) {
        fprintf(stderr, "could not load %s; using the built-in calibration\n", argv[1]);
    }
    SetImageRedeyeRemove(g_frame, kWidth, kHeight, kWidth, 0);
    SetEyesBoxRedeyeRemove(&eye, 1);
    ProcessRedeyeRemove();
    DestroyRedeyeRemove();

    for (i = 0; i < sizeof(g_frame); ++i) {
        /* Each comparison adds 0 or 1, so this counts bytes, not pixels. */
        changed += g_frame[i] != g_before[i];
    }
    printf("eye box (%u, %u)-(%u, %u): %lu frame bytes changed\n", eye.left, eye.top, eye.right, eye.bottom,
           (unsigned long)changed);
    if (WritePpm(dir, "before.ppm", g_before) != 0 || WritePpm(dir, "after.ppm", g_frame) != 0) {
        return 1;
    }
    return 0;
}
