#!/usr/bin/env bash
# Every benchmark figure in one run, each beside its peer: builds the programs in Release (and the
# GOST hash once more in RelWithDebInfo, the build the README's main command makes) and runs them
# one after another, pinned, so that one idle-machine run gives the whole table.
#
#   bench/figures.sh                       # build-release/ and build-rwdi/, processors 0 and 1
#   CPUS=2,3 FOUR_CPUS=2-5 bench/figures.sh
#
# Each program prints its own table; this only runs them in turn and says which is which.
set -euo pipefail
cd "$(dirname "$0")/.."
export LANG=C.UTF-8

cpus=${CPUS:-0,1}
release=${RELEASE_DIR:-build-release}
rwdi=${RWDI_DIR:-build-rwdi}
programs=(gost_hash_bench remoting_round_trip_bench thread_pool_bench json_storage_bench binary_serializer_bench
          engine_bench registry_enum_bench)

scripts/setup.sh
for dir_type in "$release:Release" "$rwdi:RelWithDebInfo"; do
  dir=${dir_type%%:*}
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="${dir_type#*:}" -DUVO_BENCH=ON >/dev/null
  fi
done
cmake --build "$release" --target "${programs[@]}" ostinel ostinel_signing_kit >/dev/null
cmake --build "$rwdi" --target gost_hash_bench >/dev/null

echo "machine: $(nproc) processors, load average $(cut -d' ' -f1-3 /proc/loadavg); pinned to $cpus"
# The JSON storage's first write in a process waits while the system backs its fresh huge pages
# (over a second on a virtual machine that hands free memory back to its host); the median of
# repetitions gives its steady state, as the other programs' interleaved rounds do.
declare -A arguments=([json_storage_bench]="--benchmark_repetitions=5 --benchmark_report_aggregates_only=true")
for program in "${programs[@]}"; do
  echo
  echo "== $program (Release)"
  # shellcheck disable=SC2086 # the arguments are words
  taskset -c "$cpus" "$release/bench/$program" ${arguments[$program]:-}
done
echo
echo "== gost_hash_bench (RelWithDebInfo)"
taskset -c "$cpus" "$rwdi/bench/gost_hash_bench"
echo
echo "== ostinel_tree_bench.sh (Release)"
BUILD_DIR=$release ONE_CPU=${cpus%%,*} FOUR_CPUS=${FOUR_CPUS:-0-3} bench/ostinel_tree_bench.sh
