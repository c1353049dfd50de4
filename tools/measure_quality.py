#!/usr/bin/python3
"""Measures how well the code tables in Resource/GB.TXT and Resource/BIG5.TXT convert real text.

Reads: the two text sources (the four hexadecimal digits before each line's
final quote), Chinese UTF-8 text (default: the text files of the package
fortunes-zh, found through `dpkg -L fortunes-zh`), and runs `iconv`,
`opencc -c s2tw` and the ICU code pages "windows-936-2000" and
"windows-950-2000" through python3-icu.

Run: /usr/bin/python3 tools/measure_quality.py [--autob5] [--phrases PROGRAM] [--top N] [FILE...]

GB2312 -> Big5: the text goes into GB2312 (iconv -c), is converted pair by
pair through GBOrder exactly as the conversion routine walks bytes, and is
compared character by character with OpenCC's phrase-level s2tw conversion of
the same text. Big5 -> GB2312: that reference goes into Big5 through code page
950, is converted back through BIG5Order and compared with the GB2312 text.
Only CJK ideographs whose reference form Big5 has are counted.
--autob5 puts autob5/autogb (package zh-autoconvert) through the same
comparison, for scale.

The phrase layer is measured the same way through PROGRAM (default:
build/tests/phrases/phrases_convert, made by the build, when it exists), which
converts standard input to standard output; its Big5 -> GB2312 output is also
compared with OpenCC's own tw2s of the Big5 text, a second reference.
"""
import argparse
import collections
import difflib
import os
import subprocess
import sys

from icu import UnicodeString

CP936 = "windows-936-2000"
CP950 = "windows-950-2000"
FILL = 0x2020
FORTUNES = "/usr/share/games/fortunes/"


def fail(message):
    sys.exit("measure_quality: " + message)


def read_table(path, size):
    """The table a text source gives: the four hexadecimal digits before each line's final quote."""
    values = []
    try:
        with open(path, encoding="ascii", newline="\n") as f:
            lines = f.read().split("\n")
    except (OSError, UnicodeDecodeError) as error:
        fail(f"{path}: {error}")
    for number, text in enumerate(lines[:size]):
        digits = text[-5:-1]
        if len(text) < 5 or not text.endswith('"') or any(c not in "0123456789abcdefABCDEF" for c in digits):
            fail(f"{path}:{number + 1}: line does not end in four hexadecimal digits and a quote")
        values.append(int(digits, 16))
    if len(values) != size:
        fail(f"{path}: {len(values)} lines, expected {size}")
    return values


def gb_pos(lead, trail):
    return 94 * (lead - 161) + (trail - 161)


def big5_pos(lead, trail):
    if 0x40 <= trail <= 0x7E:
        return 157 * (lead - 161) + (trail - 64)
    if 0xA1 <= trail <= 0xFE:
        return 157 * (lead - 161) + 63 + (trail - 161)
    return 0


def is_gb_code(lead, trail):
    return 0xA1 <= lead <= 0xF7 and 0xA1 <= trail <= 0xFE


def is_big5_code(lead, trail):
    return lead >= 0xA1 and (0x40 <= trail <= 0x7E or 0xA1 <= trail <= 0xFE)


def convert(data, table, pair_test, position, last):
    """The byte walk of the conversion routines. Returns units: (output bytes, table entry or None)."""
    units = []
    i, n = 0, len(data)
    while i < n:
        lead = data[i]
        if i + 1 < n:
            trail = data[i + 1]
            pos = position(lead, trail)
            if pair_test(lead, trail) and 0 <= pos <= last:
                entry = table[pos]
                units.append((entry.to_bytes(2, "big"), entry))
                i += 2
                continue
        units.append((bytes([lead]), None))
        i += 1
    return units


def decode(raw, converter):
    try:
        return str(UnicodeString(bytes(raw), converter))
    except Exception:
        return None


def unit_chars(units, converter):
    """One character (or None for the fill code) per unit, as the output shows it."""
    out = []
    for raw, entry in units:
        if entry == FILL:
            out.append(None)
        else:
            out.append(decode(raw, converter))
    return out


def is_cjk(ch):
    c = ord(ch)
    return (0x4E00 <= c <= 0x9FFF or 0x3400 <= c <= 0x4DBF or 0xF900 <= c <= 0xFAFF
            or 0x20000 <= c <= 0x3FFFF)


_big5_cache = {}


def big5_bytes(ch):
    """The Big5 pair of ch through code page 950 (lead 0xA1-0xF9, non-PUA), or None."""
    if ch not in _big5_cache:
        result = None
        try:
            raw = UnicodeString(ch).encode(CP950)
        except Exception:
            raw = b""
        if len(raw) == 2 and 0xA1 <= raw[0] <= 0xF9 and decode(raw, CP950) == ch:
            result = raw
        _big5_cache[ch] = result
    return _big5_cache[ch]


