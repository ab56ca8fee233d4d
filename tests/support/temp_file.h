// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// A file with given contents in the test's temporary directory, removed on exit.
#ifndef REDEYE_TESTS_SUPPORT_TEMP_FILE_H
#define REDEYE_TESTS_SUPPORT_TEMP_FILE_H

#include <string>

class TempFile {
public:
    explicit TempFile(const std::string& contents, const std::string& suffix = ".xml");
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

#endif
