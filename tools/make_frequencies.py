#!/usr/bin/python3
"""Writes detect/frequencies.inc, the character frequencies the detector scores with.

Run: /usr/bin/python3 tools/make_frequencies.py > detect/frequencies.inc
Needs Debian's libreoffice-help-zh-cn and libreoffice-help-zh-tw (the text it
counts) and python3-icu (the code pages and the script conversion).

The text is the LibreOffice help in simplified (zh-CN) and traditional (zh-TW)
Chinese: every HTML page the packages install, in path order, with scripts,
styles and tags stripped, cut into lines; a line that occurred before in the
same package is skipped, so that boilerplate repeated on every page counts
once. Every character outside ASCII that code page 936 or 950 has is counted,
less those of the private use area.

The two translations are independent texts on one subject, so each also
stands in for more text in the other script: the simplified counts add the
traditional lines converted by ICU's Hant-Hans, the traditional counts the
simplified lines converted by Hans-Hant.

Each character's cost is -ln(count / total) in eighths, rounded; the file
lists, per script, each cost with the characters that have it.
"""
import collections
import html.parser
import math
import subprocess
import sys

from icu import ICU_VERSION, Transliterator, UnicodeString

PACKAGES = {"simplified": "libreoffice-help-zh-cn", "traditional": "libreoffice-help-zh-tw"}
CODE_PAGES = ("windows-936-2000", "windows-950-2000")
UNITS_PER_NAT = 8


def fail(message):
    sys.exit("make_frequencies: " + message)


class TextOf(html.parser.HTMLParser):
    """The text of an HTML page, without scripts and styles."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.hidden = 0
        self.parts = []

    def handle_starttag(self, tag, attrs):
        if tag in ("script", "style"):
            self.hidden += 1

    def handle_endtag(self, tag):
        if tag in ("script", "style") and self.hidden:
            self.hidden -= 1

    def handle_data(self, data):
        if not self.hidden:
            self.parts.append(data)


def package_version(package):
    result = subprocess.run(["dpkg-query", "-W", "-f=${Status} ${Version}", package], capture_output=True, text=True)
    status = result.stdout.split(" ")
    if result.returncode != 0 or status[:3] != ["install", "ok", "installed"]:
        fail(f"{package} is not installed (apt-get install {package})")
    return status[3]


def package_lines(package):
    """The distinct text lines of the package's HTML pages, in order."""
    listing = subprocess.run(["dpkg", "-L", package], capture_output=True, text=True, check=True).stdout
    pages = sorted(path for path in listing.split("\n") if path.endswith(".html"))
    if not pages:
        fail(f"{package} installs no HTML pages")
    seen = set()
    lines = []
    for page in pages:
        parser = TextOf()
        with open(page, encoding="utf-8") as f:
            parser.feed(f.read())
        parser.close()
        for part in parser.parts:
            for line in part.split("\n"):
                line = line.strip()
                if line and line not in seen:
                    seen.add(line)
                    lines.append(line)
    return lines


encodable_cache = {}


def encodable(ch):
    """Whether code page 936 or 950 has the character as two bytes."""
    if ch not in encodable_cache:
        ok = False
        for converter in CODE_PAGES:
            b = UnicodeString(ch).encode(converter)
            ok = ok or (len(b) == 2 and str(UnicodeString(b, converter)) == ch)
        encodable_cache[ch] = ok
    return encodable_cache[ch]


def count(lines, counter):
    for line in lines:
        for ch in line:
            if ord(ch) >= 0x80 and not 0xE000 <= ord(ch) <= 0xF8FF and encodable(ch):
                counter[ch] += 1


def costs(counter):
    total = sum(counter.values())
    by_cost = collections.defaultdict(list)
    for ch, n in counter.items():
        by_cost[round(UNITS_PER_NAT * math.log(total / n))].append(ch)
    return total, sorted((cost, "".join(sorted(chars))) for cost, chars in by_cost.items())


def main():
    versions = {script: package_version(package) for script, package in PACKAGES.items()}
    lines = {script: package_lines(package) for script, package in PACKAGES.items()}
    to_traditional = Transliterator.createInstance("Hans-Hant")
    to_simplified = Transliterator.createInstance("Hant-Hans")
    counters = {script: collections.Counter() for script in PACKAGES}
    count(lines["simplified"], counters["simplified"])
    count((to_simplified.transliterate(line) for line in lines["traditional"]), counters["simplified"])
    count(lines["traditional"], counters["traditional"])
    count((to_traditional.transliterate(line) for line in lines["simplified"]), counters["traditional"])

    out = sys.stdout
    cn, tw = PACKAGES["simplified"], PACKAGES["traditional"]
    if versions["simplified"] == versions["traditional"]:
        inputs = f"{cn}, {tw.replace('libreoffice-help', '')} {versions['simplified']}"
    else:
        inputs = f"{cn} {versions['simplified']}, {tw.replace('libreoffice-help', '')} {versions['traditional']}"
    out.write(f"// Generated by tools/make_frequencies.py from {inputs}, ICU {ICU_VERSION}\n")
    out.write("// (Debian packages); do not edit.\n// clang-format off\n")
    out.write("// Per script: -ln(share of the characters counted) in eighths, and the characters (UTF-8) with\n")
    out.write("// that cost; characters not listed were not seen.\n")
    for script, name in (("simplified", "kSimplified"), ("traditional", "kTraditional")):
        total, rows = costs(counters[script])
        out.write(f"// {script}: {total} characters counted, {len(counters[script])} distinct\n")
        out.write(f"inline constexpr CostRow {name}[] = {{\n")
        for cost, chars in rows:
            # Literals split every 40 characters keep the lines short and the diffs readable.
            pieces = [chars[k:k + 40] for k in range(0, len(chars), 40)]
            text = "\n        ".join(f'u8"{piece}"' for piece in pieces)
            out.write(f"    {{{cost}, {text}}},\n")
        out.write("};\n")


if __name__ == "__main__":
    main()
