#!/usr/bin/env bash
# Prints the path of the manifest key of a build folder's own key hierarchy (beside the registries
# the build embeds); fails when the build embeds trust anchors without their private keys.
#
#   scripts/manifest_key.sh <build folder>
set -euo pipefail
build_dir=$1
anchors=$(sed -n 's/^OSTINEL_TRUST_ANCHORS_DIR:PATH=//p' "$build_dir/CMakeCache.txt")
manifest_key=${anchors:-$build_dir/tool/ostinel/trust_anchors/generated}/manifest.key
if [ ! -f "$manifest_key" ]; then
  echo "No manifest key at $manifest_key: this build embeds trust anchors without their private keys" >&2
  exit 1
fi
echo "$manifest_key"
