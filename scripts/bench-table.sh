#!/usr/bin/env bash
# Prints the ratio table of the library's steps against plain copies of the same sizes:
#   scripts/bench-table.sh [BUILD_DIR] [REPETITIONS]
# BUILD_DIR defaults to build/release (configured and built when its benchmark binary is
# missing). Each step is measured REPETITIONS times (default 5); the table shows the median of
# the repetitions' median ratios, and per call the bytes read from files and the file operations;
# "floor" is the ratio over the step's own floor for a step that also writes a work file or reads a
# further file (the same copy writing or reading that file as well: "restore.0", "tm_data.c").
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
repetitions=${2:-5}
bench="$build/bench/convert_bench"
if [[ ! -x $bench ]]; then
  cmake --preset release >/dev/null
  cmake --build --preset release -j 4 --target convert_bench >/dev/null
fi
json=$(mktemp)
trap 'rm -f "$json"' EXIT
"$bench" --benchmark_filter='BM_Step/|BM_Chain/' --benchmark_repetitions="$repetitions" \
  --benchmark_min_time=0.2 --benchmark_format=json >"$json" 2>/dev/null
python3 - "$json" <<'PY'
import json, statistics, sys
runs = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("run_type") != "iteration":
        continue
    name = b["run_name"].split("/")[1]
    runs.setdefault(name, []).append(b)
print(f"{'step':<10} {'ratio':>6} {'step us':>8} {'copy us':>8} {'bytes read':>11} {'file ops':>8}"
      f" {'floor':>6}")
for name, rs in runs.items():
    ratio = statistics.median(r["ratio"] for r in rs)
    copy = statistics.median(r["copy_us"] for r in rs)
    step = statistics.median(r["real_time"] for r in rs)
    read = statistics.median(r["bytes_read"] for r in rs)
    ops = statistics.median(r["file_ops"] for r in rs)
    # Over the step's own floor (the copy with its work file or further read), where it has one.
    floor = (f"{statistics.median(r['over_floor'] for r in rs):>6.2f}"
             if "over_floor" in rs[0] else f"{'-':>6}")
    print(f"{name:<10} {ratio:>6.2f} {step:>8.1f} {copy:>8.1f} {read:>11.0f} {ops:>8.0f} {floor}")
PY
