#!/usr/bin/env bash
# Runs clang-tidy with the checks of .clang-tidy over every source of the native build (src/,
# cli/, tests/, bench/, fuzz/) and fails on any finding. It reads the compile commands of a
# configured build directory (default build/release; every preset writes them), so the build's
# own flags and generated headers are used. The Windows-only sources are not in that build and
# are not checked here.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/release}
if [ ! -f "$build/compile_commands.json" ]; then
  echo "check-tidy: no $build/compile_commands.json; configure with a preset first" >&2
  exit 2
fi
report=$(mktemp)
trap 'rm -f "$report"' EXIT
# GCC's warning options that clang does not know are not findings.
status=0
run-clang-tidy -p "$build" -j "$(nproc)" -quiet -extra-arg=-Wno-unknown-warning-option \
  "$PWD/(src|cli|tests|bench|fuzz)/" >"$report" 2>&1 || status=$?
findings=$(sed 's/\x1b\[[0-9;]*m//g' "$report" | grep -E ': (warning|error): ' | sort -u || true)
if [ -n "$findings" ]; then
  printf '%s\n' "$findings" >&2
  echo "check-tidy: $(wc -l <<<"$findings") findings" >&2
  exit 1
fi
if ((status)); then
  cat "$report" >&2
  echo "check-tidy: clang-tidy failed ($status) without a finding" >&2
  exit 1
fi
echo "check-tidy: $(grep -c '"file"' "$build/compile_commands.json") sources clean"
