#!/usr/bin/env bash
# Cross-builds convert.dll and blockconv.exe for 32-bit Windows and checks the DLL's export table:
# exactly the library's functions, under their plain names, at their fixed ordinals; then the
# hardening marks of both (scripts/check-hardening.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v i686-w64-mingw32-g++-posix >/dev/null; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update
  "${sudo_cmd[@]}" apt-get install -y --no-install-recommends g++-mingw-w64-i686
fi
cmake --preset windows-x86 >/dev/null
cmake --build --preset windows-x86

# name:ordinal:arguments, as src/CMakeLists.txt lists them.
expected=$(sed -n '/^set(CONVERT_EXPORTS/,/^)/p' src/CMakeLists.txt | grep -oE '^  [a-z0-9_]+:[0-9]+' |
  awk -F: '{ gsub(/ /, "", $1); print $2, $1 }' | sort -n)
# The export table as "ordinal name": the objdump index plus the ordinal base of 1.
actual=$(i686-w64-mingw32-objdump -p build/windows-x86/src/convert.dll |
  sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | grep -oE '\[ *[0-9]+\] [A-Za-z0-9_@]+' |
  tr -d '[]' | awk '{ print $1 + 1, $2 }' | sort -n)
if [ "$expected" != "$actual" ]; then
  echo "convert.dll exports differ from the export list:"
  diff <(echo "$expected") <(echo "$actual") || true
  exit 1
fi
echo "convert.dll: $(echo "$actual" | wc -l) exports, plain names at their ordinals"
cmake -DNM=i686-w64-mingw32-nm -DLIBRARY=build/windows-x86/src/convert.dll -P tests/check_no_seam.cmake
scripts/check-hardening.sh build/windows-x86
