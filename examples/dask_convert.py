#!/usr/bin/python3
"""Converts a directory tree of Chinese text on a Dask cluster.

    dask_convert.py SRC DST --to traditional [--scheduler ADDRESS]

Every file under SRC is converted into the same place under DST, by phrase
(--by-character: one character at a time through the code tables), from
and to UTF-8 unless --from-encoding and --to-encoding say otherwise. The
files are spread over the cluster's workers in batches of similar size,
several for each worker; each worker streams its files through duvaline.Converter, so memory stays
flat whatever a file's size.

Each output is written to a temporary file beside it (.NAME.XXXXXXXX.RUN.part)
and renamed over DST/NAME only once it is whole and synced, so DST never
holds a partial file: a worker that dies mid-file leaves a temporary one,
the engine runs the batch again elsewhere, and the temporary files of the
run are removed at its end. A file that can't be read or converted is
reported and the others go on. Only regular files are converted: FIFOs,
devices, sockets and links to them are skipped (reading them could block
forever or never end) and reported.

SIGINT (Ctrl+C) or SIGTERM to the script cancels the run: the batches not
yet done are cancelled, the local cluster is closed, every temporary file
of the run is removed, the summary says what was converted before, and the
exit status is 128 plus the signal's number. On a cluster of one's own
(--scheduler), a batch a worker is running when the run is cancelled goes on
to its end there, each file still written whole or not at all.

The summary (files, bytes, losses, time, what was skipped) goes to standard
output, and with --summary FILE as JSON to FILE. Exit status: 0 when every
file was converted, 1 when some were not, 2 for wrong usage.

Without --scheduler it starts a cluster of --workers processes on this
machine. On a real cluster, start `dask scheduler` on one machine and
`dask worker tcp://HOST:8786` on each of the others (each with the module
duvaline installed and SRC and DST at the same paths, e.g. on a shared file
system), then pass --scheduler tcp://HOST:8786.
"""

import argparse
import json
import os
import signal
import stat
import sys
import tempfile
import time
import uuid

import duvaline

CHUNK = 1 << 20
# A batch is one task: at most this many files or bytes, and small enough
# that each worker gets several, so that none waits while others work.
BATCH_FILES = 64
BATCH_BYTES = 64 << 20
BATCHES_PER_WORKER = 4
LOSS_KINDS = ("no_counterpart", "outside_source", "unencodable")


def not_regular(mode):
    """What a file of `mode` is when it is no regular file, else None."""
    if stat.S_ISREG(mode):
        return None
    for test, kind in ((stat.S_ISFIFO, "a FIFO"), (stat.S_ISCHR, "a character device"),
                       (stat.S_ISBLK, "a block device"), (stat.S_ISSOCK, "a socket"), (stat.S_ISDIR, "a directory")):
        if test(mode):
            return kind
    return "no regular file"


def list_files(src):
    """The relative paths of everything under `src` that is no directory,
    sorted; the directories not listed (unreadable, or links); and what is
    skipped, being no regular file (or a link to none)."""
    files, errors, skipped = [], [], []

    def unlisted(error):
        errors.append({"path": os.path.relpath(error.filename, src), "error": f"cannot list: {error.strerror}"})

    for root, dirs, names in os.walk(src, onerror=unlisted):
        for link in [d for d in dirs if os.path.islink(os.path.join(root, d))]:
            dirs.remove(link)
            path = os.path.relpath(os.path.join(root, link), src)
            errors.append({"path": path, "error": "a link to a directory, not followed"})
        dirs.sort()
        for name in sorted(names):
            path = os.path.join(root, name)
            rel = os.path.relpath(path, src)
            try:
                kind = not_regular(os.stat(path).st_mode)
            except OSError:
                kind = None  # its task reports it
            if kind is None:
                files.append(rel)
            else:
                link = "a link to " if os.path.islink(path) else ""
                skipped.append({"path": rel, "reason": f"{link}{kind}, not a regular file"})
    return files, errors, skipped


