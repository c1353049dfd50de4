"""dask_convert.py on a cluster of two worker processes on this machine."""

import errno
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


def open_writer(path, deadline):
    """The FIFO at `path` opened for writing, once a reader has it open."""
    while True:
        try:
            fd = os.open(path, os.O_WRONLY | os.O_NONBLOCK)
            os.set_blocking(fd, True)
            return fd
        except OSError as e:
            if e.errno != errno.ENXIO or time.monotonic() > deadline:
                raise
            time.sleep(0.02)


def write_all(fd, data):
    view = memoryview(data)
    while view:
        view = view[os.write(fd, view):]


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


def test_a_worker_killed_mid_file_leaves_no_partial_output(cluster, tmp_path):
    src, dst = tmp_path / "src", tmp_path / "dst"
    texts = make_tree(src, 20)
    # One input is a pipe, so that the test decides when its worker dies.
    fifo = src / "stream" / "pipe.txt"
    fifo.parent.mkdir()
    os.mkfifo(fifo)
    data = samples.random_text(99, 1_000_000, samples.GB2312 + WORDS).encode()
    half = 3 << 19  # more than the 1 MiB the script reads at a time
    deadline = time.monotonic() + 120

    script = subprocess.Popen(
        [sys.executable, str(SCRIPT), str(src), str(dst), "--to", "traditional",
         "--scheduler", cluster.scheduler_address, "--summary", str(tmp_path / "summary.json")],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        fd = open_writer(fifo, deadline)
        write_all(fd, data[:half])
        partial = lambda: [p for p in (dst / "stream").glob(".pipe.txt.*.part") if p.stat().st_size > 0]
        wait_for(partial, deadline, "the partial output")
        (worker,) = readers_of(fifo)
        os.kill(worker, signal.SIGKILL)
        os.close(fd)
        wait_for(lambda: ended(worker), deadline, "the worker's end")
        assert not (dst / "stream" / "pipe.txt").exists()

        # The engine gives the batch to a worker again, which reads it all.
        fd = open_writer(fifo, deadline)
        write_all(fd, data)
        os.close(fd)
        out, err = script.communicate(timeout=max(1, deadline - time.monotonic()))
    finally:
        script.kill()
        script.wait()

    assert script.returncode == 0, err
    assert (dst / "stream" / "pipe.txt").read_bytes() == duvaline.to_traditional(data.decode()).encode()
    for rel, text in texts.items():
        assert (dst / rel).read_text() == duvaline.to_traditional(text), rel
    assert files_under(dst) == sorted([*texts, "stream/pipe.txt"])
