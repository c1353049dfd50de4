#!/usr/bin/python3
"""Measures encoding detection on samples of text in many encodings, side by side with other detectors.

Run: /usr/bin/python3 tools/eval_detect.py [--duvaline PROGRAM] [--samples 200] [--seed 1]
                                          [--lengths 2,4,8,16,64,256,4096] [--keep DIR] [--quick]
                                          [--calibration]
Needs Debian's fortunes-zh (the Chinese text), python3-icu (code pages, the
script conversion and ICU's detector), and for the comparison uchardet, enca,
python3-chardet and python3-charset-normalizer. The text in other languages
is the translated messages of the programs installed (every .mo file under
/usr/share/locale/LANG/LC_MESSAGES), none of which the detector's models are
trained on (those count the LibreOffice help).

Sample kinds, each --samples samples per length, each from a random place
(fixed seed) and as many whole characters as fit in the length:
  utf-8-latin, utf-8-cyrillic    the Western and Russian messages in UTF-8
  gb2312, gbk, big5, utf-8, hz   fortunes-zh (simplified, and traditional by
                                 ICU's Hans-Hant); gbk samples hold a
                                 character outside GB2312
  big5-hkscs                     the Hong Kong messages (zh_HK), samples with
                                 a character outside code page 950
  shift_jis, euc-jp, iso-2022-jp the Japanese messages
  euc-kr                         the Korean messages
  windows-1252                   the German, French and Spanish messages
  windows-1251, koi8-r           the Russian messages
  utf-16le, utf-16be, utf-32le, utf-32be  Chinese and Western text, no byte order mark (and
                                 not all of it bytes of ASCII text)
  ascii                          the fortunes' ASCII characters alone
Every sample but ascii holds a character outside ASCII.

An answer is right when decoding the sample with the label (by Python's
codecs) gives back the sample's text; a sample of GB2312 called gbk is right,
one of KOI8-R called windows-1251 is wrong. For each detector that gives a
confidence, also the share of samples answered wrongly with a confidence of
0.90 or more. Prints Markdown tables: per kind and length, the share right
(and the share wrong at >= 0.90) of each detector.

--calibration prints, for duvaline, how right its answers are by confidence.
"""
import argparse
import codecs
import collections
import gettext
import glob
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

from icu import CharsetDetector, Transliterator, UnicodeString

FORTUNES = ["/usr/share/games/fortunes/chinese", "/usr/share/games/fortunes/tang300", "/usr/share/games/fortunes/song100"]
LENGTHS = [2, 4, 8, 16, 64, 256, 4096]
KINDS = ["gb2312", "gbk", "big5", "utf-8", "utf-8-latin", "utf-8-cyrillic", "hz", "big5-hkscs", "shift_jis", "euc-jp", "iso-2022-jp", "euc-kr",
         "windows-1252", "windows-1251", "koi8-r", "utf-16le", "utf-16be", "utf-32le", "utf-32be", "ascii"]
CHINESE = {"gb2312", "gbk", "big5"}
CP936 = "windows-936-2000"
CP950 = "windows-950-2000"
# Python's codec for each label a detector may give; those it doesn't know
# are looked up by codecs.
CODECS = {"gb": "gbk", "binary": None, "unknown": None, "?": None, "": None}
# Labels whose byte-to-character tables differ between Python and other
# programs in a few codes (GB2312's middle dot and dash, Big5's as code page
# 950 has it): right by either reading.
ALTERNATIVES = {"gb2312": ["gbk"], "big5": ["cp950"], "euc-kr": ["cp949"], "shift_jis": ["cp932"], "euc-jp": []}


def fail(message):
    sys.exit("eval_detect: " + message)


def read_fortunes():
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
    """The translated messages of every installed program in `languages`, one after another."""
    parts = []
    for language in languages:
        for path in sorted(glob.glob(f"/usr/share/locale/{language}/LC_MESSAGES/*.mo")):
            try:
                with open(path, "rb") as f:
                    catalog = gettext.GNUTranslations(f)._catalog
            except (OSError, UnicodeError, IndexError, ValueError):
                continue
            parts += [v for k, v in catalog.items() if k and isinstance(v, str)]
    if not parts:
        fail(f"no translated messages for {', '.join(languages)}")
    return "\n".join(parts)


def python_codec(label):
    label = label.strip().lower()
    if label in CODECS:
        return CODECS[label]
    try:
        return codecs.lookup(label).name
    except LookupError:
        return None


