// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// The machine-readable report of `redeye fix --report` and `redeye detect
// --report`: one JSON document per run, its form described (and versioned) by
// docs/report-schema.json. Every image is turned into its entry as soon as it
// is done, so a batch of thousands keeps only the entries' text.
#ifndef REDEYE_TOOLS_REDEYE_RUN_REPORT_H
#define REDEYE_TOOLS_REDEYE_RUN_REPORT_H

#include <cstdint>
#include <string>
#include <vector>

#include "photo/eyes/eyes.h"
#include "photo/fix_file.h"

namespace redeye_tool {

// The report form's version: raised whenever a member changes meaning or goes.
constexpr int kReportVersion = 1;

class RunReport {
public:
    explicit RunReport(std::string command) : m_command(std::move(command)) {}

    // fix: an image done, its eyes as they came out of the library (eyes[i] from facts.sources[i]).
    void AddFixed(const ImageFacts& facts, const std::vector<EyeResult>& eyes);
    // detect: an image's eyes.
    void AddDetected(const ImageFacts& facts, const std::vector<EyeInput>& eyes);
    // An image that failed: its message.
    void AddFailed(const std::string& input, const std::string& error);

    // The whole document; inputs in the order added.
    std::string Text(double seconds) const;

private:
    std::string m_command;
    std::vector<std::string> m_images;  // each entry's JSON
    int m_failed = 0;
    int m_faces = 0;
    int m_eyes = 0;
    std::vector<std::pair<std::string, int>> m_outcomes;  // counts by outcome name, first seen first
    void Count(const std::string& outcome);
};

// The outcome's name in the report: "corrected", "partly corrected", "most red left",
// "already corrected", "rejected", "not processed".
std::string OutcomeName(const EyeResult& eye);

}  // namespace redeye_tool

#endif
