#!/usr/bin/env bash
# Measures each load against its floor in the same run, and natively the tool against a general
# playlist parser, and writes a report.
#
#   bash scripts/bench.sh           native: the optimised build (preset native-release)
#   bash scripts/bench.sh --win32   the Windows build under Wine (preset win32, RelWithDebInfo),
#   bash scripts/bench.sh --win64   the same for the 64-bit build (preset win64, a 64-bit prefix),
#                                   in a Wine prefix of the benchmark's own
#
# What it measures (docs/benchmarks.md says more):
#   - loads against their floor: for every playlist the project's load (bench/load_bench: the
#     deliverable loaded by path) and its floor (bench/floor_bench: fgets in 1,024-byte pieces, the
#     same host calls per entry, the same host) run one after the other, in turns, each in a
#     process of its own (a playlist of fewer than 20,000 entries is loaded several times per
#     process, and a run counts its median load). Playlists: M3U of N entries (an #EXTINF line
#     and a location each: 2N + 1 lines), PLS of N entries as playlists are usually written (File,
#     Title and Length, the count last), and PLS of File keys only (the count first);
#   - PLS playlists aimed at the profile reading (bench/playlist_gen kinds names each and what it
#     aims at), each against a usual PLS playlist of the same size;
#   - natively, through `playlist-load --count` (GNU time: wall and CPU time, peak memory): each
#     playlist size, and a 1,000,001-line M3U and a 1,000,000-entry PLS against the general
#     playlist parser of libtotem-plparser (bench/peer_count), in turns;
#   - our profile reading alone (bench/profile_bench): key by key, and the files built to be worst
#     for it, each against a normal file of the same size; under Wine against kernel32's too.
# The script installs what it uses (the build's packages, GNU time, python3-matplotlib for the
# plot, libtotem-plparser-dev for the peer) through scripts/install.sh. The medians and ratios are
# printed and written, with those of the other target when it was measured, to
# build/bench/report.md and build/bench/per-entry.png.
#
# Settings (environment):
#   BENCH_REPS            runs of each program per playlist (default 5)
#   BENCH_REPS_LARGE      runs for the playlists of 1,000,000 entries (default: BENCH_REPS natively,
#                         3 under Wine, where one such run takes minutes)
#   BENCH_M3U_SIZES       default "1000 10000 100000 1000000" (entries)
#   BENCH_PLS_SIZES       default "1000 10000 100000 1000000" (entries; File, Title and Length)
#   BENCH_PLS_FILE_SIZES  default: BENCH_PLS_SIZES (entries; File keys only)
#                         (an empty list of sizes measures none; the sizes measured replace their
#                         rows of an earlier run, the other rows stay)
#   BENCH_AIMED_BYTES     size of each aimed playlist and of its normal counterpart (default 8000000;
#                         empty: none)
#   BENCH_PEER            natively, "no" leaves out the tool and the peer (default yes)
#   BENCH_PEER_M3U        entries of the M3U the peer reads (default 500000: 1,000,001 lines)
#   BENCH_PEER_PLS        entries of the PLS the peer reads (default 1000000)
#   BENCH_PEER_REPS       runs of the tool and of the peer per playlist (default 5)
#   BENCH_PROFILE_SIZES   default "10000 20000 1000000" (entries; the worst files are as large as a
#                         usual playlist of the last size; kernel32 reads up to 20,000 entries)
#   BENCH_ENCODED         entries of the usual playlist with non-ASCII values written in code page
#                         1252, UTF-8 and UTF-16LE, in order and shuffled, whose reading alone
#                         profile_bench times per byte, and whose first file it times reads of
#                         1 KiB at random offsets on (default 100000; empty: none)
#   BENCH_ENCODED_LOADS   entries of the same playlists whose whole load load_bench times: five
#                         loads in each of four processes, the files in turns, the median of the
#                         twenty (default 20000; empty: none)
#   BENCH_TIMEOUT         seconds one run may take before it counts as not finished (default 900)
set -uo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.." || exit 1
source_dir=$(pwd)

# shellcheck source=scripts/usage.sh
source "$(dirname "${BASH_SOURCE[0]}")/usage.sh"

# The arguments come first: --help and a wrong argument answer before anything is installed.
chosen=()
take_arguments chosen --win32 --win64 -- "$@"
target=native
[ ${#chosen[@]} -le 1 ] || { echo "bench.sh: one target at most" >&2; usage >&2; exit 2; }
case "${chosen[0]:-}" in
  "") ;;
  --win32) target=win32 ;;
  --win64) target=win64 ;;
  *) echo "bench.sh: unknown argument '${chosen[0]}'" >&2; usage >&2; exit 2 ;;
esac

