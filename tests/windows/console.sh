#!/usr/bin/env bash
# The console of a console program that Wine starts on a terminal (it is
# backed by that terminal), driven as a user at the terminal would
# (on_terminal.py, a pseudo-terminal of its own). A probe (console_probe.cpp)
# shows which control events Wine gives a handler; the capture, in a long
# --video (a slow stand-in encoder), is stopped at the terminal:
#   console.sh ctrl-c               Ctrl+C reaches the probe's handler as Ctrl+C
#   console.sh ctrl-c-video THREADS the capture stopped by Ctrl+C ends at once with
#                                   status 130, no file, no process, the terminal's
#                                   mode as it was (THREADS: default or single-thread)
#   console.sh ctrl-break           Ctrl+Break; where Wine sends none, what the
#                                   terminal's nearest key, Ctrl+\, leaves behind
#   console.sh hang-up              the terminal closing
# What this Wine does not deliver is said as not checkable (status 77); what
# the program leaves behind is checked all the same.
. "$(dirname "$0")/check.sh"
probe_exe=$ZD_BUILD/tests/windows/console_probe.exe
drive=$ZD_SOURCE/tests/windows/on_terminal.py
command -v python3 >/dev/null || failed "the console checks need python3 (scripts/setup installs it)"
mkdir -p "$out/bin"
cp "$ZD_BUILD/tests/windows/ffmpeg/ffmpeg.exe" "$ZD_BUILD/tests/windows/ffmpeg/ffprobe.exe" "$out/bin/"
path=$(winepath -w "$out/bin")

# probe NAME ACT [ARGUMENT]: the probe on a terminal, ACT done to it once
# its handler is in place; sets result (on_terminal's line), events (the
# events it got) and said (what else it wrote).
result= events= said=
probe() {
  result=$(python3 "$drive" $2 --when "$out/$1.events" --after 0.3 -- wine "$probe_exe" "$out/$1.events" ${3:-})
  events=$(grep '^event' "$out/$1.events" 2>/dev/null | paste -sd' ') || true
  said=$(grep -v '^event\|^console' "$out/$1.events" 2>/dev/null | paste -sd' ') || true
}

# capture NAME ACT [OPTION]: a long --video stopped by ACT at the terminal,
# at a moment when the capture starts no process: under Wine a process
# started just as the console's event arrives can hang in its start. With
# one encoder that is once the encoder has taken its first frame; when
# further captures encode the parts (four processors or more), once the
# sound is encoded and the capture waits for them. Sets dir, result, left
# (the files left beside the video) and running (its processes left).
dir= left= running=
capture() {
  dir=$out/$1
  mkdir -p "$dir/out"
  local when=(--when "$dir/taking" --after 0.5)
  [ -z "${3:-}" ] && [ "$(nproc)" -ge 4 ] && when=(--when "$dir/out/.zephyrdive-capture-*/sound.flac" --after 0.5)
  result=$(ZD_STAND_IN_FFMPEG=slow ZD_STAND_IN_FFMPEG_TAKING="$dir/taking" WINEPATH="$path" python3 "$drive" $2 \
    "${when[@]}" --transcript "$dir/terminal" -- wine "$capture" --data "$data" --frames 1000-2999 ${3:-} \
    --video "$dir/out/show.mkv")
  running=$(still_running left_running "$dir/out")
  left=$(ls -A "$dir/out")
}

