# Shared helpers for the build and test scripts (sourced, not run).
set -euo pipefail

LUMORA_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
LUMORA_BUILD=${LUMORA_BUILD:-$LUMORA_ROOT/build}
WINE64=${WINE64:-/usr/lib/wine/wine64}
JOBS=${JOBS:-$(nproc)}
# ccache (when installed) shares objects between checkouts of the tree: paths
# below the checkout are hashed relative to it.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$LUMORA_ROOT}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}

log() { printf '\033[1m== %s\033[0m\n' "$*" >&2; }

as_root() {
  if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi
}

# Debian packages the whole project needs: toolchains, Wine (with Mesa's
# OpenGL, Wine's default Direct3D renderer, which the presentation tests run
# on besides the one without 3D), the native codec libraries, test and
# benchmark frameworks, and the independent decoders the format tests compare
# against.
LUMORA_PACKAGES=(
  cmake ninja-build nasm dpkg-dev pkg-config g++ clang libclang-rt-14-dev
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix
  gcc-mingw-w64-x86-64-posix gcc-mingw-w64-i686-posix
  binutils-mingw-w64 mingw-w64-tools libz-mingw-w64-dev
  wine wine64 fonts-wine libgl1 libgl1-mesa-dri libglx-mesa0 xvfb x11-utils xdotool imagemagick ccache
  libjpeg62-turbo-dev libpng-dev libtiff-dev libopenjp2-7-dev libwebp-dev zlib1g-dev
  libgtest-dev googletest libbenchmark-dev
  python3 python3-pil libtiff-tools libopenjp2-tools
  cups printer-driver-cups-pdf poppler-utils
  clang-format python3-opencv python3-numpy libvips-tools
)

install_packages() {
  local missing=()
  for p in "${LUMORA_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    log "installing: ${missing[*]}"
    as_root apt-get update -q
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
  fi
}

# compiler_launcher_args: ccache in front of the compilers when it is
# installed (several checkouts and builds then share one cache).
compiler_launcher_args() {
  if command -v ccache >/dev/null 2>&1; then
    printf '%s\n' -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache
  fi
}

# configure_dir DIR [cmake args...]: configures DIR when it has never been
# configured or when the arguments differ from those of its last configure
# (a changed option must not be ignored silently).
configure_dir() {
  local dir=$1; shift
  local args stamp launcher
  stamp="$dir/.lumora-configure-args"
  mapfile -t launcher < <(compiler_launcher_args)
  args=$(printf '%s\n' "$@" "${launcher[@]}" "CC=${CC:-}" "CXX=${CXX:-}")
  if [ ! -f "$dir/build.ninja" ] || [ "$(cat "$stamp" 2>/dev/null)" != "$args" ]; then
    cmake -S "$LUMORA_ROOT" -B "$dir" -G Ninja "$@" "${launcher[@]}" >/dev/null
    printf '%s' "$args" >"$stamp"
  fi
}

# configure_and_build NAME [cmake args...]
configure_and_build() {
  local name=$1; shift
  local dir=$LUMORA_BUILD/$name
  configure_dir "$dir" "$@"
  cmake --build "$dir" -j "$JOBS"
}

build_native() {
  log "native build"
  configure_and_build native -DCMAKE_BUILD_TYPE=RelWithDebInfo
}

# build_windows i686|x86_64 [cmake args...]
build_windows() {
  local arch=$1 name prefix
  case $arch in i686) name=win32 ;; x86_64) name=win64 ;; esac
  prefix=$("$LUMORA_ROOT/scripts/deps-mingw.sh" "$arch-w64-mingw32" | tail -n 1)
  log "$name build (dependencies in $prefix)"
  configure_and_build "$name" \
    -DCMAKE_TOOLCHAIN_FILE="$LUMORA_ROOT/cmake/toolchain-mingw-$arch.cmake" \
    -DLUMORA_DEPS_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${@:2}"
}

