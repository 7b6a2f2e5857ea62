#!/usr/bin/env bash
# Checks what the console scenario (console.script) left in its working folder:
#
#   check.sh FOLDER [EDITS]
#
# the transcript ("transcript"), the policy and the scan task before and after the edits, and the
# default-policy export. EDITS (edits.json beside this script unless given) lists the edits the
# script makes, each the file ("policy" or "task"), the path of the value in it (the file read
# plain, plain.jq) and either the value written ("value") or, for a row added to a list, members
# the row must hold ("holds"); everything at or below an edit's path may change, nothing else.
# The export's event list must name every event as a user reads it.
# Prints "SUCCEEDED" when every check passed; otherwise says which check failed and exits with 1.
set -uo pipefail
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 FOLDER [EDITS]" >&2
  exit 2
fi
dir=$1
here=$(cd "$(dirname "$0")" && pwd)
edits_file=${2:-$here/edits.json}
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

edits=$(jq -c . "$edits_file") || {
  echo "FAILED: cannot read the edits from $edits_file"
  exit 1
}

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
  # Lines are matched whole: "TI.GetCount() = 0x00000000, 31" is not three threats.
  has_line() { grep -qxF -- "$1" "$transcript"; }
  has_line 'C.CreatePage(host window, 0) = P' || fail "the policy's protection page did not open"
  has_line 'S.CreatePage(host window, 0) = Q' || fail "the scan task's page did not open"
  has_line 'TI.GetCount() = 0x00000000, 3' ||
    fail "the threats list does not show the managed agent's three threats"
  has_line 'CS.Check() = 0x00000000, 1' ||
    fail "the connection status does not show the managed agent connected"
  # The editor opened and cancelled: that its change is nowhere in the policy the comparison of
  # before and after shows.
  has_line '  modal run of "Editor.cNetZone" closes with cancel' ||
    fail "the firewall network's editor did not close with cancel"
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

  # The "after" holds each edited value, or each member an added row must have.
  report=$(jq -r --argjson edits "$mine" '
    . as $after | $edits[] | .path as $path | ($after | getpath($path)) as $got |
    ($path | map(tostring) | join(".")) as $where |
    if has("holds") then
      .holds | to_entries[] | select(($got | type) != "object" or $got[.key] != .value) |
      "\($where).\(.key) is \(if ($got | type) == "object" then $got[.key] else null end | tojson), not \(.value | tojson)"
    else
      select($got != .value) | "\($where) is \($got | tojson), not \(.value | tojson)"
    end' <<<"$after") || report="jq could not read the edited values"
  while IFS= read -r line; do
    [ -z "$line" ] || fail "$name-after.json: $line"
  done <<<"$report"

  # Before and after differ in exactly the edited values: every leaf (a value, an empty list or
  # object) of either file by its path, compared; a leaf at or below an edit's path is the edit's,
  # and so is a leaf above it (a list that was empty).
  report=$(jq -rn --argjson a "$before" --argjson b "$after" --argjson edits "$mine" '
    def leaves: [tostream | select(length == 2) | {key: (.[0] | tojson), value: .[1]}] | from_entries;
    def related($p; $q): ($p | length) as $n | ($q | length) as $m |
      if $n <= $m then $q[0:$n] == $p else $p[0:$m] == $q end;
    def dotted: map(tostring) | join(".");
    ($a | leaves) as $x | ($b | leaves) as $y |
    [($x + $y) | keys[] | select($x[.] != $y[.]) | fromjson] as $changed |
    ($changed[] | . as $leaf | select(all($edits[]; related(.path; $leaf) | not)) |
     "before and after differ beyond the edits at \(dotted)"),
    ($edits[] | .path as $path | select(all($changed[]; related($path; .) | not)) |
     "the edit of \($path | dotted) left it as it was")') || report="jq could not compare before and after"
  while IFS= read -r line; do
    [ -z "$line" ] || fail "$name: $line"
  done <<<"$report"
done

export=$(plain "$dir/export.json")
if [ "$export" = null ]; then
  fail "export.json is missing or no JSON"
else
  missing=$(jq -c --argjson want "$sections" '$want - keys' <<<"$export")
  [ "$missing" = "[]" ] || fail "the default-policy export lacks the sections $missing"
  # Its event list names each event as a user reads it: not empty, not the script that names it.
  events=$(jq '[.QNEVP_NF_SECTION.Events[]?] | length' <<<"$export")
  [ "$events" -gt 0 ] || fail "the default-policy export describes no events"
  unnamed=$(jq -r '[.QNEVP_NF_SECTION.Events[]? | select(.LocalizedEventIDName |
    type != "string" or . == "" or test("^f_|\\(")) | .EventID] | unique | join(", ")' <<<"$export")
  [ -z "$unnamed" ] || fail "the default-policy export gives no name a user reads for the events $unnamed"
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
