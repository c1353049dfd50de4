#!/usr/bin/python3
"""Measures the regional vocabularies against OpenCC's word-level conversions.

Reads: Chinese UTF-8 text (default: the text files of fortunes-zh, and the
simplified Chinese manual pages of /usr/share/man/zh_CN, roff requests left
out), the phrase layer's converter (build/tests/phrases/phrases_convert, made
by the build), `iconv`, `opencc` (s2tw, s2twp, tw2s, tw2sp) and
phrases/vocabulary_evidence.txt.

Run: /usr/bin/python3 tools/measure_vocabulary.py [--phrases PROGRAM] [--top N] [FILE...]

GB2312 -> Big5: the text goes into GB2312 (iconv -c) and through
`phrases_convert gb2big --vocabulary tw`, and is compared with OpenCC s2twp
of the same text; Big5 -> GB2312: s2twp's text in Big5 goes through
`phrases_convert big2gb --vocabulary cn` and is compared with OpenCC tw2sp
of it. The same without vocabulary (against s2twp and tw2sp, and against
s2tw and tw2s) for scale. Agreement counts the reference's CJK characters
that an alignment of the two lines (difflib) pairs with equal ones. Then
the OpenCC entries the text meets that the vocabulary leaves out or writes
otherwise, with how often, and the evidence each was judged by.
"""
import argparse
import collections
import difflib
import glob
import gzip
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import measure_quality as mq  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def fail(message):
    sys.exit("measure_vocabulary: " + message)


def manual_pages():
    lines = []
    for path in sorted(glob.glob("/usr/share/man/zh_CN/man*/*.gz")):
        with gzip.open(path, "rt", encoding="utf-8", errors="replace") as f:
            lines += [line for line in f.read().split("\n") if not line.startswith((".", "'\\\""))]
    return "\n".join(lines).encode("utf-8")


def agreement(ours, reference):
    """(agreed, counted) over the reference's CJK characters, line by line."""
    agreed = counted = 0
    for a, b in zip(ours, reference):
        counted += sum(1 for ch in b if mq.is_cjk(ch))
        for tag, i1, i2, j1, j2 in difflib.SequenceMatcher(None, a, b, autojunk=False).get_opcodes():
            if tag == "equal":
                agreed += sum(1 for ch in b[j1:j2] if mq.is_cjk(ch))
    return agreed, counted


def opencc(config, lines):
    out = mq.run(["opencc", "-c", config], "\n".join(lines).encode("utf-8")).decode("utf-8").split("\n")
    if len(out) != len(lines):
        fail(f"opencc -c {config} gave {len(out)} lines for {len(lines)}")
    return out


def through(program, args, lines, decoding):
    raw = mq.run([program] + args, b"\n".join(lines)).split(b"\n")
    if len(raw) != len(lines):
        fail(f"{program} gave {len(raw)} lines for {len(lines)}")
    return [decoding(line) for line in raw]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("files", nargs="*", help="UTF-8 Chinese text (default: fortunes-zh and zh_CN manual pages)")
    parser.add_argument("--phrases", metavar="PROGRAM",
                        default=os.path.join(ROOT, "build", "tests", "phrases", "phrases_convert"))
    parser.add_argument("--top", type=int, default=20, help="entries to list")
    args = parser.parse_args()
    if not os.access(args.phrases, os.X_OK):
        fail(f"{args.phrases}: not an executable program (build the target phrases_convert)")

    texts = []
    if args.files:
        for path in args.files:
            try:
                with open(path, "rb") as f:
                    texts.append((path, f.read()))
            except OSError as error:
                fail(f"{path}: {error.strerror}")
    else:
        fortunes = b""
        for path in mq.default_sources():
            with open(path, "rb") as f:
                fortunes += f.read() + b"\n"
        texts = [("fortunes-zh", fortunes), ("zh_CN manual pages", manual_pages())]

    evidence = {}
    with open(os.path.join(ROOT, "phrases", "vocabulary_evidence.txt"), encoding="utf-8") as f:
        next(f)
        for line in f:
            fields = line.rstrip("\n").split("\t")
            evidence[(fields[0], fields[1])] = fields

    for name, raw in texts:
        gb_text = mq.run(["iconv", "-c", "-f", "UTF-8", "-t", "GB2312"], raw, ok=(0, 1))
        gb_lines = gb_text.split(b"\n")
        src = [mq.decode(line, mq.CP936) or "" for line in gb_lines]
        s2twp, s2tw = opencc("s2twp", src), opencc("s2tw", src)
        # The Taiwan text: s2twp's, as Big5 has it.
        big5_lines = [mq.big5_reference(line) for line in s2twp]
        tw_text = [mq.decode(line, mq.CP950) or "" for line in big5_lines]
        tw2sp, tw2s = opencc("tw2sp", tw_text), opencc("tw2s", tw_text)

        def to_big5(args_):
            return through(args.phrases, ["gb2big"] + args_, gb_lines, lambda b: mq.decode(b, mq.CP950) or "")

        def to_gb(args_):
            return through(args.phrases, ["big2gb"] + args_, big5_lines, lambda b: mq.decode(b, mq.CP936) or "")

        print(f"{name}: {len(gb_text)} bytes in GB2312")
        rows = [("GB2312 -> Big5 --vocabulary tw against s2twp", to_big5(["--vocabulary", "tw"]), s2twp),
                ("GB2312 -> Big5 without vocabulary against s2twp", to_big5([]), s2twp),
                ("GB2312 -> Big5 without vocabulary against s2tw", to_big5([]), s2tw),
                ("Big5 -> GB2312 --vocabulary cn against tw2sp", to_gb(["--vocabulary", "cn"]), tw2sp),
                ("Big5 -> GB2312 without vocabulary against tw2sp", to_gb([]), tw2sp),
                ("Big5 -> GB2312 without vocabulary against tw2s", to_gb([]), tw2s)]
        for title, ours, reference in rows:
            agreed, counted = agreement(ours, reference)
            print(f"  {title}: {agreed} of {counted} agree, {100.0 * agreed / max(counted, 1):.3f}%")

        # The OpenCC entries the text meets where the vocabulary differs.
        met = collections.Counter()
        whole_src, whole_tw = "\n".join(src), "\n".join(tw_text)
        for (region, word), fields in evidence.items():
            if region == "hk" or fields[7] == "kept":
                continue
            count = (whole_src if region == "tw" else whole_tw).count(word)
            if count:
                met[(region, word)] = count
        print(f"  OpenCC entries left out that the text has ({len(met)}; region, word, OpenCC's, ours, "
              "occurrences; the evidence: pages, support, contradiction, verdict):")
        for (region, word), count in met.most_common(args.top):
            f = evidence[(region, word)]
            print(f"    {region} {word} -> {f[2]} (ours {f[3]}): {count}; {f[4]} pages, support {f[5]}, "
                  f"contradiction {f[6]}, {f[7]}")


if __name__ == "__main__":
    main()
