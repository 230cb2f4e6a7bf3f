#!/usr/bin/env bash
# Builds everything and starts Lumora (the x86_64 build, under Wine).
# With $DISPLAY set, Lumora opens there and this script waits for it to end.
# Without one, it starts a private Xvfb, lets the window come up, saves a
# screenshot into the build folder and prints its path.
# Usage: scripts/run.sh [picture]
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_packages
build_windows x86_64
exe=$LUMORA_BUILD/win64/Lumora.exe
args=()
if [ $# -gt 0 ]; then
  # Lumora takes one quoted path, the form its file association writes.
  args=("\"$(winepath_of "$1")\"")
fi

if [ -n "${DISPLAY:-}" ]; then
  prepare_prefix "$LUMORA_BUILD/win64/wineprefix"
  exec "$WINE64" "$exe" "${args[@]}"
fi

start_display
trap 'wineserver_cmd -k 2>/dev/null || true; stop_display' EXIT
prepare_prefix "$LUMORA_BUILD/win64/wineprefix"
"$WINE64" "$exe" "${args[@]}" &
for i in $(seq 1 100); do
  xdotool search --class Lumora >/dev/null 2>&1 && break
  sleep 0.2
done
sleep 2
shot=$LUMORA_BUILD/lumora-screenshot.png
import -window root "$shot"
echo "screenshot: $shot"
