# Sourced from the root of the source tree by the scripts that run Windows programs under Wine,
# with $work naming their scratch directory: Wine headless and quiet, in a prefix of its own inside
# $work, which goes away with $work when the script exits.
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml='
unset DISPLAY WAYLAND_DISPLAY
cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The MinGW consumer project (tests/consumer) in DIR, found through find_package in the Windows
# install at ROOT and linked through its import library, run under Wine with ROOT's convert.dll
# beside it, each line of its output after LABEL. The build's commands are left in DIR/build.log.
mingw_consumer() {
  local root=$1 dir=$2 label=$3
  cmake -S tests/consumer -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-i686.cmake" -DCMAKE_PREFIX_PATH="$root" \
    -DCMAKE_FIND_ROOT_PATH_MODE_PACKAGE=BOTH >/dev/null
  cmake --build "$dir" -v >"$dir/build.log"
  cp "$root/bin/convert.dll" "$dir/"
  (cd "$dir" && timeout 300 wine ./consumer.exe) | sed "s/^/$label: /"
}
