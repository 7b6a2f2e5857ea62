#!/bin/sh
# What console_host says on the build's sample installation where the plug-in's answers alone say
# nothing (an edit that went nowhere, a page or a load that failed, a view without the agent) and
# what it does with the managed agent across init and deinit:
#   host_reports.sh CONSOLE_HOST PLUGIN_FOLDER
# Each case is a script, the exit status it must end with and the lines the transcript must hold.
set -eu
. "$(dirname "$0")/host_run.sh"
unset QUINDLE_TASK_PROFILES ORNWICK_SECTIONS

# The managed agent's views on the policy's protection page.
cat > "$work/agent_sections" <<'SECTIONS'
[QW_PolicyProtection_QW_PolicyProtection]
dialog QW_PolicyProtection
  list threats taskunthreat
  group status remoteServicesConnectionStatus
    check isQuorConnected - | var(isQuorConnected)
SECTIONS

# A new policy in the console's storage, then its protection page shown and the GUI's root.
new_policy='query QNPlugin::IDefaultsProvider D
set_interfaces D
apply_policy D 2
release D'
open_page='accessor A
create_configurator A 0 0 null C
set_interfaces C
create_page C 0 P
set_active P
dispatch_create G ZORIZARERUV.Ndp10Controller
dispatch_get G GetObject R ""'
read_views='dispatch_get R GetItem L QW_PolicyProtection.threats
dispatch_get L Children I
dispatch_call I GetCount
dispatch_get R GetItem S QW_PolicyProtection.status.isQuorConnected
dispatch_call S Check'
field='dispatch_get R GetItem F QW_PolicyProtection.File_Monitoring.Field16'

