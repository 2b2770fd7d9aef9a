#!/bin/sh
# The benchmark command: installs what is missing, builds the module and bench/ optimised
# (preset bench), runs every routine through the filter table beside its peers in one
# single-threaded run, prints the table of ratios and writes bench/results/latest.json (the raw
# figures), latest.md (the table) and latest.png (Mpix/s against radius, each routine beside
# its peers).
#
#   scripts/bench.sh [EXTRA BENCHMARK OPTIONS]
#
# BENCH_MIN_TIME (seconds per benchmark, default 0.5) and BENCH_REPETITIONS (default 1) set
# the run's length; extra options go to quorvane_bench (e.g. --benchmark_filter=median8).
set -eu
cd "$(dirname "$0")/.."

# OpenCV's core and imgproc alone: the peers need nothing else, and libopencv-dev would bring
# every other module of OpenCV with it.
sh scripts/install_packages.sh cmake ninja-build g++ libpng-dev libdeflate-dev \
    libtiff-dev libjpeg62-turbo-dev \
    libcli11-dev googletest \
    libbenchmark-dev libopencv-imgproc-dev gnuplot-nox python3

cmake --preset bench
cmake --build --preset bench -j 4 --target quorvane_routines quorvane_bench

mkdir -p bench/results
build/bench/quorvane_bench \
    --benchmark_min_time="${BENCH_MIN_TIME:-0.5}" \
    --benchmark_repetitions="${BENCH_REPETITIONS:-1}" \
    --benchmark_out=bench/results/latest.json --benchmark_out_format=json \
    "$@"
echo
python3 scripts/bench_report.py bench/results/latest.json \
    --markdown bench/results/latest.md --plot bench/results/latest.png