def align(a, b):
    """Pairs of positions (i, j) where a[i] and b[j] stand for each other."""
    if len(a) == len(b):
        return list(zip(range(len(a)), range(len(b))))
    pairs = []
    for tag, i1, i2, j1, j2 in difflib.SequenceMatcher(None, a, b, autojunk=False).get_opcodes():
        if tag == "equal" or (tag == "replace" and i2 - i1 == j2 - j1):
            pairs += list(zip(range(i1, i2), range(j1, j2)))
    return pairs


def default_sources():
    try:
        listing = subprocess.run(["dpkg", "-L", "fortunes-zh"], capture_output=True,
                                 text=True, check=True).stdout.split("\n")
    except (OSError, subprocess.CalledProcessError):
        fail("package fortunes-zh is not installed; name the text files instead")
    files = sorted({os.path.realpath(p) for p in listing
                    if p.startswith(FORTUNES) and not p.endswith(".dat") and os.path.isfile(p)})
    if not files:
        fail("fortunes-zh lists no text files")
    return files


def run(command, data, ok=(0,)):
    try:
        proc = subprocess.run(command, input=data, capture_output=True)
    except OSError as error:
        fail(f"cannot run {command[0]}: {error.strerror}")
    if proc.returncode not in ok:
        fail(f"{command[0]} failed: {proc.stderr.decode(errors='replace').strip()}")
    return proc.stdout


class Tally:
    def __init__(self):
        self.counted = self.agreed = 0
        self.misses = collections.Counter()

    def add(self, expected, actual, key):
        self.counted += 1
        if actual == expected:
            self.agreed += 1
        else:
            self.misses[key] += 1

    def percent(self):
        return 100.0 * self.agreed / self.counted if self.counted else 0.0


def show(ch):
    return "  " if ch is None else ch


def code_of(ch):
    return "----" if ch is None else f"U+{ord(ch):04X}"


def measure(src_lines, ref_lines, fwd_outs, back_outs):
    """Compares line by line; fwd_outs and back_outs hold one character (or None) per unit of each line."""
    fwd, back = Tally(), Tally()
    skipped = 0
    for src, ref, out, back_out in zip(src_lines, ref_lines, fwd_outs, back_outs):
        if len(out) != len(src) or len(back_out) != len(ref):
            skipped += 1
            continue
        for i, j in align(src, ref):
            if not is_cjk(ref[j]) or big5_bytes(ref[j]) is None:
                continue
            fwd.add(ref[j], out[i], (src[i], ref[j], out[i]))
            back.add(src[i], back_out[j], (ref[j], src[i], back_out[j]))
    return fwd, back, skipped


def big5_reference(ref):
    """The reference line in Big5 through code page 950; a character Big5 lacks becomes '?'."""
    return b"".join(big5_bytes(ch) or (ch.encode("ascii") if ch.isascii() else b"?") for ch in ref)


def report(title, fwd, back, skipped, top):
    print(f"{title}")
    print(f"  GB2312 -> Big5: {fwd.agreed} of {fwd.counted} agree, {fwd.percent():.3f}%")
    print(f"  Big5 -> GB2312: {back.agreed} of {back.counted} agree, {back.percent():.3f}%")
    if skipped:
        print(f"  lines left out (could not be aligned): {skipped}")
    if top:
        print("  most frequent GB2312 -> Big5 disagreements (source, reference, ours):")
        for (s, r, o), n in fwd.misses.most_common(top):
            print(f"    {n:6d}  {s} {r} {show(o)}   {code_of(s)} {code_of(r)} {code_of(o)}")
        print("  most frequent Big5 -> GB2312 disagreements (reference, source, ours):")
        for (r, s, o), n in back.misses.most_common(top):
            print(f"    {n:6d}  {r} {s} {show(o)}   {code_of(r)} {code_of(s)} {code_of(o)}")


