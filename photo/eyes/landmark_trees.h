// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// dlib's 68-point landmark model (a cascade of regression-tree forests) laid
// out flat: a header, then the mean shape, each cascade's feature pixels (an
// anchor landmark and an offset from it), every tree's splits and every
// tree's leaves, as contiguous 32-bit numbers. A file in this layout is mapped
// into memory and ready at once, where dlib's own file takes 0.4-0.6 s to
// decode; the build converts the installed model into one
// (landmark_trees_gen.cpp), and a dlib file given at run time is decoded into
// the same layout in memory (face_detect_dlib.cpp), so both run the same code.
#ifndef REDEYE_TOOLS_REDEYE_LANDMARK_TREES_H
#define REDEYE_TOOLS_REDEYE_LANDMARK_TREES_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace redeye_tool {

// One node of a tree: go left when feature[first] - feature[second] > threshold.
struct TreeSplit {
    uint32_t first;
    uint32_t second;
    float threshold;
};

class LandmarkTrees {
public:
    // The model's dimensions. Every tree is complete, of depth levels of
    // splits: 2^depth - 1 splits and 2^depth leaves, each leaf a change of all
    // points (2 * points numbers).
    struct Size {
        uint32_t points = 0;
        uint32_t cascades = 0;
        uint32_t trees = 0;     // per cascade
        uint32_t depth = 0;
        uint32_t features = 0;  // feature pixels per cascade

        uint32_t Splits() const { return (1u << depth) - 1; }
        uint32_t Leaves() const { return 1u << depth; }
        bool operator==(const Size& o) const
        {
            return points == o.points && cascades == o.cascades && trees == o.trees && depth == o.depth &&
                   features == o.features;
        }
    };

    // A model of this size with every number zero, to be filled in.
    explicit LandmarkTrees(const Size& size);
    // Maps a file in this layout; throws ToolError naming it when it is not
    // one, is cut short, or holds an index out of range.
    static LandmarkTrees Map(const std::string& path);
    // Whether the file starts as one in this layout does.
    static bool HasLayoutMark(const std::string& path);

    LandmarkTrees(LandmarkTrees&&) noexcept;
    LandmarkTrees& operator=(LandmarkTrees&&) noexcept;
    ~LandmarkTrees();

    // Throws ToolError(path + ...) when an index is out of range.
    void CheckIndices(const std::string& path) const;
    // Writes the model to a file that Map reads; throws ToolError.
    void Write(const std::string& path) const;

    const Size& Dimensions() const { return m_size; }
    const uint8_t* Bytes() const { return m_bytes; }
    size_t ByteCount() const { return m_byteCount; }

    // 2 * points numbers: x0, y0, x1, y1, ...
    const float* MeanShape() const { return Floats(m_meanShape); }
    // features anchor landmarks of a cascade, and features (x, y) offsets.
    const uint32_t* Anchors(uint32_t cascade) const { return Words(m_anchors) + cascade * m_size.features; }
    const float* Offsets(uint32_t cascade) const { return Floats(m_offsets) + 2 * cascade * m_size.features; }
    const TreeSplit* Splits(uint32_t cascade, uint32_t tree) const
    {
        return reinterpret_cast<const TreeSplit*>(m_bytes + m_splits) + TreeIndex(cascade, tree) * m_size.Splits();
    }
    // The tree's first leaf; leaf k starts 2 * points numbers after leaf k - 1.
    const float* Leaves(uint32_t cascade, uint32_t tree) const
    {
        return Floats(m_leaves) + TreeIndex(cascade, tree) * m_size.Leaves() * 2 * m_size.points;
    }

    // The numbers to fill in, of a model made with the constructor.
    float* MeanShape() { return const_cast<float*>(std::as_const(*this).MeanShape()); }
    uint32_t* Anchors(uint32_t cascade) { return const_cast<uint32_t*>(std::as_const(*this).Anchors(cascade)); }
    float* Offsets(uint32_t cascade) { return const_cast<float*>(std::as_const(*this).Offsets(cascade)); }
    TreeSplit* Splits(uint32_t cascade, uint32_t tree)
    {
        return const_cast<TreeSplit*>(std::as_const(*this).Splits(cascade, tree));
    }
    float* Leaves(uint32_t cascade, uint32_t tree)
    {
        return const_cast<float*>(std::as_const(*this).Leaves(cascade, tree));
    }

private:
    LandmarkTrees();
    void Lay(const Size& size);
    size_t TreeIndex(uint32_t cascade, uint32_t tree) const
    {
        return static_cast<size_t>(cascade) * m_size.trees + tree;
    }
    const float* Floats(size_t offset) const { return reinterpret_cast<const float*>(m_bytes + offset); }
    const uint32_t* Words(size_t offset) const { return reinterpret_cast<const uint32_t*>(m_bytes + offset); }

    Size m_size;
    // Where each part starts, in bytes from the header's start.
    size_t m_meanShape = 0;
    size_t m_anchors = 0;
    size_t m_offsets = 0;
    size_t m_splits = 0;
    size_t m_leaves = 0;
    size_t m_byteCount = 0;
    // The bytes are either this process's own or a read-only mapping of a
    // file (whose numbers must not be written).
    struct Mapping;
    std::vector<uint8_t> m_owned;
    std::unique_ptr<Mapping> m_mapping;
    uint8_t* m_bytes = nullptr;
};

// Decodes dlib's own file of a landmark model (as dlib serializes its
// shape_predictor) into the flat layout; throws ToolError naming the file when
// it is no such model or its trees are not all complete and of one depth.
// With dlib only (landmark_trees_dlib.cpp).
LandmarkTrees TreesFromDlibFile(const std::string& path);

}  // namespace redeye_tool

#endif
