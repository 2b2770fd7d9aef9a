#!/bin/sh
# Runs one fuzz target for a bounded time: new inputs go to the corpus directory, the committed
# seeds are read only. Usage: run_fuzz_target.sh TARGET SECONDS CORPUS SEEDS
set -eu
target=$1 seconds=$2 corpus=$3 seeds=$4
mkdir -p "$corpus"
exec "$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 -print_final_stats=1 \
    -artifact_prefix="$corpus/../" "$corpus" "$seeds"
