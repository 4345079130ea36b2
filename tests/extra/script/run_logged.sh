#!/usr/bin/env bash
# Runs a command with its output going to a file, then prints that file. Wine's own helper
# processes (wineserver, services, explorer) that the first window starts inherit the output
# handles; with a file there, ctest does not wait for them to close a pipe.
# Usage: run_logged.sh COMMAND [ARGS...]
log="$(mktemp)"
"$@" >"$log" 2>&1
status=$?
cat "$log"
rm -f "$log"
exit $status
