#!/usr/bin/env python3
"""Checks the benchmark corpus: every mix decodes with Python's codec for its
encoding, is the same for the same seed, and has the make-up it promises."""
import subprocess
import sys

# The command that runs the corpus tool: its path, after the emulator in a
# cross build.
corpus = sys.argv[1:]
size = 1 << 20
failures = 0
passed = 0


def check(what, ok):
    global failures, passed
    if ok:
        passed += 1
    else:
        failures += 1
        print("FAILED:", what)


for mix in ["ascii", "gb", "big5", "alt-gb", "alt-big5", "tilde-gb", "tilde-big5"]:
    data = subprocess.run(corpus + [mix, str(size)], capture_output=True, check=True).stdout
    again = subprocess.run(corpus + [mix, str(size)], capture_output=True, check=True).stdout
    check(mix + ": exact size", len(data) == size)
    check(mix + ": the same bytes each time", data == again)
    other = subprocess.run(corpus + [mix, str(size), "7"], capture_output=True, check=True).stdout
    check(mix + ": another seed, other bytes", data != other)
    codec = "big5" if mix.endswith("big5") else "gb2312"
    try:
        text = data.decode(codec)
    except UnicodeDecodeError as e:
        check("%s: decodes as %s (%s)" % (mix, codec, e), False)
        continue
    check(mix + ": decodes as " + codec, True)
    chinese = sum(1 for c in text if ord(c) > 127) / len(text)
    lines = text.count("\n")
    if mix == "ascii":
        check(mix + ": ASCII only", chinese == 0 and "~" not in text)
    elif mix in ("gb", "big5"):
        check(mix + ": about 80%% double-byte characters (%.2f)" % chinese, 0.75 < chinese < 0.85)
        check(mix + ": a newline every 35 characters or so", 30 < len(text) / lines < 40)
    elif mix.startswith("alt-"):
        body = text[:-8]  # the last bytes may be spaces that fill up the size
        singles = body[0::2]
        doubles = body[1::2]
        check(mix + ": one ASCII byte, one double-byte character",
              all(ord(c) < 128 for c in singles) and all(ord(c) > 127 for c in doubles))
    else:
        for form in ["~ ", "~~", "~{", "~}", "~\n"]:
            check("%s: holds %r" % (mix, form), form in text)
        check(mix + ": '~' before a Chinese character",
              any(ord(text[i + 1]) > 127 for i in range(len(text) - 1) if text[i] == "~"))
        check(mix + ": dense with tildes", text.count("~") > len(text) / 20)

print("%d passed, %d failed" % (passed, failures))
sys.exit(1 if failures else 0)
