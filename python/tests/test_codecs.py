"""The codecs hzp and hzp-big5 on text worked by hand, against Python's own
hz codec, and on every character of GB2312 and of Big5."""
import codecs
import itertools
import random

import pytest

import hzp
from helpers import assert_bytes, random_text, chinese_big5, chinese_gb


# -- Encoding and decoding, worked by hand ----------------------------------
# GB: each byte of a pair with bit 7 cleared (中 D6D0 -> VP, 文 CEC4 -> ND).
# Big5: a pair's number in its plane, 157 to a lead byte, laid over 94 by 94
# (中 A4A4 -> 537 -> row 5, column 67 -> &d; 文 A4E5 -> 602 -> 'G).
BOTH_WAYS = [
    ("hzp", "", b""),
    ("hzp", "plain ASCII\n", b"plain ASCII\n"),
    ("hzp", "中文 ~", b"~{VPND~} ~~"),
    ("hzp", "a~b~{c~", b"a~~b~~{c~~"),
    ("hzp", "中\n文", b"~{VP~}\n~{ND~}"),
    ("hzp", "\u3000中", b"~{!!VP~}"),
    ("hzp", "中~文", b"~{VP~}~~~{ND~}"),
    ("hzp-big5", "中文 ~", b"~>&d'G~} ~~"),
    # Big5 A441, then C942 in the second plane (number 2, row 0, column 2).
    ("hzp-big5", b"a\xa4\x41\xc9\x42b\n".decode("big5"), b"a~>&#~<!#~}b\n"),
]


@pytest.mark.parametrize("codec,text,encoded", BOTH_WAYS)
def test_both_ways(codec, text, encoded):
    assert_bytes(text.encode(codec), encoded)
    assert encoded.decode(codec) == text
    assert codecs.encode(text, codec) == encoded
    assert codecs.decode(encoded, codec) == text


# What the readers take besides the encoders' own output.
READ_ONLY = [
    ("hzp", b"~{VP~}~\nND", "中ND"),        # a soft line break, and ~} closing the run
    ("hzp", b"A~{!!~~0!~}Z", "A\u3000~啊Z"),  # ~~ inside a run, as other readers take it
    ("hzp", b"~{VP", "中"),                  # the end of the input ends a run
    ("hzp", b"~{VP~{ND~}", "中文"),           # ~{ inside a run changes nothing
    ("hzp", b"~}~}x", "x"),
    ("hzp-big5", b"~>&d~<!#~}", "中" + b"\xc9\x42".decode("big5")),
]


@pytest.mark.parametrize("codec,encoded,text", READ_ONLY)
def test_reads(codec, encoded, text):
    assert encoded.decode(codec) == text


@pytest.mark.parametrize("name", ["hzp", "HZP", "hzp-gb", "hzp_gb", "hzp-big5", "hzp_big5", "HZP-Big5"])
def test_names(name):
    info = codecs.lookup(name)
    assert info.name == ("hzp-big5" if "big5" in name.lower() else "hzp")
    assert "中".encode(name).decode(name) == "中"


def test_a_memoryview_and_a_bytearray_decode():
    assert memoryview(b"~{VP~}").tobytes().decode("hzp") == "中"
    assert codecs.decode(bytearray(b"~{VP~}"), "hzp") == "中"
    assert codecs.decode(memoryview(b"~{VP~}"), "hzp") == "中"


# -- Against Python's hz codec ----------------------------------------------
# hz is the independent reader and writer.  Its encoder sometimes writes
# text that it does not read back itself, so only the texts that it does
# are taken; it never folds, and the codec hzp does not either.
def hz_texts():
    rng = random.Random(1843)
    texts = []
    while len(texts) < 60:
        text = random_text(rng, rng.randint(1, 300))
        try:
            if text.encode("hz").decode("hz") == text:
                texts.append(text)
        except UnicodeDecodeError:
            pass
    return texts


@pytest.mark.parametrize("text", hz_texts())
def test_hz_reads_hzp_and_hzp_reads_hz(text):
    assert text.encode("hzp").decode("hz") == text
    assert text.encode("hz").decode("hzp") == text


def every_character(charset, leads, trails):
    chars = []
    for lead, trail in itertools.product(leads, trails):
        try:
            chars.append(bytes([lead, trail]).decode(charset))
        except UnicodeDecodeError:
            pass
    return "".join(chars)


