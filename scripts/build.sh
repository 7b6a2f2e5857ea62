#!/usr/bin/env bash
# Configures and builds the whole tree into build/ (or $BUILD_DIR). Arguments go to the CMake
# configure step on every call (for example -DCMAKE_BUILD_TYPE=Release); configuring again is
# cheap when nothing changed, and the build folder keeps what earlier calls set.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
cmake -S . -B "$build_dir" -G Ninja "$@"
cmake --build "$build_dir"