# A copy of the plug-in folder (its modules linked, its sample copied) to spoil.
copy_folder() {
  rm -rf "$work/folder"
  mkdir "$work/folder"
  for entry in "$plugin"/*; do
    if [ -d "$entry" ]; then cp -R "$entry" "$work/folder/"; else ln -s "$(readlink -f "$entry")" "$work/folder/"; fi
  done
  folder=$work/folder
}

# run_case NAME STATUS SCRIPT LINE...: over $folder, with $sections as the base GUI's descriptions
# when set; the lines (printf %b: "\t" a tab) must be lines of the transcript, or begin one when they
# end with "...".
run_case() {
  name=$1 status=$2
  printf '%s\n' "$3" > "$work/script"
  shift 3
  set +e
  (cd "$work" && env ${sections:+ORNWICK_SECTIONS="$sections"} PAL_REGISTRY_DIR="$work" "$host" "$folder" \
    "$work/script") > "$work/out" 2>&1
  got=$?
  set -e
  [ "$got" = "$status" ] || fail "$name: exit status $got, not $status"
  for line in "$@"; do
    expected=$(printf '%b' "$line")
    case $expected in
      *...) awk -v start="${expected%...}" 'index($0, start) == 1 { found = 1 } END { exit !found }' "$work/out" ;;
      *) grep -qxF -- "$expected" "$work/out" ;;
    esac || fail "$name: no line \"$expected\""
  done
  if grep -q "ERROR: \|runtime error: " "$work/out"; then fail "$name: the sanitizers reported"; fi
}

folder=$plugin
sections=$work/agent_sections

# The plug-in stays loaded while an init is unmatched, and so does the agent.
run_case "init twice, deinit once" 0 "init
init
deinit
$new_policy
$open_page
$read_views" "I.GetCount() = 0x00000000, 3" "S.Check() = 0x00000000, 1"
# An agent turned on while the plug-in is loaded is offered at once.
run_case "agent on after init" 0 "agent off
init
agent on
$new_policy
$open_page
$read_views" "agent on" "  agent offered: root access 0xEF9425BB, task manager \"TaskManager\"" \
  "I.GetCount() = 0x00000000, 3"
# Without the agent the views answer 0; the trace says which root access they missed.
run_case "views without the agent" 0 "agent off
init
$new_policy
$open_page
$read_views" "I.GetCount() = 0x00000000, 0" \
  "  trace: gui\tCRemoteServicesConnectionStatus::OnInit GetInterfaceException - 0x80000001 (Interface not supported): iid:ef9425bb. At ..."
sections=

# Edits that answer S_OK and go nowhere.
run_case "edit through a released page's item" 1 "init
$new_policy
$open_page
$field
release P
dispatch_call F SetValueInteger 6" "F.SetValueInteger(6) = 0x00000000" \
  "  automation: edit of \"Field16\" went nowhere: its item is no longer shown: its page was released or its dialog closed"
run_case "edit after deinit" 1 "init
$new_policy
$open_page
$field
deinit
dispatch_call F SetValueString \"7\"" "F.SetValueString(\"7\") = 0x00000000" \
  "  automation: an edit went nowhere: the accessor has no GUI any more: the plug-in was unloaded"
run_case "a path never found" 1 "init
$new_policy
$open_page
dispatch_get R GetItem N QW_PolicyProtection.Nothing
dispatch_call G GetObject \"\"" "R.GetItem(\"QW_PolicyProtection.Nothing\") = 0x00000001" \
  "  failed: R has no item \"QW_PolicyProtection.Nothing\" (GetItem answers S_FALSE)" \
  "G.GetObject(\"\") = 0x00000000, object"

# A container where the plug-in calls an installation package: refused, so that the package's page
# finds no package instead of calling the container as one.
run_case "a container as the installation package" 1 "init
params_new PK
set_container PACKAGE_SETTINGS PK
accessor A
create_configurator A 3 0 null C
set_interfaces C
create_page C 0 P" \
  "  failed: \"PACKAGE_SETTINGS\" is the installation package (package_use), never a container: the plug-in would call the container as a package" \
  "C.CreatePage(host window, 0) = null" \
  "  trace: ADM\t[CInstallPackageHelper::LoadFromPackage]. Install package interface isn't available."

# Pages that do not open, with the plug-in's reason.
run_case "a page over an empty policy storage" 1 "init
accessor A
create_configurator A 0 0 null C
set_interfaces C
create_page C 0 P" "C.CreatePage(host window, 0) = null" \
  "  trace: ADM\tCProfileAdm::GetSettings. Product (0x8000004c (Not found))"
printf '%s\n' "init
$new_policy
storage_save POLICY_SETTINGS policy.json" > "$work/script"
(cd "$work" && PAL_REGISTRY_DIR="$work" "$host" "$plugin" "$work/script") > "$work/out" 2>&1 || fail "no policy to spoil"
oas='.DRUMO."5.2.0.0".QNPRSS_TASKS_POLICY.QNPRSS_Val.value.oas.value.QNPRSS_Val.value.settings.value.QNPRSS_Val.value'
jq "$oas.Field16.value.QNPRSS_Val = \"eighty\"" "$work/policy.json" > "$work/eighty.json"
jq "$oas.Field16.value.QNPRSS_Val = {\"type\": \"long\", \"value\": 1099511627776}" "$work/policy.json" > "$work/huge.json"
for stored in eighty huge; do
  run_case "a stored Field16 of $stored" 1 "storage_load POLICY_SETTINGS $stored.json
init
accessor A
create_configurator A 0 0 null C
set_interfaces C
create_page C 0 P" "C.CreatePage(host window, 0) = null" "  trace: CNV\tQNParams::Deserialize. failed (0x800000c0)" \
    "  trace: ADM\tCProfileAdm::LoadGroupPolicySett. File_Monitoring, oas (0x800000c0)"
done

# A sample installation missing what the plug-in loads.
copy_folder
rm "$folder/configuration.zcf"
run_case "no configuration.zcf" 1 "init
deinit" "InitPlugin() = 0x800000C5" \
  "  trace: InitAppInfrastructure cannot init  ApplicationInfrastructureHolder - 0x800000c5"
echo garbled > "$folder/configuration.zcf"
run_case "a garbled configuration.zcf" 1 "init
deinit" "InitPlugin() = 0x80000046" \
  "  trace: InitAppInfrastructure cannot init  ApplicationInfrastructureHolder - 0x80000046 (Invalid argument)"

copy_folder
rm "$folder/sample/profiles.xml"
run_case "no sample/profiles.xml" 1 "init
deinit" "InitPlugin() = 0x00000000" "  trace: gui\tFailed to load profile \"Product\": settings (0x800000c5)" \
  "  task profiles: none (QUINDLE_TASK_PROFILES is not set)"
head -c 2000 "$plugin/sample/profiles.xml" > "$folder/sample/profiles.xml"
run_case "a cut sample/profiles.xml" 1 "init
deinit" "InitPlugin() = 0x00000000" \
  "  trace: gui\tFailed to load profile \"Product\": settings (0x8000005c (Invalid size))" \
  "  task profiles: \"$folder/sample/profiles.xml\""

copy_folder
rm "$folder/sample/local_settings.json"
printf '{"DRUMO": ' > "$folder/sample/local_settings.json"
run_case "a cut sample/local_settings.json" 1 "init
deinit" "  failed: $folder/sample/local_settings.json: the text is not JSON" "InitPlugin() = 0x00000000"

# A script saved with a byte-order mark.
folder=$plugin
run_case "a byte-order mark" 0 "$(printf '\357\273\277init')
deinit" "InitPlugin() = 0x00000000"
echo PASSED
