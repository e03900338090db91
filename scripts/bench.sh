#!/usr/bin/env bash
# Measures each load against its floor in the same run and writes a report.
#
#   bash scripts/bench.sh           native: the optimised build (preset native-release)
#   bash scripts/bench.sh --win32   the Windows build under Wine (preset win32, RelWithDebInfo),
#   bash scripts/bench.sh --win64   the same for the 64-bit build (preset win64, a 64-bit prefix),
#                                   in a Wine prefix of the benchmark's own
#
# For every playlist the project's load (bench/load_bench: the deliverable loaded by path) and
# its floor (bench/floor_bench: fgets in 1,024-byte pieces, the same host calls per entry, the
# same host) run one after the other, in turns, each in a process of its own (a playlist of
# fewer than 20,000 entries is loaded several times per process, and a run counts its median
# load); the medians and
# the ratios are printed and written, with those of the other target when it was measured, to
# build/bench/report.md and build/bench/per-entry.png. Under Wine our profile reading is also
# measured against kernel32's (bench/profile_bench).
#
# Settings (environment):
#   BENCH_REPS            runs of each program per playlist (default 5)
#   BENCH_REPS_LARGE      runs for the playlists of 1,000,000 lines or more (default: BENCH_REPS
#                         natively, 3 under Wine, where one such run takes minutes)
#   BENCH_M3U_SIZES       default "1000 10000 100000 1000000" (lines)
#   BENCH_PLS_SIZES       default "1000 10000 100000" (entries)
#   BENCH_PROFILE_SIZES   default "10000 20000" (entries; under Wine only)
#                         (an empty list of sizes measures none; the sizes measured replace their
#                         rows of an earlier run, the other rows stay)
#   BENCH_TIMEOUT         seconds one run may take before it counts as not finished (default 900)
set -uo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.." || exit 1
source_dir=$(pwd)

target=native
case "${1:-}" in
  "") ;;
  --win32) target=win32 ;;
  --win64) target=win64 ;;
  *) echo "usage: bash scripts/bench.sh [--win32 | --win64]" >&2; exit 2 ;;
esac

reps=${BENCH_REPS:-5}
if [ "$target" != native ]; then large_reps=${BENCH_REPS_LARGE:-3}; else large_reps=${BENCH_REPS_LARGE:-$reps}; fi
m3u_sizes=${BENCH_M3U_SIZES-"1000 10000 100000 1000000"}
pls_sizes=${BENCH_PLS_SIZES-"1000 10000 100000"}
profile_sizes=${BENCH_PROFILE_SIZES-"10000 20000"}
run_timeout=${BENCH_TIMEOUT:-900}

out=$source_dir/build/bench
playlists=$out/playlists/$target
results=$out/results-$target.tsv
mkdir -p "$playlists"

say() { printf '== %s\n' "$*" >&2; }

if [ "$target" != native ]; then
  preset=$target
  tree=$source_dir/build/$target
  exe=.exe
  prefix=$tree/bench-prefix
  # One prefix for every run, so that each run finds the Wine server started; the benchmark's
  # host writes its track class's ProgID and removes it again.
  export READERS_WINE_SHARED=1
  trap '"$source_dir/scripts/wine-run" --prefix "$prefix" --stop' EXIT
else
  preset=native-release
  tree=$source_dir/build/native-release
  exe=
fi

# A file's name as the program sees it.
file_arg() {
  if [ "$target" != native ]; then
    local p=$1
    printf 'Z:%s' "${p//\//\\}"
  else
    printf '%s' "$1"
  fi
}

run() {
  local program=$tree/bench/$1$exe
  shift
  if [ "$target" != native ]; then
    timeout "$run_timeout" "$source_dir/scripts/wine-run" --prefix "$prefix" "$program" "$@"
  else
    timeout "$run_timeout" "$program" "$@"
  fi
}

say "$preset: build"
if ! { cmake --preset "$preset" >/dev/null &&
  cmake --build --preset "$preset" --parallel 8 --target load_bench floor_bench playlist_gen profile_bench >/dev/null; }; then
  echo "bench.sh: the build failed" >&2
  exit 1
fi
[ "$target" != native ] && { "$source_dir/scripts/wine-run" --arch "$target" --prefix "$prefix" --init || exit 1; }

# The median milliseconds of one run's result lines ("units N ms T kept K hr H", one per load),
# or NA when it printed none.
milliseconds() {
  "$@" 2>/dev/null | awk '$1 == "units" { print $4 }' | sort -g |
    awk '{ v[NR] = $1 } END { if (NR == 0) print "NA"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# Loads per run: a small playlist is loaded several times in one process (about 20,000 entries
# in all), so that what a run reports is not only a process's first calls into the platform.
loads_for() { local n=$(((20000 + $1 - 1) / $1)); ((n < 1)) && n=1; printf '%s' "$n"; }

# The playlists measured now replace their earlier rows; the others' rows stay, so that one size
# can be measured again alone (BENCH_M3U_SIZES=1000 BENCH_PLS_SIZES= ...).
keep_others() {
  local size drop=""
  for size in $m3u_sizes; do drop+=" m3u:$size"; done
  for size in $pls_sizes; do drop+=" pls:$size"; done
  if [ -f "$results" ]; then
    awk -F'\t' -v drop="$drop " 'NR == 1 || index(drop, " " $2 ":" $3 " ") == 0' "$results" >"$results.new"
    mv "$results.new" "$results"
  else
    printf 'target\tformat\tsize\trep\tprogram\tms\n' >"$results"
  fi
}
keep_others

# One playlist: the load and its floor in turns, the first of each pair alternating.
measure() {
  local format=$1 size=$2 n=$3
  local file=$playlists/$size.$format
  [ -f "$file" ] || run playlist_gen "$format" "$size" "$(file_arg "$file")" || { echo "bench.sh: cannot write $file" >&2; return 1; }
  local rep order program ms
  for ((rep = 1; rep <= n; rep++)); do
    if ((rep % 2)); then order="load_bench floor_bench"; else order="floor_bench load_bench"; fi
    for program in $order; do
      ms=$(milliseconds run "$program" "$format" "$(file_arg "$file")" "$size" "$(loads_for "$size")")
      printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$target" "$format" "$size" "$rep" "${program%_bench}" "$ms" >>"$results"
      say "$format $size run $rep: ${program%_bench} $ms ms"
    done
  done
}

for size in $m3u_sizes; do
  n=$reps
  ((size >= 1000000)) && n=$large_reps
  measure m3u "$size" "$n"
done
for size in $pls_sizes; do
  n=$reps
  ((size >= 1000000)) && n=$large_reps
  measure pls "$size" "$n"
done

# Our profile reading against kernel32's, read key by key as the PLS reader reads: what
# profile_bench prints is kept as it is, and report.py takes from it what it recognises.
profile_out=$out/profile-$target.txt
rm -f "$profile_out"
if [ "$target" != native ] && [ -n "$profile_sizes" ]; then
  say "profile reading: $profile_sizes entries"
  # shellcheck disable=SC2086
  run profile_bench $profile_sizes >"$profile_out" 2>&1 || say "profile_bench failed"
  cat "$profile_out" >&2
fi

/usr/bin/python3 "$source_dir/bench/report.py" "$out"
