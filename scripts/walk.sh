#!/usr/bin/env bash
# Walks the console's call orders at random through console_host on the ASan+UBSan build's sample
# installation (tool/console_walker/README.md) and prints how many walks ran and what failed.
#   scripts/walk.sh [seconds] [jobs]     default 600 s, 3 parallel walks
# Builds console_host, the plug-in folder and the walker into build-asan/ (or $BUILD_DIR) first.
# Each failing walk is written, minimised, to <build>/walk-findings/ as a script with its seed and
# the reason on its first lines; one worth keeping goes into tool/console_walker/regressions/.
# Exit status 1 when a walk failed, 2 when the host ran nothing (it did not start, the plug-in did
# not load or initialise: the reason is printed and walking stops).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build-asan}
seconds=${1:-600}
jobs=${2:-3}
if [ ! -f "$build_dir/build.ninja" ]; then
  cmake -S . -B "$build_dir" -G Ninja -DUVO_SANITIZE=address,undefined -DUVO_BENCH=OFF
fi
cmake --build "$build_dir" -j "$jobs" --target console_host plugin_folder console_walker
exec "$build_dir/tool/console_walker/console_walker" walk --host "$build_dir/platform/console/console_host" \
  --plugins "$build_dir/plugin_folder" --work "$build_dir/walk-work" --findings "$build_dir/walk-findings" \
  --seconds "$seconds" --jobs "$jobs" --seeds tool/console_walker/seeds
