#!/usr/bin/env bash
# Builds the libFuzzer programs with clang and the sanitizers into build-fuzz/ (or $BUILD_DIR) and,
# given a target name, fuzzes it from its committed seeds.
#   scripts/fuzz.sh                      build every <name>_fuzzer
#   scripts/fuzz.sh <name> [seconds]     build, then fuzz <name> (default 600 s)
# New inputs go to <build>/fuzz-work/<name>/ and crashes to <build>/fuzz-artifacts/<name>/; a crash
# worth keeping is copied into the target's regressions/ folder, which the tests replay.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --fuzz
build_dir=${BUILD_DIR:-build-fuzz}
CC=clang CXX=clang++ cmake -S . -B "$build_dir" -G Ninja -DUVO_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build_dir"
[ $# -ge 1 ] || exit 0
name=$1
seconds=${2:-600}
fuzzer=$(find "$build_dir" -type f -name "${name}_fuzzer" | head -n 1)
corpus=$(find component platform -type d -path "*/fuzz/corpus/${name}" | head -n 1)
[ -n "$fuzzer" ] || { echo "no fuzz target named ${name}" >&2; exit 2; }
work="$build_dir/fuzz-work/$name"
artifacts="$build_dir/fuzz-artifacts/$name/"
mkdir -p "$work" "$artifacts"
"$fuzzer" -max_total_time="$seconds" -artifact_prefix="$artifacts" -print_final_stats=1 "$work" ${corpus:+"$corpus"}
