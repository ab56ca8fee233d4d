#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026-2027 The redeye project authors
# SPDX-License-Identifier: Apache-2.0
# Writes a HEIC grid picture as phones store their photos: the picture cut
# into 512 x 512 tiles, each coded alone by heif-enc (libheif with x265), and
# a 'grid' item that lays them out and crops them to the picture's size.
# libheif writes no grids itself, so the boxes are written here.
#
#   make_heif_grid.py PICTURE.png OUT.heic [QUALITY [TURNS [AXIS]]]
#
# TURNS (1 to 3): the picture is stored turned that many quarters clockwise,
# and an irot property of as many quarters anticlockwise shows it upright, as
# a phone stores a portrait. AXIS (0: vertical, 1: horizontal): stored
# mirrored too, an imir property after the irot mirroring it back.
import os
import struct
import subprocess
import sys
import tempfile

from PIL import Image, ImageOps

TILE = int(os.environ.get("HEIF_GRID_TILE", "512"))  # smaller for the fuzzer's seeds


def box(kind, payload):
    return struct.pack(">I", 8 + len(payload)) + kind + payload


def full_box(kind, version, flags, payload):
    return box(kind, struct.pack(">I", version << 24 | flags) + payload)


def children(data, start, end):
    """The boxes between start and end: (type, payload start, box end)."""
    at = start
    while at + 8 <= end:
        size, kind = struct.unpack(">I4s", data[at:at + 8])
        yield kind, at + 8, at + size
        at += size


def find(data, path, start=0, end=None):
    """The first box along path (meta, iprp, ...): its payload start and end."""
    end = len(data) if end is None else end
    for kind, payload, box_end in children(data, start, end):
        if kind == path[0]:
            if kind == b"meta":
                payload += 4  # a full box
            return (payload, box_end) if len(path) == 1 else find(data, path[1:], payload, box_end)
    raise ValueError("no %s box" % path[0])


def tile_parts(heic):
    """A heif-enc file's coded picture (item 1) and its hvcC and colr boxes."""
    meta = find(heic, [b"meta"])
    ipco = find(heic, [b"meta", b"iprp", b"ipco"])
    props = {kind: heic[payload - 8:box_end] for kind, payload, box_end in children(heic, *ipco)}
    start, _ = find(heic, [b"meta", b"iloc"])
    version = heic[start]
    at = start + 4
    sizes = heic[at] << 8 | heic[at + 1]
    offset_size, length_size, base_size = sizes >> 12, sizes >> 8 & 15, sizes >> 4 & 15
    index_size = sizes & 15 if version > 0 else 0
    at += 2
    count = struct.unpack(">H", heic[at:at + 2])[0]
    at += 2

    def number(size):
        nonlocal at
        value = int.from_bytes(heic[at:at + size], "big") if size else 0
        at += size
        return value

    for _ in range(count):
        item = number(2)
        if version > 0:
            number(2)  # the construction method: heif-enc's items are in the file
        number(2)
        base = number(base_size)
        extents = []
        for _ in range(number(2)):
            number(index_size)
            extents.append((base + number(offset_size), number(length_size)))
        if item == 1:
            data = b"".join(heic[o:o + n] for o, n in extents)
            return data, props[b"hvcC"], props.get(b"colr")
    raise ValueError("no item 1")


