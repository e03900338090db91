"""Turns what scripts/bench.sh measured into build/bench/report.md and build/bench/per-entry.png.

    python3 bench/report.py OUT_DIR

Reads, for each target measured so far, OUT_DIR/results-<target>.tsv (one line per run: target,
format, size, rep, program, ms), OUT_DIR/aimed-<target>.tsv (the aimed playlists: kind, bytes,
ms, aim), OUT_DIR/tool-<target>.tsv (runs through playlist-load and of the peer: playlist, size,
program, rep, wall and CPU seconds, peak kB) and OUT_DIR/profile-<target>.txt (profile_bench's
output), and prints the report it writes. The plot needs matplotlib (Debian's
python3-matplotlib); without it the report is written alone.
"""
import csv
import os
import re
import statistics
import sys

TARGETS = ("native", "win32", "win64")
FORMATS = ("m3u", "pls", "pls-file")
NAME = {"m3u": "M3U", "pls": "PLS", "pls-file": "PLS, File keys only"}
LABEL = {"native": "native (stand-in platform)", "win32": "win32 under Wine", "win64": "win64 under Wine's 64-bit side"}
# profile_bench: "key by key    20000 entries: ours       12.3 ms ..." and "... entries: kernel32 ..."
PROFILE_LINE = re.compile(r"^key by key\s+(\d+) entries: (ours|kernel32)\s+([\d.]+) ms")
# "adversary   1000000 entries (130.4 MB): entries shuffled 137.6 ms, 1.40x the usual playlist, 1000000 found"
ADVERSARY_LINE = re.compile(r"^adversary\s+(\d+) entries \(([\d.]+) MB\): (.+) ([\d.]+) ms, ([\d.]+)x (.+), (\d+) found")
PLS_AGAINST_M3U = 1.5  # PLS time per entry against M3U's, at most
FLAT = 1.3             # slowest size's time per entry against the fastest's, at most
AIMED = 2.0            # an aimed playlist against a usual one of the same size, at most
PEER = 10.0            # the peer's time and peak memory against ours, at least
KERNEL32 = 100.0       # kernel32's profile reading against ours at 20,000 entries, at least
KERNEL32_MOST = 20000  # profile_bench leaves kernel32 out of larger playlists


def lines_of(format_, size):
    """The lines of a playlist of `size` entries: M3U has the header and two lines per entry."""
    return 2 * size + 1 if format_ == "m3u" else None


def read_tsv(path):
    if not os.path.exists(path):
        return []
    with open(path, newline="") as f:
        return list(csv.DictReader(f, delimiter="\t"))


def number(text):
    return None if text in (None, "", "NA") else float(text)


def median(values):
    done = [v for v in values if v is not None]
    return statistics.median(done) if done else None


def fmt(value, form):
    return "n/a" if value is None else format(value, form)


def verdict(met):
    return "met" if met else "not met"


# --- Loads against their floor.

def summarise(rows):
    runs = {}  # (format, size) -> program -> [ms]
    for row in rows:
        runs.setdefault((row["format"], int(row["size"])), {}).setdefault(row["program"], []).append(number(row["ms"]))
    out = []
    for (format_, size) in sorted(runs, key=lambda k: (FORMATS.index(k[0]) if k[0] in FORMATS else 9, k[1])):
        programs = runs[(format_, size)]
        load, floor = median(programs.get("load", [])), median(programs.get("floor", []))
        # Each pair ran side by side under the same machine load: the median of the pairs' ratios
        # is steadier than the ratio of the medians.
        ratios = [f / l for l, f in zip(programs.get("load", []), programs.get("floor", [])) if l and f]
        lines = lines_of(format_, size)
        out.append({
            "format": format_, "size": size, "lines": lines, "load_ms": load,
            "load_us": None if load is None else 1000.0 * load / size,
            "load_us_line": None if load is None or lines is None else 1000.0 * load / lines,
            "floor_us": None if floor is None else 1000.0 * floor / size,
            "ratio": statistics.median(ratios) if ratios else None,
            "low": min(ratios) if ratios else None, "high": max(ratios) if ratios else None,
            "runs": len(programs.get("load", [])),
            "unfinished": sum(v is None for p in programs.values() for v in p),
        })
    return out


