#!/usr/bin/env bash
# Sets up, builds and runs every test: the AddressSanitizer/UBSan build first, then the
# threaded tests again under ThreadSanitizer, then every fuzz target briefly under libFuzzer, then
# the Windows checks (the product compiled for Windows, the conformance tests on Wine), then the
# product itself for Windows on Wine's Direct3D 11 (the core library's tests and the demo host).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
# DX11R_JOBS caps the build and test parallelism when the machine is shared.
jobs=${DX11R_JOBS:-$(nproc)}
cmake --preset debug >/dev/null
cmake --build --preset debug -j "$jobs"
ctest --preset debug -j "$jobs"
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs"
ctest --preset tsan -j "$jobs"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"
ctest --preset fuzz -j "$jobs"
scripts/windows-checks.sh
scripts/windows-demo.sh
