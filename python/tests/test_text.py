import pickle

import pytest

import duvaline
import samples

PHRASES = [
    # name, simplified, by phrase, by character
    ("hair", "头发", "頭髮", "頭發"),
    ("dry", "干燥", "乾燥", "幹燥"),
    ("empress", "皇后", "皇后", "皇後"),
    ("typhoon", "台风", "颱風", "臺風"),
    ("in a sentence", "他的头发很长。", "他的頭髮很長。", "他的頭發很長。"),
]


@pytest.mark.parametrize("name, simplified, phrase, character", PHRASES)
def test_to_traditional_by_phrase_and_by_character(name, simplified, phrase, character):
    assert duvaline.to_traditional(simplified) == phrase, name
    assert duvaline.to_traditional(simplified, by_character=True) == character, name
    assert duvaline.to_simplified(phrase) == simplified, name


VOCABULARY = [
    # name, function, text, vocabulary, expected
    ("taiwan words", "to_traditional", "软件和鼠标的信息，打印机", "tw", "軟體和滑鼠的資訊，印表機"),
    ("a longer word", "to_traditional", "内存不足", "tw", "記憶體不足"),
    ("hong kong forms", "to_traditional", "台湾的软件", "hk", "台灣的軟件"),
    ("mainland words", "to_simplified", "軟體和滑鼠的資訊，印表機", "cn", "软件和鼠标的信息，打印机"),
    ("a shorter word", "to_simplified", "記憶體不足", "cn", "内存不足"),
    ("none", "to_traditional", "软件", None, "軟件"),
]


@pytest.mark.parametrize("name, function, text, vocabulary, expected", VOCABULARY)
def test_vocabulary_writes_a_regions_words(name, function, text, vocabulary, expected):
    assert getattr(duvaline, function)(text, vocabulary=vocabulary) == expected, name


@pytest.mark.parametrize("function, vocabulary, by_character", [
    ("to_traditional", "cn", False), ("to_simplified", "tw", False), ("to_traditional", "xx", False),
    ("to_traditional", "tw", True),
])
def test_vocabulary_that_does_not_fit_is_refused(function, vocabulary, by_character):
    with pytest.raises(ValueError, match="vocabulary"):
        getattr(duvaline, function)("软件", vocabulary=vocabulary, by_character=by_character)


def test_vocabulary_in_bytes():
    assert duvaline.gb2big("软件内存".encode("gb2312"), vocabulary="tw").decode("big5") == "軟體記憶體"
    assert duvaline.big2gb("軟體記憶體".encode("big5"), vocabulary="cn").decode("gb2312") == "软件内存"


@pytest.mark.parametrize("direction", ["traditional", "simplified"])
def test_by_character_equals_the_command(direction, reference, gb2312_text, big5_text):
    text = gb2312_text if direction == "traditional" else big5_text
    convert = duvaline.to_traditional if direction == "traditional" else duvaline.to_simplified
    expected = reference(direction, text.encode(), utf8=True).decode()
    assert convert(text, by_character=True) == expected


@pytest.mark.parametrize("seed", range(3))
def test_random_text_equals_the_command(seed, reference):
    # Every width CPython keeps a str in: ASCII, Latin-1, the BMP, beyond it;
    # and UTF-8 of every length and of each lead byte's own range (E0, ED).
    pool = samples.GB2312 + samples.BIG5 + ["é", "ÿ", "Ω", "€", "ｱ", "\ufeff", "\u0800", "\u0fff", "한", "\ud7ff",
                                            "😀", "𠀀", "\U0010ffff"]
    text = samples.random_text(seed, 20000 + seed * 3001, pool)
    expected = reference("traditional", text.encode(), utf8=True).decode()
    assert duvaline.to_traditional(text, by_character=True) == expected


IDENTITY = [
    ("empty", ""),
    ("ascii", "plain text\n"),
    ("latin-1", "café, naïve, ÿ"),
    ("bmp", "Ελληνικά, кириллица, ｶﾀｶﾅ"),
    ("astral", "𝄞 😀 \U0010ffff"),
    ("long ascii", "abc " * 5000),
    ("long mixed", "é Ω 😀 " * 3000),
    ("nul", "a\0b"),
]


@pytest.mark.parametrize("name, text", IDENTITY)
def test_text_without_chinese_comes_back_unchanged(name, text):
    assert duvaline.to_traditional(text, by_character=True) == text, name
    assert duvaline.to_simplified(text) == text, name


def test_str_subclasses_are_str():
    class Text(str):
        pass

    assert duvaline.to_traditional(Text("头发")) == "頭髮"


@pytest.mark.parametrize("missing, expected", [("keep", "¨"), ("spaces", "  "), ("mark", "\u25a1")])
def test_missing_says_what_a_character_without_counterpart_becomes(missing, expected):
    # GB2312's diaeresis has no counterpart in the code table.
    assert duvaline.to_traditional("¨", by_character=True, missing=missing) == expected
    assert duvaline.to_traditional("a¨头发", missing=missing) == "a" + expected + "頭髮"


SURROGATES = [
    # name, text, index of the surrogate
    ("at the start", "\ud800abc", 0),
    ("after Chinese", "头发\udc80", 2),
    ("beside astral", "😀\udfff😀", 1),
    ("a pair of lone surrogates", "a\ud83d\ude00", 1),
    ("amid Chinese, past eight units", "头发头发头发头发头\udc80发", 9),
    ("after a long text", "头发 " * 3000 + "\udcff", 9000),
]


