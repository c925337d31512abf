#!/usr/bin/env python3
"""The whole-process benchmark: every program and peer on the same input file,
output to a regular file, side by side in one run.

    bench/run.py [--build DIR] [--size 128M] [--runs 7] [--memory 64M,1G]
                 [--data DIR] [--sink DIR] [--mixes gb,big5,...] [--no-peers]
                 [--baseline DIR] [--kernels sse2,avx512,...]
                 [--threads 1,default,...] [--taskset CPUS] [--emulator WORD]...

Each encoder runs plain, with -t at the default length, at 40 and at 7,
the shortest, and with -f and -l.  Each round runs every command of a mix
once, in turn, so that a noisy machine
slows them alike; the report gives the median of the rounds as a ratio to the
median of `cat` on the same file in the same run, and as a ratio to the
median of its floor: bench/floor, a filter that does no work, reads the
input a MiB at a time and writes for each MiB as many bytes as the program
writes for it.  `cat` copies file to file inside the kernel, and is no floor
for a filter that must read into memory and write from it.  The CPU time
(user and system, of all threads) is given as well, as a ratio to that of
the same command with HZP_THREADS=1 where --threads has 1.

The output goes to a file in --sink (by default the --data folder); a folder
on tmpfs, such as /dev/shm, leaves out the disk's writeback, which spreads
whole-program figures.  Peak memory comes from
/usr/bin/time -v (or the kernel's rusage where it is missing) at each size of
--memory.  The input files are made by the corpus tool and kept in --data.

With --emulator, once for each word of its command, the built programs run
through an emulator, as those of a cross build must.

With --kernels, the programs run once with each kernel named, forced by
HZP_KERNEL and labelled "[kernel]", those of --baseline too; without it,
with the one they choose.

With --threads, the programs run once with each number of worker threads
named, forced by HZP_THREADS (1 is the serial pass; "default" leaves it
unset) and labelled "[t=N]".  With --taskset, every command runs on those
CPUs alone, by taskset -c.

With --baseline, the programs of another build folder (an older version, or
one built with other flags) run in the same rounds, labelled "(baseline)", so
that a change is measured against what it changes in one run.  Each build's
programs load the library of their own folder, even where their run path
names another (a copied folder).

The mixes gb-hzp and big5-hzp are the GB and Big5 mixes as sellow and varnock
write them; on them the readers, unsellow and unvarnock, are timed next to
`cat` on the same encoded file, and with -u, which writes UTF-8.  The mixes
gb-utf8 and big5-utf8 are the GB and Big5 mixes in UTF-8, made by iconv; on
them sellow -u and varnock -u are timed.  The peers of -u are the pipes of
the byte conversion and iconv, and uconv where it is there.
"""
import argparse
import re
import os
import shutil
import statistics
import subprocess
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
MIXES = ["ascii", "gb", "big5", "alt-gb", "alt-big5", "tilde-gb", "tilde-big5", "gb-hzp", "big5-hzp",
         "gb-utf8", "big5-utf8"]
# The encoded mixes: each is made from a mix by an encoder and read by a reader.
PROGRAMS = ("sellow", "varnock", "unsellow", "unvarnock")
ENCODED = {"gb-hzp": ("gb", "sellow", "unsellow"), "big5-hzp": ("big5", "varnock", "unvarnock")}
# The mixes in UTF-8: each is made from a mix by iconv, from its encoding.
UTF8 = {"gb-utf8": ("gb", "GB2312"), "big5-utf8": ("big5", "BIG5")}


def size_of(text):
    units = {"K": 1 << 10, "M": 1 << 20, "G": 1 << 30}
    return int(text[:-1]) * units[text[-1]] if text[-1] in units else int(text)


def built(args, build, *path):
    """The command that runs a built program, behind the emulator if any."""
    return args.emulator + [os.path.join(build, *path)]


