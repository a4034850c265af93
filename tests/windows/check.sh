# What the checks of the Windows build under Wine share; each check sources
# it first. ctest gives them (tests/windows/CMakeLists.txt):
#   ZD_BUILD   the Windows build       ZD_NATIVE  the native build (its capture
#   ZD_SOURCE  the source tree                    and data: the references)
#   ZD_ZIP     the zip (cpack)         ZD_CHECK   the check's name
# Each check ends with one line: what it found (status 0), why it failed
# (status 1), or what this Wine cannot show (status 77, "not checkable
# under this Wine", also written to test-output/not-checkable/).
set -Eeuo pipefail
shopt -s inherit_errexit
# A step of the check that fails unexpectedly says where.
trap 'status=$?; [ "$BASH_SUBSHELL" -gt 0 ] ||
  echo "windows: FAILED: $ZD_CHECK: the check stopped at line $LINENO ($BASH_COMMAND): status $status" >&2' ERR
: "${ZD_BUILD:?}" "${ZD_NATIVE:?}" "${ZD_SOURCE:?}" "${ZD_CHECK:?}"
. "$ZD_SOURCE/tests/windows/wine.sh"
wine_prefix "$ZD_BUILD/wine"
out=$ZD_BUILD/test-output/$ZD_CHECK
rm -rf "$out" "$ZD_BUILD/test-output/not-checkable/$ZD_CHECK"
mkdir -p "$out"
capture=$ZD_BUILD/zephyrdive-capture.exe
data=$ZD_BUILD/data
native_capture=$ZD_NATIVE/zephyrdive-capture
native_data=$ZD_NATIVE/data

passed() { echo "windows: $ZD_CHECK: $*"; exit 0; }
failed() { echo "windows: FAILED: $ZD_CHECK: $*" >&2; exit 1; }
# not_checkable WHAT DETAILS...: an event this Wine does not deliver (what
# the program leaves behind was checked all the same).
not_checkable() {
  local what=$1 line
  shift
  line="$what: $*; not checkable under this Wine ($(wine --version 2>/dev/null))"
  mkdir -p "$ZD_BUILD/test-output/not-checkable"
  echo "$what" >"$ZD_BUILD/test-output/not-checkable/$ZD_CHECK"
  echo "windows: $ZD_CHECK: $line"
  exit 77
}

# wait_for SECONDS COMMAND...: until COMMAND succeeds (status 0) or SECONDS
# have passed (status 1), trying every tenth of a second.
wait_for() {
  local until=$((SECONDS + $1))
  shift
  until "$@"; do
    [ $SECONDS -lt $until ] || return 1
    sleep 0.1
  done
}

# Programs of ours still running with PATTERN (a folder of this check) in
# their command line: the capture, the captures that encode parts, the
# stand-in encoders.
left_running() { pgrep -af -- "$1" | grep -v "^$$ " | cut -c1-160 || true; }
# Programs of ours still running in folder DIR (their command line names no
# folder of the check).
left_running_in() {
  local pid
  for pid in $(pgrep -f -- '\.exe' || true); do
    [ "$(readlink "/proc/$pid/cwd" 2>/dev/null)" = "$1" ] && ps -o pid=,args= -p "$pid" | cut -c1-160
  done
  return 0
}
# still_running HOW WHERE: what still runs after a program's end, given the
# moment Wine takes to end its children (20 s, for a loaded machine).
still_running() {
  local how=$1 where=$2
  none() { [ -z "$($how "$where")" ]; }
  wait_for 20 none || "$how" "$where"
}

elapsed() { awk -v a="$1" -v b="$(date +%s.%N)" 'BEGIN { printf "%.2f", b - a }'; }

# A message of a Windows program, its CRs dropped: its last line.
last_line() { tr '\r' '\n' <"$1" | grep -a . | tail -n "${2:-1}" || true; }
