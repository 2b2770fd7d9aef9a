#!/bin/sh
# Installs the `quorvane` Python package for Debian's interpreter, offline, from Debian's
# packages: builds the Linux module and the binding in the native preset and installs the
# package (the binding, its Python half and a copy of the module) into SITE, by default the
# directory where /usr/bin/python3 looks for what is installed outside its package manager
# (/usr/local/lib/python3.X/dist-packages). For a virtual environment, give its site directory:
#     site=$(venv/bin/python -c 'import sysconfig; print(sysconfig.get_path("platlib"))')
#     scripts/install_python.sh "$site"
# Usage: scripts/install_python.sh [SITE]
set -eu
cd "$(dirname "$0")/.."

sh scripts/install_packages.sh cmake ninja-build g++ googletest libpng-dev libdeflate-dev \
    libtiff-dev libjpeg62-turbo-dev libcli11-dev pybind11-dev python3-dev python3-numpy
site=${1:-$(/usr/bin/python3 -c 'import sysconfig; print(sysconfig.get_path("platlib"))')}
cmake --preset native -DQUORVANE_PYTHON=ON -DQUORVANE_PYTHON_SITE="$site"
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
cmake --build --preset native -j "$jobs" --target quorvane_python_core
cmake --install build/native --component python
echo "installed quorvane into $site"
