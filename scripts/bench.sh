#!/usr/bin/env bash
# Builds the benchmarks (release preset) and runs them from a fresh copy of build/release/bin;
# arguments go to the benchmark program (e.g. --benchmark_filter=BM_DrawPath).
#
# Why a copy: on this kind of machine the pages a linker has just written stay in the page cache
# as it wrote them, and code run from them measured 5-8 % slower than the same bytes read afresh
# (the draw path's host/raw read 1.50-1.58 against 1.40-1.43, same binary, same minutes). A copy
# is read and written whole, so every run starts from the same kind of pages and ratios taken on
# different builds compare.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release -j "${DX11R_JOBS:-$(nproc)}" --target dx11r_bench
copy=$(mktemp -d "${TMPDIR:-/tmp}/dx11r-bench.XXXXXX")
trap 'rm -rf "$copy"' EXIT
cp -a build/release/bin/. "$copy/"
"$copy/dx11r_bench" "$@"