def grid_file(tiles, hvcc, colr, rows, columns, width, height, turns, axis):
    n = len(tiles)
    grid_id = 1
    tile_ids = list(range(2, 2 + n))
    descriptor = struct.pack(">BBBBHH", 0, 0, rows - 1, columns - 1, width, height)
    ftyp = box(b"ftyp", b"heic" + struct.pack(">I", 0) + b"mif1heicmiaf")
    hdlr = full_box(b"hdlr", 0, 0, struct.pack(">I", 0) + b"pict" + bytes(12) + b"\0")
    pitm = full_box(b"pitm", 0, 0, struct.pack(">H", grid_id))
    infe = [full_box(b"infe", 2, 0, struct.pack(">HH", grid_id, 0) + b"grid" + b"\0")]
    infe += [full_box(b"infe", 2, 1, struct.pack(">HH", i, 0) + b"hvc1" + b"\0") for i in tile_ids]
    iinf = full_box(b"iinf", 0, 0, struct.pack(">H", len(infe)) + b"".join(infe))
    dimg = box(b"dimg", struct.pack(">HH", grid_id, n) + b"".join(struct.pack(">H", i) for i in tile_ids))
    iref = full_box(b"iref", 0, 0, dimg)
    # Properties, numbered from 1: the tiles' coding, the tile size, the picture size, the colours.
    properties = [hvcc, full_box(b"ispe", 0, 0, struct.pack(">II", TILE, TILE)),
                  full_box(b"ispe", 0, 0, struct.pack(">II", width, height))]
    if colr is not None:
        properties.append(colr)
    colour = [0x80 | len(properties)] if colr is not None else []
    turn = []
    if turns:
        properties.append(box(b"irot", bytes([turns])))
        turn = [0x80 | len(properties)]
    if axis is not None:
        properties.append(box(b"imir", bytes([axis])))
        turn.append(0x80 | len(properties))
    ipco = box(b"ipco", b"".join(properties))
    entries = [(grid_id, [3] + colour + turn)] + [(i, [0x80 | 1, 2] + colour) for i in tile_ids]
    ipma = full_box(b"ipma", 0, 0, struct.pack(">I", len(entries)) + b"".join(
        struct.pack(">HB", item, len(assoc)) + bytes(assoc) for item, assoc in entries))
    iprp = box(b"iprp", ipco + ipma)
    idat = box(b"idat", descriptor)

    def meta(mdat_data_start):
        # iloc version 1: 4-byte offsets and lengths, the grid's descriptor in idat (method 1).
        items = [struct.pack(">HHHHII", grid_id, 1, 0, 1, 0, len(descriptor))]
        at = mdat_data_start
        for item, data in zip(tile_ids, tiles):
            items.append(struct.pack(">HHHHII", item, 0, 0, 1, at, len(data)))
            at += len(data)
        iloc = full_box(b"iloc", 1, 0, struct.pack(">HH", 0x4400, len(items)) + b"".join(items))
        return full_box(b"meta", 0, 0, hdlr + pitm + iloc + iinf + iref + iprp + idat)

    mdat_data_start = len(ftyp) + len(meta(0)) + 8
    return ftyp + meta(mdat_data_start) + box(b"mdat", b"".join(tiles))


def main():
    source, output = sys.argv[1], sys.argv[2]
    quality = sys.argv[3] if len(sys.argv) > 3 else "90"
    turns = int(sys.argv[4]) if len(sys.argv) > 4 else 0
    axis = int(sys.argv[5]) if len(sys.argv) > 5 else None
    picture = Image.open(source).convert("RGB")
    # Shown: mirrored after turned; stored: the mirroring undone first, then the turn.
    if axis is not None:
        picture = ImageOps.mirror(picture) if axis == 0 else ImageOps.flip(picture)
    if turns:
        picture = picture.rotate(-90 * turns, expand=True)  # PIL turns anticlockwise
    width, height = picture.size
    columns, rows = -(-width // TILE), -(-height // TILE)
    tiles, hvcc, colr = [], None, None
    with tempfile.TemporaryDirectory() as scratch:
        for row in range(rows):
            for column in range(columns):
                # Past the picture's edge a tile repeats its last pixels; the grid crops them.
                tile = Image.new("RGB", (TILE, TILE))
                tile.paste(picture.crop((column * TILE, row * TILE, (column + 1) * TILE, (row + 1) * TILE)))
                png, heic = os.path.join(scratch, "tile.png"), os.path.join(scratch, "tile.heic")
                tile.save(png)
                subprocess.run(["heif-enc", "-q", quality, png, "-o", heic], check=True, stdout=subprocess.DEVNULL)
                with open(heic, "rb") as f:
                    data, tile_hvcc, tile_colr = tile_parts(f.read())
                # One coding for every tile, as a phone's encoder gives them.
                if hvcc is not None and tile_hvcc != hvcc:
                    raise SystemExit("the tiles' hvcC boxes differ")
                tiles.append(data)
                hvcc, colr = tile_hvcc, tile_colr
    with open(output, "wb") as f:
        f.write(grid_file(tiles, hvcc, colr, rows, columns, width, height, turns, axis))


if __name__ == "__main__":
    main()
