#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer (leak detection included) and
# UndefinedBehaviorSanitizer into build-asan/ (or $BUILD_DIR) and runs every test. Arguments go to
# the CMake configure step.
set -euo pipefail
cd "$(dirname "$0")/.."
export LANG=C.UTF-8
scripts/setup.sh
build_dir=${BUILD_DIR:-build-asan}
# The benchmarks measure nothing under the sanitizers: scripts/main.sh and the Release build make them.
BUILD_DIR=$build_dir scripts/build.sh -DUVO_SANITIZE=address,undefined -DUVO_TEST_PER_CASE=OFF -DUVO_BENCH=OFF "$@"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)"
