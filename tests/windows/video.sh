#!/usr/bin/env bash
# The capture's --video under Wine through the stand-in ffmpeg.exe
# (stand_in_ffmpeg.cpp) in a folder of its own on the PATH, 120 frames:
#   video.sh equal THREADS     the frames and the sound the encoder gets equal
#                              those of the native capture's video decoded by
#                              Debian's ffmpeg (an MD5 per frame as RGB24, one of
#                              the sound)
#   video.sh fail|early|novideo THREADS
#                              the stand-in failing after every frame, ending after
#                              the first, or leaving the video out of the final file:
#                              status 74, no file and no process left
# THREADS is default (parts encoded by further captures where there are four
# processors or more) or single-thread (one encoder).
. "$(dirname "$0")/check.sh"
mode=${1:?} threads=${2:?}
frames=1000-1119
args=()
case $threads in
  default) ;;
  single-thread) args=(--single-thread) ;;
  *) failed "no case '$threads'" ;;
esac
mkdir -p "$out/bin" "$out/out"
cp "$ZD_BUILD/tests/windows/ffmpeg/ffmpeg.exe" "$ZD_BUILD/tests/windows/ffmpeg/ffprobe.exe" "$out/bin/"
path=$(winepath -w "$out/bin")

if [ "$mode" = equal ]; then
  "$native_capture" --data "$native_data" --frames $frames --video "$out/native.mkv" \
    </dev/null >/dev/null 2>"$out/native.err" || failed "the native --video: $(last_line "$out/native.err" 2)"
  ffmpeg -loglevel error -i "$out/native.mkv" -map 0:v -f framemd5 -pix_fmt rgb24 - |
    awk -F', *' '!/^#/ { print $NF }' >"$out/native.frames"
  sound=$(ffmpeg -loglevel error -i "$out/native.mkv" -map 0:a -c:a pcm_s16le -f md5 - | sed 's/^MD5=//')
  status=0
  WINEPATH="$path" timeout 120 wine "$capture" --data "$data" --frames $frames "${args[@]}" \
    --video "$out/out/show.mkv" </dev/null >/dev/null 2>"$out/err" || status=$?
  # (No video at all is said below, with the capture's status.)
  sed -n 's/^frame [0-9]* //p' "$out/out/show.mkv" 2>/dev/null >"$out/frames" || true
  [ $status -eq 0 ] || failed "--video under Wine ($threads) ended with status $status: $(last_line "$out/err" 2)"
  [ -s "$out/frames" ] && cmp -s "$out/native.frames" "$out/frames" ||
    failed "--video under Wine ($threads): the $(wc -l <"$out/frames") frames the encoder got are not the native" \
      "video's $(wc -l <"$out/native.frames")"
  [ -n "$sound" ] && grep -q "^sound s16le 44100 2 samples [0-9]* md5 $sound\$" "$out/out/show.mkv" ||
    failed "--video under Wine ($threads): the sound the encoder got is not the native video's" \
      "($(grep '^sound' "$out/out/show.mkv" || echo 'none'))"
  passed "--video under Wine ($threads): status 0, the $(wc -l <"$out/frames") frames and the sound" \
    "($(sed -n 's/^sound .* samples \([0-9]*\) .*/\1/p' "$out/out/show.mkv") samples) equal the native video's"
fi

case $mode in
  fail|early|novideo) ;;
  *) failed "no case '$mode'" ;;
esac
status=0
ZD_STAND_IN_FFMPEG=$mode WINEPATH="$path" timeout 120 wine "$capture" --data "$data" --frames $frames "${args[@]}" \
  --video "$out/out/show.mkv" </dev/null >/dev/null 2>"$out/err" || status=$?
running=$(still_running left_running "$out/out")
left=$(ls -A "$out/out")
[ $status -eq 74 ] && [ -z "$left" ] && [ -z "$running" ] ||
  failed "--video under Wine, the encoder set to $mode ($threads): status $status (not 74), left: ${left:-nothing}," \
    "running: ${running:-nothing}: $(last_line "$out/err")"
passed "--video under Wine, the encoder set to $mode ($threads): status 74, nothing left: $(last_line "$out/err")"
