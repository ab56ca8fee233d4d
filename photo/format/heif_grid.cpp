// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// Rewriting only the changed tiles of a HEIC grid picture (heif_grid.h).
#include "photo/format/heif_grid.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace redeye_tool {

namespace {

// A box that does not parse; caught where the file is read.
struct BadBox : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Positions in the file rather than copies of it, so a Box means something only beside the vector
// it was read from. For a box returned by Children, start <= payload <= end holds and all three
// lie inside its container.
struct Box {
    std::string type;
    size_t start = 0;    // its size field
    size_t payload = 0;  // after its header
    size_t end = 0;
};

// A bounds-checked cursor over the bytes [at, end) of f that reads big-endian numbers. It keeps a
// reference, so the vector must outlive it. Running out of bytes throws BadBox instead of reading
// on into the next box.
class Reader {
public:
    Reader(const std::vector<uint8_t>& f, size_t at, size_t end) : m_f(f), m_at(at), m_end(end)
    {
        // This sets up m_at <= m_end <= f.size(), on which the subtraction and the unchecked
        // indexing in Number rest. An empty range is accepted, and the first read from it throws.
        if (at > end || end > f.size()) {
            throw BadBox("a box too short for its fields");
        }
    }

    // The bytes 01 2C give 1 << 8 | 0x2C = 300. Zero bytes give 0 and move nothing, which
    // ReadLocations relies on for fields an iloc box declares as absent.
    uint64_t Number(size_t bytes)
    {
        // Compared with what is left rather than by adding to m_at, so a large count cannot wrap
        // around and pass.
        if (bytes > m_end - m_at) {
            throw BadBox("a box ends early");
        }
        uint64_t value = 0;
        for (size_t i = 0; i < bytes; ++i) {
            value = value << 8 | m_f[m_at++];
        }
        return value;
    }
    uint32_t U8() { return static_cast<uint32_t>(Number(1)); }
    uint32_t U16() { return static_cast<uint32_t>(Number(2)); }
    uint32_t U32() { return static_cast<uint32_t>(Number(4)); }
    std::string FourCc()
    {
        // The first character in the file is the highest byte of the big-endian number, so it is
        // taken out first.
        const uint32_t v = U32();
        return {static_cast<char>(v >> 24), static_cast<char>(v >> 16 & 0xFF), static_cast<char>(v >> 8 & 0xFF),
                static_cast<char>(v & 0xFF)};
    }
    size_t At() const { return m_at; }

private:
    const std::vector<uint8_t>& m_f;
    size_t m_at;
    size_t m_end;
};

// Splits [begin, end) into the boxes that lie end to end in it, without going down into them. A
// tail of fewer than 8 bytes cannot hold a header and is left out without an error, while a box
// with an impossible size throws BadBox.
std::vector<Box> Children(const std::vector<uint8_t>& f, size_t begin, size_t end)
{
    std::vector<Box> boxes;
    for (size_t at = begin; at + 8 <= end;) {
        Reader r(f, at, end);
        uint64_t size = r.U32();
        Box box;
        box.type = r.FourCc();
        // A size of 1 says that a 64-bit size follows the type, which makes the header 16 bytes
        // long instead of 8. A size of 0 says that the box runs to the end of its container.
        if (size == 1) {
            size = r.Number(8);
        } else if (size == 0) {
            size = end - at;
        }
        box.start = at;
        box.payload = r.At();
        // The size counts the header too. A smaller one would put the end before the payload and
        // could stop the loop from advancing; a larger one would reach into bytes that belong to
        // something else.
        if (size < box.payload - at || size > end - at) {
            throw BadBox("a box's size runs past its container");
        }
        box.end = at + static_cast<size_t>(size);
        boxes.push_back(box);
        at = box.end;
    }
    return boxes;
}

struct Extent {
    uint64_t offset = 0;  // from the file's start (or idat's payload), the base offset added
    uint64_t length = 0;
};
// One item's entry in the iloc box. The item's data is its extents joined in their order.
struct Location {
    uint32_t id = 0;
    uint32_t method = 0;  // 0: in the file, 1: in idat
    uint32_t dataReference = 0;
    std::vector<Extent> extents;
};
// One link from an item to a property. An index of 0 names no property, and property i is
// b.properties[i - 1].
struct Association {
    bool essential = false;
    uint32_t index = 0;  // of ipco's properties, from 1
};
// A typed link between items. In a "dimg" reference the grid is from and its tiles are to, in tile
// order; in a "thmb" reference the thumbnail is from and the picture it shows is to[0].
struct Reference {
    std::string type;
    uint32_t from = 0;
    std::vector<uint32_t> to;
};

// What the meta box holds that a rewrite needs.
struct Boxes {
    Box meta;
    uint32_t metaHeader = 0;  // its version and flags
    // All children in file order, including those not parsed here, so that a rewritten meta box
    // can copy them as they are.
    std::vector<Box> metaChildren;
    uint32_t primary = 0;
    // Item id to its four-character type. Items described by an older infe version are missing, so
    // look an id up with count before at.
    std::map<uint32_t, std::string> types;
    std::vector<Location> locations;
    std::vector<Reference> references;
    std::vector<Box> iprpChildren;
    // The order is the numbering: associations refer to properties by position, so nothing may be
    // inserted before or removed from these.
    std::vector<Box> properties;
    uint32_t ipmaHeader = 0;
    std::vector<std::pair<uint32_t, std::vector<Association>>> associations;
    // Stays an empty range when the file has no idat box, so DataOf then refuses an item that
    // claims to have bytes there.
    Box idat;
    size_t boxesEnd = 0;  // where the file's last whole box ends (bytes may follow that are none)
};

// The version is the top byte of the 32-bit word that opens such a box, and the flags are the
// lower three: 0x02000000 is version 2 with no flags.
uint32_t Version(uint32_t header)
{
    return header >> 24;
}

// Appends the items of the iloc box to b.locations. The box states the width of its own fields,
// and the widths of ids and of the item count depend on its version.
void ReadLocations(const std::vector<uint8_t>& f, const Box& box, Boxes& b)
{
    Reader r(f, box.payload, box.end);
    const uint32_t version = Version(r.U32());
    // Four widths in bytes, one per nibble: 0x4440 means 4-byte offsets, lengths and base offsets,
    // and no extent index.
    const uint32_t sizes = r.U16();
    const size_t offsetSize = sizes >> 12;
    const size_t lengthSize = sizes >> 8 & 15;
    const size_t baseSize = sizes >> 4 & 15;
    // Version 0 has no extent index and leaves this nibble reserved, so its value must not be
    // taken as a width.
    const size_t indexSize = version > 0 ? (sizes & 15) : 0;
    const uint32_t count = version < 2 ? r.U16() : r.U32();
    for (uint32_t i = 0; i < count; ++i) {
        Location location;
        location.id = version < 2 ? r.U16() : r.U32();
        if (version > 0) {
            location.method = r.U16() & 15;
        }
        location.dataReference = r.U16();
        const uint64_t base = r.Number(baseSize);
        const uint32_t extents = r.U16();
        for (uint32_t e = 0; e < extents; ++e) {
            // Read only to step over it: the construction method that needs the index is refused
            // by DataOf.
            r.Number(indexSize);
            Extent extent;
            // Folding the base in here gives the rest of the code one plain offset, and lets
            // LocationBox write entries without a base.
            extent.offset = base + r.Number(offsetSize);
            extent.length = r.Number(lengthSize);
            location.extents.push_back(extent);
        }
        b.locations.push_back(location);
    }
}

// Fills b.types from the iinf box. The infe boxes are walked to the end of the box, so the stored
// count is skipped and not used.
void ReadItemInfo(const std::vector<uint8_t>& f, const Box& box, Boxes& b)
{
    Reader r(f, box.payload, box.end);
    const uint32_t version = Version(r.U32());
    const size_t skip = version == 0 ? 2 : 4;  // the count: the boxes follow
    for (const Box& infe : Children(f, box.payload + 4 + skip, box.end)) {
        Reader e(f, infe.payload, infe.end);
        const uint32_t infeVersion = Version(e.U32());
        // Versions below 2 have no four-character item type at this place, so such an entry is
        // passed over rather than misread.
        if (infe.type != "infe" || infeVersion < 2) {
            continue;
        }
        const uint32_t id = infeVersion == 2 ? e.U16() : e.U32();
        e.U16();  // protection
        b.types[id] = e.FourCc();
    }
}

// The type of each child box is the kind of reference it holds. The iref version sets the width of
// the ids for all of them: 16 bits in version 0, 32 bits above it.
void ReadReferences(const std::vector<uint8_t>& f, const Box& box, Boxes& b)
{
    Reader r(f, box.payload, box.end);
    const bool wide = Version(r.U32()) > 0;
    for (const Box& child : Children(f, box.payload + 4, box.end)) {
        Reader c(f, child.payload, child.end);
        Reference reference;
        reference.type = child.type;
        reference.from = wide ? c.U32() : c.U16();
        const uint32_t count = c.U16();
        for (uint32_t i = 0; i < count; ++i) {
            reference.to.push_back(wide ? c.U32() : c.U16());
        }
        b.references.push_back(reference);
    }
}

// The ipco box holds the properties and the ipma box says which item uses which. They may come in
// either order, since associations are kept as plain indices and looked up only later.
void ReadProperties(const std::vector<uint8_t>& f, const Box& iprp, Boxes& b)
{
    b.iprpChildren = Children(f, iprp.payload, iprp.end);
    for (const Box& child : b.iprpChildren) {
        if (child.type == "ipco") {
            b.properties = Children(f, child.payload, child.end);
        } else if (child.type == "ipma") {
            Reader r(f, child.payload, child.end);
            b.ipmaHeader = r.U32();
            // The version widens the item ids, while the lowest flag bit widens the property
            // indices; the two are independent. AssociationBox follows the same rule when it
            // writes.
            const bool wideIds = Version(b.ipmaHeader) > 0;
            const bool wideIndices = (b.ipmaHeader & 1) != 0;
            const uint32_t count = r.U32();
            for (uint32_t i = 0; i < count; ++i) {
                const uint32_t id = wideIds ? r.U32() : r.U16();
                std::vector<Association> list(r.U8());
                for (Association& a : list) {
                    const uint32_t v = wideIndices ? r.U16() : r.U8();
                    // The top bit is the essential flag and the rest is the index: the byte 0x83
                    // is property 3, essential, and so is 0x8003 in the wide form.
                    a.essential = (v >> (wideIndices ? 15 : 7)) != 0;
                    a.index = v & (wideIndices ? 0x7FFF : 0x7F);
                }
                b.associations.emplace_back(id, std::move(list));
            }
        }
    }
}

// Walks the top-level boxes, then the children of the meta box, and gathers what they say without
// checking that it fits together; LayoutOf does that for a grid. A missing pitm box leaves primary
// at 0.
Boxes ReadBoxes(const std::vector<uint8_t>& f)
{
    Boxes b;
    bool found = false;
    for (const Box& box : Children(f, 0, f.size())) {
        // The first meta box counts; a later one is passed by and stays ordinary bytes in a
        // rewritten file.
        if (box.type == "meta" && !found) {
            b.meta = box;
            found = true;
        }
        b.boxesEnd = box.end;
    }
    if (!found) {
        throw BadBox("no meta box");
    }
    b.metaHeader = Reader(f, b.meta.payload, b.meta.end).U32();
    // The 4 bytes stepped over are the meta box's version and flags, which come before its
    // children.
    b.metaChildren = Children(f, b.meta.payload + 4, b.meta.end);
    for (const Box& box : b.metaChildren) {
        Reader r(f, box.payload, box.end);
        if (box.type == "pitm") {
            b.primary = Version(r.U32()) == 0 ? r.U16() : r.U32();
        } else if (box.type == "iloc") {
            ReadLocations(f, box, b);
        } else if (box.type == "iinf") {
            ReadItemInfo(f, box, b);
        } else if (box.type == "iref") {
            ReadReferences(f, box, b);
        } else if (box.type == "iprp") {
            ReadProperties(f, box, b);
        } else if (box.type == "idat") {
            b.idat = box;
        }
    }
    return b;
}

// The first entry with this id, or null. The pointer goes into b.locations and is good only while
// that vector is left alone.
const Location* LocationOf(const Boxes& b, uint32_t id)
{
    for (const Location& location : b.locations) {
        if (location.id == id) {
            return &location;
        }
    }
    return nullptr;
}

// The item's bytes, its extents joined into one copy. Throws BadBox when any of them lies outside
// the file or, for method 1, outside the idat box.
std::vector<uint8_t> DataOf(const std::vector<uint8_t>& f, const Boxes& b, const Location& location)
{
    std::vector<uint8_t> data;
    // Offsets of method 1 count from the first byte of idat's payload, those of method 0 from the
    // start of the file.
    const uint64_t origin = location.method == 1 ? b.idat.payload : 0;
    const uint64_t limit = location.method == 1 ? b.idat.end : f.size();
    if (location.method > 1 || location.dataReference != 0) {
        throw BadBox("an item stored elsewhere than in the file");
    }
    for (const Extent& e : location.extents) {
        // Checked in two steps so that offset plus length is never formed before it is known to
        // fit. With 100 bytes available, offset 90 and length 20, only 10 remain and the item is
        // refused.
        if (e.offset > limit - origin || e.length > limit - origin - e.offset) {
            throw BadBox("an item's data runs past the file");
        }
        data.insert(data.end(), f.begin() + static_cast<std::ptrdiff_t>(origin + e.offset),
                    f.begin() + static_cast<std::ptrdiff_t>(origin + e.offset + e.length));
    }
    return data;
}

// The item's first entry, or null when it has no properties. The callers turn null into an empty
// list.
const std::vector<Association>* AssociationsOf(const Boxes& b, uint32_t id)
{
    for (const auto& [item, list] : b.associations) {
        if (item == id) {
            return &list;
        }
    }
    return nullptr;
}

// The property of this type associated with the item: its index, or 0.
uint32_t PropertyOf(const Boxes& b, uint32_t id, const std::string& type)
{
    const std::vector<Association>* list = AssociationsOf(b, id);
    for (const Association& a : list ? *list : std::vector<Association>{}) {
        // Indices come from the file, so 0 and those beyond the ipco box are passed over before
        // the vector is indexed.
        if (a.index >= 1 && a.index <= b.properties.size() && b.properties[a.index - 1].type == type) {
            return a.index;
        }
    }
    return 0;
}

// Header and payload together, so the bytes can go into a new parent box unchanged or be compared
// with another whole box.
std::vector<uint8_t> BoxBytes(const std::vector<uint8_t>& f, const Box& box)
{
    return std::vector<uint8_t>(f.begin() + static_cast<std::ptrdiff_t>(box.start),
                                f.begin() + static_cast<std::ptrdiff_t>(box.end));
}

// An ispe property's width and height.
std::pair<uint32_t, uint32_t> SizeOf(const std::vector<uint8_t>& f, const Boxes& b, uint32_t id)
{
    const uint32_t index = PropertyOf(b, id, "ispe");
    if (index == 0) {
        throw BadBox("an item without its size");
    }
    const Box& ispe = b.properties[index - 1];
    // The first 4 payload bytes are the property's version and flags; the width comes next, then
    // the height.
    Reader r(f, ispe.payload + 4, ispe.end);
    const uint32_t width = r.U32();
    return {width, r.U32()};
}

// Reads the grid and checks what the rewrite depends on: HEVC tiles of one size, as many as rows
// times columns, that together cover the picture. A failed check throws BadBox, whose text
// RewriteChangedTiles hands back as its reason.
HeifGridLayout LayoutOf(const std::vector<uint8_t>& f, const Boxes& b)
{
    if (b.types.count(b.primary) == 0 || b.types.at(b.primary) != "grid") {
        throw BadBox("the primary picture is no grid");
    }
    HeifGridLayout layout;
    for (const Reference& reference : b.references) {
        if (reference.type == "dimg" && reference.from == b.primary) {
            // The order is kept because it places the tiles: the one at a given row and column is
            // entry row * columns + column.
            layout.tileIds = reference.to;
        }
    }
    const Location* location = LocationOf(b, b.primary);
    if (location == nullptr) {
        throw BadBox("the grid has no descriptor");
    }
    // The descriptor may lie in idat or in the file. The copy must stay alive as long as the
    // Reader on it.
    const std::vector<uint8_t> descriptor = DataOf(f, b, *location);
    Reader r(descriptor, 0, descriptor.size());
    r.U8();  // version
    const bool wide = (r.U8() & 1) != 0;
    // Rows and columns are stored less one, so a stored 5 means 6 and the range is 1 to 256. Their
    // product is at most 65536 and fits an int.
    layout.rows = static_cast<int>(r.U8()) + 1;
    layout.columns = static_cast<int>(r.U8()) + 1;
    layout.width = wide ? r.U32() : r.U16();
    layout.height = wide ? r.U32() : r.U16();
    // Since rows and columns are at least 1, passing this also means the list is not empty, which
    // front() below needs.
    if (layout.tileIds.size() != static_cast<size_t>(layout.rows * layout.columns)) {
        throw BadBox("the grid's tiles are not rows times columns");
    }
    for (const uint32_t id : layout.tileIds) {
        // The count comes first because at would throw std::out_of_range for an unlisted id, and
        // the callers catch only BadBox.
        if (b.types.count(id) == 0 || b.types.at(id) != "hvc1" || PropertyOf(b, id, "hvcC") == 0) {
            throw BadBox("a tile is not HEVC-coded");
        }
        const auto [w, h] = SizeOf(f, b, id);
        if (id == layout.tileIds.front()) {
            layout.tileWidth = w;
            layout.tileHeight = h;
        } else if (w != layout.tileWidth || h != layout.tileHeight) {
            throw BadBox("the tiles differ in size");
        }
    }
    // Multiplied in 64 bits so that large sides cannot wrap. Tiles may reach past the picture: 6
    // columns of 512 make 3072, which covers a width of 3024 and leaves 48 to crop.
    if (layout.tileWidth == 0 || layout.tileHeight == 0 ||
        uint64_t{layout.tileWidth} * static_cast<uint64_t>(layout.columns) < layout.width ||
        uint64_t{layout.tileHeight} * static_cast<uint64_t>(layout.rows) < layout.height) {
        throw BadBox("the tiles do not cover the grid");
    }
    return layout;
}

// ---- Writing boxes ---------------------------------------------------------

void Put(std::vector<uint8_t>& out, uint64_t value, size_t bytes)
{
    // Writes the highest byte first, the counterpart of Reader::Number. The test comes before the
    // decrement because an unsigned index cannot go below zero. Bits above the given width are
    // dropped, so the value has to fit.
    for (size_t i = bytes; i-- > 0;) {
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

// Puts a header with a 32-bit size in front of the payload. The size includes the header's own 8
// bytes, so payload and header together must fit in 32 bits; type must hold at least four
// characters.
std::vector<uint8_t> MakeBox(const char* type, const std::vector<uint8_t>& payload)
{
    std::vector<uint8_t> box;
    Put(box, payload.size() + 8, 4);
    box.insert(box.end(), type, type + 4);
    box.insert(box.end(), payload.begin(), payload.end());
    return box;
}

// iloc version 2 (32-bit ids), 8-byte offsets and lengths, no base offsets.
std::vector<uint8_t> LocationBox(const std::vector<Location>& locations)
{
    std::vector<uint8_t> p;
    Put(p, uint32_t{2} << 24, 4);
    // The nibbles say 8-byte offsets, 8-byte lengths, no base and no extent index. With fixed
    // widths the size of the box follows from the number of items and extents, not from the
    // offsets in it.
    Put(p, 0x8800, 2);
    Put(p, locations.size(), 4);
    for (const Location& l : locations) {
        Put(p, l.id, 4);
        Put(p, l.method, 2);
        Put(p, l.dataReference, 2);
        Put(p, l.extents.size(), 2);
        for (const Extent& e : l.extents) {
            Put(p, e.offset, 8);
            Put(p, e.length, 8);
        }
    }
    return MakeBox("iloc", p);
}

std::vector<uint8_t> AssociationBox(uint32_t header,
                                    const std::vector<std::pair<uint32_t, std::vector<Association>>>& all)
{
    uint32_t largest = 0;
    for (const auto& entry : all) {
        for (const Association& a : entry.second) {
            largest = std::max(largest, a.index);
        }
    }
    // A one-byte entry has 7 bits for the index, so once a property beyond 127 is used the flag
    // for two-byte entries is set. The flag is not cleared when the file already had it.
    if (largest > 0x7F) {
        header |= 1;
    }
    const bool wideIds = Version(header) > 0;
    const bool wideIndices = (header & 1) != 0;
    std::vector<uint8_t> p;
    Put(p, header, 4);
    Put(p, all.size(), 4);
    for (const auto& [id, list] : all) {
        Put(p, id, wideIds ? 4 : 2);
        // One byte is enough: each list was read with a one-byte count, and the rewrite changes
        // indices in place without adding entries.
        Put(p, list.size(), 1);
        for (const Association& a : list) {
            Put(p, (a.essential ? (wideIndices ? 0x8000u : 0x80u) : 0u) | a.index, wideIndices ? 2 : 1);
        }
    }
    return MakeBox("ipma", p);
}

// One picture coded alone by libheif: its coded data and its hvcC property.
struct CodedPicture {
    std::vector<uint8_t> data;
    std::vector<uint8_t> hvcC;
};

// Has EncodeHeif write a whole file for the one picture, then reads that file with the functions
// above to take out its primary item. A BadBox from here ends the rewrite with a reason, while a
// ToolError from EncodeHeif passes on to the caller.
CodedPicture Coded(const RgbImage& picture, int quality, const std::optional<HeifNclx>& nclx)
{
    // The defaults matter here: HEIC format, no metadata and no thumbnail, since just the coded
    // picture is kept.
    HeifWriting writing;
    writing.quality = quality;
    writing.nclx = nclx;
    const std::vector<uint8_t> file = EncodeHeif(picture, writing);
    const Boxes b = ReadBoxes(file);
    const Location* location = LocationOf(b, b.primary);
    // The coded data can be decoded only with the parameters in its hvcC property, so the two are
    // taken together.
    const uint32_t hvcC = PropertyOf(b, b.primary, "hvcC");
    if (location == nullptr || hvcC == 0 || b.types.at(b.primary) != "hvc1") {
        throw BadBox("libheif wrote no single HEVC picture");
    }
    // The hvcC box is taken with its header, the form in which it is compared with the file's
    // properties and appended to ipco.
    return {DataOf(file, b, *location), BoxBytes(file, b.properties[hvcC - 1])};
}

// The part of picture a tile covers, its sides past the picture's edge
// filled with the edge's pixels (the grid crops them away).
RgbImage TileOf(const RgbImage& picture, uint32_t x0, uint32_t y0, uint32_t width, uint32_t height)
{
    // The tile has its full size even at the picture's edge, so the size property of the tile it
    // replaces still holds.
    RgbImage tile(static_cast<int>(width), static_cast<int>(height));
    for (uint32_t y = 0; y < height; ++y) {
        // In a picture 3024 wide, column 500 of the tile that starts at 2560 would be 3060, so it
        // takes column 3023 instead.
        const int sy = std::min(static_cast<int>(y0 + y), picture.height - 1);
        for (uint32_t x = 0; x < width; ++x) {
            const int sx = std::min(static_cast<int>(x0 + x), picture.width - 1);
            std::memcpy(tile.At(static_cast<int>(x), static_cast<int>(y)), picture.At(sx, sy), 3);
        }
    }
    return tile;
}

// Whether any pixel of the tile inside the picture differs. The bounds come from before alone, so
// both pictures must have the same size.
bool TileChanged(const RgbImage& before, const RgbImage& after, uint32_t x0, uint32_t y0, uint32_t w, uint32_t h)
{
    const uint32_t x1 = std::min(x0 + w, static_cast<uint32_t>(before.width));
    const uint32_t y1 = std::min(y0 + h, static_cast<uint32_t>(before.height));
    for (uint32_t y = y0; y < y1; ++y) {
        // A tile may lie wholly to the right of the picture. With width 1000 and x0 1024, x1 is
        // 1000 and the unsigned x1 - x0 would wrap to a huge length, so the comparison is skipped.
        if (x1 > x0 && std::memcmp(before.At(static_cast<int>(x0), static_cast<int>(y)),
                                   after.At(static_cast<int>(x0), static_cast<int>(y)), (x1 - x0) * 3) != 0) {
            return true;
        }
    }
    return false;
}

// The picture scaled down to width x height, each pixel the mean of the ones it covers.
RgbImage Scaled(const RgbImage& picture, uint32_t width, uint32_t height)
{
    RgbImage out(static_cast<int>(width), static_cast<int>(height));
    for (uint32_t y = 0; y < height; ++y) {
        // Output row y averages the source rows from ya up to but not including yb. Scaling 10
        // rows to 4, row 1 takes rows 2 to 4, since 10 / 4 is 2 and 20 / 4 is 5.
        const uint64_t ya = uint64_t{y} * picture.height / height;
        // At least one row is taken even when the output is taller than the source: with 2 rows to
        // 4, row 0 would otherwise cover none and the mean would divide by zero.
        const uint64_t yb = std::max(ya + 1, uint64_t{y + 1} * picture.height / height);
        for (uint32_t x = 0; x < width; ++x) {
            const uint64_t xa = uint64_t{x} * picture.width / width;
            const uint64_t xb = std::max(xa + 1, uint64_t{x + 1} * picture.width / width);
            uint64_t sum[3] = {0, 0, 0};
            for (uint64_t sy = ya; sy < yb; ++sy) {
                for (uint64_t sx = xa; sx < xb; ++sx) {
                    const uint8_t* p = picture.At(static_cast<int>(sx), static_cast<int>(sy));
                    for (int c = 0; c < 3; ++c) {
                        sum[c] += p[c];
                    }
                }
            }
            const uint64_t n = (yb - ya) * (xb - xa);
            uint8_t* q = out.At(static_cast<int>(x), static_cast<int>(y));
            for (int c = 0; c < 3; ++c) {
                // Half the divisor is added to round to the nearest value: a sum of 11 over 4
                // pixels gives 13 / 4 = 3, not 2.
                q[c] = static_cast<uint8_t>((sum[c] + n / 2) / n);
            }
        }
    }
    return out;
}


// The quarter turns anticlockwise of the item's rotation properties (irot).
std::vector<int> TurnsOf(const std::vector<uint8_t>& f, const Boxes& b, uint32_t id)
{
    std::vector<int> turns;
    const std::vector<Association>* list = AssociationsOf(b, id);
    for (const Association& a : list ? *list : std::vector<Association>{}) {
        // The byte is read straight from the file and not through a Reader, so the index and a
        // payload of at least one byte are checked here first.
        if (a.index >= 1 && a.index <= b.properties.size() && b.properties[a.index - 1].type == "irot" &&
            b.properties[a.index - 1].payload < b.properties[a.index - 1].end) {
            // The lowest two bits hold the angle in quarter turns, 0 to 3.
            turns.push_back(f[b.properties[a.index - 1].payload] & 3);
        }
    }
    return turns;
}

// Turns the picture by 0 to 3 quarters, copying RGB only. An odd number of quarters exchanges
// width and height.
RgbImage TurnedAnticlockwise(const RgbImage& picture, int quarters)
{
    const bool swap = quarters % 2 == 1;
    RgbImage out(swap ? picture.height : picture.width, swap ? picture.width : picture.height);
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const int w = picture.width;
            const int h = picture.height;
            int u = x;
            int v = y;
            // (u, v) is where the source pixel (x, y) lands. For one quarter of a picture 4 wide,
            // the top right pixel (3, 0) goes to (0, 4 - 1 - 3), the top left corner.
            switch (quarters) {
                case 1: u = y; v = w - 1 - x; break;
                case 2: u = w - 1 - x; v = h - 1 - y; break;
                case 3: u = h - 1 - y; v = x; break;
                default: break;
            }
            std::memcpy(out.At(u, v), picture.At(x, y), 3);
        }
    }
    return out;
}

// The picture as stored, from the one shown: its turns undone.
int Quarters(const std::vector<int>& turns)
{
    int quarters = 0;
    for (const int t : turns) {
        quarters += t;
    }
    // Turns add up and four of them cancel out: 3 and 2 make 5, the same as a single quarter.
    return quarters % 4;
}

RgbImage StoredLayout(const RgbImage& shown, const std::vector<int>& turns)
{
    // A turn is undone by completing the circle: a picture shown after 1 quarter gets 3 more.
    // Without a net turn the picture is copied as it is.
    return Quarters(turns) == 0 ? shown : TurnedAnticlockwise(shown, (4 - Quarters(turns)) % 4);
}

}  // namespace

