# SPDX-FileCopyrightText: 2026-2027 The redeye project authors
# SPDX-License-Identifier: Apache-2.0
# Builds the module redeye with the repository's CMake (target redeye_python)
# and puts it, its type stub and the photo calibration into the package.
#
# REDEYE_BUILD_DIR: an existing CMake build tree to build the module in (the
# tests use theirs); without it a Release tree is configured under setuptools'
# build folder. REDEYE_BUILD_JOBS: parallel compile jobs (default 6).
import os
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build_dir = os.environ.get("REDEYE_BUILD_DIR")
        build_dir = Path(build_dir) if build_dir else Path(self.build_temp).resolve() / "cmake"
        if not (build_dir / "CMakeCache.txt").exists():
            configure = ["cmake", "-S", str(ROOT), "-B", str(build_dir), "-DCMAKE_BUILD_TYPE=Release",
                         "-DREDEYE_BUILD_TESTS=OFF", "-DREDEYE_BUILD_EXAMPLES=OFF", "-DREDEYE_BUILD_TOOLS=ON",
                         "-DREDEYE_BUILD_PYTHON=ON", f"-DPython_EXECUTABLE={sys.executable}"]
            try:
                import pybind11  # a pip-installed pybind11 brings its CMake files
                configure.append(f"-Dpybind11_DIR={pybind11.get_cmake_dir()}")
            except ImportError:
                pass  # Debian's pybind11-dev: found by CMake itself
            subprocess.check_call(configure)
        jobs = os.environ.get("REDEYE_BUILD_JOBS", "6")
        subprocess.check_call(["cmake", "--build", str(build_dir), "--target", "redeye_python", "-j", jobs])
        built = next((build_dir / "python").glob("redeye*.so"))
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, target)
        shutil.copyfile(HERE / "redeye.pyi", target.parent / "redeye.pyi")
        data = target.parent / "redeye_data"  # where the module looks for it first
        data.mkdir(exist_ok=True)
        shutil.copyfile(ROOT / "calibration" / "redeye_calib_photo.xml", data / "redeye_calib_photo.xml")


# With REDEYE_BUILD_DIR, setuptools' own files go there too, not into python/.
options = {}
if os.environ.get("REDEYE_BUILD_DIR"):
    base = str(Path(os.environ["REDEYE_BUILD_DIR"]) / "python" / "setuptools")
    options = {"build": {"build_base": base}, "egg_info": {"egg_base": base}}
    os.makedirs(base, exist_ok=True)

setup(ext_modules=[Extension("redeye", sources=[])], cmdclass={"build_ext": CMakeBuild}, options=options)
