#!/bin/sh
# The Python binding's tests (python/tests, pytest with Debian's interpreter): installs what they
# need, builds the binding in the native preset (QUORVANE_PYTHON=ON, kept in its cache) beside
# the tool the tests compare with, and runs the suite. pytest's exit status passes through, so
# a run that collects no test (status 5) fails too.
set -eu
cd "$(dirname "$0")/.."

sh scripts/install_packages.sh pybind11-dev python3-dev python3-numpy python3-pytest \
    python3-scipy python3-skimage python3-tifffile python3-opencv python3-pil
cmake --preset native -DQUORVANE_PYTHON=ON
cmake --build --preset native -j "${JOBS:-$(nproc 2>/dev/null || echo 2)}"
/usr/bin/python3 -m pytest -q -p no:cacheprovider python/tests
