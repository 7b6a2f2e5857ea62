#!/bin/sh
# Modules of the plug-in folder that the system loader must not be given:
#   refused_module.sh CONSOLE_HOST PLUGIN_FOLDER PYTHON
# What is no regular file in a module's place (a FIFO, on which the loader's open would wait for a
# writer, a socket, a character device, a folder), and a module whose program headers disagree (the
# dynamic section's address moved out of every loaded segment: the loader would fault on it) or that
# was built for another machine. console_host answers at once, names the file and why on one line
# and exits as for any module that does not load: 2 for the plug-in library itself, 1 for the
# runtime (qlcore.so, loaded by init) and the base GUI (ornwick.so, loaded when a configurator is
# given the console's interfaces).
set -eu
# The work folder lies where the test says (inside the build tree).
[ -z "${TMPDIR:-}" ] || mkdir -p "$TMPDIR"
. "$(dirname "$0")/host_run.sh"
python=$3

folder="$work/folder"
# The folder holds links to the built files: the copy holds the files.
cp -RL "$plugin" "$folder"
mkdir "$work/home"
printf 'init\naccessor A\ncreate_configurator A 0 0 null C\nset_interfaces C\n' > "$work/script"
# The configurator's creation loads the runtime again: one command is enough for it.
printf 'init\n' > "$work/init"

# put MODULE KIND: MODULE's place in the folder taken by a thing of KIND.
put() {
  rm -rf "${folder:?}/$1"
  case $2 in
    fifo) mkfifo "$folder/$1" ;;
    # Bound by its name in the folder: a socket's full path may not exceed 107 bytes.
    socket) (cd "$folder" && "$python" -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' "$1") ;;
    device) ln -s /dev/null "$folder/$1" ;;
    folder) mkdir "$folder/$1" ;;
    *)
      cp -L "$plugin/$1" "$folder/$1"
      edit "$folder/$1" "$2"
      ;;
  esac
}

# edit FILE WHAT: one field of FILE's headers changed in place.
edit() {
  case $2 in
    dynamic_moved)
      table=$(readelf -hW "$1" | awk '/Start of program headers/ { print $5 }')
      index=$(readelf -lW "$1" | awk '/^ +[A-Z_]+ +0x/ { if ($1 == "DYNAMIC") print n; n++ }')
      # p_vaddr, 16 bytes into the entry: 0x7ff000000000, far from every loaded segment.
      printf '\000\000\000\000\000\360\177\000' |
        dd of="$1" bs=1 seek=$((table + index * 56 + 16)) conv=notrunc status=none
      ;;
    other_machine)
      # e_machine: 183, aarch64.
      printf '\267\000' | dd of="$1" bs=1 seek=18 conv=notrunc status=none
      ;;
  esac
}

# The reason each kind is refused with, after "FILE: ".
why() {
  case $1 in
    fifo) echo "a FIFO, not a module file" ;;
    socket) echo "a socket, not a module file" ;;
    device) echo "a character device, not a module file" ;;
    folder) echo "a folder, not a module file" ;;
    dynamic_moved) echo "its program headers disagree: segment $index (PT_DYNAMIC), " ;;
    other_machine) echo "built for aarch64, this is x86-64" ;;
  esac
}

for module in plugin.so qlcore.so ornwick.so; do
  for kind in fifo socket device folder dynamic_moved other_machine; do
    case "$module:$kind" in
      # The runtime's own checks are its loader's as any module's; one kind of file stands for all.
      qlcore.so:socket | qlcore.so:device | qlcore.so:dynamic_moved) continue ;;
    esac
    put "$module" "$kind"
    script="$work/script"
    [ "$module" != qlcore.so ] || script="$work/init"
    set +e
    HOME="$work/home" PAL_REGISTRY_DIR="$work/registry" timeout 20 "$host" "$folder" "$script" > "$work/out" 2>&1
    got=$?
    set -e
    [ "$got" != 124 ] || fail "$module as $kind: no answer within 20 seconds"
    reason="$folder/$module: $(why "$kind")"
    case $module in
      plugin.so)
        [ "$got" = 2 ] || fail "$module as $kind: exit status $got, not 2"
        line="cannot load $folder/plugin.so (error 193): $reason"
        ;;
      *)
        [ "$got" = 1 ] || fail "$module as $kind: exit status $got, not 1"
        line="  cannot load: $reason"
        ;;
    esac
    count=$(grep -cF -- "$line" "$work/out" || true)
    [ "$count" = 1 ] || fail "$module as $kind: \"$line\" $count times, not once"
    rm -rf "${folder:?}/$module"
    cp -L "$plugin/$module" "$folder/$module"
  done
done
echo PASSED