def floor_table(rows):
    lines = ["| playlist | entries | lines | load, us per entry | load, us per line | floor, us per entry "
             "| load throughput / floor | range over the runs | runs |",
             "|---|---:|---:|---:|---:|---:|---:|---:|---:|"]
    for r in rows:
        runs = str(r["runs"]) + (f" ({r['unfinished']} not finished)" if r["unfinished"] else "")
        lines.append(f"| {NAME.get(r['format'], r['format'])} | {r['size']:,} | "
                     f"{'' if r['lines'] is None else format(r['lines'], ',')} | {fmt(r['load_us'], '.3f')} | "
                     f"{'' if r['lines'] is None else fmt(r['load_us_line'], '.3f')} | {fmt(r['floor_us'], '.3f')} | "
                     f"{fmt(r['ratio'], '.2f')} | {fmt(r['low'], '.2f')} - {fmt(r['high'], '.2f')} | {runs} |")
    return lines


def per_entry_table(rows):
    """PLS against M3U of the same entries, size by size."""
    by = {(r["format"], r["size"]): r for r in rows}
    sizes = sorted({r["size"] for r in rows if r["format"] in ("pls", "pls-file")})
    lines = ["| entries | M3U, us per entry | PLS, us per entry | PLS / M3U | PLS File only, us per entry "
             "| PLS File only / M3U |", "|---:|---:|---:|---:|---:|---:|"]
    for size in sizes:
        m, p, f = (by.get((k, size), {}).get("load_us") for k in FORMATS)
        lines.append(f"| {size:,} | {fmt(m, '.3f')} | {fmt(p, '.3f')} | {fmt(p / m if p and m else None, '.2f')} | "
                     f"{fmt(f, '.3f')} | {fmt(f / m if f and m else None, '.2f')} |")
    return lines


def floor_goals(target, rows):
    out = []
    m3u = [r for r in rows if r["format"] == "m3u" and r["ratio"] is not None]
    if m3u:
        worst = min(m3u, key=lambda r: r["ratio"])
        out.append(f"- M3U throughput against the floor, lowest over the sizes: {worst['ratio']:.2f} "
                   f"(at {worst['size']:,} entries; goal at least 1.0): {verdict(worst['ratio'] >= 1.0)}")
    by = {(r["format"], r["size"]): r for r in rows}
    ratios = [(size, by[("pls", size)]["load_us"] / by[("m3u", size)]["load_us"])
              for (format_, size) in by if format_ == "pls" and ("m3u", size) in by
              and by[("pls", size)]["load_us"] and by[("m3u", size)]["load_us"]]
    if ratios:
        size, worst = max(ratios, key=lambda x: x[1])
        goal = (f"goal at most {PLS_AGAINST_M3U}): {verdict(worst <= PLS_AGAINST_M3U)}" if target == "native"
                else "goal: within the noise of M3U)")
        out.append(f"- PLS time per entry against M3U's, highest over the sizes: {worst:.2f} times "
                   f"(at {size:,} entries; {goal}")
    for format_ in FORMATS:
        sized = [r for r in rows if r["format"] == format_ and r["load_us"] is not None]
        if len(sized) >= 2:
            slow = max(sized, key=lambda r: r["load_us"])
            fast = min(sized, key=lambda r: r["load_us"])
            spread = slow["load_us"] / fast["load_us"]
            goal = f" (goal at most {FLAT}): {verdict(spread <= FLAT)}" if format_ != "pls-file" else " (for comparison)"
            out.append(f"- {NAME[format_]}, time per entry from {sized[0]['size']:,} to {sized[-1]['size']:,} "
                       f"entries, slowest ({slow['size']:,}) against fastest ({fast['size']:,}): {spread:.2f} times{goal}")
            # the floor makes the same host calls: how much of the spread is the host's
            floors = [r for r in sized if r["floor_us"] is not None]
            if len(floors) >= 2:
                spread = max(r["floor_us"] for r in floors) / min(r["floor_us"] for r in floors)
                out.append(f"- {NAME[format_]} floor (no reader, the same host calls), time per entry over the same "
                           f"sizes, slowest against fastest: {spread:.2f} times (for comparison)")
    return out


