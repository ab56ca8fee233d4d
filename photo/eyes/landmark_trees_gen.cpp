// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// Build tool: converts dlib's file of the 68-point landmark model into the
// flat layout that redeye maps at start-up (landmark_trees.h), so that no run
// decodes dlib's file (0.4-0.6 s).
//
//   redeye_landmark_trees_gen MODEL.dat OUTPUT
#include <cstdio>
#include <exception>

#include "photo/eyes/landmark_trees.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s MODEL.dat OUTPUT\n", argv[0]);
        return 2;
    }
    try {
        redeye_tool::TreesFromDlibFile(argv[1]).Write(argv[2]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        std::remove(argv[2]);
        return 1;
    }
    return 0;
}
