#!/usr/bin/python3
"""Writes Resource/GB.TXT and Resource/BIG5.TXT, the text sources of the code tables.

Reads: the code pages through ICU (python3-icu: "windows-936-2000",
"windows-950-2000", and "ibm-5478" for the cells GB2312 assigns), Unihan's
variant fields (/usr/share/unicode/Unihan_Variants.txt.bz2) and readings
(Unihan_Readings.txt.bz2, package unicode-data), OpenCC's character and
variant dictionaries (/usr/share/opencc/*.ocd2, dumped with `opencc_dict`) and
the `opencc` command (s2tw, s2t, tw2s, t2s, one character per line).

Run: /usr/bin/python3 tools/make_tables.py   (from anywhere; writes into
Resource/ beside tools/). Both files are written to temporary files and renamed
only after every check has passed, so a failed run leaves the old ones.

GB.TXT line k is GBOrder entry k: the Big5 code of the counterpart of GB2312
cell k, or 2020. BIG5.TXT line k is BIG5Order entry k: the GB2312 code of the
counterpart of Big5 cell k, or 2020. Each line reads
    <index> <own code> <own character> -> <counterpart character> <code>"
with U+XXXX for characters and ------ where there is none.

Choice per character, independent of any sample text:
  GB2312 -> Big5: OpenCC s2tw of the single character, then the other OpenCC
    traditional candidates (Taiwan variants first), then Unihan
    kTraditionalVariant, then OpenCC s2t, then the traditional characters that
    OpenCC simplifies to it, then the character itself, then the symbol twin
    below; the first of these that Big5 has wins.
  Big5 -> GB2312: OpenCC tw2s, then t2s, then the other OpenCC simplified
    candidates, then Unihan kSimplifiedVariant, then the simplified
    characters that OpenCC turns into it, then the character itself, then the
    symbol twin, then its recognised variants (OpenCC's variant lists, Unihan
    kZVariant/kSemanticVariant/kSpecializedSemanticVariant; those that share
    most Unihan readings with it first), each followed by its simplified forms;
    the first that GB2312 has wins. The rows of lead bytes 0xFA-0xFE stay 2020.
"""
import bz2
import os
import shutil
import subprocess
import sys
import tempfile

from icu import UnicodeString

CP936 = "windows-936-2000"
CP950 = "windows-950-2000"
GB2312_GL = "ibm-5478"  # GB2312 in 7-bit form: tells which cells GB2312 assigns
UNIHAN = "/usr/share/unicode/Unihan_Variants.txt.bz2"
UNIHAN_READINGS = "/usr/share/unicode/Unihan_Readings.txt.bz2"
OPENCC_DIR = "/usr/share/opencc"
OPENCC_VARIANT_DICTS = ("TWVariants", "TWVariantsRev", "HKVariants", "HKVariantsRev",
                        "JPVariants", "JPVariantsRev")
OPENCC_CHARACTER_DICTS = ("STCharacters", "TSCharacters") + OPENCC_VARIANT_DICTS
UNIHAN_VARIANT_FIELDS = ("kZVariant", "kSemanticVariant", "kSpecializedSemanticVariant")

GB_SIZE = 87 * 94
BIG5_SIZE = 94 * 157
FILL = 0x2020

