#!/usr/bin/python3
"""Writes detect/models.inc, the detector's models of text that is not Chinese in a Chinese encoding.

Run: /usr/bin/python3 tools/make_models.py > detect/models.inc
Needs Debian's libreoffice-help-ja, -ko, -ru, -de, -fr, -es and -zh-tw (the
text it counts; tools/make_frequencies.py reads each package's pages the same
way: every HTML page in path order, tags stripped, a line seen before in the
package skipped) and unicode-data (Unihan's lists of the kanji in common
Japanese use).

Each model is a table in the bytes of its encoding, so the detector looks a
character's cost up without decoding it:
  - two-byte encodings (shift_jis, euc-jp and euc-kr from the Japanese and
    Korean help; big5-hkscs from the traditional Chinese help): per lead byte
    a row of the costs of the trail bytes 0x40-0xFF, and a row of single
    bytes 0x80-0xFF that are characters alone;
  - one-byte encodings (windows-1252 from the German, French and Spanish
    help; windows-1251 and koi8-r from the Russian help): a byte 0x80-0xFF's
    cost after an ASCII letter, after other ASCII (or at the start), and after
    each byte 0x80-0xFF.
A cost is -ln p in quarters of a nat, of the characters outside ASCII only;
p mixes the counted share (9/10) with a share by the character's kind
(1/10: ideographs and the script's own letters 1, punctuation 0.3, the rest
0.05), so a character the help never has still costs what its kind does. For
Japanese, a kanji outside the Joyo and Jinmeiyo lists (Unihan's kJoyoKanji,
kJinmeiyoKanji) is of the rest: Japanese text seldom has one, while bytes of
another encoding read as Shift_JIS or EUC-JP give such kanji one after
another.
Cost k is written as the character DIGITS[k]; a space is no character of the
encoding (the decoder refuses it). Also per model the mean and the standard
deviation of a character's cost on its own text, which say how well a text
fits it.
"""
import bz2
import collections
import math
import os
import sys
import unicodedata

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_frequencies import package_lines, package_version  # noqa: E402

UNITS_PER_NAT = 4
# Cost symbols: printable ASCII without the space, quote, backslash and question mark.
DIGITS = " " + "".join(chr(c) for c in range(0x21, 0x7F) if chr(c) not in "\"\\?")
MAX_COST = len(DIGITS) - 1
SEEN = 0.9
UNIHAN_OTHER_MAPPINGS = "/usr/share/unicode/Unihan_OtherMappings.txt.bz2"