reps=${BENCH_REPS:-5}
if [ "$target" != native ]; then large_reps=${BENCH_REPS_LARGE:-3}; else large_reps=${BENCH_REPS_LARGE:-$reps}; fi
m3u_sizes=${BENCH_M3U_SIZES-"1000 10000 100000 1000000"}
pls_sizes=${BENCH_PLS_SIZES-"1000 10000 100000 1000000"}
pls_file_sizes=${BENCH_PLS_FILE_SIZES-$pls_sizes}
aimed_bytes=${BENCH_AIMED_BYTES-8000000}
peer=${BENCH_PEER:-yes}
peer_m3u=${BENCH_PEER_M3U:-500000}
peer_pls=${BENCH_PEER_PLS:-1000000}
peer_reps=${BENCH_PEER_REPS:-5}
profile_sizes=${BENCH_PROFILE_SIZES-"10000 20000 1000000"}
encoded_entries=${BENCH_ENCODED-100000}
encoded_loads=${BENCH_ENCODED_LOADS-20000}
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

# What the build and the measuring need, installed when missing.
# shellcheck source=scripts/install.sh
source "$source_dir/scripts/install.sh"
if [ "$target" = native ]; then
  install_for "$preset" && install_packages time python3-matplotlib pkg-config libtotem-plparser-dev
else
  install_for "$preset" && install_packages python3-matplotlib
fi || { echo "bench.sh: the packages it uses cannot be installed" >&2; exit 1; }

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

programs="load_bench floor_bench playlist_gen profile_bench"
[ "$target" = native ] && [ "$peer" != no ] && programs+=" playlist-load readers-regsvr peer_count"
say "$preset: build"
# shellcheck disable=SC2086
if ! { cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset" --parallel 4 --target $programs >/dev/null; }; then
  echo "bench.sh: the build failed" >&2
  exit 1
fi
[ "$target" != native ] && { "$source_dir/scripts/wine-run" --arch "$target" --prefix "$prefix" --init || exit 1; }

# The median of the numbers on standard input, or NA when there are none.
median() {
  sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "NA"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# The median milliseconds of one run's result lines ("units N ms T kept K hr H", one per load).
milliseconds() {
  "$@" 2>/dev/null | awk '$1 == "units" { print $4 }' | median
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
  for size in $pls_file_sizes; do drop+=" pls-file:$size"; done
  if [ -f "$results" ]; then
    awk -F'\t' -v drop="$drop " 'NR == 1 || index(drop, " " $2 ":" $3 " ") == 0' "$results" >"$results.new"
    mv "$results.new" "$results"
  else
    printf 'target\tformat\tsize\trep\tprogram\tms\n' >"$results"
  fi
}
keep_others

# generated FILE ARGUMENT...: FILE's path, FILE written first by `playlist_gen ARGUMENT... FILE`
# when it is not there yet.
generated() {
  local file=$1
  shift
  [ -f "$file" ] || run playlist_gen "$@" "$(file_arg "$file")" >&2 || { echo "bench.sh: cannot write $file" >&2; return 1; }
  printf '%s' "$file"
}

# The playlist of a format and size.
playlist() { generated "$playlists/$2.$1" "$1" "$2"; }

# The playlist of an encoding, order and number of entries, with non-ASCII values.
encoded_playlist() { generated "$playlists/encoded-$1-$2-$3.pls" encoded "$1" "$2" "$3"; }

# One playlist: the load and its floor in turns, the first of each pair alternating. Both read
# the file as PLS when it is one of either form.
measure() {
  local format=$1 size=$2 n=$3 file
  file=$(playlist "$format" "$size") || return 1
  local rep order program ms
  for ((rep = 1; rep <= n; rep++)); do
    if ((rep % 2)); then order="load_bench floor_bench"; else order="floor_bench load_bench"; fi
    for program in $order; do
      ms=$(milliseconds run "$program" "${format%-file}" "$(file_arg "$file")" "$size" "$(loads_for "$size")")
      printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$target" "$format" "$size" "$rep" "${program%_bench}" "$ms" >>"$results"
      say "$format $size run $rep: ${program%_bench} $ms ms"
    done
  done
}

measure_all() {
  local format=$1 size n
  shift
  for size in "$@"; do
    n=$reps
    ((size >= 1000000)) && n=$large_reps
    measure "$format" "$size" "$n"
  done
}
# shellcheck disable=SC2086
{
  measure_all m3u $m3u_sizes
  measure_all pls $pls_sizes
  measure_all pls-file $pls_file_sizes
}

# Playlists aimed at the profile reading, each with a usual playlist of the same size: the median
# of each, in turns.
aimed=$out/aimed-$target.tsv
if [ -n "$aimed_bytes" ]; then
  printf 'kind\tbytes\tms\taim\n' >"$aimed"
  while IFS=$'\t' read -r kind aim; do
    file=$playlists/aimed-$kind-$aimed_bytes.pls
    [ -f "$file" ] || run playlist_gen aimed "$kind" "$aimed_bytes" "$(file_arg "$file")" </dev/null || continue
    ms=$(for ((rep = 1; rep <= reps; rep++)); do
      run load_bench pls "$(file_arg "$file")" 1 </dev/null 2>/dev/null | awk '$1 == "units" { print $4 }'
    done | median)
    printf '%s\t%s\t%s\t%s\n' "$kind" "$aimed_bytes" "$ms" "$aim" >>"$aimed"
    say "aimed $kind ($aimed_bytes bytes): $ms ms"
  done < <(run playlist_gen kinds | tr -d '\r')
fi

# Natively: through the tool, every size and the aimed playlists (wall and CPU seconds, peak
# memory), and the tool against the peer in turns.
tool=$out/tool-$target.tsv
if [ "$target" = native ] && [ "$peer" != no ]; then
  registry=$out/registry-native.reg
  export STANDIN_REGISTRY=$registry
  rm -f "$registry"
  for library in m3u/TALVIK.so pls/talmora.so; do
    "$tree/tools/regsvr/readers-regsvr" /s "$tree/$library" || { echo "bench.sh: cannot register $library in $registry" >&2; exit 1; }
  done
  # "WALL CPU PEAK_KB" of one run of a program, or nothing when it failed.
  timed() { /usr/bin/time -f '%e %U %S %M' -o "$out/time.txt" timeout "$run_timeout" "$@" >/dev/null 2>&1 && awk '{ print $1, $2 + $3, $4 }' "$out/time.txt"; }
  printf 'playlist\tsize\tprogram\trep\twall\tcpu\tpeak_kb\n' >"$tool"
  tool_run() {  # PLAYLIST SIZE PROGRAM REP FILE
    local got
    case "$3" in
      ours) got=$(timed "$tree/tools/playlist-load" --count "$5") ;;
      peer) got=$(timed "$tree/bench/peer_count" "$5") ;;
    esac
    [ -n "$got" ] || got="NA NA NA"
    printf '%s\t%s\t%s\t%s\t%s\n' "$1" "$2" "$3" "$4" "${got// /$'\t'}" >>"$tool"
    say "tool: $1 $2 $3 run $4: $got"
  }
  for size in $m3u_sizes; do tool_run m3u "$size" ours 1 "$(playlist m3u "$size")"; done
  for size in $pls_sizes; do tool_run pls "$size" ours 1 "$(playlist pls "$size")"; done
  if [ -n "$aimed_bytes" ]; then
    while IFS=$'\t' read -r kind _; do
      tool_run "aimed-$kind" "$aimed_bytes" ours 1 "$playlists/aimed-$kind-$aimed_bytes.pls"
    done < <("$tree/bench/playlist_gen" kinds)
  fi
  if [ -x "$tree/bench/peer_count" ]; then
    for format in m3u pls; do
      if [ "$format" = m3u ]; then size=$peer_m3u; else size=$peer_pls; fi
      file=$(playlist "$format" "$size") || continue
      for ((rep = 1; rep <= peer_reps; rep++)); do
        if ((rep % 2)); then order="ours peer"; else order="peer ours"; fi
        for program in $order; do tool_run "peer-$format" "$size" "$program" "$rep" "$file"; done
      done
    done
  else
    say "no bench/peer_count (pkg-config finds no totem-plparser): the peer is not measured"
  fi
