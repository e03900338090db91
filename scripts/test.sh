#!/usr/bin/env bash
# Installs what a Debian 12 machine lacks, builds both targets and runs every test:
#   native       the stand-in platform, Debug
#   native-asan  the same under AddressSanitizer and UndefinedBehaviorSanitizer
#   native-clang the stand-in platform built with clang
#   native-tsan  the tests labelled "threads" under ThreadSanitizer
#   native-fuzz  every fuzz harness for FUZZ_SECONDS (20) side by side (scripts/fuzz.sh); what a
#                run finds is kept in fuzz/regressions/ and counts as a failure
#   win32        mingw-w64 i686, the test programs run under Wine in build/win32/wineprefix
#   win64        mingw-w64 x86-64, the test programs run under Wine's 64-bit side in
#                build/win64/wineprefix, with both bitnesses side by side; then (with win32)
#                the release package built twice in two folders and compared byte for byte,
#                and its installers' life under Wine's msiexec (scripts/check-package)
# Whatever the presets, the sources' layout is checked against .clang-format
# (scripts/check-format) and the shell scripts with shellcheck (scripts/check-scripts).
# Usage: bash scripts/test.sh [PRESET...]   (default: all of the above; --help: this text)
# A PRESET is any configure preset of CMakePresets.json (native-release too); another name is
# refused before anything is installed. Installs only what the presets given need
# (scripts/install.sh has the table).
# Exits non-zero when an install, a configure, a build or a test failed.
set -uo pipefail

# shellcheck source=scripts/usage.sh
source "$(dirname "${BASH_SOURCE[0]}")/usage.sh"

