"""The errors handlers in both directions, on cases worked by hand: where
strict puts start and end, what each handler makes of them, and the round
trip of surrogateescape."""
import codecs
import random

import pytest

import hzp  # noqa: F401  (registers the codecs)
from helpers import assert_bytes, random_bytes, random_text, chinese_big5, chinese_gb


# -- Decoding: where the error lies in the HZP input ------------------------
# (codec, HZP bytes, start, end).  A malformed sequence lies where the
# reader finds it; a pair whose GB or Big5 bytes have no character lies at
# its own two bytes of the run, however far the run began.
DECODE_ERRORS = [
    ("hzp", b"a~xb", 1, 2),                 # a '~' before a byte that makes no escape
    ("hzp", b"ab~", 2, 3),                  # a '~' at the end
    ("hzp", b"~{VP~x", 4, 5),               # the same inside a run
    ("hzp", b"~{V", 2, 3),                  # a lone lead byte at the end of a run
    ("hzp", b"~{VP\nND", 4, 5),             # a newline where a pair should begin
    ("hzp", b"\x80a", 0, 1),                # an 8-bit byte outside a run
    ("hzp", b"~{)!~}", 2, 4),               # A9A1: a pair with no character in GB2312
    ("hzp", b"xyz~{VPVP)!~}", 9, 11),       # the same after two characters
    ("hzp", b"~{VP~}~\n~{)!", 10, 12),       # after a soft line break and a new run
    ("hzp-big5", b"~>%A~}", 2, 4),          # Big5 A3C0, which has no character
    ("hzp-big5", b"~<!#~>%A", 6, 8),        # the same after a plane change
    ("hzp-big5", b"a\xff", 1, 2),           # 0xFF, copied, and no character of Big5
    ("hzp-big5", b"~>cm", 2, 4),            # past the last pair of the first plane
]


@pytest.mark.parametrize("codec,data,start,end", DECODE_ERRORS)
def test_strict_decoding_tells_the_range(codec, data, start, end):
    with pytest.raises(UnicodeDecodeError) as info:
        data.decode(codec)
    e = info.value
    assert (e.start, e.end, e.object, e.encoding) == (start, end, data, codec)


# (codec, HZP bytes, handler, str).  replace and backslashreplace work on
# the HZP bytes of the range; surrogateescape gives the bytes the reader
# copies: 7-bit ones as themselves, 8-bit ones and the bytes of a pair with
# no character (with bit 7 set, as GB or Big5 bytes) as U+DC80..U+DCFF.
DECODE_HANDLED = [
    ("hzp", b"a~xb", "replace", "a\ufffdxb"),
    ("hzp", b"a~xb", "ignore", "axb"),
    ("hzp", b"a~xb", "backslashreplace", "a\\x7exb"),
    ("hzp", b"a~xb", "surrogateescape", "a~xb"),
    ("hzp", b"~{VP~x", "replace", "中\ufffd\ufffd"),  # the '~', then 'x' as a lone lead byte
    ("hzp", b"~{V", "surrogateescape", "V"),
    ("hzp", b"~{VP\nND", "replace", "中\ufffdND"),     # the newline ended the run
    ("hzp", b"\x80a", "surrogateescape", "\udc80a"),
    ("hzp", b"\x80a", "backslashreplace", "\\x80a"),
    ("hzp", b"~{)!VP~}", "replace", "\ufffd中"),
    ("hzp", b"~{)!VP~}", "ignore", "中"),
    ("hzp", b"~{)!VP~}", "backslashreplace", "\\x29\\x21中"),
    ("hzp", b"~{)!VP~}", "surrogateescape", "\udca9\udca1中"),
    ("hzp-big5", b"~>%A&d~}", "surrogateescape", "\udca3\udcc0中"),
    ("hzp-big5", b"a\xff", "surrogateescape", "a\udcff"),
]


@pytest.mark.parametrize("codec,data,errors,text", DECODE_HANDLED)
def test_decoding_handlers(codec, data, errors, text):
    assert data.decode(codec, errors) == text


