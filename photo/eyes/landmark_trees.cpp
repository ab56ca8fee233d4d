// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// The flat landmark model (landmark_trees.h): its layout, mapping a file into
// memory, checking it and writing it.
#include "photo/eyes/landmark_trees.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "photo/base/tool_error.h"

namespace redeye_tool {

namespace {

// A landmark model is one block of bytes: a header, then mean shape, anchors, offsets, splits and
// leaves, whose positions Lay derives from the dimensions alone. The block is either owned memory,
// zeroed but for its header, or a read-only mapping of a file; m_bytes points to it in both cases.
// Map hands out a model only after its header, dimensions, exact length and indices have passed.
constexpr char kLayoutMark[8] = {'r', 'e', 'd', 'e', 'y', 'e', 'L', 'T'};
// Four different bytes show a swap: written on a big-endian machine, this reads as 0x04030201 on a
// little-endian one.
constexpr uint32_t kByteOrder = 0x01020304;

// The file's first bytes. The byte order and the float 1.0 are stored as this
// machine stores them: a file from a machine that stores numbers otherwise is
// refused, not misread.
struct FileHeader {
    char mark[8];
    uint32_t byteOrder;
    float one;
    uint32_t points;
    uint32_t cascades;
    uint32_t trees;
    uint32_t depth;
    uint32_t features;
    uint32_t unused[3];
};
// Header and splits are stored as raw memory, so a changed size would shift every section behind
// them.
static_assert(sizeof(FileHeader) == 48, "the header is 48 bytes");
static_assert(sizeof(TreeSplit) == 12, "a split is three 32-bit numbers");

ToolError NotAModel(const std::string& path, const std::string& why)
{
    return ToolError(path + ": not a redeye landmark model: " + why);
}

// Dimensions far beyond any model of dlib's, so that sizes cannot overflow.
bool Plausible(const LandmarkTrees::Size& s)
{
    return s.points >= 1 && s.points <= 4096 && s.cascades >= 1 && s.cascades <= 256 && s.trees >= 1 &&
           s.trees <= 65536 && s.depth >= 1 && s.depth <= 16 && s.features >= 1 && s.features <= 65536;
}

}  // namespace

// Owns the mapped pages, so every throw in Map after the mmap also unmaps them. MAP_FAILED, not
// null, marks that nothing is mapped.
struct LandmarkTrees::Mapping {
    void* address = MAP_FAILED;
    size_t length = 0;

