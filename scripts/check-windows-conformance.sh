#!/usr/bin/env bash
# Runs convert.dll under Wine, the Windows loader at hand:
# - the conformance host loads it with LoadLibrary, checks every function by name and by ordinal,
#   then replays the scenarios that the Linux build of the library recorded, checking the stack
#   pointer after every call and comparing every result and every file left behind byte for byte;
# - the code-page host gives the DLL names outside ASCII in the ANSI code pages 1252, 1251 and
#   932, each under Wine in a locale of that code page (made here when the machine lacks it):
#   same-file refusals, conversions between such names, set_remap_dir on such a directory;
# - the Windows install (DLL, import library, module-definition file) is made in a temporary
#   prefix, and the consumer project, found through find_package and linked through the import
#   library, runs one call;
# - blockconv.exe, which has the library linked in, runs from a directory without convert.dll.
# Builds what it needs (the release and windows-x86 presets); installs Wine when it is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v wine >/dev/null || ! dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q "ok installed"; then
  scripts/install-deps.sh
fi

cmake --preset release >/dev/null
cmake --build --preset release --target convert convert_record_scenarios
cmake --preset windows-x86 >/dev/null
cmake --build --preset windows-x86

work=$(mktemp -d "${TMPDIR:-/tmp}/convert-wine.XXXXXX")
. scripts/wine-scratch.sh

build/release/tests/convert_record_scenarios build/release/src/libconvert.so tests/data/golden \
  "$work/data"
cp build/windows-x86/src/convert.dll "$work/data/"
timeout 300 wineboot -i >/dev/null 2>&1 || true
host=$PWD/build/windows-x86/tests/windows/convert_windows_host.exe
(cd "$work/data" && timeout 600 wine "$host" convert.dll .)

# The comparison can fail: one byte changed in one recorded result must be reported.
negative=$work/negative
mkdir -p "$negative/inputs" "$negative/files"
grep -P '^p0_f92\t' "$work/data/manifest.tsv" >"$negative/manifest.tsv"
cp -R "$work/data/inputs/p0_f92" "$negative/inputs/"
cp -R "$work/data/files/p0_f92" "$negative/files/"
printf '\x5a' | dd of="$negative/files/p0_f92/out.blk" bs=1 seek=1000 conv=notrunc status=none
if (cd "$negative" && timeout 300 wine "$host" ../data/convert.dll .) >"$negative/log" 2>&1 ||
  ! grep -q 'p0_f92: out.blk differs' "$negative/log"; then
  echo "the host did not report a changed byte:"
  cat "$negative/log"
  exit 1
fi
echo "convert.dll: a changed byte in a recorded result is reported"

# blockconv.exe has the library linked in: it runs from a directory without convert.dll.
mkdir -p "$work/tool"
cp build/windows-x86/cli/blockconv.exe examples/original.blk "$work/tool/"
if ! (cd "$work/tool" && timeout 300 wine ./blockconv.exe identify original.blk) >"$work/tool/log" 2>&1; then
  echo "blockconv.exe did not run without convert.dll:"
  cat "$work/tool/log"
  exit 1
fi
echo "blockconv.exe: runs without convert.dll"

# Wine takes the process's ANSI code page from the locale.
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
code_pages=(1252:en_US 1251:ru_RU 932:ja_JP)
for entry in "${code_pages[@]}"; do
  locale=${entry#*:}
  if ! locale -a 2>/dev/null | grep -ix "$locale.utf-\?8" >/dev/null; then
    "${sudo_cmd[@]}" localedef -i "$locale" -f UTF-8 "$locale.UTF-8"
  fi
done
names=$work/names
mkdir -p "$names"
cp "$work/data/inputs/p0_f40_31/in.blk" "$names/f31.blk"
cp "$work/data/inputs/p0_c30/in.blk" "$names/c30.blk"
cp "$work/data/inputs/p0_c30/tm_data.c" "$names/tm_data.c"
cp build/windows-x86/src/convert.dll "$names/"
code_page_host=$PWD/build/windows-x86/tests/windows/convert_code_page_host.exe
for entry in "${code_pages[@]}"; do
  (cd "$names" && LC_ALL=${entry#*:}.UTF-8 timeout 300 wine "$code_page_host" convert.dll "${entry%%:*}" .)
done

cmake --install build/windows-x86 --prefix "$work/install" >/dev/null
for file in bin/convert.dll lib/libconvert.dll.a lib/convert.def include/convert/convert.h; do
  [ -f "$work/install/$file" ] || { echo "the Windows install lacks $file"; exit 1; }
done
mingw_consumer "$work/install" "$work/consumer" "import library"
