#!/usr/bin/env bash
# Installs, on a fresh Debian 12 machine, every package that the build and the tests need.
set -euo pipefail

packages=(
  build-essential g++ cmake ninja-build ccache pkg-config git
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libboost-dev libboost-program-options-dev libboost-filesystem-dev
  libboost-regex-dev libboost-system-dev libboost-date-time-dev libboost-serialization-dev
  libtinyxml-dev
  libssl-dev libcurl4-openssl-dev libnghttp2-dev zlib1g-dev
  libsqlite3-dev
  libpcre2-dev libidn2-dev
  rhash
  hashdeep aide
  nlohmann-json3-dev rapidjson-dev
  jq
  python3
  # The ThreadSanitizer stage of scripts/test.sh and the fuzzing build (scripts/fuzz.sh) build with
  # clang and its sanitizer runtimes.
  clang libclang-rt-14-dev
  # The linker of every build (cmake/ProjectOptions.cmake).
  lld
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update
"${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
