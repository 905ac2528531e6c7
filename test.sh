#!/usr/bin/env bash
# Installs what the tests need too, builds the program, the tests and the benches
# and runs every test through ctest.
set -euo pipefail
cd "$(dirname "$0")"
./setup.sh tests build-test Release
export QT_QPA_PLATFORM=offscreen
export BRACKENMOOR_NO_REBOOT=1
cd build-test
# Twice the cores: most tests wait on lines and sockets, not on the processor.
ctest --output-on-failure -j"$((2 * $(nproc)))" --timeout 300
