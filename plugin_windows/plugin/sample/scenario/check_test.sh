#!/usr/bin/env bash
# check.sh against the files of a console scenario run (run.sh with CONSOLE_WORK_DIR=FOLDER) and
# against copies in which an edit did not land, something else changed, or a page, a section or a
# file is missing: each must fail with the check that names it.
#
#   check_test.sh FOLDER
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
run=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# edit FILE FILTER: rewrites a file of the case's folder, read plain (plain.jq), with a jq filter.
edit() {
  jq -L "$here" "include \"plain\"; plain | $2" "$case_dir/$1" > "$case_dir/$1.new" &&
    mv "$case_dir/$1.new" "$case_dir/$1"
}

# shellcheck disable=SC2034 # the cases' changes use them
oas='.DRUMO."5.2.0.0".QNPRSS_TASKS_POLICY.QNPRSS_Val.oas.QNPRSS_Val.settings.QNPRSS_Val'
# shellcheck disable=SC2034
networks='.DRUMO."5.2.0.0".Firewall.QNPRSS_Val.settings.QNPRSS_Val.NetworkList.QNPRSS_Val'
# shellcheck disable=SC2034
exclusions='.DRUMO."5.2.0.0".Product.QNPRSS_Val.settings.QNPRSS_Val.DetectExclude.QNPRSS_Val.Children.QNPRSS_Val'

