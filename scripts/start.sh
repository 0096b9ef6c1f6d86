#!/usr/bin/env bash
# Installs what is missing, builds, and starts the window.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$root/build/release" -DCMAKE_BUILD_TYPE=Release
app="$root/build/release/app/cyclora"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  cat >&2 <<TXT
There is no display here, so the window cannot open.
  - On a desktop, run: $app
  - Without one, run the window in a virtual X server: xvfb-run $app
  - Or search from the command line: $root/build/release/cli/cyclora-search 10 10000
TXT
  exit 1
fi
exec "$app" "$@"