# The arguments come first: --help and a wrong argument answer before anything is installed.
take_arguments presets -- "$@"
[ ${#presets[@]} -gt 0 ] || presets=(native native-asan native-clang native-tsan native-fuzz win32 win64)

cd "$(dirname "${BASH_SOURCE[0]}")/.." || exit 1
source_dir=$(pwd)
jobs=$(nproc)

# The configure presets that CMakePresets.json declares, hidden ones left out. Read without cmake,
# which a new machine may not have yet.
known_presets() {
  awk '
    function flush() { if (name != "" && !hidden) print name; name = ""; hidden = 0 }
    /"[A-Za-z]+Presets"[ \t]*:/ { flush(); inside = /"configurePresets"/; next }
    inside && /"name"[ \t]*:/ {
      flush(); name = $0
      sub(/.*"name"[ \t]*:[ \t]*"/, "", name); sub(/".*/, "", name)
    }
    inside && /"hidden"[ \t]*:[ \t]*true/ { hidden = 1 }
    END { flush() }
  ' CMakePresets.json
}
# An unknown preset is refused before anything is installed.
mapfile -t known < <(known_presets)
for preset in "${presets[@]}"; do
  if ! printf '%s\n' "${known[@]}" | grep -qxF -- "$preset"; then
    echo "test.sh: unknown preset '$preset'; the presets are: ${known[*]}" >&2
    exit 2
  fi
done

# --- Fuzzing: native-fuzz runs the harnesses instead of ctest ---------------------------------
run_fuzz() {
  local log
  log=$(mktemp)
  say "native-fuzz: each harness for ${FUZZ_SECONDS:-20} s"
  bash "$source_dir/scripts/fuzz.sh" "${FUZZ_SECONDS:-20}" 2>&1 | tee "$log"
  # Each harness run counts as one test ("fuzz.sh: N runs, F found something").
  local line runs found
  line=$(grep -E '^fuzz\.sh: [0-9]+ runs, [0-9]+ found something' "$log" | tail -n 1)
  rm -f "$log"
  if [ -z "$line" ]; then
    failed_total=$((failed_total + 1))
    result[native-fuzz]="fuzz.sh failed"
    return
  fi
  runs=$(sed -E 's/^fuzz\.sh: ([0-9]+) runs.*/\1/' <<<"$line")
  found=$(sed -E 's/.* ([0-9]+) found something/\1/' <<<"$line")
  passed_total=$((passed_total + runs - found))
  failed_total=$((failed_total + found))
  if [ "$found" -eq 0 ]; then result[native-fuzz]="passed"; else result[native-fuzz]="found something"; fi
}
# ---------------------------------------------------------------------------------------------

say() { printf '\n== %s\n' "$*"; }

# What the machine lacks: install_for.
# shellcheck source=scripts/install.sh
source "$source_dir/scripts/install.sh"

# --- Build and test ---------------------------------------------------------------------------
declare -A result
passed_total=0
failed_total=0

stop_wine() {
  local tree
  for tree in win32 win64; do
    if [ -d "$source_dir/build/$tree/wineprefix" ]; then
      "$source_dir/scripts/wine-run" --prefix "$source_dir/build/$tree/wineprefix" --stop
    fi
  done
}
trap stop_wine EXIT

# Adds the counts of ctest's closing line ("N% tests passed, F tests failed out of T").
count_tests() {
  local line passed failed total
  line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$1" | tail -n 1)
  # No closing line: ctest itself failed (no tests, a broken tree); that counts as one failure.
  [ -n "$line" ] || { failed_total=$((failed_total + 1)); return 0; }
  failed=$(sed -E 's/.* ([0-9]+) tests? failed out of.*/\1/' <<<"$line")
  total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
  passed=$((total - failed))
  passed_total=$((passed_total + passed))
  failed_total=$((failed_total + failed))
}

run_preset() {
  local preset=$1 log
  log=$(mktemp)
  say "$preset: configure"
  if ! cmake --preset "$preset"; then
    result[$preset]="configure failed"
    # No test of this preset ran: the closing line counts that as one failure.
    failed_total=$((failed_total + 1))
    return
  fi
  say "$preset: build"
  local built=1
  cmake --build --preset "$preset" --parallel "$jobs" -- -k 0 || built=0
  # Tests run even after a failed build: those that built tell what works, the rest fail as not run.
  say "$preset: test"
  local tested=1
  ctest --preset "$preset" --parallel "$jobs" 2>&1 | tee "$log" || tested=0
  count_tests "$log"
  rm -f "$log"
  if [ "$built" -eq 0 ]; then
    # What did not build ran no test: the closing line counts that as one failure.
    failed_total=$((failed_total + 1))
    result[$preset]="build failed"
  elif [ "$tested" -eq 0 ]; then
    result[$preset]="tests failed"
  else
    result[$preset]="passed"
  fi
  case "$preset" in win32 | win64) stop_wine ;; esac
}

# The tests choose their own registry and code page; a user's settings must not reach them.
unset STANDIN_REGISTRY STANDIN_ACP

status=0
# The release package, with both Windows presets: built twice, and its installers tried.
package_step=()
if [[ " ${presets[*]} " == *" win32 "* && " ${presets[*]} " == *" win64 "* ]]; then package_step=(package); fi
# Everything at once, the checks' clang-format and shellcheck too: one apt-get run.
if ! install_for "${presets[@]}" check-format check-scripts "${package_step[@]}"; then
  echo "test.sh: installing what is missing failed" >&2
  exit 1
fi
for preset in "${presets[@]}"; do
  if [ "$preset" = native-fuzz ]; then run_fuzz; else run_preset "$preset"; fi
done

# --- Layout: every source as .clang-format says; the scripts: shellcheck finds nothing ----------
say "layout: scripts/check-format"
if bash "$source_dir/scripts/check-format"; then
  passed_total=$((passed_total + 1))
else
  echo "test.sh: the tree is not formatted (bash scripts/check-format names the files)" >&2
  failed_total=$((failed_total + 1))
  status=1
fi
say "scripts: scripts/check-scripts"
if bash "$source_dir/scripts/check-scripts"; then
  passed_total=$((passed_total + 1))
else
  echo "test.sh: shellcheck finds something in the scripts (bash scripts/check-scripts shows it)" >&2
  failed_total=$((failed_total + 1))
  status=1
fi

# --- Reproducible release package (with win32 and win64): two builds in two folders, the same bytes;
# then the first build's installers installed, repaired, upgraded and removed under Wine
if [ ${#package_step[@]} -gt 0 ]; then
  say "release package: built twice, compared"
  if bash "$source_dir/scripts/check-reproducible"; then
    passed_total=$((passed_total + 1))
    say "release package: the installers under Wine's msiexec"
    if bash "$source_dir/scripts/check-package" "$source_dir/build/reproducible/first/build" \
      "$source_dir/build/reproducible/first/package"; then
      passed_total=$((passed_total + 1))
    else
      echo "test.sh: an installer fails its life under Wine (scripts/check-package says which check)" >&2
      failed_total=$((failed_total + 1))
      status=1
    fi
  else
    echo "test.sh: the release package failed to build or is not reproducible (check-reproducible's output above)" >&2
    failed_total=$((failed_total + 1))
    status=1
  fi
fi
# ----------------------------------------------------------------------------------------------

say "summary"
for preset in "${presets[@]}"; do
  printf '  %-12s %s\n' "$preset" "${result[$preset]}"
  [ "${result[$preset]}" = passed ] || status=1
done
echo "test.sh: $passed_total passed, $failed_total failed"
exit $status
