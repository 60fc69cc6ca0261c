# Sourced by the scripts that run Windows programs under Wine, with $work naming their scratch
# directory: Wine headless and quiet, in a prefix of its own inside $work, which goes away with
# $work when the script exits.
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml='
unset DISPLAY WAYLAND_DISPLAY
cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
