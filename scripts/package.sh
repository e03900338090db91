#!/usr/bin/env bash
# Makes the release package for Windows: one ZIP holding
#   x86/         TALVIK.dll, talmora.dll and playlist-load.exe built for 32-bit Windows
#   x64/         the same built for 64-bit Windows
#   kit/         for a host's developer: the interfaces' IDL and C/C++ header, the classes'
#                CLSIDs and ProgIDs (playlist_readers.h)
#   README.txt   for Windows users: which package, installing and removing, registering each
#                bitness with regsvr32, the host's registry entry, the kit, playlist-load.exe
#   LICENSE, SHA256SUMS
# and, from the ZIP's files, a Windows Installer package for each architecture
# (cmake/package/msi.cmake, with Debian's wixl and msitools):
#   NAME-VERSION-x64.msi   for 64-bit Windows: both bitnesses, each registered in its own view
#   NAME-VERSION-x86.msi   for 32-bit Windows
# Each build is the win32 or win64 preset's (mingw-w64, RelWithDebInfo) without the tests; the
# packaged files are stripped. Two runs on one commit give the same bytes: every time stamp is
# the source's time (cmake/Deliverable.cmake says where it comes from: SOURCE_DATE_EPOCH, else
# the commit's time, else the date an archive of the tree keeps in cmake/source-date.txt; with
# none of them it warns and uses 1980-01-01, the earliest time a ZIP can hold).
# Usage: bash scripts/package.sh [BUILD_DIR [OUTPUT_DIR]]
#   BUILD_DIR   the package builds' folder, one tree per architecture below it
#               (default build/package-windows)
#   OUTPUT_DIR  where the ZIP and the installers go (default build/package)
#   --help      this text
# Prints the ZIP's path, then each installer's.
set -euo pipefail

# shellcheck source=scripts/usage.sh
source "$(dirname "${BASH_SOURCE[0]}")/usage.sh"
folders=()
take_arguments folders -- "$@"
if [ ${#folders[@]} -gt 2 ]; then
  echo "package.sh: two folders at most" >&2
  usage >&2
  exit 2
fi

cd "$(dirname "${BASH_SOURCE[0]}")/.."
source_dir=$(pwd)
build_dir=$(realpath -m "${folders[0]:-$source_dir/build/package-windows}")
output_dir=$(realpath -m "${folders[1]:-$source_dir/build/package}")
jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))

for tool in faketime cpack wixl msibuild; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "package.sh: $tool is missing (Debian's packages faketime, cmake, wixl and msitools)" >&2
    exit 1
  fi
done

# configure TREE TRIPLE [CMAKE OPTION...]
configure() {
  local tree=$1 triple=$2
  shift 2
  cmake -S "$source_dir" -B "$tree" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/toolchain-mingw-w64.cmake" -DREADERS_MINGW_TRIPLE="$triple" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DREADERS_TESTS=OFF -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON "$@" >/dev/null
  # What the package holds, and nothing else (the benchmarks are not shipped).
  cmake --build "$tree" --parallel "$jobs" --target TALVIK talmora playlist-load package_kit
}
configure "$build_dir/win32" i686-w64-mingw32
# The 64-bit tree makes the package, with the 32-bit tree's programs in x86/.
configure "$build_dir/win64" x86_64-w64-mingw32 -DREADERS_PACKAGE_X86_TREE="$build_dir/win32"
mkdir -p "$output_dir"
# The source's time as the build found it, also for strip, which dates each stripped file (a PE
# header's time) by SOURCE_DATE_EPOCH, else by the clock.
epoch=$(sed -n 's/^set(CPACK_READERS_SOURCE_DATE_EPOCH "\(.*\)")$/\1/p' "$build_dir/win64/CPackConfig.cmake")
(cd "$build_dir/win64" && SOURCE_DATE_EPOCH=$epoch cpack -G ZIP -B "$output_dir" >/dev/null)
rm -rf "$output_dir/_CPack_Packages"

version=$(sed -n 's/^set(CPACK_PACKAGE_FILE_NAME "\(.*\)")$/\1/p' "$build_dir/win64/CPackConfig.cmake")
zip="$output_dir/$version.zip"

# The installers hold the ZIP's files as they are in it.
stage="$build_dir/msi"
rm -rf "$stage"
mkdir -p "$stage"
(cd "$stage" && cmake -E tar xf "$zip")
base=${version%-windows}
for arch in x86 x64; do
  cmake -DMANIFEST="$build_dir/win64/package/msi-inputs.cmake" -DSTAGE="$stage/$version" -DARCH="$arch" \
    -DOUTPUT="$output_dir/$base-$arch.msi" -DWORK="$stage" -P "$source_dir/cmake/package/msi.cmake"
done
echo "$zip"
echo "$output_dir/$base-x86.msi"
echo "$output_dir/$base-x64.msi"
