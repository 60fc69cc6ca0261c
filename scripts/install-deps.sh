#!/usr/bin/env bash
# Installs the Debian packages the build needs when the machine lacks them; does nothing otherwise.
set -euo pipefail
needed=(cmake ninja-build g++ libgtest-dev libgmock-dev libbenchmark-dev)
missing=()
for package in "${needed[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
if ((${#missing[@]})); then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update
  "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi
