#!/usr/bin/env bash
# The console scenario on the build's sample installation (build/, or $BUILD_DIR): runs
# console.script through scripts/console.sh, prints the transcript, then checks the files it
# wrote with check.sh, which prints "SUCCEEDED" or the check that failed. The working folder is a
# temporary one, or $CONSOLE_WORK_DIR (kept).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../../.." && pwd)

if [ -n "${CONSOLE_WORK_DIR:-}" ]; then
  work=$CONSOLE_WORK_DIR
  mkdir -p "$work"
  # What an earlier run left would pass for this run's files.
  (cd "$work" && rm -f transcript policy-before.json policy-after.json task-before.json task-after.json export.json)
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi

status=0
CONSOLE_WORK_DIR=$work "$root/scripts/console.sh" "$here/console.script" \
  > "$work/transcript" 2>&1 || status=$?
cat "$work/transcript"
echo
if [ "$status" -ne 0 ]; then
  echo "FAILED: console_host ended with exit status $status"
  exit 1
fi
"$here/check.sh" "$work"
