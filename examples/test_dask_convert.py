"""dask_convert.py on a cluster of two worker processes on this machine."""

import importlib.util
import json
import os
import signal
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import pytest

distributed = pytest.importorskip("distributed")

import duvaline  # noqa: E402

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "python" / "tests"))
import command  # noqa: E402
import samples  # noqa: E402

SCRIPT = Path(__file__).with_name("dask_convert.py")
# Debian's distributed starts Tornado's loop in a way Tornado 6.2 deprecates.
pytestmark = pytest.mark.filterwarnings("ignore:make_current is deprecated:DeprecationWarning")
WORDS = ["头发", "干燥", "皇后", "台风", "一只"]


@pytest.fixture(scope="module")
def cluster():
    with distributed.LocalCluster(
        n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None
    ) as c:
        yield c


def make_tree(root, count, pool=samples.GB2312 + WORDS):
    """`count` UTF-8 files of 0 to a few thousand characters from `pool` in
    nested directories; their texts by relative path."""
    texts = {}
    for k in range(count):
        rel = f"part{k % 5}/{'deep/' * (k % 3)}text{k}.txt"
        texts[rel] = samples.random_text(k, (k * 37) % 3000, pool)
        path = root / rel
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(texts[rel], encoding="utf-8")
    return texts


def run(src, dst, scheduler, *options):
    summary = dst.parent / (dst.name + ".json")
    done = subprocess.run(
        [sys.executable, str(SCRIPT), str(src), str(dst), "--to", "traditional", "--scheduler", scheduler,
         "--summary", str(summary), *options],
        capture_output=True, text=True, timeout=120,
    )
    return done, json.loads(summary.read_text()) if summary.exists() else None


def files_under(root):
    return sorted(str(p.relative_to(root)) for p in root.rglob("*") if not p.is_dir())


def test_a_tree_converts_as_the_command_does(cluster, tmp_path):
    if not command.COMMAND:
        pytest.skip("DUVALINE_COMMAND names no command to compare with")
    src, dst = tmp_path / "src", tmp_path / "dst"
    texts = make_tree(src, 300)
    (src / "part1" / "bad.txt").write_bytes("头发".encode() + b"\xff")
    (src / "part2" / "gone.txt").symlink_to(tmp_path / "nowhere")

    done, summary = run(src, dst, cluster.scheduler_address, "--by-character")

    assert done.returncode == 1, done.stderr
    assert summary["files"] == 302 and summary["converted"] == 300
    assert summary["failed"] == [
        {"path": "part1/bad.txt", "error": "ill-formed UTF-8 at byte 6"},
        {"path": "part2/gone.txt", "error": f"cannot read {src}/part2/gone.txt: No such file or directory"},
    ]
    assert summary["bytes_in"] == sum(len(t.encode()) for t in texts.values())
    assert summary["workers"] == 2
    assert "part1/bad.txt: ill-formed UTF-8 at byte 6" in done.stdout
    # Every output, and nothing else: no temporary files, nothing for the
    # files that failed.
    assert files_under(dst) == sorted(texts)
    with ThreadPoolExecutor(8) as pool:
        expected = dict(zip(texts, pool.map(
            lambda rel: command.run_command("traditional", (src / rel).read_bytes(), utf8=True), texts)))
    for rel in texts:
        assert (dst / rel).read_bytes() == expected[rel], rel


def test_by_phrase_with_losses(cluster, tmp_path):
    src, dst = tmp_path / "src", tmp_path / "dst"
    texts = make_tree(src, 40, WORDS)
    (src / "mark.txt").write_text("头发¨")  # the diaeresis has no counterpart
    # A name near the file system's 255 bytes, with no room for a temporary
    # name made by adding to it.
    long_name = "头发" * 40 + ".txt"
    texts[long_name] = "头发"
    (src / long_name).write_text("头发")

    done, summary = run(src, dst, cluster.scheduler_address, "--missing", "mark")

    assert done.returncode == 0, done.stderr
    for rel, text in texts.items():
        assert (dst / rel).read_text() == duvaline.to_traditional(text, missing="mark"), rel
    assert (dst / "mark.txt").read_text() == "頭髮□"
    assert summary["losses"]["no_counterpart"] == {
        "count": 1, "files": 1, "first": {"path": "mark.txt", "offset": 6, "character": "¨"}}