def make_input(args, mix, size):
    """The input of a mix at a size (before encoding, for an encoded mix)."""
    if mix in UTF8:
        source, charset = UTF8[mix]
        plain = make_input(args, source, size)
        path = os.path.join(args.data, "%s-%d" % (mix, size))
        if not os.path.exists(path) or os.path.getmtime(path) < os.path.getmtime(plain):
            with open(plain, "rb") as stdin, open(path + ".tmp", "wb") as out:
                subprocess.run(["iconv", "-f", charset, "-t", "UTF-8"], stdin=stdin, stdout=out, check=True)
            os.replace(path + ".tmp", path)
        return path
    if mix in ENCODED:
        source, encoder, _ = ENCODED[mix]
        plain = make_input(args, source, size)
        path = os.path.join(args.data, "%s-%d" % (mix, size))
        if not os.path.exists(path) or os.path.getmtime(path) < os.path.getmtime(plain):
            with open(plain, "rb") as stdin, open(path + ".tmp", "wb") as out:
                subprocess.run(built(args, args.build, encoder), stdin=stdin, stdout=out, check=True)
            os.replace(path + ".tmp", path)
        return path
    path = os.path.join(args.data, "%s-%d" % (mix, size))
    if not os.path.exists(path) or os.path.getsize(path) != size:
        with open(path + ".tmp", "wb") as out:
            subprocess.run(built(args, args.build, "bench", "corpus") + [mix, str(size)],
                           stdout=out, check=True)
        os.replace(path + ".tmp", path)
    return path


# The environment of the commands that need one, by label.
environments = {}


def program_commands(args, build, mix, suffix="", kernel=None, threads=None):
    """The program's commands for one mix in one build: (label, argv), once
    with each kernel of --kernels and each thread count of --threads."""
    # A baseline runs with the same kernels, so that each kernel is measured
    # against itself.
    if args.kernels and kernel is None:
        cmds = []
        for each in args.kernels:
            cmds += program_commands(args, build, mix, suffix + " [%s]" % each, each)
        return cmds
    if args.threads and threads is None:
        cmds = []
        for each in args.threads:
            cmds += program_commands(args, build, mix, suffix + " [t=%s]" % each, kernel, each)
        return cmds
    # The programs load the library of their own folder: the one that their
    # run path names may be another build's, as in a copied folder.
    env = dict(os.environ, LD_LIBRARY_PATH=build)
    env.pop("HZP_THREADS", None)
    if kernel:
        env["HZP_KERNEL"] = kernel
    if threads and threads != "default":
        env["HZP_THREADS"] = threads
    if mix in ENCODED:
        reader = ENCODED[mix][2]
        command = built(args, build, reader)
        cmds = [(reader + suffix, command), (reader + " -f" + suffix, command + ["-f"])]
        if unicode_programs(command, env):
            cmds.append((reader + " -u" + suffix, command + ["-u"]))
    elif mix in UTF8:
        program = program_of(mix)
        command = built(args, build, program)
        cmds = []
        if unicode_programs(command, env):
            cmds = [(program + " -u" + suffix, command + ["-u"]), (program + " -u -t" + suffix, command + ["-u", "-t"])]
    else:
        program = "varnock" if mix.endswith("big5") else "sellow"
        command = built(args, build, program)
        # Folding at the default length, at a short one, and at the shortest,
        # where nearly every character starts a line.
        cmds = [(program + suffix, command),
                (program + " -t" + suffix, command + ["-t"]),
                (program + " -t40" + suffix, command + ["-t40"]),
                (program + " -t7" + suffix, command + ["-t7"]),
                (program + " -f" + suffix, command + ["-f"])]
        # A build from before -l was made has no such option.
        probe = subprocess.run(command + ["-l"], stdin=subprocess.DEVNULL, capture_output=True, env=env)
        if probe.returncode == 0:
            cmds.append((program + " -l" + suffix, command + ["-l"]))
    for label, _ in cmds:
        environments[label] = env
    return cmds


def unicode_programs(command, env):
    """Whether a build's programs take -u, which came after the others."""
    probe = subprocess.run(command + ["-u"], stdin=subprocess.DEVNULL, capture_output=True, env=env)
    return probe.returncode == 0


def program_of(mix):
    if mix in ENCODED:
        return ENCODED[mix][2]
    return "varnock" if mix.endswith("big5") or mix == "big5-utf8" else "sellow"


def floor_label(label):
    """The floor of a program's command: the program's options that change
    its output, without those that change only its speed or timing."""
    words = re.sub(r" [\[(].*", "", label).split()
    return " ".join(["floor"] + [w for w in words[1:] if w != "-f"])


def floor_commands(args, mix, source, cmds):
    """A floor for each set of options among `cmds`, with the output sizes
    of the program on `source` worked out beforehand."""
    floors = []
    for label, _ in cmds:
        floor = floor_label(label)
        if label.split()[0] not in PROGRAMS or floor in [f for f, _ in floors]:
            continue
        options = floor.split()[1:]
        sizes = "%s.sizes%s" % (source, "".join(options))
        if not os.path.exists(sizes) or os.path.getmtime(sizes) < os.path.getmtime(source):
            with open(source, "rb") as stdin, open(sizes + ".tmp", "w") as out:
                subprocess.run(built(args, args.build, "bench", "floor") + ["sizes", program_of(mix)] + options,
                               stdin=stdin, stdout=out, check=True)
            os.replace(sizes + ".tmp", sizes)
        floors.append((floor, built(args, args.build, "bench", "floor") + [sizes]))
    return floors


