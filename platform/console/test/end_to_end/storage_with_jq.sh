#!/bin/sh
# console_host against the test plug-in with files that jq writes and reads:
#   storage_with_jq.sh CONSOLE_HOST PLUGIN_FOLDER
# A storage file written by jq -n loads; the page's apply changes a section, which is saved and read
# back by jq; a task's parameters written by the plug-in show in the saved container file; a
# read-only storage refuses the page's write with 1184.
set -eu
. "$(dirname "$0")/host_run.sh"

jq -n '{"DRUMO": {"5.2.0.0": {"Product": {"Count": 41, "Name": "a\"b\\c", "Big": {"type": "long", "value": 5000000000},
        "List": [1, "two", {"type": "double", "value": 0.5}]}}}, "OTHER": {}}' > "$work/policy.json"

cat > "$work/script" <<SCRIPT
storage_load POLICY_SETTINGS "$work/policy.json"
accessor a
create_configurator a 0 0 null c
set_interfaces c
create_page c 0 p
apply p
storage_save POLICY_SETTINGS "$work/saved.json"
window_log
query QNPlugin::IFirstTimeProductSetup f
create_object f 2
params_save TASK_PARAMS "$work/task.json"
storage_readonly POLICY_SETTINGS on
apply p
SCRIPT

"$host" "$plugin" "$work/script" > "$work/out" 2>&1 || fail "console_host exited with $?"

product='.DRUMO["5.2.0.0"].Product'
[ "$(jq "$product.Count" "$work/saved.json")" = 42 ] || fail "the section's count is not 42"
[ "$(jq -r "$product.Name" "$work/saved.json")" = 'a"b\c' ] || fail "a text changed"
[ "$(jq -c "$product.Big" "$work/saved.json")" = '{"type":"long","value":5000000000}' ] || fail "a long changed"
[ "$(jq -c "$product.List" "$work/saved.json")" = '[1,"two",{"type":"double","value":0.5}]' ] || fail "an array changed"
[ "$(jq -c '.OTHER' "$work/saved.json")" = '{}' ] || fail "a product without versions is lost"
[ "$(jq -r '.TASK_SETTINGS_BASE.type' "$work/task.json")" = params ] || fail "the task's parameters lack the plug-in's write"
[ "$(jq -r '.TASK_SETTINGS_BASE.value.Scope' "$work/task.json")" = '%systemroot%\' ] || fail "the task's scope changed"
grep -q '^  window RWM_QNQWCON_PPN_PAGE_MODIFIED 0 0$' "$work/out" || fail "the page's message is not in the window log"
grep -q '^plugin: WriteSection: error QNPRSS 1184$' "$work/out" || fail "the read-only write did not reach the plug-in as 1184"
echo PASSED