# name|exit status|a line the output must hold (grep -F)|what changes in the copy (run with eval)|
# a jq filter over edits.json for the edits the checks expect (none: edits.json as it is)
# shellcheck disable=SC2016
cases='
the runs own files|0|SUCCEEDED|true
the policy after is the one before|1|FAILED: policy-after.json: DRUMO.5.2.0.0.QNPRSS_TASKS_POLICY.QNPRSS_Val.oas.QNPRSS_Val.settings.QNPRSS_Val.Field16.QNPRSS_Val is 100, not 80|cp "$case_dir/policy-before.json" "$case_dir/policy-after.json"
the task after is the one before|1|FAILED: task-after.json: PRTS_TASK_EXT_SHEDULE_FLAGS is 0, not 1|cp "$case_dir/task-before.json" "$case_dir/task-after.json"
an edit wrote another value|1|FAILED: policy-after.json: DRUMO.5.2.0.0.QNPRSS_TASKS_POLICY.QNPRSS_Val.oas.QNPRSS_Val.settings.QNPRSS_Val.Field37.QNPRSS_Val is "C:", not|edit policy-after.json "$oas.Field37.QNPRSS_Val = \"C:\""
another field changed|1|FAILED: policy: before and after differ beyond the edits at DRUMO.5.2.0.0.Product.QNPRSS_Val.settings.QNPRSS_Val.Setting9.QNPRSS_Val|edit policy-after.json ".DRUMO.\"5.2.0.0\".Product.QNPRSS_Val.settings.QNPRSS_Val.Setting9.QNPRSS_Val += 1"
a row was added|1|FAILED: task: before and after differ beyond the edits at settings.ScanObjects.|edit task-after.json ".settings.ScanObjects += [{Name: \"extra\"}]"
a section was dropped|1|FAILED: policy: before and after differ beyond the edits at DRUMO.5.2.0.0.WebControl|edit policy-after.json "del(.DRUMO.\"5.2.0.0\".WebControl)"
the export lacks a section|1|FAILED: the default-policy export lacks the sections [".QNCONN_ACL_SECTION"]|edit export.json "del(.\".QNCONN_ACL_SECTION\")"
an event named by its script|1|FAILED: the default-policy export gives no name a user reads for the events |edit export.json ".QNEVP_NF_SECTION.Events[0].LocalizedEventIDName = \"f_EventTypeWithGwo(EventID, 0)\""
an event without a name|1|FAILED: the default-policy export gives no name a user reads for the events |edit export.json ".QNEVP_NF_SECTION.Events[1].LocalizedEventIDName = \"\""
the export describes no events|1|FAILED: the default-policy export describes no events|edit export.json ".QNEVP_NF_SECTION.Events = []"
the export holds an edited value|1|FAILED: export.json: QNPRSS_TASKS_POLICY.QNPRSS_Val.oas.QNPRSS_Val.settings.QNPRSS_Val.Field16.QNPRSS_Val is 80, not the default 100|edit export.json ".QNPRSS_TASKS_POLICY.QNPRSS_Val.oas.QNPRSS_Val.settings.QNPRSS_Val.Field16.QNPRSS_Val = 80"
the protection page did not open|1|FAILED: the policy'"'"'s protection page did not open|sed -i "s/^C.CreatePage(host window, 0) = P$/C.CreatePage(host window, 0) = null/" "$case_dir/transcript"
the GUI refused an edit|1|FAILED: the GUI refused an edit:   gui: edit of "Field16" refused|echo "  gui: edit of \"Field16\" refused: no bound object has the field" >> "$case_dir/transcript"
the task after is missing|1|FAILED: task-after.json is missing or no JSON|rm "$case_dir/task-after.json"
the export is no JSON|1|FAILED: export.json is missing or no JSON|echo "{\"Product\": " > "$case_dir/export.json"
a row added as the edits say|0|SUCCEEDED|edit task-after.json ".settings.ScanObjects += [{Name: \"extra\", Path: \"D:\"}]"|. + [{file: "task", path: ["settings", "ScanObjects", 10], holds: {Name: "extra"}}]
a row added with another value|1|FAILED: task-after.json: settings.ScanObjects.10.Name is "other", not "extra"|edit task-after.json ".settings.ScanObjects += [{Name: \"other\"}]"|. + [{file: "task", path: ["settings", "ScanObjects", 10], holds: {Name: "extra"}}]
a row the edits name is missing|1|FAILED: task: the edit of settings.ScanObjects.10 left it as it was|true|. + [{file: "task", path: ["settings", "ScanObjects", 10], holds: {Name: "extra"}}]
the added scan row lacks its option|1|FAILED: task-after.json: settings.ScanObjects.9.Option6 is 0, not 1|edit task-after.json ".settings.ScanObjects[9].Option6 = 0"
the threats list is empty|1|FAILED: the threats list does not show the managed agent'"'"'s three threats|sed -i "s/^TI.GetCount() = 0x00000000, 3$/TI.GetCount() = 0x00000000, 0/" "$case_dir/transcript"
the agent is not connected|1|FAILED: the connection status does not show the managed agent connected|sed -i "s/^CS.Check() = 0x00000000, 1$/CS.Check() = 0x00000000, 0/" "$case_dir/transcript"
the threats count only starts with three|1|FAILED: the threats list does not show the managed agent'"'"'s three threats|sed -i "s/^TI.GetCount() = 0x00000000, 3$/TI.GetCount() = 0x00000000, 31/" "$case_dir/transcript"
the connection status only starts with one|1|FAILED: the connection status does not show the managed agent connected|sed -i "s/^CS.Check() = 0x00000000, 1$/CS.Check() = 0x00000000, 10/" "$case_dir/transcript"
the protection page is another name|1|FAILED: the policy'"'"'s protection page did not open|sed -i "s/^C.CreatePage(host window, 0) = P$/C.CreatePage(host window, 0) = P2/" "$case_dir/transcript"
the scan page line is inside another|1|FAILED: the scan task'"'"'s page did not open|sed -i "s/^S.CreatePage(host window, 0) = Q$/# S.CreatePage(host window, 0) = Q/" "$case_dir/transcript"
the editor closed with cancel for a failure|1|FAILED: the firewall network'"'"'s editor did not close with cancel|sed -i "s/ closes with cancel$/ closes with cancel: a queued line failed/" "$case_dir/transcript"
the cancelled editor changed its row|1|FAILED: policy: before and after differ beyond the edits at DRUMO.5.2.0.0.Firewall.QNPRSS_Val.settings.QNPRSS_Val.NetworkList.QNPRSS_Val.1.Id|edit policy-after.json "$networks[1].Id = 99"
no editor closed with cancel|1|FAILED: the firewall network'"'"'s editor did not close with cancel|sed -i "s/ closes with cancel$/ closes with OK/" "$case_dir/transcript"
the edited network lacks its options|1|FAILED: policy-after.json: DRUMO.5.2.0.0.Firewall.QNPRSS_Val.settings.QNPRSS_Val.NetworkList.QNPRSS_Val.1.Options is 0, not 3|edit policy-after.json "$networks[1].Options = 0"
the added exclusion lacks its mask|1|FAILED: policy-after.json: DRUMO.5.2.0.0.Product.QNPRSS_Val.settings.QNPRSS_Val.DetectExclude.QNPRSS_Val.Children.QNPRSS_Val.2.Exclude3 is "", not|edit policy-after.json "$exclusions[2].Exclude3 = \"\""
the added exclusion still reaches into subfolders|1|FAILED: policy-after.json: DRUMO.5.2.0.0.Product.QNPRSS_Val.settings.QNPRSS_Val.DetectExclude.QNPRSS_Val.Children.QNPRSS_Val.2.FirstMask.Recursive is 1, not 0|edit policy-after.json "$exclusions[2].FirstMask.Recursive = 1"
the added scan row lacks its path|1|FAILED: task-after.json: settings.ScanObjects.9.Path is "D:", not|edit task-after.json ".settings.ScanObjects[9].Path = \"D:\""
a row added to an empty list|0|SUCCEEDED|edit task-after.json ".settings.Field20 = [{x: 1}]"|. + [{file: "task", path: ["settings", "Field20", 0], holds: {x: 1}}]
'

failures=0
while IFS='|' read -r name status line change edits; do
  [ -n "$name" ] || continue
  case_dir=$work/case
  rm -rf "$case_dir"
  cp -R "$run" "$case_dir"
  if ! eval "$change" || ! jq "${edits:-.}" "$here/edits.json" > "$work/edits.json"; then
    echo "FAILED: $name: the copy or the edits could not be made"
    failures=$((failures + 1))
    continue
  fi
  out=$("$here/check.sh" "$case_dir" "$work/edits.json" 2>&1)
  got=$?
  if [ "$got" != "$status" ] || ! grep -qF -- "$line" <<<"$out"; then
    echo "FAILED: $name: exit status $got (not $status), or no line \"$line\" in:"
    echo "$out"
    failures=$((failures + 1))
  fi
  # A failing check never says SUCCEEDED.
  if [ "$status" != 0 ] && grep -q SUCCEEDED <<<"$out"; then
    echo "FAILED: $name: SUCCEEDED printed though a check failed"
    failures=$((failures + 1))
  fi
done <<<"$cases"
[ "$failures" -eq 0 ] || exit 1
echo PASSED
