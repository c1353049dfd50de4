#!/usr/bin/python3
"""bench/road_table.py RESULTS_DIR SIZE...

The default roads at a glance from bench/compare.sh's CSV files (hyperfine's,
one per group ROAD-SIZE-OUTPUT): for each SIZE (64MB, 1GB), one table of
the median wall time of each road by phrase with the default workers against
cat's in the same group, one column per output (to /dev/null, to a file with
`>`, to a file with -o against `cat > FILE && sync`, through a pipe); one of
its CPU time (user + system, the mean) against the same road's with -j 1;
and one of each road by character against gb2big by character.
"""
import csv
import os
import sys

ROADS = [
    ("gb2big", "gb2big"),
    ("big2gb", "big2gb"),
    ("--utf8 gb2big", "utf8-gb2big"),
    ("--utf8 big2gb", "utf8-big2gb"),
    ("gb2big --from gbk", "gbk-gb2big"),
    ("gb2big --to utf-8", "gb2big-to-utf8"),
    ("big2gb --to utf-8", "big2gb-to-utf8"),
]
OUTPUTS = [("null", "/dev/null"), ("file", "`> FILE`"), ("o", "`-o FILE` / `cat > FILE && sync`"), ("pipe", "pipe")]


def group(results, name):
    path = os.path.join(results, name + ".csv")
    if not os.path.exists(path):
        return None
    with open(path) as f:
        return {r["command"]: r for r in csv.DictReader(f)}


def wall(row):
    return float(row["median"])


def cpu(row):
    return float(row["user"]) + float(row["system"])


def cell(value):
    return "-" if value is None else f"{value:.2f}"


def ratio_table(results, size, title, ratio):
    """One row a road, one column an output: ratio(group) of its group there."""
    print(f"\n{size}: {title}\n")
    print("| road | " + " | ".join(label for _, label in OUTPUTS) + " |")
    print("|---|" + "---|" * len(OUTPUTS))
    for road, stem in ROADS:
        cells = []
        for out, _ in OUTPUTS:
            g = group(results, f"{stem}-{size}-{out}")
            cells.append(cell(ratio(g, road) if g else None))
        print(f"| `{road}` | " + " | ".join(cells) + " |")


def against_cat(g, road):
    floor = next((r for c, r in g.items() if c.startswith("cat")), None)
    mine = g.get(f"duvaline {road}")
    return wall(mine) / wall(floor) if mine and floor else None


def against_one_thread(g, road):
    mine, one = g.get(f"duvaline {road}"), g.get(f"duvaline -j 1 {road}")
    return cpu(mine) / cpu(one) if mine and one else None


def tables(results, size):
    ratio_table(results, size, "wall time of the default (by phrase, default workers) against cat's", against_cat)
    ratio_table(results, size, "CPU time of the default against -j 1's", against_one_thread)

    print(f"\n{size}, to /dev/null: by character against gb2big by character\n")
    print("| road | wall ms | against gb2big | against cat |\n|---|---|---|---|")
    base = group(results, f"gb2big-{size}-null")
    base = base and base.get("duvaline gb2big --by-character")
    for road, stem in ROADS:
        g = group(results, f"{stem}-{size}-null")
        mine = g and g.get(f"duvaline {road} --by-character")
        floor = g and g.get("cat")
        if not mine:
            continue
        print(f"| `{road} --by-character` | {wall(mine) * 1000:.1f} | "
              f"{cell(wall(mine) / wall(base) if base else None)} | {cell(wall(mine) / wall(floor) if floor else None)} |")


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__.splitlines()[0])
    for size in sys.argv[2:]:
        tables(sys.argv[1], size)


if __name__ == "__main__":
    main()
