#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the main program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
echo "Built every target under ${BUILD_DIR:-build}/ (the integrity check tool, the main program, does not exist yet)."
