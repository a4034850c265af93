#!/usr/bin/env bash
# Debian's RetroArch plays the core: on an Xvfb display of its own, inside a
# D-Bus session of its own (RetroArch aborts in libdbus without one), with
# the null audio driver and a scratch HOME, it runs the show for some
# hundred frames and takes a screenshot of the last; the screenshot must show
# the logo scroller's picture (not a black or a uniform screen), and the
# frontend's log the core's own lines. Skipped (77) where RetroArch, Xvfb or
# dbus-run-session is missing.
#   tests/hosts/libretro/retroarch_core.sh CORE DATA_DIR SCRATCH_DIR
set -euo pipefail
core=$1
data=$2
scratch=$3
for tool in retroarch Xvfb dbus-run-session python3; do
  command -v $tool >/dev/null || { echo "retroarch core: $tool is not installed (Debian: scripts/setup installs it); skipped"; exit 77; }
done
rm -rf "$scratch"
mkdir -p "$scratch/home"
fail() { echo "retroarch core: $*" >&2; [ -s "$scratch/retroarch.log" ] && tail -n 20 "$scratch/retroarch.log" >&2; exit 1; }

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$scratch/display" >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null || true' EXIT
for _ in $(seq 50); do [ -s "$scratch/display" ] && break; sleep 0.1; done
[ -s "$scratch/display" ] || fail "Xvfb did not start"
display=:$(cat "$scratch/display")

cat >"$scratch/retroarch.cfg" <<EOF
audio_driver = "null"
video_driver = "gl"
video_vsync = "false"
config_save_on_exit = "false"
pause_nonactive = "false"
menu_driver = "rgui"
savefile_directory = "$scratch/saves"
savestate_directory = "$scratch/states"
system_directory = "$scratch/system"
EOF
# 1500 frames: retrace 1499, the logo scrolling in over the planar picture.
frames=1500
status=0
HOME=$scratch/home DISPLAY=$display XDG_RUNTIME_DIR= timeout 120 dbus-run-session -- \
  retroarch --config "$scratch/retroarch.cfg" --verbose -L "$core" "$data/zephyr.gdm" \
  --max-frames=$frames --max-frames-ss --max-frames-ss-path="$scratch/shot.png" \
  >"$scratch/retroarch.log" 2>&1 </dev/null || status=$?
[ $status -eq 0 ] || fail "retroarch ended with status $status"
grep -q "The show's files: $data (the content's folder)." "$scratch/retroarch.log" ||
  fail "the log lacks the core's line on the show's files"
grep -q 'Select Sound Card' "$scratch/retroarch.log" || fail "the log lacks the show's dialogue"
grep -q 'The show ended' "$scratch/retroarch.log" && fail "the show ended within $frames frames"
[ -s "$scratch/shot.png" ] || fail "no screenshot was taken"

# The screenshot: a 4:3 picture (the window's), with many colours and some
# light, as the logo scroller's picture has.
python3 - "$scratch/shot.png" <<'EOF' || fail "the screenshot does not show the show"
import struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
assert data[:8] == b'\x89PNG\r\n\x1a\n', 'not a PNG'
at, idat, width = 8, b'', 0
while at < len(data):
    length, kind = struct.unpack('>I4s', data[at:at + 8])
    body = data[at + 8:at + 8 + length]
    if kind == b'IHDR':
        width, height, depth, colour = struct.unpack('>IIBB', body[:10])
    elif kind == b'IDAT':
        idat += body
    at += 12 + length
