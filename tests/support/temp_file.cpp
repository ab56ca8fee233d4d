// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
#include "support/temp_file.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

// Creates a uniquely named file in TMPDIR, or in /tmp when that is unset, fills it and deletes it
// on destruction.
TempFile::TempFile(const std::string& contents, const std::string& suffix)
{
    const char* dir = std::getenv("TMPDIR");
    std::string templ = std::string(dir != nullptr ? dir : "/tmp") + "/redeye_test_XXXXXX" + suffix;
    // The X characters are replaced in place, so templ holds the real name afterwards; the suffix
    // length tells where they end.
    const int fd = mkstemps(&templ[0], static_cast<int>(suffix.size()));
    if (fd < 0) {
        throw std::runtime_error("mkstemps failed");
    }
    close(fd);
    m_path = templ;
    std::ofstream out(m_path, std::ios::binary);
    out << contents;
}

TempFile::~TempFile()
{
    std::remove(m_path.c_str());
}
