#!/usr/bin/env bash
# Times ostinel's generate and verify on two trees, 10,000 files of 4 KiB and 100 files of 10 MiB,
# beside hashdeep (recursive SHA-256, then its audit mode) and aide (init and check) on the same
# trees, pinned to one processor and to four: on one, beside `hashdeep -j1`; on four, beside
# `hashdeep -j0`. Each figure is the median of RUNS interleaved runs (default 3), with the range,
# so that a busy machine slows every contestant alike; each line ends with ostinel's time as a
# ratio to the peer's.
#
#   bench/ostinel_tree_bench.sh            # builds ostinel and the signing kit into build-release/
#   BUILD_DIR=build bench/ostinel_tree_bench.sh   # or into an existing build folder
#   ONE_CPU=2 FOUR_CPUS=2-5 RUNS=5 bench/ostinel_tree_bench.sh   # processors as taskset takes them
#
# Every tool reads warm files: each tree is read once before the first timing. The trees (about
# 1.1 GB) live in a temporary folder that is removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
export LANG=C.UTF-8

build_dir=${BUILD_DIR:-build-release}
one_cpu=${ONE_CPU:-0}
four_cpus=${FOUR_CPUS:-0-3}
runs=${RUNS:-3}
scripts/setup.sh
# A new build folder is configured for Release; an existing one keeps its settings.
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build_dir" --target ostinel ostinel_signing_kit >/dev/null
ostinel=$build_dir/tool/ostinel/ostinel
kit=$build_dir/tool/ostinel/test/signing_kit/ostinel_signing_kit
manifest_key=$(scripts/manifest_key.sh "$build_dir")

# Debian's aide is built without libgcrypt and so has no stribog256; its GOST R 34.11-94 hash is
# the nearest it has.
aide_hash=stribog256
if ! aide --version 2>&1 | grep -q '^stribog256: yes'; then
  aide_hash=gost
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
log=$work/log

# Seconds that a command took, three decimals; its output goes to the log, and a failure ends the
# benchmark with that log.
seconds() {
  local start end
  start=$(date +%s.%N)
  if ! "$@" >"$log" 2>&1; then
    echo "failed: $*" >&2
    tail -n 20 "$log" >&2
    exit 1
  fi
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }'
}

# "median [lowest..highest]" of the numbers given.
median() {
  printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { printf "%.3f [%.3f..%.3f]", v[int((NR + 1) / 2)], v[1], v[NR] }'
}

ratio() { awk -v own="$1" -v peer="$2" 'BEGIN { printf "%.2f", (peer > 0 ? own / peer : 0) }'; }

# $1 folder, $2 file count, $3 file size in bytes; ten sub-folders, the files spread over them.
make_tree() {
  local folder=$1 count=$2 size=$3 part
  for part in 0 1 2 3 4 5 6 7 8 9; do
    mkdir -p "$folder/part$part"
    head -c $((count / 10 * size)) /dev/urandom | split -b "$size" -a 4 -d - "$folder/part$part/file"
  done
}

# $1 tree name, $2 processors, $3 hashdeep's -j value, $4 "aide" to time aide too.
run_tree() {
  # The trees have a folder of their own: aide's selection is a prefix, and would take in the
  # files made beside a tree.
  local name=$1 cpus=$2 jobs=$3 with_aide=${4:-}
  local tree=$work/trees/$name manifest=$work/$name.xml config=$work/$name-config.xml
  local pin=(taskset -c "$cpus")
  cat >"$config" <<EOF
<Config><Manifest><Files path="$tree" isRecursive="true" /></Manifest></Config>
EOF
  cat "$tree"/*/* >/dev/null

  local generate=() verify=() hashdeep_hash=() hashdeep_audit=() aide_init=() aide_check=() run
  local aide_conf=$work/$name-aide.conf
  cat >"$aide_conf" <<EOF
database_in=file:$work/$name-aide.db
database_out=file:$work/$name-aide.db.new
gzip_dbout=no
report_url=stdout
$tree $aide_hash
EOF
  for ((run = 0; run < runs; run++)); do
    generate+=("$(seconds "${pin[@]}" "$ostinel" --generate --config "$config" --manifest "$manifest")")
    "$kit" sign "$manifest_key" "$manifest" >/dev/null
    verify+=("$(seconds "${pin[@]}" "$ostinel" --verify --manifest "$manifest")")
    hashdeep_hash+=("$(seconds "${pin[@]}" sh -c 'hashdeep -c sha256 -r -l -j"$1" "$2" >"$3"' sh "$jobs" "$tree" \
      "$work/$name.hashdeep")")
    hashdeep_audit+=("$(seconds "${pin[@]}" hashdeep -c sha256 -r -l -j"$jobs" -a -k "$work/$name.hashdeep" "$tree")")
    if [ -n "$with_aide" ]; then
      aide_init+=("$(seconds "${pin[@]}" aide --config "$aide_conf" --init)")
      mv "$work/$name-aide.db.new" "$work/$name-aide.db"
      aide_check+=("$(seconds "${pin[@]}" aide --config "$aide_conf" --check)")
    fi
  done

  local g v h a
  g=$(median "${generate[@]}")
  v=$(median "${verify[@]}")
  h=$(median "${hashdeep_hash[@]}")
  a=$(median "${hashdeep_audit[@]}")
  printf '  %-40s %s s\n' "ostinel generate (GOST R 34.11-2012)" "$g"
  printf '  %-40s %s s   ostinel generate %s x\n' "hashdeep -c sha256 -r -j$jobs" "$h" "$(ratio "${g%% *}" "${h%% *}")"
  if [ -n "$with_aide" ]; then
    local i
    i=$(median "${aide_init[@]}")
    printf '  %-40s %s s   ostinel generate %s x\n' "aide --init ($aide_hash)" "$i" "$(ratio "${g%% *}" "${i%% *}")"
  fi
  printf '  %-40s %s s\n' "ostinel verify (signed manifest)" "$v"
  printf '  %-40s %s s   ostinel verify %s x\n' "hashdeep -c sha256 -r -j$jobs -a (audit)" "$a" \
    "$(ratio "${v%% *}" "${a%% *}")"
  if [ -n "$with_aide" ]; then
    local c
    c=$(median "${aide_check[@]}")
    printf '  %-40s %s s   ostinel verify %s x\n' "aide --check ($aide_hash)" "$c" "$(ratio "${v%% *}" "${c%% *}")"
  fi
}

make_tree "$work/trees/small" 10000 4096
make_tree "$work/trees/large" 100 $((10 * 1024 * 1024))
echo "Seconds, median [range] of $runs interleaved runs, warm page cache; x: ostinel's time over the peer's."
for tree in small large; do
  label="10,000 files of 4 KiB"
  [ "$tree" = large ] && label="100 files of 10 MiB"
  echo "== $label, one processor ($one_cpu)"
  run_tree "$tree" "$one_cpu" 1 aide
  echo "== $label, four processors ($four_cpus)"
  run_tree "$tree" "$four_cpus" 0
done
