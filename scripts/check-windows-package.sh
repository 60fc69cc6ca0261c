#!/usr/bin/env bash
# The Windows package as a host developer gets it, from the cross build (the windows-x86 preset):
# - convert.dll, blockconv.exe and convert.lib are reproducible: a second build of the same
#   sources in another directory gives the same bytes;
# - the install and the ZIP that CPack makes (cmake/package_windows.cmake) hold exactly the
#   expected files;
# - from the installed tree, and again from the unpacked ZIP: a program built for the MSVC ABI
#   (clang --target=i686-pc-windows-msvc), linked by lld-link with its defaults (SafeSEH
#   included) against the header and convert.lib, imports every function by name and runs under
#   Wine with the DLL beside it; the same program linked through an import library made from
#   convert.def by ordinal imports them by ordinal alone and runs too;
# - from the unpacked ZIP: the MinGW consumer project, found through find_package and linked
#   through libconvert.dll.a, runs.
# Builds what it needs; installs what the machine lacks (scripts/install-deps.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

for tool in wine wrestool llvm-dlltool lld-link clang unzip; do
  command -v "$tool" >/dev/null || { scripts/install-deps.sh && break; }
done
cmake --preset windows-x86 >/dev/null
cmake --build --preset windows-x86
build=$PWD/build/windows-x86
. scripts/project-facts.sh

work=$(mktemp -d "${TMPDIR:-/tmp}/convert-windows-package.XXXXXX")
. scripts/wine-scratch.sh
fail() {
  echo "$1"
  exit 1
}
# Wine's prefix is made while the second build runs.
(timeout 300 wineboot -i >/dev/null 2>&1 || true) &
booting=$!

# Reproducible: the same sources built again in another directory (another path, another
# length) give the same DLL, tool and MSVC import library.
cmake --preset windows-x86 -B "$work/build-again" -DCONVERT_BUILD_WINDOWS_HOST=OFF >/dev/null
cmake --build "$work/build-again" --target convert blockconv convert_msvc_import_library >/dev/null
for file in src/convert.dll cli/blockconv.exe src/convert.lib; do
  cmp "$build/$file" "$work/build-again/$file" ||
    fail "${file#*/} differs between two builds of the same sources"
  echo "${file#*/}: two builds give the same $(stat -c %s "$build/$file") bytes"
done
wait "$booting"

# The files of the package, relative to its root: an install and the ZIP hold exactly these.
expected=$(sort <<EOF
bin/blockconv.exe
bin/convert.dll
include/convert/convert.h
lib/cmake/convert/convertConfig.cmake
lib/cmake/convert/convertConfigVersion.cmake
lib/cmake/convert/convertTargets-release.cmake
lib/cmake/convert/convertTargets.cmake
lib/convert.def
lib/convert.lib
lib/libconvert.dll.a
lib/pkgconfig/convert.pc
share/doc/convert/LICENSE
share/doc/convert/README.md
share/doc/convert/examples/tm_data.c
EOF
)
check_files() {
  local listing=$1 what=$2
  if [ "$listing" != "$expected" ]; then
    echo "$what differs from the expected files (< expected, > found):"
    diff <(echo "$expected") <(echo "$listing") || true
    exit 1
  fi
}

# The import library by ordinal, made from convert.def in ROOT: every name marked NONAME, so the
# program that links it names no function in its imports.
ordinal_import_library() {
  local root=$1 out=$2
  sed -E 's/^( +[A-Za-z0-9_]+@[0-9]+ +@[0-9]+) *$/\1 NONAME/' "$root/lib/convert.def" >"$out.def"
  llvm-dlltool -m i386 -k -d "$out.def" -D convert.dll -l "$out"
}

