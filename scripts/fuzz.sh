#!/usr/bin/env bash
# Builds the fuzz targets with clang once, then runs them side by side, each for SECONDS
# (default 10), from a temporary copy of its corpus in fuzz/corpus/<target>/; the repository is
# never written unless -u asks for it.
#
# Usage: scripts/fuzz.sh [-j JOBS] [-m BYTES] [-u] [SECONDS] [TARGET...]
#   -j JOBS  targets run at once (default: the number of processors)
#   -m BYTES the longest input the fuzzers make (default: that of the longest corpus input)
#   -u       merge what the runs found that adds coverage into fuzz/corpus/<target>/
#   TARGET   a target's name without the fuzz_ prefix (default: every target)
# A target that fails (a crash, a sanitizer report, an input that runs over 60 s) leaves its log
# and the input that broke it in a directory that is kept.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

jobs=$(nproc)
update=0
max_len=()
while getopts 'j:m:u' option; do
  case $option in
    j) jobs=$OPTARG ;;
    m) max_len=(-max_len="$OPTARG") ;;
    u) update=1 ;;
    *) awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
seconds=${1:-10}
shift || true

targets=("$@")
if ((${#targets[@]} == 0)); then
  # The list the fuzz build defines, one name a line between its set( and ).
  mapfile -t targets < <(sed -n '/^set(CONVERT_FUZZ_TARGETS/,/^)/p' fuzz/CMakeLists.txt |
    grep -oE '^  [a-z0-9_]+' | tr -d ' ')
fi

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target "${targets[@]/#/fuzz_}"

work=$(mktemp -d "${TMPDIR:-/tmp}/convert-fuzz-run.XXXXXX")
keep=0
trap '((keep)) || rm -rf "$work"' EXIT

# Runs one target; its output goes to $work/<target>/log. The corpus directory comes first so that
# new inputs land there; the fuzz targets change directory, so every path is absolute.
run_target() {
  local target=$1 dir=$work/$1
  mkdir -p "$dir/corpus"
  if [ -d "$root/fuzz/corpus/$target" ]; then cp -R "$root/fuzz/corpus/$target/." "$dir/corpus/"; fi
  "$root/build/fuzz/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=60 -print_final_stats=1 ${max_len_flag} \
    -artifact_prefix="$dir/" "$dir/corpus" >"$dir/log" 2>&1
}
export -f run_target
max_len_flag=${max_len[*]:-}
export root work seconds max_len_flag

failed=()
while read -r status target; do
  if [ "$status" = ok ]; then
    printf '%-14s %s\n' "$target" "$(grep -m1 -oE '#[0-9]+.*DONE.*' "$work/$target/log" || echo done)"
  else
    failed+=("$target")
  fi
done < <(printf '%s\n' "${targets[@]}" |
  xargs -P "$jobs" -I{} bash -c 'if run_target {}; then echo ok {}; else echo failed {}; fi')

if ((${#failed[@]})); then
  keep=1
  for target in "${failed[@]}"; do
    echo "== fuzz target $target failed; the end of its log ($work/$target/log):"
    tail -n 40 "$work/$target/log"
    ls "$work/$target" | grep -vE '^(corpus|log)$' | sed "s|^|   kept: $work/$target/|" || true
  done
  exit 1
fi

if ((update)); then
  # Only the new inputs that reach code the repository's corpus does not are added.
  for target in "${targets[@]}"; do
    mkdir -p "fuzz/corpus/$target"
    "build/fuzz/fuzz/fuzz_$target" -merge=1 "$root/fuzz/corpus/$target" "$work/$target/corpus" \
      >"$work/$target/merge.log" 2>&1
    echo "$target: $(ls "fuzz/corpus/$target" | wc -l) inputs in fuzz/corpus/$target"
  done
fi
