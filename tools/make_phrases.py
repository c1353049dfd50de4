#!/usr/bin/python3
"""Writes the phrase dictionaries and extra character maps of the phrase layer (phrases/).

Reads: OpenCC's dictionaries (/usr/share/opencc/*.ocd2 of libopencc-data,
dumped with `opencc_dict`: STPhrases, TSPhrases, TWVariantsRevPhrases and the
character dictionaries), the `opencc` command (s2tw, tw2s, s2t, t2s), Unihan's
variants (package unicode-data), the code pages through ICU (python3-icu), and
the code tables' text sources Resource/GB.TXT and Resource/BIG5.TXT. The
shared loaders come from tools/make_tables.py.

Run: /usr/bin/python3 tools/make_phrases.py [--out DIR] [--pruning-cost]
(writes into phrases/ beside tools/ unless --out names another directory;
every file goes to a temporary file first and is renamed only when all are
written). --pruning-cost also reports, on the fortunes-zh texts, how the full
dictionaries and the pruned ones agree with OpenCC (by this script's own
segmenter, which follows the phrase layer's rule).

GB2312 -> Big5 (gb2big.txt): every STPhrases entry whose key has only GB2312
characters, with OpenCC s2tw of the key as its target (STPhrases' first value
through TWVariants, the Taiwan-standard choice the code table makes for single
characters). Big5 -> GB2312 (big2gb.txt): every TSPhrases key, as written and
in its Taiwan-standard form (TWVariants), and every TWVariantsRevPhrases key,
with OpenCC tw2s of it as its target. A phrase is kept when both sides have
the same number of characters, the source only characters of its own set and
the target only characters of the other, and when it matters: its target is
not what the code table gives, or, without it, the phrases kept would convert
otherwise the phrase itself or a string where it overlaps a phrase of the
first kind (it blocks a shorter, wrong match: 发送 in 粉丝发送, against 丝发).
The second rule is applied until nothing more is kept. For each phrase 一X whose X the table converts
otherwise, 一XX is a phrase too (a repeated classifier: 一只只 -> 一隻隻).

Extra characters (extra_gb2big.txt, extra_big2gb.txt): for conversions of
Unicode text, the counterpart of each character that the code table can't
convert (outside the source set, or with entry 2020): the candidates in the
order the tables use, the first that the target set has, else the first that
differs from the character.

Each text file's first line names this script and its inputs. gb2big.dat and
big2gb.dat, the binary form the library embeds, are made from the same data
(layout in phrases/dictionary.cpp): the tests rebuild them from the text files.
"""
import argparse
import os
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_tables as mt  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PHRASE_DICTS = ("STPhrases", "TSPhrases", "TWVariantsRevPhrases")
MAGIC = b"DVPH"
VERSION = 1
MAX_HOLD = 4096  # kMaxHold of phrases/phrases.h


def fail(message):
    sys.exit("make_phrases: " + message)


def opencc_version():
    try:
        out = subprocess.run(["dpkg-query", "-W", "-f=${Version}", "libopencc-data"],
                             capture_output=True, text=True, check=True).stdout
    except (OSError, subprocess.CalledProcessError):
        return "unknown version"
    return out.strip()


def gb_pos(code):
    return 94 * ((code >> 8) - 161) + ((code & 0xFF) - 161)


def big5_pos(code):
    trail = code & 0xFF
    cell = trail - 0x40 if trail <= 0x7E else 63 + trail - 0xA1
    return 157 * ((code >> 8) - 161) + cell


class Side:
    """One direction: the source set's codes, the target set's characters, the code table."""

    def __init__(self, name, own_codes, target_chars, target_codes, table, position):
        self.name = name
        self.own_codes = own_codes          # source character -> code
        self.target_chars = target_chars    # target code -> character
        self.target_codes = target_codes    # target character -> code
        self.table = table
        self.position = position

    def by_table(self, text):
        """The code table's conversion, one character (None for 2020) a character."""
        out = []
        for ch in text:
            entry = self.table[self.position(self.own_codes[ch])]
            out.append(None if entry == mt.FILL else self.target_chars.get(entry))
        return out


