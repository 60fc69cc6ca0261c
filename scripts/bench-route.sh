#!/usr/bin/env bash
# Times the whole route of `blockconv upgrade` against plain copies of the same files and prints
# a markdown table of the figures with their targets:
#   scripts/bench-route.sh [--build DIR] [--files N] [--runs N] [--batch-runs N] [--quick]
# On the example files (examples/original.blk, examples/tm_data.c), with hyperfine, whole
# processes:
#   - one original upgraded to 9.2 against a `cp` of it (OUT removed before every run);
#   - N originals (default 1000) upgraded into a fresh directory at -j 1, -j 8 and -j <cores>
#     against `xargs -P J -n 50 cp` of the same files at J = 1, 8, cores; the scaling of -j 8
#     and -j <cores> over -j 1 as a fraction of linear (the speedup over the job count);
#   - the peak memory of the batch at -j 8: the larger of the peak resident size of one process
#     (getrusage of the children) and the peak proportional set size summed over the batch's
#     processes (shared pages counted once), sampled every few milliseconds;
#   - each step of the library against its floor (scripts/bench-table.sh).
# Every pair is timed in rounds (default 4), the order of the two commands flipped from round to
# round; a median is over all runs of a command, a ratio is the median of the rounds' ratios.
# --runs is the runs of each command of the one upgrade (default 40), --batch-runs those of the
# batch (default 8), both over all rounds. --quick (a few files, a few runs) only shows that the
# script runs. The build (default build/release) must hold cli/blockconv and bench/convert_bench.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

build=build/release
files=1000
runs=40
batch_runs=8
rounds=4
step_repetitions=5
usage() {
  sed -n '2,4p' "$0" | sed 's/^# *//' >&2
  exit 2
}
while (($#)); do
  case $1 in
    --build) build=${2:?}; shift ;;
    --files) files=${2:?}; shift ;;
    --runs) runs=${2:?}; shift ;;
    --batch-runs) batch_runs=${2:?}; shift ;;
    --quick) files=20 runs=4 batch_runs=2 rounds=2 step_repetitions=1 ;;
    -h | --help) usage ;;
    *) echo "bench-route.sh: unknown argument $1" >&2; usage ;;
  esac
  shift
done
for number in "$files" "$runs" "$batch_runs"; do
  [[ $number =~ ^[1-9][0-9]*$ ]] || { echo "bench-route.sh: $number is no count" >&2; exit 2; }
