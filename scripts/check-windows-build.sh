#!/usr/bin/env bash
# Cross-builds convert.dll and blockconv.exe for 32-bit Windows and checks the DLL's export table:
# exactly the library's functions, under their plain names, at their fixed ordinals; then the
# hardening marks of both (scripts/check-hardening.sh); then what both carry besides their code:
# the version resource, read back from the built files (scripts/read-version-resource.py) and
# compared with the project's version and the license's holder, and their debug information split
# off into a .debug file that the stripped binary names by its debug link.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v wrestool >/dev/null || ! command -v i686-w64-mingw32-g++-posix >/dev/null; then
  scripts/install-deps.sh
fi
cmake --preset windows-x86 >/dev/null
cmake --build --preset windows-x86
. scripts/project-facts.sh

# The export list as "ordinal name".
expected=$(awk -F: '{ print $2, $1 }' <<<"$exports" | sort -n)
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
# The symbol table went with the debug information into convert.dll.debug.
cmake -DNM=i686-w64-mingw32-nm -DLIBRARY=build/windows-x86/src/convert.dll.debug \
  -P tests/check_no_seam.cmake
scripts/check-hardening.sh build/windows-x86

fail() {
  echo "$1: $2"
  exit 1
}
copyright=$(grep -m 1 '^Copyright (c) [0-9]* ' LICENSE)
holder=${copyright#Copyright (c) * }
[ -n "$version" ] && [ -n "$holder" ] || fail CMakeLists.txt "no project version or LICENSE holder"
scratch=$(mktemp -d "${TMPDIR:-/tmp}/convert-windows-build.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
for file in build/windows-x86/src/convert.dll build/windows-x86/cli/blockconv.exe; do
  name=${file##*/}
  resource=$(scripts/read-version-resource.py "$file") || fail "$name" "no version resource"
  expected="FILEVERSION $version.0
PRODUCTVERSION $version.0
CompanyName $holder
FileVersion $version
InternalName ${name%.*}
LegalCopyright $copyright
OriginalFilename $name
ProductName convert
ProductVersion $version"
  missing=$(grep -vxFf <(echo "$resource") <<<"$expected" || true)
  [ -z "$missing" ] || fail "$name" "the version resource lacks or differs in:
$missing
it reads:
$resource"
  grep -q '^FileDescription .' <<<"$resource" || fail "$name" "the version resource has no description"
  echo "$name: version resource"
  sed 's/^/  /' <<<"$resource"

  sections=$(i686-w64-mingw32-objdump -h "$file")
  ! grep -q ' \.debug_' <<<"$sections" || fail "$name" "carries debug sections"
  i686-w64-mingw32-nm "$file" 2>&1 | grep -q ': no symbols$' || fail "$name" "has a symbol table"
  [ -f "$file.debug" ] || fail "$name" "no $name.debug beside it"
  # The debug link: the name of the .debug file, a NUL, padding and its CRC.
  i686-w64-mingw32-objcopy --dump-section .gnu_debuglink="$scratch/link" "$file" "$scratch/copy" ||
    fail "$name" "no debug link"
  [ "$(tr '\0' '\n' <"$scratch/link" | head -n 1)" = "$name.debug" ] ||
    fail "$name" "its debug link does not name $name.debug"
  grep -q ' \.debug_info ' < <(i686-w64-mingw32-objdump -h "$file.debug") ||
    fail "$name.debug" "holds no debug information"
  echo "$name: stripped, $(stat -c %s "$file") bytes; $name.debug $(stat -c %s "$file.debug") bytes"
done
