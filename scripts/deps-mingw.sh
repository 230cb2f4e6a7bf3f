#!/usr/bin/env bash
# Builds the static third-party libraries of the Windows build (libjpeg-turbo,
# libpng, libtiff, OpenJPEG, libwebp, GoogleTest) for one mingw-w64 target, from
# Debian's source packages, into a cache outside the checkout.
#
#   scripts/deps-mingw.sh TRIPLE            build what is missing, then print the prefix
#   scripts/deps-mingw.sh --prefix TRIPLE   print the prefix only, build nothing
#
# TRIPLE is i686-w64-mingw32 or x86_64-w64-mingw32. The install prefix is the
# last line on stdout; progress goes to stderr and build output to a log file.
#
# Cache layout (LUMORA_DEPS_CACHE, default ~/.cache/lumora-deps):
#   sources/PKG/         .dsc, .orig and .debian tarballs as apt fetched them
#   TRIPLE-gccVER-HASH/  the install prefix, one per toolchain
#     .stamps/           one stamp per package, named after its Debian version
#   scratch/KEY/PKG/     unpacked sources and build trees, removed on success
#   logs/KEY.log         build output of the last run for that toolchain
set -euo pipefail

# --- Pinned Debian source packages -------------------------------------------
# The pinned version is tried first; when the archive no longer serves it, the
# other revisions of the same upstream release that apt lists are tried, newest
# first. The upstream tarball must match the pinned sha256 whatever revision
# supplies it. Bump RECIPE for a package to rebuild it after changing its flags.
#
# The newest security revisions apt lists for bookworm, libpng1.6
# 1.6.39-2+deb12u6 and tiff 4.5.0-6+deb12u5, answer 404 for their .dsc and
# .debian.tar.xz; the pins below are the newest ones that download.

declare -A PIN=(
  [libjpeg-turbo]=1:2.1.5-2
  [libpng1.6]=1.6.39-2+deb12u5
  [tiff]=4.5.0-6+deb12u4
  [openjpeg2]=2.5.0-2+deb12u3
  [libwebp]=1.2.4-0.2+deb12u1
)
declare -A ORIG_SHA256=(
  [libjpeg-turbo]=254f3642b04e309fee775123133c6464181addc150499561020312ec61c1bf7c
  [libpng1.6]=a00e9d2f2f664186e4202db9299397f851aea71b36a35e74910b8820e380d441
  [tiff]=638f43d7dea33948d5dee7f39572fc0194d9cc3c74195de9dd26a4388a1f880a
  [openjpeg2]=007e19d772c8b6b22e35379630b06ff3549e49ba719d96453607a36ad7b4de73
  [libwebp]=7bf5a8a28cc69bcfa8cb214f2c3095703c6b73ac5fba4d5480c205331d9494df
)
declare -A RECIPE=(
  [libjpeg-turbo]=1
  [libpng1.6]=1
  [tiff]=1
  [openjpeg2]=1
  [libwebp]=1
  [googletest]=1
)
# Build order: libtiff finds the libjpeg-turbo built before it.
PACKAGES=(libjpeg-turbo libpng1.6 tiff openjpeg2 libwebp googletest)

GOOGLETEST_SRC=/usr/src/googletest

# --- Helpers -----------------------------------------------------------------

SCRIPT_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
REPO_DIR=$(cd "$SCRIPT_DIR/.." && pwd)
CACHE=${LUMORA_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/lumora-deps}
JOBS=${LUMORA_DEPS_JOBS:-$(nproc)}

LOG=
SCRATCH=

note() { printf 'deps-mingw: %s\n' "$*" >&2; }
die() { printf 'deps-mingw: error: %s\n' "$*" >&2; exit 1; }

usage() {
  cat >&2 <<EOF
usage: $0 [--prefix] TRIPLE
  TRIPLE: i686-w64-mingw32 | x86_64-w64-mingw32
Builds the static libraries the Windows build links against and prints their
install prefix as the last line. With --prefix, only prints the prefix.
EOF
  exit 2
}