def prefixes_of(phrases):
    """Every proper prefix of the phrases, for cover to stop looking early."""
    return {s[:k] for s in phrases for k in range(2, len(s))}


def cover(units, phrases, max_length, prefixes=None):
    """The phrase layer's segmentation, written plainly: occurrences (start, end)
    of the phrases chosen in `units`. Stretches where occurrences overlap are
    covered apart; one longer than MAX_HOLD units is cut MAX_HOLD units from its
    start. In each, the fewest segments (a unit alone counts as one), ties
    broken by the longest last segment, then backwards."""
    n = len(units)
    ends = [[] for _ in range(n)]
    for i in range(n):
        for length in range(2, min(max_length, n - i) + 1):
            part = units[i:i + length]
            if part in phrases:
                ends[i].append(i + length)
            if prefixes is not None and part not in prefixes:
                break
    chosen = []
    pos = 0
    while pos < n:
        a = pos
        while a < n and not ends[a]:
            a += 1
        if a == n:
            break
        reach, i = max(ends[a]), a + 1
        while i < reach:
            if ends[i]:
                reach = max(reach, max(ends[i]))
            i += 1
        b = reach if reach - a <= MAX_HOLD else a + MAX_HOLD
        cost = [n + 1] * (b - a + 1)
        start = [0] * (b - a + 1)
        cost[0] = 0
        for k in range(a, b):
            for e in [k + 1] + [e for e in ends[k] if e <= b]:
                if cost[k - a] + 1 < cost[e - a]:
                    cost[e - a], start[e - a] = cost[k - a] + 1, k
        j = b
        while j > a:
            if j - start[j - a] >= 2:
                chosen.append((start[j - a], j))
            j = start[j - a]
        pos = b
    return chosen


def convert(text, phrases, max_length, side, prefixes=None):
    out = side.by_table(text)
    for a, b in cover(text, phrases, max_length, prefixes):
        out[a:b] = list(phrases[text[a:b]])
    return out


def prune(candidates, side):
    """The candidates that matter, as the module docstring says: the pruned
    dictionary converts every candidate, and every string in which a candidate
    that the table gets wrong overlaps another candidate, as the full one does."""
    longest = max([len(s) for s in candidates] + [2])
    differs = sorted(s for s, t in candidates.items() if side.by_table(s) != list(t))
    starts, ends = {}, {}
    for s in candidates:
        for k in range(1, len(s)):
            starts.setdefault(s[:k], []).append(s)
            ends.setdefault(s[k:], []).append(s)
    tests = set(candidates)
    for r in differs:
        for k in range(1, len(r)):
            tests.update(r[:k] + p for p in starts.get(r[k:], ()))
            tests.update(q + r[k:] for q in ends.get(r[:k], ()))
    tests = sorted(tests)
    prefixes = prefixes_of(candidates)
    expected = {}
    for s in tests:
        used = [s[a:b] for a, b in cover(s, candidates, longest, prefixes)]
        expected[s] = (convert(s, candidates, longest, side, prefixes), used)
    kept = {s: candidates[s] for s in differs}
    while True:
        missed = [s for s in tests if convert(s, kept, longest, side, prefixes) != expected[s][0]]
        if not missed:
            return kept
        for s in missed:
            if convert(s, kept, longest, side, prefixes) == expected[s][0]:
                continue  # mended by a phrase kept for an earlier one
            wanted, used = expected[s]
            added = [p for p in used if p not in kept]
            # The fewest: one phrase of the full cover where one is enough.
            one = next((p for p in added
                        if convert(s, {**kept, p: candidates[p]}, longest, side, prefixes) == wanted), None)
            kept.update((p, candidates[p]) for p in ([one] if one else added))


