from concurrent.futures import ThreadPoolExecutor

import duvaline
import samples


def stream(data, piece):
    c = duvaline.Converter(from_encoding="utf-8", to_encoding="utf-8")
    out = b"".join(c.feed(data[k : k + piece]) for k in range(0, len(data), piece)) + c.finish()
    return out, c.losses


def test_threads_give_the_results_of_one():
    # Inputs long enough that each call lets the interpreter go.
    texts = [samples.random_text(seed, 40000, samples.GB2312 + samples.BIG5) for seed in range(6)]
    jobs = []
    for text in texts:
        gb = text.encode("gb2312", "ignore")
        jobs += [
            (duvaline.to_traditional, text),
            (lambda t: duvaline.to_simplified(t, by_character=True), text),
            (duvaline.gb2big, gb),
            (duvaline.detect, gb),
            (lambda d: stream(d, 5000), text.encode()),
        ]
    expected = [function(argument) for function, argument in jobs]
    with ThreadPoolExecutor(max_workers=8) as pool:
        for round in range(3):
            futures = [pool.submit(function, argument) for function, argument in jobs]
            assert [f.result() for f in futures] == expected, f"round {round}"


def fresh(direction, by_character, text):
    """The text through a Converter of its own: a stream from its start."""
    c = duvaline.Converter(direction, from_encoding="utf-8", to_encoding="utf-8", by_character=by_character,
                           missing="keep")
    try:
        return (c.feed(text.encode("utf-8", "surrogatepass")) + c.finish()).decode()
    except duvaline.InvalidInputError as e:
        return "error", e.offset


def kept(function, text):
    try:
        return function(text)
    except duvaline.InvalidInputError as e:
        return "error", e.offset


def test_each_call_starts_afresh_after_others_with_its_options():
    # The module keeps converters from call to call and thread to thread:
    # each call starts at offset 0, whatever came before with its options;
    # short texts (converted holding the interpreter) and long ones (let
    # go), in strs of one, two and four bytes a character, some ill-formed.
    texts = []
    for seed in range(3):
        for size in (100, 6000):
            text = samples.random_text(seed, size, samples.GB2312 + samples.BIG5)
            texts += [text, "é" + text[:50], text + "😀", "😀" + text + "\udc80", text + "\udc80" + text]
    calls = [
        (duvaline.to_traditional, ("traditional", False)),
        (lambda t: duvaline.to_simplified(t, by_character=True), ("simplified", True)),
    ]
    jobs = [(function, text, options) for function, options in calls for text in texts]
    expected = [fresh(*options, text) for function, text, options in jobs]
    assert [kept(function, text) for function, text, _ in jobs] == expected
    with ThreadPoolExecutor(max_workers=8) as pool:
        for round in range(3):
            futures = [pool.submit(kept, function, text) for function, text, _ in jobs]
            assert [f.result() for f in futures] == expected, f"round {round}"
