#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the main job of the integrity check tool
# ostinel on a copy of the sample installation in a temporary folder: generates its manifest from
# the sample configuration, signs it with the signing kit and the build's manifest key, and
# verifies the installation against it. The registry value the manifest checks is written into a
# store of its own in that folder, never the user's. Then runs the console scenario on the build's
# sample installation of the console plug-in (plugin_windows/plugin/sample/scenario/run.sh): a
# policy and a scan task edited through the GUI automation server, stored, exported and checked
# with jq; it keeps its registry store and the host's data in its own working folder. The runs
# write nothing under HOME.
set -euo pipefail
cd "$(dirname "$0")/.."
export LANG=C.UTF-8
scripts/setup.sh
scripts/build.sh
build_dir=${BUILD_DIR:-build}
ostinel=$build_dir/tool/ostinel/ostinel
kit=$build_dir/tool/ostinel/test/signing_kit/ostinel_signing_kit
seed=$build_dir/tool/ostinel/ostinel_seed_registry
manifest_key=$(scripts/manifest_key.sh "$build_dir")
samples=tool/ostinel/samples

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export PAL_REGISTRY_DIR=$work/registry
installation=$work/agent
manifest=$installation/manifest.xml
cp -R "$samples/installation" "$installation"
"$seed" 'HKLM\SOFTWARE\Jyvex\Sample' InstallMode 2

echo "== The sample installation ($samples/installation, copied to $installation)"
(cd "$installation" && find . -type f | sort)
echo
echo "== $ostinel --generate --config $samples/generate-config.xml --manifest <installation>/manifest.xml"
"$ostinel" --generate --config "$samples/generate-config.xml" --manifest "$manifest" --log-level 0
echo
echo "== $kit sign <the build's manifest key> <installation>/manifest.xml"
"$kit" sign "$manifest_key" "$manifest"
echo "The signed manifest:"
cat "$manifest"
echo
echo "== $ostinel --verify --verbose --manifest <installation>/manifest.xml"
"$ostinel" --verify --verbose --manifest "$manifest" --log-level 0

echo
echo "== The console scenario (plugin_windows/plugin/sample/scenario) on $build_dir/plugin_folder"
BUILD_DIR=$build_dir plugin_windows/plugin/sample/scenario/run.sh