class Encoder:
    """One character's bytes in an encoding, or None when it has none or doesn't give it back."""

    def __init__(self, codec, icu=False):
        self.codec, self.icu, self.cache = codec, icu, {}

    def __call__(self, ch):
        if ch not in self.cache:
            try:
                if self.icu:
                    b = UnicodeString(ch).encode(self.codec)
                    ok = str(UnicodeString(b, self.codec)) == ch
                else:
                    b = ch.encode(self.codec)
                    ok = b.decode(self.codec) == ch
            except (UnicodeError, ValueError):
                b, ok = None, False
            self.cache[ch] = b if ok else None
        return self.cache[ch]


def gb2312_codes():
    codes = set()
    for lead in range(0xA1, 0xF8):
        for trail in range(0xA1, 0xFF):
            s = str(UnicodeString(bytes([lead, trail]), "gb2312"))
            if len(s) == 1 and not 0xE000 <= ord(s) <= 0xF8FF and s != "\ufffd":
                codes.add(bytes([lead, trail]))
    return codes


def sample(text, encode, length, count, rng, accept, whole=None):
    """`count` samples of whole characters from random places, each as many as fit in `length` bytes.

    `whole` encodes a run of characters at once, for encodings with state (HZ, ISO-2022-JP)."""
    out = []
    tries = 0
    while len(out) < count and tries < count * 300:
        tries += 1
        i = rng.randrange(len(text))
        chars = []
        size = 0
        data = b""
        while i < len(text):
            ch = text[i]
            if encode(ch) is None:
                break
            trial = whole("".join(chars) + ch) if whole else None
            grown = len(trial) if whole else size + len(encode(ch))
            if grown > length:
                break
            chars.append(ch)
            size = grown
            data = trial if whole else data + encode(ch)
            i += 1
        if not chars or size < length - 3:
            continue
        if accept("".join(chars), data):
            out.append(("".join(chars), data))
    return out


def build_corpus(directory, per_kind, seed, lengths):
    simplified = read_fortunes()
    traditional = Transliterator.createInstance("Hans-Hant").transliterate(simplified)
    chinese_text = simplified + "\n" + traditional
    ascii_text = "".join(ch for ch in simplified if ord(ch) < 0x80)
    japanese, korean, russian = read_messages(["ja"]), read_messages(["ko"]), read_messages(["ru"])
    western = read_messages(["de", "fr", "es"])
    hongkong = read_messages(["zh_HK"])
    gb2312 = gb2312_codes()
    cp936, cp950 = Encoder(CP936, icu=True), Encoder(CP950, icu=True)
    outside_ascii = lambda s, d: any(ord(ch) >= 0x80 for ch in s)  # noqa: E731

    def outside_gb2312(s, d):
        return any(cp936(ch) is not None and len(cp936(ch)) == 2 and cp936(ch) not in gb2312 for ch in s)

    def is_gb2312(s, d):
        return outside_ascii(s, d) and all(ord(ch) < 0x80 or cp936(ch) in gb2312 for ch in s)

    def beyond_cp950(s, d):
        return any(ord(ch) >= 0x80 and cp950(ch) is None for ch in s)

    def wide(s, d):
        # Bytes that are plain ASCII text too (UTF-16 of U+2020 is two spaces) say nothing.
        return outside_ascii(s, d) and any(b >= 0x80 or (b < 0x20 and b not in b"\t\n\x0b\x0c\r\x1b") for b in d)

    def stateful(codec):
        return lambda s: s.encode(codec)

    kinds = {
        # kind: (text, encoder, accept, whole)
        "gb2312": (simplified, cp936, is_gb2312, None),
        "gbk": (traditional, cp936, outside_gb2312, None),
        "big5": (traditional, cp950, outside_ascii, None),
        "utf-8": (chinese_text, Encoder("utf-8"), outside_ascii, None),
        "utf-8-latin": (western, Encoder("utf-8"), outside_ascii, None),
        "utf-8-cyrillic": (russian, Encoder("utf-8"), outside_ascii, None),
        "hz": (simplified, Encoder("gb2312"), outside_ascii, stateful("hz")),
        "big5-hkscs": (hongkong, Encoder("big5hkscs"), beyond_cp950, None),
        "shift_jis": (japanese, Encoder("shift_jis"), outside_ascii, None),
        "euc-jp": (japanese, Encoder("euc_jp"), outside_ascii, None),
        "iso-2022-jp": (japanese, Encoder("iso2022_jp"), outside_ascii, stateful("iso2022_jp")),
        "euc-kr": (korean, Encoder("euc_kr"), outside_ascii, None),
        "windows-1252": (western, Encoder("cp1252"), outside_ascii, None),
        "windows-1251": (russian, Encoder("cp1251"), outside_ascii, None),
        "koi8-r": (russian, Encoder("koi8_r"), outside_ascii, None),
        "utf-16le": (chinese_text + western, Encoder("utf-16-le"), wide, None),
        "utf-16be": (chinese_text + western, Encoder("utf-16-be"), wide, None),
        "utf-32le": (chinese_text + western, Encoder("utf-32-le"), wide, None),
        "utf-32be": (chinese_text + western, Encoder("utf-32-be"), wide, None),
        "ascii": (ascii_text, Encoder("ascii"), lambda s, d: True, None),
    }
    files = []  # (path, kind, length, text)
    for kind in KINDS:
        text, encode, accept, whole = kinds[kind]
        rng = random.Random(f"{seed} {kind}")
        for length in lengths:
            for k, (chars, data) in enumerate(sample(text, encode, length, per_kind, rng, accept, whole)):
                path = os.path.join(directory, f"{kind}-{length:04d}-{k:03d}")
                with open(path, "wb") as f:
                    f.write(data)
                files.append((path, kind, length, chars))
    return files