@pytest.mark.parametrize("name, text, index", SURROGATES)
def test_a_lone_surrogate_raises_with_its_offset(name, text, index):
    with pytest.raises(duvaline.InvalidInputError) as caught:
        duvaline.to_traditional(text)
    e = caught.value
    assert isinstance(e, ValueError) and isinstance(e, UnicodeDecodeError), name
    assert e.index == index, name
    assert e.offset == len(text[:index].encode()), name
    assert e.object == text.encode("utf-8", "surrogatepass"), name
    assert e.start == e.offset, name
    assert e.output == duvaline.to_traditional(text[:index]), name
    assert f"index {index}" in str(e), name


# Long texts are converted a stretch at a time: texts over several
# stretches, with phrases and characters of every width across their edges.
LONG = [
    ("phrases", "x" + "头发" * 300000),
    ("mixed widths", "é头发Ω😀干燥" * 90000),
    ("ascii", "abc " * 200000),
]


@pytest.mark.parametrize("name, text", LONG, ids=[name for name, _ in LONG])
def test_long_texts_convert_as_one_stream(name, text, reference):
    c = duvaline.Converter(from_encoding="utf-8", to_encoding="utf-8")
    assert duvaline.to_traditional(text) == (c.feed(text.encode()) + c.finish()).decode(), name
    expected = reference("traditional", text.encode(), utf8=True).decode()
    assert duvaline.to_traditional(text, by_character=True) == expected, name


# Past the first of the stretches a long text is converted in, in strs of
# two- and four-byte units.
@pytest.mark.parametrize("before, converted", [("", ""), ("😀", "😀")], ids=["two-byte", "four-byte"])
def test_a_lone_surrogate_far_into_a_long_text(before, converted):
    text = before + "头发" * 300000 + "\udc80" + "头发"
    with pytest.raises(duvaline.InvalidInputError) as caught:
        duvaline.to_traditional(text)
    e = caught.value
    assert (e.index, e.offset, e.output) == (
        len(before) + 600000,
        len(before.encode()) + 1800000,
        converted + "頭髮" * 300000,
    )


def test_the_error_survives_pickling():
    with pytest.raises(duvaline.InvalidInputError) as caught:
        duvaline.to_simplified("頭\udc80")
    e = pickle.loads(pickle.dumps(caught.value))
    assert (e.offset, e.index, e.output, e.object, str(e)) == (
        caught.value.offset,
        caught.value.index,
        "头",
        caught.value.object,
        str(caught.value),
    )


@pytest.mark.parametrize("function", [duvaline.to_traditional, duvaline.to_simplified])
@pytest.mark.parametrize("value", [b"\xe5\xa4\xb4", bytearray(b"x"), None, 1, ["头"]])
def test_anything_but_str_raises_type_error(function, value):
    with pytest.raises(TypeError, match=type(value).__name__):
        function(value)


@pytest.mark.parametrize(
    "kwargs, error",
    [
        ({"missing": "nothing"}, ValueError),
        ({"missing": None}, TypeError),
        ({"by_character": "yes"}, TypeError),
    ],
)
def test_bad_options_raise(kwargs, error):
    with pytest.raises(error):
        duvaline.to_traditional("头发", **kwargs)


# Every option of every call, given a value of the wrong type: TypeError
# naming the option (None is no False, 1 no True, "yes" no flag at all).
CALLS = {
    "to_traditional": lambda **o: duvaline.to_traditional("头发", **o),
    "to_simplified": lambda **o: duvaline.to_simplified("頭髮", **o),
    "gb2big": lambda **o: duvaline.gb2big(b"\xcd\xb7", **o),
    "big2gb": lambda **o: duvaline.big2gb(b"\xc0\x59", **o),
    "detect": lambda **o: duvaline.detect(b"abc", **o),
    "convert_auto": lambda **o: duvaline.convert_auto(b"abc", **o),
    "Converter": lambda **o: duvaline.Converter(**o),
}
OPTIONS = {
    "to_traditional": {"by_character": "flag", "missing": "str"},
    "to_simplified": {"by_character": "flag", "missing": "str"},
    "gb2big": {"by_character": "flag", "missing": "str"},
    "big2gb": {"by_character": "flag", "missing": "str"},
    "detect": {"complete": "flag"},
    "convert_auto": {"direction": "str", "to_encoding": "str or None", "by_character": "flag", "missing": "str"},
    "Converter": {"direction": "str", "from_encoding": "str or None", "to_encoding": "str or None",
                  "by_character": "flag", "missing": "str"},
}
WRONG = {"flag": [None, "yes", 1, 0.0], "str": [None, 1, b"keep"], "str or None": [1, b"gbk"]}


@pytest.mark.parametrize(
    "call, option, value",
    [(call, option, value) for call, options in OPTIONS.items()
     for option, kind in options.items() for value in WRONG[kind]],
)
def test_every_option_checks_its_type(call, option, value):
    with pytest.raises(TypeError, match=option):
        CALLS[call](**{option: value})


def test_lines_convert_as_the_whole_text(gb2312_text):
    # What lets a line-splitting engine (Hadoop streaming, Spark's pipe)
    # run the conversion: no phrase spans a line end.
    text = gb2312_text + "".join(p[1] + "\n" for p in PHRASES)
    by_line = "".join(duvaline.to_traditional(line) for line in text.splitlines(keepends=True))
    assert by_line == duvaline.to_traditional(text)