as_root() {
  if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi
}

# run CMD...: runs a build step with its output going to the log.
run() {
  local start=$SECONDS rc=0
  printf '\n$ %s\n' "$*" >>"$LOG"
  "$@" >>"$LOG" 2>&1 || rc=$?
  printf '[exit %s after %s s]\n' "$rc" "$((SECONDS - start))" >>"$LOG"
  return "$rc"
}

on_exit() {
  local rc=$?
  if [ "$rc" -ne 0 ] && [ -n "$LOG" ] && [ -f "$LOG" ]; then
    {
      printf 'deps-mingw: FAILED (exit %s); full log: %s\n' "$rc" "$LOG"
      printf -- '--- last lines of the log ---\n'
      tail -n 40 "$LOG"
      [ -n "$SCRATCH" ] && printf 'deps-mingw: build tree kept in %s\n' "$SCRATCH"
    } >&2
  fi
}

# upstream_of VERSION: the Debian version without epoch and revision.
upstream_of() {
  local v=$1
  [[ $v == *:* ]] && v=${v#*:}
  printf '%s' "${v%-*}"
}

# --- Toolchain and prefix ----------------------------------------------------

# arch_deb: the target's CPU as Debian's mingw package names spell it.
arch_deb() {
  local a=${TRIPLE%%-*}
  printf '%s' "${a//_/-}"
}

# The prefix is keyed by the target and its compiler, so a compiler upgrade
# gets a fresh prefix instead of mixing objects of two compilers.
toolchain_key() {
  local cxx=$TRIPLE-g++-posix ver hash
  command -v "$cxx" >/dev/null ||
    die "$cxx not found: apt-get install gcc-mingw-w64-$(arch_deb)-posix g++-mingw-w64-$(arch_deb)-posix"
  ver=$("$cxx" -dumpversion)
  hash=$("$cxx" --version | sha256sum | cut -c1-8)
  printf '%s-gcc%s-%s' "$TRIPLE" "$ver" "$hash"
}

googletest_version() {
  dpkg-query -W -f='${Version}' googletest 2>/dev/null || true
}

stamp_of() {
  local pkg=$1 ver
  if [ "$pkg" = googletest ]; then
    ver=$(googletest_version)
    [ -n "$ver" ] || ver=missing
  else
    ver=${PIN[$pkg]}
  fi
  printf '%s/.stamps/%s_%s.r%s' "$PREFIX" "$pkg" "$ver" "${RECIPE[$pkg]}"
}

all_built() {
  local pkg
  for pkg in "${PACKAGES[@]}"; do
    [ -f "$(stamp_of "$pkg")" ] || return 1
  done
}

check_tools() {
  local missing=() tool
  local -A need=(
    [cmake]=cmake [ninja]=ninja-build [nasm]=nasm [dpkg-source]=dpkg-dev
    [apt-get]=apt [patch]=patch [xz]=xz-utils [flock]=util-linux
  )
  for tool in "${!need[@]}"; do
    command -v "$tool" >/dev/null || missing+=("${need[$tool]}")
  done
  command -v "$TRIPLE-gcc-posix" >/dev/null || missing+=("gcc-mingw-w64-$(arch_deb)-posix")
  command -v "$TRIPLE-g++-posix" >/dev/null || missing+=("g++-mingw-w64-$(arch_deb)-posix")
  [ -f "/usr/$TRIPLE/lib/libz.a" ] || missing+=(libz-mingw-w64-dev)
  [ -f "$GOOGLETEST_SRC/CMakeLists.txt" ] || missing+=(googletest)
  if [ ${#missing[@]} -gt 0 ]; then
    die "missing tools; install them with: apt-get install --no-install-recommends" \
      "$(printf '%s\n' "${missing[@]}" | sort -u | tr '\n' ' ')"
  fi
}

# --- Sources -----------------------------------------------------------------

has_deb_src() {
  local f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] && grep -Eq '^[[:space:]]*deb-src[[:space:]]' "$f" && return 0
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && grep -Eiq '^Types:.*[[:space:]]deb-src([[:space:]]|$)' "$f" && return 0
  done
  return 1
}

# deb_src_stanzas: a deb-src twin of every enabled deb822 "deb" stanza.
deb_src_stanzas() {
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk 'BEGIN { RS = ""; FS = "\n" }
      {
        out = ""; isdeb = 0; enabled = 1
        for (i = 1; i <= NF; i++) {
          line = $i
          if (line ~ /^#/) continue
          if (line ~ /^[Tt]ypes:/) {
            if (line ~ /[ \t]deb([ \t]|$)/) isdeb = 1
            line = "Types: deb-src"
          }
          if (line ~ /^[Ee]nabled:[ \t]*[Nn]o/) enabled = 0
          out = out line "\n"
        }
        if (isdeb && enabled) printf "%s\n", out
      }' "$f"
  done
}

# deb_src_lines: the same for one-line sources.list entries.
deb_src_lines() {
  local f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    sed -nE 's/^[[:space:]]*deb([[:space:]])/deb-src\1/p' "$f"
  done
}

APT_UPDATED=0
apt_update_once() {
  [ "$APT_UPDATED" = 1 ] && return 0
  note "apt-get update"
  run as_root apt-get update
  APT_UPDATED=1
}

ensure_deb_src() {
  has_deb_src && return 0
  local stanzas lines
  stanzas=$(deb_src_stanzas)
  lines=$(deb_src_lines)
  [ -n "$stanzas$lines" ] || die "no apt sources found to derive deb-src entries from"
  if [ -n "$stanzas" ]; then
    note "adding deb-src entries: /etc/apt/sources.list.d/lumora-src.sources"
    printf '# Source packages for scripts/deps-mingw.sh.\n%s\n' "$stanzas" |
      as_root tee /etc/apt/sources.list.d/lumora-src.sources >/dev/null
  fi
  if [ -n "$lines" ]; then
    note "adding deb-src entries: /etc/apt/sources.list.d/lumora-src.list"
    printf '# Source packages for scripts/deps-mingw.sh.\n%s\n' "$lines" |
      as_root tee /etc/apt/sources.list.d/lumora-src.list >/dev/null
  fi
  apt_update_once
}

# candidate_versions PKG: the pinned version, then every other revision of the
# same upstream release that apt knows, newest first.
candidate_versions() {
  local pkg=$1 pin=${PIN[$1]} up listed v out=()
  up=$(upstream_of "$pin")
  listed=$(apt-cache showsrc "$pkg" 2>/dev/null |
    awk -v pkg="$pkg" '/^Package: /{ p = $2 } /^Version: /{ if (p == pkg) print $2 }' | sort -u)
  if [ -z "$listed" ] && [ "$APT_UPDATED" = 0 ]; then
    apt_update_once
    listed=$(apt-cache showsrc "$pkg" 2>/dev/null |
      awk -v pkg="$pkg" '/^Package: /{ p = $2 } /^Version: /{ if (p == pkg) print $2 }' | sort -u)
  fi
  for v in $listed; do
    [ "$v" != "$pin" ] && [ "$(upstream_of "$v")" = "$up" ] && out+=("$v")
  done
  printf '%s\n' "$pin"
  [ ${#out[@]} -gt 0 ] && printf '%s\n' "${out[@]}" | sort_versions_desc
  return 0
}

sort_versions_desc() {
  local sorted=() v i j
  while read -r v; do
    sorted+=("$v")
    for ((i = ${#sorted[@]} - 1; i > 0; i--)); do
      j=$((i - 1))
      if dpkg --compare-versions "${sorted[$i]}" gt "${sorted[$j]}"; then
        v=${sorted[$i]}; sorted[i]=${sorted[$j]}; sorted[j]=$v
      fi
    done
  done
  printf '%s\n' "${sorted[@]}"
}

# dsc_path PKG VERSION
dsc_path() {
  local ver=$2
  [[ $ver == *:* ]] && ver=${ver#*:}
  printf '%s/sources/%s/%s_%s.dsc' "$CACHE" "$1" "$1" "$ver"
}

# dsc_complete DSC: every file the .dsc lists is next to it.
dsc_complete() {
  local dsc=$1 dir f
  [ -f "$dsc" ] || return 1
  dir=$(dirname "$dsc")
  while read -r f; do
    [ -f "$dir/$f" ] || return 1
  done < <(dsc_files "$dsc")
}

# dsc_files DSC: the file names listed in a .dsc.
dsc_files() {
  awk '/^Files:/{ on = 1; next } /^[^ ]/{ on = 0 } on && NF == 3 { print $3 }' "$1"
}

# fetch_source PKG: makes sure a .dsc and its files are in the cache and sets
# SRC_DSC and SRC_VERSION.
fetch_source() {
  local pkg=$1 dir=$CACHE/sources/$1 v dsc
  mkdir -p "$dir"
  dsc=$(dsc_path "$pkg" "${PIN[$pkg]}")
  if dsc_complete "$dsc"; then
    SRC_DSC=$dsc SRC_VERSION=${PIN[$pkg]}
    return 0
  fi
  # The subshell prints the version it settled on.
  SRC_VERSION=$(
    # One apt user at a time when both targets are built in parallel.
    exec 8>"$CACHE/locks/apt.lock"
    flock 8
    ensure_deb_src
    for v in $(candidate_versions "$pkg"); do
      dsc=$(dsc_path "$pkg" "$v")
      if ! dsc_complete "$dsc"; then
        note "downloading source $pkg=$v"
        (cd "$dir" && run apt-get source --download-only "$pkg=$v") || true
      fi
      if dsc_complete "$dsc"; then
        printf '%s' "$v"
        exit 0
      fi
      note "  $pkg=$v could not be downloaded; trying the next revision"
    done
    exit 1
  ) || die "no revision of $pkg $(upstream_of "${PIN[$pkg]}") could be downloaded"
  SRC_DSC=$(dsc_path "$pkg" "$SRC_VERSION")
}

# verify_orig PKG DSC: the upstream tarball matches the pinned checksum.
verify_orig() {
  local pkg=$1 dsc=$2 dir orig sum
  dir=$(dirname "$dsc")
  orig=$(dsc_files "$dsc" | awk '/\.orig\.tar\.[a-z0-9]+$/ && !n++')
  [ -n "$orig" ] || die "$dsc lists no .orig tarball"
  sum=$(sha256sum "$dir/$orig" | cut -d' ' -f1)
  if [ "$sum" != "${ORIG_SHA256[$pkg]}" ]; then
    die "$orig: sha256 $sum, expected ${ORIG_SHA256[$pkg]}"
  fi
  printf 'verified %s sha256 %s\n' "$orig" "$sum" >>"$LOG"
}

# unpack PKG: fetches, verifies and unpacks PKG (Debian patches applied) into
# the scratch tree; sets SRC_DIR.
unpack() {
  local pkg=$1
  fetch_source "$pkg"
  verify_orig "$pkg" "$SRC_DSC"
  SRC_DIR=$SCRATCH/src
  run dpkg-source -x "$SRC_DSC" "$SRC_DIR"
}

# --- Building ----------------------------------------------------------------

# cmake_build SRC_DIR [cmake args...]: configure, build and install one package.
cmake_build() {
  local src=$1; shift
  # The install dirs are typed :PATH on purpose: an untyped relative value
  # is made absolute against the working directory by projects that declare
  # it as a PATH cache entry (libjpeg-turbo does).
  run cmake -G Ninja --no-warn-unused-cli -S "$src" -B "$SCRATCH/build" \
    -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
    -DCMAKE_BUILD_TYPE=Release \
    -DBUILD_SHARED_LIBS=OFF \
    -DCMAKE_INSTALL_PREFIX="$PREFIX" \
    -DLUMORA_DEPS_PREFIX="$PREFIX" \
    -DCMAKE_INSTALL_BINDIR:PATH=bin \
    -DCMAKE_INSTALL_LIBDIR:PATH=lib \
    -DCMAKE_INSTALL_INCLUDEDIR:PATH=include \
    "$@"
  run ninja -C "$SCRATCH/build" -j"$JOBS"
  run ninja -C "$SCRATCH/build" install
}

zlib_args() {
  # Point at the static archive: libz-mingw-w64-dev also ships libz.dll.a,
  # which FindZLIB would happily pick.
  printf '%s\n' "-DZLIB_LIBRARY=/usr/$TRIPLE/lib/libz.a" "-DZLIB_INCLUDE_DIR=/usr/$TRIPLE/include"
}

build_libjpeg_turbo() {
  unpack libjpeg-turbo
  # REQUIRE_SIMD turns a missing or unusable nasm into a configure error
  # rather than a silently slow library.
  cmake_build "$SRC_DIR" \
    -DENABLE_SHARED=OFF -DENABLE_STATIC=ON \
    -DWITH_TURBOJPEG=OFF \
    -DWITH_SIMD=ON -DREQUIRE_SIMD=ON \
    -DCMAKE_ASM_NASM_COMPILER="$(command -v nasm)"
  # The nasm-built kernels must be in the archive (i686 symbols carry a '_').
  # No grep -q here: an early exit would fail nm with SIGPIPE under pipefail.
  "$TRIPLE-nm" "$PREFIX/lib/libjpeg.a" 2>/dev/null | grep -E ' T _?jsimd_idct_islow_sse2$' >/dev/null ||
    die "libjpeg-turbo was built without its SIMD code"
}

build_libpng() {
  unpack libpng1.6
  local zlib
  mapfile -t zlib < <(zlib_args)
  cmake_build "$SRC_DIR" \
    -DPNG_SHARED=OFF -DPNG_STATIC=ON \
    -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
    -DSKIP_INSTALL_PROGRAMS=ON -DSKIP_INSTALL_EXECUTABLES=ON \
    "${zlib[@]}"
}

build_tiff() {
  unpack tiff
  local zlib
  mapfile -t zlib < <(zlib_args)
  cmake_build "$SRC_DIR" \
    -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF -Dtiff-docs=OFF \
    -Dtiff-opengl=OFF -Dcxx=OFF \
    -Djpeg=ON -Dold-jpeg=ON -Djpeg12=OFF -Dzlib=ON -Dpixarlog=ON \
    -Dwebp=OFF -Dzstd=OFF -Dlzma=OFF -Djbig=OFF -Dlerc=OFF -Dlibdeflate=OFF \
    -DJPEG_LIBRARY_RELEASE="$PREFIX/lib/libjpeg.a" -DJPEG_INCLUDE_DIR="$PREFIX/include" \
    "${zlib[@]}"
  # libtiff drops a codec silently when it cannot find its library.
  local conf=$PREFIX/include/tiffconf.h
  grep -q '^#define JPEG_SUPPORT 1' "$conf" || die "libtiff was built without JPEG support"
  grep -q '^#define ZIP_SUPPORT 1' "$conf" || die "libtiff was built without deflate support"
}

build_openjpeg() {
  unpack openjpeg2
  cmake_build "$SRC_DIR" \
    -DBUILD_STATIC_LIBS=ON \
    -DBUILD_CODEC=OFF -DBUILD_JPIP=OFF -DBUILD_JAVA=OFF \
    -DBUILD_DOC=OFF -DBUILD_TESTING=OFF
}

build_libwebp() {
  unpack libwebp
  # The libraries only (decoder, demuxer, and the encoder the tests make
  # their pictures with): none of the command-line tools.
  cmake_build "$SRC_DIR" \
    -DWEBP_BUILD_ANIM_UTILS=OFF -DWEBP_BUILD_CWEBP=OFF -DWEBP_BUILD_DWEBP=OFF \
    -DWEBP_BUILD_GIF2WEBP=OFF -DWEBP_BUILD_IMG2WEBP=OFF -DWEBP_BUILD_VWEBP=OFF \
    -DWEBP_BUILD_WEBPINFO=OFF -DWEBP_BUILD_WEBPMUX=OFF -DWEBP_BUILD_EXTRAS=OFF \
    -DWEBP_ENABLE_SIMD=ON
  local l
  for l in webp webpdemux; do
    [ -f "$PREFIX/lib/lib$l.a" ] || die "libwebp did not install lib$l.a"
  done
}

build_googletest() {
  # Debian ships GoogleTest as source; build it with our toolchain.
  cmake_build "$GOOGLETEST_SRC" \
    -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON \
    -Dgtest_disable_pthreads=OFF -Dgtest_build_tests=OFF -Dgmock_build_tests=OFF
  SRC_VERSION=$(googletest_version)
}

# build PKG: builds PKG unless its stamp is present.
build() {
  local pkg=$1 stamp start
  stamp=$(stamp_of "$pkg")
  [ -f "$stamp" ] && return 0
  note "building $pkg for $TRIPLE"
  printf '\n===== %s (%s) =====\n' "$pkg" "$(date -u +%FT%TZ)" >>"$LOG"
  start=$SECONDS
  SCRATCH=$CACHE/scratch/$KEY/$pkg
  rm -rf "$SCRATCH"
  mkdir -p "$SCRATCH"
  # Work from the scratch tree, so nothing can land in the caller's directory.
  cd "$SCRATCH"
  SRC_VERSION=
  case $pkg in
    libjpeg-turbo) build_libjpeg_turbo ;;
    libpng1.6) build_libpng ;;
    tiff) build_tiff ;;
    openjpeg2) build_openjpeg ;;
    libwebp) build_libwebp ;;
    googletest) build_googletest ;;
    *) die "unknown package $pkg" ;;
  esac
  mkdir -p "$(dirname "$stamp")"
  printf 'package=%s\nversion=%s\nrecipe=%s\ntriple=%s\nbuilt=%s\n' \
    "$pkg" "$SRC_VERSION" "${RECIPE[$pkg]}" "$TRIPLE" "$(date -u +%FT%TZ)" >"$stamp"
  cd "$CACHE"
  rm -rf "$SCRATCH"
  SCRATCH=
  note "  $pkg $SRC_VERSION done in $((SECONDS - start)) s"
}

# --- Main --------------------------------------------------------------------

main() {
  local prefix_only=0
  if [ "${1:-}" = --prefix ]; then prefix_only=1; shift; fi
  [ $# -eq 1 ] || usage
  TRIPLE=$1
  case $TRIPLE in
    i686-w64-mingw32) TOOLCHAIN=$REPO_DIR/cmake/toolchain-mingw-i686.cmake ;;
    x86_64-w64-mingw32) TOOLCHAIN=$REPO_DIR/cmake/toolchain-mingw-x86_64.cmake ;;
    *) usage ;;
  esac

  KEY=$(toolchain_key)
  PREFIX=$CACHE/$KEY
  if [ "$prefix_only" = 1 ] || all_built; then
    printf '%s\n' "$PREFIX"
    exit 0
  fi

  check_tools
  [ -f "$TOOLCHAIN" ] || die "missing toolchain file $TOOLCHAIN"
  mkdir -p "$CACHE/locks" "$CACHE/logs" "$PREFIX"
  # One build per prefix at a time; a second caller waits and then finds
  # everything stamped.
  exec 9>"$CACHE/locks/$KEY.lock"
  flock 9

  LOG=$CACHE/logs/$KEY.log
  : >"$LOG"
  trap on_exit EXIT
  note "building into $PREFIX (log: $LOG)"
  # The toolchain file also reads the prefix from the environment, which
  # reaches CMake's try_compile projects too.
  export LUMORA_DEPS_PREFIX=$PREFIX

  local start=$SECONDS pkg
  for pkg in "${PACKAGES[@]}"; do
    build "$pkg"
  done
  rmdir "$CACHE/scratch/$KEY" "$CACHE/scratch" 2>/dev/null || true
  note "all done in $((SECONDS - start)) s"
  printf '%s\n' "$PREFIX"
}

main "$@"
