#!/usr/bin/env bash
# Loads the sample playlists through the registered readers and prints every entry.
#
# Installs what a Debian 12 machine lacks, builds, registers both readers and runs the
# command-line host on examples/:
#   bash scripts/demo.sh           native: the stand-in platform, with a registry file private to
#                                  the build tree (build/native/registry.reg)
#   bash scripts/demo.sh --win32   the Windows DLLs under Wine, registered with regsvr32 in a
#                                  Wine prefix of the demo's own (build/win32/demo-prefix), so
#                                  that the tests' prefix stays as a new installation has it
set -uo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."
source_dir=$(pwd)
jobs=$(nproc)

say() { printf '\n== %s\n' "$*" >&2; }
source "$source_dir/scripts/install.sh"

build() {
  local preset=$1
  shift
  say "$preset: build"
  cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset" --parallel "$jobs" --target "$@"
}

native() {
  local tree=build/native
  build native TALVIK talmora readers-regsvr playlist-load || return 1
  export STANDIN_REGISTRY=$source_dir/$tree/registry.reg
  rm -f "$STANDIN_REGISTRY"
  say "native: register the readers (registry in $tree/registry.reg)"
  "$tree/tools/regsvr/readers-regsvr" "$tree/frame/TALVIK.so" || return 1
  "$tree/tools/regsvr/readers-regsvr" "$tree/frame/talmora.so" || return 1
  say "native: load examples/"
  "$tree/tools/playlist-load" examples/*.m3u examples/*.xpl examples/*.pls
}

win32() {
  local tree=build/win32
  prefix=$source_dir/build/win32/demo-prefix  # global: the trap below runs after this returns
  build win32 TALVIK talmora playlist-load || return 1
  # Registration and loads run in the prefix itself, so that the loads see the registration.
  export READERS_WINE_SHARED=1
  trap '"$source_dir/scripts/wine-run" --prefix "$prefix" --stop' EXIT
  "$source_dir/scripts/wine-run" --prefix "$prefix" --init || return 1
  say "win32: register the readers with regsvr32"
  "$source_dir/scripts/wine-run" --prefix "$prefix" regsvr32 "$tree/frame/TALVIK.dll" || return 1
  "$source_dir/scripts/wine-run" --prefix "$prefix" regsvr32 "$tree/frame/talmora.dll" || return 1
  say "win32: load examples/"
  "$source_dir/scripts/wine-run" --prefix "$prefix" "$tree/tools/playlist-load.exe" \
    examples/*.m3u examples/*.xpl examples/*.pls
}

install_missing || { echo "demo.sh: installing what is missing failed" >&2; exit 1; }
case "${1:-}" in
  "") native ;;
  --win32) win32 ;;
  *) echo "usage: bash scripts/demo.sh [--win32]" >&2; exit 2 ;;
esac
