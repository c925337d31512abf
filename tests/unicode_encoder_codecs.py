#!/usr/bin/env python3
"""Holds the encoders from Unicode to Python's gb2312 and big5 codecs.

Every character that a codec encodes to a pair, in a text with ASCII
between them, is converted by the library (through ctypes, as UTF-8 and as
code units of 1, 2 and 4 bytes where they hold it), and the HZP text must
be that of the codec's bytes by the rule of the format: a run of pairs
opened by "~{" (GB, bit 7 cleared) or by the plane's "~>" or "~<" (Big5,
each pair's place among its plane's 157 pairs a lead byte laid over the
94 by 94 grid), closed by "~}" before ASCII and at the end.  Characters
that the codec cannot encode must come out as their UTF-8 bytes, each
counted.  The argument is the path of the shared library.
"""
import ctypes
import sys


class Options(ctypes.Structure):
    _fields_ = [
        ("size", ctypes.c_size_t),
        ("fold", ctypes.c_int),
        ("max_line_length", ctypes.c_long),
        ("literal_tildes", ctypes.c_int),
        ("kernel", ctypes.c_char_p),
        ("stop_at_problems", ctypes.c_int),
        ("unit_size", ctypes.c_int),
    ]


class Report(ctypes.Structure):
    _fields_ = [("count", ctypes.c_longlong), ("first", ctypes.c_longlong)]


lib = ctypes.CDLL(sys.argv[1])
lib.hzp_max_output.restype = ctypes.c_size_t
lib.hzp_max_output.argtypes = [ctypes.c_int, ctypes.POINTER(Options), ctypes.c_size_t]
lib.hzp_convert_buffer.argtypes = [
    ctypes.c_int, ctypes.POINTER(Options), ctypes.c_char_p, ctypes.c_size_t,
    ctypes.c_char_p, ctypes.POINTER(ctypes.c_size_t), ctypes.POINTER(Report)]
GB, BIG5 = 5, 6


def convert(conversion, data, unit_size, kernel):
    options = Options()
    lib.hzp_options_init(ctypes.byref(options))
    options.unit_size = unit_size
    options.kernel = kernel
    room = lib.hzp_max_output(conversion, ctypes.byref(options), len(data))
    out = ctypes.create_string_buffer(room)
    length = ctypes.c_size_t(room)
    report = Report()
    r = lib.hzp_convert_buffer(conversion, ctypes.byref(options), data, len(data), out,
                               ctypes.byref(length), ctypes.byref(report))
    assert r == 0, r
    return out.raw[:length.value], report.count


def pair_hzp(codec, pair):
    """The shifted state and the two HZP bytes of a pair of the codec."""
    lead, trail = pair
    if codec == "gb2312":
        return 1, bytes([lead - 0x80, trail - 0x80])
    plane = 1 if lead <= 0xC8 else 2
    position = 157 * (lead - (0xA1 if plane == 1 else 0xC9)) + (trail - 0x40 if trail < 0x7F else trail - 0xA1 + 63)
    return plane, bytes([0x21 + position // 94, 0x21 + position % 94])


def expected(codec, text):
    """The HZP text of `text` by the format's rule, and the characters kept."""
    shift_in = {1: b"~{" if codec == "gb2312" else b"~>", 2: b"~<"}
    out, state, kept = bytearray(), 0, 0
    for ch in text:
        if ord(ch) < 0x80:
            if state:
                out += b"~}"
                state = 0
            out += ch.encode()
            continue
        try:
            pair = ch.encode(codec)
        except UnicodeEncodeError:
            if state:
                out += b"~}"
                state = 0
            out += ch.encode("utf-8", "surrogatepass") if ord(ch) <= 0x10FFFF else "\ufffd".encode()
            kept += 1
            continue
        assert len(pair) == 2, (ch, pair)
        plane, hzp = pair_hzp(codec, pair)
        if plane != state:
            out += shift_in[plane]
            state = plane
        out += hzp
    if state:
        out += b"~}"
    return bytes(out), kept


def characters(codec):
    """Every character that the codec has a pair for, from its pairs."""
    found = []
    for lead in range(0xA1, 0xFF):
        for trail in list(range(0x40, 0x7F)) + list(range(0xA1, 0xFF)):
            try:
                ch = bytes([lead, trail]).decode(codec)
            except UnicodeDecodeError:
                continue
            if len(ch) == 1 and ch.encode(codec) == bytes([lead, trail]):
                found.append(ch)
    return found


def units(text, size):
    order = sys.byteorder
    if size == 1:
        return text.encode("latin-1")
    return b"".join(ord(ch).to_bytes(size, order) for ch in text)


failures = 0
for codec, conversion in (("gb2312", GB), ("big5", BIG5)):
    chars = characters(codec)
    # Runs of pairs of every length, ASCII between them, and characters
    # the codec lacks.
    text = []
    for i, ch in enumerate(chars):
        text.append(ch)
        if i % 7 == 0:
            text.append(" ,a"[i % 3])
        if i % 101 == 0:
            text.append("\u20ac\U0001f600\u00ff"[i % 3])
    text = "".join(text)
    for size in (0, 2, 4):
        # A unit of two bytes holds no character past U+FFFF.
        sized = text.replace("\U0001f600", "\u2603") if size == 2 else text
        want, kept = expected(codec, sized)
        data = sized.encode("utf-8") if size == 0 else units(sized, size)
        for kernel in (b"reference", None):
            got, count = convert(conversion, data, size, kernel)
            if got != want or count != kept:
                failures += 1
                at = next((i for i in range(min(len(got), len(want))) if got[i] != want[i]), min(len(got), len(want)))
                print(f"{codec}, unit {size}, kernel {kernel}: differs at {at}: {got[at - 8:at + 8]!r} "
                      f"instead of {want[at - 8:at + 8]!r}; {count} kept instead of {kept}")
    # Latin-1 as units of one byte: the characters below U+0100.
    latin = "".join(chr(c) for c in range(0x20, 0x100) if c != 0x7E and c != 0x7F)
    want, kept = expected(codec, latin)
    got, count = convert(conversion, units(latin, 1), 1, None)
    if got != want or count != kept:
        failures += 1
        print(f"{codec}, units of one byte: {got!r} instead of {want!r}")
    print(f"{codec}: {len(chars)} characters")

print(f"{0 if failures else 1} passed, {failures} failed")
sys.exit(1 if failures else 0)
