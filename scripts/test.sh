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

status=0
check_large_address_aware "$LUMORA_BUILD/win32/src/Lumora.exe" || status=1
log "native tests"
ctest --test-dir "$LUMORA_BUILD/native" --output-on-failure -j "$JOBS" "$@" || status=1

log "Windows tests under Wine"
start_display
trap 'wineserver_cmd -k 2>/dev/null || true; stop_display' EXIT
prepare_prefix "$LUMORA_BUILD/win64/wineprefix"
# Keep one wineserver alive for the whole run: each test program then starts
# in a fraction of a second.
wineserver_cmd -p 2>/dev/null || true
ctest --test-dir "$LUMORA_BUILD/win64" --output-on-failure "$@" || status=1

log "fuzzing every reader for ${LUMORA_FUZZ_SECONDS:-15} s"
fuzz_briefly || status=1
exit $status
