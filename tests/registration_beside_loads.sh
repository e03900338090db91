#!/bin/sh
# Loads beside registrations: playlist-load loads an M3U and a PLS playlist in turn, LOADS times,
# while readers-regsvr registers each deliverable again and again until the loads end, in loops of
# their own (two for TALVIK, so that one library is registered twice at once too). Every load finds its reader registered (a registration lands whole, in one write),
# every registration succeeds, and both are still registered at the end (no writer lost the
# other's). STANDIN_REGISTRY names the registry file, begun anew. Prints one line of figures.
set -u
usage="usage: $0 REGSVR PLAYLIST_LOAD TALVIK TALMORA M3U PLS [LOADS]"
[ $# -ge 6 ] || { echo "$usage" >&2; exit 2; }
[ -n "${STANDIN_REGISTRY:-}" ] || { echo "$0: STANDIN_REGISTRY names no file" >&2; exit 2; }
regsvr=$1 load=$2 talvik=$3 talmora=$4 m3u=$5 pls=$6 loads=${7:-200}
work=$(mktemp -d) || exit 2
trap 'rm -rf "$work"' EXIT

rm -f "$STANDIN_REGISTRY"
if ! "$regsvr" /s "$talvik" || ! "$regsvr" /s "$talmora"; then
  echo "$0: the first registrations failed" >&2
  exit 1
fi

# Registers the library until the loads end; then writes how many it made and how many failed.
register_again() {
  made=0 failed=0
  while [ ! -e "$work/done" ]; do
    "$regsvr" /s "$1" || failed=$((failed + 1))
    made=$((made + 1))
  done
  echo "$made $failed" >"$work/$2"
}
register_again "$talvik" m3u & m3u_writer=$!
register_again "$talvik" m3u-too & m3u_too_writer=$!
register_again "$talmora" pls & pls_writer=$!

tries=0 failed_loads=0
while [ "$tries" -lt "$loads" ]; do
  for playlist in "$m3u" "$pls"; do
    tries=$((tries + 1))
    "$load" --count "$playlist" >/dev/null 2>&1 || failed_loads=$((failed_loads + 1))
  done
done
touch "$work/done"
wait "$m3u_writer" "$m3u_too_writer" "$pls_writer"
made=0 failed=0
for writer in m3u m3u-too pls; do
  read -r writer_made writer_failed <"$work/$writer"
  made=$((made + writer_made)) failed=$((failed + writer_failed))
done
kept=0
"$load" --count "$m3u" >/dev/null 2>&1 && kept=$((kept + 1))
"$load" --count "$pls" >/dev/null 2>&1 && kept=$((kept + 1))

echo "loads beside registrations: $tries loads, $failed_loads failed;" \
  "$made registrations, $failed failed; $kept of 2 libraries registered at the end"
[ "$failed_loads" -eq 0 ] && [ "$failed" -eq 0 ] && [ "$kept" -eq 2 ]
