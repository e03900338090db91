"""Turns what scripts/bench.sh measured into build/bench/report.md and build/bench/per-entry.png.

    python3 bench/report.py OUT_DIR

Reads OUT_DIR/results-<target>.tsv (one line per run: target, format, size, rep, program, ms)
and OUT_DIR/profile-<target>.txt (profile_bench's output) for each target measured so far, and
prints the report it writes. The plot needs matplotlib (Debian's python3-matplotlib); without it
the report is written alone.
"""
import csv
import os
import re
import statistics
import sys

TARGETS = ("native", "win32")
FORMATS = ("m3u", "pls")
UNIT = {"m3u": "lines", "pls": "entries"}
LABEL = {"native": "native (stand-in platform)", "win32": "win32 under Wine"}
PROFILE_LINE = re.compile(r"^(\S+)\s+(\d+) entries: first read\s+([\d.]+) ms")


def read_runs(path):
    runs = {}  # (format, size) -> program -> [ms]
    with open(path, newline="") as f:
        for row in csv.DictReader(f, delimiter="\t"):
            if row["ms"] == "NA":
                ms = None
            else:
                ms = float(row["ms"])
            runs.setdefault((row["format"], int(row["size"])), {}).setdefault(row["program"], []).append(ms)
    return runs


def median(values):
    done = [v for v in values if v is not None]
    return statistics.median(done) if done else None


def pair_ratios(runs):
    """floor / load of each run's pair: the load's throughput in units of the floor's."""
    return [f / l for l, f in zip(runs.get("load", []), runs.get("floor", [])) if l and f]


def fmt(value, form):
    return "n/a" if value is None else format(value, form)


def summarise(runs):
    rows = []
    for (format_, size) in sorted(runs, key=lambda k: (FORMATS.index(k[0]), k[1])):
        programs = runs[(format_, size)]
        load, floor = median(programs.get("load", [])), median(programs.get("floor", []))
        ratios = pair_ratios(programs)
        rows.append({
            "format": format_, "size": size,
            "load_us": None if load is None else 1000.0 * load / size,
            "floor_us": None if floor is None else 1000.0 * floor / size,
            "load_ms": load,
            # Each run's pair ran side by side under the same machine load: the median of the pairs'
            # ratios is steadier than the ratio of the medians.
            "ratio": statistics.median(ratios) if ratios else None,
            "low": min(ratios) if ratios else None, "high": max(ratios) if ratios else None,
            "runs": len(programs.get("load", [])),
            "unfinished": sum(v is None for p in programs.values() for v in p),
        })
    return rows


def read_profile(path):
    found = {}  # (reader, entries) -> ms of a first read
    if os.path.exists(path):
        with open(path) as f:
            for line in f:
                m = PROFILE_LINE.match(line)
                if m:
                    found[(m.group(1), int(m.group(2)))] = float(m.group(3))
    return found


def goals(rows, profile):
    out = []
    m3u = [r for r in rows if r["format"] == "m3u" and r["ratio"] is not None]
    if m3u:
        worst = min(m3u, key=lambda r: r["ratio"])
        out.append(f"- M3U throughput against the floor, lowest over the sizes: {worst['ratio']:.2f} "
                   f"(at {worst['size']:,} lines; goal at least 1.0): {'met' if worst['ratio'] >= 1.0 else 'not met'}")
    by = {(r["format"], r["size"]): r for r in rows}
    pls, m = by.get(("pls", 100000)), by.get(("m3u", 100000))
    if pls and m and pls["load_ms"] and m["load_ms"]:
        ratio = pls["load_ms"] / m["load_ms"]
        out.append(f"- PLS 100,000 entries against M3U 100,000 lines, time of the load: {ratio:.2f} times "
                   f"(goal at most 3): {'met' if ratio <= 3.0 else 'not met'}")
    for format_ in FORMATS:
        for program in ("load", "floor"):
            sized = [r for r in rows if r["format"] == format_ and r[program + "_us"] is not None]
            if len(sized) >= 2:
                slow = max(sized, key=lambda r: r[program + "_us"])
                fast = min(sized, key=lambda r: r[program + "_us"])
                spread = slow[program + "_us"] / fast[program + "_us"]
                verdict = (f" (goal at most 1.3): {'met' if spread <= 1.3 else 'not met'}" if program == "load"
                           else " (for comparison)")
                out.append(f"- {format_.upper()} {program}, time per entry from {sized[0]['size']:,} to "
                           f"{sized[-1]['size']:,}, slowest ({slow['size']:,}) against fastest ({fast['size']:,}): "
                           f"{spread:.2f} times{verdict}")
    for entries in sorted({e for (_, e) in profile}):
        ours, theirs = profile.get(("ours", entries)), profile.get(("kernel32", entries))
        if ours and theirs:
            ratio = theirs / ours
            verdict = f" (goal at least 100): {'met' if ratio >= 100 else 'not met'}" if entries == 20000 else ""
            out.append(f"- Profile reading of {entries:,} entries, kernel32's time against ours (first read): "
                       f"{ratio:.0f} times{verdict}")
        elif ours:
            out.append(f"- Profile reading of {entries:,} entries: kernel32's was not measured")
    return out


