#!/bin/sh
# CTest runs every test through this: the test (the arguments) gets LANG=C.UTF-8, a registry store,
# a host data folder, data-protection key folders and XDG folders in a new folder under
# UVO_TEST_STATE_DIR, made for this run alone, removed when the test passes and kept, named, when it
# fails. A variable named in UVO_TEST_OWN_STATE keeps the value the test was given. Without UVO_TEST_STATE_DIR (a
# test program listing its cases for CTest) the command runs as it is.
set -u
if [ -z "${UVO_TEST_STATE_DIR:-}" ]; then exec "$@"; fi

# Named after the case when CTest runs one case of a program, so that a kept folder says whose it is.
label=run
for argument in "$@"; do
  case $argument in --gtest_filter=*) label=${argument#--gtest_filter=} ;; esac
done
label=$(printf '%s' "$label" | tr -c 'A-Za-z0-9._-' '_' | cut -c 1-100)
mkdir -p "$UVO_TEST_STATE_DIR" || exit 1
run=$(mktemp -d "$UVO_TEST_STATE_DIR/$label.XXXXXX") || exit 1

own=" ${UVO_TEST_OWN_STATE:-} "
give() {
  case $own in
    *" $1 "*) ;;
    *) export "$1=$run/$2" ;;
  esac
}
case $own in
  *" LANG "*) ;;
  *) export LANG=C.UTF-8 ;;
esac
give PAL_REGISTRY_DIR registry
give UVO_HOST_DATA_DIR host_data
give PAL_PROTECT_MACHINE_DIR machine_keys
give XDG_DATA_HOME data
give XDG_STATE_HOME state
give XDG_CONFIG_HOME config
give XDG_CACHE_HOME cache
unset UVO_TEST_STATE_DIR UVO_TEST_OWN_STATE

"$@"
status=$?
if [ "$status" -eq 0 ]; then
  rm -rf "$run"
  exit 0
fi
echo "test state kept in $run" >&2
# A test the system ended with a signal ends so here too, for CTest to report it as such.
if [ "$status" -gt 128 ] && [ "$status" -lt 160 ]; then
  kill -s "$(kill -l "$status")" $$ 2>/dev/null
fi
exit "$status"
