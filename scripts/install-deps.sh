#!/usr/bin/env bash
# Installs the Debian packages that the build and .ci/run need, each only when the machine lacks
# it; does nothing on a machine that has them all. Run as root or with sudo available.
# With --build, only what the release build and its tests need (the README's two commands); with
# no argument, everything .ci/run uses.
#   build and tests   cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev
#   benchmarks        libbenchmark-dev; hyperfine for scripts/bench-route.sh (not with --build)
#   the tool          libcli11-dev nlohmann-json3-dev
#   the tool's tests  man-db (man -l renders its manual page), bsdutils (script gives it a
#                     terminal)
#   fuzz targets      clang and its libFuzzer runtime (libclang-rt-N-dev, a package that
#                     --no-install-recommends would otherwise skip)
#   Windows build     g++-mingw-w64-i686, and Wine with its 32-bit part to run convert.dll,
#                     locales for the locales of the ANSI code pages it is run in
#   Windows package   icoutils (wrestool reads the version resource back), llvm (llvm-dlltool
#                     makes convert.lib), lld (lld-link links the MSVC-ABI consumer), unzip
#   house style       clang-format and clang-tidy (scripts/check-format.sh, check-tidy.sh)
#   README recipes    parallel (GNU parallel, for the batch recipe that .ci/run runs)
#   Debian packages   lintian, and for CPack dpkg-dev (dpkg-shlibdeps) and file
#                     (scripts/check-debian-packages.sh)
set -euo pipefail

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
updated=0

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

# Installs the packages among "$@" that are missing, without the ones they merely recommend
# unless the first argument is --with-recommends.
install_missing() {
  local missing=() package recommends=(--no-install-recommends)
  if [ "$1" = --with-recommends ]; then
    recommends=()
    shift
  fi
  for package in "$@"; do installed "$package" || missing+=("$package"); done
  ((${#missing[@]})) || return 0
  if ((!updated)); then
    "${sudo_cmd[@]}" apt-get update
    updated=1
  fi
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y "${recommends[@]}" "${missing[@]}"
}

install_missing cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev \
  libcli11-dev nlohmann-json3-dev man-db bsdutils
[ "${1:-}" = --build ] && exit 0

install_missing clang clang-format clang-tidy g++-mingw-w64-i686 locales parallel hyperfine
install_missing icoutils llvm lld unzip lintian dpkg-dev file

# The libFuzzer runtime of the clang that is installed.
clang_major=$(clang --version | sed -n 's/.*clang version \([0-9]*\).*/\1/p' | head -n 1)
install_missing "libclang-rt-${clang_major}-dev"

# Wine runs the 32-bit convert.dll through its i386 part.
if ! installed wine || ! installed wine32:i386; then
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    "${sudo_cmd[@]}" dpkg --add-architecture i386
    updated=0
  fi
  # As Wine is usually installed, recommended packages included.
  install_missing --with-recommends wine wine32:i386
fi
