#!/usr/bin/env python3
"""The Python package's figures: the bytes API beside the C library's one
call (bench/one_call, through the same shared library) on 1 MiB and
64 MiB; the str codecs beside Python's own hz codec on the same GB text,
both ways, hzp-big5 beside Python's big5 codec alone, decoding to str
beside Python's decoding of the same text from UTF-8, and the worst cases
(replace on pairs with no character, iterdecode in 4 KiB pieces of folded
text at growing sizes) beside clean text in one call, for this build and,
with --before, another build in the same run; a 100 MiB file decoded
through open(..., encoding="hzp") beside its bytes decoded in one call;
and four threads with converters of their own on four files beside one
thread.

Run it with the interpreter the package is built for, from the top of the
source tree after a build:

    /usr/bin/python3 bench/python_bench.py --build build [--before OTHER_BUILD]

The inputs are made by the corpus tool (its "gb" and "big5" mixes) and
kept in --data, a temporary folder unless given; a folder on tmpfs keeps
the disk out of the file figure.  Each figure is the best of --runs."""
import argparse
import codecs
import json
import os
import platform
import subprocess
import sys
import tempfile
import threading
import time

MIB = 1 << 20


def best(runs, function):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        function()
        times.append(time.perf_counter() - start)
    return min(times)


def rate(size, seconds):
    return "%8.1f MB/s" % (size / seconds / 1e6)


def cpu():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "unknown"


