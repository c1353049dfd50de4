#!/usr/bin/python3
"""Measures encoding detection on short and long samples of Chinese text, side by side with other detectors.

Run: /usr/bin/python3 tools/eval_detect.py [--duvaline PROGRAM] [--samples 300] [--seed 1] [--keep DIR]
Needs Debian's fortunes-zh (the text), python3-icu (the code pages and the
script conversion), and for the comparison uchardet and enca. The text in
other scripts is coreutils' translations of its messages (in every Debian).

The corpus: the text of the fortunes-zh files (terminal colour codes and the
"%" separators taken out), and the same text in traditional characters by
ICU's Hans-Hant. From them, for each length, --samples samples of each kind,
each from a random place (fixed seed) and as many whole characters as fit:
  gb2312  the simplified text in code page 936, every character in GB2312;
  gbk     the traditional text in code page 936 (GBK has the traditional
          characters outside GB2312): only samples with at least one;
  big5    the traditional text in code page 950;
  utf-8   either text in UTF-8, at least one character outside ASCII;
  utf-8-latin, utf-8-cyrillic
          UTF-8 text in other scripts, at least one character outside
          ASCII: coreutils' messages in French, German, Spanish, Polish,
          Czech and Turkish, and in Russian and Ukrainian;
  ascii   the text's ASCII characters alone.
Chinese samples hold at least one character outside ASCII.

Scored as correct: for gb2312 any GB encoding (GB2312, GBK, GB18030; `check`'s
GB), for gbk one that has the characters (GBK, GB18030; `check`'s GB, which
is code page 936), for the UTF-8 kinds utf-8, otherwise the sample's own
encoding. Prints a Markdown table of the share correct, one row per sample
kind and detector, and the mean of gb2312 and big5.
"""
import argparse
import gettext
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

from icu import Transliterator, UnicodeString

FORTUNES = ["/usr/share/games/fortunes/chinese", "/usr/share/games/fortunes/tang300", "/usr/share/games/fortunes/song100"]
LENGTHS = [2, 4, 8, 16, 64, 256, 4096]
KINDS = ["gb2312", "gbk", "big5", "utf-8", "utf-8-latin", "utf-8-cyrillic", "ascii"]
MESSAGES = "/usr/share/locale/{}/LC_MESSAGES/coreutils.mo"
LATIN = ["fr", "de", "es", "pl", "cs", "tr"]
CYRILLIC = ["ru", "uk"]
CP936 = "windows-936-2000"
CP950 = "windows-950-2000"


def fail(message):
    sys.exit("eval_detect: " + message)


def read_text():
    parts = []
    for path in FORTUNES:
        try:
            with open(path, encoding="utf-8") as f:
                text = f.read()
        except OSError as error:
            fail(f"{path}: {error} (apt-get install fortunes-zh)")
        text = re.sub(r"\x1b\[[0-9;]*m", "", text)
        text = re.sub(r"(?m)^%\n", "", text)
        parts.append(text)
    return "".join(parts)


def read_messages(languages):
    """coreutils' translated messages in `languages`, one after another."""
    parts = []
    for language in languages:
        path = MESSAGES.format(language)
        try:
            with open(path, "rb") as f:
                catalog = gettext.GNUTranslations(f)._catalog
        except OSError as error:
            fail(f"{path}: {error} (apt-get install --reinstall coreutils)")
        parts += [v for k, v in catalog.items() if k and isinstance(v, str)]
    return "\n".join(parts)


class CodePage:
    """One character's bytes in an ICU converter, or None when it has none."""

    def __init__(self, converter):
        self.converter = converter
        self.cache = {}

    def __call__(self, ch):
        if ch not in self.cache:
            b = UnicodeString(ch).encode(self.converter)
            self.cache[ch] = b if str(UnicodeString(b, self.converter)) == ch else None
        return self.cache[ch]


def gb2312_codes():
    """The two-byte codes of GB2312: its grid less what ICU's gb2312 leaves to private use."""
    codes = set()
    for lead in range(0xA1, 0xF8):
        for trail in range(0xA1, 0xFF):
            s = str(UnicodeString(bytes([lead, trail]), "gb2312"))
            if len(s) == 1 and not 0xE000 <= ord(s) <= 0xF8FF and s != "\ufffd":
                codes.add(bytes([lead, trail]))
    return codes


def sample(text, encode, length, count, rng, accept):
    """`count` samples of whole characters, each as many as fit in `length` bytes from a random place."""
    out = []
    tries = 0
    while len(out) < count and tries < count * 1000:
        tries += 1
        i = rng.randrange(len(text))
        pieces = []
        size = 0
        while i < len(text):
            b = encode(text[i])
            if b is None:
                pieces = None
                break
            if size + len(b) > length:
                break
            pieces.append(b)
            size += len(b)
            i += 1
        if not pieces or size < length - 2:
            continue
        if accept(pieces):
            out.append(b"".join(pieces))
    return out