def test_a_decoding_handler_of_ones_own_and_its_position():
    seen = []

    def handler(e):
        seen.append((e.start, e.end, e.reason))
        # Skips the character after the error as well.
        return "<%d:%d>" % (e.start, e.end), e.end + 1

    codecs.register_error("hzp_test_skip", handler)
    # After a position of the handler's own, reading goes on outside any run.
    assert b"a~xbc~{)!VP~}".decode("hzp", "hzp_test_skip") == "a<1:2>bc<7:9>P"
    assert [s[:2] for s in seen] == [(1, 2), (7, 9)]


def test_a_handler_that_goes_back_is_followed():
    calls = []

    def handler(e):
        calls.append(e.start)
        # The first time, back to the start of the input, as the protocol
        # allows: what was decoded stays, and the input is decoded again.
        return ("!", 0) if len(calls) == 1 else ("?", e.end)

    codecs.register_error("hzp_test_back", handler)
    assert b"a~x".decode("hzp", "hzp_test_back") == "a!a?x"
    assert calls == [1, 1]


@pytest.mark.parametrize("result", [None, ("x",), ("x", "y"), (b"x", 1)])
def test_a_decoding_handler_that_answers_wrongly(result):
    codecs.register_error("hzp_test_wrong", lambda e: result)
    with pytest.raises(TypeError):
        b"a~x".decode("hzp", "hzp_test_wrong")


# -- Encoding: the index of the character in the str -------------------------
ENCODE_ERRORS = [
    ("hzp", "a€b", 1, 2),
    ("hzp", "中文€", 2, 3),
    ("hzp", "\udc80", 0, 1),
    ("hzp", "中\ud800", 1, 2),
    ("hzp-big5", "中文\u00e9", 2, 3),   # é is in GB2312, not in Big5
    ("hzp-big5", "abc\u4e2d\U0001F600", 4, 5),
]


@pytest.mark.parametrize("codec,text,start,end", ENCODE_ERRORS)
def test_strict_encoding_tells_the_index(codec, text, start, end):
    with pytest.raises(UnicodeEncodeError) as info:
        text.encode(codec)
    e = info.value
    assert (e.start, e.end, e.object, e.encoding) == (start, end, text, codec)


# (handler, HZP bytes) for "中€文": a replacement of ASCII closes the run
# before it; one of Chinese stays in it.
ENCODE_HANDLED = [
    ("replace", b"~{VP~}?~{ND~}"),
    ("ignore", b"~{VPND~}"),
    ("backslashreplace", b"~{VP~}\\u20ac~{ND~}"),
    ("xmlcharrefreplace", b"~{VP~}&#8364;~{ND~}"),
    ("namereplace", b"~{VP~}\\N{EURO SIGN}~{ND~}"),
]


@pytest.mark.parametrize("errors,encoded", ENCODE_HANDLED)
def test_encoding_handlers(errors, encoded):
    assert_bytes("中€文".encode("hzp", errors), encoded)


def test_encoding_handlers_of_ones_own():
    # A str replacement is encoded as text; bytes are written as they
    # stand, outside any run; the position may skip characters.
    codecs.register_error("hzp_test_str", lambda e: ("〓~", e.end))
    codecs.register_error("hzp_test_bytes", lambda e: (b"<\x80>", e.end))
    codecs.register_error("hzp_test_skip_one", lambda e: ("", e.end + 1))
    assert_bytes("中€文".encode("hzp", "hzp_test_str"), b"~{VP!~~}~~~{ND~}")
    assert_bytes("中€文".encode("hzp", "hzp_test_bytes"), b"~{VP~}<\x80>~{ND~}")
    assert_bytes("中€文a".encode("hzp", "hzp_test_skip_one"), b"~{VP~}a")
    assert_bytes("中€文".encode("hzp-big5", "hzp_test_bytes"), b"~>&d~}<\x80>~>'G~}")


def test_an_encoding_replacement_that_will_not_encode_raises():
    codecs.register_error("hzp_test_euro", lambda e: ("€", e.end))
    with pytest.raises(UnicodeEncodeError) as info:
        "a€b".encode("hzp", "hzp_test_euro")
    assert (info.value.start, info.value.end) == (1, 2)


