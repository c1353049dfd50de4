#!/usr/bin/python3
"""The Python module's speed: the cost of one call on a short text; the
throughput on a large one against OpenCC (its library in this process, and
its command); how threads scale; and the Dask example's throughput with 1, 2
and 4 local workers.

    PYTHONPATH=build/python bench/bench_python.py [--size-mb 64] [--command build/cli/duvaline]

Debian has no OpenCC module for Python, so its library (libopencc1.1) is
called through ctypes, as such a module would call it, and its command is
run too. The text is Debian's fortunes-zh (the characters GB2312 holds, as
bench/compare.sh takes them), repeated to the size asked for. Throughput is
megabytes (MiB) of UTF-8 input per second; each figure is the best of a few
runs, since the machine is shared.
"""

import argparse
import ctypes
import ctypes.util
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import timeit
from pathlib import Path

import duvaline

FORTUNES = ["/usr/share/games/fortunes/zh", "/usr/share/games/fortunes"]
MB = 1 << 20
DASK_SCRIPT = Path(__file__).resolve().parents[1] / "examples" / "dask_convert.py"
# OpenCC's configuration nearest to to_traditional: simplified to
# traditional, by phrase.
OPENCC_CONFIG = "s2t.json"


class OpenCC:
    """OpenCC's library through its C interface, or None where it is missing."""

    def __init__(self, config):
        name = ctypes.util.find_library("opencc") or "libopencc.so.1.1"
        lib = ctypes.CDLL(name)
        lib.opencc_open.restype = ctypes.c_void_p
        lib.opencc_open.argtypes = [ctypes.c_char_p]
        lib.opencc_convert_utf8.restype = ctypes.c_void_p
        lib.opencc_convert_utf8.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t]
        lib.opencc_convert_utf8_free.argtypes = [ctypes.c_void_p]
        lib.opencc_close.argtypes = [ctypes.c_void_p]
        self.lib, self.handle = lib, lib.opencc_open(config.encode())
        if self.handle in (None, ctypes.c_void_p(-1).value):
            raise OSError(f"opencc_open({config}) failed")

    @classmethod
    def load(cls, config):
        try:
            return cls(config)
        except OSError:
            return None

    def convert(self, text):
        data = text.encode()
        out = self.lib.opencc_convert_utf8(self.handle, data, len(data))
        try:
            return ctypes.string_at(out).decode()
        finally:
            self.lib.opencc_convert_utf8_free(out)


def sample():
    for directory in FORTUNES:
        texts = [os.path.join(directory, n) for n in ("chinese", "tang300", "song100")]
        texts = [t for t in texts if os.path.isfile(t)]
        if texts:
            break
    else:
        sys.exit("bench_python: no fortunes-zh texts found (apt install fortunes-zh)")
    text = "".join(open(t, encoding="utf-8", errors="ignore").read() for t in texts)
    return text.encode("gb2312", "ignore").decode("gb2312")


