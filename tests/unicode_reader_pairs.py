#!/usr/bin/env python3
"""Holds every pair of a run to Python's codecs: each GB2312 and Big5 pair
of the HZP grid, read through the library's readers to Unicode
(HZP_HZP_GB_TO_UTF8, HZP_HZP_BIG5_TO_UTF8), gives the character that
Python's bytes.decode("gb2312" / "big5") gives its bytes; a pair that
Python does not decode is one malformed sequence, written as the bytes of
the encoding (as the pair's own bytes past a Big5 plane's last pair).
Checked as UTF-8 and as code units of 2 and 4 bytes, with the reference
kernel and the fastest.  Row 0x7E is no pair: a '~' at a pair boundary
begins an escape; the script checks that neither codec has a character
there, so that no character is out of reach.

    unicode_reader_pairs.py LIBRARY

LIBRARY is the shared libhzp, driven through ctypes.  Exits 77 (skipped)
when it cannot be loaded, as in a cross build.
"""
import ctypes
import sys

HZP_HZP_GB_TO_UTF8, HZP_HZP_BIG5_TO_UTF8 = 7, 8


class Options(ctypes.Structure):
    _fields_ = [("size", ctypes.c_size_t), ("fold", ctypes.c_int), ("max_line_length", ctypes.c_long),
                ("literal_tildes", ctypes.c_int), ("kernel", ctypes.c_char_p),
                ("stop_at_problems", ctypes.c_int), ("unit_size", ctypes.c_int)]


class Report(ctypes.Structure):
    _fields_ = [("count", ctypes.c_longlong), ("first", ctypes.c_longlong)]


try:
    lib = ctypes.CDLL(sys.argv[1])
except OSError:
    sys.exit(77)
lib.hzp_convert_buffer.argtypes = [ctypes.c_int, ctypes.POINTER(Options), ctypes.c_char_p, ctypes.c_size_t,
                                   ctypes.c_char_p, ctypes.POINTER(ctypes.c_size_t), ctypes.POINTER(Report)]


def read(conversion, text, unit_size, kernel):
    """The output and the malformed count of one whole reading."""
    options = Options()
    lib.hzp_options_init(ctypes.byref(options))
    options.unit_size = unit_size
    options.kernel = kernel
    out = ctypes.create_string_buffer(4 * len(text) + 16)
    length = ctypes.c_size_t(len(out))
    report = Report()
    if lib.hzp_convert_buffer(conversion, ctypes.byref(options), text, len(text), out, ctypes.byref(length),
                              ctypes.byref(report)) != 0:
        sys.exit(f"hzp_convert_buffer failed on {text!r}")
    return out.raw[:length.value], report.count


def gb_bytes(row, cell):
    """The GB2312 bytes of a "~{" pair: both with bit 7 set (RFC 1843)."""
    return bytes([row | 0x80, cell | 0x80])


def big5_bytes(plane, row, cell):
    """The Big5 bytes of a pair of plane 1 ("~>", leads 0xA1..0xC8) or 2
    ("~<", leads 0xC9..0xFE): the grid position counts the pairs of the
    plane, 157 to a lead byte, trail bytes 0x40..0x7E then 0xA1..0xFE; None
    past the plane's last lead byte."""
    position = (row - 0x21) * 94 + (cell - 0x21)
    lead = (0xA1 if plane == 1 else 0xC9) + position // 157
    if lead > (0xC8 if plane == 1 else 0xFE):
        return None
    t = position % 157
    return bytes([lead, 0x40 + t if t < 63 else 0xA1 + t - 63])


def expected(raw, codec, pair, unit_size):
    """What the reader writes for one pair, and its malformed count."""
    character = None
    if raw is not None:
        try:
            character = raw.decode(codec)
        except UnicodeDecodeError:
            pass
    if character is not None:
        if len(character) != 1:
            sys.exit(f"{codec} decodes {raw!r} to {character!r}")
        code = [ord(character)]
        count = 0
    else:
        kept = raw if raw is not None else pair
        code = [b if b < 0x80 else 0xDC00 + b for b in kept]
        count = 1
        if unit_size == 0:
            return kept, count
    if unit_size == 0:
        return character.encode("utf-8"), count
    return b"".join(c.to_bytes(unit_size, sys.byteorder) for c in code), count


failures = 0
runs = [(HZP_HZP_GB_TO_UTF8, "gb2312", b"~{", None), (HZP_HZP_BIG5_TO_UTF8, "big5", b"~>", 1),
        (HZP_HZP_BIG5_TO_UTF8, "big5", b"~<", 2)]
for conversion, codec, shift, plane in runs:
    for unit_size in (0, 2, 4):
        for kernel in (b"reference", None):
            for row in range(0x21, 0x7F):
                for cell in range(0x21, 0x7F):
                    pair = bytes([row, cell])
                    raw = gb_bytes(row, cell) if plane is None else big5_bytes(plane, row, cell)
                    want = expected(raw, codec, pair, unit_size)
                    if row == 0x7E:
                        if want[1] == 0:
                            sys.exit(f"{codec} has a character for {raw!r}, which no run can hold")
                        continue
                    got = read(conversion, shift + pair, unit_size, kernel)
                    if got != want:
                        failures += 1
                        if failures <= 20:
                            print(f"{codec} {shift.decode()} {pair!r} unit {unit_size} {kernel}: "
                                  f"expected {want}, got {got}")
print(f"{failures} pairs differ")
sys.exit(1 if failures else 0)
