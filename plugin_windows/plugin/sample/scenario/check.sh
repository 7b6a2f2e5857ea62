#!/usr/bin/env bash
# Checks what the console scenario (console.script) left in its working folder:
#
#   check.sh FOLDER
#
# the transcript ("transcript"), the policy and the scan task before and after the edits, and the
# default-policy export. Prints "SUCCEEDED" when every check passed; otherwise says which check
# failed and exits with 1.
set -uo pipefail
if [ $# -ne 1 ]; then
  echo "usage: $0 FOLDER" >&2
  exit 2
fi
dir=$1
here=$(cd "$(dirname "$0")" && pwd)
failed=0

fail() {
  echo "FAILED: $*"
  failed=1
}

# A file read plain (plain.jq); a missing or unreadable one reads as null, which every check
# below refuses.
plain() {
  jq -c -L "$here" 'include "plain"; plain' "$1" 2>/dev/null || echo null
}

# The edits the scenario makes: the file, the path of the value in it (read plain) and the value
# written through the automation server.
policy='["DRUMO","5.2.0.0","QNPRSS_TASKS_POLICY","QNPRSS_Val","fm","QNPRSS_Val","settings","QNPRSS_Val"'
edits='[
  {"file": "policy", "path": '$policy',"Field16","QNPRSS_Val"], "value": 80},
  {"file": "policy", "path": '$policy',"Field37","QNPRSS_Val"], "value": "C:\\Scenario\\*.tmp"},
  {"file": "task", "path": ["settings","Field45"], "value": 2500},
  {"file": "task", "path": ["PRTS_TASK_EXT_SHEDULE_FLAGS"], "value": 1}
]'

# Every group-policy section a new policy holds and the export carries: the product's
# notifications, the sections of "Product", "Protection", "Controls" and of the profiles with a
# section of their own, the tasks' section, the network lists, the application-control ACL and
# the custom-category references.
sections='["QNEVP_NF_SECTION","Product","Protection","Controls","Firewall","EntAppControl","DeviceControl",
  "WebControl","QNPRSS_TASKS_POLICY",".NETWORKLISTS",".QNCONN_ACL_SECTION",".QNPOL_CCTG_REFERENCES"]'

transcript=$dir/transcript
if [ ! -r "$transcript" ]; then
  fail "no transcript in $dir"
else
  grep -qF 'C.CreatePage(host window, 0) = P' "$transcript" || fail "the policy's protection page did not open"
  grep -qF 'S.CreatePage(host window, 0) = Q' "$transcript" || fail "the scan task's page did not open"
  if grep -q '^  gui: ' "$transcript"; then
    fail "the GUI refused an edit: $(grep '^  gui: ' "$transcript" | head -n 1)"
  fi
fi

for name in policy task; do
  before=$(plain "$dir/$name-before.json")
  after=$(plain "$dir/$name-after.json")
  [ "$before" != null ] || fail "$name-before.json is missing or no JSON"
  [ "$after" != null ] || fail "$name-after.json is missing or no JSON"
  if [ "$before" = null ] || [ "$after" = null ]; then
    continue
  fi
  mine=$(jq -c --arg file "$name" '[.[] | select(.file == $file)]' <<<"$edits")

  # The "after" holds each edited value.
  report=$(jq -r --argjson edits "$mine" \
    '. as $after | $edits[] | .path as $path | ($after | getpath($path)) as $got | select($got != .value) |
     "\($path | map(tostring) | join(".")) is \($got | tojson), not \(.value | tojson)"' <<<"$after") ||
    report="jq could not read the edited values"
  while IFS= read -r line; do
    [ -z "$line" ] || fail "$name-after.json: $line"
  done <<<"$report"

  # Before and after differ in exactly the edited values: every leaf (a value, an empty list or
  # object) of either file by its path, compared.
  changed=$(jq -nc --argjson a "$before" --argjson b "$after" '
    def leaves: [tostream | select(length == 2) | {key: (.[0] | tojson), value: .[1]}] | from_entries;
    ($a | leaves) as $x | ($b | leaves) as $y |
    [($x + $y) | keys[] | select($x[.] != $y[.])] | map(fromjson) | sort')
  if [ -z "$changed" ]; then
    fail "$name: jq could not compare before and after"
    continue
  fi
  expected=$(jq -c '[.[].path] | sort' <<<"$mine")
  beyond=$(jq -r --argjson e "$expected" '(. - $e)[] | map(tostring) | join(".")' <<<"$changed")
  unchanged=$(jq -r --argjson c "$changed" '(. - $c)[] | map(tostring) | join(".")' <<<"$expected")
  while IFS= read -r line; do
    [ -z "$line" ] || fail "$name: before and after differ beyond the edits at $line"
  done <<<"$beyond"
  while IFS= read -r line; do
    [ -z "$line" ] || fail "$name: the edit of $line left it as it was"
  done <<<"$unchanged"
done

export=$(plain "$dir/export.json")
if [ "$export" = null ]; then
  fail "export.json is missing or no JSON"
else
  missing=$(jq -c --argjson want "$sections" '$want - keys' <<<"$export")
  [ "$missing" = "[]" ] || fail "the default-policy export lacks the sections $missing"
  # The export is the product's defaults: at each edited place of the policy it holds what the
  # new policy held before the edit.
  before=$(plain "$dir/policy-before.json")
  report=$(jq -r --argjson edits "$(jq -c '[.[] | select(.file == "policy")]' <<<"$edits")" --argjson before "$before" \
    '. as $export | $edits[] | .path as $path | ($export | getpath($path[2:])) as $got |
     ($before | getpath($path)) as $default | select($got != $default) |
     "\($path[2:] | map(tostring) | join(".")) is \($got | tojson), not the default \($default | tojson)"' \
    <<<"$export") || report="jq could not compare the export with the new policy"
  while IFS= read -r line; do
    [ -z "$line" ] || fail "export.json: $line"
  done <<<"$report"
fi

if [ "$failed" -ne 0 ]; then
  exit 1
fi
echo SUCCEEDED
