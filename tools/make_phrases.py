#!/usr/bin/python3
"""Writes the phrase dictionaries and extra character maps of the phrase layer (phrases/).

Reads: OpenCC's dictionaries (/usr/share/opencc/*.ocd2 of libopencc-data,
dumped with `opencc_dict`: STPhrases, TSPhrases, TWVariantsRevPhrases and the
character dictionaries), the `opencc` command (s2tw, tw2s, s2t, t2s), jieba's
word list with its counts (dict.txt of python3-jieba, MIT: phrases/JIEBA-NOTICE),
Unihan's variants (package unicode-data), the code pages through ICU
(python3-icu), and the code tables' text sources Resource/GB.TXT and
Resource/BIG5.TXT. The shared loaders come from tools/make_tables.py.

Run: /usr/bin/python3 tools/make_phrases.py [--out DIR] [--pruning-cost]
(writes into phrases/ beside tools/ unless --out names another directory;
every file goes to a temporary file first and is renamed only when all are
written). --pruning-cost also reports, on the fortunes-zh texts, how the full
dictionaries and the pruned ones agree with OpenCC (by this script's own
segmenter, which follows the phrase layer's rule).

GB2312 -> Big5 (gb2big.txt): every STPhrases key, and every word of two
characters or more that the word list counts at least MIN_WORD_COUNT times,
made only of GB2312 characters, with OpenCC s2tw of it as its target
(STPhrases' first value through TWVariants, the Taiwan-standard choice the
code table makes for single characters). The words mostly convert as the
table does; they are there to end phrases where words end (基础 in 控制台基础
keeps 台基 from matching; 文件 in 日志文件 keeps 志文). Big5 -> GB2312
(big2gb.txt): every TSPhrases key, as written and in its Taiwan-standard form
(TWVariants), every TWVariantsRevPhrases key, and s2tw of every phrase of
the GB2312 side, with OpenCC tw2s of it as its target, or a GB2312 phrase
that s2tw makes it and that the word list counts clearly more often (see
big2gb_phrases). A phrase is kept when both sides have
the same number of characters, the source only characters of its own set and
the target only characters of the other, and when it matters: its target is
not what the code table gives, or, without it, the phrases kept would convert
otherwise the phrase itself or a string where it overlaps a phrase of the
first kind (it blocks a shorter, wrong match: 发送 in 粉丝发送, against 丝发).
The second rule is applied until nothing more is kept. For each phrase 一X whose X the table converts
otherwise, 一XX is a phrase too (a repeated classifier: 一只只 -> 一隻隻).

Weights (the last field of each phrase line; weights_gb2big.txt and
weights_big2gb.txt for the characters alone): of the covers of a stretch with
the fewest segments, the phrase layer takes the one whose segments are the
more frequent words, the greatest sum of weights, 16 ln of the word list's
count of each segment's GB2312 form (see weight_of).

Extra characters (extra_gb2big.txt, extra_big2gb.txt): for conversions of
Unicode text, the counterpart of each character that the code table can't
convert (outside the source set, or with entry 2020): the candidates in the
order the tables use, the first that the target set has, else the first that
differs from the character.

Each text file's first line names this script and its inputs; each phrase
line has a mark a character, + where its target is not what the code table
gives and - where it is (the binary form carries them as bits: the phrase
layer looks only where a phrase can change a character), and ends with the
phrase's weight, which settles ties between covers of as many segments (see
weight_of and cover_ends). gb2big.dat and
big2gb.dat, the binary form the library embeds, are made from the same data
(layout in phrases/dictionary.cpp): the tests rebuild them from the text files.
"""
import argparse
import gc
import math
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
VERSION = 3
MAX_HOLD = 4096  # kMaxHold of phrases/phrases.h
WORDS = "/usr/lib/python3/dist-packages/jieba/dict.txt"  # package python3-jieba, MIT (phrases/JIEBA-NOTICE)
# Words of the word list written at least this often steer the GB2312 side's
# segmentation (about 36,000 of its words of two characters or more).
MIN_WORD_COUNT = 100
# Most of its words are listed with a count of 2 or 3, a floor that says
# little of how often they are written: a GB2312 form takes the place of
# OpenCC's tw2s only when it is counted at least this often, and more than
# twice as often as tw2s's form.
MIN_PREFERRED_COUNT = 10


def fail(message):
    sys.exit("make_phrases: " + message)


