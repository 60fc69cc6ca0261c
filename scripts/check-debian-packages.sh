#!/usr/bin/env bash
# Builds the Debian packages (the steps of cmake --workflow --preset package, in build/package,
# with CONVERT_BUILD_JOBS jobs, the processor count unless set), runs lintian on them (any error
# fails), checks
# that the shipped binaries are stripped and that their debug information sits in the -dbgsym
# packages under their build-ids, installs the three packages into this machine with dpkg -i,
# and uses them from /usr as a user would: the consumer project (tests/consumer) built through
# find_package and through pkg-config, and once with a plain cc and pkg-config, each run with no
# LD_LIBRARY_PATH; blockconv --version, its manual page (man -w) and the example remap file its
# help names. Then it purges the packages and checks that every file they installed is gone.
# The packages are purged and the temporary files removed on every way out, a failed step
# included.
#
# It installs into /usr, so it refuses to run where any of the three packages is installed
# already, or where an earlier install left the library's files under /usr: those are not its
# own to replace or remove. Run as root (or with sudo available).
#
# Usage: scripts/check-debian-packages.sh
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
. scripts/project-facts.sh
build=build/package
packages=(libconvert0 libconvert-dev blockconv)

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}
step() { printf '\n-- %s\n' "$*"; }
fail() {
  echo "FAILED: $*" >&2
  exit 1
}

for package in "${packages[@]}"; do
  if installed "$package"; then
    fail "$package is installed already, not by this check; remove it first (dpkg --purge $package)"
  fi
done
shopt -s nullglob
leftovers=(/usr/include/convert /usr/lib/libconvert.so* /usr/lib/*/libconvert.so* /usr/bin/blockconv
  /usr/lib/*/pkgconfig/convert.pc /usr/lib/pkgconfig/convert.pc)