def test_many_errors_cost_no_more_than_the_text():
    text = "中€" * 20000
    assert text.encode("hzp", "ignore") == b"~{" + b"VP" * 20000 + b"~}"
    assert text.encode("hzp", "replace") == b"~{VP~}?" * 20000


# -- surrogateescape: decoding never fails, and encoding gives it back -------
# Surrogates of a pair that the encoder writes and that has no character go
# back into a run; all others are written as the bytes they stand for.
SURROGATES = [
    ("hzp", "\udc80", b"\x80"),
    ("hzp", "a\udcff", b"a\xff"),
    ("hzp", "中\udca9\udca1文", b"~{VP)!ND~}"),
    ("hzp", "\udca9\udca1", b"~{)!~}"),
    ("hzp", "\udca9x", b"\xa9x"),            # a lead byte alone is a byte
    ("hzp-big5", "\udca3\udcc0", b"~>%A~}"),
    ("hzp-big5", "\udcff", b"\xff"),
    ("hzp-big5", "\udca3\x7f", b"\xa3\x7f"),      # A37F: 0x7F is no trail byte
    # C840 (number 6123 of the first plane: row 65, column 13) has no
    # character; its 7-bit second byte is decoded as itself.
    ("hzp-big5", "\udcc8@", b"~>b.~}"),
    ("hzp-big5", "中\udcc8@文", b"~>&db.'G~}"),
    ("hzp-big5", "\udca4@", b"\xa4@"),           # A440 is a character: the bytes as they stand
    # FCFC (plane 2, number 51 * 157 + 154 = 8161: row 86, column 77) has no
    # character; the '~' after it is text of the str, not a second byte.
    ("hzp-big5", "\udcfc\udcfc~}", b"~<wn~}~~}"),
    ("hzp-big5", "\udcfc\udcfc\udcfc~", b"~<wnvp~}"),  # FC7E: number 8069, row 85, column 79
]


@pytest.mark.parametrize("codec,text,encoded", SURROGATES)
def test_surrogateescape_encoding(codec, text, encoded):
    assert_bytes(text.encode(codec, "surrogateescape"), encoded)
    assert encoded.decode(codec, "surrogateescape") == text


@pytest.mark.parametrize("codec", ["hzp", "hzp-big5"])
@pytest.mark.parametrize("seed", range(40))
def test_surrogateescape_round_trip_of_any_bytes(codec, seed):
    rng = random.Random(seed)
    data = random_bytes(rng, rng.randint(1, 400))
    text = data.decode(codec, "surrogateescape")
    again = text.encode(codec, "surrogateescape")
    assert again.decode(codec, "surrogateescape") == text
    # What the encoder itself writes comes back byte for byte.
    written = random_text(rng, 200, chinese_big5 if codec == "hzp-big5" else chinese_gb).encode(codec)
    assert_bytes(written.decode(codec, "surrogateescape").encode(codec, "surrogateescape"), written)



# -- Errors far into a large input -------------------------------------------
# The reader takes a large input in steps; a pair with no character is
# found again in the HZP input from the last place where the reader's state
# was known, across the steps before it.
def test_errors_far_into_a_large_run():
    run = b"VP" * 700000
    data = b"~{" + run + b")!VP~}a~x" + b"~{" + run + b")!~}"
    second = 2 + len(run) + 9 + 2 + len(run)
    with pytest.raises(UnicodeDecodeError) as info:
        data.decode("hzp")
    assert (info.value.start, info.value.end) == (2 + len(run), 4 + len(run))
    seen = []

    def handler(e):
        seen.append((e.start, e.end))
        return "?", e.end

    codecs.register_error("hzp_test_far", handler)
    text = data.decode("hzp", "hzp_test_far")
    assert seen == [(2 + len(run), 4 + len(run)), (len(run) + 9, len(run) + 10), (second, second + 2)]
    assert text == "中" * 700000 + "?中a?x" + "中" * 700000 + "?"
    escaped = data.decode("hzp", "surrogateescape")
    assert escaped == "中" * 700000 + "\udca9\udca1中a~x" + "中" * 700000 + "\udca9\udca1"
    # The malformed "~x" comes back as the encoder writes a '~' of a str.
    again = escaped.encode("hzp", "surrogateescape")
    assert_bytes(again, data.replace(b"a~x", b"a~~x"))
    assert again.decode("hzp", "surrogateescape") == escaped


