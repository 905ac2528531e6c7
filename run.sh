#!/usr/bin/env bash
# Installs what the program needs, builds only the program (Release) and starts it.
set -euo pipefail
cd "$(dirname "$0")"
./setup.sh program build Release
# Without a display the program runs headless, so that its web site still serves.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found: starting headless (Qt offscreen platform); the web site still serves."
  export QT_QPA_PLATFORM=offscreen
fi
exec ./build/brackenmoor "$@"