def run_lines(command, paths):
    """Runs a detector over many files at once; its answer for each file, by path."""
    answers = {}
    for start in range(0, len(paths), 2000):
        chunk = paths[start:start + 2000]
        result = subprocess.run(command + chunk, capture_output=True, text=True, errors="replace")
        for line in result.stdout.splitlines():
            path, sep, answer = line.partition(": ")
            if sep:
                answers[path] = answer.strip()
    return answers


def ours(answer):
    label, _, confidence = answer.partition(" ")
    try:
        return label, float(confidence)
    except ValueError:
        return label, None


def of_check(answer):
    return {"GB": "gbk", "BIG5": "big5"}.get(answer, "?"), None


def no_confidence(answer):
    return answer, None


def of_enca(answer):
    return ("?" if answer in ("???", "unknown") else answer), None


def run_python(name, paths):
    """chardet, charset-normalizer or ICU over each file: its label and confidence."""
    answers = {}
    if name == "chardet":
        import chardet
        for p in paths:
            with open(p, "rb") as f:
                r = chardet.detect(f.read())
            answers[p] = (r["encoding"] or "?", r["confidence"])
    elif name == "charset-normalizer":
        import charset_normalizer
        for p in paths:
            with open(p, "rb") as f:
                best = charset_normalizer.from_bytes(f.read()).best()
            answers[p] = (best.encoding if best else "?", None)
    else:
        detector = CharsetDetector()
        for p in paths:
            with open(p, "rb") as f:
                detector.setText(f.read())
            try:
                m = detector.detect()
                answers[p] = (m.getName(), m.getConfidence() / 100)
            except Exception:  # noqa: BLE001 (ICU refuses some inputs)
                answers[p] = ("?", None)
    return answers