def common_kanji():
    """The kanji of Japan's lists for common use and for names (Unihan)."""
    kanji = set()
    with bz2.open(UNIHAN_OTHER_MAPPINGS, "rt", encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if len(fields) == 3 and fields[1] in ("kJoyoKanji", "kJinmeiyoKanji"):
                kanji.add(chr(int(fields[0][2:], 16)))
    return kanji


def cost_of(p):
    return max(1, min(MAX_COST, round(-UNITS_PER_NAT * math.log(p))))


def kind_weight(ch, script, ideographs=None):
    """How common a character of this kind is in text the help never shows;
    `ideographs`, when given, the ideographs in common use (the others are of the rest)."""
    cat = unicodedata.category(ch)
    name = unicodedata.name(ch, "")
    if "CJK UNIFIED" in name or "CJK COMPATIBILITY IDEOGRAPH" in name:
        return 1.0 if ideographs is None or ch in ideographs else 0.05
    if any(word in name for word in script):
        return 1.0
    if cat.startswith("P") or ch in "\u00a0\u00b0\u00a7\u00a9\u00ae\u2122\u20ac":
        return 0.3
    return 0.05


def decode(data, codec):
    try:
        return data.decode(codec)
    except UnicodeDecodeError:
        return None


def counts_of(packages):
    counter = collections.Counter()
    bigrams = collections.Counter()
    lines = []
    for package in packages:
        lines += package_lines(package)
    for line in lines:
        prev = None
        for ch in line:
            if ord(ch) >= 0x80:
                counter[ch] += 1
            bigrams[prev, ch] += 1
            prev = ch
    return counter, bigrams, lines


def fit_stats(costs):
    n = len(costs)
    mean = sum(costs) / n
    sd = math.sqrt(sum((c - mean) ** 2 for c in costs) / n)
    return mean, sd


def two_byte_model(name, codec, script, ideographs, counter, lines, out):
    """A two-byte encoding's costs, by lead byte, from the character counts."""
    codes = {}  # bytes -> char
    for b in range(0x80, 0x100):
        ch = decode(bytes([b]), codec)
        if ch is not None and len(ch) == 1:
            codes[bytes([b])] = ch
    for lead in range(0x80, 0x100):
        for trail in range(0x40, 0x100):
            ch = decode(bytes([lead, trail]), codec)
            if ch is not None and len(ch) == 1 and ord(ch) >= 0x80:
                codes[bytes([lead, trail])] = ch
    chars = set(codes.values())
    total = sum(n for ch, n in counter.items() if ch in chars)
    kinds = sum(kind_weight(ch, script, ideographs) for ch in codes.values())
    cost = {}
    for code, ch in codes.items():
        p = SEEN * counter.get(ch, 0) / total + (1 - SEEN) * kind_weight(ch, script, ideographs) / kinds
        cost[code] = cost_of(p)
    by_char = {ch: cost[code] for code, ch in codes.items()}
    sample = [by_char[ch] for line in lines for ch in line if ch in by_char]
    mean, sd = fit_stats(sample)
    single = "".join(DIGITS[cost[bytes([b])]] if bytes([b]) in cost else " " for b in range(0x80, 0x100))
    out.write(f"// {name}: {total} characters counted, {len(chars)} in the encoding\n")
    out.write(f"inline constexpr TwoByteModel k{ident(name)} = {{{mean / UNITS_PER_NAT:.3f}, {sd / UNITS_PER_NAT:.3f}, \"{single}\", {{\n")
    for lead in range(0x80, 0x100):
        row = "".join(DIGITS[cost[bytes([lead, t])]] if bytes([lead, t]) in cost else " " for t in range(0x40, 0x100))
        if row.strip():
            out.write(f"    {{0x{lead:02X}, \"{row}\"}},\n")
    out.write("}};\n")


ALPHA = 2.0  # weight of the unigram under each context


def one_byte_model(name, codec, script, counter, bigrams, lines, out):
    """A one-byte encoding's costs of each high byte after each kind of byte before."""
    chars = {}
    for b in range(0x80, 0x100):
        ch = decode(bytes([b]), codec)
        if ch is not None:
            chars[b] = ch
    byte_of = {ch: b for b, ch in chars.items()}
    total = sum(counter.get(ch, 0) for ch in chars.values())
    kinds = sum(kind_weight(ch, script) for ch in chars.values())
    unigram = {b: SEEN * counter.get(ch, 0) / total + (1 - SEEN) * kind_weight(ch, script) / kinds
               for b, ch in chars.items()}

    def context(prev):
        if prev is None or (ord(prev) < 0x80 and not prev.isalpha()):
            return 1
        if ord(prev) < 0x80:
            return 0
        return 2 + byte_of[prev] - 0x80 if prev in byte_of else 1

    table = collections.defaultdict(collections.Counter)
    for (prev, ch), n in bigrams.items():
        if ch in byte_of and (prev is None or ord(prev) < 0x80 or prev in byte_of):
            table[context(prev)][byte_of[ch]] += n
    rows = []
    costs = {}
    for ctx in range(130):
        seen = table[ctx]
        n = sum(seen.values())
        row = ""
        for b in range(0x80, 0x100):
            if b not in chars:
                row += " "
                continue
            p = (seen[b] + ALPHA * unigram[b]) / (n + ALPHA)
            costs[ctx, b] = cost_of(p)
            row += DIGITS[costs[ctx, b]]
        rows.append(row)
    sample = []
    for line in lines:
        prev = None
        for ch in line:
            if ch in byte_of and (prev is None or ord(prev) < 0x80 or prev in byte_of):
                sample.append(costs[context(prev), byte_of[ch]])
            prev = ch
    mean, sd = fit_stats(sample)
    out.write(f"// {name}: {total} characters counted\n")
    out.write(f"inline constexpr OneByteModel k{ident(name)} = {{{mean / UNITS_PER_NAT:.3f}, {sd / UNITS_PER_NAT:.3f}, {{\n")
    for ctx, row in enumerate(rows):
        out.write(f"    \"{row}\",\n")
    out.write("}};\n")


def ident(name):
    return "".join(part.capitalize() for part in name.replace("_", "-").split("-"))


def main():
    languages = {
        "ja": ["libreoffice-help-ja"],
        "ko": ["libreoffice-help-ko"],
        "ru": ["libreoffice-help-ru"],
        "western": ["libreoffice-help-de", "libreoffice-help-fr", "libreoffice-help-es"],
        "zh-tw": ["libreoffice-help-zh-tw"],
    }
    versions = sorted({package_version(p) for ps in languages.values() for p in ps})
    data = {lang: counts_of(ps) for lang, ps in languages.items()}
    out = sys.stdout
    names = ", ".join(p.replace("libreoffice-help-", "-") if i else p
                      for i, p in enumerate(p for ps in languages.values() for p in ps))
    out.write(f"// Generated by tools/make_models.py from {names} {', '.join(versions)}\n")
    out.write("// (Debian packages); do not edit.\n// clang-format off\n")
    out.write(f"// Costs in quarters of a nat, cost k written as the k-th of \"{DIGITS[1:]}\";\n")
    out.write("// a space is no character. Mean and deviation of a character's cost on the model's own text, in nats.\n")
    kanji = common_kanji()
    for name, codec, lang, script, ideographs in (("shift_jis", "shift_jis", "ja", ("HIRAGANA", "KATAKANA"), kanji),
                                                  ("euc-jp", "euc_jp", "ja", ("HIRAGANA", "KATAKANA"), kanji),
                                                  ("euc-kr", "euc_kr", "ko", ("HANGUL",), None),
                                                  ("big5-hkscs", "big5hkscs", "zh-tw", (), None)):
        counter, _, lines = data[lang]
        two_byte_model(name, codec, script, ideographs, counter, lines, out)
    for name, codec, lang, script in (("windows-1252", "cp1252", "western", ("LATIN",)),
                                      ("windows-1251", "cp1251", "ru", ("CYRILLIC",)),
                                      ("koi8-r", "koi8_r", "ru", ("CYRILLIC",))):
        counter, bigrams, lines = data[lang]
        one_byte_model(name, codec, script, counter, bigrams, lines, out)


if __name__ == "__main__":
    main()
