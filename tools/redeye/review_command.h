// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// `redeye review REPORT.json -o DIR/`: a static page to review a batch at a
// glance (review_page.h), DIR/index.html with a before and an after close-up of
// every eye in DIR/eyes/, from the report of `redeye fix --report`.
#ifndef REDEYE_TOOLS_REDEYE_REVIEW_COMMAND_H
#define REDEYE_TOOLS_REDEYE_REVIEW_COMMAND_H

#include <ostream>
#include <string>

namespace redeye_tool {

// The close-ups' JPEG quality: small files that still show a red rim.
constexpr int kCloseUpQuality = 90;

struct ReviewOptions {
    std::string report;
    std::string output;  // the folder
    int jobs = 0;        // 0: the default (see worker_pool.h)
    bool force = false;  // replace write-protected files
};

// Returns kExitOk, kExitInputFailed (the report cannot be read, or a picture
// of it: its eyes are shown without close-ups) or kExitUsage.
int RunReview(const ReviewOptions& options, std::ostream& out, std::ostream& err);

}  // namespace redeye_tool

#endif