def package_version(package):
    try:
        out = subprocess.run(["dpkg-query", "-W", "-f=${Version}", package],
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
        self.weights = {}                   # phrase -> its weight (weight_of), where not 0
        self.singles = {}                   # source character -> its weight alone, where not 0
        self._single = {}

    def singles_of(self, text):
        return [self.singles.get(ch, 0) for ch in text]

    def by_table(self, text):
        """The code table's conversion, one character (None for 2020) a character."""
        return [self.single(ch) for ch in text]

    def single(self, ch):
        if ch not in self._single:
            entry = self.table[self.position(self.own_codes[ch])]
            self._single[ch] = None if entry == mt.FILL else self.target_chars.get(entry)
        return self._single[ch]


def weight_of(count):
    """A phrase's weight in ties between covers of as many segments: 16 ln of
    how often the word list counts it (its GB2312 form: the source on the
    GB2312 side, the target on the Big5 side), rounded, at most 255; 0 for a
    word it lacks or counts once. The sum over a cover is then the log of the
    product of its words' counts, the words a unigram model finds likelier."""
    return min(255, round(16 * math.log(count))) if count > 1 else 0


def set_weights(side, phrases, words, by_target):
    """The weights of the phrases and of the source set's characters, by
    their GB2312 forms: the source on the GB2312 side, the target (for a
    character alone, the code table's) on the Big5 side."""
    side.weights = {}
    for s, t in phrases.items():
        w = weight_of(words.get(t if by_target else s, 0))
        if w:
            side.weights[s] = w
    side.singles = {}
    for ch in side.own_codes:
        form = side.single(ch) if by_target else ch
        w = weight_of(words.get(form, 0)) if form else 0
        if w:
            side.singles[ch] = w


def prefixes_of(phrases):
    """Every proper prefix of the phrases, for cover to stop looking early."""
    return {s[:k] for s in phrases for k in range(2, len(s))}


def occurrences(units, phrases, max_length, prefixes=None, weights=None):
    """ends[i]: (end, weight) of the phrases that occur at unit i, shortest
    first; weight is the phrase's in `weights` (0 where it has none)."""
    n = len(units)
    ends = [[] for _ in range(n)]
    get = (weights or {}).get
    for i in range(n):
        for length in range(2, min(max_length, n - i) + 1):
            part = units[i:i + length]
            if part in phrases:
                ends[i].append((i + length, get(part, 0)))
            if prefixes is not None and part not in prefixes:
                break
    return ends


def cover_ends(n, ends, singles):
    """The phrase layer's segmentation, written plainly, over the occurrences
    ends (see occurrences): the (start, end) of the phrases chosen. Stretches
    where occurrences overlap are covered apart; one longer than MAX_HOLD units
    is cut MAX_HOLD units from its start. In each, the fewest segments (a unit
    alone counts as one); of those, the greatest sum of the segments' weights
    (a unit alone weighs singles[i], its character's weight); still tied, the
    longest last segment, then the same again before it."""
    chosen = []
    pos = 0
    while pos < n:
        a = pos
        while a < n and not ends[a]:
            a += 1
        if a == n:
            break
        reach, i = max(e for e, _ in ends[a]), a + 1
        while i < reach:
            if ends[i]:
                reach = max(reach, max(e for e, _ in ends[i]))
            i += 1
        b = reach if reach - a <= MAX_HOLD else a + MAX_HOLD
        cost = [(n + 1, 0)] * (b - a + 1)
        start = [0] * (b - a + 1)
        cost[0] = (0, 0)
        for k in range(a, b):
            segments, weight = cost[k - a]
            c = (segments + 1, weight - singles[k])
            if c < cost[k + 1 - a]:
                cost[k + 1 - a], start[k + 1 - a] = c, k
            for e, w in ends[k]:
                c = (segments + 1, weight - w)
                if e <= b and c < cost[e - a]:
                    cost[e - a], start[e - a] = c, k
        j = b
        while j > a:
            if j - start[j - a] >= 2:
                chosen.append((start[j - a], j))
            j = start[j - a]
        pos = b
    return chosen


def convert(text, phrases, max_length, side, prefixes=None):
    out = side.by_table(text)
    ends = occurrences(text, phrases, max_length, prefixes, side.weights)
    for a, b in cover_ends(len(text), ends, side.singles_of(text)):
        out[a:b] = list(phrases[text[a:b]])
    return out


def probe(s, candidates, longest, prefixes, side):
    """Test s of the pruning: the candidates occurring in it (ends, as
    occurrences gives them) and what the full dictionary makes of it (the
    conversion, the phrases chosen)."""
    ends = occurrences(s, candidates, longest, prefixes, side.weights)
    out = side.by_table(s)
    used = []
    for a, b in cover_ends(len(s), ends, side.singles_of(s)):
        out[a:b] = candidates[s[a:b]]
        used.append(s[a:b])
    return ends, out, used


def convert_kept(s, ends, side, candidates, kept):
    """The conversion of s by the phrases of `kept` among those occurring in it."""
    out = side.by_table(s)
    kept_ends = [[(e, w) for e, w in es if s[i:e] in kept] for i, es in enumerate(ends)]
    for a, b in cover_ends(len(s), kept_ends, side.singles_of(s)):
        out[a:b] = candidates[s[a:b]]
    return out


# What the pruning's worker processes read: set before they are forked.
_WORK = {}


def _parallel(function, count):
    """function(range) over range(count) cut in pieces, in worker processes
    forked from this one (they see _WORK as it is now); the results joined."""
    workers = min(os.cpu_count() or 1, 6)
    if workers == 1 or count < 5000:
        return function(range(count))
    import multiprocessing
    pieces = workers * 4
    ranges = [range(count * k // pieces, count * (k + 1) // pieces) for k in range(pieces)]
    with multiprocessing.get_context("fork").Pool(workers) as pool:
        return [r for part in pool.map(function, ranges, chunksize=1) for r in part]


def _fix(s, ends, wanted, used, kept):
    """What test s needs added to `kept` to convert as the full dictionary
    does: () when nothing; else the phrases of the full cover each of which is
    enough alone, as (them, True), or, when none is, all of them, as (them,
    False)."""
    w = _WORK
    candidates, side = w["candidates"], w["side"]
    if convert_kept(s, ends, side, candidates, kept) == wanted:
        return ()
    added = [p for p in used if p not in kept]
    alone = tuple(p for p in added if convert_kept(s, ends, side, candidates, _With(kept, p)) == wanted)
    return (alone, True) if alone else (tuple(added), False)


def _choose(needs):
    """The phrases to add for tests that need some (as _fix says): one each
    for those for which one is enough, the one enough for most of them,
    unless one chosen already is. Only when no test is of that kind, all the
    phrases of those that need all (one enough may yet be found for them once
    others are kept)."""
    count = {}
    for need in needs:
        if need and need[1]:
            for p in need[0]:
                count[p] = count.get(p, 0) + 1
    if not count:
        return {p for need in needs if need for p in need[0]}
    chosen = set()
    for need in needs:
        if need and need[1] and not any(p in chosen for p in need[0]):
            chosen.add(min(need[0], key=lambda p: (-count[p], p)))
    return chosen


class _With:
    """A set of phrases and one more."""

    def __init__(self, phrases, more):
        self.phrases, self.more = phrases, more

    def __contains__(self, p):
        return p == self.more or p in self.phrases


def _first_look(indices):
    """For each test that holds a phrase not kept from the start (the others
    convert as the full dictionary does, whatever is added): its index, those
    phrases, and what it needs added to the start (as _fix says)."""
    w = _WORK
    tests, candidates, side, differs = w["tests"], w["candidates"], w["side"], w["differs"]
    results = []
    for k in indices:
        s = tests[k]
        ends, out, used = probe(s, candidates, w["longest"], w["prefixes"], side)
        extra = {s[i:e] for i, es in enumerate(ends) for e, _ in es if s[i:e] not in differs}
        if extra:
            results.append((k, tuple(extra), _fix(s, ends, out, used, differs)))
    return results


def _look_again(indices):
    """What the tests numbered again[j], j in indices, need added to the
    phrases kept now (as _fix says)."""
    w = _WORK
    tests, again, kept = w["tests"], w["again"], w["kept"]
    out = []
    for j in indices:
        s = tests[again[j]]
        out.append(_fix(s, *probe(s, w["candidates"], w["longest"], w["prefixes"], w["side"]), kept))
    return out


def prune(candidates, side):
    """The candidates that matter, as the module docstring says: the pruned
    dictionary converts every candidate, and every string in which a candidate
    that the table gets wrong overlaps another candidate, as the full one does.

    Starting from the candidates the table gets wrong, each test that the
    phrases kept convert otherwise than the full dictionary adds what it needs
    (one phrase of the full cover where one is enough, else all of them), all
    tests at once; the tests that hold a phrase so added are looked at again,
    until every test converts as with the full dictionary. A phrase of the
    full cover of a test is always enough for it, so this ends."""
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
    kept = set(differs)
    _WORK.clear()
    _WORK.update(tests=tests, candidates=candidates, side=side, longest=longest, prefixes=prefixes_of(candidates),
                 differs=kept)
    extras = []  # (test number, the phrases not kept from the start that it holds)
    needs = {}  # test number -> what it needs
    for k, extra, need in _parallel(_first_look, len(tests)):
        extras.append((k, frozenset(extra)))
        if need:
            needs[k] = need
    while needs:
        fixes = _choose(list(needs.values()))
        kept = kept | fixes
        # Those that hold a phrase just added, and those still waiting.
        again = sorted({k for k, extra in extras if not fixes.isdisjoint(extra)} | needs.keys())
        _WORK.update(again=again, kept=kept)
        needs = {k: need for k, need in zip(again, _parallel(_look_again, len(again))) if need}
    _WORK.clear()
    return {s: candidates[s] for s in kept}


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


def load_words():
    """The word list: word -> how often its corpus has it."""
    words = {}
    try:
        with open(WORDS, encoding="utf-8") as f:
            for number, line in enumerate(f, 1):
                fields = line.split()
                if len(fields) < 2 or not fields[1].isdigit():
                    fail(f"{WORDS}:{number}: not a word and its count")
                words[fields[0]] = int(fields[1])
    except OSError as error:
        fail(f"{WORDS}: {error.strerror} (package python3-jieba)")
    return words


def gb_side_phrases(occ, words, side):
    """The phrases of the GB2312 side, as GB2312 text writes them: STPhrases'
    keys, then the words of the word list counted at least MIN_WORD_COUNT
    times, each of two characters or more, all of GB2312. Returns them (in
    that order) and OpenCC s2tw of each."""
    own = side.own_codes
    keys = sorted(k for k in occ["STPhrases"] if len(k) >= 2 and all(c in own for c in k))
    known = set(keys)
    listed = sorted(w for w, n in words.items()
                    if n >= MIN_WORD_COUNT and len(w) >= 2 and w not in known and all(c in own for c in w))
    return keys, listed, mt.opencc_single("s2tw", keys + listed)


def gb2big_phrases(keys, listed, s2tw, side):
    return with_reduplication(phrase_candidates(keys + listed, s2tw, side), side)


def big2gb_phrases(occ, words, keys, listed, s2tw, side):
    """Big5 phrases: TSPhrases' keys (as written and in their Taiwan-standard
    form), TWVariantsRevPhrases' keys, and s2tw of each phrase of the GB2312
    side (converting GB2312 text to Big5 and back should give it back). Each
    becomes OpenCC tw2s of it, unless a phrase of the GB2312 side that s2tw
    turns into it is written clearly more often (the word list's count, at
    least MIN_PREFERRED_COUNT and more than twice tw2s's form's: OpenCC's two
    directions disagree, and tw2s's form may be the rarer one, 批覆 is tw2s
    批覆 but 批复 in STPhrases and in most GB2312 text). Where two such forms
    are written equally often, the phrase is left out."""
    tw = occ["TWVariants"]
    own = side.own_codes
    sources = set()
    for key in occ["TSPhrases"]:
        for s in (key, "".join(tw.get(c, [c])[0] for c in key)):
            sources.add(s)
    sources.update(occ["TWVariantsRevPhrases"])
    forms = {s: [] for s in sources if len(s) >= 2 and all(c in own for c in s)}
    for k in keys + listed:
        s = s2tw[k]
        if len(s) == len(k) and all(c in own for c in s):
            forms.setdefault(s, []).append(k)
    tw2s = mt.opencc_single("tw2s", forms)
    targets = {}
    for s, gb in forms.items():
        target = tw2s[s]
        floor = max(MIN_PREFERRED_COUNT, 2 * words.get(target, 0) + 1)
        preferred = sorted((-words.get(f, 0), f) for f in set(gb) if f != target and words.get(f, 0) >= floor)
        if len(preferred) > 1 and preferred[0][0] == preferred[1][0]:
            continue
        targets[s] = preferred[0][1] if preferred else target
    return with_reduplication(phrase_candidates(sorted(targets), targets, side), side)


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
    """The text form's lines and its rows: (source codes, target codes,
    source, target, marks, weight), marks "+" for each character whose target
    is not what the code table gives, "-" for each that is."""
    rows = []
    for s, t in phrases.items():
        marks = "".join("-" if side.single(a) == b else "+" for a, b in zip(s, t))
        rows.append(([side.own_codes[c] for c in s], [side.target_codes[c] for c in t], s, t, marks,
                     side.weights.get(s, 0)))
    rows.sort()
    lines = [header + "\n"]
    lines += [f"{s}\t{t}\t{codes_hex(sc)}\t{codes_hex(tc)}\t{m}\t{w}\n" for sc, tc, s, t, m, w in rows]
    return lines, rows


def extra_lines(header, extra):
    lines = [header + "\n"]
    pairs = sorted((ord(a), ord(b)) for a, b in extra.items())
    lines += [f"{chr(a)}\t{chr(b)}\tU+{a:04X}\tU+{b:04X}\n" for a, b in pairs]
    return lines, pairs


def single_lines(header, side):
    """The weights of the source set's characters alone: lines and (code, weight), by code."""
    rows = sorted((side.own_codes[ch], ch, w) for ch, w in side.singles.items())
    lines = [header + "\n"] + [f"{ch}\t{code:04X}\t{w}\n" for code, ch, w in rows]
    return lines, [(code, w) for code, _, w in rows]


def binary(direction, rows, pairs, singles):
    """The compact form (phrases/dictionary.cpp): header, phrase lengths and
    weights, the marks as bits, source codes, target codes, extra pairs."""
    units = sum(len(r[0]) for r in rows)
    out = bytearray(MAGIC)
    out += struct.pack("<HHIII", VERSION, direction, len(rows), units, len(pairs))
    out += bytes(len(r[0]) for r in rows)
    out += b"\0" * (-len(out) % 4)
    out += bytes(r[5] for r in rows)
    out += b"\0" * (-len(out) % 4)
    marks = "".join(r[4] for r in rows)
    bits = bytearray((units + 7) // 8)
    for k, m in enumerate(marks):
        if m == "+":
            bits[k // 8] |= 1 << (k % 8)
    out += bits
    out += b"\0" * (-len(out) % 4)
    for r in rows:
        out += struct.pack(f"<{len(r[0])}H", *r[0])
    for r in rows:
        out += struct.pack(f"<{len(r[1])}H", *r[1])
    out += b"\0" * (-len(out) % 4)
    for a, b in pairs:
        out += struct.pack("<II", a, b)
    out += struct.pack("<I", len(singles))
    for code, weight in singles:
        out += struct.pack("<HBB", code, weight, 0)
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
    # Millions of small objects and no cycles worth collecting: the collector
    # would only walk them again and again.
    gc.disable()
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
    words = load_words()
    keys, listed, s2tw = gb_side_phrases(occ, words, gb_side)
    full = (gb2big_phrases(keys, listed, s2tw, gb_side), big2gb_phrases(occ, words, keys, listed, s2tw, big5_side))
    set_weights(gb_side, full[0], words, False)
    set_weights(big5_side, full[1], words, True)
    pruned = (prune(full[0], gb_side), prune(full[1], big5_side))
    extras = (gb2big_extra(gb_side, occ, unihan), big2gb_extra(big5_side, occ, unihan))

    source = f"OpenCC {package_version('libopencc-data')} (libopencc-data)"
    word_list = f"jieba {package_version('python3-jieba')} dict.txt (python3-jieba)"
    inputs = ((f"{source} STPhrases, TWVariants (opencc -c s2tw), {word_list} and Resource/GB.TXT",
               f"{source} STCharacters, TSCharacters, TWVariants, Unihan_Variants and Resource/GB.TXT"),
              (f"{source} TSPhrases, TWVariantsRevPhrases, TWVariants (opencc -c tw2s, s2tw), {word_list} "
               "and Resource/BIG5.TXT",
               f"{source} TSCharacters, STCharacters, TWVariantsRev, Unihan_Variants and Resource/BIG5.TXT"))
    files = []
    for direction, (stem, side) in enumerate((("gb2big", gb_side), ("big2gb", big5_side))):
        phrase_head, extra_head = inputs[direction]
        lines, rows = phrase_lines(
            f"# tools/make_phrases.py from {phrase_head}: {side.name} phrases; source, target, their codes, "
            "+ where the target is not the code table's, weight in ties", pruned[direction], side)
        wlines, singles = single_lines(
            f"# tools/make_phrases.py from {word_list}: {side.name} weights of the characters alone in ties "
            "between covers; character, code, weight", side)
        xlines, pairs = extra_lines(
            f"# tools/make_phrases.py from {extra_head}: {side.name} counterparts of the characters "
            "the code table can't convert, for Unicode text; character, counterpart, code points",
            extras[direction])
        data = binary(direction, rows, pairs, singles)
        files += [(stem + ".txt", "".join(lines).encode("utf-8")),
                  ("weights_" + stem + ".txt", "".join(wlines).encode("utf-8")),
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
