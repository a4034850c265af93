#!/usr/bin/env bash
# The capture's outputs under Wine, through the Windows side of the OS seam:
#   outputs.sh same-file      two outputs on one file refused (64), nothing written
#   outputs.sh stray-parent   a ZD_PARENT_PID that names no parent of the capture
#                             stops nothing
#   outputs.sh killed         the work folder of a capture killed outright is removed
#                             by the next capture beside it (its owner has ended),
#                             which says so
. "$(dirname "$0")/check.sh"
case ${1:?} in
  same-file)
    status=0
    timeout 120 wine "$capture" --data "$data" --log "$out/x" --wav "$out/x" </dev/null >/dev/null 2>"$out/err" ||
      status=$?
    [ $status -eq 64 ] && [ ! -e "$out/x" ] ||
      failed "two outputs on one file under Wine: status $status (not 64)$([ -e "$out/x" ] && echo ', the file written'):" \
        "$(last_line "$out/err")"
    passed "two outputs on one file under Wine: refused, status 64: $(last_line "$out/err")"
    ;;
  stray-parent)
    status=0
    ZD_PARENT_PID=999999 timeout 120 wine "$capture" --data "$data" --retrace-count </dev/null >"$out/count" \
      2>"$out/err" || status=$?
    [ $status -eq 0 ] || failed "a stray ZD_PARENT_PID under Wine: status $status: $(last_line "$out/err")"
    passed "a stray ZD_PARENT_PID under Wine: the capture runs, status 0, $(tr -d '\r' <"$out/count") retraces"
    ;;
  killed)
    wine "$capture" --data "$data" --log "$out/left.log" --hold 1000000 </dev/null >/dev/null 2>"$out/held.err" &
    pid=$!
    # Killed once its work folder has its owner (written whole at once,
    # with its line end) and some of the log.
    under_way() {
      local f
      for f in "$out"/.zephyrdive-capture-*/owner; do
        [ -s "$f" ] && [ -z "$(tail -c 1 "$f")" ] && [ -s "${f%/owner}/output" ] && return 0
      done
      return 1
    }
    wait_for 120 under_way || { kill -KILL $pid 2>/dev/null || true
      failed "the capture under Wine had no work folder with its owner and a log in 120 s: $(last_line "$out/held.err")"; }
    kill -KILL $pid 2>/dev/null || true
    wait $pid 2>/dev/null || true
    compgen -G "$out/.zephyrdive-capture-*" >/dev/null || failed "a capture killed under Wine left no work folder to remove"
    status=0
    timeout 120 wine "$capture" --data "$data" --key-at 400 --log "$out/left.log" </dev/null >/dev/null 2>"$out/err" ||
      status=$?
    [ $status -eq 0 ] && grep -q "removed a work folder" "$out/err" && ! compgen -G "$out/.zephyrdive-capture-*" >/dev/null ||
      failed "a killed capture's work folder under Wine: status $status, $(ls -A "$out" | paste -sd' '):" \
        "$(last_line "$out/err")"
    passed "a killed capture's work folder under Wine: $(last_line "$out/err")"
    ;;
  *) failed "no case '$1'" ;;
esac