def batches(src, files, workers):
    """`files` in batches of at most BATCH_FILES files and BATCH_BYTES bytes,
    and about BATCHES_PER_WORKER for each of the `workers`."""
    sizes = []
    for rel in files:
        try:
            sizes.append(os.stat(os.path.join(src, rel)).st_size)
        except OSError:
            sizes.append(0)  # its task reports it
    limit = max(1, min(BATCH_BYTES, sum(sizes) // max(1, workers * BATCHES_PER_WORKER)))
    batch, size = [], 0
    for rel, n in zip(files, sizes):
        if batch and (len(batch) == BATCH_FILES or size + n > limit):
            yield batch
            batch, size = [], 0
        batch.append(rel)
        size += n
    if batch:
        yield batch


def losses_record(losses):
    out = {}
    for kind in LOSS_KINDS:
        loss = getattr(losses, kind)
        if loss.count:
            out[kind] = {"count": loss.count, "offset": loss.offset, "character": loss.character}
    return out


class Interrupted(Exception):
    """SIGINT or SIGTERM to the driver."""

    def __init__(self, signum):
        super().__init__(signum)
        self.signum = signum


def convert_file(src, dst, rel, options, run):
    """Converts SRC/rel into DST/rel through a temporary file; a record of
    what it did, with the error in words when it could not."""
    record = {"path": rel, "bytes_in": 0, "bytes_out": 0, "losses": {}, "error": None}
    source, target = os.path.join(src, rel), os.path.join(dst, rel)
    temp = None
    doing, path = "read", source
    try:
        # Opened without waiting (a FIFO put in the file's place since it was
        # listed has no writer) and taken only if it is a regular file.
        fd = os.open(source, os.O_RDONLY | os.O_NONBLOCK | os.O_NOCTTY | os.O_CLOEXEC)
        try:
            info = os.fstat(fd)
            kind = not_regular(info.st_mode)
            if kind is not None:
                record["error"] = f"{kind}, not a regular file"
                return record
            os.set_blocking(fd, True)
            f = os.fdopen(fd, "rb")
        except BaseException:
            os.close(fd)
            raise
        with f:
            mode = info.st_mode & 0o777
            doing, path = "write", target
            directory, name = os.path.split(target)
            os.makedirs(directory, exist_ok=True)
            # Cut to 100 bytes, so that a name near the file system's limit
            # leaves room for the rest.
            stem = os.fsdecode(os.fsencode(name)[:100])
            fd, temp = tempfile.mkstemp(dir=directory, prefix=f".{stem}.", suffix=f".{run}.part")
            with os.fdopen(fd, "wb") as out:
                converter = duvaline.Converter(**options)
                while True:
                    doing, path = "read", source
                    chunk = f.read(CHUNK)
                    doing, path = "write", target
                    if not chunk:
                        break
                    record["bytes_in"] += len(chunk)
                    record["bytes_out"] += out.write(converter.feed(chunk))
                record["bytes_out"] += out.write(converter.finish())
                os.fchmod(out.fileno(), mode)
                out.flush()
                os.fsync(out.fileno())
            os.replace(temp, target)
            temp = None
            record["losses"] = losses_record(converter.losses)
    except duvaline.InvalidInputError as e:
        record["error"] = f"ill-formed UTF-8 at byte {e.offset}"
    except OSError as e:
        record["error"] = f"cannot {doing} {path}: {e.strerror}"
    finally:
        if temp is not None:
            try:
                os.unlink(temp)
            except OSError:
                pass
    return record


def convert_batch(src, dst, batch, options, run):
    return [convert_file(src, dst, rel, options, run) for rel in batch]


def remove_temporaries(dst, files, run):
    """Removes what attempts on dead workers left of the run's temporary
    files."""
    for directory in {os.path.dirname(os.path.join(dst, rel)) for rel in files}:
        try:
            names = os.listdir(directory)
        except OSError:
            continue
        for name in names:
            if name.startswith(".") and name.endswith(f".{run}.part"):
                try:
                    os.unlink(os.path.join(directory, name))
                except OSError:
                    pass


def summarize(records, listed, seconds, converting, workers, skipped=(), interrupted=None):
    converted = [r for r in records if r["error"] is None]
    failed = [{"path": r["path"], "error": r["error"]} for r in records if r["error"] is not None]
    summary = {
        "files": listed,
        "converted": len(converted),
        "failed": sorted(failed, key=lambda r: r["path"]),
        "skipped": sorted(skipped, key=lambda r: r["path"]),
        "interrupted": interrupted,  # the signal's name when the run was cancelled
        "bytes_in": sum(r["bytes_in"] for r in converted),
        "bytes_out": sum(r["bytes_out"] for r in converted),
        "losses": {},
        "seconds": round(seconds, 3),  # the whole run
        "converting_seconds": round(converting, 3),  # from the first task given to the last result
        "workers": workers,
    }
    for kind in LOSS_KINDS:
        hit = sorted((r for r in converted if kind in r["losses"]), key=lambda r: r["path"])
        total = {"count": sum(r["losses"][kind]["count"] for r in hit), "files": len(hit)}
        if hit:
            first = hit[0]["losses"][kind]
            total["first"] = {"path": hit[0]["path"], "offset": first["offset"], "character": first["character"]}
        summary["losses"][kind] = total
    return summary


def describe(c):
    if c is None:
        return "no character"
    return f"U+{ord(c):04X}" + (f" {c}" if c.isprintable() and not 0xD800 <= ord(c) <= 0xDFFF else "")


def print_summary(s, out):
    mb = 1 << 20
    rate = s["bytes_in"] / mb / s["converting_seconds"] if s["converting_seconds"] else 0
    print(
        f"{s['files']} files: {s['converted']} converted, {len(s['failed'])} not; "
        f"{s['bytes_in'] / mb:.1f} MB in, {s['bytes_out'] / mb:.1f} MB out; "
        f"{s['seconds']:.2f} s in all, {s['converting_seconds']:.2f} s converting ({rate:.1f} MB/s) "
        f"on {s['workers']} workers",
        file=out,
    )
    for kind, total in s["losses"].items():
        line = f"  {kind.replace('_', ' ')}: {total['count']} in {total['files']} files"
        if "first" in total:
            first = total["first"]
            line += f", first {describe(first['character'])} in {first['path']} at byte {first['offset']}"
        print(line, file=out)
    for f in s["failed"]:
        print(f"  not converted: {f['path']}: {f['error']}", file=out)
    for f in s["skipped"]:
        print(f"  skipped: {f['path']}: {f['reason']}", file=out)
    if s["interrupted"]:
        print(f"  interrupted by {s['interrupted']}: the rest of the run was cancelled and its temporary files removed",
              file=out)


def parse(argv):
    p = argparse.ArgumentParser(description="Converts a directory tree of Chinese text on a Dask cluster.")
    p.add_argument("src", metavar="SRC", help="the tree to convert")
    p.add_argument("dst", metavar="DST", help="where the converted tree goes (made if missing)")
    p.add_argument("--to", required=True, choices=["traditional", "simplified"], help="the characters to convert to")
    p.add_argument("--from-encoding", default="utf-8", help="the input's encoding (`duvaline --list` names them; default utf-8)")
    p.add_argument("--to-encoding", default="utf-8", help="the output's encoding (as --from-encoding; default utf-8)")
    p.add_argument("--by-character", action="store_true", help="one character at a time, without phrases")
    p.add_argument(
        "--missing",
        choices=["default", "spaces", "mark", "keep"],
        help="what a character without counterpart becomes (keep into UTF-8, else default)",
    )
    p.add_argument("--scheduler", metavar="ADDRESS", help="the cluster's scheduler, e.g. tcp://host:8786")
    p.add_argument("--workers", type=int, default=os.cpu_count(), help="without --scheduler: local worker processes")
    p.add_argument("--summary", metavar="FILE", help="also write the summary as JSON to FILE")
    return p.parse_args(argv)


def main(argv=None):
    args = parse(argv)
    src, dst = os.path.realpath(args.src), os.path.realpath(args.dst)
    if not os.path.isdir(src):
        print(f"dask_convert: {args.src} is no directory", file=sys.stderr)
        return 2
    if os.path.commonpath([src, dst]) in (src, dst):
        print("dask_convert: SRC and DST must not be one inside the other", file=sys.stderr)
        return 2
    options = {
        "direction": args.to,
        "from_encoding": args.from_encoding,
        "to_encoding": args.to_encoding,
        "by_character": args.by_character,
        "missing": args.missing or ("keep" if args.to_encoding.lower() in ("utf-8", "utf8") else "default"),
    }
    try:
        duvaline.Converter(**options)
    except ValueError as e:
        print(f"dask_convert: {e}", file=sys.stderr)
        return 2

    from dask import delayed
    from distributed import Client, LocalCluster, as_completed

    start = time.monotonic()
    files, unlisted, skipped = list_files(src)
    run = uuid.uuid4().hex[:12]
    cluster = client = None
    futures, records, converting, workers, interrupted = [], [], 0.0, 0, None
    # SIGINT and SIGTERM end the run. While the cluster starts, the handler
    # raises at once; once it runs, the handler only notes the signal, and the
    # loop below, waiting a moment at a time, stops at its next look (an
    # exception raised inside the engine's own waits can leave it stuck).
    # Cleaning up is not interrupted again.
    noted = []

    def stop(signum, frame):
        if not noted:
            raise Interrupted(signum)
        noted.append(signum)

    for signum in (signal.SIGINT, signal.SIGTERM):
        signal.signal(signum, stop)
    try:
        if args.scheduler:
            client = Client(args.scheduler)
        else:
            cluster = LocalCluster(n_workers=args.workers, threads_per_worker=1, dashboard_address=None)
            client = Client(cluster)
        workers = len(client.scheduler_info()["workers"])
        plan = list(batches(src, files, workers))
        started = time.monotonic()
        futures = client.compute([delayed(convert_batch)(src, dst, b, options, run) for b in plan])
        batch_of = {f.key: b for f, b in zip(futures, plan)}
        shown = 0.0
        noted.append(None)  # from here the handler only notes
        pending = as_completed(futures)
        while not pending.is_empty():
            if len(noted) > 1:
                raise Interrupted(noted[1])
            ready = pending.next_batch(block=False)
            if not ready:
                time.sleep(0.05)
            for future in ready:
                try:
                    records += future.result()
                except Exception as e:  # the engine gave up on the batch, e.g. its workers kept dying
                    records += [
                        {"path": rel, "bytes_in": 0, "bytes_out": 0, "losses": {}, "error": f"not converted: {e!r}"}
                        for rel in batch_of[future.key]
                    ]
            if ready and (time.monotonic() - shown >= 1 or len(records) == len(files)):
                shown = time.monotonic()
                print(f"dask_convert: {len(records)}/{len(files)} files", file=sys.stderr)
        converting = time.monotonic() - started
    except Interrupted as e:
        interrupted = signal.Signals(e.signum).name
        print(f"dask_convert: {interrupted}: cancelling the run", file=sys.stderr)
    finally:
        for signum in (signal.SIGINT, signal.SIGTERM):
            signal.signal(signum, signal.SIG_IGN)
        if interrupted and futures:
            client.cancel(futures, force=True)
        if client is not None:
            client.close()
        if cluster is not None:
            cluster.close()
        # After the cluster, so that no worker of it writes any more.
        remove_temporaries(dst, files, run)

    summary = summarize(records + [{**u, "bytes_in": 0, "bytes_out": 0, "losses": {}} for u in unlisted],
                        len(files) + len(unlisted) + len(skipped), time.monotonic() - start, converting, workers,
                        skipped, interrupted)
    print_summary(summary, sys.stdout)
    if args.summary:
        with open(args.summary, "w") as f:
            json.dump(summary, f, indent=1)
    if interrupted:
        return 128 + signal.Signals[interrupted].value
    return 0 if not summary["failed"] and not summary["skipped"] else 1

if __name__ == "__main__":
    sys.exit(main())
