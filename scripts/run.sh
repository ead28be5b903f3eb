#!/usr/bin/env bash
# Sets up the machine, builds the client and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
# The client is a desktop program: without a display Qt can only abort.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "run.sh: no display (neither DISPLAY nor WAYLAND_DISPLAY is set): the client needs one." >&2
  echo "run.sh: to try it on a machine without a screen: xvfb-run -a -s \"-screen 0 1280x900x24\" bash scripts/run.sh" >&2
  exit 1
fi
bash scripts/setup.sh
bash scripts/build.sh release
exec ./build/src/app/Arbolant "$@"
