"""The native part of the Python package, duvaline._duvaline, built by the
project's CMake build (the target duvaline_python) and put where setuptools
packs it; pyproject.toml holds the rest. CMAKE_ARGS adds arguments to the
configure (e.g. -DPython3_EXECUTABLE=...), CMAKE_BUILD_PARALLEL_LEVEL sets
the build's jobs."""

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent


def version():
    found = re.search(r"project\(duvaline VERSION ([0-9.]+)", (ROOT / "CMakeLists.txt").read_text())
    return found.group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = Path(self.build_temp).resolve() / "cmake"
        configure = [
            "cmake", "-S", str(ROOT), "-B", str(build),
            f"-DCMAKE_BUILD_TYPE={'Debug' if self.debug else 'Release'}",
            # The module alone, for the interpreter running this.
            "-DDUVALINE_PYTHON=ON", "-DDUVALINE_TESTS=OFF", "-DDUVALINE_GUI=OFF",
            f"-DPython3_EXECUTABLE={sys.executable}",
            *os.environ.get("CMAKE_ARGS", "").split(),
        ]
        subprocess.run(configure, check=True)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(self.parallel or os.cpu_count() or 1)
        subprocess.run(["cmake", "--build", str(build), "--target", "duvaline_python", "-j", jobs], check=True)
        (built,) = (build / "python" / "duvaline").glob("_duvaline*.so")
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, target)


setup(
    version=version(),
    ext_modules=[Extension("duvaline._duvaline", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    # Out of build/, where the CMake build of ./build.sh lives.
    options={"build": {"build_base": "build-python"}},
)
