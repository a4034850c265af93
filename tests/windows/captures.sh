#!/usr/bin/env bash
# The capture under Wine against the native capture, one case a check:
#   captures.sh vesa       the VESA path: the log line for line, the WAV byte for byte
#   captures.sh fallback   the fallback path (--no-vesa --answers 2000): the log
#   captures.sh gus        a second card, the Gravis Ultrasound (--answers 1000): the log
#   captures.sh repeats    30 whole-show captures one after another, threaded, each
#                          within 120 s and equal to the native log: a lost
#                          wake-up shows as a capture that never ends
. "$(dirname "$0")/check.sh"
case=${1:?}
args=() wav=()
case $case in
  vesa) wav=(--wav) ;;
  fallback) args=(--no-vesa --answers 2000) ;;
  gus) args=(--answers 1000) ;;
  repeats) ;;
  *) failed "no case '$case'" ;;
esac

start=$(date +%s.%N)
"$native_capture" --data "$native_data" "${args[@]}" --log "$out/native.log" ${wav:+--wav "$out/native.wav"} \
  </dev/null >/dev/null 2>"$out/native.err" || failed "the native capture ($case): $(last_line "$out/native.err" 2)"

if [ "$case" = repeats ]; then
  native_took=$(elapsed "$start")
  runs=30 start=$(date +%s.%N)
  for i in $(seq $runs); do
    timeout 120 wine "$capture" --data "$data" --log "$out/run.log" </dev/null >/dev/null 2>"$out/run.err" ||
      failed "whole-show capture $i of $runs under Wine did not end well (a hang ends at 120 s): $(last_line "$out/run.err")"
    cmp -s "$out/native.log" "$out/run.log" || failed "whole-show capture $i of $runs: the log differs from the native one"
  done
  passed "$runs whole-show captures under Wine, each equal to the native log: $(awk -v t="$(elapsed "$start")" \
    -v n=$runs 'BEGIN { printf "%.2f", t / n }') s each (native $native_took s)"
fi

status=0
timeout 300 wine "$capture" --data "$data" "${args[@]}" --log "$out/win.log" ${wav:+--wav "$out/win.wav"} \
  </dev/null >/dev/null 2>"$out/win.err" || status=$?
[ $status -eq 0 ] || failed "the capture under Wine ($case) ended with status $status: $(last_line "$out/win.err" 2)"
cmp -s "$out/native.log" "$out/win.log" ||
  failed "the capture log ($case) differs from the native one: $(diff "$out/native.log" "$out/win.log" | head -n 4)"
said="the log equal to the native one, $(wc -l <"$out/win.log") lines"
if [ -n "${wav[*]}" ]; then
  cmp -s "$out/native.wav" "$out/win.wav" || failed "the capture WAV ($case) differs from the native one"
  said="$said; the WAV equal to the native one, $(stat -c %s "$out/win.wav") bytes"
fi
passed "capture under Wine ($case): $said"