# -- Every handler as the codecs before them ---------------------------------
# The previous implementation, kept in legacy_codec, is the oracle of the
# handlers: the same ranges, replacements and positions, on random text
# with characters that do not encode and on random bytes.
import legacy_codec  # noqa: E402

LEGACY = {"hzp": legacy_codec.getregentry(legacy_codec.GB), "hzp-big5": legacy_codec.getregentry(legacy_codec.BIG5)}
CHINESE = {"hzp": chinese_gb, "hzp-big5": chinese_big5}
UNENCODABLE = ["€", "é", "\U0001F600", "\x80", "\xff", "\ud800", "\udc80", "\udcff", "\udca9\udca1", "\u0101"]


class BackOnce:
    """A handler that goes back before the error the first time it meets
    each one, and on after it the second."""

    def __init__(self):
        self.seen = set()

    def __call__(self, e):
        if e.start in self.seen:
            return "?", e.end
        self.seen.add(e.start)
        return "!", max(0, e.start - 2)


HANDLERS = {
    "hzp_oracle_mark": lambda e: ("<%d:%d>" % (e.start, e.end), e.end),
    "hzp_oracle_chinese": lambda e: ("〓", e.end),
    "hzp_oracle_skip": lambda e: ("", min(e.end + 1, len(e.object))),
}
for name, handler in HANDLERS.items():
    codecs.register_error(name, handler)
codecs.register_error("hzp_oracle_bytes", lambda e: (b"<\x80>", e.end) if isinstance(e, UnicodeEncodeError)
                      else ("<>", e.end))


def both(call):
    """The result of a call, or the range of its exception."""
    try:
        return call()
    except UnicodeError as e:
        return type(e), e.start, e.end


def unencodable_texts(codec, seed, count=150):
    rng = random.Random(seed)
    texts = []
    for _ in range(count):
        text = random_text(rng, rng.randint(0, 120), CHINESE[codec])
        for _ in range(rng.randint(1, 4)):
            at = rng.randint(0, len(text))
            text = text[:at] + rng.choice(UNENCODABLE) + text[at:]
        texts.append(text)
    return texts


@pytest.mark.parametrize("codec", ["hzp", "hzp-big5"])
@pytest.mark.parametrize("errors", ["strict", "replace", "ignore", "backslashreplace", "xmlcharrefreplace",
                                    "namereplace", "hzp_oracle_mark", "hzp_oracle_chinese", "hzp_oracle_skip",
                                    "hzp_oracle_bytes", "hzp_oracle_back"])
def test_encoding_handlers_as_before(codec, errors):
    for text in unencodable_texts(codec, 41):
        results = []
        for info in (codecs.lookup(codec), LEGACY[codec]):
            codecs.register_error("hzp_oracle_back", BackOnce())
            results.append(both(lambda: info.encode(text, errors)[0]))
        assert results[0] == results[1], repr(text)


@pytest.mark.parametrize("codec", ["hzp", "hzp-big5"])
@pytest.mark.parametrize("errors", ["strict", "replace", "ignore", "backslashreplace", "surrogateescape",
                                    "hzp_oracle_mark", "hzp_oracle_skip", "hzp_oracle_bytes", "hzp_oracle_back"])
def test_decoding_handlers_as_before(codec, errors):
    rng = random.Random(42)
    for _ in range(150):
        data = random_bytes(rng, rng.randint(0, 200))
        results = []
        for info in (codecs.lookup(codec), LEGACY[codec]):
            codecs.register_error("hzp_oracle_back", BackOnce())
            results.append(both(lambda: info.decode(data, errors)[0]))
        assert results[0] == results[1], repr(data)


@pytest.mark.parametrize("codec", ["hzp", "hzp-big5"])
def test_surrogateescape_encoding_as_before_where_that_lost_nothing(codec):
    # The encoder before lost text where a Big5 pair's 7-bit second byte was
    # taken from after a row of surrogates whose last one had a pair
    # already; everywhere else its bytes are the oracle.
    rng = random.Random(43)
    compared = 0
    for _ in range(400):
        text = random_bytes(rng, rng.randint(0, 200)).decode(codec, "surrogateescape")
        before = LEGACY[codec].encode(text, "surrogateescape")[0]
        if LEGACY[codec].decode(before, "surrogateescape")[0] == text:
            assert_bytes(text.encode(codec, "surrogateescape"), before, repr(text))
            compared += 1
    assert compared > 300


