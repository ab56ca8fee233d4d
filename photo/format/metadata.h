// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// What a picture says about itself beyond its pixels (colour profile, EXIF,
// XMP, texts, pixel density), gathered from a JPEG's markers or a PNG's
// chunks and carried into a file of the other format wherever it can hold it.
// A picture written in another format is written upright, so its carried EXIF
// says orientation 1; its thumbnail, which shows the picture before the
// correction, is left out. And a comment added to a JPEG or PNG file as
// stored, as the note of the corrected eyes is (correction_note.h).
#ifndef REDEYE_PHOTO_FORMAT_METADATA_H
#define REDEYE_PHOTO_FORMAT_METADATA_H

#include <string>
#include <vector>

#include "photo/format/image_io.h"
#include "photo/format/picture_metadata.h"
#include "photo/format/png_io.h"

namespace redeye_tool {

// From a decoded JPEG's markers (image_io.h).
PictureMetadata MetadataOfJpeg(const JpegInfo& info);
// From a PNG's chunks, as stored (png_io.h).
PictureMetadata MetadataOfPng(const PngFile& file);

// The markers, profile and density of a JPEG encoded from a picture of
// another format (EncodeJpeg keeps them).
JpegInfo JpegInfoCarrying(const PictureMetadata& metadata, CarryReport& report);

// A JPEG with a COM segment of text after its APP0 and APP1 segments (before
// any other, so that an MPF index's offsets, relative to its own APP2, stay
// right); a PNG with a tEXt chunk "Comment" of text before IEND. Every other
// byte stays as it was; a file whose segments or chunks cannot be followed,
// or text too long for a segment, comes back as it is.
std::vector<uint8_t> WithJpegComment(std::vector<uint8_t> file, const std::string& text);
std::vector<uint8_t> WithPngComment(std::vector<uint8_t> file, const std::string& text);

}  // namespace redeye_tool

#endif