def walk_units(data, lead_min):
    """Splits converter output into characters: a pair where a lead byte starts a Big5/GB double-byte code."""
    units = []
    i = 0
    while i < len(data):
        if data[i] >= lead_min and i + 1 < len(data):
            units.append(data[i:i + 2])
            i += 2
        else:
            units.append(data[i:i + 1])
            i += 1
    return units


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("files", nargs="*", help="UTF-8 Chinese text (default: fortunes-zh)")
    parser.add_argument("--top", type=int, default=25, help="disagreements to list")
    parser.add_argument("--autob5", action="store_true",
                        help="also measure autob5/autogb (package zh-autoconvert)")
    parser.add_argument("--phrases", metavar="PROGRAM",
                        help="the phrase layer's converter (default: build/tests/phrases/phrases_convert)")
    args = parser.parse_args()

    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    gb_order = read_table(os.path.join(root, "Resource", "GB.TXT"), 8178)
    big5_order = read_table(os.path.join(root, "Resource", "BIG5.TXT"), 14758)

    files = args.files or default_sources()
    text = b""
    for path in files:
        try:
            with open(path, "rb") as f:
                text += f.read()
        except OSError as error:
            fail(f"{path}: {error.strerror}")
        if not text.endswith(b"\n"):
            text += b"\n"
    # iconv -c leaves out what GB2312 lacks; some versions then exit with 1.
    gb_text = run(["iconv", "-c", "-f", "UTF-8", "-t", "GB2312"], text, ok=(0, 1))
    gb_lines = gb_text.split(b"\n")
    src_lines = [decode(line, CP936) for line in gb_lines]
    ref_lines = run(["opencc", "-c", "s2tw"], "\n".join(src_lines).encode("utf-8")) \
        .decode("utf-8").split("\n")
    if len(ref_lines) != len(src_lines):
        fail(f"opencc gave {len(ref_lines)} lines for {len(src_lines)}")
    print(f"text: {', '.join(files)}; {len(gb_text)} bytes in GB2312")

    big5_lines = [big5_reference(ref) for ref in ref_lines]
    fwd_outs = [unit_chars(convert(line, gb_order, is_gb_code, gb_pos, 8177), CP950)
                for line in gb_lines]
    back_outs = [unit_chars(convert(line, big5_order, is_big5_code, big5_pos, 14757), CP936)
                 for line in big5_lines]
    fwd, back, skipped = measure(src_lines, ref_lines, fwd_outs, back_outs)
    report("tables Resource/GB.TXT and Resource/BIG5.TXT", fwd, back, skipped, args.top)

    converter = args.phrases or os.path.join(root, "build", "tests", "phrases", "phrases_convert")
    if args.phrases and not os.access(converter, os.X_OK):
        fail(f"{converter}: not an executable program")
    if os.access(converter, os.X_OK):
        def through(mode, lines, table, pair_test, position, last, converter_name):
            raw = run([converter, mode], b"\n".join(lines)).split(b"\n")
            if len(raw) != len(lines):
                fail(f"{converter} gave {len(raw)} lines for {len(lines)}")
            outs = []
            for line, out in zip(lines, raw):
                # Cut the output where the input's units end: it keeps their lengths.
                chars, at = [], 0
                for unit, entry in convert(line, table, pair_test, position, last):
                    piece = out[at:at + len(unit)]
                    at += len(unit)
                    chars.append(None if entry == FILL and piece == b"  " else decode(piece, converter_name))
                outs.append(chars)
            return outs
        fwd_p = through("gb2big", gb_lines, gb_order, is_gb_code, gb_pos, 8177, CP950)
        back_p = through("big2gb", big5_lines, big5_order, is_big5_code, big5_pos, 14757, CP936)
        fwd, back, skipped = measure(src_lines, ref_lines, fwd_p, back_p)
        report(f"phrase layer ({converter})", fwd, back, skipped, args.top)
        # Big5 -> GB2312 against OpenCC's tw2s of the same Big5 text.
        big5_text = [decode(line, CP950) or "" for line in big5_lines]
        tw2s = run(["opencc", "-c", "tw2s"], "\n".join(big5_text).encode("utf-8")).decode("utf-8").split("\n")
        if len(tw2s) == len(src_lines):
            _, back_tw, _ = measure(tw2s, ref_lines, fwd_p, back_p)
            _, back_tables, _ = measure(tw2s, ref_lines, fwd_outs, back_outs)
            print("against OpenCC tw2s of the Big5 text (Big5 -> GB2312):")
            print(f"  tables: {back_tables.agreed} of {back_tables.counted} agree, {back_tables.percent():.3f}%")
            print(f"  phrase layer: {back_tw.agreed} of {back_tw.counted} agree, {back_tw.percent():.3f}%")

    if args.autob5:
        def auto(command, lines, converter):
            raw = run(command, b"\n".join(lines)).split(b"\n")
            if len(raw) != len(lines):
                fail(f"{command[0]} gave {len(raw)} lines for {len(lines)}")
            return [[decode(u, converter) for u in walk_units(line, 0x81)] for line in raw]
        fwd, back, skipped = measure(
            src_lines, ref_lines,
            auto(["autob5", "-i", "gb", "-o", "big5"], gb_lines, CP950),
            auto(["autogb", "-i", "big5", "-o", "gb"], big5_lines, CP936))
        report("autob5 / autogb (for scale)", fwd, back, skipped, args.top)


if __name__ == "__main__":
    main()
