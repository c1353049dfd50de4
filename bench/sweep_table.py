#!/usr/bin/python3
"""bench/sweep_table.py [BEFORE.json] AFTER.json

Markdown tables from bench_convert's JSON output (--benchmark_format=json or
--benchmark_out=FILE; medians where it has repetitions): the size sweep in GB/s, one row per size and one column
per routine, with each routine's share of memcpy's speed at that size; then
the latency of one call in ns. Given a second file, each cell shows
before -> after. Sizes where a routine runs below 80% of both neighbours'
speed are marked with '!'.
"""
import json
import sys


def load(path):
    with open(path) as f:
        runs = json.load(f)["benchmarks"]
    sweep, latency = {}, {}
    # With --benchmark_repetitions, the median of each benchmark's runs.
    medians = any(r.get("aggregate_name") == "median" for r in runs)
    for r in runs:
        if medians != (r.get("aggregate_name") == "median"):
            continue
        parts = r["run_name"].split("/") if "run_name" in r else r["name"].split("/")
        if parts[0] == "sweep":
            sweep.setdefault(parts[1], {})[int(parts[2])] = r["bytes_per_second"] / 1e9
        elif parts[0] == "latency":
            ns = r["real_time"] * {"ns": 1, "us": 1e3, "ms": 1e6}[r["time_unit"]]
            latency.setdefault(parts[1], {})[int(parts[2])] = ns
    return sweep, latency


def size_name(n):
    for unit, scale in (("GB", 1 << 30), ("MB", 1 << 20), ("KB", 1 << 10)):
        if n >= scale and n % scale == 0:
            return f"{n // scale} {unit}"
    return f"{n} B"


def dips(series):
    sizes = sorted(series)
    marked = set()
    for i, n in enumerate(sizes):
        neighbours = [series[sizes[j]] for j in (i - 1, i + 1) if 0 <= j < len(sizes)]
        if neighbours and all(series[n] < 0.8 * v for v in neighbours):
            marked.add(n)
    return marked


def sweep_table(after, before):
    routines = [r for r in after if r != "memcpy"]
    sizes = sorted({n for s in after.values() for n in s})
    marks = {r: dips(after[r]) for r in routines}
    head = ["size", "memcpy"] + routines
    lines = ["| " + " | ".join(head) + " |", "|" + "---|" * len(head)]
    for n in sizes:
        mem = after.get("memcpy", {}).get(n)
        row = [size_name(n), f"{mem:.1f}" if mem else ""]
        for r in routines:
            v = after[r].get(n)
            if v is None:
                row.append("")
                continue
            cell = f"{v:.2f}"
            if before and n in before.get(r, {}):
                cell = f"{before[r][n]:.2f} -> {cell}"
            if mem:
                cell += f" ({100 * v / mem:.0f}%)"
            if n in marks[r]:
                cell += " !"
            row.append(cell)
        lines.append("| " + " | ".join(row) + " |")
    return "\n".join(lines)


def latency_table(after, before):
    counts = sorted({n for s in after.values() for n in s})
    head = ["routine"] + [f"{n} chars" for n in counts]
    lines = ["| " + " | ".join(head) + " |", "|" + "---|" * len(head)]
    for r, series in after.items():
        row = [r]
        for n in counts:
            v = series.get(n)
            cell = f"{v:.0f} ns" if v is not None else ""
            if before and n in before.get(r, {}) and v is not None:
                cell = f"{before[r][n]:.0f} -> {cell}"
            row.append(cell)
        lines.append("| " + " | ".join(row) + " |")
    return "\n".join(lines)


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__.strip().splitlines()[0])
    after = load(sys.argv[-1])
    before = load(sys.argv[1]) if len(sys.argv) == 3 else ({}, {})
    if after[0]:
        print("Throughput, GB/s of code page 936 input (share of memcpy's):\n")
        print(sweep_table(after[0], before[0]))
        print()
    if after[1]:
        print("One call:\n")
        print(latency_table(after[1], before[1]))


if __name__ == "__main__":
    main()
