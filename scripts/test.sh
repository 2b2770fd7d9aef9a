#!/bin/sh
# The test command: installs what is missing, then configures, builds and tests every preset:
# the Linux module (native), the same under AddressSanitizer and UndefinedBehaviorSanitizer
# (asan), the thread suite under ThreadSanitizer (tsan), every fuzz target for a bounded time
# under AddressSanitizer and UndefinedBehaviorSanitizer (fuzz, clang with libFuzzer), and the
# Windows DLL with its tests under Wine (win64). After the native tests the same suites run again
# on an emulated processor without AVX2 (the pre-avx2 test preset, qemu-user), so every baseline
# path is tested end to end on an AVX2 machine too. The win64 tests also make the Windows
# package and run the DLL from the unpacked zip; scripts/release.sh checks that it builds twice
# to the same bytes.
set -eu
cd "$(dirname "$0")/.."

sh scripts/install_packages.sh cmake ninja-build g++ googletest binutils libpng-dev libdeflate-dev \
    libtiff-dev libjpeg62-turbo-dev libcli11-dev \
    g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine wine64 python3-pefile clang \
    libclang-rt-dev qemu-user \
    strip-nondeterminism

jobs=$(nproc 2>/dev/null || echo 2)
for preset in native asan tsan fuzz win64; do
    echo "== $preset"
    cmake --preset "$preset"
    cmake --build --preset "$preset" -j "$jobs"
    ctest --preset "$preset" -j "$jobs"
    if [ "$preset" = native ]; then
        echo "== pre-avx2 (native suites under qemu-x86_64 -cpu Nehalem)"
        ctest --preset pre-avx2 -j "$jobs"
        echo "== python (the numpy binding's pytest suite)"
        JOBS=$jobs sh scripts/test_python.sh
    fi
done
echo "== all presets passed"
