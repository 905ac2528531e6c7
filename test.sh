#!/usr/bin/env bash
# Installs what is missing, builds and runs every test through ctest.
set -euo pipefail
cd "$(dirname "$0")"
./setup.sh build-test Release
export QT_QPA_PLATFORM=offscreen
export BRACKENMOOR_NO_REBOOT=1
cd build-test
ctest --output-on-failure -j"$(nproc)" --timeout 300
