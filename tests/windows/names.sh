#!/usr/bin/env bash
# Folders named in other scripts than the ANSI code page's (a user José
# unzipping into Downloads, a folder 日本), the zip unpacked into one:
#   names.sh data-beside   the live program, started from another folder, finds
#                          data\ beside itself
#   names.sh outputs       the capture reads --data there and writes every output
#                          (log, WAV, the PNG folder and its names, a screenshot,
#                          frame times, a video through the stand-in ffmpeg with
#                          the parts' page of names and with one encoder) into
#                          another such folder, each equal to the native capture's
# Wine reads the Unix names as UTF-8 (its code page for them follows the
# locale); the programs' ANSI code page stays Wine's default, 1252.
. "$(dirname "$0")/check.sh"
. "$ZD_SOURCE/tests/windows/zip.sh"
top="$out/Zéphyr 日本"
dir=$(unpack "$top")
mkdir -p "$out/bin"
cp "$ZD_BUILD/tests/windows/ffmpeg/ffmpeg.exe" "$ZD_BUILD/tests/windows/ffmpeg/ffprobe.exe" "$out/bin/"
wine_utf8=(env LC_ALL=C.UTF-8 WINEPATH="$(winepath -w "$out/bin")" timeout 120 wine)

case ${1:?} in
  data-beside)
    said=$(cd "$out" && "${wine_utf8[@]}" "$dir/zephyrdive.exe" --version 2>&1 | tr -d '\r') || true
    grep -aq "^data: .*Zéphyr 日本.*data (the data folder beside the program)$" <<<"$said" ||
      failed "the live program in 'Zéphyr 日本' did not take the data folder beside it: $said"
    passed "the live program finds data\\ beside itself in 'Zéphyr 日本'"
    ;;
  outputs) ;;
  *) failed "no case '$1'" ;;
esac

native=$out/native outputs="$out/José 日本 out" frames=1000-1019
mkdir -p "$native/png" "$outputs/png é"
"$native_capture" --data "$native_data" --log "$native/show.log" --wav "$native/show.wav" --png "$native/png" \
  --frames $frames --screenshot 1005 "$native/shot.png" </dev/null >/dev/null 2>"$native/err" ||
  failed "the native capture: $(last_line "$native/err")"
"$native_capture" --data "$native_data" --frames $frames --video "$native/show.mkv" \
  </dev/null >/dev/null 2>>"$native/err" || failed "the native --video: $(last_line "$native/err")"
ffmpeg -loglevel error -i "$native/show.mkv" -map 0:v -f framemd5 -pix_fmt rgb24 - |
  awk -F', *' '!/^#/ { print $NF }' >"$native/frames"
status=0
"${wine_utf8[@]}" "$dir/zephyrdive-capture.exe" --data "$dir/data" --log "$outputs/show 日本.log" \
  --wav "$outputs/sön.wav" --png "$outputs/png é" --frames $frames --screenshot 1005 "$outputs/shot ü.png" \
  --frame-times "$outputs/times 日本.txt" </dev/null >/dev/null 2>"$out/capture.err" || status=$?
wrong=()
[ $status -eq 0 ] || wrong+=("status $status: $(last_line "$out/capture.err")")
cmp -s "$native/show.log" "$outputs/show 日本.log" || wrong+=("the log")
cmp -s "$native/show.wav" "$outputs/sön.wav" || wrong+=("the WAV")
cmp -s "$native/shot.png" "$outputs/shot ü.png" || wrong+=("the screenshot")
[ -s "$outputs/times 日本.txt" ] || wrong+=("the frame times")
for n in $(seq 1000 1019); do
  n=$(printf '%06d' "$n")
  cmp -s "$native/png/$n.png" "$outputs/png é/$n.png" || { wrong+=("the PNG $n.png"); break; }
done
[ "$(ls "$outputs/png é" | wc -l)" -eq 20 ] ||
  wrong+=("the PNG folder's names: $(ls "$outputs/png é" | head -n 3 | paste -sd' ')")
for threads in default single-thread; do
  args=() video="$outputs/vidéo $threads 日本.mkv"
  [ $threads = single-thread ] && args=(--single-thread)
  status=0
  "${wine_utf8[@]}" "$dir/zephyrdive-capture.exe" --data "$dir/data" --frames $frames "${args[@]}" \
    --video "$video" </dev/null >/dev/null 2>"$out/video-$threads.err" || status=$?
  if [ $status -ne 0 ]; then
    wrong+=("--video ($threads): status $status: $(last_line "$out/video-$threads.err")")
  elif ! sed -n 's/^frame [0-9]* //p' "$video" | cmp -s "$native/frames" -; then
    wrong+=("--video ($threads): the frames are not the native video's")
  fi
done
[ ${#wrong[@]} -eq 0 ] ||
  failed "the capture between folders 'Zéphyr 日本' and 'José 日本 out': $(printf '%s; ' "${wrong[@]}")"
passed "--data in 'Zéphyr 日本', the log, WAV, screenshot, frame times, 20 PNGs and two videos (parts and one" \
  "encoder) in 'José 日本 out', each equal to the native capture's"
