#!/bin/sh
# playlist-load.exe and the host's ProgID under Wine, seen from outside: in a 64-bit prefix with
# both bitnesses of the readers registered, for each state the ProgID "Merlath.TrackInfo" can be
# found in, one run, two and four overlapping runs of mixed bitness, and a run killed in the
# middle of a load followed by one that ends. Each run delivers every entry or refuses with the
# host's broken registration named, and afterwards the registry equals the registry before: the
# exports of HKEY_CLASSES_ROOT in both views and of the user's classes, and the hives the Wine
# server saves when it ends (key times left out). Then a host that registers its ProgID through
# HKEY_CLASSES_ROOT while a run is going on keeps its registration, also after the server ends;
# last, what the 32-bit run says once the 32-bit readers are unregistered, then not there at all.
#
#   tool_track_class_wine.sh WINE_RUN TEMPLATE LOAD64 LOAD32 TALVIK64 TALMORA64 TALVIK32 TALMORA32
#
# The runs overlap for certain: each one's output goes to a pipe that is not read until every run
# has written its first byte, which a run does only once its host is set up; a run then waits on
# the full pipe in the middle of its load.
set -eu

[ $# -eq 8 ] || {
  echo "usage: $0 WINE_RUN TEMPLATE LOAD64 LOAD32 TALVIK64 TALMORA64 TALVIK32 TALMORA32" >&2
  exit 2
}
wine_run=$1 template=$2 load64=$3 load32=$4

WINEPREFIX=$("$wine_run" --prefix "$template" --copy)
work=$(mktemp -d)
export WINEPREFIX WINEDEBUG=-all LC_ALL=C.UTF-8
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
finish() {
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  rm -rf "$WINEPREFIX" "$work"
}
trap finish EXIT

failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

syswow64_regsvr32='C:\windows\syswow64\regsvr32.exe'
wine regsvr32 /s "$5" && wine regsvr32 /s "$6"
wine "$syswow64_regsvr32" /s "$7" && wine "$syswow64_regsvr32" /s "$8"

# Enough text output that a run not read from waits on the pipe in its first playlist.
cd "$work"
awk 'BEGIN { for (i = 0; i < 10000; ++i) print "t" i ".mp3" }' >list.m3u
awk 'BEGIN { print "[playlist]"; print "NumberOfEntries=100"; for (i = 1; i <= 100; ++i) print "File" i "=t" i ".mp3" }' >list.pls
delivered='2 playlists: 2 loaded, 0 failed; 10100 entries'

host_class='{5D0C1E77-2B44-4A1F-930D-61E28A47BC09}'
progid='HKCR\Merlath.TrackInfo'

# The starting states: each a name and the reg commands that make it, "|" between commands.
states="nothing|
bare key|add $progid /f
CLSID without value|add $progid\\CLSID /f
CLSID not text|add $progid\\CLSID /ve /t REG_DWORD /d 1 /f
another class|add $progid\\CLSID /ve /d $host_class /f
host registration|add $progid /ve /d Track /f|add $progid\\CLSID /ve /d $host_class /f|\
add $progid\\CurVer /ve /d Merlath.TrackInfo.1 /f|add HKCR\\CLSID\\$host_class /ve /d Track /f"