def repeated(text, size):
    """Whole lines of `text` repeated to about `size` bytes of UTF-8."""
    per_copy = len(text.encode())
    big = text * (size // per_copy + 1)
    cut = big.rfind("\n", 0, len(big) * size // (per_copy * (size // per_copy + 1)))
    return big[: cut + 1]


def best(function, runs=5):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        function()
        times.append(time.perf_counter() - start)
    return min(times)


def per_call(statement, setup_globals):
    """Nanoseconds per call, the best of several timeit repeats."""
    timer = timeit.Timer(statement, globals=setup_globals)
    number, _ = timer.autorange()
    return min(timer.repeat(repeat=7, number=number)) / number * 1e9


def overhead(text):
    short = "".join(text.split())[:100]
    gb = short.encode("gb2312")

    def stream():
        c = duvaline.Converter(from_encoding="utf-8", to_encoding="utf-8")
        c.feed(utf8)
        c.finish()

    utf8 = short.encode()
    # The same text in a str of four-byte units (one character beyond the BMP).
    wide = short[:-1] + "\U0001F600"
    g = {"duvaline": duvaline, "short": short, "wide": wide, "gb": gb, "stream": stream}
    rows = [
        ("len(short), for scale", "len(short)"),
        ("short.upper(), for scale", "short.upper()"),
        ("short.encode(), for scale", "short.encode()"),
        ("to_traditional(short)", "duvaline.to_traditional(short)"),
        ("to_traditional(short, by_character=True)", "duvaline.to_traditional(short, by_character=True)"),
        ("to_traditional(wide), a str of four-byte units", "duvaline.to_traditional(wide)"),
        ("to_simplified(short)", "duvaline.to_simplified(short)"),
        ("gb2big(gb)", "duvaline.gb2big(gb)"),
        ("detect(gb)", "duvaline.detect(gb)"),
        ("Converter: feed + finish", "stream()"),
    ]
    print(f"\n== one call on a text of {len(short)} characters ({len(utf8)} bytes of UTF-8)")
    print("| call | ns per call |\n|---|---|")
    for name, statement in rows:
        print(f"| `{name}` | {per_call(statement, g):.0f} |")


def throughput(text, command):
    utf8 = text.encode()
    gb = text.encode("gb2312")
    size = len(utf8) / MB
    print(f"\n== throughput on {size:.1f} MB of UTF-8 ({len(gb) / MB:.1f} MB as GB2312), MB of input per second")
    print("| what | seconds | MB/s |\n|---|---|---|")

    def row(name, seconds, megabytes=size):
        print(f"| {name} | {seconds:.3f} | {megabytes / seconds:.0f} |", flush=True)

    def stream(data, **options):
        c = duvaline.Converter(**options)
        for k in range(0, len(data), MB):
            c.feed(data[k : k + MB])
        c.finish()

    row("`to_traditional(text)`", best(lambda: duvaline.to_traditional(text)))
    row("`to_traditional(text, by_character=True)`", best(lambda: duvaline.to_traditional(text, by_character=True)))
    wide = text + "\U0001F600"
    row("`to_traditional(wide)`, the text in a str of four-byte units", best(lambda: duvaline.to_traditional(wide)))
    del wide
    row(
        "`Converter` UTF-8 to UTF-8 by phrase, 1 MB chunks",
        best(lambda: stream(utf8, from_encoding="utf-8", to_encoding="utf-8")),
    )
    row("`gb2big(gb)` (MB of GB2312)", best(lambda: duvaline.gb2big(gb)), len(gb) / MB)
    row("`gb2big(gb, by_character=True)`", best(lambda: duvaline.gb2big(gb, by_character=True)), len(gb) / MB)
    row("`text.encode()`, for scale", best(lambda: text.encode()))

    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "in.txt")
        with open(path, "wb") as f:
            f.write(utf8)

        def run(argv):
            with open(path, "rb") as f:
                subprocess.run(argv, stdin=f, stdout=subprocess.DEVNULL, check=True)

        if command:
            row("`duvaline --utf8 gb2big` (the command, by phrase)", best(lambda: run([command, "--utf8", "gb2big"])))
            row("`duvaline --utf8 gb2big --by-character` (the command)",
                best(lambda: run([command, "--utf8", "gb2big", "--by-character"])))
        opencc = OpenCC.load(OPENCC_CONFIG)
        if opencc:
            row(f"OpenCC's library, {OPENCC_CONFIG} (one run)", best(lambda: opencc.convert(text), runs=1))
        else:
            print("| OpenCC's library | not installed (libopencc1.1, libopencc-data) | |")
        if shutil.which("opencc"):
            row(f"`opencc -c {OPENCC_CONFIG}` (the command, one run)",
                best(lambda: run(["opencc", "-c", OPENCC_CONFIG]), runs=1))
        else:
            print("| `opencc` | not installed | |")


def threads(text):
    utf8_size = len(text.encode()) / MB
    pieces = 64
    step = len(text) // pieces
    chunks = [text[k * step : (k + 1) * step] for k in range(pieces)]
    print(f"\n== to_traditional on {utf8_size:.1f} MB in {pieces} pieces over threads")
    print("| threads | seconds | MB/s | against one |\n|---|---|---|---|")
    one = None
    for n in (1, 2, 4):
        def work():
            todo = list(chunks)
            lock = threading.Lock()

            def worker():
                while True:
                    with lock:
                        if not todo:
                            return
                        piece = todo.pop()
                    duvaline.to_traditional(piece)

            ts = [threading.Thread(target=worker) for _ in range(n)]
            for t in ts:
                t.start()
            for t in ts:
                t.join()

        seconds = best(work, runs=3)
        one = one or seconds
        print(f"| {n} | {seconds:.3f} | {utf8_size / seconds:.0f} | {one / seconds:.2f}x |", flush=True)


def dask_runs(text, size_mb, files=256):
    """dask_convert.py over a tree of `files` files, `size_mb` MB in all,
    with 1, 2 and 4 local workers."""
    try:
        import distributed  # noqa: F401
    except ImportError:
        print("\n== the Dask example: not run (python3-distributed is missing)")
        return
    per_file = repeated(text, size_mb * MB // files)
    print(f"\n== examples/dask_convert.py --to traditional: {files} files, {size_mb} MB of UTF-8, local workers")
    print("| workers | seconds converting | MB/s | against one | seconds in all (with the cluster's start) |")
    print("|---|---|---|---|---|")
    with tempfile.TemporaryDirectory() as tmp:
        src = Path(tmp, "src")
        for k in range(files):
            path = src / f"part{k % 8}" / f"text{k}.txt"
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(per_file, encoding="utf-8")
        size = files * len(per_file.encode()) / MB
        one = None
        for workers in (1, 2, 4):
            runs = []
            for attempt in range(2):
                dst, summary = Path(tmp, f"dst{workers}.{attempt}"), Path(tmp, "summary.json")
                subprocess.run(
                    [sys.executable, str(DASK_SCRIPT), str(src), str(dst), "--to", "traditional",
                     "--workers", str(workers), "--summary", str(summary)],
                    check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                runs.append(json.loads(summary.read_text()))
                shutil.rmtree(dst)
            fastest = min(runs, key=lambda r: r["converting_seconds"])
            seconds = fastest["converting_seconds"]
            one = one or seconds
            print(f"| {workers} | {seconds:.2f} | {size / seconds:.0f} | {one / seconds:.2f}x | "
                  f"{min(r['seconds'] for r in runs):.2f} |", flush=True)


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--size-mb", type=int, default=64, help="the large text's size (64)")
    p.add_argument("--command", help="the duvaline command to run beside opencc")
    p.add_argument("--dask-mb", type=int, default=64, help="the Dask run's tree's size (64; 0: no Dask run)")
    args = p.parse_args()
    text = sample()
    print(f"duvaline {duvaline.__version__} from {os.path.dirname(duvaline.__file__)}; Python {sys.version.split()[0]}")
    overhead(text)
    big = repeated(text, args.size_mb * MB)
    throughput(big, args.command)
    threads(big)
    if args.dask_mb:
        dask_runs(text, args.dask_mb)


if __name__ == "__main__":
    main()