# Punctuation and symbols that one set lacks, with the full-width or
# typographic twin the other set has. Used only when the character itself is
# missing from the target set.
GB_TO_BIG5_TWINS = [
    ("\u2016", "\u2225", "double vertical line: Big5 has the parallel sign"),
    ("\u3016", "\u3010", "white lenticular bracket: Big5 has only the black one"),
    ("\u3017", "\u3011", "white lenticular bracket: Big5 has only the black one"),
    ("\u2236", "\uff1a", "ratio sign: Big5 writes a full-width colon"),
    ("\u2211", "\u03a3", "summation sign: Big5 has the capital sigma"),
    ("\u220f", "\u03a0", "product sign: Big5 has the capital pi"),
    ("\u2248", "\u2252", "almost equal: Big5's approximately-equal sign"),
    ("\u2264", "\u2266", "less or equal: Big5 has the form over a full equals sign"),
    ("\u2265", "\u2267", "greater or equal: Big5 has the form over a full equals sign"),
    ("\uff02", "\u201d", "full-width straight double quote: Big5 has only curly ones"),
    ("\uff07", "\u2019", "full-width straight apostrophe: Big5 has only curly ones"),
    ("\uff3b", "\u3014", "full-width square bracket: Big5's tortoise-shell bracket"),
    ("\uff3d", "\u3015", "full-width square bracket: Big5's tortoise-shell bracket"),
    ("\uff40", "\u2035", "full-width grave accent: Big5's reversed prime"),
    ("\u2501", "\u2500", "heavy box line: Big5 has the light one"),
    ("\u2503", "\u2502", "heavy box line: Big5 has the light one"),
    ("\u250f", "\u250c", "heavy box corner: Big5 has the light one"),
    ("\u2513", "\u2510", "heavy box corner: Big5 has the light one"),
    ("\u2517", "\u2514", "heavy box corner: Big5 has the light one"),
    ("\u251b", "\u2518", "heavy box corner: Big5 has the light one"),
    ("\u2523", "\u251c", "heavy box tee: Big5 has the light one"),
    ("\u252b", "\u2524", "heavy box tee: Big5 has the light one"),
    ("\u2533", "\u252c", "heavy box tee: Big5 has the light one"),
    ("\u253b", "\u2534", "heavy box tee: Big5 has the light one"),
    ("\u254b", "\u253c", "heavy box cross: Big5 has the light one"),
]

BIG5_TO_GB_TWINS = [
    ("\u2027", "\u00b7", "hyphenation point, Big5's interpunct: GB2312's middle dot"),
    ("\ufe50", "\uff0c", "small comma: full-width comma"),
    ("\ufe51", "\u3001", "small ideographic comma: ideographic comma"),
    ("\ufe52", "\uff0e", "small full stop: full-width full stop"),
    ("\ufe54", "\uff1b", "small semicolon: full-width semicolon"),
    ("\ufe55", "\uff1a", "small colon: full-width colon"),
    ("\ufe56", "\uff1f", "small question mark: full-width question mark"),
    ("\ufe57", "\uff01", "small exclamation mark: full-width exclamation mark"),
    ("\ufe31", "\u2014", "vertical em dash: horizontal em dash"),
    ("\ufe35", "\uff08", "vertical parenthesis: full-width parenthesis"),
    ("\ufe36", "\uff09", "vertical parenthesis: full-width parenthesis"),
    ("\ufe37", "\uff5b", "vertical curly bracket: full-width curly bracket"),
    ("\ufe38", "\uff5d", "vertical curly bracket: full-width curly bracket"),
    ("\ufe39", "\u3014", "vertical tortoise-shell bracket: horizontal one"),
    ("\ufe3a", "\u3015", "vertical tortoise-shell bracket: horizontal one"),
    ("\ufe3b", "\u3010", "vertical lenticular bracket: horizontal one"),
    ("\ufe3c", "\u3011", "vertical lenticular bracket: horizontal one"),
    ("\ufe3d", "\u300a", "vertical double angle bracket: horizontal one"),
    ("\ufe3e", "\u300b", "vertical double angle bracket: horizontal one"),
    ("\ufe3f", "\u3008", "vertical angle bracket: horizontal one"),
    ("\ufe40", "\u3009", "vertical angle bracket: horizontal one"),
    ("\ufe41", "\u300c", "vertical corner bracket: horizontal one"),
    ("\ufe42", "\u300d", "vertical corner bracket: horizontal one"),
    ("\ufe43", "\u300e", "vertical white corner bracket: horizontal one"),
    ("\ufe44", "\u300f", "vertical white corner bracket: horizontal one"),
    ("\ufe59", "\uff08", "small parenthesis: full-width parenthesis"),
    ("\ufe5a", "\uff09", "small parenthesis: full-width parenthesis"),
    ("\ufe5b", "\uff5b", "small curly bracket: full-width curly bracket"),
    ("\ufe5c", "\uff5d", "small curly bracket: full-width curly bracket"),
    ("\ufe5d", "\u3014", "small tortoise-shell bracket: full-size one"),
    ("\ufe5e", "\u3015", "small tortoise-shell bracket: full-size one"),
    ("\u301d", "\u201c", "reversed double prime quote: left double quotation mark"),
    ("\u301e", "\u201d", "double prime quote: right double quotation mark"),
    ("\u2035", "\uff40", "reversed prime: full-width grave accent"),
    ("\u00af", "\uffe3", "macron: full-width macron"),
    ("\ufe5f", "\uff03", "small number sign: full-width number sign"),
    ("\ufe60", "\uff06", "small ampersand: full-width ampersand"),
    ("\ufe61", "\uff0a", "small asterisk: full-width asterisk"),
    ("\u2266", "\u2264", "less-than over equal: less-than or equal"),
    ("\u2267", "\u2265", "greater-than over equal: greater-than or equal"),
    ("\u2252", "\u2248", "approximately equal: GB2312's almost-equal sign"),
    ("\ufe62", "\uff0b", "small plus: full-width plus"),
    ("\ufe63", "\uff0d", "small hyphen-minus: full-width hyphen-minus"),
    ("\ufe64", "\uff1c", "small less-than: full-width less-than"),
    ("\ufe65", "\uff1e", "small greater-than: full-width greater-than"),
    ("\ufe66", "\uff1d", "small equals: full-width equals"),
    ("\u2215", "\uff0f", "division slash: full-width solidus"),
    ("\ufe68", "\uff3c", "small reverse solidus: full-width reverse solidus"),
    ("\ufe69", "\uff04", "small dollar: full-width dollar"),
    ("\ufe6a", "\uff05", "small percent: full-width percent"),
    ("\ufe6b", "\uff20", "small commercial at: full-width commercial at"),
]