def phrase_candidates(sources, targets, side):
    """source -> target for the sources whose target fits: same length, each side in its set."""
    out = {}
    for s in sources:
        t = targets[s]
        if len(s) >= 2 and len(t) == len(s) and all(c in side.target_codes for c in t):
            out[s] = t
    return out


def with_reduplication(candidates, side):
    """Adds 一XX for each 一X whose X the table converts otherwise: a repeated
    classifier is the same word twice (一只只 -> 一隻隻, as 一只 -> 一隻)."""
    out = dict(candidates)
    for s, t in candidates.items():
        if len(s) == 2 and s[0] == "一" and side.by_table(s[1]) != [t[1]]:
            out.setdefault(s + s[1], t + t[1])
    return out


def gb2big_phrases(occ, side):
    keys = [k for k in occ["STPhrases"] if len(k) >= 2 and all(c in side.own_codes for c in k)]
    return with_reduplication(phrase_candidates(keys, mt.opencc_single("s2tw", keys), side), side)


def big2gb_phrases(occ, side):
    tw = occ["TWVariants"]
    sources = set()
    for key in occ["TSPhrases"]:
        for s in (key, "".join(tw.get(c, [c])[0] for c in key)):
            sources.add(s)
    sources.update(occ["TWVariantsRevPhrases"])
    sources = sorted(s for s in sources if len(s) >= 2 and all(c in side.own_codes for c in s))
    return with_reduplication(phrase_candidates(sources, mt.opencc_single("tw2s", sources), side), side)


def is_cjk(ch):
    c = ord(ch)
    return 0x3400 <= c <= 0x9FFF or 0xF900 <= c <= 0xFAFF or 0x20000 <= c <= 0x3FFFF


def extra_characters(candidates_of, domain, target_codes):
    """Character -> counterpart for the characters of `domain` (see the module docstring)."""
    extra = {}
    for ch in sorted(domain):
        candidates = [c for c in candidates_of(ch) if c and len(c) == 1]
        pick = next((c for c in candidates if c in target_codes), None)
        if pick is None:
            pick = next((c for c in candidates if c != ch), None)
        if pick is not None and pick != ch:
            extra[ch] = pick
    return extra


def gb2big_extra(gb_side, occ, unihan):
    st, tw = occ["STCharacters"], occ["TWVariants"]
    ts_back = mt.backwards(occ["TSCharacters"])
    trad = unihan["kTraditionalVariant"]
    missing = {ch for ch in gb_side.own_codes if gb_side.by_table(ch) == [None]}
    domain = {c for c in set(st) | set(trad) if len(c) == 1 and c not in gb_side.own_codes}
    domain |= {c for c in missing if is_cjk(c)}
    s2tw, s2t = mt.opencc_single("s2tw", domain), mt.opencc_single("s2t", domain)

    def candidates(ch):
        out = [s2tw[ch]]
        for c in st.get(ch, []) + trad.get(ch, []):
            out += [tw.get(c, [c])[0], c]
        return out + [s2t[ch]] + ts_back.get(ch, [])

    return extra_characters(candidates, domain, gb_side.target_codes)


def big2gb_extra(big5_side, occ, unihan):
    ts, twrev = occ["TSCharacters"], occ["TWVariantsRev"]
    st_back = mt.backwards(occ["STCharacters"])
    simp = unihan["kSimplifiedVariant"]
    missing = {ch for ch in big5_side.own_codes if big5_side.by_table(ch) == [None]}
    domain = {c for c in set(ts) | set(simp) | set(twrev) if len(c) == 1 and c not in big5_side.own_codes}
    domain |= {c for c in missing if is_cjk(c)}
    tw2s, t2s = mt.opencc_single("tw2s", domain), mt.opencc_single("t2s", domain)

    def candidates(ch):
        variant = twrev.get(ch, [ch])[0]
        out = [tw2s[ch], t2s[ch]] + ts.get(variant, []) + ts.get(ch, [])
        return out + simp.get(variant, []) + simp.get(ch, []) + st_back.get(ch, [])

    return extra_characters(candidates, domain, big5_side.target_codes)


