#!/usr/bin/env bash
# Fails when a commit made since the commit convention holds (the first commit after 764eb28)
# breaks it: a subject of at most 72 characters, and a blank line between subject and body.
# Older history is left as it was written. A shallow clone that lacks 764eb28 is checked from
# what it has.
set -euo pipefail
cd "$(dirname "$0")/.."

readonly convention_base=764eb28
range=HEAD
git cat-file -e "$convention_base^{commit}" 2>/dev/null && range="$convention_base..HEAD"

bad=0 count=0
while IFS= read -r commit; do
  count=$((count + 1))
  subject=$(git log -1 --format=%s "$commit")
  second=$(git log -1 --format=%B "$commit" | sed -n 2p)
  if ((${#subject} > 72)); then
    echo "check-commits: ${commit:0:7} subject of ${#subject} characters: $subject" >&2
    bad=1
  fi
  if [ -n "$second" ]; then
    echo "check-commits: ${commit:0:7} has no blank line after its subject" >&2
    bad=1
  fi
done < <(git rev-list "$range")
((bad)) && exit 1
echo "check-commits: $count commits since the convention, each within it"
