#!/usr/bin/env bash
# Sets up, builds and runs the demo host.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target demo_host dx11renderer
cd build/release/bin && ./demo_host "$@"
