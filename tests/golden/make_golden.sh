#!/usr/bin/env bash
# Writes the expected outputs of every case of cases.txt with the binary $1 (and --full-network):
# tests/golden/<name>/ holds stdout, stderr and every file the run wrote.
set -euo pipefail
bin=$(readlink -f "$1"); here=$(cd "$(dirname "$0")" && pwd)
grep -v '^#' "$here/cases.txt" | while IFS='|' read -r name flags block; do
  out="$here/$name"; rm -rf "$out"; mkdir -p "$out"; work=$(mktemp -d)
  (cd "$work" && printf 'BCBLOCK golden\n%s\n' "$block" | "$bin" --full-network $flags >stdout 2>stderr) || echo "$name failed"
  cp "$work"/* "$out"/; rm -rf "$work"
done
