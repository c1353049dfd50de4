#!/usr/bin/python3
"""Writes the regional vocabularies of the phrase layer (phrases/vocabulary_*.txt).

Reads: OpenCC's Taiwan word lists TWPhrases and TWPhrasesRev and its Hong Kong
character variants HKVariants (libopencc-data, Apache-2.0: phrases/OPENCC-NOTICE),
dumped with `opencc_dict`; the `opencc` command (t2s, s2tw, tw2s, t2tw); and,
as the evidence, LibreOffice's help in simplified and traditional Chinese
(libreoffice-help-zh-cn, libreoffice-help-zh-tw: the same pages translated
for the mainland and for Taiwan); the code pages through ICU (python3-icu).

Run: /usr/bin/python3 tools/make_vocabulary.py [--out DIR]

OpenCC's lists are taken entry by entry, never whole, by this rule:
- tw (GB2312 -> Big5, mainland words to Taiwan words): for an entry whose
  mainland word X (t2s of its key) the Taiwan word Y (t2tw of its first value)
  replaces, where Y is not what the conversion without vocabulary gives (P,
  s2tw of X): on the help pages whose zh-CN text has X, `support` is how often
  their zh-TW text writes Y, less how often their zh-CN text itself writes
  Y's mainland form (tw2s of Y: those explain a Y of their own), and
  `contradiction` how often their zh-TW text keeps P (outside Y). Kept when
  support is at least MIN_SUPPORT and more than twice contradiction: the
  Taiwan translation writes Y clearly more often than it keeps the word.
- cn (Big5 -> GB2312, Taiwan words to mainland words): the same rule the
  other way round for each TWPhrasesRev entry, Taiwan word Y (its key) to the
  mainland word X (t2s of its first value), against P = tw2s of Y: on the
  pages whose zh-TW text has Y, support is how often their zh-CN text writes
  X, less how often their zh-TW text writes s2tw of X; contradiction how often
  their zh-CN text writes P (outside X).
- hk (GB2312 -> Big5, Hong Kong forms): no parallel Hong Kong text is at
  hand, so no words at all: only OpenCC's HKVariants, the Hong Kong form of a
  traditional character, where the character is one the conversion writes
  (a Big5 character) and Big5 has its Hong Kong form. They apply to the
  output characters, whatever phrase or table chose them.
An entry whose words the two sets lack is dropped too (a word the output
set can't write is left to the conversion without vocabulary), and one with
a character the code table has no counterpart for (its loss would be hidden).

vocabulary_evidence.txt lists every candidate with its counts, kept or
dropped and why; vocabulary_tw.txt, vocabulary_cn.txt (word, its
counterpart, their codes) and vocabulary_hk.txt (Big5 character, its Hong
Kong form, their codes) are what the library embeds. Each file's first line
names this script and its inputs.
"""
import argparse
import html
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_phrases as mp  # noqa: E402
import make_tables as mt  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
HELP = "/usr/share/libreoffice/help"
MIN_SUPPORT = 2


def fail(message):
    sys.exit("make_vocabulary: " + message)


