#!/usr/bin/env bash
# Counts the instructions of one fresh `zentravox-cli status` on the realistic library (valgrind's
# callgrind) and checks them against the goal. Run it on an optimised build, not a sanitizer build:
#   libs/core/bench/status_instructions.sh build/release/apps/cli/zentravox-cli [goal]
# Prints the count; exits 1 when it is above the goal (default 30,000,000), 2 on a usage or tool error.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cli=${1:?usage: status_instructions.sh <path to zentravox-cli> [goal]}
goal=${2:-30000000}
command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 2; }
[[ -x "$cli" ]] || { echo "not a program: $cli" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/config"
cp "$here/fixtures/realistic_library.json" "$work/config/remotes.json"

# A first run outside valgrind checks that the library loads at all.
"$cli" --config-dir "$work/config" status >/dev/null
valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" \
  "$cli" --config-dir "$work/config" status >/dev/null 2>"$work/valgrind.log"
count=$(sed -n 's/^==[0-9]*== Collected : \([0-9]*\)$/\1/p' "$work/valgrind.log")
[[ -n "$count" ]] || { cat "$work/valgrind.log" >&2; exit 2; }
echo "status on the realistic library: $count instructions (goal: at most $goal)"
(( count <= goal ))
