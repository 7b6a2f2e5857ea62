#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer (leak detection included) and
# UndefinedBehaviorSanitizer into build-asan/ (or $BUILD_DIR) and runs every test; then builds the
# test programs that start threads (UVO_THREADED_TESTS in cmake/ProjectOptions.cmake) with clang and
# ThreadSanitizer into build-tsan/ (or $TSAN_BUILD_DIR) and runs them. Arguments go to both CMake
# configure steps. The tests run with HOME at an empty folder of each build tree (test_home), which
# they must leave empty.
set -euo pipefail
cd "$(dirname "$0")/.."
export LANG=C.UTF-8
scripts/setup.sh
build_dir=${BUILD_DIR:-build-asan}
# The benchmarks measure nothing under the sanitizers: scripts/main.sh and the Release build make them.
BUILD_DIR=$build_dir scripts/build.sh -DUVO_SANITIZE=address,undefined -DUVO_TEST_PER_CASE=OFF -DUVO_BENCH=OFF "$@"
# g++ 12's sanitizer runtime guesses the bounds of a loaded module's thread-local block from the
# bytes before it when the block starts 16 bytes into a page; under ASan those are heap records, and
# the leak check at exit then faults on them (by heap layout alone). Not intercepting
# __tls_get_addr leaves that guess out; leaks are still checked in every program.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:intercept_tls_get_addr=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

# Tests write nothing into the user's home: CTest runs them with HOME at an empty folder of the
# build tree, and whatever is there afterwards fails the run, named.
#   run_tests BUILD_FOLDER CTEST_ARGUMENTS...
run_tests() {
  local dir=$1
  shift
  local home
  home=$(cd "$dir" && pwd)/test_home
  rm -rf "$home"
  mkdir -p "$home"
  local status=0
  HOME=$home ctest --test-dir "$dir" "$@" || status=$?
  local written
  written=$(cd "$home" && find . -mindepth 1 | sed 's|^\./||' | sort)
  if [ -n "$written" ]; then
    echo "FAILED: the tests wrote into HOME ($home):" >&2
    while IFS= read -r file; do echo "  $file" >&2; done <<<"$written"
    status=1
  fi
  return "$status"
}

run_tests "$build_dir" --output-on-failure -j "$(nproc)"

tsan_dir=${TSAN_BUILD_DIR:-build-tsan}
# A folder that g++ built cannot change compilers: CMake would drop its cache and these options.
if [ -f "$tsan_dir/CMakeCache.txt" ] && ! grep -q '^CMAKE_CXX_COMPILER:.*clang++$' "$tsan_dir/CMakeCache.txt"; then
  rm -rf "$tsan_dir"
fi
# With clang, which also checks the lock annotations of <thread_safety/thread_safety.h>
# (-Wthread-safety, an error like every warning): g++ ignores them.
cmake -S . -B "$tsan_dir" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DUVO_SANITIZE=thread -DUVO_TEST_PER_CASE=OFF -DUVO_BENCH=OFF "$@"
cmake --build "$tsan_dir" --target uvo_threaded_tests
# A race fails its program: ThreadSanitizer ends a process that reported one with exit code 66.
export TSAN_OPTIONS=${TSAN_OPTIONS:-second_deadlock_stack=1}
run_tests "$tsan_dir" -L threads --no-tests=error --output-on-failure -j "$(nproc)"
