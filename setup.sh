#!/usr/bin/env bash
# Shared by run.sh and test.sh: installs missing Debian packages, then builds.
# Usage: ./setup.sh program|tests BUILD_DIR BUILD_TYPE
#   program: the packages above the "# [tests]" line of deps/debian-packages.txt,
#            and only the program;
#   tests:   every package of the list, and the program, the tests, the benches
#            and the line simulator.
set -euo pipefail
cd "$(dirname "$0")"

what=${1:?usage: ./setup.sh program|tests BUILD_DIR BUILD_TYPE}
build_dir=${2:-build}
build_type=${3:-Release}
case $what in
  program) needed='/^# \[tests\]/,$d' ;;
  tests) needed='' ;;
  *) echo "usage: ./setup.sh program|tests BUILD_DIR BUILD_TYPE" >&2; exit 2 ;;
esac

mapfile -t PACKAGES < <(sed -e "$needed" deps/debian-packages.txt | sed -e 's/#.*//' -e '/^[[:space:]]*$/d')

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages need root: run as root or install them with apt-get." >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if [ "$what" = program ]; then
  # A new folder leaves the tests out (their packages may be missing); one
  # configured with them by hand keeps them.
  options=()
  [ -f "$build_dir/CMakeCache.txt" ] || options=(-DBRACKENMOOR_TESTS=OFF)
  cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE="$build_type" "${options[@]}" >/dev/null
  cmake --build "$build_dir" -j"$(nproc)" --target brackenmoor
else
  cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE="$build_type" -DBRACKENMOOR_TESTS=ON >/dev/null
  cmake --build "$build_dir" -j"$(nproc)"
fi
