#!/usr/bin/env bash
# Runs one fuzz target for long: scripts/fuzz.sh <name> [seconds] [libFuzzer options...]
# Builds the fuzz preset (clang, libFuzzer, ASan+UBSan) first. The corpus grows in
# build/fuzz/fuzz-corpus/<name> (seeded from fuzz/<name>/seeds); crashes land in
# build/fuzz/fuzz-artifacts/. `scripts/fuzz.sh --list` names the targets.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" = "--list" ]; then
  for d in fuzz/*/; do [ -f "$d/CMakeLists.txt" ] && basename "$d"; done
  exit 0
fi
name=${1:?usage: scripts/fuzz.sh <name> [seconds] [libFuzzer options...]}
seconds=${2:-300}
shift $(( $# >= 2 ? 2 : 1 ))
[ -d "fuzz/$name/seeds" ] || { echo "fuzz.sh: no target fuzz/$name" >&2; exit 2; }
scripts/setup.sh >/dev/null
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target "fuzz_$name"
corpus=build/fuzz/fuzz-corpus/$name
mkdir -p "$corpus" build/fuzz/fuzz-artifacts
exec build/fuzz/bin/fuzz_"$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix=build/fuzz/fuzz-artifacts/"$name"- "$@" \
  "$corpus" "fuzz/$name/seeds"
