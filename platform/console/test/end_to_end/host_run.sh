# What the console host's end-to-end scripts share, sourced with CONSOLE_HOST PLUGIN_FOLDER as their
# arguments: the program, the plug-in folder and a work folder removed at the end.
host=$1
plugin=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

# fail WHAT: says what failed, shows the output of the last run (in "$work/out") and ends the script.
fail() {
  echo "FAILED: $*" >&2
  echo "--- output" >&2
  cat "$work/out" >&2 || true
  exit 1
}
