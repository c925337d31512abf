#!/usr/bin/env python3
"""Checks unsellow against Python's hz codec, an independent reader.

Random HZ texts, fixed by their seed, are built byte by byte: ASCII and
control bytes, doubled tildes, soft line breaks, and runs of GB 2312
characters that end with "~}" or with the text.  For every text the codec
accepts, unsellow must write what the codec decodes, encoded as gb2312,
with status 0 and nothing on standard error.  Exits 77 (skipped) when the
codec is missing.

No text here holds "~~" within a run or a byte with bit 7 set: the codec
rejects both, where unsellow reads the first as a tilde and counts the
second as malformed outside a run.  Those are checked by the unit tables
and the process tests.
"""
import random
import subprocess
import sys

try:
    b"".decode("hz")
except LookupError:
    sys.exit(77)

# The command that runs unsellow: its path, after the emulator in a cross
# build.
unsellow = sys.argv[1:]
rng = random.Random(1843)


def gb_pair():
    """A pair of a run that stands for a GB 2312 character."""
    while True:
        pair = bytes([rng.randint(0x21, 0x77), rng.randint(0x21, 0x7E)])
        try:
            bytes([pair[0] | 0x80, pair[1] | 0x80]).decode("gb2312")
            return pair
        except UnicodeDecodeError:
            pass


def ascii_token():
    choice = rng.random()
    if choice < 0.5:
        return bytes([rng.choice(b"abcxyz0123456789 ,.!?{}<>")])
    if choice < 0.65:
        return b"~~"
    if choice < 0.8:
        return b"~\n"
    if choice < 0.9:
        return b"\n"
    return bytes([rng.choice([0, 1, 9, 13, 27, 0x7F])])


def run_of_pairs():
    return b"".join(gb_pair() for _ in range(rng.randint(0, 12)))


def hz_text(tokens):
    out = []
    for _ in range(tokens):
        if rng.random() < 0.25:
            out.append(b"~{" + run_of_pairs() + b"~}")
        else:
            out.append(ascii_token())
    if rng.random() < 0.3:
        out.append(b"~{" + run_of_pairs())
    return b"".join(out)


def random_unicode():
    """Text for the codec's own HZ writer."""
    chars = []
    for _ in range(rng.randint(0, 60)):
        if rng.random() < 0.5:
            chars.append(bytes([b | 0x80 for b in gb_pair()]).decode("gb2312"))
        else:
            chars.append(rng.choice("ab~ \n{}<>"))
    return "".join(chars)


samples = [hz_text(rng.randint(0, 300)) for _ in range(300)]
samples += [random_unicode().encode("hz") for _ in range(100)]
samples += [b"", b"~~", b"~\n", b"~{~}", b"~{", b"~{!!~}~{~}", b"~{!!", b"~~{!!~}"]

accepted = failures = 0
for sample in samples:
    try:
        expected = sample.decode("hz").encode("gb2312")
    except UnicodeError:
        continue
    accepted += 1
    r = subprocess.run(unsellow, input=sample, capture_output=True)
    if r.stdout != expected or r.returncode != 0 or r.stderr:
        failures += 1
        if failures <= 5:
            print("unsellow disagrees with the hz codec:\n  text     %r\n  expected %r\n"
                  "  got      %r\n  status %d, stderr %r"
                  % (sample[:120], expected[:120], r.stdout[:120], r.returncode, r.stderr))

print("%d texts accepted by the codec, %d passed, %d failed"
      % (accepted, accepted - failures, failures))
sys.exit(1 if failures or accepted < len(samples) // 2 else 0)
