// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// Where the scans of a JPEG datastream lie, and a file made to take long to
// decode by repeating one of them: for the tests of the scan limit and the
// fuzzer's seeds.
#ifndef REDEYE_TESTS_TOOLS_JPEG_SCANS_H
#define REDEYE_TESTS_TOOLS_JPEG_SCANS_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace redeye_tool {

// A scan's start-of-scan segment and its entropy-coded data, up to the next marker.
struct ScanSpan {
    size_t begin;
    size_t end;
};

inline std::vector<ScanSpan> Scans(const std::vector<uint8_t>& jpeg)
{
    std::vector<ScanSpan> scans;
    size_t at = 2;
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF && jpeg[at + 1] != 0xD9) {
        const size_t next = at + 2 + (static_cast<size_t>(jpeg[at + 2]) << 8 | jpeg[at + 3]);
        if (jpeg[at + 1] != 0xDA) {
            at = next;
            continue;
        }
        size_t end = next;
        while (end + 1 < jpeg.size() && !(jpeg[end] == 0xFF && jpeg[end + 1] != 0 && (jpeg[end + 1] & 0xF8) != 0xD0)) {
            ++end;
        }
        scans.push_back({at, end});
        at = end;
    }
    return scans;
}

// A progressive file with its second scan (libjpeg's first luma AC scan)
// repeated until it has scans scans: each repeat adds nothing to the picture
// (libjpeg warns of an inconsistent progression) but costs a decoder a pass
// over every block. A file of fewer than two scans comes back as it is.
inline std::vector<uint8_t> WithScans(const std::vector<uint8_t>& jpeg, size_t scans)
{
    const std::vector<ScanSpan> own = Scans(jpeg);
    if (own.size() < 2) {
        return jpeg;
    }
    const ScanSpan repeated = own[1];
    std::vector<uint8_t> out(jpeg.begin(), jpeg.begin() + static_cast<long>(repeated.end));
    for (size_t i = own.size(); i < scans; ++i) {
        out.insert(out.end(), jpeg.begin() + static_cast<long>(repeated.begin),
                   jpeg.begin() + static_cast<long>(repeated.end));
    }
    out.insert(out.end(), jpeg.begin() + static_cast<long>(repeated.end), jpeg.end());
    return out;
}

}  // namespace redeye_tool

#endif