def commands(args, mix, source):
    """The commands for one mix: (label, argv)."""
    cmds = program_commands(args, args.build, mix)
    cmds = [("cat", ["cat"])] + floor_commands(args, mix, source, cmds) + cmds
    if args.baseline:
        cmds += program_commands(args, args.baseline, mix, " (baseline)")
    if mix == "gb" and args.peers:
        cmds.append(("python hz", [sys.executable, os.path.join(here, "python_hz.py")]))
        if shutil.which("uconv"):
            cmds.append(("uconv", ["uconv", "-f", "gb2312", "-t", "HZ"]))
    # The two-step pipes that -u makes one pass of, and uconv's one pass.
    # The byte programs run with the kernel and threads they choose.
    if args.peers and mix in UTF8:
        charset = UTF8[mix][1]
        program = built(args, args.build, program_of(mix))
        cmds.append(("pipe: iconv, then %s" % program_of(mix),
                     ["sh", "-c", 'iconv -f UTF-8 -t %s | "$@"' % charset, "sh"] + program))
        if mix == "gb-utf8" and shutil.which("uconv"):
            cmds.append(("uconv -t HZ", ["uconv", "-f", "utf-8", "-t", "HZ"]))
    if args.peers and mix in ENCODED:
        charset = "GB2312" if mix == "gb-hzp" else "BIG5"
        program = built(args, args.build, program_of(mix))
        cmds.append(("pipe: %s, then iconv" % program_of(mix),
                     ["sh", "-c", '"$@" | iconv -f %s -t UTF-8' % charset, "sh"] + program))
        if mix == "gb-hzp" and shutil.which("uconv"):
            cmds.append(("uconv -f HZ", ["uconv", "-f", "HZ", "-t", "utf-8"]))
    return cmds


def timed(argv, source, sink, env=None):
    """The wall time and the CPU time of one run."""
    with open(source, "rb") as stdin, open(sink, "wb") as stdout:
        start = time.perf_counter()
        proc = subprocess.Popen(argv, stdin=stdin, stdout=stdout, env=env)
        _, status, usage = os.wait4(proc.pid, 0)
        elapsed = time.perf_counter() - start
        proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != 0:
        sys.exit("%s failed with status %d" % (" ".join(argv), proc.returncode))
    return elapsed, usage.ru_utime + usage.ru_stime


