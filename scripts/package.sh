#!/usr/bin/env bash
# Makes the release package for 32-bit Windows: a ZIP holding TALVIK.dll, talmora.dll,
# playlist-load.exe, README.md, LICENSE and SHA256SUMS in one folder, the folder in which
# regsvr32 registers the readers. The build is the win32 preset's (mingw-w64, RelWithDebInfo)
# without the tests; the packaged files are stripped. Two runs on one commit give the same bytes:
# every time stamp is SOURCE_DATE_EPOCH, else the commit's time.
# Usage: bash scripts/package.sh [BUILD_DIR [OUTPUT_DIR]]
#   BUILD_DIR   the package build's folder (default build/package-win32)
#   OUTPUT_DIR  where the ZIP goes (default build/package)
# Prints the ZIP's path last.
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."
source_dir=$(pwd)
build_dir=$(realpath -m "${1:-$source_dir/build/package-win32}")
output_dir=$(realpath -m "${2:-$source_dir/build/package}")
jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))

for tool in faketime cpack; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "package.sh: $tool is missing (Debian's packages faketime and cmake)" >&2
    exit 1
  fi
done
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git -C "$source_dir" log -1 --format=%ct 2>/dev/null || echo 0)
fi
export SOURCE_DATE_EPOCH

cmake -S "$source_dir" -B "$build_dir" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/toolchain-i686-w64-mingw32.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DREADERS_TESTS=OFF -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON >/dev/null
# What the package holds, and nothing else (the benchmarks are not shipped).
cmake --build "$build_dir" --parallel "$jobs" --target TALVIK talmora playlist-load
mkdir -p "$output_dir"
(cd "$build_dir" && cpack -G ZIP -B "$output_dir" >/dev/null)
rm -rf "$output_dir/_CPack_Packages"

version=$(sed -n 's/^set(CPACK_PACKAGE_FILE_NAME "\(.*\)")$/\1/p' "$build_dir/CPackConfig.cmake")
echo "$output_dir/$version.zip"
