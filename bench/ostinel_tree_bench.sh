#!/usr/bin/env bash
# Times ostinel's generate and verify on two trees, 10,000 files of 4 KiB and 100 files of 10 MiB,
# beside hashdeep (recursive SHA-256 on one thread, then its audit mode) and aide (init and check)
# on the same trees, and prints each peer's time as a ratio to ostinel's.
#
#   bench/ostinel_tree_bench.sh            # builds ostinel and the signing kit into build-release/
#   BUILD_DIR=build bench/ostinel_tree_bench.sh   # or into an existing build folder
#
# Every tool reads warm files: each tree is read once before the first timing. The trees (about
# 1.1 GB) live in a temporary folder that is removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
export LANG=C.UTF-8

build_dir=${BUILD_DIR:-build-release}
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

ratio() { awk -v peer="$1" -v own="$2" 'BEGIN { printf "%.2f", (own > 0 ? peer / own : 0) }'; }

# $1 folder, $2 file count, $3 file size in bytes; ten sub-folders, the files spread over them.
make_tree() {
  local folder=$1 count=$2 size=$3 part
  for part in 0 1 2 3 4 5 6 7 8 9; do
    mkdir -p "$folder/part$part"
    head -c $((count / 10 * size)) /dev/urandom | split -b "$size" -a 4 -d - "$folder/part$part/file"
  done
}

run_tree() {
  # The trees have a folder of their own: aide's selection is a prefix, and would take in the
  # files made beside a tree.
  local name=$1 tree=$work/trees/$1
  local manifest=$work/$name.xml config=$work/$name-config.xml
  cat >"$config" <<EOF
<Config><Manifest><Files path="$tree" isRecursive="true" /></Manifest></Config>
EOF
  cat "$tree"/*/* >/dev/null

  local generate verify
  generate=$(seconds "$ostinel" --generate --config "$config" --manifest "$manifest")
  "$kit" sign "$manifest_key" "$manifest" >/dev/null
  verify=$(seconds "$ostinel" --verify --manifest "$manifest")

  local hashdeep_hash hashdeep_audit
  hashdeep_hash=$(seconds sh -c 'hashdeep -c sha256 -r -l -j0 "$1" >"$2"' sh "$tree" "$work/$name.hashdeep")
  hashdeep_audit=$(seconds hashdeep -c sha256 -r -l -j0 -a -k "$work/$name.hashdeep" "$tree")

  local aide_conf=$work/$name-aide.conf aide_init aide_check
  cat >"$aide_conf" <<EOF
database_in=file:$work/$name-aide.db
database_out=file:$work/$name-aide.db.new
gzip_dbout=no
report_url=stdout
$tree $aide_hash
EOF
  aide_init=$(seconds aide --config "$aide_conf" --init)
  mv "$work/$name-aide.db.new" "$work/$name-aide.db"
  aide_check=$(seconds aide --config "$aide_conf" --check)

  printf '%s\n' "== $2"
  printf '  %-40s %9s s\n' "ostinel generate (GOST R 34.11-2012)" "$generate"
  printf '  %-40s %9s s   %6s x ostinel generate\n' "hashdeep -c sha256 -r -j0" "$hashdeep_hash" \
    "$(ratio "$hashdeep_hash" "$generate")"
  printf '  %-40s %9s s   %6s x ostinel generate\n' "aide --init ($aide_hash)" "$aide_init" \
    "$(ratio "$aide_init" "$generate")"
  printf '  %-40s %9s s\n' "ostinel verify (signed manifest)" "$verify"
  printf '  %-40s %9s s   %6s x ostinel verify\n' "hashdeep -c sha256 -r -j0 -a (audit)" "$hashdeep_audit" \
    "$(ratio "$hashdeep_audit" "$verify")"
  printf '  %-40s %9s s   %6s x ostinel verify\n' "aide --check ($aide_hash)" "$aide_check" \
    "$(ratio "$aide_check" "$verify")"
}

make_tree "$work/trees/small" 10000 4096
make_tree "$work/trees/large" 100 $((10 * 1024 * 1024))
echo "Times in seconds, warm page cache; a ratio above 1 means the peer took longer than ostinel."
run_tree small "10,000 files of 4 KiB"
run_tree large "100 files of 10 MiB"