# --- Aimed playlists.

def aimed_section(rows, tool):
    if not rows:
        return []
    peaks = {p[len("aimed-"):]: v[2] for (p, _, prog), v in tool_runs(tool).items() if p.startswith("aimed-")}
    normal = next((number(r["ms"]) for r in rows if r["kind"] == "normal"), None)
    lines = ["Playlists aimed at the profile reading, each as large as a usual playlist "
             f"({int(rows[0]['bytes']):,} bytes) and against it (goal: at most {AIMED} times)" +
             ("; the peak memory is that of playlist-load reading it:" if peaks else ":"), "",
             "| playlist | aimed at | load, ms | against the usual playlist |" + (" peak memory, MiB |" if peaks else ""),
             "|---|---|---:|---:|" + ("---:|" if peaks else "")]
    worst = None
    for r in rows:
        ms = number(r["ms"])
        ratio = ms / normal if ms is not None and normal else None
        if r["kind"] != "normal" and ratio is not None and (worst is None or ratio > worst[1]):
            worst = (r["kind"], ratio)
        peak = peaks.get(r["kind"])
        lines.append(f"| {r['kind']} | {r['aim']} | {fmt(ms, '.1f')} | {fmt(ratio, '.2f')} |" +
                     (f" {fmt(None if peak is None else peak / 1024, '.1f')} |" if peaks else ""))
    if worst:
        lines += ["", f"- The slowest aimed playlist, {worst[0]}: {worst[1]:.2f} times the usual one "
                      f"(goal at most {AIMED}): {verdict(worst[1] <= AIMED)}"]
    return lines + [""]


# --- Through the tool, and against the peer.

def tool_runs(rows):
    runs = {}  # (playlist, size, program) -> [(wall, cpu, peak_kb)]
    for r in rows:
        runs.setdefault((r["playlist"], int(r["size"]), r["program"]), []).append(
            (number(r["wall"]), number(r["cpu"]), number(r["peak_kb"])))
    return {k: tuple(median([v[i] for v in values]) for i in range(3)) for k, values in runs.items()}


def tool_section(rows):
    if not rows:
        return []
    runs = tool_runs(rows)
    lines = ["Through `playlist-load --count` (GNU time; the tool keeps nothing of an entry):", "",
             "| playlist | entries | wall, s | CPU, s | peak memory, MiB |", "|---|---:|---:|---:|---:|"]
    for (playlist, size, program), (wall, cpu, peak) in sorted(runs.items()):
        if program == "ours" and playlist in FORMATS:
            lines.append(f"| {NAME[playlist]} | {size:,} | {fmt(wall, '.2f')} | {fmt(cpu, '.2f')} | "
                         f"{fmt(None if peak is None else peak / 1024, '.1f')} |")
    peers = sorted({(p, s) for (p, s, prog) in runs if p.startswith("peer-")})
    if peers:
        lines += ["", "Against the general playlist parser of libtotem-plparser (bench/peer_count: parses and "
                      "counts, entries not followed), in turns; medians, and for the time the median of each "
                      "pair's ratio (its range after it):", "",
                  "| playlist | ours, s (CPU) | peer, s (CPU) | peer / ours, time | ours, MiB | peer, MiB "
                  "| peer / ours, memory |", "|---|---:|---:|---:|---:|---:|---:|"]
        goals = []
        for playlist, size in peers:
            ours, theirs = runs.get((playlist, size, "ours")), runs.get((playlist, size, "peer"))
            if not ours or not theirs:
                continue
            format_ = playlist[len("peer-"):]
            what = (f"{NAME[format_]}, {size:,} entries" +
                    (f" ({lines_of(format_, size):,} lines)" if lines_of(format_, size) else ""))
            # As against the floor: each rep's pair ran side by side, and the median of the pairs'
            # ratios is steadier than the ratio of the medians.
            pairs = {}
            for r in rows:
                if r["playlist"] == playlist and int(r["size"]) == size and number(r["wall"]):
                    pairs.setdefault(r["rep"], {})[r["program"]] = number(r["wall"])
            ratios = [p["peer"] / p["ours"] for p in pairs.values() if "peer" in p and "ours" in p]
            time_ratio = statistics.median(ratios) if ratios else None
            memory_ratio = theirs[2] / ours[2] if ours[2] and theirs[2] else None
            spread = f" ({min(ratios):.1f} - {max(ratios):.1f})" if ratios else ""
            lines.append(f"| {what} | {fmt(ours[0], '.2f')} ({fmt(ours[1], '.2f')}) | {fmt(theirs[0], '.2f')} "
                         f"({fmt(theirs[1], '.2f')}) | {fmt(time_ratio, '.1f')}{spread} | "
                         f"{fmt(None if ours[2] is None else ours[2] / 1024, '.1f')} | "
                         f"{fmt(None if theirs[2] is None else theirs[2] / 1024, '.1f')} | {fmt(memory_ratio, '.1f')} |")
            for kind, ratio in (("faster", time_ratio), ("less peak memory", memory_ratio)):
                if ratio is not None:
                    goals.append(f"- {what}: {ratio:.1f} times {kind} than the peer "
                                 f"(goal at least {PEER:.0f}): {verdict(ratio >= PEER)}")
        lines += [""] + goals
    return lines + [""]