shopt -u nullglob
for path in "${leftovers[@]}"; do
  if [ -e "$path" ]; then
    fail "$path exists and belongs to no package of this check; remove it first"
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/convert-debian.XXXXXX")
ours=()
cleanup() {
  local status=$?
  if ((${#ours[@]})); then
    echo "-- purging ${ours[*]}"
    "${sudo_cmd[@]}" dpkg --purge "${ours[@]}" >/dev/null || status=1
  fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

step "building the packages (the package preset's workflow, with ${CONVERT_BUILD_JOBS:-$(nproc)} jobs)"
rm -f "$build"/*.deb "$build"/*.ddeb
{ cmake --preset package && cmake --build --preset package -j "${CONVERT_BUILD_JOBS:-$(nproc)}" &&
  cpack --preset package; } >"$work/package.log" 2>&1 || {
  tail -n 40 "$work/package.log"
  fail "the package build"
}
debs=()
for package in "${packages[@]}"; do
  deb=$(echo "$build/${package}"_*.deb)
  [ -f "$deb" ] || fail "no package $package in $build"
  debs+=("$deb")
done
for deb in "${debs[@]}"; do
  echo "$(basename "$deb"):"
  dpkg-deb -f "$deb" Depends Section | sed 's/^/    /'
  dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print "    " $6, $7, $8 }'
done

step "lintian (errors fail; warnings, notes and the package's overrides are shown)"
lint=0
lintian --fail-on error --display-info --show-overrides "${debs[@]}" >"$work/lintian.log" 2>&1 || lint=$?
grep -v '^running with root privileges' "$work/lintian.log" | sed 's/^/    /' || true
((lint == 0)) || fail "lintian reports errors"

step "stripped binaries, their debug information in the -dbgsym packages"
for pair in libconvert0:src/libconvert.so.0 blockconv:cli/blockconv; do
  package=${pair%%:*}
  built=$(readlink -f "$build/${pair#*:}")
  dpkg-deb -x "$build/${package}"_*.deb "$work/$package"
  dpkg-deb -x "$build/${package}"-dbgsym_*.ddeb "$work/$package-dbgsym"
  shipped=$(find "$work/$package/usr" -type f -name "$(basename "$built")" \
    \( -path '*/bin/*' -o -path '*/lib/*' \))
  [ -n "$shipped" ] || fail "$package ships no $(basename "$built")"
  ! readelf -SW "$shipped" | grep -qE '\.debug_|\.symtab' || fail "$shipped is not stripped"
  id=$(readelf -nW "$shipped" | sed -n 's/.*Build ID: //p')
  debug=$work/$package-dbgsym/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug
  # (readelf complains of the debug file's empty program interpreter, which it keeps no copy of)
  if [ ! -f "$debug" ] || ! readelf -SW "$debug" 2>/dev/null | grep -q '\.debug_info'; then
    fail "$package-dbgsym lacks the debug information of build-id $id"
  fi
  printf '    %-12s %9d bytes built, %9d shipped, %9d in %s-dbgsym\n' "$(basename "$built")" \
    "$(stat -c %s "$built")" "$(stat -c %s "$shipped")" "$(stat -c %s "$debug")" "$package"
done

step "dpkg -i ${packages[*]}"
ours=("${packages[@]}")
"${sudo_cmd[@]}" dpkg -i "${debs[@]}" >/dev/null || fail "dpkg -i"
for package in "${packages[@]}"; do
  installed "$package" || fail "$package did not install"
  dpkg-query -L "$package" >"$work/$package.files"
done
ldconfig -p | grep -q 'libconvert\.so\.0 ' || fail "the loader's cache lacks libconvert.so.0"

step "the consumer, from /usr, with no LD_LIBRARY_PATH"
unset LD_LIBRARY_PATH PKG_CONFIG_PATH CMAKE_PREFIX_PATH
consumer=$source_dir/tests/consumer
for way in find_package pkg-config; do
  { cmake -S "$consumer" -B "$work/$way" -G Ninja -DCONVERT_FIND_WITH=$way &&
    cmake --build "$work/$way"; } >"$work/$way.log" 2>&1 || {
    cat "$work/$way.log"
    fail "the consumer does not build through $way"
  }
  (cd "$work" && "$work/$way/consumer") || fail "the consumer built through $way"
done
# The plain way, a compiler and pkg-config: no rpath, the loader finds the library in its cache.
flags=$(pkg-config --cflags --libs convert) || fail "pkg-config finds no convert"
# shellcheck disable=SC2086 # the flags are words
cc -o "$work/plain" "$consumer/main.c" $flags || fail "the consumer does not build with cc"
! readelf -dW "$work/plain" | grep -qE 'RPATH|RUNPATH' || fail "the plain consumer has an rpath"
(cd "$work" && "$work/plain") || fail "the consumer built with cc and pkg-config"

step "the tool from /usr"
said=$(/usr/bin/blockconv --version) || fail "blockconv --version"
echo "    $said"
grep -qF "$version" <<<"$said" ||
  fail "blockconv --version does not give the project's version"
page=$(man -w blockconv) || fail "man -w finds no manual page of blockconv"
echo "    man -w blockconv: $page"
[ "$page" = /usr/share/man/man1/blockconv.1.gz ] || fail "the manual page is not where it belongs"
[ -f /usr/share/bash-completion/completions/blockconv ] || fail "no bash completion"
/usr/bin/blockconv upgrade --help | grep -qF '(/usr/share/doc/blockconv/examples/tm_data.c)' ||
  fail "the tool's help does not name the installed example remap file"

step "dpkg --purge ${packages[*]}"
"${sudo_cmd[@]}" dpkg --purge "${packages[@]}" >/dev/null || fail "dpkg --purge"
ours=()
for package in "${packages[@]}"; do
  ! installed "$package" || fail "$package is still installed"
  while read -r path; do
    if [ -e "$path" ] && [ ! -d "$path" ] || [ -L "$path" ]; then
      fail "$path is left after the purge of $package"
    fi
  done <"$work/$package.files"
done
if [ -d /usr/share/doc/blockconv ] || [ -d /usr/include/convert ]; then
  fail "directories left behind"
fi
! ldconfig -p | grep -q 'libconvert\.so\.0 ' || fail "the loader's cache still lists libconvert.so.0"
echo "the Debian packages build, pass lintian, install, work from /usr and purge cleanly"
