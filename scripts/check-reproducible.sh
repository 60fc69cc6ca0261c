#!/usr/bin/env bash
# Builds the library and the tool twice from this source tree, into two build directories at
# different paths, and fails unless the two builds' libconvert.so and blockconv are the same byte
# for byte. The builds use the package preset (the release flags with debug information, where
# a build path would show first) and build only those two targets, with CONVERT_BUILD_JOBS jobs
# (the processor count unless set): the first in the preset's own build/package, inside the
# source tree, which the Debian packages are then made from (scripts/check-debian-packages.sh
# builds on it), the second in a temporary directory outside it. Neither may hold the path of its
# build or of the source tree.
#
# Usage: scripts/check-reproducible.sh
set -euo pipefail
cd "$(dirname "$0")/.."

work=$(mktemp -d "${TMPDIR:-/tmp}/convert-reproducible.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The second directory sits elsewhere and under another name, and no path length lines up.
builds=("$PWD/build/package" "$work/other/second-build")
while ((${#builds[1]} == ${#builds[0]})); do builds[1]+=-again; done
for build in "${builds[@]}"; do
  cmake --preset package -B "$build" >/dev/null
  cmake --build "$build" -j "${CONVERT_BUILD_JOBS:-$(nproc)}" --target convert blockconv >/dev/null
done

failures=0
for file in src/libconvert.so.0 cli/blockconv; do
  first=$(readlink -f "${builds[0]}/$file")
  second=$(readlink -f "${builds[1]}/$file")
  if cmp -s "$first" "$second"; then
    printf '  same     %s  %s\n' "$(sha256sum <"$first" | cut -c1-16)" "$file"
  else
    printf '  DIFFERS  %s (first difference: %s)\n' "$file" "$(cmp "$first" "$second" | head -n 1)"
    failures=$((failures + 1))
  fi
  # No build's path, nor the source tree's, may stay in its binary.
  for build in "${builds[@]}"; do
    if grep -qF "$build" "$(readlink -f "$build/$file")"; then
      echo "  LEAK     $build/$file holds its build path"
      failures=$((failures + 1))
    fi
    if grep -qF "$PWD/" "$(readlink -f "$build/$file")"; then
      echo "  LEAK     $build/$file holds the source tree's path"
      failures=$((failures + 1))
    fi
  done
done
((failures == 0)) || { echo "the two builds differ"; exit 1; }
echo "two builds at different paths give the same libconvert.so and blockconv"
