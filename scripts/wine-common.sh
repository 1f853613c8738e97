# Shared by the scripts that run Windows builds under Wine (sourced, not run).
#
#   cross_configure                  configure build/cross (mingw-w64, Release); sets $build
#   wine_fresh_prefix TAG            a new 64-bit prefix under /tmp, removed (and its wineserver
#                                    stopped) when the script exits; exports WINEPREFIX and the
#                                    quiet settings; $wine_boot is the command that boots it
#                                    inside the virtual display

cross_configure() {
  build=build/cross
  cmake -S cross -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/toolchains/mingw-w64-x86_64.cmake" >/dev/null
}

wine_fresh_prefix() {
  prefix=$(mktemp -d "/tmp/dx11r-$1.XXXXXX")
  trap 'WINEPREFIX=$prefix wineserver -k 2>/dev/null || true; rm -rf "$prefix"' EXIT
  export WINEPREFIX=$prefix WINEARCH=win64 WINEDEBUG=-all
  # No Mono or Gecko installers, no crash dialog, no debugger attached to a crashing program.
  export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
  cat > "$prefix/quiet.reg" <<'REG'
REGEDIT4

[HKEY_CURRENT_USER\Software\Wine\WineDbg]
"ShowCrashDialog"=dword:00000000

[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\AeDebug]
"Debugger"=""
"Auto"="0"
REG
}

# Boots the prefix and applies the quiet settings; run inside the virtual display's shell.
wine_boot='wineboot -i >/dev/null 2>&1; wine regedit /S "$WINEPREFIX/quiet.reg" >/dev/null 2>&1'
