#!/usr/bin/env bash
# Checks that the README's package list and .ci/run's are the same packages.
# Usage: scripts/check-packages.sh [README.md [.ci/run]]   (status 0 when they agree)
set -euo pipefail
cd "$(dirname "$0")/.."

# The words of the apt-get install command in a file, joined over "\" line
# ends, without options and redirections.
packages() {
  sed -e ':a' -e '/\\$/N; s/\\\n//; ta' "$1" | grep -E 'apt-get install' | head -1 |
    sed -E 's/.*apt-get install//; s/>.*//' | tr -s ' \t' '\n' | grep -vE '^(-.*|)$' | sort -u
}

readme=$(packages "${1:-README.md}")
ci=$(packages "${2:-.ci/run}")
if [ -z "$readme" ] || [ -z "$ci" ]; then
  echo "check-packages: no apt-get install list found in README.md or .ci/run" >&2
  exit 1
fi
if [ "$readme" != "$ci" ]; then
  echo "check-packages: README.md and .ci/run install different packages:" >&2
  diff <(echo "$readme") <(echo "$ci") | sed 's/^</  only in README.md:/; s/^>/  only in .ci\/run:/' | grep only >&2
  exit 1
fi
echo "README.md and .ci/run install the same $(echo "$readme" | wc -l) packages."