def codec_figures(args, corpus):
    """The str codecs' times in seconds, as a dict, for the package on
    sys.path: run in a process of its own for each build compared."""
    import hzp
    runs = args.runs
    times = {}
    with open(corpus("gb", 16), "rb") as f:
        gb = f.read()
    text = gb.decode("gb2312")
    times["gb size"] = len(gb)
    for codec in ("hzp", "hz"):
        encoded = text.encode(codec)
        assert encoded.decode(codec) == text
        times[codec + " encode"] = best(runs, lambda: text.encode(codec))
        times[codec + " decode"] = best(runs, lambda: encoded.decode(codec))
        times[codec + " size"] = len(encoded)
    utf8 = text.encode()
    times["utf-8 decode"] = best(runs, lambda: utf8.decode())
    with open(corpus("big5", 16), "rb") as f:
        big5 = f.read()
    text = big5.decode("big5")
    times["big5 size"] = len(big5)
    encoded = text.encode("hzp-big5")
    assert encoded.decode("hzp-big5") == text
    times["hzp-big5 encode"] = best(runs, lambda: text.encode("hzp-big5"))
    times["hzp-big5 decode"] = best(runs, lambda: encoded.decode("hzp-big5"))
    times["big5 encode"] = best(runs, lambda: text.encode("big5"))
    times["big5 decode"] = best(runs, lambda: big5.decode("big5"))

    # The worst cases, run twice at most: 4 MB of GB pairs in runs of 200
    # with one pair that has no character in each, and 4 MB of nothing but
    # such pairs (only where the build is not the one before, whose time
    # grows with the number of such pairs times 1 MiB).
    worst_runs = max(1, min(runs, 2))
    run = b"~{" + b"VP" * 199 + b")!~}\n"
    sparse = run * ((4 << 20) // len(run))
    assert sparse.decode("hzp", "replace").count("\ufffd") == len(sparse) // len(run)
    times["sparse size"] = len(sparse)
    times["sparse replace"] = best(worst_runs, lambda: sparse.decode("hzp", "replace"))
    if args.pieces_limit > 1 << 20:
        dense = b"~{" + b")!" * (2 << 20) + b"~}"
        assert dense.decode("hzp", "replace") == "\ufffd" * (2 << 20)
        times["dense size"] = len(dense)
        times["dense replace"] = best(worst_runs, lambda: dense.decode("hzp", "replace"))
        times["dense ignore"] = best(worst_runs, lambda: dense.decode("hzp", "ignore"))
        times["dense surrogateescape"] = best(worst_runs, lambda: dense.decode("hzp", "surrogateescape"))
    clean = hzp.encode_gb(gb.replace(b"\n", b" "), fold=True)
    for mib in args.pieces_sizes:
        data = (clean * (1 + (mib << 20) // len(clean)))[:mib << 20]
        data = data[:data.rfind(b"~\n") + 2]
        pieces = [data[i:i + 4096] for i in range(0, len(data), 4096)]
        times["folded %d size" % mib] = len(data)
        times["folded %d one call" % mib] = best(worst_runs, lambda: data.decode("hzp"))
        if mib <= args.pieces_limit:
            times["folded %d pieces" % mib] = best(worst_runs, lambda: "".join(codecs.iterdecode(pieces, "hzp")))
    return times


def codec_tables(builds):
    """Prints the codecs' figures of each build, a column each."""
    names = list(builds)
    print("\nThe str codecs (MB/s of the GB or Big5 text; ratios to Python's own codecs)")
    print("  %-44s %s" % ("", "  ".join("%-22s" % n for n in names)))

    def row(label, size_key, key, against=None):
        cells = []
        for n in names:
            t = builds[n]
            if key not in t:
                cells.append("%-22s" % "not run")
                continue
            cell = rate(t[size_key], t[key]).strip()
            if against:
                cell += " (%.2fx)" % (t[against] / t[key])
            cells.append("%-22s" % cell)
        print("  %-44s %s" % (label, "  ".join(cells)))

    row('str.encode("hzp") / Python hz', "gb size", "hzp encode", "hz encode")
    row('bytes.decode("hzp") / Python hz', "gb size", "hzp decode", "hz decode")
    row('bytes.decode("hzp") / the text from UTF-8', "gb size", "hzp decode", "utf-8 decode")
    row('str.encode("hzp-big5") / Python big5', "big5 size", "hzp-big5 encode", "big5 encode")
    row('bytes.decode("hzp-big5") / Python big5', "big5 size", "hzp-big5 decode", "big5 decode")
    row("Python's hz, encode", "gb size", "hz encode")
    row("Python's hz, decode", "gb size", "hz decode")
    row("Python's big5, encode", "big5 size", "big5 encode")
    row("Python's big5, decode", "big5 size", "big5 decode")
    print("\n  The worst cases (MB/s of the HZP input; times slower than clean text in one call)")
    for n in names:
        t = builds[n]
        t["clean rate"] = t["hzp size"] / t["hzp decode"]
    for kind, handler, label in (("sparse", "replace", "replace, 4 MB, a pair with no character in 200"),
                                 ("dense", "replace", "replace, 4 MB of pairs with no character"),
                                 ("dense", "ignore", "ignore, the same"),
                                 ("dense", "surrogateescape", "surrogateescape, the same")):
        cells = []
        for n in names:
            t = builds[n]
            if kind + " " + handler not in t:
                cells.append("%-22s" % "not run")
                continue
            seconds = t[kind + " " + handler]
            cells.append("%-22s" % ("%s (%.1fx)" % (rate(t[kind + " size"], seconds).strip(),
                                                      seconds / (t[kind + " size"] / t["clean rate"]))))
        print("  %-44s %s" % (label, "  ".join(cells)))
    sizes = sorted({int(k.split()[1]) for t in builds.values() for k in t if k.startswith("folded ")})
    for mib in sizes:
        cells = []
        for n in names:
            t = builds[n]
            key = "folded %d pieces" % mib
            if key not in t:
                cells.append("%-22s" % "not run")
                continue
            cells.append("%-22s" % ("%.2f s (%.1fx)" % (t[key], t[key] / t["folded %d one call" % mib])))
        print("  %-44s %s" % ("iterdecode, 4 KiB pieces, %d MiB folded" % mib, "  ".join(cells)))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build", help="the build folder (default: build)")
    parser.add_argument("--data", help="where the inputs are made and kept")
    parser.add_argument("--runs", type=int, default=5, help="runs of each figure, the best taken")
    parser.add_argument("--big", type=int, default=64, help="the large size in MiB (default 64)")
    parser.add_argument("--file", type=int, default=100, help="the file's size in MiB (default 100)")
    parser.add_argument("--before", help="another build whose codecs are measured in the same run, such as main's")
    parser.add_argument("--pieces", default="4,8,16,32",
                        help="the sizes in MiB of folded text decoded in 4 KiB pieces (default 4,8,16,32)")
    parser.add_argument("--before-pieces", type=int, default=16,
                        help="the largest of those sizes run on the build before, whose time may grow with "
                             "the square of the size (default 16)")
    parser.add_argument("--codec-figures", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("--pieces-limit", type=int, default=1 << 30, help=argparse.SUPPRESS)
    args = parser.parse_args()
    args.pieces_sizes = [int(x) for x in args.pieces.split(",") if x]

    sys.path.insert(0, os.path.join(args.build, "python"))
    import hzp

    data_dir = args.data or tempfile.mkdtemp(prefix="hzp-python-bench-")
    os.makedirs(data_dir, exist_ok=True)

    def corpus(mix, mib, seed=None):
        path = os.path.join(data_dir, "%s-%dM%s" % (mix, mib, "-%d" % seed if seed else ""))
        if not os.path.exists(path):
            command = [os.path.join(args.build, "bench", "corpus"), mix, "%dM" % mib]
            if seed:
                command.append(str(seed))
            with open(path + ".part", "wb") as f:
                subprocess.run(command, stdout=f, check=True)
            os.rename(path + ".part", path)
        return path

    def c_one_call(conversion, path, *way):
        out = subprocess.run([os.path.join(args.build, "bench", "one_call"), str(conversion), path, str(args.runs),
                              *way], stdout=subprocess.PIPE, check=True, text=True).stdout
        return float(out)

    if args.codec_figures:
        figures = codec_figures(args, corpus)
        figures["version"] = hzp.library_version()
        print(json.dumps(figures))
        return

    print("hzp %s from %s, Python %s (%s)" % (hzp.library_version(), os.path.dirname(hzp.__file__),
                                             platform.python_version(), sys.executable))
    print("%s, %d cores, %s %s" % (cpu(), os.cpu_count(), platform.system(), platform.release()))

    # The C call is timed into room kept from one call to the next, and into
    # room allocated for each call, as the bytes API must: the output's
    # fresh pages cost more than the conversion itself.
    print("\nThe bytes API beside the C library's one call, into kept room and into fresh room")
    for mib in (1, args.big):
        gb_path = corpus("gb", mib)
        with open(gb_path, "rb") as f:
            gb = f.read()
        encoded = hzp.encode_gb(gb)
        hzp_path = gb_path + ".hzp"
        with open(hzp_path, "wb") as f:
            f.write(encoded)
        for name, function, conversion, path, data in [
                ("encode_gb", hzp.encode_gb, hzp.GB_TO_HZP, gb_path, gb),
                ("decode_gb", hzp.decode_gb, hzp.HZP_TO_GB, hzp_path, encoded)]:
            python = best(args.runs, lambda: function(data))
            kept = c_one_call(conversion, path)
            fresh = c_one_call(conversion, path, "fresh")
            print("  %-10s %4d MiB  Python %s  C kept %s  fresh %s  Python/C %.2f, %.2f" % (
                name, mib, rate(len(data), python), rate(len(data), kept), rate(len(data), fresh),
                python / kept, python / fresh))

    # Each build's codecs in a process of their own, the corpus made by
    # this build's tool, with the build before (if any) first.
    corpus("gb", 16)
    corpus("big5", 16)
    builds = {}
    for label, build, limit in ([("before", args.before, args.before_pieces)] if args.before else []) + \
            [("this build", args.build, 1 << 30)]:
        command = [sys.executable, os.path.abspath(__file__), "--codec-figures", "--build", build,
                   "--data", data_dir, "--runs", str(args.runs), "--pieces", args.pieces,
                   "--pieces-limit", str(limit)]
        out = subprocess.run(command, stdout=subprocess.PIPE, check=True, text=True).stdout
        builds["%s, %s" % (label, json.loads(out.splitlines()[-1])["version"])] = json.loads(out.splitlines()[-1])
    codec_tables(builds)

    print("\nA %d MiB GB text as HZP, decoded from its file" % args.file)
    path = os.path.join(data_dir, "gb-%dM.hzp" % args.file)
    with open(corpus("gb", args.file), "rb") as f, open(path, "wb") as out:
        out.write(hzp.encode_gb(f.read()))

    def one_call():
        with open(path, "rb") as f:
            f.read().decode("hzp")

    def read_all():
        with open(path, encoding="hzp", newline="") as f:
            f.read()

    def by_lines():
        with open(path, encoding="hzp", newline="") as f:
            for _ in f:
                pass

    def by_blocks():
        with open(path, encoding="hzp", newline="") as f:
            while f.read(1 << 16):
                pass

    size = os.path.getsize(path)
    runs = max(1, args.runs // 2)
    base = best(runs, one_call)
    print("  bytes read, decoded in one call        %s" % rate(size, base))
    for name, function in [("open(...).read()", read_all), ("open(...), line by line", by_lines),
                           ("open(...).read(64 KiB) until the end", by_blocks)]:
        took = best(runs, function)
        print("  %-38s %s  %.2f times the one call" % (name, rate(size, took), took / base))

    # Four threads on four files, each read in pieces of 1 MiB into a
    # buffer of its own and converted by a converter of its own, beside one
    # thread on one file; the same on texts already in memory, without the
    # reading; and the bytes API on four whole texts at once.
    mib = args.big // 2
    print("\nFour threads beside one, %d MiB each" % mib)
    paths = [corpus("gb", mib, seed) for seed in range(1, 5)]
    encoded_paths = []
    for path in paths:
        with open(path, "rb") as f, open(path + ".hzp", "wb") as out:
            out.write(hzp.encode_gb(f.read()))
        encoded_paths.append(path + ".hzp")

    def stream(conversion, path):
        with open(path, "rb", buffering=0) as f, hzp.Converter(conversion) as c:
            piece = bytearray(MIB)
            view = memoryview(piece)
            while True:
                n = f.readinto(piece)
                if not n:
                    break
                c.convert(view[:n])
            c.convert(b"", True)

    def whole(function, path):
        with open(path, "rb") as f:
            data = f.read()
        return lambda: function(data)

    def pieces(conversion, path):
        with open(path, "rb") as f:
            view = memoryview(f.read())

        def job():
            with hzp.Converter(conversion) as c:
                for i in range(0, len(view), MIB):
                    c.convert(view[i:i + MIB])
                c.convert(b"", True)
        return job

    for name, conversion, function, inputs in [("encode_gb", hzp.GB_TO_HZP, hzp.encode_gb, paths),
                                               ("decode_gb", hzp.HZP_TO_GB, hzp.decode_gb, encoded_paths)]:
        size = os.path.getsize(inputs[0])
        for way, jobs in [("files in 1 MiB pieces", [lambda p=p: stream(conversion, p) for p in inputs]),
                          ("texts in 1 MiB pieces", [pieces(conversion, p) for p in inputs]),
                          ("bytes API, whole texts", [whole(function, p) for p in inputs])]:
            one = best(args.runs, jobs[0])

            def four():
                threads = [threading.Thread(target=job) for job in jobs]
                for t in threads:
                    t.start()
                for t in threads:
                    t.join()

            together = best(args.runs, four)
            print("  %-10s %-24s one thread %s, four %s: %.2f times one" % (
                name, way, rate(size, one), rate(4 * size, together), 4 * one / together))


if __name__ == "__main__":
    main()
