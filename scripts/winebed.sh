#!/usr/bin/env bash
# Test bed for the Windows programs: a private Wine prefix and an Xvfb display.
# Source it, then call winebed_start; winebed_stop ends the wineserver and Xvfb.
# Variables: WINEBED_DIR (where the prefix and logs go).

winebed_start() {
  local dir="$1"
  mkdir -p "$dir"
  export WINEPREFIX="$dir/prefix"
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  export WINEARCH=win64
  # A fixed locale that every Debian machine has: Wine then gives the Windows programs the
  # Western ANSI code page (1252) and keeps UTF-8 file names.
  export LANG=C.UTF-8
  WINEBED_XVFB_PID=""
  if [ -z "${WINEBED_KEEP_DISPLAY:-}" ] || [ -z "${DISPLAY:-}" ]; then
    local fdfile="$dir/xvfb.display"
    rm -f "$fdfile"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fdfile" >"$dir/xvfb.log" 2>&1 &
    WINEBED_XVFB_PID=$!
    local i
    for i in $(seq 1 100); do
      [ -s "$fdfile" ] && break
      sleep 0.1
    done
    if [ ! -s "$fdfile" ]; then
      echo "winebed: Xvfb did not start (see $dir/xvfb.log)" >&2
      return 1
    fi
    export DISPLAY=":$(head -n1 "$fdfile")"
  fi
  # A persistent server, and Wine's own services started now with their output in a log: a
  # service started later by a test program would hold on to the output pipe of whatever ran
  # that program (ctest waits for that pipe to close).
  mkdir -p "$WINEPREFIX"
  wineserver -p >"$dir/wineserver.log" 2>&1 || true
  if [ ! -d "$WINEPREFIX/drive_c" ]; then
    wineboot -i >"$dir/wineboot.log" 2>&1 || true
  else
    wineboot >"$dir/wineboot.log" 2>&1 || true
  fi
  winebed_cdrom "$dir"
  winebed_smalldrive "$dir"
  export WINEBED_XVFB_PID
}

# A CD-ROM drive for the tests of places nothing may be installed to: by default E:, an empty
# folder of the bed (WINEBED_CDROM=f names another letter, WINEBED_CDROM=none declares none).
# Wine reads the drive types when its server starts, so the first time the server starts again.
winebed_cdrom() {
  local dir="$1" letter="${WINEBED_CDROM:-e}"
  [ "$letter" = none ] && return 0
  mkdir -p "$dir/cdrom"
  ln -sfn "$dir/cdrom" "$WINEPREFIX/dosdevices/$letter:"
  if ! wine reg query 'HKLM\Software\Wine\Drives' /v "$letter:" >/dev/null 2>&1; then
    wine reg add 'HKLM\Software\Wine\Drives' /v "$letter:" /d cdrom /f >>"$dir/wineboot.log" 2>&1
    wineserver -k >/dev/null 2>&1 || true
    wineserver -w >/dev/null 2>&1 || true
    wineserver -p >>"$dir/wineserver.log" 2>&1 || true
    wineboot >>"$dir/wineboot.log" 2>&1 || true
  fi
}

# A small drive for the tests of a full disk: by default T:, a 2 MB tmpfs mounted under the bed
# (WINEBED_SMALLDRIVE=u names another letter, WINEBED_SMALLDRIVE=none declares none). Only root
# may mount one; elsewhere the drive is left out and those tests skip. winebed_stop unmounts it.
winebed_smalldrive() {
  local dir="$1" letter="${WINEBED_SMALLDRIVE:-t}"
  WINEBED_SMALLDRIVE_MOUNT=""
  [ "$letter" = none ] && return 0
  local mnt="$dir/smalldrive"
  rm -f "$WINEPREFIX/dosdevices/$letter:"
  mkdir -p "$mnt"
  # One left mounted by a bed that was not stopped goes first.
  if mountpoint -q "$mnt"; then umount "$mnt" 2>/dev/null || umount -l "$mnt" 2>/dev/null || true; fi
  if [ "$(id -u)" = 0 ] && mount -t tmpfs -o size=2m,mode=1777 qm-smalldrive "$mnt" 2>/dev/null; then
    WINEBED_SMALLDRIVE_MOUNT="$mnt"
    ln -sfn "$mnt" "$WINEPREFIX/dosdevices/$letter:"
  fi
  export WINEBED_SMALLDRIVE_MOUNT
}

winebed_stop() {
  if [ -n "${WINEPREFIX:-}" ]; then wineserver -k >/dev/null 2>&1 || true; fi
  if [ -n "${WINEBED_SMALLDRIVE_MOUNT:-}" ] && mountpoint -q "$WINEBED_SMALLDRIVE_MOUNT"; then
    wineserver -w >/dev/null 2>&1 || true
    umount "$WINEBED_SMALLDRIVE_MOUNT" 2>/dev/null || umount -l "$WINEBED_SMALLDRIVE_MOUNT" 2>/dev/null || true
  fi
  if [ -n "${WINEBED_XVFB_PID:-}" ]; then
    kill "$WINEBED_XVFB_PID" >/dev/null 2>&1 || true
    wait "$WINEBED_XVFB_PID" 2>/dev/null || true
  fi
}