# --- The profile reading against kernel32's.

def read_profile(path):
    found = {}  # (reader, entries) -> ms
    if os.path.exists(path):
        with open(path) as f:
            for line in f:
                m = PROFILE_LINE.match(line)
                if m:  # the first of a size is the one kernel32's is measured against
                    found.setdefault((m.group(2), int(m.group(1))), float(m.group(3)))
    return found


def profile_goals(target, profile):
    out = []
    for entries in sorted({e for (_, e) in profile}):
        ours, theirs = profile.get(("ours", entries)), profile.get(("kernel32", entries))
        if ours and theirs:
            ratio = theirs / ours
            goal = f" (goal at least {KERNEL32:.0f}): {verdict(ratio >= KERNEL32)}" if entries == 20000 else ""
            out.append(f"- Profile reading of {entries:,} entries key by key, kernel32's time against ours: "
                       f"{ratio:.0f} times{goal}")
        elif ours and target != "native" and entries <= KERNEL32_MOST:
            out.append(f"- Profile reading of {entries:,} entries: kernel32's was not measured")
    return out


def adversary_section(raw):
    """The files worst for the profile reading, each against the normal file of its size."""
    rows = [m.groups() for m in map(ADVERSARY_LINE.match, raw.splitlines()) if m]
    if not rows:
        return []
    entries, megabytes = int(rows[0][0]), rows[0][1]
    lines = [f"The profile reading alone (bench/profile_bench, key by key as the PLS reader asks) on files built "
             f"to be worst for it, each as large as a usual playlist of {entries:,} entries ({megabytes} MB) "
             f"and against a normal file of that size (goal: at most {AIMED} times):", "",
             "| file | reading, ms | against | ratio | values found |", "|---|---:|---|---:|---:|"]
    for _, _, what, ms, ratio, against, found in rows:
        lines.append(f"| {what} | {float(ms):.1f} | {against} | {float(ratio):.2f} | {int(found):,} |")
    worst = max(rows, key=lambda r: float(r[4]))
    lines += ["", f"- The worst file for the profile reading, {worst[2]}: {float(worst[4]):.2f} times {worst[5]} "
                  f"(goal at most {AIMED}): {verdict(float(worst[4]) <= AIMED)}", ""]
    return lines


def section(target, out_dir):
    rows = summarise(read_tsv(os.path.join(out_dir, f"results-{target}.tsv")))
    profile_path = os.path.join(out_dir, f"profile-{target}.txt")
    raw = open(profile_path).read() if os.path.exists(profile_path) else ""
    tool = read_tsv(os.path.join(out_dir, f"tool-{target}.tsv"))
    lines = [f"## {LABEL[target]}", ""] + floor_table(rows) + ["", "PLS against M3U of the same entries:", ""]
    lines += per_entry_table(rows) + ["", "Goals:", ""] + floor_goals(target, rows) + profile_goals(target, read_profile(profile_path))
    lines += [""] + aimed_section(read_tsv(os.path.join(out_dir, f"aimed-{target}.tsv")), tool)
    lines += adversary_section(raw) + tool_section(tool)
    if raw:
        lines += ["Profile reading (bench/profile_bench):", "", "```", raw.rstrip(), "```", ""]
    return rows, tool, lines


