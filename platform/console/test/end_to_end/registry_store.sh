#!/bin/sh
# Where console_host keeps its registry:
#   registry_store.sh CONSOLE_HOST PLUGIN_FOLDER
# Without PAL_REGISTRY_DIR the store is in the working folder and nothing is written under the
# user's home; with it, the store is where it says.
set -eu
. "$(dirname "$0")/host_run.sh"

mkdir "$work/home" "$work/here" "$work/chosen"
# Asking for a class by its name reads the registry.
echo 'dispatch_create G No.Such.Class' > "$work/script"

(cd "$work/here" && env -u PAL_REGISTRY_DIR -u XDG_STATE_HOME HOME="$work/home" "$host" "$plugin" "$work/script") \
  > "$work/out" 2>&1 || fail "console_host exited with $?"
[ ! -e "$work/here/registry.db" ] || fail "reading made a store in the working folder"
[ -z "$(ls -A "$work/home")" ] || fail "the user's home was written: $(find "$work/home")"

# An empty file is an empty store: opened, it gets its tables.
: > "$work/here/registry.db"
(cd "$work/here" && env -u PAL_REGISTRY_DIR -u XDG_STATE_HOME HOME="$work/home" "$host" "$plugin" "$work/script") \
  > "$work/out" 2>&1 || fail "console_host exited with $?"
[ -s "$work/here/registry.db" ] || fail "the store in the working folder was not read"
[ -z "$(ls -A "$work/home")" ] || fail "the user's home was written: $(find "$work/home")"

: > "$work/here/registry.db"
: > "$work/chosen/registry.db"
(cd "$work/here" && PAL_REGISTRY_DIR="$work/chosen" HOME="$work/home" "$host" "$plugin" "$work/script") \
  > "$work/out" 2>&1 || fail "console_host exited with $?"
[ -s "$work/chosen/registry.db" ] || fail "the store where PAL_REGISTRY_DIR says was not read"
[ ! -s "$work/here/registry.db" ] || fail "the store in the working folder was read although PAL_REGISTRY_DIR names another"
echo PASSED