done
case $build in /*) ;; *) build=$root/$build ;; esac
tool=$build/cli/blockconv
if [[ ! -x $tool || ! -x $build/bench/convert_bench ]]; then
  echo "bench-route.sh: $build lacks cli/blockconv or bench/convert_bench" \
    "(cmake --preset release && cmake --build --preset release)" >&2
  exit 2
fi
command -v hyperfine >/dev/null || { echo "bench-route.sh: hyperfine is missing" \
  "(scripts/install-deps.sh)" >&2; exit 2; }
cores=$(nproc)

work=$(mktemp -d "${TMPDIR:-/tmp}/bench-route-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
cp "$root/examples/original.blk" "$root/examples/tm_data.c" .
mkdir in results
for i in $(seq -f %05g 1 "$files"); do cp original.blk "in/f$i.blk"; done
ls in | sed 's|^|in/|' >list
q_tool=$(printf %q "$tool")
log=$work/hyperfine.log

# paired NAME RUNS PREPARE TOOL_COMMAND FLOOR_COMMAND: RUNS runs of each command over the rounds,
# the two commands' order flipped every round; one JSON file per round in results/.
paired() {
  local name=$1 total=$2 prepare=$3 tool_command=$4 floor_command=$5 round per_round order
  per_round=$(((total + rounds - 1) / rounds))
  for ((round = 0; round < rounds; round++)); do
    order=(-n tool "$tool_command" -n floor "$floor_command")
    ((round % 2 == 0)) || order=(-n floor "$floor_command" -n tool "$tool_command")
    if ! hyperfine -N --style none --warmup 1 --runs "$per_round" --prepare "$prepare" \
      --export-json "results/$name.$round.json" "${order[@]}" >>"$log" 2>&1; then
      cat "$log" >&2
      exit 1
    fi
  done
}

echo "bench-route.sh: one upgrade against cp ($runs runs each)" >&2
"$tool" upgrade --remap tm_data.c original.blk check.blk >/dev/null
paired one "$runs" "rm -f out.blk" \
  "$q_tool upgrade --remap tm_data.c original.blk out.blk" "cp original.blk out.blk"

jobs=(1 8)
((cores == 1 || cores == 8)) || jobs+=("$cores")
fresh="sh -c 'rm -rf out && mkdir out'"
mkdir out
"$tool" upgrade --remap tm_data.c --output-dir out -j 8 $(cat list) >/dev/null
made=$(ls out | wc -l)
((made == files)) || { echo "bench-route.sh: the batch made $made of $files files" >&2; exit 1; }
for j in "${jobs[@]}"; do
  echo "bench-route.sh: $files files at -j $j against xargs -P $j cp ($batch_runs runs each)" >&2
  paired "batch-$j" "$batch_runs" "$fresh" \
    "$q_tool upgrade --remap tm_data.c --output-dir out -j $j $(tr '\n' ' ' <list)" \
    "xargs -a list -P $j -n 50 cp -t out"
done

echo "bench-route.sh: peak memory of the batch at -j 8" >&2
rm -rf out && mkdir out
python3 - "$tool" list >results/memory <<'PY'
import os, resource, subprocess, sys, time

def tree_pss_kib(top):
    """The summed proportional set size of TOP and its descendants: their own pages in full, the
    pages they share (the program and its libraries) divided among the processes mapping them."""
    parent = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    parent[int(entry)] = int(f.read().rsplit(")", 1)[1].split()[1])
            except (OSError, IndexError, ValueError):
                pass
    total = 0
    for pid in parent:
        p = pid
        while p in parent and p != top and p > 1:
            p = parent[p]
        if p != top:
            continue
        try:
            with open(f"/proc/{pid}/smaps_rollup") as f:
                total += sum(int(line.split()[1]) for line in f if line.startswith("Pss:"))
        except (OSError, IndexError, ValueError):
            pass
    return total

tool, listing = sys.argv[1], sys.argv[2]
files = open(listing).read().split()
child = subprocess.Popen([tool, "upgrade", "--remap", "tm_data.c", "--output-dir", "out", "-j", "8",
                          *files], stdout=subprocess.DEVNULL)
peak = 0
while child.poll() is None:
    peak = max(peak, tree_pss_kib(child.pid))
    time.sleep(0.002)
if child.returncode != 0:
    sys.exit(f"the batch failed ({child.returncode})")
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss, peak)
PY

echo "bench-route.sh: the library's steps against their floors (scripts/bench-table.sh)" >&2
"$root/scripts/bench-table.sh" "$build" "$step_repetitions" >results/steps

python3 - "$files" "$cores" "${jobs[@]}" <<'PY'
import glob, json, statistics, sys

files, cores, jobs = int(sys.argv[1]), int(sys.argv[2]), [int(j) for j in sys.argv[3:]]

def pair(name):
    """Medians of the tool's and the floor's runs, and the median of the rounds' ratios."""
    times = {"tool": [], "floor": []}
    ratios = []
    for path in sorted(glob.glob(f"results/{name}.*.json")):
        medians = {}
        for result in json.load(open(path))["results"]:
            times[result["command"]] += result["times"]
            medians[result["command"]] = result["median"]
        ratios.append(medians["tool"] / medians["floor"])
    return (statistics.median(times["tool"]), statistics.median(times["floor"]),
            statistics.median(ratios))

def met(ok):
    return "met" if ok else "**not met**"

def ms(seconds):
    return f"{seconds * 1e3:.1f} ms"

rows = []
tool, floor, ratio = pair("one")
rows.append(("one original to 9.2 against `cp`", ms(tool), ms(floor), f"{ratio:.2f}x",
             f"≤ 1.5x: {met(ratio <= 1.5)}"))
batch = {j: pair(f"batch-{j}") for j in jobs}
for j in jobs:
    tool, floor, ratio = batch[j]
    target = f"≤ 2x: {met(ratio <= 2)}" if j in (1, 8) else "-"
    rows.append((f"{files:,} originals at `-j {j}` against `xargs -P {j} -n 50 cp`", ms(tool),
                 ms(floor), f"{ratio:.2f}x", target))
for j in jobs[1:]:
    speedup = batch[1][0] / batch[j][0]
    fraction = speedup / j
    if j != 8:
        target = "-"
    elif cores < 8:
        target = f"≥ 0.8: not measurable on {cores} core{'s' * (cores > 1)}"
    else:
        target = f"≥ 0.8: {met(fraction >= 0.8)}"
    rows.append((f"`-j {j}` over `-j 1` (tool; floor: `-j 1`), speedup / {j}", ms(batch[j][0]),
                 ms(batch[1][0]), f"{fraction:.2f} ({speedup:.1f}x)", target))
largest, tree = (int(v) for v in open("results/memory").read().split())
peak_mb = max(largest, tree) * 1024 / 1e6
rows.append((f"peak memory at `-j 8` (one process {largest * 1024 / 1e6:.1f} MB, "
             f"process tree {tree * 1024 / 1e6:.1f} MB)", f"{peak_mb:.1f} MB", "-", "-",
             f"< 64 MB: {met(peak_mb < 64)}"))

# The step table: step, ratio, step us, copy us, bytes read, file ops, floor (the ratio over the
# step's own floor where it writes a work file too, else "-").
lines = open("results/steps").read().splitlines()
if lines[0].split()[:2] != ["step", "ratio"]:
    sys.exit("scripts/bench-table.sh printed no step table")
for line in lines[1:]:
    cells = line.split()
    # The ratios are of medians; the step's median is the copy's times its ratio.
    name, ratio, floor, copy_us = cells[0], float(cells[1]), cells[-1], float(cells[3])
    step_us = copy_us * ratio
    if floor != "-":
        ratio = float(floor)
        copy_us = step_us / ratio
    what = "chain 3.0 to 9.2 (11 steps)" if name == "30to92" else f"`{name}`"
    rows.append((f"{what} against its floor", f"{step_us:.1f} µs", f"{copy_us:.1f} µs",
                 f"{ratio:.2f}x", f"≤ 1.10x: {met(ratio <= 1.10)}"))

print("| what | tool median | floor median | ratio | target |")
print("|---|---:|---:|---:|---|")
for row in rows:
    print("| " + " | ".join(row) + " |")
PY
