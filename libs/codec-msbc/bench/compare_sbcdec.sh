#!/usr/bin/env bash
# Sets the mSBC decoder's throughput beside `sbcdec -m` on the same stream (not part of the tests).
# Makes about ten minutes of real 16 kHz speech, encodes it with `sbcenc -m`, times `sbcdec -m`
# (decoding to a file, best of several runs) and runs bench_msbc on the same frames.
# Usage: libs/codec-msbc/bench/compare_sbcdec.sh <build dir with bench_msbc>  (a Release build is fairer)
set -euo pipefail
build=${1:?build directory}
bench=$(find "$build" -name bench_msbc -type f | head -n 1)
[[ -x "$bench" ]] || { echo "bench_msbc not found under $build" >&2; exit 1; }
for tool in /usr/bin/sbcenc /usr/bin/sbcdec /usr/bin/espeak-ng /usr/bin/sox; do
  [[ -x $tool ]] || { echo "$tool is missing (apt-get install sbc-tools espeak-ng sox)" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/espeak-ng -w "$work/s.wav" "Please turn on the lights in the living room, then play the news and \
  remind me to call my sister at seven o'clock tomorrow evening." >/dev/null 2>&1
/usr/bin/sox -q "$work/s.wav" -r 16000 -c 1 -b 16 -e signed-integer "$work/long.au" repeat 100
/usr/bin/sbcenc -m "$work/long.au" > "$work/long.msbc"
frames=$(( $(stat -c %s "$work/long.msbc") / 57 ))
audio_s=$(awk -v f="$frames" 'BEGIN { printf "%.1f", f * 120 / 16000 }')
echo "stream: $frames frames, $audio_s s of audio"
best=""
for _ in 1 2 3 4 5 6 7; do
  start=$(date +%s%N)
  /usr/bin/sbcdec -m -f "$work/out.au" "$work/long.msbc"
  end=$(date +%s%N)
  t=$(( end - start ))
  [[ -z "$best" || $t -lt $best ]] && best=$t
done
awk -v ns="$best" -v a="$audio_s" 'BEGIN { printf "sbcdec -m: best %.1f ms, %.0fx real time\n", ns / 1e6, a / (ns / 1e9) }'
ZX_MSBC_BENCH_FILE="$work/long.msbc" "$bench" --benchmark_min_time=1 2>/dev/null | grep -E "^BM_"