# check_large_address_aware EXE: fails unless the 32-bit program's header
# carries the large-address-aware flag (it then gets 4 GB of address space on
# 64-bit Windows instead of 2 GB).
check_large_address_aware() {
  local exe=$1 characteristics
  characteristics=$(i686-w64-mingw32-objdump -p "$exe" | awk '/^Characteristics/ {print $2; exit}')
  characteristics=${characteristics#0x}
  if [ -z "$characteristics" ] || [ $((0x$characteristics & 0x20)) -eq 0 ]; then
    echo "$exe is not large-address-aware (characteristics 0x${characteristics:-?})" >&2
    return 1
  fi
  log "$exe is large-address-aware (characteristics 0x$characteristics)"
}

# fuzz_briefly: builds the fuzz targets with clang and runs each for
# LUMORA_FUZZ_SECONDS from a scratch copy of its corpus and saved inputs.
# Anything it finds is kept under build/fuzz/artifacts and fails the run.
fuzz_briefly() {
  local dir=$LUMORA_BUILD/fuzz seconds=${LUMORA_FUZZ_SECONDS:-15} targets=() names=() n f work failed=0
  CC=clang CXX=clang++ configure_dir "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMORA_FUZZ=ON -DLUMORA_TESTS=OFF
  for f in "$LUMORA_ROOT"/fuzz/*_fuzz.cpp; do
    n=$(basename "$f" _fuzz.cpp)
    names+=("$n")
    targets+=("fuzz_$n")
  done
  cmake --build "$dir" -j "$JOBS" --target "${targets[@]}" || return 1
  mkdir -p "$dir/artifacts"
  for n in "${names[@]}"; do
    work=$(mktemp -d)
    cp "$LUMORA_ROOT/fuzz/corpus/$n/"* "$work/" 2>/dev/null || true
    cp "$LUMORA_ROOT/fuzz/regressions/$n/"* "$work/" 2>/dev/null || true
    if "$dir/fuzz/fuzz_$n" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2560 -max_len=16384 \
         -artifact_prefix="$dir/artifacts/$n-" -print_final_stats=1 "$work" >"$dir/fuzz-$n.log" 2>&1; then
      echo "fuzz_$n: $(grep -a 'stat::number_of_executed_units' "$dir/fuzz-$n.log" | awk '{print $2}') runs, nothing found"
    else
      echo "fuzz_$n: FAILED (log $dir/fuzz-$n.log)"
      tail -n 60 "$dir/fuzz-$n.log"
      failed=1
    fi
    rm -rf "$work"
  done
  return $failed
}

# --- Wine on a private X display -------------------------------------------

LUMORA_XVFB_PID=
start_display() {
  local fdfile
  fdfile=$(mktemp)
  # -displayfd lets the server pick a free display number, so we never take
  # one that another process owns.
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fdfile" >/dev/null 2>&1 &
  LUMORA_XVFB_PID=$!
  local i
  for i in $(seq 1 100); do
    [ -s "$fdfile" ] && break
    sleep 0.1
  done
  [ -s "$fdfile" ] || { echo "Xvfb did not start" >&2; return 1; }
  export DISPLAY=":$(head -n1 "$fdfile")"
  rm -f "$fdfile"
  log "Xvfb on $DISPLAY"
}

stop_display() {
  # The display goes with the server: later programs must not try to reach it.
  if [ -n "$LUMORA_XVFB_PID" ]; then
    kill "$LUMORA_XVFB_PID" 2>/dev/null || true
    unset DISPLAY
  fi
  LUMORA_XVFB_PID=
}

wine_env() {
  # Wine takes only an absolute prefix: a relative one (as the README's
  # benchmark commands give it) is made absolute here.
  export WINEPREFIX
  WINEPREFIX=$(realpath -m -- "$1")
  export WINEDEBUG=-all
  # A crashing program must end, not wait in Wine's debugger.
  export WINEDLLOVERRIDES="winedbg.exe=d;winemenubuilder.exe=d"
  export WINEARCH=win64
}

# prepare_prefix DIR: create the Wine prefix once, and set it up: no window
# manager stand-in (unmanaged windows close at once instead of after 2 s), no
# crash dialog, and Direct3D's software renderer for DirectDraw (the machines
# that run the tests have no graphics card: the OpenGL renderer would go
# through a software rasteriser and make every blit many times slower).
prepare_prefix() {
  wine_env "$1"
  if [ ! -f "$WINEPREFIX/.lumora-ready" ]; then
    log "creating Wine prefix $WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    "$WINE64" wineboot --init >/dev/null 2>&1 || true
    touch "$WINEPREFIX/.lumora-ready"
  fi
  if [ ! -f "$WINEPREFIX/.lumora-settings-2" ]; then
    local reg='C:\windows\system32\reg.exe'
    "$WINE64" "$reg" add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
    "$WINE64" "$reg" add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
    "$WINE64" "$reg" add 'HKCU\Software\Wine\Direct3D' /v renderer /t REG_SZ /d no3d /f >/dev/null 2>&1
    wineserver_cmd -w 2>/dev/null || true
    touch "$WINEPREFIX/.lumora-settings-2"
  fi
  # Wine's own fonts (fonts-wine: Marlett draws the caption buttons, Tahoma
  # the dialogs) are not on the path this Wine searches: without them in the
  # prefix's Fonts folder the caption buttons show as the letters "0 1 r".
  local font fonts=$WINEPREFIX/drive_c/windows/Fonts
  if [ -d /usr/share/wine/fonts ] && [ -d "$fonts" ]; then
    for font in /usr/share/wine/fonts/*; do
      [ -e "$fonts/$(basename "$font")" ] || ln -s "$font" "$fonts/"
    done
  fi
}

wineserver_cmd() {
  if [ -x /usr/lib/wine/wineserver64 ]; then /usr/lib/wine/wineserver64 "$@"; else wineserver "$@"; fi
}

# winepath_of FILE: the Windows form (Z:\...) of a Linux path.
winepath_of() {
  local abs
  abs=$(readlink -f "$1")
  printf 'Z:%s' "${abs//\//\\}"
}

# --- A private print server for the printing tests ---------------------------

# start_print_server: a CUPS server of the test run's own (its files in a
# scratch folder, reached through a socket there, so that it never meets a
# system server) with one PDF printer, "LumoraPDF", as the default. Wine finds
# it through CUPS_SERVER; the printed pages arrive as PDF files in
# LUMORA_PDF_DIR. stop_print_server ends it and removes its files.
LUMORA_CUPS_DIR=
LUMORA_CUPS_PID=
start_print_server() {
  local d i
  # Short: the socket's path must fit the 108 bytes of a socket address.
  d=$(mktemp -d /tmp/lumora-cups.XXXXXX)
  chmod 755 "$d"
  mkdir -p "$d/etc/ppd" "$d/spool" "$d/state" "$d/cache" "$d/log"
  mkdir -m 1777 "$d/tmp"
  printf '%s\n' "ServerRoot $d/etc" "RequestRoot $d/spool" "StateDir $d/state" "CacheDir $d/cache" \
    "TempDir $d/tmp" "AccessLog $d/log/access_log" "ErrorLog $d/log/error_log" "PageLog $d/log/page_log" \
    "SystemGroup root" "FileDevice No" >"$d/etc/cups-files.conf"
  printf '%s\n' "Listen $d/cups.sock" "LogLevel info" "Browsing No" "WebInterface No" \
    "DefaultAuthType None" "<Location />" "  Order allow,deny" "  Allow all" "</Location>" \
    "<Policy default>" "  <Limit All>" "    Order deny,allow" "  </Limit>" "</Policy>" >"$d/etc/cupsd.conf"
  # Started directly (not through a shell function), so that $! is the server.
  if [ "$(id -u)" = 0 ]; then
    cupsd -f -c "$d/etc/cupsd.conf" -s "$d/etc/cups-files.conf" &
  else
    sudo cupsd -f -c "$d/etc/cupsd.conf" -s "$d/etc/cups-files.conf" &
  fi
  LUMORA_CUPS_PID=$!
  LUMORA_CUPS_DIR=$d
  for i in $(seq 1 100); do
    [ -S "$d/cups.sock" ] && break
    sleep 0.1
  done
  [ -S "$d/cups.sock" ] || { echo "cupsd did not start (log: $d/log/error_log)" >&2; return 1; }
  export CUPS_SERVER=$d/cups.sock
  as_root env CUPS_SERVER="$CUPS_SERVER" lpadmin -p LumoraPDF -v cups-pdf:/ -E \
    -P /usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd 2>/dev/null
  as_root env CUPS_SERVER="$CUPS_SERVER" lpadmin -d LumoraPDF
  # cups-pdf writes into the folder PDF of the printing user's home.
  LUMORA_PDF_DIR="$(getent passwd "$(id -un)" | cut -d: -f6)/PDF"
  export LUMORA_PDF_DIR
  # cups-pdf makes it with the first page; the tests write their own files
  # there before any page has been printed.
  mkdir -p "$LUMORA_PDF_DIR"
  log "print server on $CUPS_SERVER, pages in $LUMORA_PDF_DIR"
}

stop_print_server() {
  if [ -n "$LUMORA_CUPS_PID" ]; then
    as_root kill "$LUMORA_CUPS_PID" 2>/dev/null || true
    wait "$LUMORA_CUPS_PID" 2>/dev/null || true
  fi
  if [ -n "$LUMORA_CUPS_DIR" ]; then as_root rm -rf "$LUMORA_CUPS_DIR"; fi
  LUMORA_CUPS_PID=
  LUMORA_CUPS_DIR=
  unset CUPS_SERVER
}
