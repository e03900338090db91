#!/usr/bin/env bash
# Fuzzing campaigns: builds the native-fuzz preset (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs every harness side by side for SECONDS (default 300).
#   - every input a run finds (crash, leak, timeout, out of memory) is kept in
#     fuzz/regressions/<harness>/, where ctest replays it on every preset;
#   - the corpus each run grows is kept in build/native-fuzz/fuzz-work/<run>/corpus and is the
#     next campaign's starting point, with fuzz/corpus/<harness>/ and fuzz/regressions/<harness>/.
# Usage: bash scripts/fuzz.sh [SECONDS] [RUN...]   (runs: m3u m3u-932 pls profile profile-932
#        resources registrar regfile; default all). Closing line: "fuzz.sh: N runs, F found something".
#        bash scripts/fuzz.sh --help                this text
# Exits non-zero when the build failed or a run found something (2: wrong arguments).
set -uo pipefail

# shellcheck source=scripts/usage.sh
source "$(dirname "${BASH_SOURCE[0]}")/usage.sh"
refuse() {
  echo "fuzz.sh: $1" >&2
  usage >&2
  exit 2
}

# The arguments come first: --help and a wrong argument answer before anything is built.
all_runs=(m3u m3u-932 pls profile profile-932 resources registrar regfile)
take_arguments given -- "$@"
seconds=${given[0]:-300}
[[ "$seconds" =~ ^[1-9][0-9]*$ ]] || refuse "SECONDS is a whole number above 0, not '$seconds'"
runs=("${given[@]:1}")
[ ${#runs[@]} -gt 0 ] || runs=("${all_runs[@]}")
for run in "${runs[@]}"; do
  printf '%s\n' "${all_runs[@]}" | grep -qxF -- "$run" || refuse "unknown run '$run'"
done

cd "$(dirname "${BASH_SOURCE[0]}")/.." || exit 2
source_dir=$(pwd)
build=$source_dir/build/native-fuzz
work=$build/fuzz-work

# A run is a harness and the ANSI code page the stand-in gives it.
harness_of() { echo "${1%-932}"; }
code_page_of() { case $1 in *-932) echo 932 ;; *) echo 65001 ;; esac; }

if ! { cmake --preset native-fuzz >/dev/null && cmake --build --preset native-fuzz --parallel "$(nproc)"; }; then
  echo "fuzz.sh: building the native-fuzz preset failed" >&2
  echo "fuzz.sh: ${#runs[@]} runs, ${#runs[@]} found something"
  exit 1
fi

run_one() {
  local run=$1 harness dir
  harness=$(harness_of "$run")
  dir=$work/$run
  mkdir -p "$dir/corpus" "$dir/artifacts"
  rm -f "$dir/artifacts/"*
  local seeds=("$source_dir/fuzz/corpus/$harness")
  [ -d "$source_dir/fuzz/regressions/$harness" ] && seeds+=("$source_dir/fuzz/regressions/$harness")
  # The readers' limits: a line is read in pieces and a PLS value in a buffer of its own, both
  # far below 4 KiB, so 4 KiB inputs reach every rule; the readers' 16 KiB and 64 KiB reads are
  # crossed by the harnesses themselves, which also check every input placed across one
  # (fuzz/across_boundary.h). A load that takes 30 s is a finding of its own.
  (cd "$dir" && env STANDIN_ACP="$(code_page_of "$run")" ASAN_OPTIONS=detect_leaks=1 \
    "$build/fuzz/fuzz_$harness" -max_total_time="$seconds" -max_len=4096 -timeout=30 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$dir/artifacts/" "$dir/corpus" "${seeds[@]}" >"$dir/log" 2>&1)
  echo $? >"$dir/status"
}

for run in "${runs[@]}"; do
  run_one "$run" &
done
wait

found=0
printf '\n%-12s %-8s %12s %8s %8s %8s %s\n' run result inputs cov ft corpus kept
for run in "${runs[@]}"; do
  dir=$work/$run
  harness=$(harness_of "$run")
  status=$(cat "$dir/status" 2>/dev/null || echo 1)
  last=$(grep -E '^#[0-9]+' "$dir/log" | tail -n 1)
  inputs=$(sed -nE 's/^stat::number_of_executed_units: *([0-9]+).*/\1/p' "$dir/log" | tail -n 1)
  cov=$(sed -nE 's/.* cov: ([0-9]+).*/\1/p' <<<"$last")
  ft=$(sed -nE 's/.* ft: ([0-9]+).*/\1/p' <<<"$last")
  corpus=$(find "$dir/corpus" -type f | wc -l)
  kept=""
  for artifact in "$dir/artifacts/"*; do
    [ -f "$artifact" ] || continue
    mkdir -p "$source_dir/fuzz/regressions/$harness"
    name="$run-$(basename "$artifact")"
    cp "$artifact" "$source_dir/fuzz/regressions/$harness/$name"
    kept="$kept fuzz/regressions/$harness/$name"
  done
  result=clean
  if [ "$status" -ne 0 ] || [ -n "$kept" ]; then
    result=FOUND
    found=$((found + 1))
  fi
  printf '%-12s %-8s %12s %8s %8s %8s %s\n' "$run" "$result" "${inputs:-?}" "${cov:-?}" "${ft:-?}" "$corpus" "${kept# }"
  [ "$result" = clean ] || { echo "  log: $dir/log"; grep -m 3 -E 'property failed|ERROR: ' "$dir/log" | sed 's/^/  /'; }
done
echo "fuzz.sh: ${#runs[@]} runs, $found found something"
[ "$found" -eq 0 ]
