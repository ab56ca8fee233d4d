// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// Red pupils found without a face. The face finder misses eye close-ups,
// strips of eyes and faces cut by the frame, so where it finds no face in a
// picture (WithoutFaces) `redeye fix` and `redeye detect` search the upright
// picture for red pupils directly, and hand each one to the library as an
// eye record: a hexagon around the pupil
// and a box around that, made and evened as eye_boxes.h makes them, so that
// the library's own checks decide whether there is a red pupil to correct;
// `fix` takes such an eye through the record search (record_search.h) like a
// detected eye.
//
// The search runs on the picture averaged over cells of f x f pixels, f the
// smallest integer that makes the longer side at most kSearchSide (a
// 16-megapixel photo is searched at 1/6, in about 50 ms), which holds 5 bytes
// a cell: less than the face finder's images, released by then. A blob is a group of
// 8-connected cells that pass the tool's strong-red test (outcome.h: R > 90
// and R - max(G, B) > 50), its holes (the catchlight) filled in. It is a red
// pupil when it has
// - a plausible size: a radius of at least kMinRadius pixels and kMinCells
//   cells, a diameter of at most kMaxDiameterShare of the picture's shorter
//   side, and no cell on the picture's edge;
// - the shape of a pupil: its bounding box at most kMaxAspect times as long
//   as wide and filled from kMinFill to kMaxFill (a disc fills 0.785 of its
//   box, a square all of it, a ragged patch of skin or cloth much less), its
//   holes at most kMaxHoleShare of it (a catchlight is small, a sign's letters
//   are not);
// - deep red: a mean R - max(G, B) of at least kMinMeanExcess over its cells
//   (the flash pupils of the photos 70-165; blobs of flushed skin, the lips'
//   edges 50-61);
// - an isolated place: at most kMaxRingRed of the ring from 1.5 to 2.5 radii
//   around it strongly red (a piece of a red shirt or of the lips is not);
// - a catchlight: at least one pixel of the full-size picture within 1.2
//   radii of the centre kCatchlightLift brighter than the blob and at least
//   kMinCatchlightLuma, covering at most kMaxCatchlightShare of the disc (more
//   is a bright background, not a reflection);
// - an iris: of the ring from 1.2 to 1.5 radii, at most kMaxIrisWhite white
//   (bright, R, G and B within kMaxWhiteSpread of each other) and at most
//   kMaxIrisReddish reddish (R - max(G, B) above kMinReddishExcess: skin, a
//   halo, a lip); a red thing on white paper or on skin has neither iris;
// - sclera: at least kMinScleraWhite of the band from 2 to 4 radii beside it,
//   within 0.8 radii of its height, white on both sides, or on one side when
//   another such blob is its partner: a similar radius (kMaxPairRadiusRatio)
//   at a similar height (within kMaxPairSlope of the distance across),
//   kMinPairGap to kMaxPairGap radii away, as the other eye is.
// A red berry or ball on leaves or grass has no sclera, one on a white table
// no iris; what passes still goes through the library's checks.
// The thresholds come from drawn eyes and drawn red things that are not eyes
// (the tests), checked on a local set of flash photos: see the README,
// "Eyes without a face".
#ifndef REDEYE_PHOTO_EYES_RED_PUPIL_SEARCH_H
#define REDEYE_PHOTO_EYES_RED_PUPIL_SEARCH_H

#include <cstdint>
#include <vector>

#include "photo/eyes/eye_boxes.h"
#include "photo/eyes/eyes.h"
#include "photo/format/nv12.h"
#include "photo/picture/orientation.h"
#include "remove/redeye_remove.h"

namespace redeye_tool {

constexpr uint32_t kSearchSide = 1024;
constexpr double kMinRadius = 2.5;
constexpr int kMinCells = 7;
constexpr double kMaxDiameterShare = 0.4;
constexpr double kMaxAspect = 1.6;
constexpr double kMinFill = 0.55;
constexpr double kMaxFill = 0.93;
constexpr double kMaxHoleShare = 0.15;
constexpr int kMinMeanExcess = 65;
constexpr double kMaxRingRed = 0.08;
constexpr int kCatchlightLift = 50;
constexpr int kMinCatchlightLuma = 150;
constexpr double kMaxCatchlightShare = 0.2;
constexpr double kMaxIrisWhite = 0.4;
constexpr double kMaxIrisReddish = 0.25;
constexpr int kMinReddishExcess = 40;
constexpr double kMinScleraWhite = 0.06;
constexpr int kMinWhiteLuma = 130;
constexpr int kMaxWhiteSpread = 50;
constexpr double kMaxPairRadiusRatio = 1.6;
constexpr double kMaxPairSlope = 0.35;
constexpr double kMinPairGap = 6.0;
constexpr double kMaxPairGap = 40.0;
// At most this many pupils a picture, the largest first.
constexpr size_t kMaxRedPupils = 8;
// The contour handed to the library: a hexagon at this many radii around the
// pupil (the record search tries others).
constexpr double kPupilRecordReach = 1.8;

// Whether a picture is searched for red pupils without a face: when no face
// was found in it, or a face gave no eyes. (Searching beside found faces too
// finds the eyes of a second face the finder missed, but also risks lips and
// clothes in every group photo; only where the finder found nothing is the
// search the picture's one chance.)
bool WithoutFaces(const std::vector<DetectedFace>& faces, const std::vector<EyeInput>& faceEyes);

// The red pupils of the upright picture of the stored frame, in upright
// pixels, the largest first.
std::vector<PupilCircle> FindRedPupils(const Nv12Frame& stored, const Orientation& orientation);

// An eye record for each pupil whose centre lies inside none of the contours
// of faceEyes (those pupils are the faces' own; one beside a contour that
// slipped off it is not), inside the width x height upright picture, marked
// as found without a face.
std::vector<EyeInput> EyesFromRedPupils(const std::vector<PupilCircle>& pupils, uint32_t width, uint32_t height,
                                        const std::vector<EyeInput>& faceEyes = {});

}  // namespace redeye_tool

#endif