def page_text(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        text = f.read()
    body = text.find("<body")
    text = text[body:] if body >= 0 else text
    text = re.sub(r"<script.*?</script>", " ", text, flags=re.S)
    return html.unescape(re.sub(r"<[^>]+>", " ", text))


def load_pages():
    """(zh-CN text, zh-TW text) of every help page both translations have."""
    cn_root, tw_root = os.path.join(HELP, "zh-CN"), os.path.join(HELP, "zh-TW")
    if not os.path.isdir(cn_root) or not os.path.isdir(tw_root):
        fail(f"{cn_root} or {tw_root} is missing (packages libreoffice-help-zh-cn, libreoffice-help-zh-tw)")
    pages = []
    for directory, _, names in sorted(os.walk(cn_root)):
        for name in sorted(names):
            if not name.endswith(".html"):
                continue
            cn = os.path.join(directory, name)
            tw = os.path.join(tw_root, os.path.relpath(cn, cn_root))
            if os.path.isfile(tw):
                pages.append((page_text(cn), page_text(tw)))
    if not pages:
        fail("the help has no page in both translations")
    return pages


def evidence(pages, here, there, word, wanted, wanted_here, plain):
    """On the pages whose side `here` (0 zh-CN, 1 zh-TW) has `word`: how often
    side `there` writes `wanted`, less how often side `here` writes
    `wanted_here`; and how often side `there` writes `plain` outside `wanted`."""
    support = contradiction = seen = 0
    for page in pages:
        if word not in page[here]:
            continue
        seen += 1
        support += page[there].count(wanted) - page[here].replace(word, "\0").count(wanted_here)
        contradiction += page[there].replace(wanted, "\0").count(plain)
    return seen, support, contradiction


def encodable(text, codes):
    return all(c in codes for c in text)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--out", default=os.path.join(ROOT, "phrases"), help="directory to write into")
    args = parser.parse_args()
    if not os.path.isdir(args.out):
        fail(f"{args.out}: no such directory")
    gb_codes = mt.reverse_map(mt.load_gb2312(), mt.CP936)
    big5_codes = mt.reverse_map(mt.load_big5(), mt.CP950)
    # The code tables: a word whose characters are not all converted by them
    # (entry 2020) would hide a loss.
    with open(os.path.join(ROOT, "Resource", "GB.TXT"), encoding="ascii") as f:
        gb_order = mt.parse_back(f.readlines(), mt.GB_SIZE)
    with open(os.path.join(ROOT, "Resource", "BIG5.TXT"), encoding="ascii") as f:
        big5_order = mt.parse_back(f.readlines(), mt.BIG5_SIZE)

    def counterparts(word, region):
        if region == "tw":
            return all(gb_order[mp.gb_pos(gb_codes[c])] != mt.FILL for c in word)
        return all(big5_order[mp.big5_pos(big5_codes[c])] != mt.FILL for c in word)
    occ = mt.load_opencc_dicts(("TWPhrases", "TWPhrasesRev", "HKVariants"))
    pages = load_pages()

    tw_keys = sorted(occ["TWPhrases"])
    rev_keys = sorted(occ["TWPhrasesRev"])
    tw_values = [occ["TWPhrases"][k][0] for k in tw_keys]
    rev_values = [occ["TWPhrasesRev"][k][0] for k in rev_keys]
    t2s = mt.opencc_single("t2s", tw_keys + rev_values)
    t2tw = mt.opencc_single("t2tw", tw_values + rev_keys)
    to_tw = {}
    for k, v in zip(tw_keys, tw_values):
        to_tw[t2s[k]] = t2tw[v]
    to_cn = {}
    for k, v in zip(rev_keys, rev_values):
        to_cn[t2tw[k]] = t2s[v]
    s2tw = mt.opencc_single("s2tw", list(to_tw) + list(to_cn.values()))
    tw2s = mt.opencc_single("tw2s", list(to_tw.values()) + list(to_cn))

    report = []
    kept = {"tw": {}, "cn": {}}
    for region, table in (("tw", to_tw), ("cn", to_cn)):
        for source in sorted(table):
            target = table[source]
            if region == "tw":
                plain = s2tw[source]
                own, other = gb_codes, big5_codes
                seen, support, against = evidence(pages, 0, 1, source, target, tw2s[target], plain)
            else:
                plain = tw2s[source]
                own, other = big5_codes, gb_codes
                seen, support, against = evidence(pages, 1, 0, source, target, s2tw[target], plain)
            if target == plain:
                continue  # the conversion without vocabulary gives it already
            if len(source) < 2:
                verdict = "dropped: a single character"
            elif not encodable(source, own) or not encodable(target, other):
                verdict = "dropped: not in " + ("GB2312 and Big5" if region == "tw" else "Big5 and GB2312")
            elif not counterparts(source, region):
                verdict = "dropped: a character the code table can't convert"
            elif support >= MIN_SUPPORT and support > 2 * against:
                verdict = "kept"
                kept[region][source] = target
            elif seen == 0:
                verdict = "dropped: no page has the word"
            elif against > 0 and support <= 2 * against:
                verdict = "dropped: contradicted"
            else:
                verdict = "dropped: too little support"
            report.append(f"{region}\t{source}\t{target}\t{plain}\t{seen}\t{support}\t{against}\t{verdict}\n")

    # Hong Kong forms of the characters the GB2312 -> Big5 conversion writes.
    hk = {}
    for tw_char in sorted(big5_codes):
        if len(tw_char) != 1:
            continue
        form = occ["HKVariants"].get(tw_char, [tw_char])[0]
        if len(form) == 1 and form != tw_char:
            verdict = "kept" if form in big5_codes else "dropped: not in Big5"
            report.append(f"hk\t{tw_char}\t{form}\t{tw_char}\t-\t-\t-\t{verdict}\n")
            if form in big5_codes:
                hk[tw_char] = form

    source_name = f"OpenCC {mp.package_version('libopencc-data')} (libopencc-data)"
    help_name = (f"LibreOffice help {mp.package_version('libreoffice-help-zh-cn')} "
                 "(libreoffice-help-zh-cn, libreoffice-help-zh-tw)")
    head = f"# tools/make_vocabulary.py from {source_name} TWPhrases, TWPhrasesRev, HKVariants and {help_name}"

    def word_lines(title, words, own, other):
        lines = [f"{head}: {title}; word, counterpart, their codes\n"]
        for s, t in sorted(words.items(), key=lambda e: [own[c] for c in e[0]]):
            lines.append(f"{s}\t{t}\t{mp.codes_hex([own[c] for c in s])}\t{mp.codes_hex([other[c] for c in t])}\n")
        return lines

    counts = {}
    for line in report:
        region, verdict = line.split("\t")[0], line.rstrip("\n").split("\t")[-1]
        key = (region, "kept" if verdict == "kept" else "dropped")
        counts[key] = counts.get(key, 0) + 1
    summary = ", ".join(f"{r} {counts.get((r, 'kept'), 0)} kept, {counts.get((r, 'dropped'), 0)} dropped"
                        for r in ("tw", "cn", "hk"))
    evidence_lines = [f"{head}: every candidate and its evidence ({summary}); region, word, counterpart, "
                      "the conversion without vocabulary, pages with the word, support, contradiction, verdict "
                      f"(the rule: tools/make_vocabulary.py; kept when support >= {MIN_SUPPORT} and > "
                      "twice contradiction)\n"] + report
    files = [
        ("vocabulary_tw.txt", word_lines("GB2312 -> Big5, mainland words to Taiwan words", kept["tw"], gb_codes,
                                         big5_codes)),
        ("vocabulary_cn.txt", word_lines("Big5 -> GB2312, Taiwan words to mainland words", kept["cn"], big5_codes,
                                         gb_codes)),
        ("vocabulary_hk.txt", word_lines("Big5 characters to their Hong Kong forms", hk, big5_codes, big5_codes)),
        ("vocabulary_evidence.txt", evidence_lines),
    ]
    mp.write_all(args.out, [(name, "".join(lines).encode("utf-8")) for name, lines in files])
    print(summary)


if __name__ == "__main__":
    main()
