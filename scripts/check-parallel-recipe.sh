#!/usr/bin/env bash
# Runs the README's GNU parallel recipe as it stands there, on a small tree with this machine as
# the only login (a machines.txt of ":"), and checks its record: every file converted once and
# kept at its path in the tree, each output a block file of layout 9.2, the calls' summaries
# adding up, every job of the job log done. Shares of 8 files in place of 500, so that the tree
# of 20 files takes three calls.
# Usage: scripts/check-parallel-recipe.sh [BUILD_DIR]   (default build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build/release}" && pwd)
blockconv=$build/cli/blockconv
[ -x "$blockconv" ] || { echo "no $blockconv: build first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The recipe's own names, made to lie in the work directory: /archive, /converted.
# Two directories hold the same ten names: each file must keep its place in the tree.
mkdir -p "$work/archive/site1" "$work/archive/site2" "$work/converted"
cp examples/tm_data.c "$work/archive/tm_data.c"
for i in $(seq -w 1 10); do
  cp examples/original.blk "$work/archive/site1/a$i.blk"
  cp examples/original.blk "$work/archive/site2/a$i.blk"
done
echo : > "$work/machines.txt"

# The recipe: the block after "With GNU parallel" in the README.
recipe=$(sed -n '/With GNU parallel/,/^```$/p' README.md | sed '1,/^```sh$/d;/^```$/d')
[ -n "$recipe" ] || { echo "README.md: no GNU parallel recipe found" >&2; exit 1; }
recipe=${recipe//\/archive/$work/archive}
recipe=${recipe//\/converted/$work/converted}
recipe=${recipe//-N 500/-N 8}
echo "$recipe"
(cd "$work" && PATH="$build/cli:$PATH" bash -euo pipefail -c "$recipe")

status=0
fail() { echo "parallel recipe: $*" >&2; status=1; }
files=$(wc -l < "$work/files.txt")
[ "$files" -eq 20 ] || fail "files.txt lists $files files, not 20"
record=$work/record.jsonl
# A line per file, then each call's summary.
lines=$(grep -vc '"status":"summary"' "$record" || true)
[ "$lines" -eq "$files" ] || fail "record.jsonl: $lines lines of files, not $files"
ok=$(grep -c '"status":"converted"' "$record" || true)
[ "$ok" -eq "$files" ] || fail "record.jsonl: $ok files converted of $files"
summed=$(grep '"status":"summary"' "$record" |
  sed 's/.*"converted":\([0-9]*\).*/\1/' | awk '{ sum += $1 } END { print sum + 0 }')
[ "$summed" -eq "$files" ] || fail "record.jsonl: the summaries count $summed converted, not $files"
while read -r file; do
  grep -qF "\"input\":\"$file\"" "$record" || fail "$file: not in the record"
  out=$work/converted/${file#./}
  "$blockconv" identify "$out" | grep -q ": 9.2 (format 0x92)" || fail "$out: not of layout 9.2"
done < "$work/files.txt"
# The job log: a header and one line per call, each with exit value 0 (its seventh column).
jobs=$(awk -F'\t' 'NR > 1' "$work/jobs.log" | wc -l)
[ "$jobs" -eq 3 ] || fail "jobs.log: $jobs calls, not 3"
awk -F'\t' 'NR > 1 && $7 != 0 { bad = 1 } END { exit bad }' "$work/jobs.log" ||
  fail "jobs.log: a call failed"
[ "$status" -eq 0 ] && echo "parallel recipe: $files files in $jobs calls, every one converted to 9.2 at its path"
exit "$status"
