#!/usr/bin/env bash
# Builds everything and runs every test:
#   native   the image core and its tests on Linux
#   win32    the product, Lumora.exe for 32-bit Windows (built, not run: this
#            machine cannot execute 32-bit programs)
#   win64    the same sources for x86_64, whose tests run under Wine on a
#            private Xvfb display
#   fuzz     every reader's fuzz target (clang, AddressSanitizer and UBSan),
#            each run for LUMORA_FUZZ_SECONDS (default 15) from its corpus
# Usage: scripts/test.sh [ctest arguments...]
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_packages
build_native
build_windows i686 -DLUMORA_TESTS=OFF
build_windows x86_64

# One code style for the whole tree (.clang-format), and #pragma once in
# every header.
check_code_style() {
  local files=() f failed=0
  while IFS= read -r -d '' f; do files+=("$f"); done < <(cd "$LUMORA_ROOT" &&
    find src tests tools fuzz bench \( -name '*.cpp' -o -name '*.h' \) -not -path 'tests/data/*' -print0)
  (cd "$LUMORA_ROOT" && clang-format --dry-run --Werror "${files[@]}") || failed=1
  for f in "${files[@]}"; do
    case $f in
      *.h) grep -q '^#pragma once' "$LUMORA_ROOT/$f" || { echo "$f: no #pragma once"; failed=1; } ;;
    esac
  done
  return $failed
}

status=0
log "code style"
check_code_style || status=1
check_large_address_aware "$LUMORA_BUILD/win32/src/Lumora.exe" || status=1
log "native tests"
ctest --test-dir "$LUMORA_BUILD/native" --output-on-failure -j "$JOBS" "$@" || status=1

log "Windows tests under Wine"
start_display
start_print_server
trap 'wineserver_cmd -k 2>/dev/null || true; stop_display; stop_print_server' EXIT
prepare_prefix "$LUMORA_BUILD/win64/wineprefix"
# Keep one wineserver alive for the whole run: each test program then starts
# in a fraction of a second.
wineserver_cmd -p 2>/dev/null || true
ctest --test-dir "$LUMORA_BUILD/win64" --output-on-failure "$@" || status=1

# The README's main command, as a new user runs it: headless, on a picture of
# the repository. The window must come up with that picture: its name in the
# title and its four coloured quarters in the screenshot.
check_main_command() {
  local picture=$LUMORA_ROOT/tests/data/run/quarters.png shot=$LUMORA_BUILD/run-check/screenshot.png out
  rm -f "$shot"
  out=$(env -u DISPLAY LUMORA_SCREENSHOT="$shot" "$LUMORA_ROOT/scripts/run.sh" "$picture") || {
    echo "$out"
    echo "scripts/run.sh failed"
    return 1
  }
  echo "$out"
  local title
  title=$(sed -n 's/^title: //p' <<<"$out")
  if [ "$title" != "quarters.png (240 x 160 - 24 Bpp) - Lumora" ]; then
    echo "scripts/run.sh: the window's title is \"$title\", not the picture's"
    return 1
  fi
  [ "$(sed -n 's/^screenshot: //p' <<<"$out")" = "$shot" ] && [ -f "$shot" ] || {
    echo "scripts/run.sh: no screenshot at $shot"
    return 1
  }
  # The window's size (the picture fills its middle whatever the settings):
  # a point in each quarter of the picture, around the centre.
  local w h failed=0 fx fy want got
  read -r w h < <(convert "$shot" -format '%w %h' info:)
  while read -r fx fy want; do
    got=$(convert "$shot" -format "%[pixel:p{$((w * fx / 100)),$((h * fy / 100))}]" info:)
    if [ "$got" != "$want" ]; then
      echo "scripts/run.sh: the screenshot shows $got at $fx%,$fy% of the window, not the picture's $want"
      failed=1
    fi
  done <<'EOF2'
40 45 srgb(224,16,16)
60 45 srgb(16,160,32)
40 75 srgb(16,48,208)
60 75 srgb(240,208,32)
EOF2
  return $failed
}

wineserver_cmd -k 2>/dev/null || true
stop_display
stop_print_server
trap - EXIT
log "the main command: scripts/run.sh on a picture"
check_main_command || status=1

# The README's other commands, as shown there, on small inputs and briefly:
# the command-line tool, the benchmarks and the comparison with other
# libraries.
check_readme_examples() {
  local dir=$LUMORA_BUILD/readme-examples cli=$LUMORA_BUILD/native/tools/lumora-cli failed=0
  rm -rf "$dir"
  mkdir -p "$dir"
  "$cli" convert "$LUMORA_ROOT/tests/data/run/quarters.png" "$dir/photo.jpg" || return 1
  (cd "$dir" &&
    "$cli" info photo.jpg &&
    "$cli" convert photo.jpg photo.gif --gif-encoder 2 &&
    "$cli" apply photo.jpg out.png --select-rect 10,10,200,150 emboss resample=800,600,2) || failed=1
  [ -s "$dir/photo.gif" ] && [ -s "$dir/out.png" ] || { echo "lumora-cli wrote no photo.gif or out.png"; failed=1; }
  "$LUMORA_BUILD/native/bench/lumora_bench" --benchmark_filter='BM_Decode/codec:0' --benchmark_min_time=0.01 ||
    failed=1
  "$LUMORA_BUILD/native/bench/lumora_bench" --benchmark_filter=Memory --benchmark_min_time=0.01 || failed=1
  "$LUMORA_ROOT/bench/compare" --cli "$cli" --size 300x200 --repeat 1 --only invert,gray || failed=1
  # The viewer benchmarks under Wine, with a prefix named relative to the
  # build's parent folder as the README names it; one round, one step.
  local build
  build=$(basename "$LUMORA_BUILD")
  (cd "$(dirname "$LUMORA_BUILD")" &&
    "$LUMORA_ROOT/scripts/wine-run.sh" --prefix "$build/win64/wineprefix" "$build/win64/bench/open_path_bench.exe" 1 &&
    "$LUMORA_ROOT/scripts/wine-run.sh" --prefix "$build/win64/wineprefix" "$build/win64/bench/view_step_bench.exe" 1 200) ||
    failed=1
  return $failed
}
log "the README's examples"
check_readme_examples || status=1

log "fuzzing every reader for ${LUMORA_FUZZ_SECONDS:-15} s"
fuzz_briefly || status=1
exit $status