def codes_hex(codes):
    return " ".join(f"{c:04X}" for c in codes)


def phrase_lines(header, phrases, side):
    rows = []
    for s, t in phrases.items():
        rows.append(([side.own_codes[c] for c in s], [side.target_codes[c] for c in t], s, t))
    rows.sort()
    lines = [header + "\n"]
    lines += [f"{s}\t{t}\t{codes_hex(sc)}\t{codes_hex(tc)}\n" for sc, tc, s, t in rows]
    return lines, rows


def extra_lines(header, extra):
    lines = [header + "\n"]
    pairs = sorted((ord(a), ord(b)) for a, b in extra.items())
    lines += [f"{chr(a)}\t{chr(b)}\tU+{a:04X}\tU+{b:04X}\n" for a, b in pairs]
    return lines, pairs


def binary(direction, rows, pairs):
    """The compact form: header, phrase lengths, source codes, target codes, extra pairs."""
    units = sum(len(sc) for sc, _, _, _ in rows)
    out = bytearray(MAGIC)
    out += struct.pack("<HHIII", VERSION, direction, len(rows), units, len(pairs))
    out += bytes(len(sc) for sc, _, _, _ in rows)
    out += b"\0" * (-len(out) % 4)
    for sc, _, _, _ in rows:
        out += struct.pack(f"<{len(sc)}H", *sc)
    for _, tc, _, _ in rows:
        out += struct.pack(f"<{len(tc)}H", *tc)
    out += b"\0" * (-len(out) % 4)
    for a, b in pairs:
        out += struct.pack("<II", a, b)
    return bytes(out)


def write_all(directory, files):
    temps = []
    try:
        for name, data in files:
            fd, tmp = tempfile.mkstemp(prefix=".tmp-", dir=directory)
            temps.append((tmp, os.path.join(directory, name)))
            with os.fdopen(fd, "wb") as f:
                f.write(data)
            os.chmod(tmp, 0o644)
    except BaseException:
        for tmp, _ in temps:
            os.unlink(tmp)
        raise
    for tmp, path in temps:
        os.replace(tmp, path)


