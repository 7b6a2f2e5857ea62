#!/bin/sh
# Modules of the plug-in folder cut short, as an interrupted copy leaves them:
#   truncated_module.sh CONSOLE_HOST PLUGIN_FOLDER
# Each module is cut inside its ELF header, inside its program headers, at its first page and inside
# its last loaded segment. console_host names the file and why, once, and exits as for any module that
# does not load: 2 for the plug-in library itself, 1 for the base GUI (ornwick.so), which the
# plug-in's runtime loads when a configurator is given the console's interfaces.
set -eu
# The work folder lies where the test says (inside the build tree).
[ -z "${TMPDIR:-}" ] || mkdir -p "$TMPDIR"
. "$(dirname "$0")/host_run.sh"

folder="$work/folder"
# The folder holds links to the built files: the copy holds the files.
cp -RL "$plugin" "$folder"
mkdir "$work/home"
printf 'init\naccessor A\ncreate_configurator A 0 0 null C\nset_interfaces C\n' > "$work/script"

# The end of the module's last loaded segment in its file.
loaded_end() {
  last=0
  for sum in $(readelf -lW "$1" | awk '$1 == "LOAD" { print $2 "+" $5 }'); do
    [ $(($sum)) -le "$last" ] || last=$(($sum))
  done
  echo "$last"
}

# run MODULE LENGTH: console_host over the folder with MODULE cut to LENGTH bytes; the status in $got.
run() {
  head -c "$2" "$plugin/$1" > "$folder/$1"
  set +e
  HOME="$work/home" PAL_REGISTRY_DIR="$work/registry" "$host" "$folder" "$work/script" > "$work/out" 2>&1
  got=$?
  set -e
  cp -L "$plugin/$1" "$folder/$1"
}

for module in plugin.so ornwick.so; do
  end=$(loaded_end "$plugin/$module")
  [ "${end:-0}" -gt 4096 ] || fail "$module: no loaded segment past its first page"
  for length in 40 100 4096 $((end - 1)); do
    run "$module" "$length"
    case $module in
      plugin.so)
        [ "$got" = 2 ] || fail "$module cut to $length bytes: exit status $got, not 2"
        grep -qF "cannot load $folder/plugin.so (error 193): $folder/plugin.so: the file is cut short ($length bytes)" \
          "$work/out" || fail "$module cut to $length bytes: the file is not named with the reason"
        ;;
      *)
        [ "$got" = 1 ] || fail "$module cut to $length bytes: exit status $got, not 1"
        # Once, however often the plug-in tries it.
        count=$(grep -cF "  cannot load: $folder/$module: the file is cut short ($length bytes)" "$work/out" || true)
        [ "$count" = 1 ] || fail "$module cut to $length bytes: named with the reason $count times, not once"
        ;;
    esac
  done
done
echo PASSED
