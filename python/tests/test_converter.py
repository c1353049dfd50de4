import io
import pickle
import random

import pytest

import duvaline
import samples

WORDS = ["头发", "干燥", "皇后", "台风", "一只", "頭髮", "乾燥", "颱風", "一隻"]


def text_for(encoding, seed, size):
    """A text of `size` characters the encoding holds, in it."""
    if encoding == "big5":
        pool = samples.BIG5 + WORDS[5:]
    elif encoding == "gbk":
        pool = samples.GB2312 + [c for c in samples.BIG5 if c.encode("gbk", "ignore")]
    elif encoding == "gb2312":
        pool = samples.GB2312 + WORDS[:5]
    else:
        pool = samples.GB2312 + samples.BIG5 + WORDS + ["😀", "é"]
    return samples.random_text(seed, size, pool).encode(encoding, "ignore")


def cut(data, rng):
    """`data` in pieces of every size: single bytes, a few hundred, more than
    a converter ever holds back."""
    pieces, at = [], 0
    while at < len(data):
        size = rng.choice([1, 2, 3, rng.randint(1, 300), rng.randint(1, 5000), rng.randint(60000, 140000)])
        pieces.append(data[at : at + size])
        at += size
    return pieces


def whole(options, data):
    c = duvaline.Converter(**options)
    out = c.feed(data) + c.finish()
    return out, c.losses


OPTIONS = [
    ("utf-8 by phrase", {"from_encoding": "utf-8", "to_encoding": "utf-8"}),
    ("utf-8 by character", {"from_encoding": "utf-8", "to_encoding": "utf-8", "by_character": True}),
    ("utf-8 to big5", {"from_encoding": "utf-8", "to_encoding": "big5"}),
    ("gb2312 to big5", {}),
    ("gb2312 to big5 by character", {"by_character": True}),
    ("big5 to gb2312", {"direction": "simplified"}),
    ("gbk to utf-8", {"from_encoding": "gbk", "to_encoding": "utf-8"}),
    ("big5 to utf-8 simplified", {"direction": "simplified", "from_encoding": "big5", "to_encoding": "utf-8"}),
    ("big5-hkscs to gb18030", {"direction": "simplified", "from_encoding": "big5-hkscs", "to_encoding": "gb18030"}),
    ("utf-16 to gbk", {"from_encoding": "utf-16", "to_encoding": "gbk"}),
    ("gb18030 to utf-16le", {"from_encoding": "gb18030", "to_encoding": "utf-16le"}),
]


@pytest.mark.parametrize("name, options", OPTIONS)
def test_any_chunking_gives_the_whole_result(name, options):
    rng = random.Random(name)
    data = text_for(duvaline.Converter(**options).from_encoding, rng.randrange(1000), 150000)
    expected, losses = whole(options, data)
    for attempt in range(3):
        c = duvaline.Converter(**options)
        out = b"".join(c.feed(piece) for piece in cut(data, rng)) + c.finish()
        assert out == expected, f"{name}, attempt {attempt}"
        assert c.losses == losses, f"{name}, attempt {attempt}"


def test_byte_by_byte():
    data = text_for("utf-8", 7, 3000)
    expected, losses = whole({"from_encoding": "utf-8", "to_encoding": "utf-8"}, data)
    c = duvaline.Converter(from_encoding="utf-8", to_encoding="utf-8")
    assert b"".join(c.feed(data[k : k + 1]) for k in range(len(data))) + c.finish() == expected
    assert c.losses == losses


def test_the_stream_equals_the_functions():
    text = samples.random_text(3, 30000, samples.GB2312 + WORDS[:5])
    c = duvaline.Converter(from_encoding="utf-8", to_encoding="utf-8")
    assert (c.feed(text.encode()) + c.finish()).decode() == duvaline.to_traditional(text)
    data = text.encode("gb2312")
    c = duvaline.Converter()
    assert c.feed(data) + c.finish() == duvaline.gb2big(data)


LOSSES = [
    # name, options, input, the losses expected
    (
        "no counterpart and bytes outside the source set",
        {"by_character": True},
        b"\xa1\xa7ab\xa1\xa1\xff\xfe",
        duvaline.Losses(
            no_counterpart=duvaline.Loss(1, 0, "¨"), outside_source=duvaline.Loss(2, 6, "\udcff")
        ),
    ),
    (
        "characters Big5 lacks",
        {"from_encoding": "utf-8", "to_encoding": "big5"},
        "a€😀头".encode(),
        duvaline.Losses(outside_source=duvaline.Loss(1, 1, "€"), unencodable=duvaline.Loss(1, 4, "😀")),
    ),
    (
        "a byte that is no character",
        {"from_encoding": "gb2312", "to_encoding": "utf-8"},
        b"a\xff\xa1",
        duvaline.Losses(unencodable=duvaline.Loss(1, 2, "\udca1")),
    ),
    ("none", {}, "头发".encode("gb2312"), duvaline.Losses()),
    (
        "Big5-HKSCS read as Big5",
        {"direction": "simplified", "from_encoding": "big5", "to_encoding": "utf-8"},
        "a嘅咗".encode("big5hkscs"),
        duvaline.Losses(outside_encoding=duvaline.Loss(2, 1, "嘅")),
    ),
    ("Big5-HKSCS read as itself", {"direction": "simplified", "from_encoding": "big5hkscs", "to_encoding": "gb18030"},
     "a嘅咗".encode("big5hkscs"), duvaline.Losses()),
]


