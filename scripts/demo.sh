#!/usr/bin/env bash
# Loads the sample playlists through the registered readers and prints every entry.
#
#   bash scripts/demo.sh           native: the stand-in platform, optimised (preset native-release),
#                                  with a registry file private to the build tree
#                                  (build/native-release/registry.reg)
#   bash scripts/demo.sh --win32   the Windows DLLs under Wine, registered with regsvr32 in a
#                                  Wine prefix of the demo's own (build/win32/demo-prefix), so
#                                  that the tests' prefix stays as a new installation has it
#   bash scripts/demo.sh --win64   the same with the 64-bit DLLs and playlist-load.exe, in a
#                                  64-bit Wine prefix (build/win64/demo-prefix)
#   bash scripts/demo.sh --help    this text
#
# Installs what a Debian 12 machine lacks for the target chosen (and nothing for the other), builds,
# registers both readers and runs the command-line host on examples/.
set -uo pipefail

# shellcheck source=scripts/usage.sh
source "$(dirname "${BASH_SOURCE[0]}")/usage.sh"

# The arguments come first: --help and a wrong argument answer before anything is installed.
chosen=()
take_arguments chosen --native --win32 --win64 -- "$@"
if [ ${#chosen[@]} -gt 1 ]; then
  echo "demo.sh: one argument at most" >&2
  usage >&2
  exit 2
fi
target=native
case "${chosen[0]:-}" in
  "" | --native) target=native ;;
  --win32) target=win32 ;;
  --win64) target=win64 ;;
  *) echo "demo.sh: unknown argument '${chosen[0]}'" >&2; usage >&2; exit 2 ;;
esac

cd "$(dirname "${BASH_SOURCE[0]}")/.." || exit 1
source_dir=$(pwd)
jobs=$(nproc)

say() { printf '\n== %s\n' "$*" >&2; }
# shellcheck source=scripts/install.sh
source "$source_dir/scripts/install.sh"

build() {
  local preset=$1
  shift
  say "$preset: build"
  cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset" --parallel "$jobs" --target "$@"
}

native() {
  local tree=build/native-release
  build native-release TALVIK talmora readers-regsvr playlist-load || return 1
  export STANDIN_REGISTRY=$source_dir/$tree/registry.reg
  rm -f "$STANDIN_REGISTRY"
  say "native: register the readers"
  "$tree/tools/regsvr/readers-regsvr" "$tree/m3u/TALVIK.so" || return 1
  "$tree/tools/regsvr/readers-regsvr" "$tree/pls/talmora.so" || return 1
  say "native: load examples/"
  "$tree/tools/playlist-load" examples/*.m3u examples/*.xpl examples/*.pls
}

# windows win32|win64: the preset's DLLs in a Wine prefix of its own kind.
windows() {
  local preset=$1 tree=build/$1
  prefix=$source_dir/build/$preset/demo-prefix  # global: the trap below runs after this returns
  build "$preset" TALVIK talmora playlist-load || return 1
  # Registration and loads run in the prefix itself, so that the loads see the registration.
  export READERS_WINE_SHARED=1
  trap '"$source_dir/scripts/wine-run" --prefix "$prefix" --stop' EXIT
  "$source_dir/scripts/wine-run" --arch "$preset" --prefix "$prefix" --init || return 1
  say "$preset: register the readers with regsvr32"
  "$source_dir/scripts/wine-run" --prefix "$prefix" regsvr32 "$tree/m3u/TALVIK.dll" || return 1
  "$source_dir/scripts/wine-run" --prefix "$prefix" regsvr32 "$tree/pls/talmora.dll" || return 1
  say "$preset: load examples/"
  "$source_dir/scripts/wine-run" --prefix "$prefix" "$tree/tools/playlist-load.exe" \
    examples/*.m3u examples/*.xpl examples/*.pls
}
win32() { windows win32; }
win64() { windows win64; }

case "$target" in
  native) install_for native-release || { echo "demo.sh: installing what is missing failed" >&2; exit 1; } ;;
  win32 | win64) install_for "$target" || { echo "demo.sh: installing what is missing failed" >&2; exit 1; } ;;
esac
"$target"