def test_only_regular_files_are_converted(cluster, tmp_path):
    src, dst = tmp_path / "src", tmp_path / "dst"
    texts = make_tree(src, 10, WORDS)
    os.mkfifo(src / "pipe")
    (src / "zero").symlink_to("/dev/zero")
    (src / "part1" / "to_pipe").symlink_to(src / "pipe")
    (src / "text_link.txt").symlink_to(src / "part0" / "text0.txt")  # a link to a regular file is one
    texts["text_link.txt"] = texts["part0/text0.txt"]

    done, summary = run(src, dst, cluster.scheduler_address)

    assert done.returncode == 1, done.stderr
    assert summary["skipped"] == [
        {"path": "part1/to_pipe", "reason": "a link to a FIFO, not a regular file"},
        {"path": "pipe", "reason": "a FIFO, not a regular file"},
        {"path": "zero", "reason": "a link to a character device, not a regular file"},
    ]
    assert (summary["files"], summary["converted"], summary["failed"]) == (len(texts) + 3, len(texts), [])
    assert "  skipped: zero: a link to a character device, not a regular file" in done.stdout
    assert files_under(dst) == sorted(texts)


def test_a_fifo_in_place_of_a_listed_file_is_not_waited_for(tmp_path):
    # What a worker finds may have changed since the tree was listed.
    script = load_script()
    src, dst = tmp_path / "src", tmp_path / "dst"
    src.mkdir()
    os.mkfifo(src / "was_a_file.txt")
    record = script.convert_file(str(src), str(dst), "was_a_file.txt", {"direction": "traditional"}, "run")
    assert record["error"] == "a FIFO, not a regular file"
    assert not dst.exists() or files_under(dst) == []


def load_script():
    found = importlib.util.spec_from_file_location("dask_convert", SCRIPT)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


# Loaded at the start of every interpreter of a run (the driver and its
# workers) through PYTHONPATH: the first Converter to be fed twice, in
# whichever worker, stops there until the test opens the FIFO GATE for
# writing, so that the test knows a file is half written and which process
# holds it. GATE.armed, renamed by the one that takes it, makes it once only.
GATE_HOOK = """
import os
gate = os.environ.get("DASK_CONVERT_TEST_GATE")
if gate:
    import duvaline
    _Converter = duvaline.Converter

    class Converter:
        def __init__(self, *args, **kwargs):
            self._converter, self._fed = _Converter(*args, **kwargs), 0

        def feed(self, chunk):
            self._fed += 1
            if self._fed == 2:
                try:
                    os.rename(gate + ".armed", gate + ".taken")
                except FileNotFoundError:
                    pass
                else:
                    with open(gate, "rb") as f:
                        f.read()
            return self._converter.feed(chunk)

        def __getattr__(self, name):
            return getattr(self._converter, name)

    duvaline.Converter = Converter
"""


