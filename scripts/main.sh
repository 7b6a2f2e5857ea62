#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the main program, the integrity check tool
# ostinel: its help, then the normalization of a copy of the sample manifest in a temporary folder.
set -euo pipefail
cd "$(dirname "$0")/.."
export LANG=C.UTF-8
scripts/setup.sh
scripts/build.sh
build_dir=${BUILD_DIR:-build}
ostinel=$build_dir/tool/ostinel/ostinel
sample=tool/ostinel/samples/agent-manifest.xml

echo "== $ostinel (no arguments: the help)"
"$ostinel"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$sample" "$work/manifest.xml"
echo
echo "== $ostinel --normalize --manifest <a copy of $sample>"
"$ostinel" --normalize --manifest "$work/manifest.xml"
echo
echo "== The normalized manifest"
cat "$work/manifest.xml"
