# SPDX-License-Identifier: MIT
"""Builds the extension module nibpak._nibpak from the library's own sources.

The library is compiled here as CMakeLists.txt compiles it for a Release
build with the default (full) match finder: the same source files, C++17
without exceptions or RTTI, symbols hidden, and the per-file options that
the decoders' speed depends on. Only the options that Python's build adds for
extensions are left out of the library's objects (its own warnings,
-fwrapv and the like), so that the library's code is the one that the C
programs run. nibpak_config.h is generated from cmake/nibpak_config.h.in.
"""
import os
import subprocess
import sys
import tempfile

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

# The decoders' options of the Release build (see CMakeLists.txt): -O2, loops
# aligned to 32 bytes in the one-shot decoder, byte loops kept as loops.
DECODER = ["-O2", "-fno-tree-loop-distribute-patterns"]
LIBRARY = [
    ("format/decoder.cpp", DECODER + ["-falign-loops=32"]),
    ("format/stream_decoder.cpp", DECODER),
    ("format/inplace_decoder.cpp", ["-O3"]),
    ("format/dict_decoder.cpp", ["-O3"]),
    ("format/version.cpp", ["-O3"]),
    ("compressor/context.cpp", ["-O3"]),
    ("compressor/full/finder.cpp", ["-O3"]),
    ("compressor/full/long_keys.cpp", ["-O3"]),
    ("compressor/token_encoder.cpp", ["-O3"]),
    ("compressor/compress.cpp", ["-O3"]),
    ("dictionary/dict_id.cpp", ["-O3"]),
    ("trainer/train_dict.cpp", ["-O3"]),
    ("trainer/plan.cpp", ["-O3"]),
    ("trainer/cover.cpp", ["-O3"]),
    ("trainer/survey.cpp", ["-O3"]),
    ("trainer/grams.cpp", ["-O3"]),
    ("trainer/refill.cpp", ["-O3"]),
]
LIBRARY_OPTIONS = ["-std=c++17", "-fno-exceptions", "-fno-rtti", "-fvisibility=hidden",
                   "-fvisibility-inlines-hidden", "-DNDEBUG"]
MODULE_SOURCES = ["src/module.c", "src/compressor.c", "src/decompressor.c", "src/decoding.c",
                  "src/dictionary.c"]


class BuildWithLibrary(build_ext):
    """Compiles the library into a static archive, then the module against it."""

    def build_extension(self, ext):
        missing = [src for src, _ in LIBRARY if not os.path.isfile(os.path.join(ROOT, src))]
        if missing:
            sys.exit("nibpak: the library's sources are not beside python/ (%s missing); "
                     "build the package from the repository" % ", ".join(missing))
        generated = os.path.join(self.build_temp, "generated")
        os.makedirs(generated, exist_ok=True)
        with open(os.path.join(ROOT, "cmake", "nibpak_config.h.in")) as template:
            config = template.read().replace("@NIBPAK_COMPACT_VALUE@", "0")
        with open(os.path.join(generated, "nibpak_config.h"), "w") as out:
            out.write(config)
        includes = [os.path.join(ROOT, "include"), generated]

        # The library's objects with the compiler alone and position-independent
        # code, without the options that Python's build passes to extensions.
        compiler_so = self.compiler.compiler_so
        self.compiler.compiler_so = [compiler_so[0], "-fPIC"]
        try:
            objects = []
            for src, options in LIBRARY:
                options = [o for o in LIBRARY_OPTIONS + options if self._accepts(o)]
                objects += self.compiler.compile([os.path.join(ROOT, src)],
                                                 output_dir=self.build_temp,
                                                 include_dirs=includes, extra_postargs=options)
        finally:
            self.compiler.compiler_so = compiler_so
        self.compiler.create_static_lib(objects, "nibpak_library", output_dir=self.build_temp)

        ext.include_dirs = includes
        ext.library_dirs = [self.build_temp]
        ext.libraries = ["nibpak_library"]
        if sys.platform.startswith("linux"):
            # Only PyInit__nibpak leaves the module: the library's calls stay inside.
            ext.extra_link_args = ["-Wl,--exclude-libs,ALL"]
        super().build_extension(ext)

    def _accepts(self, option):
        """Whether the compiler takes `option` (as CMake's check_cxx_compiler_flag asks)."""
        if not option.startswith("-f") or option.startswith("-fno-exc") or \
                option.startswith("-fno-rtti") or option.startswith("-fvis"):
            return True
        with tempfile.TemporaryDirectory() as tmp:
            src = os.path.join(tmp, "probe.cpp")
            with open(src, "w") as f:
                f.write("int main() { return 0; }\n")
            cmd = [self.compiler.compiler_so[0], "-Werror", option, "-c", src, "-o",
                   os.path.join(tmp, "probe.o")]
            return subprocess.run(cmd, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL).returncode == 0


def library_version():
    """The version that the public header gives, as CMakeLists.txt reads it."""
    parts = {}
    with open(os.path.join(ROOT, "include", "nibpak.h")) as header:
        for line in header:
            words = line.split()
            if len(words) == 3 and words[0] == "#define" and words[1] in (
                    "NIBPAK_VERSION_MAJOR", "NIBPAK_VERSION_MINOR", "NIBPAK_VERSION_PATCH"):
                parts[words[1]] = words[2]
    return "%s.%s.%s" % (parts["NIBPAK_VERSION_MAJOR"], parts["NIBPAK_VERSION_MINOR"],
                         parts["NIBPAK_VERSION_PATCH"])


setup(
    version=library_version(),
    packages=["nibpak"],
    package_data={"nibpak": ["py.typed", "*.pyi"]},
    ext_modules=[Extension("nibpak._nibpak", MODULE_SOURCES,
                           extra_compile_args=["-std=c99", "-Wall", "-Wextra"])],
    cmdclass={"build_ext": BuildWithLibrary},
)
