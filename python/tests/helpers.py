"""What the tests share: a readable comparison of byte strings, random text
fixed by its seed, and the built programs."""
import os
import random
import subprocess


def shown(data):
    """Bytes as the tables write them: printable ASCII as itself, \\n, and \\xHH."""
    out = []
    for b in data:
        if b == 0x0A:
            out.append("\\n")
        elif 0x20 <= b < 0x7F and b != 0x5C:
            out.append(chr(b))
        else:
            out.append("\\x%02X" % b)
    return "'" + "".join(out) + "'"


def assert_bytes(got, want, what=""):
    """Fails with both sides shown, and a hex window around the first difference."""
    if got == want:
        return
    at = next((i for i, (a, b) in enumerate(zip(got, want)) if a != b), min(len(got), len(want)))
    lo = max(0, at - 8)
    raise AssertionError("%s\n got  %s\n want %s\n first difference at byte %d:\n got  %s\n want %s" % (
        what, shown(got[:200]), shown(want[:200]), at, got[lo:at + 8].hex(" "), want[lo:at + 8].hex(" ")))


def chinese_gb(rng):
    """A random character of GB2312."""
    while True:
        pair = bytes([rng.randint(0xB0, 0xF7), rng.randint(0xA1, 0xFE)])
        try:
            return pair.decode("gb2312")
        except UnicodeDecodeError:
            pass


def chinese_big5(rng):
    """A random character of Big5, of either plane."""
    while True:
        trail = rng.choice([rng.randint(0x40, 0x7E), rng.randint(0xA1, 0xFE)])
        pair = bytes([rng.randint(0xA4, 0xF9), trail])
        try:
            return pair.decode("big5")
        except UnicodeDecodeError:
            pass


def random_text(rng, n, chinese=chinese_gb):
    """Chinese characters, ASCII, newlines and tildes."""
    choices = []
    for _ in range(n):
        r = rng.random()
        if r < 0.5:
            choices.append(chinese(rng))
        elif r < 0.8:
            choices.append(chr(rng.randint(0x20, 0x7E)))
        elif r < 0.9:
            choices.append("~")
        else:
            choices.append("\n")
    return "".join(choices)


def random_bytes(rng, n):
    """Bytes that hit every rule of a reader: escapes, runs, 8-bit bytes, newlines."""
    pieces = [b"~", b"{", b"}", b"<", b">", b"\n", b"\r", b"~{", b"~}", b"~>", b"~<", b"~~", b"~\n"]
    out = bytearray()
    while len(out) < n:
        r = rng.random()
        if r < 0.3:
            out += rng.choice(pieces)
        elif r < 0.8:
            out.append(rng.randint(0x21, 0x7E))
        else:
            out.append(rng.randint(0, 0xFF))
    return bytes(out)


def cuts(rng, data, one_byte=False):
    """data cut at random places; with one_byte, a piece at a time of one."""
    if one_byte:
        return [data[i:i + 1] for i in range(len(data))]
    pieces, i = [], 0
    while i < len(data):
        step = rng.choice([1, 1, 2, 3, 7, 64, 1000])
        pieces.append(data[i:i + step])
        i += step
    return pieces


def program(name):
    return os.path.join(os.environ["HZP_PROGRAMS"], name)


def run_program(name, data, *options):
    """What a built program writes for data, and its exit status."""
    done = subprocess.run([program(name), *options], input=data, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          check=False)
    return done.stdout, done.returncode, done.stderr.decode()


def sample(name):
    with open(os.path.join(os.environ["HZP_EXAMPLES"], name), "rb") as f:
        return f.read()


RNG = random.Random
