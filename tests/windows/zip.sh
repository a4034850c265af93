# The zip for the checks that unpack it (sourced after check.sh).
[ -s "${ZD_ZIP:?}" ] || failed "no zip $ZD_ZIP (scripts/windows package, or cpack in $ZD_BUILD, makes it)"
[ "$ZD_ZIP" -nt "$ZD_BUILD/zephyrdive.exe" ] ||
  failed "the zip $ZD_ZIP is older than the programs (scripts/windows package, or cpack in $ZD_BUILD, makes it anew)"

# unpack FOLDER: the zip unpacked into FOLDER; prints the folder of the programs.
unpack() {
  local folder=$1 top
  mkdir -p "$folder"
  (cd "$folder" && unzip -q "$ZD_ZIP") || failed "the zip did not unpack into '$folder'"
  top=$(find "$folder" -mindepth 1 -maxdepth 1 -type d | head -n 1)
  [ -x "$top/zephyrdive.exe" ] && [ -f "$top/data/zephyr.gdm" ] && [ -f "$top/README.txt" ] ||
    failed "the zip does not hold the programs, the data and the text for users in one folder"
  echo "$top"
}
