import array

import pytest

import duvaline
import samples

# Every pair of each source set, assigned or not.
GB_PAIRS = samples.all_pairs(range(0xA1, 0xF8), range(0xA1, 0xFF))
BIG5_PAIRS = samples.all_pairs(range(0xA1, 0xFF), [*range(0x40, 0x7F), *range(0xA1, 0xFF)])


@pytest.mark.parametrize(
    "direction, function, data",
    [("traditional", duvaline.gb2big, GB_PAIRS), ("simplified", duvaline.big2gb, BIG5_PAIRS)],
)
def test_by_character_equals_the_command(direction, function, data, reference):
    assert function(data, by_character=True) == reference(direction, data, utf8=False)


def test_by_phrase():
    assert duvaline.gb2big("头发".encode("gb2312")).decode("big5") == "頭髮"
    assert duvaline.big2gb("頭髮".encode("big5")).decode("gb2312") == "头发"
    assert duvaline.gb2big("头发".encode("gb2312"), by_character=True).decode("big5") == "頭發"


def test_every_bytes_like_object_converts_alike():
    data = "头发，国家".encode("gb2312")
    expected = duvaline.gb2big(data)
    for kind in (bytearray(data), memoryview(data), array.array("B", data), memoryview(b"xx" + data)[2:]):
        assert duvaline.gb2big(kind) == expected, type(kind).__name__


def test_a_strided_view_is_refused():
    with pytest.raises(BufferError):
        duvaline.gb2big(memoryview(b"abcdef")[::2])


@pytest.mark.parametrize("function", [duvaline.gb2big, duvaline.big2gb, duvaline.detect])
@pytest.mark.parametrize("value", ["头发", None, 7, [0xB9, 0xFA]])
def test_anything_but_bytes_raises_type_error(function, value):
    with pytest.raises(TypeError, match=type(value).__name__):
        function(value)


# GB2312's diaeresis (A1A7) has no counterpart; Big5 writes the mark as A1BC.
MISSING = [
    ("by phrase", {}, b"\xa1\xbc"),
    ("by character", {"by_character": True}, b"  "),
    ("mark by character", {"by_character": True, "missing": "mark"}, b"\xa1\xbc"),
    ("spaces by phrase", {"missing": "spaces"}, b"  "),
]


@pytest.mark.parametrize("name, kwargs, expected", MISSING)
def test_missing(name, kwargs, expected):
    assert duvaline.gb2big(b"\xa1\xa7", **kwargs) == expected, name


def test_keep_is_for_utf8_output_only():
    with pytest.raises(ValueError, match="keep"):
        duvaline.gb2big(b"", missing="keep")


def test_empty_input():
    assert duvaline.gb2big(b"") == b""
    assert duvaline.big2gb(bytearray()) == b""


DETECT = [
    ("gb2312", "我们今天去北京参观故宫和天安门。".encode("gb2312"), "gb2312"),
    ("big5", "我們今天去台北參觀故宮博物院。".encode("big5"), "big5"),
    ("utf-8", "我们今天去北京。".encode(), "utf-8"),
    ("ascii", b"plain text\n", "ascii"),
]


@pytest.mark.parametrize("name, data, expected", DETECT)
def test_detect(name, data, expected):
    found = duvaline.detect(data)
    assert isinstance(found, duvaline.Detection) and isinstance(found, tuple), name
    encoding, confidence = found
    assert (encoding, found.encoding) == (expected, expected), name
    assert 0 <= confidence <= 1, name


def test_detect_with_a_character_cut_off_at_the_end():
    data = "我们今天去北京参观故宫。".encode("gb2312")[:-1]
    assert duvaline.detect(data, complete=False).encoding == "gb2312"


AUTO = [
    ("gb2312", "我们今天去北京参观故宫和天安门。".encode("gb2312"), "traditional", "gb2312"),
    ("gbk", "朱镕基说，我们今天去北京。".encode("gbk"), "traditional", "gbk"),
    ("big5", "我們今天去台北參觀故宮博物院。".encode("big5"), "simplified", "big5"),
    ("utf-16 with its mark", "我们今天去北京。".encode("utf-16"), "traditional", "utf-16"),
]


@pytest.mark.parametrize("name, data, direction, encoding", AUTO)
def test_convert_auto_reads_the_encoding_found(name, data, direction, encoding):
    for to in ("utf-8", None):
        expected = duvaline.Converter(direction, from_encoding=encoding, to_encoding=to)
        want = expected.feed(data) + expected.finish()
        assert duvaline.convert_auto(data, direction, to_encoding=to) == want, (name, to)


def test_convert_auto_refuses_text_it_does_not_read():
    japanese = "これは日本語のテキストです。".encode("shift_jis")
    with pytest.raises(ValueError, match="detected as shift_jis"):
        duvaline.convert_auto(japanese, to_encoding="utf-8")
    with pytest.raises(ValueError, match="keep"):
        duvaline.convert_auto(b"", missing="keep")
