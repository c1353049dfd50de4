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
