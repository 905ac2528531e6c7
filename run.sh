#!/usr/bin/env bash
# Installs what is missing, builds in Release and starts Brackenmoor.
set -euo pipefail
cd "$(dirname "$0")"
./setup.sh build Release
# Without a display the program runs headless, so that its web site still serves.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found: starting headless (Qt offscreen platform); the web site still serves."
  export QT_QPA_PLATFORM=offscreen
fi
exec ./build/brackenmoor "$@"