fi

# Our profile reading, read key by key as the PLS reader reads, on usual playlists, on the files
# worst for it and, under Wine, against kernel32's: what profile_bench prints is kept as it is, and
# report.py takes from it what it recognises.
profile_out=$out/profile-$target.txt
if [ -n "$profile_sizes" ]; then
  rm -f "$profile_out"
  say "profile reading: $profile_sizes entries"
  # shellcheck disable=SC2086
  run profile_bench $profile_sizes >"$profile_out" 2>&1 || say "profile_bench failed"
  cat "$profile_out" >&2
fi

# The reading alone of each encoding and order, per byte, and what each form of read costs.
if [ -n "$encoded_entries" ]; then
  say "profile reading of each encoding and order: $encoded_entries entries"
  encoded=()
  for encoding in ansi utf8 utf16le; do
    for order in in-order shuffled; do
      file=$(encoded_playlist "$encoding" "$order" "$encoded_entries") || exit 1
      encoded+=("$(file_arg "$file")")
    done
  done
  { run profile_bench --files "${encoded[@]}" && run profile_bench --read-calls "${encoded[0]}"; } >>"$profile_out" 2>&1 ||
    say "profile_bench failed on the encoded playlists"
  tail -n 10 "$profile_out" >&2
fi

# The whole load of each encoding and order, the files in turns: "FILE MS" for each load.
if [ -n "$encoded_loads" ]; then
  say "whole loads of each encoding and order: $encoded_loads entries"
  encoded_tsv=$out/encoded-loads-$target.tsv
  printf 'file\tms\n' >"$encoded_tsv"
  for round in 1 2 3 4; do
    for encoding in ansi utf8 utf16le; do
      for order in in-order shuffled; do
        file=$(encoded_playlist "$encoding" "$order" "$encoded_loads") || exit 1
        run load_bench pls "$(file_arg "$file")" "$encoded_loads" 5 2>/dev/null |
          awk -v file="$encoding-$order" '$1 == "units" { print file "\t" $4 }' >>"$encoded_tsv"
      done
    done
    say "whole loads of each encoding and order: round $round of 4"
  done
  for encoding in ansi utf8 utf16le; do
    for order in in-order shuffled; do
      say "$encoding $order: median $(awk -F'\t' -v file="$encoding-$order" '$1 == file { print $2 }' "$encoded_tsv" | median) ms"
    done
  done
fi

/usr/bin/python3 "$source_dir/bench/report.py" "$out"
