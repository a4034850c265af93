#!/usr/bin/env bash
# Runs a Windows program under Wine in a prefix of the build's own, never the
# user's: made once, and served by one Wine server that stays.
#
#   wine.sh PREFIX PROGRAM [ARGUMENT...]   the program under Wine, without a display
#   wine.sh PREFIX                         only make the prefix and start its server
#
# The Windows build's tests run through it (CMAKE_CROSSCOMPILING_EMULATOR);
# the checks of tests/windows source it for wine_prefix.

# wine_prefix PREFIX [DISPLAY]: Wine's environment for PREFIX (on the X
# display DISPLAY, else on none, whatever the caller's is; in a UTF-8
# locale, whatever the caller's is), the prefix made
# if it is not there, and its server started if it does not run.
wine_prefix() {
  export WINEPREFIX=$1 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  # Wine makes a Unix file name from a Windows one in the locale's encoding:
  # without a UTF-8 locale (a bare root shell, CI) no name outside ASCII
  # can be made. The Windows side stays the same (its ANSI code page 1252).
  export LC_ALL=C.UTF-8
  unset WAYLAND_DISPLAY
  if [ -n "${2:-}" ]; then export DISPLAY=$2; else unset DISPLAY; fi
  mkdir -p "$(dirname "$WINEPREFIX")" || return
  # One caller at a time makes the prefix and starts the server; what is
  # started here never holds the lock (9>&-): the server outlives us.
  (
    flock -w 600 9 || { echo "wine.sh: $WINEPREFIX.lock stayed locked for 10 minutes" >&2; exit 1; }
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      echo "wine.sh: making the Wine prefix $WINEPREFIX (once)" >&2
      mkdir -p "$WINEPREFIX"
      env -u DISPLAY wineboot -i </dev/null >/dev/null 2>&1 9>&- || true
      wineserver -w 9>&-
      [ -f "$WINEPREFIX/system.reg" ] || { echo "wine.sh: Wine could not make its prefix $WINEPREFIX" >&2; exit 1; }
    fi
    # One server for every run, kept (-p) until ten minutes after its last
    # program: a server that ends between two runs while the second starts
    # can cut that one off ("wine client error: recvmsg: Connection reset by
    # peer"). Status 0: it was started now, 2: one runs already.
    status=0
    wineserver -p600 </dev/null >/dev/null 2>&1 9>&- || status=$?
    if [ $status -eq 0 ]; then
      # Its first program starts Wine's own services, which stay as long as
      # the server does: started here with none of the caller's output, they
      # hold none of its pipes open (a test runner would wait for them).
      wine cmd.exe /c exit </dev/null >/dev/null 2>&1 9>&- || true
    elif [ $status -ne 2 ]; then
      echo "wine.sh: the Wine server of $WINEPREFIX did not start (status $status)" >&2
      exit 1
    fi
  ) 9>"$WINEPREFIX.lock"
}

# wine_end PREFIX: its server and every program of it ended, and waited for.
wine_end() {
  WINEPREFIX=$1 wineserver -k 2>/dev/null || true
  WINEPREFIX=$1 wineserver -w 2>/dev/null || true
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  [ $# -ge 1 ] || { echo "usage: wine.sh PREFIX [PROGRAM [ARGUMENT...]]" >&2; exit 64; }
  wine_prefix "$1"
  shift
  [ $# -eq 0 ] || exec wine "$@"
fi