# What the program FILE imports from convert.dll: with "names", the names it imports by name;
# with "ordinals", the ordinals it imports by ordinal alone. One a line, sorted.
convert_imports() {
  i686-w64-mingw32-objdump -p "$1" | sed -n '/DLL Name: convert.dll/,/^$/p' |
    awk -v kind="$2" '$1 ~ /^[0-9a-f]+$/ && NF == 3 {
           if ($3 == "<none>") { if (kind == "ordinals") print $2 } else if (kind == "names") print $3
         }' | sort
}

kernel32=$work/kernel32.lib
llvm-dlltool -m i386 -k -d tests/windows/msvc_kernel32.def -l "$kernel32"
# The names and the ordinals of the export list, sorted.
names=$(cut -d: -f1 <<<"$exports" | sort)
ordinals=$(cut -d: -f2 <<<"$exports" | sort)

# The MSVC-ABI consumer built against the header and the import libraries in ROOT and run with
# its DLL, once linked by name and once by ordinal.
msvc_consumers() {
  local root=$1 what=$2 dir=$work/msvc-$2
  mkdir -p "$dir"
  clang --target=i686-pc-windows-msvc -ffreestanding -O2 -Wall -Wextra -Werror \
    -I "$root/include" -c tests/windows/msvc_consumer.c -o "$dir/consumer.obj"
  ordinal_import_library "$root" "$dir/convert-ordinals.lib"
  local link=(lld-link /entry:consumerStart /subsystem:console /nodefaultlib "$dir/consumer.obj"
    "$kernel32")
  "${link[@]}" "$root/lib/convert.lib" /out:"$dir/by-name.exe"
  "${link[@]}" "$dir/convert-ordinals.lib" /out:"$dir/by-ordinal.exe"
  [ "$(convert_imports "$dir/by-name.exe" names)" = "$names" ] &&
    [ -z "$(convert_imports "$dir/by-name.exe" ordinals)" ] ||
    fail "$what: the program linked with convert.lib does not import every function by name"
  [ "$(convert_imports "$dir/by-ordinal.exe" ordinals)" = "$ordinals" ] &&
    [ -z "$(convert_imports "$dir/by-ordinal.exe" names)" ] ||
    fail "$what: the program linked by ordinal does not import every function by ordinal alone"
  cp "$root/bin/convert.dll" "$dir/"
  local program
  for program in by-name by-ordinal; do
    (cd "$dir" && timeout 300 wine "./$program.exe") | sed "s/^/$what, $program: /" ||
      fail "$what: the MSVC-ABI consumer linked $program failed"
  done
}

cmake --install "$build" --prefix "$work/install" >/dev/null
check_files "$(cd "$work/install" && find . -type f | sed 's|^\./||' | sort)" "the install"
msvc_consumers "$work/install" install

cpack --config "$build/CPackConfig.cmake" -B "$work/package" >/dev/null
zip=$work/package/convert-$version-win32.zip
[ -f "$zip" ] || fail "cpack made no convert-$version-win32.zip"
echo "convert-$version-win32.zip: $(stat -c %s "$zip") bytes"
unzip -l "$zip" | sed 's/^/  /'
check_files "$(unzip -Z1 "$zip" | grep -v '/$' | sed "s|^convert-$version-win32/||" | sort)" \
  "the ZIP"
unzip -q "$zip" -d "$work/unpacked"
unpacked=$work/unpacked/convert-$version-win32
# The ZIP carries the binaries as the build left them, stripped and stamped with no time.
for pair in src/convert.dll:bin/convert.dll cli/blockconv.exe:bin/blockconv.exe \
  src/convert.lib:lib/convert.lib; do
  cmp "$build/${pair%%:*}" "$unpacked/${pair#*:}" || fail "the ZIP's ${pair#*:} is not the one built"
done
msvc_consumers "$unpacked" zip

# A MinGW project finds the unpacked package through find_package and links libconvert.dll.a.
mingw_consumer "$unpacked" "$work/mingw-consumer" "zip, MinGW"
grep -qF "$unpacked/lib/libconvert.dll.a" "$work/mingw-consumer/build.log" ||
  fail "the MinGW consumer was not linked with the unpacked libconvert.dll.a"
