// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// The redeye program: the command line run on the process's arguments (cli.h).
#include <unistd.h>

#include <iostream>

#include "tools/redeye/cli.h"

using namespace redeye_tool;

int main(int argc, char** argv)
{
    return RunRedeye(argc, argv, std::cout, std::cerr, isatty(STDERR_FILENO) != 0);
}
