"""Texts the tests are made of, from Python's own codecs."""

import random


def characters(encoding, leads, trails):
    """Every character the codec reads from a pair of the ranges."""
    found = []
    for lead in leads:
        for trail in trails:
            try:
                found.append(bytes([lead, trail]).decode(encoding))
            except UnicodeDecodeError:
                pass
    return found


GB2312 = characters("gb2312", range(0xA1, 0xF8), range(0xA1, 0xFF))
BIG5 = characters("big5", range(0xA1, 0xFA), [*range(0x40, 0x7F), *range(0xA1, 0xFF)])
ASCII = [chr(c) for c in range(0x20, 0x7F)] + ["\n"]


def lines(chars, width=40):
    """The characters in lines of `width`, with some ASCII after each."""
    return "".join("".join(chars[k : k + width]) + f" {k}, ok.\n" for k in range(0, len(chars), width))


def random_text(seed, size, pool):
    """`size` characters, seven in ten drawn from `pool`, the rest ASCII."""
    rng = random.Random(seed)
    return "".join(rng.choice(pool) if rng.random() < 0.7 else rng.choice(ASCII) for _ in range(size))


def all_pairs(leads, trails):
    """Every pair of the ranges as bytes, assigned or not, in lines with
    ASCII and stray bytes between them."""
    out = bytearray()
    for lead in leads:
        for trail in trails:
            out += bytes([lead, trail])
        out += b" \x80\xff 123\n"
    return bytes(out)