# Entries fixed in advance; a table that disagrees is not written. Index 0,
# the ideographic space, maps to the ideographic space of the other set, so a
# full-width blank survives conversion instead of becoming two ASCII spaces.
GB_EXPECTED = {0: 0xA140, 1: 0xA142, 1410: 0xB0DA, 2345: 0xB0EA, 8177: FILL}
BIG5_EXPECTED = {0: 0xA1A1, 1: 0xA3AC, 471: 0xD2BB, 2491: 0xB9FA, 13972: FILL}


def fail(message):
    sys.exit("make_tables: " + message)


def decode(raw, converter):
    """The text ICU decodes from raw, or None where the bytes are illegal."""
    try:
        return str(UnicodeString(bytes(raw), converter))
    except Exception:  # ICU reports illegal and unassigned bytes as errors
        return None


def encode(ch, converter):
    """The bytes of ch in the converter, or None where it has no mapping."""
    try:
        raw = UnicodeString(ch).encode(converter)
    except Exception:
        return None
    return raw if decode(raw, converter) == ch else None


def is_pua(ch):
    return 0xE000 <= ord(ch) <= 0xF8FF


def big5_trails():
    return list(range(0x40, 0x7F)) + list(range(0xA1, 0xFF))


def gb_cells():
    """Index order of GBOrder: (index, code)."""
    index = 0
    for lead in range(0xA1, 0xF8):
        for trail in range(0xA1, 0xFF):
            yield index, (lead << 8) | trail
            index += 1


def big5_cells():
    """Index order of BIG5Order: (index, code)."""
    index = 0
    for lead in range(0xA1, 0xFF):
        for trail in big5_trails():
            yield index, (lead << 8) | trail
            index += 1


def load_gb2312():
    """Code -> character for every cell GB2312 assigns, read through code page 936."""
    chars = {}
    for _, code in gb_cells():
        lead, trail = code >> 8, code & 0xFF
        if decode([lead & 0x7F, trail & 0x7F], GB2312_GL) is None:
            continue
        ch = decode([lead, trail], CP936)
        if ch is None or len(ch) != 1 or is_pua(ch):
            fail(f"GB2312 cell {code:04X} has no code-page-936 character")
        chars[code] = ch
    return chars


def load_big5():
    """Code -> character for every Big5 cell (lead 0xA1-0xF9) that code page 950 decodes to a non-PUA character."""
    chars = {}
    for lead in range(0xA1, 0xFA):
        for trail in big5_trails():
            ch = decode([lead, trail], CP950)
            if ch is None or len(ch) != 1 or is_pua(ch) or ch in ("\ufffd", "\x1a"):
                continue
            chars[(lead << 8) | trail] = ch
    return chars