# A state's reg commands, run one by one.
make_state() {
  commands=$1
  while [ -n "$commands" ]; do
    command=${commands%%|*}
    [ "$command" = "$commands" ] && commands= || commands=${commands#*|}
    [ -n "$command" ] || continue
    # shellcheck disable=SC2086 # the command's words
    wine reg $command >/dev/null || fail "reg $command"
  done
}

# What the registry holds: the exports of both views of the classes and of the user's classes;
# with "hives" also, once the server has ended, the hives without the times Wine keeps for each
# key and the driver dates it sets anew at each start.
export_key() {
  wine reg export "$1" "$2" /y ${3:+"$3"} >/dev/null 2>&1 || : >"$2"
}

snapshot() {
  export_key HKCR "$1.classes64" /reg:64 &
  export_key HKCR "$1.classes32" /reg:32 &
  export_key 'HKCU\Software\Classes' "$1.userclasses" &
  wait
  [ "${2:-}" = hives ] || return 0
  wineserver -w
  for hive in system user; do
    sed -e 's/^\(\[.*\]\) [0-9]*$/\1/' -e '/^#time=/d' -e '/^"DriverDateData"=/d' "$WINEPREFIX/$hive.reg" >"$1.$hive"
  done
}

# Whether two snapshots hold the same; the differences go to standard error.
same() {
  before=$1 after=$2
  shift 2
  for part in "$@"; do
    cmp -s "$before.$part" "$after.$part" || {
      diff "$before.$part" "$after.$part" | head -20 >&2
      return 1
    }
  done
}

# Starts runs of the programs given (64 or 32), each writing to a pipe of its own; returns once
# each has written its first byte, or ended without writing.
start_runs() {
  count=0 pids=
  for bits in "$@"; do
    count=$((count + 1))
    exe=$load64
    [ "$bits" = 32 ] && exe=$load32
    mkfifo "pipe$count"
    wine "$exe" list.m3u list.pls >"pipe$count" 2>"err$count" &
    pids="$pids $!"
    # Holds the pipe open for reading, then waits for the first byte and for the go to read on.
    (exec <"pipe$count" && dd bs=1 count=1 2>/dev/null >"out$count" && touch "began$count" &&
      while [ ! -f go ]; do sleep 0.05; done && cat >>"out$count") &
  done
  n=1
  while [ $n -le $count ]; do
    while [ ! -f "began$n" ]; do sleep 0.05; done
    n=$((n + 1))
  done
}

# Lets the runs go on, waits for them and checks what each said. $1: delivered (every entry),
# refused (with the reason), ended (exit 0: a host that takes its ProgID over during a run takes
# the rest of its tracks from it).
finish_runs() {
  touch go
  statuses=
  for pid in $pids; do
    status=0
    wait "$pid" || status=$?
    statuses="$statuses $status"
  done
  wait
  n=1
  for status in $statuses; do
    if [ "$1" = delivered ]; then
      [ "$status" -eq 0 ] || fail "$cell: run $n exit $status: $(cat "err$n")"
      grep -qF "$delivered" "out$n" || fail "$cell: run $n did not deliver every entry"
    elif [ "$1" = ended ]; then
      [ "$status" -eq 0 ] || fail "$cell: run $n exit $status: $(cat "err$n")"
    else
      [ "$status" -eq 1 ] || fail "$cell: run $n exit $status, not a refusal"
      grep -q 'names no class' "err$n" || fail "$cell: run $n did not say why: $(cat "err$n")"
    fi
    n=$((n + 1))
  done
  rm -f go pipe* began* out* err*
}

kill_run() {
  start_runs "$1"
  # shellcheck disable=SC2086 # one pid
  kill -9 $pids 2>/dev/null || true
  touch go
  wait 2>/dev/null || true
  rm -f go pipe* began* out* err*
}

# One line per cell: the exports equal before and after it, and at each state's last cell the
# hives after the server ended.
printf '%-20s %-7s %-8s %-8s %s\n' 'starting state' runs exports hives 'every run' >table
printf '%s\n' "$states" | while IFS='|' read -r name commands; do
  wine reg delete "$progid" /f >/dev/null 2>&1 || true
  wine reg delete "HKCR\\CLSID\\$host_class" /f >/dev/null 2>&1 || true
  make_state "$commands"
  expect=refused
  case "$name" in nothing | "another class" | "host registration") expect=delivered ;; esac
  snapshot before hives
  for runs in one two four killed; do
    cell="$name x $runs"
    before=$failures
    case "$runs" in
      one) start_runs 64 && finish_runs $expect ;;
      two) start_runs 64 32 && finish_runs $expect ;;
      four) start_runs 32 64 32 64 && finish_runs $expect ;;
      killed) kill_run 32 && start_runs 64 && finish_runs $expect ;;
    esac
    outcome=$([ $failures -eq "$before" ] && echo "$expect" || echo "wrong")
    hives=-
    if [ $runs = killed ]; then
      snapshot after hives
      hives=equal
      same before after system user || {
        hives=DIFFERENT
        fail "$name: the saved hives changed"
      }
    else
      snapshot after
    fi
    exports=equal
    same before after classes64 classes32 userclasses || {
      exports=DIFFERENT
      fail "$cell: the exports changed"
    }
    printf '%-20s %-7s %-8s %-8s %s\n' "$name" "$runs" "$exports" "$hives" "$outcome" >>table
  done
  echo "$failures" >failures
done
[ -f failures ] && failures=$(cat failures)
cat table

# A host registers its ProgID while a run is going on: the run leaves it, and the server keeps it.
wine reg delete "$progid" /f >/dev/null 2>&1 || true
cell="host registering during a run"
start_runs 64
for command in "add $progid /ve /d Track /f" "add $progid\\CLSID /ve /d $host_class /f" \
  "add $progid\\CurVer /ve /d Merlath.TrackInfo.1 /f"; do
  # shellcheck disable=SC2086 # the command's words
  wine reg $command >/dev/null || fail "$cell: reg $command"
done
finish_runs ended
wineserver -w
wine reg query "$progid" /s >registered || true
for expected in "(Default)    REG_SZ    Track" "$host_class" "Merlath.TrackInfo.1"; do
  grep -qF "$expected" registered || fail "$cell: '$expected' is not there after the server ended"
done
grep -qF '6912238E' registered && fail "$cell: the run's own class is left"

# The 32-bit readers unregistered: their extension entries stay, as the host expects, and name a
# class that is gone; with the entries removed too, only the 64-bit readers are there.
wine "$syswow64_regsvr32" /s /u "$7" && wine "$syswow64_regsvr32" /s /u "$8"
expect_said() {
  wine "$load32" list.m3u >/dev/null 2>said && fail "$1: the 32-bit run succeeded"
  grep -qF "$2" said || fail "$1: the 32-bit run did not say '$2': $(cat said)"
}
expect_said "an entry without its class" "its class is not registered, though its extension entry"
wine reg delete 'HKLM\SOFTWARE\Brunholt\NORDALE\TagInfoObjects' /reg:32 /f >/dev/null
expect_said "the other bitness's readers" 'no reader is registered for ".m3u" for 32-bit programs'
expect_said "the other bitness's readers" 'register the x86\ folder'"'"'s DLLs with %SystemRoot%\SysWOW64\regsvr32.exe'

[ "$failures" -eq 0 ] || {
  echo "$failures failures" >&2
  exit 1
}
echo "every state served or refused, and the registry left as it was"
