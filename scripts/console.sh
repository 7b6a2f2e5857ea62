#!/usr/bin/env bash
# Runs a console_host script on the build's sample installation and prints the transcript:
#
#   scripts/console.sh SCRIPT
#
# The plug-in folder is <build>/plugin_folder (build/ of the clone, or $BUILD_DIR, a relative one
# taken from the clone's root), with the sample's task profiles and, unless ORNWICK_SECTIONS names
# other dialog descriptions, its sections file. The script runs in a working folder of its own (a
# temporary one, removed at the end; $CONSOLE_WORK_DIR names one to keep), so relative file names
# in it land there, and the registry store the plug-in writes is in that folder too
# ($PAL_REGISTRY_DIR). The exit status is console_host's.
set -euo pipefail
if [ $# -ne 1 ]; then
  echo "usage: $0 SCRIPT" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${BUILD_DIR:-build}
case $build_dir in /*) ;; *) build_dir=$root/$build_dir ;; esac
host=$build_dir/platform/console/console_host
folder=$build_dir/plugin_folder
for need in "$host" "$folder/plugin.so"; do
  if [ ! -e "$need" ]; then
    echo "$0: $need is missing: build first (scripts/build.sh, or BUILD_DIR=<your build folder>)" >&2
    exit 2
  fi
done
if [ ! -f "$1" ] || [ ! -r "$1" ]; then
  echo "$0: cannot read the script $1" >&2
  exit 2
fi
# Paths the caller gave stay valid in the working folder.
absolute() {
  case $1 in /*) echo "$1" ;; *) echo "$PWD/$1" ;; esac
}
script=$(absolute "$1")

if [ -n "${CONSOLE_WORK_DIR:-}" ]; then
  work=$(absolute "$CONSOLE_WORK_DIR")
  mkdir -p "$work"
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi
export PAL_REGISTRY_DIR=$work/registry
if [ -n "${ORNWICK_SECTIONS:-}" ]; then
  ORNWICK_SECTIONS=$(absolute "$ORNWICK_SECTIONS")
  export ORNWICK_SECTIONS
elif [ -f "$folder/sample/sections" ]; then
  export ORNWICK_SECTIONS=$folder/sample/sections
fi
export LANG=${LANG:-C.UTF-8}
cd "$work"
status=0
"$host" "$folder" "$script" || status=$?
exit "$status"
