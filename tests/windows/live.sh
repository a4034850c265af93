#!/usr/bin/env bash
# The zip's live program under Wine, the zip unpacked into a folder named in
# other scripts than the ANSI code page's ('Zéphyr 日本': the program finds
# its data beside itself there, Wine in a UTF-8 locale as a user with such
# folders has), started there with nothing else on the PATH:
#   live.sh no-display   without a display: status 1 and a message naming the
#                        capture tool, as natively (SDL starts under Wine with
#                        Windows' own video driver; the window is what cannot be
#                        made)
#   live.sh window       on an Xvfb display of its own: the window 960x720 on
#                        1280x1024 as natively, the dialogue on its text screen,
#                        the answers as keys in the window, the show playing
#                        (pictures changing), a key, the exit screen, a key, the end
#   live.sh ctrl-c       started from a terminal, on such a display: Ctrl+C there
#                        stops the show (status 130), the terminal's mode as it was
. "$(dirname "$0")/check.sh"
. "$ZD_SOURCE/tests/windows/zip.sh"
dir=$(unpack "$out/Zéphyr 日本")
# With nothing of the caller's environment: on the display given, else none.
envs() {
  envs=(env -i PATH=/usr/bin:/bin HOME="$HOME" LC_ALL=C.UTF-8 ${1:+DISPLAY="$1"} WINEPREFIX="$WINEPREFIX"
    WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" SDL_AUDIODRIVER=dummy)
}

if [ "${1:?}" = no-display ]; then
  envs
  status=0
  (cd "$dir" && exec "${envs[@]}" timeout 60 wine ./zephyrdive.exe </dev/null >"$out/no-display.out" \
    2>"$out/no-display.err") || status=$?
  [ $status -eq 1 ] && grep -q "cannot open its window.*zephyrdive-capture" "$out/no-display.err" ||
    failed "the live program under Wine without a display ended with status $status (not 1):" \
      "$(last_line "$out/no-display.err" 2)"
  passed "the live program under Wine without a display: status 1, $(head -n 1 "$out/no-display.err")"
fi
case $1 in window|ctrl-c) ;; *) failed "no case '$1'" ;; esac

command -v Xvfb >/dev/null && command -v xdotool >/dev/null ||
  failed "the live checks need Xvfb and xdotool (scripts/windows setup installs them)"
Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp -noreset >"$out/display" 2>"$out/xvfb.err" &
xvfb=$!
# Wine's desktop takes its size from the display when the Wine server
# starts, and every program of that server sees that size (without a
# display, 1024x768): a prefix whose server is started for this display,
# and ended with it. One check at a time uses it (RESOURCE_LOCK).
display_prefix=$ZD_BUILD/wine-display
trap 'kill $xvfb 2>/dev/null || true; wait $xvfb 2>/dev/null || true; wine_end "$display_prefix"' EXIT
wait_for 60 test -s "$out/display" || failed "Xvfb did not start within 60 s: $(tail -n 2 "$out/xvfb.err")"
display=:$(head -n 1 "$out/display")
wine_end "$display_prefix"
wine_prefix "$display_prefix" "$display"
envs "$display"

if [ "$1" = ctrl-c ]; then
  # Ctrl+C at the terminal the window program was started from stops the
  # show (status 130), the terminal's mode as it was. Wine 8 gives the
  # program a console on that terminal; Wine 10 gives it none and turns the
  # terminal's SIGINT into the Ctrl+C event. Whether this Wine delivers it
  # at all is what the window probe (a window program too) shows: where it
  # does not, the show plays on until it is ended with its terminal's
  # session, and nothing of it may stay.
  drive=$ZD_SOURCE/tests/windows/on_terminal.py
  (cd "$out" && "${envs[@]}" python3 "$drive" --type 03 --when window-probe.events --after 0.3 -- \
    wine "$ZD_BUILD/tests/windows/window_probe.exe" window-probe.events >/dev/null) || true
  console=$(sed -n 's/^console //p' "$out/window-probe.events" 2>/dev/null) || true
  delivered=$(grep -c '^event 0$' "$out/window-probe.events" 2>/dev/null) || true
  # Once the show runs (its dialogue on the text screen).
  stopped=$(cd "$dir" && "${envs[@]}" python3 "$drive" --type 03 --when stop.log --holding '^[0-9]+ text ' \
    --after 1 --transcript "$out/stop.terminal" -- wine ./zephyrdive.exe --log stop.log) || true
  running=$(still_running left_running_in "$dir")
  [ -z "$running" ] || failed "Ctrl+C at its terminal: $stopped; still running: $running"
  if [[ "$stopped" == "status 130 "*" mode same" ]] && grep -q " exit 130$" "$dir/stop.log"; then
    passed "the live program under Wine, Ctrl+C at the terminal it was started from: $stopped"
  elif [ "${delivered:-0}" = 0 ] && [[ "$stopped" == "status hung "*" mode same" ]]; then
    not_checkable "Ctrl+C to the window program at its terminal" "the window probe started there got no" \
      "Ctrl+C (console: ${console:-unknown}); the show played on and was ended with the terminal's" \
      "session ($stopped), no process left"
  fi
  failed "Ctrl+C at its terminal: $stopped (the window probe: console ${console:-unknown}," \
    "$([ "${delivered:-0}" = 0 ] && echo 'no Ctrl+C' || echo 'Ctrl+C delivered')); $(tail -n 1 "$dir/stop.log" 2>/dev/null)"