// Gives nothing for a file that does not parse as well as for one whose primary picture is no
// suitable grid; the reason is dropped here.
std::optional<HeifGridLayout> ReadHeifGridLayout(const std::vector<uint8_t>& file)
{
    try {
        return LayoutOf(file, ReadBoxes(file));
    } catch (const BadBox&) {
        return std::nullopt;
    }
}

// All or nothing: a single item that cannot be read empties the whole map, so an empty result does
// not tell which item failed.
std::map<uint32_t, std::vector<uint8_t>> HeifItemData(const std::vector<uint8_t>& file)
{
    std::map<uint32_t, std::vector<uint8_t>> items;
    try {
        const Boxes b = ReadBoxes(file);
        for (const Location& location : b.locations) {
            items[location.id] = DataOf(file, b, location);
        }
    } catch (const BadBox&) {
        items.clear();
    }
    return items;
}

// Before is the file's picture as decoded and after the corrected one, both upright and of the
// same size. The steps are to find the changed tiles, code them and the thumbnail anew, then
// rebuild the meta box and append the new data. When nothing is returned, whyNot says why.
std::optional<TileRewrite> RewriteChangedTiles(const std::vector<uint8_t>& file, const RgbImage& before,
                                               const RgbImage& after, int quality,
                                               const std::optional<HeifNclx>& nclx, std::string& whyNot)
{
    try {
        Boxes b = ReadBoxes(file);
        const HeifGridLayout layout = LayoutOf(file, b);
        // A crop would shift the shown picture against the tiles, so a tile's corner would no
        // longer be found at column times width and row times height.
        if (PropertyOf(b, b.primary, "clap") != 0) {
            whyNot = "the grid is cropped by its properties (clap)";
            return std::nullopt;
        }
        if (PropertyOf(b, b.primary, "imir") != 0) {
            // libheif 1.15 mirrors about the other axis than the one the property names; the tiles
            // would be cut from a picture mirrored one way or the other, whichever decoder reads them.
            whyNot = "the grid is mirrored by its properties (imir), which decoders read two ways";
            return std::nullopt;
        }
        // The tiles hold the picture as stored: a grid turned by its properties is compared and cut
        // in that layout.
        const std::vector<int> transforms = TurnsOf(file, b, b.primary);
        const RgbImage storedBefore = StoredLayout(before, transforms);
        const RgbImage storedAfter = StoredLayout(after, transforms);
        // Tile positions are worked out from the grid's size but pixels are taken from the
        // pictures, so the two must agree once the turns are undone.
        if (layout.width != static_cast<uint32_t>(storedBefore.width) ||
            layout.height != static_cast<uint32_t>(storedBefore.height)) {
            whyNot = "the grid's size is not the decoded picture's";
            return std::nullopt;
        }
        // The pictures coded anew: the changed tiles, and the thumbnail when any tile changed.
        std::map<uint32_t, CodedPicture> coded;
        TileRewrite result;
        result.tiles = static_cast<int>(layout.tileIds.size());
        for (int row = 0; row < layout.rows; ++row) {
            for (int column = 0; column < layout.columns; ++column) {
                const uint32_t x0 = static_cast<uint32_t>(column) * layout.tileWidth;
                const uint32_t y0 = static_cast<uint32_t>(row) * layout.tileHeight;
                // An unchanged tile keeps its coded bytes and so goes through no second lossy
                // encoding.
                if (!TileChanged(storedBefore, storedAfter, x0, y0, layout.tileWidth, layout.tileHeight)) {
                    continue;
                }
                // With 6 columns, row 1 and column 2 is entry 1 * 6 + 2 = 8.
                const uint32_t id = layout.tileIds[static_cast<size_t>(row * layout.columns + column)];
                coded[id] = Coded(TileOf(storedAfter, x0, y0, layout.tileWidth, layout.tileHeight), quality, nclx);
                ++result.tilesReencoded;
            }
        }
        // The file comes back byte for byte, with its thumbnail untouched and a count of zero
        // tiles coded anew.
        if (coded.empty()) {
            result.file = file;
            return result;
        }
        for (const Reference& reference : b.references) {
            // The reference runs from the thumbnail to the picture, so thumbnails of other
            // pictures are left as they are.
            if (reference.type != "thmb" || reference.to.empty() || reference.to[0] != b.primary) {
                continue;
            }
            if (b.types.count(reference.from) == 0 || b.types.at(reference.from) != "hvc1") {
                whyNot = "the thumbnail is not a single HEVC picture";
                return std::nullopt;
            }
            if (PropertyOf(b, reference.from, "clap") != 0 || PropertyOf(b, reference.from, "imir") != 0) {
                whyNot = "the thumbnail is cropped or mirrored by its properties";
                return std::nullopt;
            }
            // Scaled as shown, then stored as the thumbnail's own transforms want it.
            const auto [w, h] = SizeOf(file, b, reference.from);
            const std::vector<int> turns = TurnsOf(file, b, reference.from);
            // SizeOf gives the stored size. A thumbnail stored as 320 x 240 with one quarter turn
            // is shown as 240 x 320, so after is scaled to that and then turned back to 320 x 240.
            const bool swap = Quarters(turns) % 2 == 1;
            const RgbImage thumbnail = StoredLayout(Scaled(after, swap ? h : w, swap ? w : h), turns);
            coded[reference.from] = Coded(thumbnail, quality, nclx);
            result.thumbnailReencoded = true;
        }

        // A coding the file does not hold yet becomes a new property, numbered on from the file's,
        // and the items coded with it are associated with it instead.
        const size_t fileProperties = b.properties.size();
        std::vector<std::vector<uint8_t>> added;
        // The index of this coding among the file's properties, or among those added so far, or of
        // a new one appended now. With 5 properties in the file, the first new coding becomes 6
        // and the next different one 7; tiles coded alike share one.
        const auto indexOfCoding = [&](const std::vector<uint8_t>& hvcC) {
            for (size_t i = 0; i < fileProperties; ++i) {
                if (b.properties[i].type == "hvcC" && BoxBytes(file, b.properties[i]) == hvcC) {
                    return static_cast<uint32_t>(i + 1);
                }
            }
            for (size_t i = 0; i < added.size(); ++i) {
                if (added[i] == hvcC) {
                    return static_cast<uint32_t>(fileProperties + i + 1);
                }
            }
            added.push_back(hvcC);
            return static_cast<uint32_t>(fileProperties + added.size());
        };
        for (const auto& [id, picture] : coded) {
            // Each id comes up once, so this is still the index the file gave. The old property
            // stays in ipco even if nothing uses it any more, since removing it would renumber
            // those after it.
            const uint32_t old = PropertyOf(b, id, "hvcC");
            const uint32_t now = indexOfCoding(picture.hvcC);
            for (auto& [item, list] : b.associations) {
                for (Association& a : list) {
                    // Only this item's link to its old coding is redirected. Its other properties
                    // and the essential flag stay, and so do tiles that still use the old coding.
                    if (item == id && a.index == old) {
                        a.index = now;
                    }
                }
            }
        }
        // The file's properties go first in their old order and the added ones follow in the order
        // they were numbered, because an index is nothing but a position in this box.
        std::vector<uint8_t> ipcoPayload;
        for (const Box& property : b.properties) {
            const std::vector<uint8_t> bytes = BoxBytes(file, property);
            ipcoPayload.insert(ipcoPayload.end(), bytes.begin(), bytes.end());
        }
        for (const std::vector<uint8_t>& bytes : added) {
            ipcoPayload.insert(ipcoPayload.end(), bytes.begin(), bytes.end());
        }
        const std::vector<uint8_t> ipco = MakeBox("ipco", ipcoPayload);
        std::vector<uint8_t> iprpPayload;
        for (const Box& child : b.iprpChildren) {
            const std::vector<uint8_t> bytes = child.type == "ipco"   ? ipco
                                               : child.type == "ipma" ? AssociationBox(b.ipmaHeader, b.associations)
                                                                      : BoxBytes(file, child);
            iprpPayload.insert(iprpPayload.end(), bytes.begin(), bytes.end());
        }
        const std::vector<uint8_t> iprp = MakeBox("iprp", iprpPayload);

        // The new locations: the file's data moved by the meta box's growth, the coded pictures in a new
        // mdat at the end. The meta box's size does not depend on the offsets it gives.
        const auto metaWith = [&](const std::vector<Location>& locations) {
            std::vector<uint8_t> payload;
            Put(payload, b.metaHeader, 4);
            for (const Box& child : b.metaChildren) {
                const std::vector<uint8_t> bytes = child.type == "iloc"   ? LocationBox(locations)
                                                   : child.type == "iprp" ? iprp
                                                                          : BoxBytes(file, child);
                payload.insert(payload.end(), bytes.begin(), bytes.end());
            }
            return MakeBox("meta", payload);
        };
        const uint64_t oldMeta = b.meta.end - b.meta.start;
        const uint64_t newMeta = metaWith(b.locations).size();
        // The new mdat follows the file's last box (before any bytes after it, kept after it).
        const uint64_t newData = b.boxesEnd - oldMeta + newMeta + 8;  // after the new mdat's header
        std::vector<Location> locations = b.locations;
        // Filled after the offsets have been moved, so these extents can be applied directly to
        // the output.
        std::vector<Extent> replaced;  // the old data of the pictures coded anew, in the new file
        // The running position of the next coded picture. If the boxes end at 10000 and meta goes
        // from 1000 to 1200 bytes, it starts at 10000 - 1000 + 1200 + 8 = 10208.
        uint64_t at = newData;
        for (Location& location : locations) {
            for (Extent& e : location.extents) {
                if (location.method != 0) {
                    continue;  // in idat, which is copied as it is
                }
                // The meta box is built anew, so an offset into it would point at other bytes
                // afterwards. Data that ends where it starts, or starts where it ends, does not
                // overlap it.
                if (e.offset < b.meta.end && e.offset + e.length > b.meta.start) {
                    throw BadBox("an item's data lies inside the meta box");
                }
                // Bytes after the last box end up behind the new mdat and so move further than the
                // rest; the one shift applied below would not fit them.
                if (e.offset + e.length > b.boxesEnd) {
                    throw BadBox("an item's data lies outside the file's boxes");
                }
                // Data in front of the meta box keeps its place. Data behind it moves by the
                // growth: with meta going from 1000 to 1200 bytes, offset 5000 becomes 5200. The
                // old size is subtracted first, which cannot go below zero here.
                if (e.offset >= b.meta.end) {
                    e.offset = e.offset - oldMeta + newMeta;
                }
            }
            const auto it = coded.find(location.id);
            // The idat box is copied whole, and the blanking further down works on file positions,
            // so the old bytes of such a picture could not be cleared.
            if (it != coded.end() && location.method != 0) {
                throw BadBox("a picture coded anew is stored in idat");
            }
            if (it != coded.end()) {
                // The old extents have to be saved before the next lines overwrite them with the
                // new place.
                replaced.insert(replaced.end(), location.extents.begin(), location.extents.end());
                location.method = 0;
                location.extents = {Extent{at, it->second.data.size()}};
                at += it->second.data.size();
            }
        }
        std::vector<uint8_t>& out = result.file;
        // The output is put together in file order: what precedes meta, the new meta, the rest up
        // to the last box's end, the new mdat, then any tail.
        out.assign(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(b.meta.start));
        const std::vector<uint8_t> meta = metaWith(locations);
        out.insert(out.end(), meta.begin(), meta.end());
        out.insert(out.end(), file.begin() + static_cast<std::ptrdiff_t>(b.meta.end),
                   file.begin() + static_cast<std::ptrdiff_t>(b.boxesEnd));
        // The uncorrected tiles' bytes are not left behind, unreferenced.
        for (const Extent& e : replaced) {
            // This runs before the new mdat is appended, so it can touch only old data. The bytes
            // are zeroed and not removed, because removing them would move the data of other
            // items.
            if (e.offset + e.length <= out.size()) {
                std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(e.offset), e.length, uint8_t{0});
            }
        }
        std::vector<uint8_t> mdat;
        // The same order as the loop that handed out the offsets; any other order would give the
        // items each other's data.
        for (const Location& location : locations) {
            const auto it = coded.find(location.id);
            if (it != coded.end()) {
                mdat.insert(mdat.end(), it->second.data.begin(), it->second.data.end());
            }
        }
        // The 8 bytes of header that MakeBox adds are the 8 counted in newData.
        const std::vector<uint8_t> mdatBox = MakeBox("mdat", mdat);
        out.insert(out.end(), mdatBox.begin(), mdatBox.end());
        out.insert(out.end(), file.begin() + static_cast<std::ptrdiff_t>(b.boxesEnd), file.end());
        return result;
    } catch (const BadBox& e) {
        // The half-built result is dropped, so a caller gets either a complete file or none.
        whyNot = e.what();
        return std::nullopt;
    }
}

}  // namespace redeye_tool
