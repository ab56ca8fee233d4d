# SPDX-FileCopyrightText: 2026-2027 The redeye project authors
# SPDX-License-Identifier: Apache-2.0
# 32-bit ARM, hard-float ABI (armhf) with Debian's cross compiler and multiarch
# libraries; tests run under qemu-arm. See debian-cross.cmake.
#
# The compiler's default target is Debian's armhf baseline, ARMv7-A with
# VFPv3-D16 and no NEON; the armhf preset adds -mfpu=neon-vfpv4.
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(REDEYE_CROSS_TRIPLE arm-linux-gnueabihf)
set(REDEYE_CROSS_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