case ${1:?} in
  ctrl-c)
    probe ctrl-c "--type 03"
    [ "$events" = "event 0" ] ||
      failed "Ctrl+C at the terminal did not reach the probe's handler (${events:-no event}; $result)"
    passed "Ctrl+C at the terminal reaches the handler as Ctrl+C ($result)"
    ;;
  ctrl-c-video)
    threads=${2:?}
    case $threads in default) option= ;; single-thread) option=--single-thread ;; *) failed "no case '$threads'" ;; esac
    capture "ctrl-c-$threads" "--type 03" $option
    seconds=$(awk '{ print $4 }' <<<"$result")
    [[ "$result" == "status 130 "*" mode same" ]] && awk -v s="$seconds" 'BEGIN { exit !(s < 5) }' &&
      [ -z "$left" ] && [ -z "$running" ] ||
      failed "Ctrl+C in a long --video ($threads): $result; left: ${left:-nothing}; running: ${running:-nothing}"
    passed "Ctrl+C in a long --video ($threads): $result, nothing left, no process"
    ;;
  ctrl-break)
    # Wine sends no Ctrl+Break (GenerateConsoleCtrlEvent refuses it), and
    # the terminal's nearest key, Ctrl+\ (SIGQUIT), ends a program at once.
    probe break "--type 20" break
    [ "$events" = "event 1" ] && passed "Ctrl+Break now reaches the handler: check the capture with it"
    asked=$said got=${events:-no event}
    probe quit "--type 1c"
    quit_events=${events:-no event} quit_result=$result
    # What Ctrl+\ does to the capture under Wine: it ends at once, and a
    # status of 0 claims a video that was never written.
    capture quit "--type 1c" --single-thread
    [ -z "$running" ] && [ ! -e "$dir/out/show.mkv" ] ||
      failed "Ctrl+\\ in a long --video: $result; running: ${running:-nothing}; left: ${left:-nothing}"
    not_checkable "Ctrl+Break to a console program" "GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT) in the" \
      "probe's console: ${asked:-nothing said}, $got; Ctrl+\\ at the terminal (SIGQUIT) ends it at once with" \
      "$quit_events ($quit_result), and the capture in a long --video (Wine's doing): $result, no process" \
      "left, no video; left: ${left:-nothing}"
    ;;
  hang-up)
    # Wine 8 leaves the SIGHUP of the hang-up at its default, which kills
    # the program before any handler runs; Wine 10 now and then delivers
    # nothing at all, and the program goes on as if the terminal were still
    # there.
    probe hang-up --hang-up
    # Nothing at all reached the probe: no event, and no signal ended it (it
    # ran to its own end, status 0).
    unreached=
    if [[ $events == *"event 2"* ]]; then
      probe_said="closing the terminal now reaches the handler ($events): check the capture with it"
    else
      [ -z "$events" ] && [[ $result == "status 0 "* ]] && unreached=1
      probe_said="closing the terminal reaches no handler, the probe: $result"
    fi
    capture hang-up --hang-up
    frames=$(grep -c '^frame ' "$dir/out/show.mkv" 2>/dev/null) || true
    if [ -n "$running" ]; then
      failed "closing the terminal in a long --video: $result; running: $running; left: ${left:-nothing}"
    elif [[ $result == "status hung "* ]] && [ -z "$unreached" ]; then
      failed "closing the terminal in a long --video: the capture went on (ended with the terminal's session:" \
        "$result) where the probe was reached; left: ${left:-nothing}"
    elif [[ $result == "status hung "* ]] && [ ! -e "$dir/out/show.mkv" ]; then
      # Nothing reached the capture either: it went on with its video until
      # it was ended with the terminal's session (which leaves its work
      # folder).
      not_checkable "closing the terminal of a console program" "nothing reached the probe nor the capture, which" \
        "went on with its video until ended with the terminal's session ($result), no process left, no video;" \
        "left: ${left:-nothing}"
    elif [ ! -e "$dir/out/show.mkv" ]; then
      passed "$probe_said; closing the terminal in a long --video: $result, no process left, no video;" \
        "left: ${left:-nothing}"
    elif [[ $result == "status 0 "* ]] && [ "$left" = show.mkv ] && [ "$frames" = 2000 ]; then
      # Nothing reached the capture: it made its whole video, as it should
      # with its terminal still there.
      not_checkable "closing the terminal of a console program" "nothing reached the capture, which made its" \
        "whole video ($frames frames) and ended: $result, no process left"
    fi
    failed "closing the terminal in a long --video left a video that is not whole or not reported: $result," \
      "$frames of 2000 frames; left: ${left:-nothing}"
    ;;
  *) failed "no case '$1'" ;;
esac
