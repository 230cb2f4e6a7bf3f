#!/usr/bin/env bash
# Builds Lumora (the x86_64 build) and starts it under Wine on a picture.
#   scripts/run.sh [picture]
# With $DISPLAY set, Lumora opens there and this script waits for it to end.
# Without one, it starts a private Xvfb, waits until the window shows the
# picture (its title names the file; "Lumora" for the start-up picture),
# saves a screenshot of the window (LUMORA_SCREENSHOT, default
# build/lumora-screenshot.png) and prints its path and the window's title.
# It fails, with a message, when the program does not start, its window never
# appears or never shows the picture, or the program ends early.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

fail() {
  echo "run.sh: $*" >&2
  exit 1
}

picture=
if [ $# -gt 0 ]; then
  [ -f "$1" ] || fail "no such picture: $1"
  picture=$(readlink -f "$1")
fi
[ $# -le 1 ] || fail "usage: scripts/run.sh [picture]"

install_packages
build_windows x86_64
# The build writes where it put the program.
path_file=$LUMORA_BUILD/win64/lumora-exe-path.txt
[ -f "$path_file" ] || fail "the build did not say where Lumora.exe is ($path_file is missing)"
exe=$(head -n 1 "$path_file")
[ -f "$exe" ] || fail "the build names $exe, which does not exist"

# The picture goes over as the host path, unquoted: Wine quotes it when it
# has blanks, and Lumora names it in Windows form itself.
args=()
expected_title=Lumora
if [ -n "$picture" ]; then
  args=("$picture")
  expected_title="$(basename "$picture") ("
fi

if [ -z "${DISPLAY:-}" ]; then
  headless=1
  start_display
  trap 'wineserver_cmd -k 2>/dev/null || true; stop_display' EXIT
else
  headless=0
fi
prepare_prefix "$LUMORA_BUILD/win64/wineprefix"

"$WINE64" "$exe" "${args[@]}" &
lumora_pid=$!

# find_window: sets window to Lumora's visible main window once its title
# starts with the expected text (title), and last_title to what it showed.
window=
title=
last_title=
find_window() {
  local id name
  for id in $(xdotool search --onlyvisible --class '^Lumora' 2>/dev/null); do
    name=$(xdotool getwindowname "$id" 2>/dev/null) || continue
    case $name in
      "$expected_title"*) window=$id; title=$name; return 0 ;;
      *) last_title=$name ;;
    esac
  done
  return 1
}

for _ in $(seq 1 300); do
  if ! kill -0 "$lumora_pid" 2>/dev/null; then
    status=0
    wait "$lumora_pid" || status=$?
    fail "Lumora ended before its window showed ${picture:-the start-up picture} (exit code $status)"
  fi
  find_window && break
  sleep 0.2
done
if [ -z "$window" ]; then
  if [ -n "$last_title" ]; then
    fail "Lumora's window never showed ${picture:-the start-up picture} (its title stayed \"$last_title\")"
  fi
  fail "Lumora's window never appeared"
fi

if [ "$headless" = 0 ]; then
  echo "title: $title"
  wait "$lumora_pid"
  exit $?
fi

# The title is set by the paint that puts the picture on the screen; give the
# X screen a moment to show it.
sleep 1
kill -0 "$lumora_pid" 2>/dev/null || fail "Lumora ended right after its window came up"
eval "$(xdotool getwindowgeometry --shell "$window")"
shot=${LUMORA_SCREENSHOT:-$LUMORA_BUILD/lumora-screenshot.png}
mkdir -p "$(dirname "$shot")"
import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$shot" || fail "the screenshot could not be taken"
echo "screenshot: $shot"
echo "title: $title"