def peak_kib(argv, source, sink, env=None):
    with open(source, "rb") as stdin, open(sink, "wb") as stdout:
        if os.path.exists("/usr/bin/time"):
            r = subprocess.run(["/usr/bin/time", "-v"] + argv, stdin=stdin, stdout=stdout,
                               stderr=subprocess.PIPE, text=True, check=True, env=env)
            for line in r.stderr.splitlines():
                if "Maximum resident set size" in line:
                    return int(line.split(":")[1])
        proc = subprocess.Popen(argv, stdin=stdin, stdout=stdout, env=env)
        return os.wait4(proc.pid, 0)[2].ru_maxrss


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--build", default=os.path.join(here, "..", "build"))
    ap.add_argument("--size", default="128M")
    ap.add_argument("--runs", type=int, default=7)
    ap.add_argument("--memory", default="64M,1G", help="input sizes for peak memory, or ''")
    ap.add_argument("--data", default=None, help="where the input files are kept")
    ap.add_argument("--mixes", default=",".join(MIXES))
    ap.add_argument("--no-peers", dest="peers", action="store_false")
    ap.add_argument("--baseline", default=None, help="another build folder to time in the same rounds")
    ap.add_argument("--emulator", action="append", default=[], help="a word of the command that runs the built programs")
    ap.add_argument("--kernels", default="", help="kernels to time each program with, by HZP_KERNEL")
    ap.add_argument("--threads", default="", help="worker threads to time each program with, by HZP_THREADS")
    ap.add_argument("--sink", default=None, help="the folder of the output file, such as /dev/shm")
    ap.add_argument("--taskset", default=None, help="the CPUs to run every command on, for taskset -c")
    args = ap.parse_args()
    args.build = os.path.abspath(args.build)
    args.baseline = args.baseline and os.path.abspath(args.baseline)
    args.kernels = [k for k in args.kernels.split(",") if k]
    args.threads = [t for t in args.threads.split(",") if t]
    args.data = os.path.abspath(args.data or os.path.join(args.build, "bench-data"))
    os.makedirs(args.data, exist_ok=True)
    sink = os.path.join(args.sink or args.data, "hzp-bench-output")
    size = size_of(args.size)
    mixes = [m for m in args.mixes.split(",") if m]

    print("input %s per mix, %d rounds, medians as a ratio to cat and to the floor on the same file, "
          "output in %s%s" % (args.size, args.runs, os.path.dirname(sink),
                              ", on CPUs %s" % args.taskset if args.taskset else ""))
    print()
    print("| mix | command | ratio to cat | ratio to floor | vs. plain | CPU time | CPU vs. t=1 | output/input |")
    print("| --- | --- | ---: | ---: | ---: | ---: | ---: | ---: |")
    results = {}
    for mix in mixes:
        source = make_input(args, mix, size)
        cmds = commands(args, mix, source)
        if args.taskset:
            cmds = [(label, ["taskset", "-c", args.taskset] + argv) for label, argv in cmds]
        times = {label: [] for label, _ in cmds}
        cpu = {label: [] for label, _ in cmds}
        for _ in range(args.runs):
            for label, argv in cmds:
                wall, used = timed(argv, source, sink, environments.get(label))
                times[label].append(wall)
                cpu[label].append(used)
        outsize = {}
        for label, argv in cmds:
            timed(argv, source, sink, environments.get(label))
            outsize[label] = os.path.getsize(sink) / os.path.getsize(source)
        median = {label: statistics.median(t) for label, t in times.items()}
        cpu = {label: statistics.median(t) for label, t in cpu.items()}
        # Each program's command against the same program's plain command,
        # of the same build and kernel.
        plain_of = {label: re.sub(r" -[a-z]+[0-9]*\b", "", label) for label, _ in cmds
                    if label.split()[0] in PROGRAMS and re.sub(r" -[a-z]+[0-9]*\b", "", label) in median}
        for label, _ in cmds:
            ratio = median[label] / median["cat"]
            results[(mix, label)] = ratio
            plain = plain_of.get(label)
            versus = "%.2f" % (median[label] / median[plain]) if plain else ""
            floor = floor_label(label)
            to_floor = "%.2f" % (median[label] / median[floor]) if label.split()[0] in PROGRAMS else ""
            serial = re.sub(r"\[t=[^]]*\]", "[t=1]", label)
            cpu_versus = "%.2f" % (cpu[label] / cpu[serial]) if serial != label and serial in cpu else ""
            print("| %s | %s | %.2f | %s | %s | %.3f s | %s | %.2f |" % (mix, label, ratio, to_floor, versus,
                                                                       cpu[label], cpu_versus, outsize[label]))
        sys.stdout.flush()

    memory = [m for m in args.memory.split(",") if m]
    if memory:
        print()
        print("| program | input | peak memory (KiB), default threads | HZP_THREADS=1 |")
        print("| --- | --- | ---: | ---: |")
        # The worst case for the size of the output is an encoder on text of
        # lead bytes alone, which writes about three bytes for each.
        programs = (("gb", "sellow", [[], ["-t"], ["-t7"], ["-f"]]), ("big5", "varnock", [[], ["-t"], ["-f"]]),
                    ("alt-gb", "sellow", [[], ["-t7"]]), ("tilde-gb", "sellow", [[]]),
                    ("gb-hzp", "unsellow", [[], ["-f"]]), ("big5-hzp", "unvarnock", [[], ["-f"]]))
        large = set()
        default = dict(os.environ)
        default.pop("HZP_THREADS", None)
        serial = dict(default, HZP_THREADS="1")
        for mix, program, settings in programs:
            for m in memory:
                source = make_input(args, mix, size_of(m))
                for opts in settings:
                    command = built(args, args.build, program) + opts
                    kib = peak_kib(command, source, sink, default)
                    serial_kib = peak_kib(command, source, sink, serial)
                    print("| %s | %s %s | %d | %d |" % (" ".join([program] + opts), mix, m, kib, serial_kib))
                if size_of(m) >= 1 << 30:
                    large.add(source)
        for path in large:
            os.remove(path)  # files this large are not kept
        sys.stdout.flush()
    os.remove(sink)


if __name__ == "__main__":
    main()
