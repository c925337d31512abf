#!/usr/bin/env python3
"""Reads sellow's output back with Python's hz codec, an independent reader.

The text is random but fixed by its seed: Chinese characters, ASCII, and
lone tildes on both sides of Chinese characters, at line ends and at the end
of the text.  Every line length that folding can use must read back to the
same text.  With -l, text with tildes anywhere, escapes of its own included,
must read back as well.  Exits 77 (skipped) when the codec is missing.
"""
import random
import subprocess
import sys

try:
    "".encode("hz")
except LookupError:
    sys.exit(77)

# The command that runs sellow: its path, after the emulator in a cross build.
sellow = sys.argv[1:]
rng = random.Random(1843)


def chinese():
    while True:
        pair = bytes([rng.randint(0xB0, 0xF7), rng.randint(0xA1, 0xFE)])
        try:
            return pair.decode("gb2312")
        except UnicodeDecodeError:
            pass


def text(n):
    # A '~' is lone when the character after it opens no escape sequence.
    out = []
    for _ in range(n):
        choice = rng.random()
        if choice < 0.45:
            token = chinese()
        elif choice < 0.65:
            token = "~"
        elif choice < 0.9:
            token = rng.choice("abcxyz0123456789 ,.!?")
        else:
            token = "\n"
        if out and out[-1] == "~" and token[0] in "{}~\n<>":
            token = chinese()
        out.append(token)
    return "".join(out)


def plain_text(n):
    # Any text at all: with -l every '~' is a tilde, whatever follows it.
    return "".join(rng.choice([chinese(), "~", "~~", "~{", "~}", "~\n", "~<", "{", "}", "\n", "a", " "])
                   for _ in range(n))


failures = 0
checked = 0


def check(args, sample):
    global failures, checked
    checked += 1
    encoded = subprocess.run(sellow + args, input=sample.encode("gb2312"),
                             capture_output=True, check=True).stdout
    try:
        decoded = encoded.decode("hz")
    except UnicodeDecodeError as e:
        decoded = "<hz codec refused: %s>" % e
    if decoded != sample:
        failures += 1
        if failures <= 5:
            print("round trip failed with %s:\n  text    %r\n  encoded %r\n  decoded %r"
                  % (args, sample[:120], encoded[:160], decoded[:120]))


samples = [text(rng.randint(0, 400)) for _ in range(200)]
samples += ["~", "a~", "~\u554a", "\u554a~", "~\u554a~", "~" * 1 + "\u554a" * 100]
for args in ([], ["-f"], ["-t"], ["-t7"], ["-t8"], ["-t20"], ["-t77"]):
    for sample in samples:
        check(args, sample)

plain_samples = [plain_text(rng.randint(0, 300)) for _ in range(150)]
plain_samples += ["~~gone~~ end~\nnext\n", "~{\u554a~}", "~" * 7]
for args in (["-l"], ["-l", "-t"], ["-l", "-t7"], ["-l", "-t8"], ["-l", "-t20"], ["-lf", "-t40"]):
    for sample in plain_samples:
        check(args, sample)

print("%d passed, %d failed" % (checked - failures, failures))
sys.exit(1 if failures else 0)
