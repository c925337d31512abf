#!/usr/bin/env python3
"""hzp.dask.read_text on worker processes beside one process decoding the
whole file, and beside plain dask.bag.read_text where that is right.

The file is --size MiB of HZP text (256 by default) that the package's
encoder writes from the corpus tool's GB mix: every run closed before each
newline, so that plain dask.bag.read_text(..., encoding="hzp") gives its
lines too.  A second file holds the same text with each run that a soft
line break closes and opens again ("~}~" newline "~{", as folding writes
it) going on across the break, as other writers of HZ leave it: there the
plain reader is wrong, and only hzp.dask.read_text is timed.

Each figure is the best of --runs: the seconds from the file's bytes to
the number of its lines and characters, which every way must agree on;
on the bags each partition counts its own, so that the lines themselves
are not sent back to this process.  The
cluster is a distributed.LocalCluster of --workers processes of one
thread each on loopback, started once; its workers import hzp at their
start (preload), which plain dask.bag.read_text needs for the codec.

    python bench/dask_bench.py --build build --data /dev/shm/hzp-dask

needs an hzp with the Dask extra (pip install .[dask]) and a build's
corpus tool (cmake --build build --target corpus)."""
import argparse
import os
import subprocess
import sys
import tempfile
import time

import dask
import dask.bag as db
import distributed

import hzp
import hzp.dask

MIB = 1 << 20


def best(runs, function):
    """The least of runs timings of function, and its last result."""
    times, result = [], None
    for _ in range(runs):
        start = time.perf_counter()
        result = function()
        times.append(time.perf_counter() - start)
    return min(times), result


def make_inputs(corpus, folder, size):
    """The encoder's HZP text of size bytes, cut after its last newline,
    and the same text folded at 76 with its runs joined across the soft
    breaks."""
    plain = os.path.join(folder, "plain-%d.hzp" % size)
    soft = os.path.join(folder, "soft-%d.hzp" % size)
    if not (os.path.exists(plain) and os.path.exists(soft)):
        gb = subprocess.run([corpus, "gb", str(size * 5 // 6)], stdout=subprocess.PIPE, check=True).stdout
        data = hzp.encode_gb(gb)
        with open(plain, "wb") as f:
            f.write(data[:data.rindex(b"\n", 0, size) + 1])
        folded = hzp.encode_gb(gb, fold=76).replace(b"~}~\n~{", b"~\n")
        with open(soft, "wb") as f:
            f.write(folded[:folded.rindex(b"\n", 0, size) + 1])
    return plain, soft


def whole(path):
    """One process: the file read and decoded at once, and split in lines."""
    with open(path, "rb") as f:
        lines = f.read().decode("hzp").splitlines(keepends=True)
    return len(lines), sum(map(len, lines))


def summary(lines):
    """A partition's lines and their characters: the least that a reader of
    the bag does with each line, so that the figure is the reading's."""
    return [(len(lines), sum(map(len, lines)))]


def on_bag(bag):
    parts = bag.map_partitions(summary).compute()
    return sum(n for n, _ in parts), sum(c for _, c in parts)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build", help="the build folder with bench/corpus (default: build)")
    parser.add_argument("--data", help="where the inputs are made and kept (default: a temporary folder)")
    parser.add_argument("--size", type=int, default=256, help="the file's size in MiB (default 256)")
    parser.add_argument("--workers", type=int, default=3, help="worker processes (default 3)")
    parser.add_argument("--blocksizes", default="8MiB,32MiB", help="the block sizes to time (default 8MiB,32MiB)")
    parser.add_argument("--runs", type=int, default=3, help="runs of each figure, the best taken")
    args = parser.parse_args()

    corpus = os.path.join(args.build, "bench", "corpus")
    folder = args.data or tempfile.mkdtemp(prefix="hzp-dask-")
    os.makedirs(folder, exist_ok=True)
    plain, soft = make_inputs(corpus, folder, args.size * MIB)
    print("hzp %s, dask %s, distributed %s, Python %s, %d CPUs" % (
        hzp.library_version(), dask.__version__, distributed.__version__,
        sys.version.split()[0], os.cpu_count()))
    with distributed.LocalCluster(processes=True, n_workers=args.workers, threads_per_worker=1,
                                  host="127.0.0.1", dashboard_address=None, preload=["hzp"]) as cluster, \
            distributed.Client(cluster):
        for name, path in [("encoder's text", plain), ("runs across soft breaks", soft)]:
            size = os.path.getsize(path)
            seconds, want = best(args.runs, lambda: whole(path))
            print("\n%s, %.1f MiB, %d lines" % (name, size / MIB, want[0]))
            print("  %-44s %6.2f s %7.1f MB/s" % ("one process, whole file", seconds, size / seconds / 1e6))
            for blocksize in args.blocksizes.split(","):
                ways = [("hzp.dask.read_text", hzp.dask.read_text)]
                if path == plain:
                    ways.append(("dask.bag.read_text", db.read_text))
                for label, read in ways:
                    t, got = best(args.runs, lambda: on_bag(read(path, encoding="hzp", blocksize=blocksize)))
                    verdict = "" if got == want else "  (other lines: %r, not %r)" % (got, want)
                    print("  %-44s %6.2f s %7.1f MB/s  x%.2f%s" % (
                        "%s, %d workers, %s" % (label, args.workers, blocksize), t, size / t / 1e6, seconds / t,
                        verdict))


if __name__ == "__main__":
    main()
