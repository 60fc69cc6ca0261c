#!/usr/bin/env bash
# Times `blockconv upgrade --output-dir` on N files of format 3.0 (default 1000, made from the
# example original) against the library's own eleven steps on the same files, then the batch
# with 1, 2, 4, ... workers up to the number of cores. Needs the release build.
set -euo pipefail
cd "$(dirname "$0")/.."
files=${1:-1000}
build=build/release
tool=$build/cli/blockconv
work=$(mktemp -d "${TMPDIR:-/tmp}/batch-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
"$tool" upgrade --to 3.0 --remap examples/tm_data.c examples/original.blk "$work/f30.blk" >/dev/null
mkdir "$work/in" "$work/ref"
for i in $(seq 1 "$files"); do
  cp "$work/f30.blk" "$work/in/f$i.blk"
  cp "$work/f30.blk" "$work/ref/f$i.blk"
done
"$build/bench/chain_steps" "$work/ref"
cores=$(nproc)
for jobs in 1 2 4 8 16 32; do
  [ "$jobs" -le "$cores" ] || jobs=$cores
  rm -rf "$work/out" && mkdir "$work/out"
  echo -n "blockconv -j $jobs: "
  (cd "$work" && "$OLDPWD/$tool" upgrade --output-dir out -j "$jobs" in/*.blk | tail -1)
  [ "$jobs" -lt "$cores" ] || break
done
