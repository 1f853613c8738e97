#!/usr/bin/env bash
# Installs every Debian package the build, the tests, the benchmarks and the demo need.
# Non-interactive and idempotent; the one place where packages are named.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config dpkg-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  liblua5.1-0-dev libyajl-dev libboost-dev libopenscenegraph-dev
  libssl-dev libpng-dev libjpeg-dev
  clang libclang-rt-14-dev
  g++-mingw-w64-x86-64-posix wine wine64 xvfb xauth libgl1-mesa-dri
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
export DEBIAN_FRONTEND=noninteractive
if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all packages present"
else
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The Windows builds (cross/) link Lua 5.1 and yajl 2 statically. Debian ships no mingw builds of
# them, so their Debian source packages, with Debian's patches applied, are fetched once into
# .cache/windows-deps (`apt-get source`, through a source line made from the machine's own
# package source).
fetch_windows_sources() {
  local dest=.cache/windows-deps
  [ -d "$dest/lua5.1/src" ] && [ -d "$dest/yajl/src" ] && return 0
  local sources=/etc/apt/sources.list.d/dx11r-deb-src.sources
  if ! grep -rqs '^Types:.*deb-src\|^deb-src ' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    local from=/etc/apt/sources.list.d/debian.sources
    if [ -f "$from" ]; then
      sed 's/^Types: deb$/Types: deb-src/' "$from" | $SUDO tee "$sources" >/dev/null
    elif [ -f /etc/apt/sources.list ]; then
      grep '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' | $SUDO tee /etc/apt/sources.list.d/dx11r-deb-src.list >/dev/null
    fi
    $SUDO apt-get update -qq
  fi
  local work
  work=$(mktemp -d)
  (cd "$work" && apt-get source -qq lua5.1 yajl >/dev/null 2>&1) || { rm -rf "$work"; echo "setup: apt-get source lua5.1 yajl failed" >&2; return 1; }
  mkdir -p "$dest"
  rm -rf "$dest/lua5.1" "$dest/yajl"
  mv "$work"/lua5.1-*/ "$dest/lua5.1"
  mv "$work"/yajl-*/ "$dest/yajl"
  rm -rf "$work"
  echo "setup: Lua 5.1 and yajl 2 sources for the Windows builds in $dest"
}

cd "$(dirname "$0")/.."
fetch_windows_sources
