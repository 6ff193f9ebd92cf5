"""Builds the extension module with the project's CMake and packages it with its types.

The module is the CMake target `tarnel` (release build, no C++ tests or
benchmarks); the types ship as the stub-only package `tarnel-stubs`.
"""
import os
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent


class CMakeExtension(Extension):
    def __init__(self, name):
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        # One CMake tree for every build from this checkout (pip, build, editable
        # installs alike), so each after the first is incremental.
        build_dir = ROOT / "build-pip" / "cmake"
        generator = ["-G", "Ninja"] if shutil.which("ninja") else []
        subprocess.run(
            ["cmake", "-S", str(ROOT), "-B", str(build_dir), *generator,
             "-DCMAKE_BUILD_TYPE=Release", "-DTARNEL_TESTS=OFF", "-DTARNEL_BENCH=OFF",
             f"-DTARNEL_PYTHON_EXECUTABLE={sys.executable}"],
            check=True)
        subprocess.run(["cmake", "--build", str(build_dir), "--target", "tarnel", "-j", os.environ.get("JOBS", "2")],
                       check=True)
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(build_dir / "python" / target.name, target)


setup(
    version=(ROOT / "VERSION").read_text().strip(),
    ext_modules=[CMakeExtension("tarnel")],
    cmdclass={"build_ext": CMakeBuild},
    packages=["tarnel-stubs"],
    package_dir={"tarnel-stubs": "python/tarnel-stubs"},
    package_data={"tarnel-stubs": ["__init__.pyi"]},
    # Next to, not inside, the CMake trees under build/.
    options={"build": {"build_base": "build-pip"}},
)