    ~Mapping()
    {
        if (address != MAP_FAILED) {
            munmap(address, length);
        }
    }
};

LandmarkTrees::LandmarkTrees(const Size& size)
{
    // Must come first: it computes the m_byteCount that sizes the block.
    Lay(size);
    m_owned.assign(m_byteCount, 0);
    m_bytes = m_owned.data();
    FileHeader header{};
    std::memcpy(header.mark, kLayoutMark, sizeof(kLayoutMark));
    header.byteOrder = kByteOrder;
    header.one = 1.0f;
    header.points = size.points;
    header.cascades = size.cascades;
    header.trees = size.trees;
    header.depth = size.depth;
    header.features = size.features;
    std::memcpy(m_bytes, &header, sizeof(header));
}

// Defaulted here because Mapping is complete only in this file. A move must carry the block along,
// since m_bytes points into it.
LandmarkTrees::LandmarkTrees() = default;
LandmarkTrees::LandmarkTrees(LandmarkTrees&&) noexcept = default;
LandmarkTrees& LandmarkTrees::operator=(LandmarkTrees&&) noexcept = default;
LandmarkTrees::~LandmarkTrees() = default;

void LandmarkTrees::Lay(const Size& size)
{
    m_size = size;
    const size_t trees = static_cast<size_t>(size.cascades) * size.trees;
    const size_t pixels = static_cast<size_t>(size.cascades) * size.features;
    m_meanShape = sizeof(FileHeader);
    // With 68 points the mean shape takes 2 * 68 * 4 = 544 bytes, so the anchors start at 48 + 544
    // = 592. Each section is made of 4-byte values, which keeps the next one aligned.
    m_anchors = m_meanShape + 2 * size.points * sizeof(float);
    m_offsets = m_anchors + pixels * sizeof(uint32_t);
    m_splits = m_offsets + 2 * pixels * sizeof(float);
    m_leaves = m_splits + trees * size.Splits() * sizeof(TreeSplit);
    m_byteCount = m_leaves + trees * size.Leaves() * 2 * size.points * sizeof(float);
}

bool LandmarkTrees::HasLayoutMark(const std::string& path)
{
    char mark[sizeof(kLayoutMark)] = {};
    std::ifstream in(path, std::ios::binary);
    // A missing or shorter file fails the read and gives false, not an error; LandmarkModel then
    // takes it for dlib's own format.
    return in.read(mark, sizeof(mark)) && std::memcmp(mark, kLayoutMark, sizeof(mark)) == 0;
}

LandmarkTrees LandmarkTrees::Map(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        throw ToolError(path + ": " + std::strerror(errno));
    }
    struct stat st {};
    auto mapping = std::make_unique<Mapping>();
    // The length is set only if a whole header fits, so the copy of the header below stays inside
    // the mapping.
    if (fstat(fd, &st) == 0 && st.st_size >= static_cast<off_t>(sizeof(FileHeader))) {
        mapping->length = static_cast<size_t>(st.st_size);
        mapping->address = mmap(nullptr, mapping->length, PROT_READ, MAP_PRIVATE, fd, 0);
    }
    // Saved before close, which may overwrite errno. The mapping outlives the descriptor.
    const int mapError = errno;
    close(fd);
    if (mapping->length == 0) {
        throw NotAModel(path, "too short");
    }
    if (mapping->address == MAP_FAILED) {
        throw ToolError(path + ": " + std::strerror(mapError));
    }
    FileHeader header{};
    std::memcpy(&header, mapping->address, sizeof(header));
    if (std::memcmp(header.mark, kLayoutMark, sizeof(kLayoutMark)) != 0) {
        throw NotAModel(path, "it does not start as one");
    }
    if (header.byteOrder != kByteOrder || header.one != 1.0f) {
        throw NotAModel(path, "written on a machine that stores numbers otherwise");
    }
    LandmarkTrees trees;
    const Size size{header.points, header.cascades, header.trees, header.depth, header.features};
    if (!Plausible(size)) {
        throw NotAModel(path, "its dimensions are out of range");
    }
    trees.Lay(size);
    // An exact match puts every section inside the mapping; a truncated file would otherwise be
    // read past its end.
    if (trees.m_byteCount != mapping->length) {
        throw NotAModel(path, std::to_string(mapping->length) + " bytes where its dimensions take " +
                                  std::to_string(trees.m_byteCount));
    }
    // The address is taken before the move empties mapping, and CheckIndices needs m_bytes set.
    trees.m_bytes = static_cast<uint8_t*>(mapping->address);
    trees.m_mapping = std::move(mapping);
    trees.CheckIndices(path);
    return trees;
}

// TreePredictor uses these indices without bounds checks, so they are checked once here. With 68
// points, anchor 67 passes and 68 is refused.
void LandmarkTrees::CheckIndices(const std::string& path) const
{
    for (uint32_t c = 0; c < m_size.cascades; ++c) {
        const uint32_t* anchors = Anchors(c);
        for (uint32_t i = 0; i < m_size.features; ++i) {
            if (anchors[i] >= m_size.points) {
                throw NotAModel(path, "a feature pixel's anchor is no landmark");
            }
        }
        for (uint32_t t = 0; t < m_size.trees; ++t) {
            const TreeSplit* splits = Splits(c, t);
            for (uint32_t i = 0; i < m_size.Splits(); ++i) {
                if (splits[i].first >= m_size.features || splits[i].second >= m_size.features) {
                    throw NotAModel(path, "a split's feature pixel is out of range");
                }
            }
        }
    }
}

void LandmarkTrees::Write(const std::string& path) const
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(m_bytes), static_cast<std::streamsize>(m_byteCount));
    // Closing flushes the buffer, so a write that fails only then still shows in the test below.
    out.close();
    if (!out) {
        throw ToolError(path + ": could not be written");
    }
}

}  // namespace redeye_tool
