#!/usr/bin/env bash
# Runs a Windows program of the x86_64 build under Wine: ctest's emulator.
#   wine-run.sh --prefix DIR program.exe [args...]
# The test script provides DISPLAY and keeps the prefix's wineserver warm; run
# by hand without a display, the program gets a private Xvfb of its own.
set -euo pipefail
prefix=
if [ "${1:-}" = --prefix ]; then prefix=$2; shift 2; fi
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
prepare_prefix "${prefix:-${WINEPREFIX:-$LUMORA_BUILD/win64/wineprefix}}"
if [ -z "${DISPLAY:-}" ]; then
  start_display
  trap stop_display EXIT
fi
# The program's output goes through a file: Wine's helper processes
# (services, devices, the desktop) outlive it, and would otherwise hold the
# caller's pipe open after it ended.
out=$(mktemp)
status=0
"$WINE64" "$@" >"$out" 2>&1 </dev/null || status=$?
cat "$out"
rm -f "$out"
exit $status