def pruning_cost(sides, full, pruned):
    """Agreement with OpenCC on fortunes-zh, full dictionaries against pruned ones."""
    import measure_quality as mq
    text = b""
    for path in mq.default_sources():
        with open(path, "rb") as f:
            text += f.read()
        if not text.endswith(b"\n"):
            text += b"\n"
    gb_text = mq.run(["iconv", "-c", "-f", "UTF-8", "-t", "GB2312"], text, ok=(0, 1))
    src = [mq.decode(line, mt.CP936) for line in gb_text.split(b"\n")]
    ref = mq.run(["opencc", "-c", "s2tw"], "\n".join(src).encode("utf-8")).decode("utf-8").split("\n")
    for k, (side, here, there) in enumerate(((sides[0], src, ref), (sides[1], ref, src))):
        for label, phrases in (("full", full[k]), ("pruned", pruned[k])):
            longest = max([len(s) for s in phrases] + [2])
            agreed = counted = 0
            for a, b in zip(here, there):
                if len(a) != len(b):
                    continue
                out = [None] * len(a)
                i = 0
                while i < len(a):
                    j = i
                    while j < len(a) and a[j] in side.own_codes:
                        j += 1
                    if j > i:
                        out[i:j] = convert(a[i:j], phrases, longest, side)
                    i = j + 1
                for p in range(len(a)):
                    big5 = b[p] if k == 0 else a[p]
                    if is_cjk(big5) and mq.big5_bytes(big5) is not None:
                        counted += 1
                        agreed += out[p] == b[p]
            print(f"  {side.name} {label}: {len(phrases)} phrases, {agreed} of {counted} agree, "
                  f"{100.0 * agreed / counted:.3f}%")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--out", default=os.path.join(ROOT, "phrases"), help="directory to write into")
    parser.add_argument("--pruning-cost", action="store_true",
                        help="measure the full and the pruned dictionaries on fortunes-zh")
    args = parser.parse_args()
    if not os.path.isdir(args.out):
        fail(f"{args.out}: no such directory")
    for tool in ("opencc", "opencc_dict"):
        if subprocess.run(["which", tool], capture_output=True).returncode != 0:
            fail(f"{tool} not found (package opencc)")

    gb = mt.load_gb2312()
    big5 = mt.load_big5()
    gb_codes = mt.reverse_map(gb, mt.CP936)
    big5_codes = mt.reverse_map(big5, mt.CP950)
    resource = os.path.join(ROOT, "Resource")
    with open(os.path.join(resource, "GB.TXT"), encoding="ascii") as f:
        gb_order = mt.parse_back(f.readlines(), mt.GB_SIZE)
    with open(os.path.join(resource, "BIG5.TXT"), encoding="ascii") as f:
        big5_order = mt.parse_back(f.readlines(), mt.BIG5_SIZE)
    occ = mt.load_opencc_dicts(mt.OPENCC_CHARACTER_DICTS + PHRASE_DICTS)
    unihan = mt.load_unihan()

    gb_side = Side("GB2312 -> Big5", gb_codes, big5, big5_codes, gb_order, gb_pos)
    big5_side = Side("Big5 -> GB2312", big5_codes, gb, gb_codes, big5_order, big5_pos)
    full = (gb2big_phrases(occ, gb_side), big2gb_phrases(occ, big5_side))
    pruned = (prune(full[0], gb_side), prune(full[1], big5_side))
    extras = (gb2big_extra(gb_side, occ, unihan), big2gb_extra(big5_side, occ, unihan))

    source = f"OpenCC {opencc_version()} (libopencc-data)"
    inputs = ((f"{source} STPhrases, TWVariants (opencc -c s2tw) and Resource/GB.TXT",
               f"{source} STCharacters, TSCharacters, TWVariants, Unihan_Variants and Resource/GB.TXT"),
              (f"{source} TSPhrases, TWVariantsRevPhrases, TWVariants (opencc -c tw2s) and Resource/BIG5.TXT",
               f"{source} TSCharacters, STCharacters, TWVariantsRev, Unihan_Variants and Resource/BIG5.TXT"))
    files = []
    for direction, (stem, side) in enumerate((("gb2big", gb_side), ("big2gb", big5_side))):
        phrase_head, extra_head = inputs[direction]
        lines, rows = phrase_lines(
            f"# tools/make_phrases.py from {phrase_head}: {side.name} phrases; "
            "source, target, their codes", pruned[direction], side)
        xlines, pairs = extra_lines(
            f"# tools/make_phrases.py from {extra_head}: {side.name} counterparts of the characters "
            "the code table can't convert, for Unicode text; character, counterpart, code points",
            extras[direction])
        data = binary(direction, rows, pairs)
        files += [(stem + ".txt", "".join(lines).encode("utf-8")),
                  ("extra_" + stem + ".txt", "".join(xlines).encode("utf-8")),
                  (stem + ".dat", data)]
        units = sum(len(r[0]) for r in rows)
        print(f"{stem}: {len(full[direction])} candidates, {len(rows)} phrases kept ({units} units, "
              f"longest {max(len(r[0]) for r in rows)}), {len(pairs)} extra characters; "
              f"{stem}.dat {len(data)} bytes")
    write_all(args.out, files)
    if args.pruning_cost:
        pruning_cost((gb_side, big5_side), full, pruned)


if __name__ == "__main__":
    main()
