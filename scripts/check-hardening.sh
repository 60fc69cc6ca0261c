#!/usr/bin/env bash
# Reads the shipped binaries of a build and fails when one lacks a hardening mark that
# cmake/hardening.cmake asks for.
#
# Usage: scripts/check-hardening.sh [BUILD_DIR]   (default build/release)
#   ELF (libconvert.so, blockconv): full RELRO (a GNU_RELRO segment and BIND_NOW), the stack
#     protector (__stack_chk_fail called), the checked C library functions (__*_chk) in the tool;
#     the tool a position-independent executable (type DYN, FLAGS_1 PIE) that needs no
#     libconvert.so (the library is linked in).
#   PE (convert.dll, blockconv.exe, when BUILD_DIR holds the Windows build): DYNAMIC_BASE and
#     NX_COMPAT in DllCharacteristics, and blockconv.exe needs no convert.dll.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}

failures=0
fail() {
  echo "  MISSING: $*"
  failures=$((failures + 1))
}

check_elf() {
  local file=$1 kind=$2 dynamic symbols chk before=$failures
  echo "$file:"
  [ -f "$file" ] || { fail "the file itself"; return; }
  dynamic=$(readelf -dW "$file")
  symbols=$(readelf --dyn-syms -W "$file")
  readelf -lW "$file" | grep -q GNU_RELRO || fail "GNU_RELRO segment (-z relro)"
  grep -qE '\((FLAGS)\).*BIND_NOW|\((FLAGS_1)\).*\bNOW\b' <<<"$dynamic" ||
    fail "BIND_NOW (-z now)"
  grep -qw '__stack_chk_fail' <<<"$symbols" || fail "__stack_chk_fail (-fstack-protector-strong)"
  chk=$(grep -oE '\b__[a-z0-9_]+_chk\b' <<<"$symbols" | grep -v '^__stack_chk' | sort -u | tr '\n' ' ' || true)
  if [ "$kind" = tool ]; then
    [ -n "$chk" ] || fail "checked C library functions __*_chk (-D_FORTIFY_SOURCE)"
    readelf -hW "$file" | grep -qE 'Type: +DYN' || fail "position independence (ELF type DYN, -pie)"
    grep -qE '\(FLAGS_1\).*\bPIE\b' <<<"$dynamic" || fail "FLAGS_1 PIE (-pie)"
    if grep -q 'NEEDED.*libconvert' <<<"$dynamic"; then
      fail "the library linked in (it needs libconvert.so)"
    fi
  fi
  ((failures > before)) && return
  if [ "$kind" = tool ]; then
    echo "  full RELRO, stack protector, PIE, library linked in; checked: $chk"
  else
    echo "  full RELRO, stack protector${chk:+; checked: $chk}"
  fi
}

check_pe() {
  local file=$1 kind=$2 headers flags before=$failures
  echo "$file:"
  [ -f "$file" ] || { fail "the file itself"; return; }
  headers=$(i686-w64-mingw32-objdump -p "$file")
  flags=$(sed -n '/^DllCharacteristics/,/^[A-Z]/p' <<<"$headers" | grep -E '^\s' | tr -s ' \t\n' ' ' || true)
  grep -q DYNAMIC_BASE <<<"$flags" || fail "DYNAMIC_BASE (--dynamicbase)"
  grep -q NX_COMPAT <<<"$flags" || fail "NX_COMPAT (--nxcompat)"
  # An image that may be moved keeps its relocations.
  grep -q '\.reloc' <<<"$headers" || i686-w64-mingw32-objdump -h "$file" | grep -q '\.reloc' ||
    fail "a .reloc section (without it DYNAMIC_BASE moves nothing)"
  if [ "$kind" = tool ] && grep -qi 'DLL Name: convert.dll' <<<"$headers"; then
    fail "the library linked in (it imports convert.dll)"
  fi
  ((failures > before)) && return
  echo "  DllCharacteristics:$flags"
  if [ "$kind" = tool ]; then echo "  the library linked in (no convert.dll import)"; fi
}

if [ -f "$build/src/convert.dll" ]; then
  check_pe "$build/src/convert.dll" library
  check_pe "$build/cli/blockconv.exe" tool
else
  check_elf "$build/src/libconvert.so" library
  check_elf "$build/cli/blockconv" tool
fi

if ((failures)); then
  echo "hardening: $failures mark(s) missing"
  exit 1
fi
echo "hardening: every mark present"
