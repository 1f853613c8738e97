#!/usr/bin/env bash
# The product on a real Direct3D 11: builds the renderer DLL, the libraries it imports and the
# demo host for 64-bit Windows with mingw-w64 (cross/), then, under Wine's Direct3D 11 in a fresh
# prefix on a private virtual display (no standard input, no dialogs, bounded runs):
#   1. runs the core library's tests (the file system's confinement rules on Windows handles);
#   2. runs the demo host for 120 frames with two resizes, and checks its log: every frame
#      presented, both resizes done, the textures loaded, exit code 0; and the mesh: drawn in
#      every frame when the system's compiler made its effect, else one line saying that it did
#      not (Wine's compiler has no fx_5_0 effects) and no draw at all;
#   3. checks the back buffer it wrote: the logo copied into the top-left corner, the last clear
#      colour everywhere else (scripts/check_backbuffer.py). The mesh is drawn into a frame
#      buffer of its own, never into the screen, so the picture is the same either way.
#
#   scripts/windows-demo.sh            build what is missing, run and check
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)

scripts/setup.sh >/dev/null
source scripts/wine-common.sh
cross_configure
cmake --build "$build" -j "${DX11R_JOBS:-$(nproc)}" --target demo_host kocore_tests
bin=$repo/$build/bin

wine_fresh_prefix wine-demo

frames=120
log=$bin/demo_host.log
rm -f "$bin/demo_backbuffer.png" "$bin/demo_logo.png" "$log"
status=0
xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
  cd "$0"
  '"$wine_boot"'
  # The whole output goes to a log, so that a run cut by the timeout shows the test it was in.
  timeout 600 wine kocore_tests.exe </dev/null 2>&1 | tr -d "\r" > kocore_tests_wine.log
  rc=${PIPESTATUS[0]}
  grep -E "^\[  (PASSED|FAILED) |^\[==========\]" kocore_tests_wine.log
  if [ "$rc" -ne 0 ]; then
    echo "windows-demo: the core library tests failed on Wine (exit $rc); the end of their output:"
    grep -E "^\[ RUN|FAILED" kocore_tests_wine.log | tail -n 5
    tail -n 20 kocore_tests_wine.log
    wineserver -k; exit 3
  fi
  echo "windows-demo: the core library tests pass on Wine"
  timeout 300 wine demo_host.exe --frames "$1" --stats-every 30 </dev/null 2>&1 | tr -d "\r" > "$2"
  rc=${PIPESTATUS[0]}
  wineserver -k
  exit $rc' "$bin" "$frames" "$log" || status=$?
[ -f "$log" ] && cat "$log"
if [ "$status" -eq 3 ]; then exit 1; fi
if [ "$status" -ne 0 ]; then
  echo "windows-demo: demo_host exited with $status under Wine"
  exit 1
fi

fail() {
  echo "windows-demo: $1"
  exit 1
}
grep -q "^frames run $frames, presented $frames\$" "$log" || fail "not every frame was presented"
[ "$(grep -c 'resize to [0-9]*x[0-9]* done' "$log")" -eq 2 ] || fail "the two resizes were not both done"
grep -q 'texture at once .*crate.dds.*: ready' "$log" || fail "the DDS texture did not load"
grep -q 'texture pooled .*logo.png.*: ready' "$log" || fail "the PNG texture did not load"
grep -q 'logo copied into the screen' "$log" || fail "the logo was not copied into the back buffer"
grep -q 'back buffer written to' "$log" || fail "the back buffer was not captured"
if grep -q '^shader demo/mesh.fx: ' "$log"; then
  grep -q "^draws in $frames of $frames frame(s): batches [1-9]" "$log" || fail "the mesh was not drawn in every frame"
  echo "windows-demo: the system's compiler made the mesh's effect; the mesh was drawn in every frame"
else
  [ "$(grep -c "does not compile with this system's shader compiler" "$log")" -eq 1 ] ||
    fail "the mesh's effect was neither made nor reported as not compiling"
  grep -q "^draws in 0 of $frames frame(s)" "$log" || fail "frames without the mesh's effect still drew"
  echo "windows-demo: the system's compiler does not compile the mesh's effect; the demo said so and ran without it"
fi

# The last frame's clear colour, as the demo computes it: red rising over a 60-frame cycle,
# green falling, blue one half, alpha one.
clear=$(python3 -c "
f = $frames % 60 / 59.0
print(','.join(str(int(v * 255 + 0.5)) for v in (f, 1 - f, 0.5, 1.0)))")
python3 scripts/check_backbuffer.py "$bin/demo_backbuffer.png" demo/data/textures/logo.png "$clear"
echo "windows-demo: the demo host ran $frames frames on Wine's Direct3D 11 and drew what it must"
