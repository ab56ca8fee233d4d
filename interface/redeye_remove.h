/*
 * Red-eye removal for camera frames.
 *
 * The library holds one process-wide removal instance. Create it with a
 * calibration file, hand it an NV12 frame and up to six eye records, and ask it
 * to remove red eyes: the red pupils' chroma is recoloured in place in the
 * caller's frame; luma is never changed by the correction. Every decision and
 * every rejection goes to the log (tag "RedeyeRemove"); only creation returns a
 * status.
 *
 * Call order: CreateRedeyeRemove, then SetImageRedeyeRemove and
 * SetEyesBoxRedeyeRemove (either order), then ProcessRedeyeRemove (any number
 * of times), then DestroyRedeyeRemove. Calls without an instance are ignored.
 * The functions share the one instance and must not be called concurrently.
 */
#ifndef REDEYE_REMOVE_H
#define REDEYE_REMOVE_H

#include <stdint.h>

#if defined(_WIN32)
#define REDEYE_API
#elif defined(__GNUC__)
#define REDEYE_API __attribute__((visibility("default")))
#else
#define REDEYE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* One eye as a face detector reports it, in full-frame pixels. */
typedef struct SEyeBox {
    uint32_t left;            /* leftmost column of the eye box */
    uint32_t top;             /* topmost row */
    uint32_t right;           /* rightmost column, inclusive */
    uint32_t bottom;          /* bottom row, inclusive */
    uint32_t eyePositionX[6]; /* columns of the six contour points, in order around the eye */
    uint32_t eyePositionY[6]; /* rows of the six contour points */
} SEyeBox;

/* The record crosses the interface: 64 bytes, no padding (C99 has no _Static_assert). */
typedef char redeye_eye_box_is_64_bytes[(sizeof(SEyeBox) == 64) ? 1 : -1];

/*
 * Creates the removal instance if there is none, then loads the XML calibration
 * file at cfgfilePath over the values in force (built-in defaults at first).
 * Returns 0 on success, -1 when the instance cannot be allocated or the file
 * cannot be loaded; in the latter case the instance is kept and works with the
 * values in force. cfgfilePath may be NULL (returns -1).
 */
REDEYE_API int CreateRedeyeRemove(const char *cfgfilePath);

/* Releases the instance and its eye records. Harmless without an instance. */
REDEYE_API void DestroyRedeyeRemove(void);

/*
 * Keeps a pointer to the caller's NV12 frame; nothing is copied. Luma of pixel
 * (x, y) is at y * nPitch + x; the interleaved Cb/Cr plane starts at
 * nWidth * nHeight and its row j / 2 starts nPitch bytes after the previous.
 * The frame must stay valid and writable until the last ProcessRedeyeRemove
 * that uses it. A null frame, a side above 10000 or a pitch of 0 or less is
 * logged and changes nothing. nDataFormat is stored, never interpreted.
 */
REDEYE_API void SetImageRedeyeRemove(unsigned char *pYUVData, uint32_t nWidth, uint32_t nHeight, int32_t nPitch,
                                     int32_t nDataFormat);

/*
 * Copies nEyesNum (1 to 6) eye records; the caller's array is not referenced
 * afterwards. A null array or a count outside 1..6 is logged and keeps the
 * records already held.
 */
REDEYE_API void SetEyesBoxRedeyeRemove(const SEyeBox *pSEyeBox, int32_t nEyesNum);

/*
 * Removes red eyes from the frame in place, one eye record after the other.
 * Boxes outside the frame, smaller than 10 pixels or larger than a quarter of
 * the frame, and eyes whose contour points leave the box, are skipped (logged).
 */
REDEYE_API void ProcessRedeyeRemove(void);

#ifdef __cplusplus
}
#endif

#endif /* REDEYE_REMOVE_H */