def right(data, text, label):
    for codec in [python_codec(label)] + ALTERNATIVES.get(label.strip().lower(), []):
        if codec is None:
            continue
        try:
            if data.decode(codec) == text:
                return True
        except (UnicodeError, LookupError, ValueError):
            pass
    # ICU's converter of that name, whose tables are those of other programs.
    try:
        return str(UnicodeString(data, label.strip())) == text and label.strip().lower() not in CODECS
    except Exception:  # noqa: BLE001 (a name ICU doesn't know)
        return False


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser.add_argument("--duvaline", default=os.path.join(here, "build/cli/duvaline"), help="the duvaline program")
    parser.add_argument("--samples", type=int, default=200, help="samples of each kind and length")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--lengths", default=",".join(map(str, LENGTHS)))
    parser.add_argument("--keep", metavar="DIR", help="write the samples to DIR and keep them")
    parser.add_argument("--quick", action="store_true", help="duvaline alone")
    parser.add_argument("--calibration", action="store_true", help="duvaline's answers by confidence")
    parser.add_argument("--confusion", action="store_true", help="duvaline's wrong answers by kind")
    args = parser.parse_args()
    lengths = [int(x) for x in args.lengths.split(",")]
    duvaline = os.path.abspath(args.duvaline)
    if not os.access(duvaline, os.X_OK):
        fail(f"{args.duvaline}: no such program (build it with ./build.sh test, or give --duvaline)")

    directory = args.keep or tempfile.mkdtemp(prefix="duvaline-eval-")
    os.makedirs(directory, exist_ok=True)
    try:
        files = build_corpus(directory, args.samples, args.seed, lengths)
        paths = [f[0] for f in files]
        data = {}
        for p in paths:
            with open(p, "rb") as f:
                data[p] = f.read()
        answers = {"duvaline detect": {p: ours(a) for p, a in run_lines([duvaline, "detect"], paths).items()}}
        if not args.quick:
            answers["duvaline check"] = {p: of_check(a) for p, a in run_lines([duvaline, "check"], paths).items()}
            if shutil.which("uchardet"):
                answers["uchardet"] = {p: no_confidence(a) for p, a in run_lines(["uchardet"], paths).items()}
            if shutil.which("enca"):
                # enca needs a language: Chinese for the Chinese kinds, Russian for the Russian ones.
                language = {k: "zh" for k in ("gb2312", "gbk", "big5", "hz", "big5-hkscs", "utf-8")}
                language.update({k: "ru" for k in ("windows-1251", "koi8-r", "utf-8-cyrillic")})
                enca = {}
                for lang in ("zh", "ru", "none"):
                    these = [p for p, k, n, t in files if language.get(k, "none") == lang]
                    enca.update({p: of_enca(a) for p, a in run_lines(["enca", "-L", lang, "-i"], these).items()})
                answers["enca -i"] = enca
            for name in ("chardet", "charset-normalizer", "ICU"):
                try:
                    answers[name] = run_python(name, paths)
                except ImportError as error:
                    print(f"({name}: {error})", file=sys.stderr)
    finally:
        if not args.keep:
            shutil.rmtree(directory, ignore_errors=True)

    # (detector, kind, length) -> (samples, right, wrong at >= 0.90 or None)
    table = {}
    for name, got in answers.items():
        for path, kind, length, text in files:
            label, confidence = got.get(path, ("?", None))
            ok = right(data[path], text, label)
            n, good, sure_wrong = table.get((name, kind, length), (0, 0, 0))
            if confidence is None:
                sure_wrong = None
            elif sure_wrong is not None and not ok and confidence >= 0.9:
                sure_wrong += 1
            table[name, kind, length] = (n + 1, good + ok, sure_wrong)

    def cell(entry):
        if entry is None:
            return "—"
        n, good, sure_wrong = entry
        s = f"{100 * good / n:.1f}"
        if sure_wrong is not None:
            s += f" ({100 * sure_wrong / n:.1f})"
        return s

    print(f"Share right, % (share wrong at confidence >= 0.90, %); {args.samples} samples of each kind and length, "
          f"seed {args.seed}:")
    print()
    print("| kind | detector | " + " | ".join(f"{n} B" for n in lengths) + " |")
    print("|---|---|" + "---|" * len(lengths))
    for kind in KINDS:
        for name in answers:
            print(f"| {kind} | {name} | " + " | ".join(cell(table.get((name, kind, n))) for n in lengths) + " |")
    print()
    for name in answers:
        long = [table[name, k, n] for k in KINDS for n in lengths if n >= 64 and (name, k, n) in table]
        if long and long[0][2] is not None:
            total = sum(e[0] for e in long)
            print(f"{name}: wrong at >= 0.90 on {100 * sum(e[2] for e in long) / total:.2f}% of samples of 64 bytes or more")
    short = sorted({(k, n) for (name, k, n), e in table.items() if e[0] < args.samples})
    if short:
        print()
        print("Fewer samples than asked for: " + "; ".join(f"{k} at {n} B: {table['duvaline detect', k, n][0]}"
                                                          for k, n in short))
    if args.confusion:
        wrong = collections.defaultdict(collections.Counter)
        for path, kind, length, text in files:
            label, confidence = answers["duvaline detect"].get(path, ("?", None))
            if not right(data[path], text, label):
                c = confidence or 0
                wrong[kind, length][f"{label} {'1.00' if c >= 0.995 else '>=0.9' if c >= 0.9 else '<0.9'}"] += 1
        print()
        for (kind, length), c in sorted(wrong.items()):
            print(f"{kind} {length}: " + ", ".join(f"{k} x{v}" for k, v in c.most_common(5)))
    if args.calibration:
        bins = collections.defaultdict(lambda: [0, 0])
        for path, kind, length, text in files:
            label, confidence = answers["duvaline detect"].get(path, ("?", None))
            if confidence is None:
                continue
            b = "1.00" if confidence >= 0.995 else f">={int(confidence * 10) / 10:.1f}"
            bins[b][0] += 1
            bins[b][1] += right(data[path], text, label)
        print()
        print("| duvaline confidence | answers | right |")
        print("|---|---|---|")
        for b in sorted(bins):
            n, good = bins[b]
            print(f"| {b} | {n} | {100 * good / n:.2f}% |")


if __name__ == "__main__":
    main()
