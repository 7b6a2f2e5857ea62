#!/bin/sh
# console_host against the test plug-in with input that cannot work:
#   bad_input.sh CONSOLE_HOST PLUGIN_FOLDER
# Each case is a script, the exit status it must end with and a line the output must hold. Every
# script stores the policy at the end, and where a step failed the stored policy is still the one
# loaded at the start.
set -eu
. "$(dirname "$0")/host_run.sh"

jq -n '{"DRUMO": {"5.2.0.0": {"Product": {"Count": 41}}}}' > "$work/policy.json"
printf '{"DRUMO": {"5.2.0.0": {"Product": {"Count": "many"}, "Other": {"Count": 1.5}}}}' > "$work/wrong_type.json"
printf '{"DRUMO": {"5.2.0.0": {"Product": {"Count": 5000000000}}}}' > "$work/huge.json"
printf '{"DRUMO": ' > "$work/cut.json"

# name|status|expected line (grep -F)|script lines (';' between them), after the policy's load (line 1)
cases='
good|0|saved POLICY_SETTINGS|
malformed script|2|console_host: line 3: |accessor a;query "QNPlugin::IPropGrouping g
unknown command|1|line 3: unknown command frobnicate|init;frobnicate now
unknown storage file|1|  failed: |storage_load POLICY_SETTINGS "WORK/absent.json"
unknown storage|1|line 2: no such storage: NO_SUCH_SETTINGS|storage_load NO_SUCH_SETTINGS "WORK/policy.json"
unknown container file|1|  failed: |params_load TASK_PARAMS "WORK/absent/params.json"
cut storage file|1|  failed: |storage_load POLICY_SETTINGS "WORK/cut.json"
wrong type in a file|1|  failed: |storage_load POLICY_SETTINGS "WORK/wrong_type.json"
wrong kind of object|1|line 4: |accessor a;create_configurator a 0 0 null c;apply c
huge value in a file|1|  failed: |storage_load POLICY_SETTINGS "WORK/huge.json"
huge number|1|line 2: |storage_fail POLICY_SETTINGS ReadSection 99999999999
unknown task profiles file|1|  failed: |task_profiles "WORK/absent.xml"
folder as a storage file|1|  failed: cannot read |storage_load POLICY_SETTINGS "WORK"
'

echo "$cases" | while IFS='|' read -r case_name status line script; do
  [ -n "$case_name" ] || continue
  cp "$work/policy.json" "$work/stored.json"
  {
    echo "storage_load POLICY_SETTINGS \"$work/policy.json\""
    echo "$script" | tr ';' '\n' | sed "s|WORK|$work|g"
    echo "storage_save POLICY_SETTINGS \"$work/stored.json\""
  } > "$work/script"
  set +e
  "$host" "$plugin" "$work/script" > "$work/out" 2>&1
  got=$?
  set -e
  [ "$got" = "$status" ] || fail "$case_name: exit status $got, not $status"
  grep -qF -- "$line" "$work/out" || fail "$case_name: no line \"$line\""
  [ "$(jq -cS . "$work/policy.json")" = "$(jq -cS . "$work/stored.json")" ] || fail "$case_name: the stored policy changed"
done || exit 1

# A script that cannot be read (a folder, a missing file) runs nothing.
for script in "$work" "$work/absent.script"; do
  set +e
  "$host" "$plugin" "$script" > "$work/out" 2>&1
  got=$?
  set -e
  [ "$got" = 2 ] || fail "script $script: exit status $got, not 2"
  grep -qF "console_host: cannot read $script" "$work/out" || fail "script $script: not named as unreadable"
  ! grep -q '^> ' "$work/out" || fail "script $script: commands ran"
done

# A plug-in folder without the library: the file is named with the loader's reason.
set +e
echo init | "$host" "$work" > "$work/out" 2>&1
got=$?
set -e
[ "$got" = 2 ] || fail "missing plug-in library: exit status $got, not 2"
grep -qF "cannot load $work/plugin.so (error 126): $work/plugin.so: cannot open shared object file" "$work/out" ||
  fail "missing plug-in library: the file is not named with the loader's reason"
echo PASSED
