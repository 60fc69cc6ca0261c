#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for SECONDS (default 10) from a fresh seed
# corpus. Usage: scripts/fuzz.sh [SECONDS] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-10}
shift || true
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
build/fuzz/fuzz/fuzz_make_seeds "$corpus"
targets=("$@")
if ((${#targets[@]} == 0)); then
  for binary in build/fuzz/fuzz/fuzz_*; do
    name=${binary##*/fuzz_}
    [ "$name" = make_seeds ] || targets+=("$name")
  done
fi
for target in "${targets[@]}"; do
  mkdir -p "$corpus/$target"
  echo "== $target"
  if ! build/fuzz/fuzz/fuzz_"$target" -max_total_time="$seconds" "$corpus/$target" >"$corpus/log" 2>&1; then
    tail -n 40 "$corpus/log"
    echo "fuzz target $target failed"
    exit 1
  fi
  grep -E 'DONE' "$corpus/log" || true
done
