// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// dlib's file of a landmark model decoded into the flat layout
// (landmark_trees.h). dlib writes a shape_predictor as its version, its mean
// shape, its forests of trees, and each cascade's feature pixels as anchor
// landmarks and offsets; they are read here with dlib's own deserializers.
#include <dlib/image_processing/shape_predictor.h>

#include "photo/base/tool_error.h"
#include "photo/eyes/landmark_trees.h"

namespace redeye_tool {

namespace {

// Returns the error instead of throwing it, so each caller writes the throw itself and the path
// always leads the message.
ToolError NotDlibModel(const std::string& path, const std::string& why)
{
    return ToolError(path + ": not a dlib landmark model: " + why);
}

// Smallest depth whose 2^depth leaves hold the given count: 16 gives 4, while 5 rounds up to 3. A
// count that is no power of two is not refused here but by the per-tree comparison with Leaves(),
// 5 against 8. Counts of 0 and 1 both give 0, which the caller rejects.
uint32_t DepthOf(size_t leaves)
{
    uint32_t depth = 0;
    while ((size_t{1} << depth) < leaves) {
        ++depth;
    }
    return depth;
}

}  // namespace

LandmarkTrees TreesFromDlibFile(const std::string& path)
{
    int version = 0;
    dlib::matrix<float, 0, 1> meanShape;
    std::vector<std::vector<dlib::impl::regression_tree>> forests;
    std::vector<std::vector<unsigned long>> anchors;
    std::vector<std::vector<dlib::vector<float, 2>>> offsets;
    try {
        // The stream is sequential, so these reads must keep the order in which dlib writes the
        // fields.
        dlib::deserialize(path) >> version >> meanShape >> forests >> anchors >> offsets;
    } catch (const std::exception& e) {
        throw NotDlibModel(path, e.what());
    }
    if (version != 1) {
        throw NotDlibModel(path, "version " + std::to_string(version));
    }
    // Must come before the sizes are taken: forests[0][0] and anchors[0] are read there without a
    // further check.
    if (forests.empty() || forests[0].empty() || anchors.empty() || meanShape.size() == 0 ||
        meanShape.size() % 2 != 0) {
        throw NotDlibModel(path, "it holds no trees");
    }
    LandmarkTrees::Size size;
    // The mean shape holds an x and a y per landmark, so 136 numbers make 68 points.
    size.points = static_cast<uint32_t>(meanShape.size() / 2);
    size.cascades = static_cast<uint32_t>(forests.size());
    size.trees = static_cast<uint32_t>(forests[0].size());
    size.depth = DepthOf(forests[0][0].leaf_values.size());
    size.features = static_cast<uint32_t>(anchors[0].size());
    // The copy loop indexes anchors and offsets by the forests' cascade count, so the three must
    // agree first.
    if (anchors.size() != size.cascades || offsets.size() != size.cascades || size.depth == 0) {
        throw NotDlibModel(path, "its cascades do not match");
    }
    // The layout is sized from the first cascade and its first tree alone, so every later part is
    // compared with that size before it is copied in.
    LandmarkTrees trees(size);
    std::copy(meanShape.begin(), meanShape.end(), trees.MeanShape());
    const size_t leafNumbers = 2 * size.points;
    for (uint32_t c = 0; c < size.cascades; ++c) {
        if (forests[c].size() != size.trees || anchors[c].size() != size.features ||
            offsets[c].size() != size.features) {
            throw NotDlibModel(path, "its cascades are not all of one size");
        }
        for (uint32_t i = 0; i < size.features; ++i) {
            // Where unsigned long has 64 bits, a bare cast would wrap 2^32 to 0, a plausible
            // index. Clamping keeps it huge, so that CheckIndices can still refuse it.
            trees.Anchors(c)[i] = static_cast<uint32_t>(std::min<unsigned long>(anchors[c][i], UINT32_MAX));
            trees.Offsets(c)[2 * i] = offsets[c][i].x();
            trees.Offsets(c)[2 * i + 1] = offsets[c][i].y();
        }
        for (uint32_t t = 0; t < size.trees; ++t) {
            const dlib::impl::regression_tree& tree = forests[c][t];
            if (tree.splits.size() != size.Splits() || tree.leaf_values.size() != size.Leaves()) {
                throw NotDlibModel(path, "its trees are not all complete and of one depth");
            }
            TreeSplit* splits = trees.Splits(c, t);
            for (uint32_t i = 0; i < size.Splits(); ++i) {
                splits[i].first = static_cast<uint32_t>(std::min<unsigned long>(tree.splits[i].idx1, UINT32_MAX));
                splits[i].second = static_cast<uint32_t>(std::min<unsigned long>(tree.splits[i].idx2, UINT32_MAX));
                splits[i].threshold = tree.splits[i].thresh;
            }
            float* leaves = trees.Leaves(c, t);
            for (uint32_t k = 0; k < size.Leaves(); ++k) {
                // Checked before the copy, since a longer leaf would run over the next one's
                // numbers.
                if (tree.leaf_values[k].size() != static_cast<long>(leafNumbers)) {
                    throw NotDlibModel(path, "a leaf does not move every landmark");
                }
                std::copy(tree.leaf_values[k].begin(), tree.leaf_values[k].end(), leaves + k * leafNumbers);
            }
        }
        // The cascade is copied: its memory goes back before the next is.
        std::vector<dlib::impl::regression_tree>().swap(forests[c]);
    }
    trees.CheckIndices(path);
    return trees;
}

}  // namespace redeye_tool