def plot(out_dir, measured, tools):
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
        import matplotlib.ticker
    except ImportError:
        print("report.py: no matplotlib; the plot is not drawn", file=sys.stderr)
        return None
    colours = {"m3u": "tab:blue", "pls": "tab:green", "pls-file": "tab:olive"}
    fig, (ax, mem) = plt.subplots(1, 2, figsize=(13, 5.5))
    for target, rows in measured.items():
        for format_ in FORMATS:
            sized = [r for r in rows if r["format"] == format_]
            for program, style in (("load", "-o"), ("floor", "--s")):
                points = [(r["size"], r[program + "_us"]) for r in sized if r[program + "_us"] is not None]
                if points:
                    ax.plot(*zip(*points), style if target == "native" else style.replace("o", "^"),
                            color=colours[format_], alpha=1.0 if target == "native" else 0.6,
                            label=f"{NAME[format_]} {program}, {target}")
    ax.set_xscale("log")
    ax.set_yscale("log")
    ax.yaxis.set_major_formatter(matplotlib.ticker.ScalarFormatter())
    ax.yaxis.set_minor_formatter(matplotlib.ticker.NullFormatter())
    ax.set_xlabel("playlist size (entries)")
    ax.set_ylabel("time per entry (us)")
    ax.set_title("Load against its floor: time per entry")
    ax.grid(True, which="both", alpha=0.3)
    ax.legend(fontsize=7)
    for target, rows in tools.items():
        runs = tool_runs(rows)
        for format_ in ("pls", "m3u"):
            points = sorted((s, v[2] / 1024) for (p, s, prog), v in runs.items()
                            if p == format_ and prog == "ours" and v[2] is not None)
            if points:
                mem.plot(*zip(*points), "-o", color=colours[format_], label=f"{NAME[format_]}, playlist-load, {target}")
    mem.set_xscale("log")
    mem.set_xlabel("playlist size (entries)")
    mem.set_ylabel("peak memory of the process (MiB)")
    mem.set_title("Peak memory of a load through playlist-load")
    mem.grid(True, which="both", alpha=0.3)
    mem.set_ylim(bottom=0)
    if mem.lines:
        mem.legend(fontsize=7)
    path = os.path.join(out_dir, "per-entry.png")
    fig.tight_layout()
    fig.savefig(path, dpi=110)
    return path


def main():
    out_dir = sys.argv[1]
    measured, tools = {}, {}
    text = ["# Loads against their floor", "",
            "Each load (bench/load_bench) and its floor (bench/floor_bench: the same file read with fgets in "
            "1,024-byte pieces, the same host calls per entry through the same host) ran in turns, each in a "
            "process of its own; times are medians, the ratio is the median of each pair's floor time over its "
            "load time. Throughput against the floor above 1 means the load is faster than the floor. An M3U "
            "entry is two lines (#EXTINF and the location); a PLS entry is File, Title and Length, the count "
            "last, unless it says File keys only (the count first).", ""]
    for target in TARGETS:
        if not os.path.exists(os.path.join(out_dir, f"results-{target}.tsv")):
            continue
        rows, tool, lines = section(target, out_dir)
        measured[target] = rows
        if tool:
            tools[target] = tool
        text += lines
    picture = plot(out_dir, measured, tools)
    if picture:
        text += [f"![time per entry and peak memory against playlist size]({os.path.basename(picture)})", ""]
    report = os.path.join(out_dir, "report.md")
    with open(report, "w") as f:
        f.write("\n".join(text))
    print("\n".join(text))
    print(f"written: {report}" + (f", {picture}" if picture else ""))


if __name__ == "__main__":
    main()
