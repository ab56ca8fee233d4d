# SPDX-FileCopyrightText: 2026-2027 The redeye project authors
# SPDX-License-Identifier: Apache-2.0
# The common part of the Debian cross toolchain files beside it: the cross
# compilers <triple>-gcc and <triple>-g++ (g++-<triple>), the target's libraries,
# CMake packages and pkg-config files from Debian's multiarch -dev packages
# (apt-get install libfoo-dev:<arch>) in /usr/lib/<triple>, and qemu user-mode
# emulation to run the built programs (tests, try_run) on the build machine.
#
# Expects REDEYE_CROSS_TRIPLE (aarch64-linux-gnu), REDEYE_CROSS_QEMU
# (qemu-aarch64) and CMAKE_SYSTEM_PROCESSOR.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${REDEYE_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${REDEYE_CROSS_TRIPLE}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${REDEYE_CROSS_TRIPLE})

# The target's .pc files only, never the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${REDEYE_CROSS_TRIPLE}/pkgconfig:/usr/share/pkgconfig)

# -L /: the target's loader and libc.so.6 both from the multiarch libc6:<arch>
# (/lib/ld-linux-*.so.*, /lib/<triple>/libc.so.6). -L /usr/<triple> would take
# the loader of the cross libc package instead, a different build of glibc, and
# that pair hangs or crashes in the first pthread_create.
set(CMAKE_CROSSCOMPILING_EMULATOR ${REDEYE_CROSS_QEMU} -L /)