@pytest.mark.parametrize("name, options, data, expected", LOSSES)
def test_losses(name, options, data, expected):
    c = duvaline.Converter(**options)
    for k in range(len(data)):
        c.feed(data[k : k + 1])
    c.finish()
    assert c.losses == expected, name
    assert bool(c.losses) == bool(expected.no_counterpart.count or expected.outside_source.count
                                  or expected.unencodable.count or expected.outside_encoding.count), name


def test_losses_pickle_and_compare():
    losses = duvaline.Losses(unencodable=duvaline.Loss(2, 9, "😀"), no_counterpart=duvaline.Loss(1, 0, None))
    assert pickle.loads(pickle.dumps(losses)) == losses
    assert losses != duvaline.Losses() and losses != "Losses"
    assert losses.unencodable.character == "😀" and losses.no_counterpart.character is None
    assert "count=2, offset=9" in repr(losses)


def test_ill_formed_utf8_across_chunks():
    c = duvaline.Converter(from_encoding="utf-8", to_encoding="utf-8")
    assert c.feed("头发".encode()) == b""  # a phrase may go on
    with pytest.raises(duvaline.InvalidInputError) as caught:
        c.feed(b"\xe4\xb8")  # a cut-off sequence waits
        c.feed(b"x")
    e = caught.value
    assert (e.offset, e.object, e.start, e.index) == (6, b"\xe4\xb8x", 0, None)
    assert e.output == "頭髮".encode()
    for call in (lambda: c.feed(b"abc"), c.finish):
        with pytest.raises(duvaline.InvalidInputError) as again:
            call()
        assert again.value.offset == 6 and again.value.output == b""


def test_a_sequence_cut_off_at_the_end():
    c = duvaline.Converter(from_encoding="utf-8", to_encoding="big5")
    assert c.feed(b"ab\xe4\xb8") == b"ab"
    with pytest.raises(duvaline.InvalidInputError) as caught:
        c.finish()
    assert (caught.value.offset, caught.value.object) == (2, b"\xe4\xb8")


def test_the_stream_ends_at_finish():
    c = duvaline.Converter()
    assert c.feed(b"ab") + c.finish() == b"ab" and c.finished
    for call in (lambda: c.feed(b"x"), c.finish):
        with pytest.raises(ValueError, match="after finish"):
            call()


class Trickle(io.RawIOBase):
    """A raw file that takes at most a few bytes per write."""

    def __init__(self):
        self.data = bytearray()

    def writable(self):
        return True

    def write(self, b):
        taken = bytes(b[:7])
        self.data += taken
        return len(taken)


def test_convert_stream():
    data = text_for("utf-8", 11, 50000)
    expected, losses = whole({"from_encoding": "utf-8", "to_encoding": "utf-8"}, data)
    for target, chunk_size in ((io.BytesIO(), 1000), (Trickle(), 4096), (io.BytesIO(), 1 << 20)):
        c = duvaline.Converter(from_encoding="utf-8", to_encoding="utf-8")
        written = c.convert_stream(io.BytesIO(data), target, chunk_size=chunk_size)
        out = bytes(target.data) if isinstance(target, Trickle) else target.getvalue()
        assert (out, written, c.losses, c.finished) == (expected, len(expected), losses, True), type(target)


def test_convert_stream_needs_binary_files():
    with pytest.raises(TypeError, match="binary"):
        duvaline.Converter().convert_stream(io.StringIO("头发"), io.BytesIO())


BAD_OPTIONS = [
    ({"direction": "up"}, ValueError),
    ({"direction": None}, TypeError),
    ({"from_encoding": "latin-1"}, ValueError),
    ({"from_encoding": 936}, TypeError),
    ({"to_encoding": "utf-32"}, ValueError),
    ({"missing": "keep", "to_encoding": "gbk"}, ValueError),
    ({"missing": "keep"}, ValueError),
    ({"missing": "keep", "to_encoding": "big5", "from_encoding": "utf-8"}, ValueError),
    ({"missing": "none"}, ValueError),
]


@pytest.mark.parametrize("options, error", BAD_OPTIONS)
def test_bad_options(options, error):
    with pytest.raises(error):
        duvaline.Converter(**options)


RESOLVED = [
    # options, (from, to, missing)
    ({}, ("gb2312", "big5", "mark")),
    ({"direction": "simplified", "by_character": True}, ("big5", "gb2312", "spaces")),
    ({"from_encoding": "UTF8", "to_encoding": "utf-8"}, ("utf-8", "utf-8", "keep")),
    ({"from_encoding": "cp936", "to_encoding": "Big-5", "missing": "spaces"}, ("gbk", "big5", "spaces")),
    ({"from_encoding": "Big5HKSCS", "to_encoding": "utf16"}, ("big5-hkscs", "utf-16", "keep")),
    ({"to_encoding": "GB18030"}, ("gb2312", "gb18030", "keep")),
    ({"direction": "simplified", "to_encoding": "gbk"}, ("big5", "gbk", "mark")),
]


@pytest.mark.parametrize("options, expected", RESOLVED)
def test_options_as_resolved(options, expected):
    c = duvaline.Converter(**options)
    assert (c.from_encoding, c.to_encoding, c.missing) == expected
    assert c.by_character == options.get("by_character", False)
    assert c.direction == options.get("direction", "traditional")