def reverse_map(chars, converter):
    """Character -> code. Where several cells hold one character, the code the converter encodes it to."""
    codes = {}
    for code, ch in chars.items():
        raw = encode(ch, converter)
        if raw is not None and len(raw) == 2 and ((raw[0] << 8) | raw[1]) in chars:
            codes[ch] = (raw[0] << 8) | raw[1]
        else:
            codes.setdefault(ch, code)
    return codes


def load_unihan():
    """Unihan's variant fields: field -> character -> its forms, in Unihan's order."""
    fields = {}
    with bz2.open(UNIHAN, "rt", encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            point, field, value = line.rstrip("\n").split("\t")
            ch = chr(int(point[2:], 16))
            forms = [chr(int(v[2:].split("<")[0], 16)) for v in value.split()]
            fields.setdefault(field, {})[ch] = forms
    return fields


def load_readings():
    """Character -> its readings in Unihan: Mandarin (kMandarin, kHanyuPinyin,
    kXHC1983, with tones) and Cantonese (kCantonese), each as "m:..." or "c:..."."""
    readings = {}
    with bz2.open(UNIHAN_READINGS, "rt", encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            point, field, value = line.rstrip("\n").split("\t")
            if field in ("kMandarin", "kHanyuPinyin", "kXHC1983"):
                kind = "m:"
            elif field == "kCantonese":
                kind = "c:"
            else:
                continue
            found = readings.setdefault(chr(int(point[2:], 16)), set())
            for item in value.split():
                for reading in item.split(":")[-1].split(","):
                    found.add(kind + reading.strip("*"))
    return readings


def recognised_variants(unihan, occ):
    """Character -> the characters recognised as its variants: OpenCC's variant
    lists first (either way round), then Unihan's kZVariant, kSemanticVariant and
    kSpecializedSemanticVariant (either way round)."""
    variants = {}

    def add(a, b):
        if a != b:
            forms = variants.setdefault(a, [])
            if b not in forms:
                forms.append(b)

    for name in OPENCC_VARIANT_DICTS:
        for key, values in occ[name].items():
            if len(key) != 1:
                continue
            for value in values:
                if len(value) == 1:
                    add(key, value)
                    add(value, key)
    for field in UNIHAN_VARIANT_FIELDS:
        for ch, forms in unihan.get(field, {}).items():
            for form in forms:
                add(ch, form)
        for ch, forms in unihan.get(field, {}).items():
            for form in forms:
                add(form, ch)
    return variants


def load_opencc_dicts(names=OPENCC_CHARACTER_DICTS):
    """OpenCC's dictionaries as key -> candidates, dumped with opencc_dict."""
    tool = shutil.which("opencc_dict")
    if tool is None:
        fail("opencc_dict not found (package opencc)")
    result = {}
    with tempfile.TemporaryDirectory() as tmp:
        for name in names:
            out = os.path.join(tmp, name + ".txt")
            subprocess.run([tool, "-i", os.path.join(OPENCC_DIR, name + ".ocd2"), "-o", out,
                            "-f", "ocd2", "-t", "text"], check=True, stdout=subprocess.DEVNULL)
            table = {}
            with open(out, encoding="utf-8") as f:
                for line in f:
                    key, _, values = line.rstrip("\n").partition("\t")
                    table[key] = values.split(" ")
            result[name] = table
    return result


def opencc_single(config, chars):
    """OpenCC's conversion of each character alone: char -> result text."""
    chars = sorted(set(chars))
    proc = subprocess.run(["opencc", "-c", config], input="\n".join(chars) + "\n",
                          capture_output=True, text=True, encoding="utf-8", check=True)
    lines = proc.stdout.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    if len(lines) != len(chars):
        fail(f"opencc -c {config} gave {len(lines)} lines for {len(chars)} characters")
    return dict(zip(chars, lines))


def backwards(table):
    """A conversion dictionary read backwards: value -> keys, keys whose first candidate it is first."""
    found = {}
    for key, values in table.items():
        for rank, value in enumerate(values):
            found.setdefault(value, []).append((rank, key))
    return {value: [key for _, key in sorted(keys)] for value, keys in found.items()}


def first_in(candidates, codes):
    """The code of the first single-character candidate the target set has, or None."""
    for ch in candidates:
        if ch and len(ch) == 1 and ch in codes:
            return codes[ch], ch
    return None


def build_gb_order(gb, big5_codes, occ, unihan):
    chars = set(gb.values())
    s2tw = opencc_single("s2tw", chars)
    s2t = opencc_single("s2t", chars)
    st, tw = occ["STCharacters"], occ["TWVariants"]
    ts_back = backwards(occ["TSCharacters"])
    twins = {a: b for a, b, _ in GB_TO_BIG5_TWINS}
    table = [FILL] * GB_SIZE
    picks = {}
    for index, code in gb_cells():
        ch = gb.get(code)
        if ch is None:
            continue
        candidates = [s2tw[ch]]
        for c in st.get(ch, []):
            candidates += [tw.get(c, [c])[0], c]
        for c in unihan["kTraditionalVariant"].get(ch, []):
            candidates += [tw.get(c, [c])[0], c]
        candidates += [s2t[ch]] + ts_back.get(ch, [])
        candidates += [ch, twins.get(ch)]
        hit = first_in(candidates, big5_codes)
        if hit:
            table[index], picks[index] = hit
    return table, picks


def build_big5_order(big5, gb_codes, occ, unihan, readings):
    chars = set(big5.values())
    unihan_simp = unihan["kSimplifiedVariant"]
    variants = recognised_variants(unihan, occ)
    tw2s = opencc_single("tw2s", chars)
    t2s = opencc_single("t2s", chars)
    ts, twrev = occ["TSCharacters"], occ["TWVariantsRev"]
    st_back = backwards(occ["STCharacters"])
    twins = {a: b for a, b, _ in BIG5_TO_GB_TWINS}
    table = [FILL] * BIG5_SIZE
    picks = {}
    for index, code in big5_cells():
        ch = big5.get(code)
        if ch is None or (code >> 8) >= 0xFA:
            continue
        variant = twrev.get(ch, [ch])[0]
        candidates = [tw2s[ch], t2s[ch]]
        candidates += ts.get(variant, []) + ts.get(ch, [])
        candidates += unihan_simp.get(variant, []) + unihan_simp.get(ch, [])
        candidates += st_back.get(ch, [])
        candidates += [ch, twins.get(ch)]
        # Last, a recognised variant that GB2312 has, or its simplified form:
        # those read as the character is read first (most readings shared).
        own = readings.get(ch, set())
        for v in sorted(variants.get(ch, []), key=lambda v: -len(own & readings.get(v, set()))):
            candidates += [v] + ts.get(v, []) + unihan_simp.get(v, [])
        hit = first_in(candidates, gb_codes)
        if hit:
            table[index], picks[index] = hit
    return table, picks


def check_table(name, table, target, picks, expected, target_desc):
    """Every mapped entry must be a code of the target set; the fixed entries must hold."""
    for index, code in enumerate(table):
        if code == FILL:
            continue
        if code not in target:
            fail(f"{name}[{index}] = {code:04X} is not {target_desc}")
        if target[code] != picks[index]:
            fail(f"{name}[{index}] = {code:04X} does not hold the chosen character")
    for index, code in expected.items():
        if table[index] != code:
            fail(f"{name}[{index}] is {table[index]:04X}, expected {code:04X}")


def check_twins(name, twins, own_codes, target_codes):
    """A twin stands in only for a character of its own set that the target set lacks."""
    for source, twin, _ in twins:
        if source not in own_codes or source in target_codes or twin not in target_codes:
            fail(f"{name} twin U+{ord(source):04X} -> U+{ord(twin):04X} does not fit the sets")


def in_big5_grid(code):
    lead, trail = code >> 8, code & 0xFF
    return 0xA1 <= lead <= 0xF9 and (0x40 <= trail <= 0x7E or 0xA1 <= trail <= 0xFE)


def figures(table, own, target, cells):
    mapped = same = 0
    for index, code in cells:
        if table[index] == FILL:
            continue
        mapped += 1
        if own.get(code) == target.get(table[index]):
            same += 1
    return mapped, same, mapped - same, len(table) - mapped


def lines_of(table, own, target, cells, width):
    def point(ch):
        return f"U+{ord(ch):04X}" if ch is not None else "------"
    out = []
    for index, code in cells:
        entry = table[index]
        counterpart = target.get(entry) if entry != FILL else None
        out.append(f"{index:0{width}d} {code:04X} {point(own.get(code))} -> "
                   f"{point(counterpart)} {entry:04X}\"\n")
    return out


def parse_back(lines, size):
    """Read the lines as the table builder does: last character a quote, four hex digits before it."""
    if len(lines) != size:
        fail(f"{len(lines)} lines instead of {size}")
    values = []
    for line in lines:
        text = line.rstrip("\n")
        if not text.isascii() or not text.endswith('"') or len(text) < 5:
            fail(f"malformed line {text!r}")
        digits = text[-5:-1]
        if any(c not in "0123456789ABCDEF" for c in digits):
            fail(f"malformed line {text!r}")
        values.append(int(digits, 16))
    return values


def write_atomically(path, lines):
    directory = os.path.dirname(path)
    fd, tmp = tempfile.mkstemp(prefix=".tmp-", dir=directory)
    try:
        with os.fdopen(fd, "w", encoding="ascii", newline="\n") as f:
            f.writelines(lines)
        os.chmod(tmp, 0o644)
    except BaseException:
        os.unlink(tmp)
        raise
    return tmp


def main():
    if shutil.which("opencc") is None:
        fail("opencc not found (package opencc)")
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    resource = os.path.join(root, "Resource")

    gb = load_gb2312()
    big5 = load_big5()
    gb_codes = reverse_map(gb, CP936)
    big5_codes = reverse_map(big5, CP950)
    occ = load_opencc_dicts()
    unihan = load_unihan()
    readings = load_readings()

    check_twins("GB2312 -> Big5", GB_TO_BIG5_TWINS, gb_codes, big5_codes)
    check_twins("Big5 -> GB2312", BIG5_TO_GB_TWINS, big5_codes, gb_codes)
    gb_order, gb_picks = build_gb_order(gb, big5_codes, occ, unihan)
    big5_order, big5_picks = build_big5_order(big5, gb_codes, occ, unihan, readings)

    for index, code in enumerate(gb_order):
        if code != FILL and not in_big5_grid(code):
            fail(f"GBOrder[{index}] = {code:04X} lies outside the Big5 grid")
    check_table("GBOrder", gb_order, big5, gb_picks, GB_EXPECTED,
                "a Big5 code that code page 950 decodes")
    check_table("BIG5Order", big5_order, gb, big5_picks, BIG5_EXPECTED,
                "a GB2312 code that holds a character")
    if any(big5_order[157 * (lead - 0xA1):157 * (lead - 0xA0)] != [FILL] * 157
           for lead in range(0xFA, 0xFF)):
        fail("BIG5Order rows 0xFA-0xFE must be all 2020")

    gb_lines = lines_of(gb_order, gb, big5, gb_cells(), 4)
    big5_lines = lines_of(big5_order, big5, gb, big5_cells(), 5)
    if parse_back(gb_lines, GB_SIZE) != gb_order or parse_back(big5_lines, BIG5_SIZE) != big5_order:
        fail("the written lines do not read back as the tables")

    targets = [(os.path.join(resource, "GB.TXT"), gb_lines),
               (os.path.join(resource, "BIG5.TXT"), big5_lines)]
    temps = []
    try:
        for path, lines in targets:
            temps.append((write_atomically(path, lines), path))
    except BaseException:
        for tmp, _ in temps:
            os.unlink(tmp)
        raise
    for tmp, path in temps:
        os.replace(tmp, path)

    for name, table, own, target, cells in (
            ("GB.TXT   (GBOrder)  ", gb_order, gb, big5, gb_cells()),
            ("BIG5.TXT (BIG5Order)", big5_order, big5, gb, big5_cells())):
        mapped, same, different, fill = figures(table, own, target, cells)
        print(f"{name}: {len(table)} entries, {mapped} mapped "
              f"({same} same character, {different} different), {fill} of 2020")


if __name__ == "__main__":
    main()
