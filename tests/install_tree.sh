#!/usr/bin/env bash
# The install tree: `cmake --install` of a built tree into a scratch prefix
# gives exactly the expected files; the desktop entry validates and names the
# installed program and icon; the manual pages format without a warning; the
# icons have their sizes; and the installed capture tool plays the whole show
# on the installed data set.
#   tests/install_tree.sh BUILD_DIR SCRATCH_DIR
set -euo pipefail
build=$1
scratch=$2
rm -rf "$scratch"
mkdir -p "$scratch"
cmake --install "$build" --prefix "$scratch/usr" >/dev/null
fail() { echo "install tree: $*" >&2; exit 1; }

expected="usr/bin/mat2png
usr/bin/obj2mesh
usr/bin/png2mat
usr/bin/zephyrdive
usr/bin/zephyrdive-capture
usr/share/applications/zephyrdive.desktop
usr/share/doc/zephyrdive/copyright
usr/share/icons/hicolor/128x128/apps/zephyrdive.png
usr/share/icons/hicolor/16x16/apps/zephyrdive.png
usr/share/icons/hicolor/24x24/apps/zephyrdive.png
usr/share/icons/hicolor/256x256/apps/zephyrdive.png
usr/share/icons/hicolor/32x32/apps/zephyrdive.png
usr/share/icons/hicolor/48x48/apps/zephyrdive.png
usr/share/icons/hicolor/64x64/apps/zephyrdive.png
usr/share/man/man1/mat2png.1.gz
usr/share/man/man1/obj2mesh.1.gz
usr/share/man/man1/png2mat.1.gz
usr/share/man/man1/zephyrdive-capture.1.gz
usr/share/man/man6/zephyrdive.6.gz
usr/share/zephyrdive/GUS.MSE
usr/share/zephyrdive/PAS.MSE
usr/share/zephyrdive/SB16.MSE
usr/share/zephyrdive/SB1X.MSE
usr/share/zephyrdive/SB2X.MSE
usr/share/zephyrdive/SBPRO.MSE
usr/share/zephyrdive/font.mat
usr/share/zephyrdive/mylcrazy.gdm
usr/share/zephyrdive/ssun.mat
usr/share/zephyrdive/star.mat
usr/share/zephyrdive/sunset.mat
usr/share/zephyrdive/swars1.mat
usr/share/zephyrdive/swars2.mat
usr/share/zephyrdive/swars3.mat
usr/share/zephyrdive/swars4.mat
usr/share/zephyrdive/tie3d.mat
usr/share/zephyrdive/words.mat
usr/share/zephyrdive/zdive3d.mat
usr/share/zephyrdive/zephyr.gdm
usr/share/zephyrdive/zorta.mat"
# The libretro core, where the build made one: in the multiarch folder of
# Debian's libretro cores, whatever its triple.
if [ -e "$build/zephyrdive_libretro.so" ]; then
  expected+="
usr/lib/TRIPLE/libretro/zephyrdive_libretro.so
usr/share/libretro/info/zephyrdive_libretro.info"
fi
actual=$(cd "$scratch" && find . -type f -printf '%P\n' | sed 's|^usr/lib/[^/]*/libretro/|usr/lib/TRIPLE/libretro/|' |
  LC_ALL=C sort)
[ "$actual" = "$(LC_ALL=C sort <<<"$expected")" ] ||
  fail "files differ from the expected list:
$(diff <(LC_ALL=C sort <<<"$expected") <(echo "$actual") || true)"
for program in zephyrdive zephyrdive-capture mat2png png2mat obj2mesh; do
  [ -x "$scratch/usr/bin/$program" ] || fail "$program is not executable"
done

desktop=$scratch/usr/share/applications/zephyrdive.desktop
if command -v desktop-file-validate >/dev/null; then
  out=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop entry: $out"
  [ -z "$out" ] || fail "desktop entry: $out"
fi
grep -qx 'Exec=zephyrdive' "$desktop" || fail "desktop entry does not start zephyrdive"
grep -qx 'Icon=zephyrdive' "$desktop" || fail "desktop entry does not name the icon"
grep -qx 'Terminal=false' "$desktop" || fail "desktop entry asks for a terminal"

# The PNG header's width and height (bytes 16..23, big-endian).
for icon in "$scratch"/usr/share/icons/hicolor/*/apps/zephyrdive.png; do
  size=$(basename "$(dirname "$(dirname "$icon")")")
  read -r w h < <(od -An -j16 -N8 -tu1 "$icon" |
    awk '{ print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8 }')
  [ "${w}x${h}" = "$size" ] || fail "$icon is ${w}x${h}, not $size"
done

if command -v man >/dev/null; then
  for page in "$scratch"/usr/share/man/man*/*; do
    warnings=$(cd "$scratch/usr/share/man" && LC_ALL=C.UTF-8 MANWIDTH=80 \
      man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null) || fail "man cannot format $page"
    [ -z "$warnings" ] || fail "$page: $warnings"
  done
fi

if [ -e "$build/zephyrdive_libretro.so" ]; then
  info=$scratch/usr/share/libretro/info/zephyrdive_libretro.info
  for field in 'supports_no_game = "true"' 'needs_fullpath = "true"' 'supported_extensions = "gdm|mat|mse"' \
               'firmware_count = 0'; do
    grep -qxF "$field" "$info" || fail "the core's information file lacks: $field"
  done
  grep -q '^display_version = "[0-9]' "$info" || fail "the core's information file has no version"
fi

log=$scratch/show.log
status=0
"$scratch/usr/bin/zephyrdive-capture" --data "$scratch/usr/share/zephyrdive" --log "$log" \
  </dev/null >"$scratch/show.out" 2>&1 || status=$?
[ $status -eq 0 ] || fail "the installed show ended with status $status: $(tail -n 2 "$scratch/show.out")"
[ "$(tail -n 1 "$log" | cut -d' ' -f3-)" = "exit 0" ] || fail "the show's log does not end with its exit"
grep -q ' scene RunCredits$' "$log" || fail "the installed show never reached the credits"
# The installed program finds the data installed with it from any folder,
# also once the whole tree has been moved elsewhere.
mkdir -p "$scratch/elsewhere"
for prefix in usr moved/usr; do
  if [ "$prefix" = moved/usr ]; then mkdir -p "$scratch/moved" && mv "$scratch/usr" "$scratch/moved/"; fi
  version=$(cd "$scratch/elsewhere" && XDG_DATA_HOME=$scratch/elsewhere "$scratch/$prefix/bin/zephyrdive" --version)
  grep -qxF "data: $scratch/$prefix/share/zephyrdive (the stand-in data installed with the program)" <<<"$version" ||
    fail "the program in $prefix does not find the data installed with it: $version"
done
echo "install tree: $(wc -l <<<"$actual") files, all as expected"