assert depth == 8 and colour in (2, 6), f'depth {depth}, colour type {colour}'
channels = 3 if colour == 2 else 4
raw = zlib.decompress(idat)
stride = width * channels
rows, prev, at = [], bytearray(stride), 0
for _ in range(height):
    kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
    at += 1 + stride
    for i in range(stride):
        a = line[i - channels] if i >= channels else 0
        b, c = prev[i], prev[i - channels] if i >= channels else 0
        if kind == 1: line[i] = (line[i] + a) & 255
        elif kind == 2: line[i] = (line[i] + b) & 255
        elif kind == 3: line[i] = (line[i] + (a + b) // 2) & 255
        elif kind == 4:
            p = a + b - c
            pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
    rows.append(line)
    prev = line
colours, lit = set(), 0
for line in rows[::4]:
    for x in range(0, stride, channels * 4):
        pixel = bytes(line[x:x + 3])
        colours.add(pixel)
        lit += sum(pixel) > 96
print(f'screenshot {width}x{height}, {len(colours)} colours, {lit} lit samples')
assert abs(width / height - 4 / 3) < 0.02, 'not 4:3'
assert len(colours) > 50 and lit > 1000, 'too few colours or too dark'
EOF

# Without content (the core supports none): the show's files from the
# system folder's zephyrdive/.
mkdir -p "$scratch/system"
ln -s "$data" "$scratch/system/zephyrdive"
status=0
HOME=$scratch/home DISPLAY=$display XDG_RUNTIME_DIR= timeout 120 dbus-run-session -- \
  retroarch --config "$scratch/retroarch.cfg" --verbose -L "$core" --max-frames=300 \
  >"$scratch/retroarch.log" 2>&1 </dev/null || status=$?
[ $status -eq 0 ] || fail "retroarch without content ended with status $status"
grep -q "The show's files: $scratch/system/zephyrdive (the frontend's system folder)." "$scratch/retroarch.log" ||
  fail "without content the core did not take the system folder's files"
grep -q 'The show ended' "$scratch/retroarch.log" && fail "the show without content ended within 300 frames"

# The dialogue asked ("Ask" in the core's options), answered in RetroArch's
# window: 5 through the keyboard callback, then Enter three times, which
# RetroArch's default binds give as the pad's Start (Enter to the show).
# Where xdotool is missing, this part is skipped.
answered=""
if command -v xdotool >/dev/null; then
  echo 'zephyrdive_card = "ask"' >"$scratch/options.cfg"
  { cat "$scratch/retroarch.cfg"; echo "core_options_path = \"$scratch/options.cfg\""; } >"$scratch/ask.cfg"
  # A HOME of its own: the runs before saved the core's options as they had them.
  mkdir -p "$scratch/home-ask"
  HOME=$scratch/home-ask DISPLAY=$display XDG_RUNTIME_DIR= timeout 120 dbus-run-session -- \
    retroarch --config "$scratch/ask.cfg" --verbose -L "$core" "$data/zephyr.gdm" --max-frames=2100 \
    >"$scratch/retroarch.log" 2>&1 </dev/null &
  retroarch=$!
  for _ in $(seq 200); do grep -q 'Select Sound Card' "$scratch/retroarch.log" && break; sleep 0.1; done
  window=$(DISPLAY=$display xdotool search --sync --name RetroArch | head -n 1)
  DISPLAY=$display xdotool windowfocus --sync "$window"
  # Each key held a tenth of a second, as a finger does: the pad's state is
  # read once a frame, and a tap between two frames would not be seen. The
  # next key goes only once the show has taken this one (its next question,
  # or its "Working..." after the last); a key that brings no answer within
  # three seconds (a window not yet taking keys, a loaded machine) is
  # pressed again.
  asked() { grep -c 'Select ' "$scratch/retroarch.log" || true; }
  answers=(5 Return Return Return)
  for i in "${!answers[@]}"; do
    for _ in 1 2 3; do
      DISPLAY=$display xdotool keydown "${answers[$i]}"
      sleep 0.1
      DISPLAY=$display xdotool keyup "${answers[$i]}"
      for _ in $(seq 30); do
        if [ "$i" -lt 3 ]; then [ "$(asked)" -ge $((i + 2)) ] && break 2
        else grep -q 'Working\.\.\.' "$scratch/retroarch.log" && break 2; fi
        sleep 0.1
      done
    done
  done
  status=0
  wait $retroarch || status=$?
  [ $status -eq 0 ] || fail "retroarch with the dialogue asked ended with status $status"
  [ "$(grep -c 'Select ' "$scratch/retroarch.log")" = 4 ] || fail "the dialogue was not asked once, four questions"
  grep -q 'Working\.\.\.' "$scratch/retroarch.log" || fail "the dialogue was not answered through RetroArch's input"
  grep -q 'The show ended' "$scratch/retroarch.log" && fail "the show with the dialogue asked ended"
  answered=", and the dialogue answered through its keyboard and pad"
fi
echo "retroarch core: $frames frames played (screenshot $scratch/shot.png), 300 without content$answered"
