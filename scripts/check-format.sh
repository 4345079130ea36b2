#!/usr/bin/env bash
# Fails when a C or C++ file of the repository is not formatted as .clang-format says, and
# names each such file with the command that fixes it.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

if ! command -v clang-format >/dev/null; then
  echo "check-format: clang-format is missing (scripts/install-deps.sh installs it)" >&2
  exit 1
fi
# One clang-format run over all files; each finding is reported as FILE:LINE:COLUMN: error.
status=0
report="$(git ls-files -z -- '*.c' '*.cc' '*.cpp' '*.h' '*.hpp' |
  xargs -0 -r clang-format --dry-run -Werror 2>&1)" || status=$?
if [ "$status" -eq 0 ]; then
  echo "check-format: every C and C++ file is clang-formatted"
  exit 0
fi
mapfile -t unformatted < <(printf '%s\n' "$report" |
  sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' | sort -u)
if [ ${#unformatted[@]} -eq 0 ]; then
  echo "check-format: clang-format failed:" >&2
  printf '%s\n' "$report" >&2
  exit 1
fi
echo "check-format: these files are not clang-formatted:" >&2
printf '  %s\n' "${unformatted[@]}" >&2
echo "check-format: run 'clang-format -i FILE' on each of them and commit the result" >&2
exit 1
