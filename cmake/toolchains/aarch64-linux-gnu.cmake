# SPDX-FileCopyrightText: 2026-2027 The redeye project authors
# SPDX-License-Identifier: Apache-2.0
# 64-bit ARM (arm64, aarch64) with Debian's cross compiler and multiarch
# libraries; tests run under qemu-aarch64. See debian-cross.cmake.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(REDEYE_CROSS_TRIPLE aarch64-linux-gnu)
set(REDEYE_CROSS_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
