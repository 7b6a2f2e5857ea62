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

# Reading changes no store. A database in WAL mode, read, gets its shared-memory index beside it:
# that shows which store was read.
wal_database() {
  python3 -c 'import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.execute("PRAGMA journal_mode=WAL")
db.execute("CREATE TABLE t (x)")
db.commit()
db.close()' "$1/registry.db"
  cp "$1/registry.db" "$1.before"
}
read_by_run() {
  [ -e "$1/registry.db-shm" ] && cmp -s "$1/registry.db" "$1.before"
}

wal_database "$work/here"
(cd "$work/here" && env -u PAL_REGISTRY_DIR -u XDG_STATE_HOME HOME="$work/home" "$host" "$plugin" "$work/script") \
  > "$work/out" 2>&1 || fail "console_host exited with $?"
read_by_run "$work/here" || fail "the store in the working folder was not read, or changed"
[ -z "$(ls -A "$work/home")" ] || fail "the user's home was written: $(find "$work/home")"

rm -f "$work/here"/registry.db*
wal_database "$work/here"
wal_database "$work/chosen"
(cd "$work/here" && PAL_REGISTRY_DIR="$work/chosen" HOME="$work/home" "$host" "$plugin" "$work/script") \
  > "$work/out" 2>&1 || fail "console_host exited with $?"
read_by_run "$work/chosen" || fail "the store where PAL_REGISTRY_DIR says was not read, or changed"
[ ! -e "$work/here/registry.db-shm" ] ||
  fail "the store in the working folder was read although PAL_REGISTRY_DIR names another"
echo PASSED