def section(target, rows, profile, raw_profile):
    lines = [f"## {LABEL[target]}", "",
             "| playlist | size | load, us per entry | floor, us per entry | load throughput / floor | range over the runs | runs |",
             "|---|---:|---:|---:|---:|---:|---:|"]
    for r in rows:
        runs = str(r["runs"]) + (f" ({r['unfinished']} not finished)" if r["unfinished"] else "")
        lines.append(f"| {r['format'].upper()} | {r['size']:,} {UNIT[r['format']]} | {fmt(r['load_us'], '.2f')} | "
                     f"{fmt(r['floor_us'], '.2f')} | {fmt(r['ratio'], '.2f')} | "
                     f"{fmt(r['low'], '.2f')} - {fmt(r['high'], '.2f')} | {runs} |")
    lines += ["", "Goals:", ""] + goals(rows, profile)
    if raw_profile:
        lines += ["", "Profile reading (bench/profile_bench):", "", "```", raw_profile.rstrip(), "```"]
    return lines + [""]


def plot(out_dir, measured):
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        print("report.py: no matplotlib; the plot is not drawn", file=sys.stderr)
        return None
    colours = {("native", "m3u"): "tab:blue", ("native", "pls"): "tab:green",
               ("win32", "m3u"): "tab:red", ("win32", "pls"): "tab:orange"}
    fig, ax = plt.subplots(figsize=(8, 5.5))
    for target, rows in measured.items():
        for format_ in FORMATS:
            sized = [r for r in rows if r["format"] == format_]
            for program, style in (("load", "-o"), ("floor", "--s")):
                points = [(r["size"], r[program + "_us"]) for r in sized if r[program + "_us"] is not None]
                if points:
                    ax.plot(*zip(*points), style, color=colours[(target, format_)],
                            label=f"{format_.upper()} {program}, {target}")
    ax.set_xscale("log")
    ax.set_yscale("log")
    ax.set_xlabel("playlist size (M3U lines, PLS entries)")
    ax.set_ylabel("time per line or entry (us)")
    ax.set_title("Load against its floor: time per entry")
    ax.grid(True, which="both", alpha=0.3)
    ax.legend(fontsize=8)
    path = os.path.join(out_dir, "per-entry.png")
    fig.tight_layout()
    fig.savefig(path, dpi=110)
    return path


def main():
    out_dir = sys.argv[1]
    measured, text = {}, ["# Loads against their floor", "",
                          "Each load (bench/load_bench) and its floor (bench/floor_bench: the same file read "
                          "with fgets in 1,024-byte pieces, the same host calls per entry through the same host) "
                          "ran in turns, each in a process of its own; times are medians, the ratio is the median "
                          "of each pair's floor time over its load time. Throughput against the floor above 1 "
                          "means the load is faster than the floor.", ""]
    for target in TARGETS:
        path = os.path.join(out_dir, f"results-{target}.tsv")
        if not os.path.exists(path):
            continue
        rows = summarise(read_runs(path))
        measured[target] = rows
        profile_path = os.path.join(out_dir, f"profile-{target}.txt")
        raw = open(profile_path).read() if os.path.exists(profile_path) else ""
        text += section(target, rows, read_profile(profile_path), raw)
    picture = plot(out_dir, measured)
    if picture:
        text += [f"![time per entry against playlist size]({os.path.basename(picture)})", ""]
    report = os.path.join(out_dir, "report.md")
    with open(report, "w") as f:
        f.write("\n".join(text))
    print("\n".join(text))
    print(f"written: {report}" + (f", {picture}" if picture else ""))


if __name__ == "__main__":
    main()
