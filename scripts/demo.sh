#!/bin/sh
# The main job: installs what is missing, builds the Linux module and the command-line host,
# and runs the demo on the built-in scene. Results go to build/demo (or the directory given).
set -eu
cd "$(dirname "$0")/.."
out=${1:-build/demo}

sh scripts/install_packages.sh cmake ninja-build g++ googletest libpng-dev libdeflate-dev \
    libtiff-dev libjpeg62-turbo-dev libcli11-dev

cmake --preset native
cmake --build --preset native --target quorvane_routines quorvane-run
build/native/quorvane-run demo --out "$out"