# -- surrogateescape loses nothing, for any bytes ----------------------------
# Decoding any bytes with surrogateescape, encoding the str and decoding
# again gives the same str.  Hypothesis draws the bytes from pieces that
# make every rule of the readers likely (escapes, runs of either plane,
# 7-bit and 8-bit bytes, newlines); without it, a seeded random walk over
# the same pieces stands in.
PIECES = [b"~", b"{", b"}", b"<", b">", b"\n", b"~{", b"~}", b"~>", b"~<", b"~~", b"~\n", b")!", b"wn", b"b."]


def check_round_trip(codec, data):
    text = data.decode(codec, "surrogateescape")
    again = text.encode(codec, "surrogateescape")
    assert again.decode(codec, "surrogateescape") == text, (data, again)


try:
    from hypothesis import given, settings, strategies
except ImportError:
    given = None

if given is not None:
    @settings(max_examples=2000, deadline=None, derandomize=True)
    @given(strategies.sampled_from(["hzp", "hzp-big5"]),
           strategies.lists(strategies.one_of(strategies.sampled_from(PIECES), strategies.binary(min_size=1, max_size=3)),
                            max_size=40).map(b"".join))
    def test_surrogateescape_loses_nothing(codec, data):
        check_round_trip(codec, data)
else:
    @pytest.mark.parametrize("codec", ["hzp", "hzp-big5"])
    def test_surrogateescape_loses_nothing(codec):
        rng = random.Random(44)
        for _ in range(20000):
            data = b"".join(rng.choice(PIECES) if rng.random() < 0.5 else bytes(rng.randrange(256) for _ in range(
                rng.randint(1, 3))) for _ in range(rng.randint(0, 40)))
            check_round_trip(codec, data)


# -- Linear work with any handler ---------------------------------------------
# Each problem is met once: a handler is called once for each, with one
# exception object over one copy of the input (bytes.decode hands a codec
# a memoryview), not one for each error.
@pytest.mark.parametrize("codec,shift,pair,middle", [("hzp", b"~{", b")!", b"VP"), ("hzp-big5", b"~>", b"%A", b"&d")])
def test_each_problem_is_met_once(codec, shift, pair, middle):
    data = shift + pair * 50000 + middle + pair * 50000 + b"~}"
    seen = []

    def handler(e):
        seen.append((e.start, e, e.object))
        return "?", e.end

    codecs.register_error("hzp_test_count", handler)
    text = data.decode(codec, "hzp_test_count")
    assert text == "?" * 50000 + "中" + "?" * 50000
    assert [s[0] for s in seen] == [2 + 2 * i for i in range(50000)] + [100004 + 2 * i for i in range(50000)]
    assert all(s[1] is seen[0][1] and s[2] is seen[0][2] for s in seen) and seen[0][2] == data
    assert data.decode(codec, "replace") == text.replace("?", "\ufffd")
    assert data.decode(codec, "ignore") == "中"


codecs.register_error("hzp_oracle_length", lambda e: ("<%d>" % (e.end - e.start), e.end))


@pytest.mark.parametrize("errors", ["strict", "replace", "hzp_oracle_length", "surrogateescape"])
def test_problems_on_both_sides_of_a_long_clean_stretch(errors):
    # Problems thick at first, then a stretch far longer than one call
    # takes while problems are thick, then more, in one call and in two
    # (whose offsets count from the second's held byte, so the handler
    # tells lengths alone).
    data = b"~{" + b")!" * 1000 + b"VP" * 300000 + b")!~x" + b"ND" * 100000 + b"~{"
    want = both(lambda: LEGACY["hzp"].decode(data, errors)[0])
    assert both(lambda: data.decode("hzp", errors)) == want
    decoder = codecs.getincrementaldecoder("hzp")(errors)
    assert both(lambda: decoder.decode(data[:-1]) + decoder.decode(data[-1:], True)) == want