def test_every_character_of_gb2312():
    text = every_character("gb2312", range(0xA1, 0xFF), range(0xA1, 0xFF))
    assert len(text) == 7445
    encoded = text.encode("hzp")
    assert encoded.decode("hzp") == text
    assert encoded.decode("hz") == text
    assert all(0x20 <= b < 0x7F for b in encoded)


def test_every_character_of_big5():
    text = every_character("big5", range(0xA1, 0xFF), list(range(0x40, 0x7F)) + list(range(0xA1, 0xFF)))
    assert len(text) > 13000
    # Each alone, and between ASCII, so that every plane change is taken.
    encoded = text.encode("hzp-big5")
    assert encoded.decode("hzp-big5") == text
    assert all(0x20 <= b < 0x7F for b in encoded)
    mixed = "a".join(text)
    assert mixed.encode("hzp-big5").decode("hzp-big5") == mixed


def test_big5_text_round_trips():
    rng = random.Random(5)
    for _ in range(20):
        text = random_text(rng, 400, chinese_big5)
        assert text.encode("hzp-big5").decode("hzp-big5") == text


# -- The results of the codecs before them -----------------------------------
# The codecs went through Python's own gb2312 and big5 codecs and the byte
# conversions, which stay the oracle: a str that encodes faithfully gives
# the HZP of its GB or Big5 bytes with literal tildes, and HZP that the
# byte reader reads cleanly gives the text that Python's codec reads from
# the byte reader's output.
def oracle_texts(chinese, count, seed):
    rng = random.Random(seed)
    texts = []
    for _ in range(count):
        text = random_text(rng, rng.randint(0, 300), chinese)
        # Braces and escapes of HZ as text of the str.
        for piece in ("~{", "~}", "{", "}", "~>", "~<", "~\n"):
            if rng.random() < 0.3:
                at = rng.randint(0, len(text))
                text = text[:at] + piece + text[at:]
        texts.append(text)
    return texts


ORACLES = [("hzp", "gb2312", hzp.encode_gb, hzp.decode_gb, chinese_gb),
           ("hzp-big5", "big5", hzp.encode_big5, hzp.decode_big5, chinese_big5)]


@pytest.mark.parametrize("codec,charset,encode,decode,chinese", ORACLES)
def test_encoding_is_the_hzp_of_the_charsets_bytes(codec, charset, encode, decode, chinese):
    for text in oracle_texts(chinese, 300, 33):
        assert_bytes(text.encode(codec), encode(text.encode(charset), literal_tildes=True), repr(text))


@pytest.mark.parametrize("codec,charset,encode,decode,chinese", ORACLES)
def test_decoding_is_the_charsets_text_of_the_byte_readers_bytes(codec, charset, encode, decode, chinese):
    rng = random.Random(34)
    checked = 0
    for text in oracle_texts(chinese, 300, 35):
        data = text.encode(charset)
        # Folded, and without literal tildes, so that "~{" of the text opens
        # a run and "~\n" breaks a line; and with escapes of other readers.
        for hzp_bytes in (encode(data, fold=rng.randint(7, 90)), encode(data),
                          encode(data).replace(b"~}", b"~}~}").replace(b"\n", b"~\n\n")):
            out, report = decode(hzp_bytes, report=True)
            try:
                want = out.decode(charset)
            except UnicodeDecodeError:
                continue
            if report.count == 0:
                assert hzp_bytes.decode(codec) == want, repr(hzp_bytes)
                checked += 1
    assert checked > 300


def test_the_codecs_on_threads_at_once():
    # Large texts, converted with the GIL let go, each thread its own.
    import threading
    rng = random.Random(36)
    texts = [random_text(rng, 3000, chinese) * 100 for chinese in (chinese_gb, chinese_big5) * 2]
    names = ["hzp", "hzp-big5"] * 2
    want = [(t.encode(n), t) for t, n in zip(texts, names)]
    got = [None] * 4

    def work(i):
        encoded = texts[i].encode(names[i])
        got[i] = (encoded, encoded.decode(names[i]))

    threads = [threading.Thread(target=work, args=(i,)) for i in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert got == want