def build_corpus(directory, per_kind, seed):
    simplified = read_text()
    traditional = Transliterator.createInstance("Hans-Hant").transliterate(simplified)
    ascii_text = "".join(ch for ch in simplified if ord(ch) < 0x80)
    latin, cyrillic = read_messages(LATIN), read_messages(CYRILLIC)
    cp936, cp950 = CodePage(CP936), CodePage(CP950)
    utf8 = lambda ch: ch.encode("utf-8")  # noqa: E731
    gb2312 = gb2312_codes()
    chinese = lambda pieces: any(len(p) > 1 for p in pieces)  # noqa: E731
    rng, other_rng = random.Random(seed), random.Random(f"{seed} other scripts")
    files = []  # (path, kind, length)
    for length in LENGTHS:
        sets = {
            "gb2312": sample(simplified, cp936, length, per_kind, rng,
                             lambda ps: chinese(ps) and all(len(p) == 1 or p in gb2312 for p in ps)),
            "gbk": sample(traditional, cp936, length, per_kind, rng,
                          lambda ps: any(len(p) == 2 and p not in gb2312 for p in ps)),
            "big5": sample(traditional, cp950, length, per_kind, rng, chinese),
            "utf-8": sample(simplified, utf8, length, per_kind // 2, rng, chinese) +
            sample(traditional, utf8, length, per_kind - per_kind // 2, rng, chinese),
            "ascii": sample(ascii_text, utf8, length, per_kind, rng, lambda ps: True),
        }
        # The other scripts draw from a generator of their own, so that the
        # Chinese and ASCII samples stay those of a given seed.
        sets["utf-8-latin"] = sample(latin, utf8, length, per_kind, other_rng, chinese)
        sets["utf-8-cyrillic"] = sample(cyrillic, utf8, length, per_kind, other_rng, chinese)
        for kind in KINDS:
            for k, data in enumerate(sets[kind]):
                path = os.path.join(directory, f"{kind}-{length:04d}-{k:03d}")
                with open(path, "wb") as f:
                    f.write(data)
                files.append((path, kind, length))
    return files


def run_lines(command, files):
    """Runs a detector over all files at once; its answer for each file, by path."""
    answers = {}
    for start in range(0, len(files), 2000):
        chunk = files[start:start + 2000]
        result = subprocess.run(command + chunk, capture_output=True, text=True, errors="replace")
        for line in result.stdout.splitlines():
            path, sep, answer = line.partition(": ")
            if sep:
                answers[path] = answer.strip()
    return answers


def ours(answer):
    return answer.split(" ")[0]


def of_check(answer):
    return {"GB": "gb", "BIG5": "big5"}.get(answer, "?")


def of_uchardet(answer):
    a = answer.upper()
    if a in ("GB18030", "GBK"):
        return "gb18030"
    if a in ("GB2312", "HZ-GB-2312"):
        return "gb2312"
    return {"BIG5": "big5", "UTF-8": "utf-8", "ASCII": "ascii"}.get(a, "?")


def of_enca(answer):
    if "HZ" in answer:
        return "?"
    if "GB2312" in answer:
        return "gb2312"
    if "Big5" in answer:
        return "big5"
    if "UTF-8" in answer:
        return "utf-8"
    if "ASCII" in answer:
        return "ascii"
    return "?"


def correct(kind, label):
    if kind == "gb2312":
        return label in ("gb2312", "gbk", "gb18030", "gb")
    if kind == "gbk":
        return label in ("gbk", "gb18030", "gb")
    if kind.startswith("utf-8"):
        return label == "utf-8"
    return label == kind


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser.add_argument("--duvaline", default=os.path.join(here, "build/cli/duvaline"), help="the duvaline program")
    parser.add_argument("--samples", type=int, default=300, help="samples of each kind and length")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--keep", metavar="DIR", help="write the corpus to DIR and keep it")
    args = parser.parse_args()
    duvaline = os.path.abspath(args.duvaline)
    if not os.access(duvaline, os.X_OK):
        fail(f"{args.duvaline}: no such program (build it with ./build.sh test, or give --duvaline)")

    directory = args.keep or tempfile.mkdtemp(prefix="duvaline-eval-")
    os.makedirs(directory, exist_ok=True)
    try:
        files = build_corpus(directory, args.samples, args.seed)
        paths = [f[0] for f in files]
        detectors = [("duvaline detect", [duvaline, "detect"], ours),
                     ("duvaline check", [duvaline, "check"], of_check)]
        for name, command, parse in (("uchardet", ["uchardet"], of_uchardet), ("enca -L zh", ["enca", "-L", "zh"], of_enca)):
            if shutil.which(command[0]):
                detectors.append((name, command, parse))
            else:
                print(f"({name} is not installed: apt-get install {command[0]})", file=sys.stderr)
        answers = {name: run_lines(command, paths) for name, command, _ in detectors}
    finally:
        if not args.keep:
            shutil.rmtree(directory, ignore_errors=True)

    share = {}  # (detector, kind, length) -> share correct, or None without samples
    counts = {}
    for name, _, parse in detectors:
        for kind in KINDS:
            for length in LENGTHS:
                these = [p for p, k, n in files if k == kind and n == length]
                counts[kind, length] = len(these)
                good = sum(correct(kind, parse(answers[name].get(p, ""))) for p in these)
                share[name, kind, length] = good / len(these) if these else None

    def cell(v):
        return "—" if v is None else f"{100 * v:.1f}%"

    print(f"Share of samples detected correctly ({args.samples} samples of each kind and length, seed {args.seed}):")
    print()
    print("| samples | detector | " + " | ".join(f"{n} B" for n in LENGTHS) + " |")
    print("|---|---|" + "---|" * len(LENGTHS))
    rows = [("GB2312 vs Big5, mean", None)] + [(kind, kind) for kind in KINDS]
    for title, kind in rows:
        for name, _, _ in detectors:
            values = []
            for length in LENGTHS:
                if kind is None:
                    a, b = share[name, "gb2312", length], share[name, "big5", length]
                    values.append(None if a is None or b is None else (a + b) / 2)
                else:
                    values.append(share[name, kind, length])
            print(f"| {title} | {name} | " + " | ".join(cell(v) for v in values) + " |")
    short = [f"{k} at {n} B: {counts[k, n]}" for k in KINDS for n in LENGTHS if counts[k, n] < args.samples]
    if short:
        print()
        print("Fewer samples than asked for (" + "; ".join(short) + ").")


if __name__ == "__main__":
    main()