def gated_run(tmp_path, texts_count, *options):
    """The script started on SRC with one file of several chunks, its own
    cluster of two workers, and a gate the first of them to reach that
    file's second chunk stops at; (process, src, dst, gate, the big file's
    text, the other texts)."""
    src, dst = tmp_path / "src", tmp_path / "dst"
    texts = make_tree(src, texts_count)
    big = samples.random_text(99, 1_000_000, samples.GB2312 + WORDS)
    (src / "stream").mkdir()
    (src / "stream" / "big.txt").write_text(big)  # about 3 MB: more than the 1 MiB read at a time
    hook = tmp_path / "hook"
    hook.mkdir()
    (hook / "sitecustomize.py").write_text(GATE_HOOK)
    gate = tmp_path / "gate"
    os.mkfifo(gate)
    Path(str(gate) + ".armed").touch()
    env = dict(os.environ, DASK_CONVERT_TEST_GATE=str(gate),
               PYTHONPATH=os.pathsep.join([str(hook), os.environ.get("PYTHONPATH", "")]))
    script = subprocess.Popen(
        [sys.executable, str(SCRIPT), str(src), str(dst), "--to", "traditional", "--workers", "2",
         "--summary", str(tmp_path / "summary.json"), *options],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
    return script, src, dst, gate, big, texts


def half_written(src, dst, gate, deadline):
    """Waits for the gate to be taken with a partial output written; the
    worker process at the gate, which has the big file open."""
    partial = lambda: [p for p in (dst / "stream").glob(".big.txt.*.part") if p.stat().st_size > 0]
    wait_for(lambda: Path(str(gate) + ".taken").exists() and partial(), deadline, "the partial output")
    (worker,) = readers_of(src / "stream" / "big.txt")
    return worker


def readers_of(path):
    """The processes that have `path` open."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            fds = os.listdir(f"/proc/{pid}/fd")
            if any(os.readlink(f"/proc/{pid}/fd/{fd}") == str(path) for fd in fds):
                found.append(int(pid))
        except OSError:
            pass
    return [pid for pid in found if pid != os.getpid()]


def ended(pid):
    """Whether the process has ended: all its threads but a zombie leader
    are gone, so its files are closed."""
    try:
        if os.listdir(f"/proc/{pid}/task") != [str(pid)]:
            return False
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except FileNotFoundError:
        return True


def wait_for(condition, deadline, what):
    while not condition():
        assert time.monotonic() < deadline, f"gave up waiting for {what}"
        time.sleep(0.02)


def test_a_worker_killed_mid_file_leaves_no_partial_output(tmp_path):
    deadline = time.monotonic() + 120
    script, src, dst, gate, big, texts = gated_run(tmp_path, 20)
    try:
        worker = half_written(src, dst, gate, deadline)
        os.kill(worker, signal.SIGKILL)
        wait_for(lambda: ended(worker), deadline, "the worker's end")
        # The killed worker's half never became big.txt; the engine may have
        # converted it again by now, and then it is whole.
        target = dst / "stream" / "big.txt"
        if target.exists():
            assert target.read_text() == duvaline.to_traditional(big)
        # The engine gives the batch to a worker again, which passes the
        # gate (taken already) and converts it all.
        out, err = script.communicate(timeout=max(1, deadline - time.monotonic()))
    finally:
        script.kill()
        script.wait()

    assert script.returncode == 0, err
    assert (dst / "stream" / "big.txt").read_text() == duvaline.to_traditional(big)
    for rel, text in texts.items():
        assert (dst / rel).read_text() == duvaline.to_traditional(text), rel
    assert files_under(dst) == sorted([*texts, "stream/big.txt"])


@pytest.mark.parametrize("signum", [signal.SIGTERM, signal.SIGINT], ids=["SIGTERM", "SIGINT"])
def test_a_signal_to_the_script_cancels_the_run_and_removes_its_temporaries(tmp_path, signum):
    deadline = time.monotonic() + 120
    script, src, dst, gate, big, texts = gated_run(tmp_path, 20)
    try:
        worker = half_written(src, dst, gate, deadline)
        script.send_signal(signum)
        out, err = script.communicate(timeout=max(1, deadline - time.monotonic()))
        # The cluster is gone with the script, the worker at the gate too.
        wait_for(lambda: ended(worker), deadline, "the worker's end")
    finally:
        script.kill()
        script.wait()

    assert script.returncode == 128 + signum, err
    assert not [p for p in dst.rglob("*.part")], sorted(str(p) for p in dst.rglob("*"))
    assert not (dst / "stream" / "big.txt").exists()
    summary = json.loads((tmp_path / "summary.json").read_text())
    assert summary["interrupted"] == signal.Signals(signum).name
    assert f"interrupted by {signal.Signals(signum).name}" in out
    # What was converted before is whole.
    for rel in files_under(dst):
        assert (dst / rel).read_text() == duvaline.to_traditional(texts[rel]), rel