fi

(cd "$dir" && exec "${envs[@]}" wine ./zephyrdive.exe --log live.log </dev/null >"$out/stdout" 2>"$out/stderr") &
live=$!
shot() { timeout 60 ffmpeg -loglevel error -y -f x11grab -video_size 1280x1024 -i "$display" -frames:v 1 "$out/$1.png" || true; }
xdo() { DISPLAY=$display timeout 20 xdotool "$@" 2>/dev/null; }
mode_lines() { grep -cE "^[0-9]+ $1 " "$dir/live.log" 2>/dev/null || true; }
alive() { kill -0 $live 2>/dev/null; }
window=
shown() {
  alive || return 0
  window=$(xdo search --onlyvisible --name "^Zephyr Dive$" | head -n 1) || true
  [ -n "$window" ] && [ "$(mode_lines text)" -gt 5 ]
}
wait_for 60 shown || true
[ -n "$window" ] || failed "the live program under Wine opened no window: $(tail -n 3 "$out/stderr")"
geometry=
sized() { geometry=$(xdo getwindowgeometry "$window" | sed -n 's/.*Geometry: //p'); [ "$geometry" = 960x720 ]; }
# As the native build sizes it on this display: the largest 4:3 size that fits.
wait_for 20 sized || failed "the live window under Wine is $geometry on a 1280x1024 display, not 960x720"
shot dialogue
# No window manager runs: the window is given the focus by hand, then the
# key goes to it as typed (XTEST). A key that brings no answer within five
# seconds (a window not yet taking keys, a loaded machine) is pressed again.
press() { xdo windowfocus --sync "$window" || true; xdo key "$1" || true; }
asked() { grep -c 'Select ' "$out/stdout" || true; }
answers=(5 0 0 0)
answered() {
  if [ "$1" -lt 3 ]; then [ "$(asked)" -ge $(($1 + 2)) ]; else grep -q 'Working\.\.\.' "$out/stdout"; fi
}
for i in "${!answers[@]}"; do
  for try in 1 2 3 0; do
    [ $try -gt 0 ] || failed "the live program under Wine took no answer ${answers[$i]} to its question $((i + 1))" \
      "in three tries: $(tail -n 2 "$out/stdout" | tr -d '\r' | paste -sd' ')"
    press "${answers[$i]}"
    wait_for 5 answered "$i" && break
  done
done
playing() { alive || return 0; [ "$(mode_lines 13h)" -gt 200 ]; }
wait_for 60 playing || true
pictures=$(grep -E "^[0-9]+ 13h " "$dir/live.log" | tail -n 200 | cut -d' ' -f7 | sort -u | wc -l)
[ "$pictures" -gt 20 ] || failed "the live show under Wine does not play after the answers (pictures: $pictures)"
shot playing
# A key starts the show's end: its fade, then the exit screen.
for try in 1 2 3 0; do
  [ $try -gt 0 ] || failed "the live show under Wine did not end on a key, three tries"
  press space
  wait_for 5 grep -q " scene OutroFade$" "$dir/live.log" && break
done
# The fade's retraces, then the exit screen: held in the window, the log
# ended (the program's retraces have).
faded() {
  alive || return 0
  [ "$(awk '/ scene OutroFade$/ { on = 1; next } on && !/^#/ { n++ } END { print n + 0 }' "$dir/live.log")" -ge 128 ]
}
wait_for 60 faded || failed "the live show under Wine did not fade out within 60 s of the key"
shot exit-screen
# A key there ends the program (one pressed before the screen was held
# does not: it is pressed again).
ended() { ! alive; }
for try in 1 2 3 4 5 0; do
  [ $try -gt 0 ] || { kill $live 2>/dev/null || true; failed "the live program under Wine did not end after the exit screen's key"; }
  press space
  wait_for 5 ended && break
done
status=0
wait $live || status=$?
[ $status -eq 0 ] && grep -q " exit 0$" "$dir/live.log" && grep -q " scene RunStarFlight$" "$dir/live.log" ||
  failed "the live program under Wine ended with status $status: $(tail -n 3 "$out/stderr")"
passed "the live program under Wine from the unpacked zip: the window 960x720 on a 1280x1024 display, as" \
  "natively; the dialogue, the answers as keys, the show ($pictures different pictures in 200 retraces), the" \
  "exit screen, status 0 (screenshots in $out)"
