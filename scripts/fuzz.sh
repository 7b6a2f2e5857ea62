#!/usr/bin/env bash
# Builds the libFuzzer programs with clang and the sanitizers into build-fuzz/ (or $BUILD_DIR) and,
# given a target name, fuzzes it from its committed seeds.
#   scripts/fuzz.sh                      build every <name>_fuzzer
#   scripts/fuzz.sh <name> [seconds]     build <name>_fuzzer, then fuzz it (default 600 s)
#   scripts/fuzz.sh console_walk [seconds] [jobs]   the console's call orders (scripts/walk.sh)
# Only the libFuzzer programs and what they link are built: the test programs are the other builds' work.
# New inputs go to <build>/fuzz-work/<name>/ and crashes to <build>/fuzz-artifacts/<name>/; a crash
# worth keeping is copied into the target's regressions/ folder, which the tests replay.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" = console_walk ]; then
  shift
  exec scripts/walk.sh "$@"
fi
scripts/setup.sh
build_dir=${BUILD_DIR:-build-fuzz}
CC=clang CXX=clang++ cmake -S . -B "$build_dir" -G Ninja -DUVO_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DUVO_BENCH=OFF
fuzzers=$(cmake --build "$build_dir" --target help | sed -n 's/^\([A-Za-z0-9_]*_fuzzer\):.*/\1/p')
if [ $# -eq 0 ]; then
  # shellcheck disable=SC2086
  cmake --build "$build_dir" --target $fuzzers
  exit 0
fi
name=$1
seconds=${2:-600}
grep -qx "${name}_fuzzer" <<<"$fuzzers" || { echo "no fuzz target named ${name}" >&2; exit 2; }
cmake --build "$build_dir" --target "${name}_fuzzer"
fuzzer=$(find "$build_dir" -type f -name "${name}_fuzzer" | head -n 1)
corpus=$(find ground component platform product_components product_components_win tool metainfo plugin_windows include agent_windows quindle_plugins -type d -path "*/fuzz/corpus/${name}" | head -n 1)
work="$build_dir/fuzz-work/$name"
artifacts="$build_dir/fuzz-artifacts/$name/"
mkdir -p "$work" "$artifacts"
"$fuzzer" -max_total_time="$seconds" -artifact_prefix="$artifacts" -print_final_stats=1 "$work" ${corpus:+"$corpus"}
