#!/usr/bin/env bash
# The Windows checks: builds the conformance tests and the product's sources for 64-bit
# Windows with mingw-w64 (cross/), then runs the conformance tests on Wine's Direct3D 11 in a
# fresh prefix on a private virtual display, with no standard input and no dialogs.
#
# Checks listed in tests/d3d11/wine_deviations.txt are where Wine is known to differ from the
# documented Windows behaviour; the Wine run skips exactly those and fails on anything else.
# A listed name is a whole test ("Suite.Test") or one row of a test's table ("Suite.Test/row",
# the row's label with '_' for each space): the test runs, only that row is left out
# (DX11R_SKIPPED_ROWS, read by tests/d3d11/conformance_rows.h). The native run
# (scripts/test.sh) still runs every check.
#
#   scripts/windows-checks.sh             build, compile the product, run the tests under Wine
#   scripts/windows-checks.sh --each      run every test in a process of its own and print a
#                                         pass/fail/crash line per test (to update the list)
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
mode=${1:-}

scripts/setup.sh >/dev/null
source scripts/wine-common.sh
cross_configure
cmake --build "$build" -j "${DX11R_JOBS:-$(nproc)}"
echo "windows-checks: the product's sources compile for Windows"
exe=$build/bin/d3d11_conformance_tests.exe

# The known deviations: one test or row name per line, then its reason.
deviations=$(grep -vE '^\s*(#|$)' tests/d3d11/wine_deviations.txt | awk '{print $1}' | sort -u || true)
tests=$(echo "$deviations" | grep -v / || true)
rows=$(echo "$deviations" | grep / || true)
filter=$(echo "$tests" | paste -sd: -)
export DX11R_SKIPPED_ROWS=$(echo "$rows" | paste -sd: -)

wine_fresh_prefix wine

run_in_display() {
  xvfb-run -a -s "-screen 0 1024x768x24" "$@" </dev/null
}

if [ "$mode" = "--each" ]; then
  # Eight tests at a time, each in a process of its own, so a crash or a hang names one test.
  run_in_display bash -c '
    '"$wine_boot"'
    one() {
      out=$(timeout 120 wine "$0" --gtest_filter="$1" </dev/null 2>&1 | tr -d "\r")
      if echo "$out" | grep -q "^\[  PASSED  \] 1 test"; then echo "pass  $1"
      elif echo "$out" | grep -q "^\[  FAILED  \] $1"; then echo "FAIL  $1"
      else echo "CRASH $1 (crashed or hung)"; fi
    }
    export -f one
    wine "$0" --gtest_list_tests </dev/null 2>/dev/null | tr -d "\r" |
      awk "/^[^ ]/{s=\$1} /^  /{print s \$1}" | xargs -P 8 -I{} bash -c "one {}" "$0" | sort -k2
    wineserver -k' "$exe"
  exit 0
fi

status=0
run_in_display bash -c '
  '"$wine_boot"'
  timeout 600 wine "$0" --gtest_brief=1 --gtest_filter="-$1" 2>&1 | tr -d "\r"
  rc=${PIPESTATUS[0]}; wineserver -k; exit $rc' "$exe" "$filter" || status=$?
if [ "$status" -ne 0 ]; then
  echo "windows-checks: the conformance tests failed on Wine (exit $status)"
  exit 1
fi
echo "windows-checks: the conformance tests pass on Wine ($(echo "$tests" | grep -c . || true) whole tests and $(echo "$rows" | grep -c . || true) rows skipped as known deviations)"
