"""The bytes API and the converter: cases worked by hand, the programs'
output on the samples and on random text as an equivalence check, misuse,
and converters on threads."""
import random
import threading

import pytest

import hzp
from helpers import assert_bytes, random_bytes, random_text, chinese_big5, chinese_gb, run_program, sample


# -- The bytes API, worked by hand ------------------------------------------
# (function, input, options, output, report)
BYTES = [
    (hzp.encode_gb, b"\xd6\xd0\xce\xc4 ~", {}, b"~{VPND~} ~~", (0, -1)),
    (hzp.encode_gb, b"a~b~{", {}, b"a~~b~{", (0, -1)),             # "~{" of the text is kept
    (hzp.encode_gb, b"a~b~{", {"literal_tildes": True}, b"a~~b~~{", (0, -1)),
    (hzp.encode_gb, b"a" * 12, {"fold": 10}, b"a" * 9 + b"~\naaa", (0, -1)),
    (hzp.encode_gb, b"\xd6", {}, b"~{V\x7f~}", (1, 0)),            # a lead byte at the end, its second byte taken as 0xFF
    (hzp.encode_gb, b"ab\xfe\xa1", {}, b"ab~{~!~}", (1, 2)),         # lead 0xFE will not read back
    (hzp.encode_big5, b"\xa4\xa4\xa4\xe5", {}, b"~>&d'G~}", (0, -1)),
    (hzp.encode_big5, b"\xa4\x41\xc9\x42", {}, b"~>&#~<!#~}", (0, -1)),
    (hzp.decode_gb, b"~{VPND~} ~~", {}, b"\xd6\xd0\xce\xc4 ~", (0, -1)),
    (hzp.decode_gb, b"a~xb~y", {}, b"a~xb~y", (2, 1)),
    (hzp.decode_gb, b"\xd6\xd0", {}, b"\xd6\xd0", (2, 0)),
    (hzp.decode_big5, b"~>&d~<!#~}", {}, b"\xa4\xa4\xc9\x42", (0, -1)),
    (hzp.decode_big5, b"~>cm", {}, b"cm", (1, 2)),                  # past the first plane's last pair
    # UTF-8: 中 E4B8AD is GB D6D0, 文 E69687 is CEC4; € E282AC is in neither
    # charset and is kept as its bytes, outside any run.
    (hzp.encode_utf8, "中文 ~".encode(), {}, b"~{VPND~} ~~", (0, -1)),
    (hzp.encode_utf8, b"a~b~{", {}, b"a~~b~{", (0, -1)),
    (hzp.encode_utf8, b"a~b~{", {"literal_tildes": True}, b"a~~b~~{", (0, -1)),
    (hzp.encode_utf8, "中€a".encode(), {}, b"~{VP~}\xe2\x82\xaca", (1, 3)),
    (hzp.encode_utf8, b"a\xff\xe4\xb8", {}, b"a\xff\xe4\xb8", (2, 1)),  # not UTF-8: two maximal subparts
    (hzp.encode_utf8, "中€".encode(), {"big5": True}, b"~>&d~}\xe2\x82\xac", (1, 3)),
    (hzp.encode_utf8, "中文", {"big5": True}, b"~>&d'G~}", (0, -1)),   # a str, as its characters
    (hzp.encode_utf8, "a€中", {}, b"a\xe2\x82\xac~{VP~}", (1, 1)),      # offsets in characters
    (hzp.encode_utf8, "a" * 12, {"fold": 10}, b"a" * 9 + b"~\naaa", (0, -1)),
    (hzp.decode_utf8, b"~{VPND~} ~~", {}, "中文 ~".encode(), (0, -1)),
    (hzp.decode_utf8, b"~{)!VP~}", {}, b"\xa9\xa1" + "中".encode(), (1, 2)),   # A9A1 has no character
    (hzp.decode_utf8, b"a\x80~x", {}, b"a\x80~x", (2, 1)),
    (hzp.decode_utf8, b"~>&d~<!#~}", {"big5": True}, ("中" + b"\xc9\x42".decode("big5")).encode(), (0, -1)),
    (hzp.decode_utf8, b"~>%A~}", {"big5": True}, b"\xa3\xc0", (1, 2)),    # Big5 A3C0 has no character
]


@pytest.mark.parametrize("function,data,options,output,report", BYTES)
def test_bytes_api(function, data, options, output, report):
    assert_bytes(function(data, **options), output)
    got, got_report = function(data, report=True, **options)
    assert_bytes(got, output)
    assert got_report == report and isinstance(got_report, hzp.Report)
    assert (got_report.count, got_report.first) == report


def test_bytes_like_inputs():
    for data in (b"\xd6\xd0", bytearray(b"\xd6\xd0"), memoryview(b"x\xd6\xd0")[1:]):
        assert hzp.encode_gb(data) == b"~{VP~}"
    assert hzp.encode_gb(b"") == b""


def test_fold_true_is_77():
    line = b"\xd6\xd0" * 100
    assert hzp.encode_gb(line, fold=True) == hzp.encode_gb(line, fold=77)
    assert max(len(x) for x in hzp.encode_gb(line, fold=True).split(b"\n")) <= 78


# -- Against the programs ---------------------------------------------------
PROGRAMS = [
    (hzp.encode_gb, "sellow", "sample.gb", {}, []),
    (hzp.encode_gb, "sellow", "sample.gb", {"fold": True}, ["-t"]),
    (hzp.encode_gb, "sellow", "sample.gb", {"fold": 20, "literal_tildes": True}, ["-t20", "-l"]),
    (hzp.encode_big5, "varnock", "sample.big", {}, []),
    (hzp.encode_big5, "varnock", "sample.big", {"fold": 30}, ["-t30"]),
]


@pytest.mark.parametrize("function,program,name,options,arguments", PROGRAMS)
def test_the_programs_give_the_same_bytes(function, program, name, options, arguments):
    data = sample(name)
    encoded, report = function(data, report=True, **options)
    out, status, _ = run_program(program, data, *arguments)
    assert_bytes(encoded, out)
    assert status == (1 if report.count else 0)
    decode, reader = (hzp.decode_gb, "unsellow") if program == "sellow" else (hzp.decode_big5, "unvarnock")
    assert_bytes(decode(encoded), run_program(reader, encoded)[0])


@pytest.mark.parametrize("seed", range(6))
def test_the_programs_on_random_text(seed):
    rng = random.Random(seed)
    gb = random_text(rng, 3000).encode("gb2312")
    big5 = random_text(rng, 3000, chinese_big5).encode("big5")
    junk = random_bytes(rng, 3000)
    for function, program, data in [(hzp.encode_gb, "sellow", gb), (hzp.encode_big5, "varnock", big5),
                                    (hzp.encode_gb, "sellow", junk), (hzp.decode_gb, "unsellow", junk),
                                    (hzp.decode_big5, "unvarnock", junk)]:
        out, status, _ = run_program(program, data)
        got, report = function(data, report=True)
        assert_bytes(got, out, program)
        assert status == (1 if report.count else 0)


# -- The converter ----------------------------------------------------------
@pytest.mark.parametrize("conversion,data", [
    (hzp.GB_TO_HZP, "中文 ~ and more\n".encode("gb2312") * 50),
    ("big5_to_hzp", "中文 ~\n".encode("big5") * 50),
    (hzp.HZP_TO_GB, b"~{VPND~} ~~\n" * 50),
    (hzp.HZP_TO_BIG5, b"~>&d'G~} ~~\n" * 50),
])
def test_a_converter_in_pieces_gives_one_call(conversion, data):
    rng = random.Random(7)
    one = hzp._hzp.convert_buffer(conversion, data, None, False)[0]
    with hzp.Converter(conversion) as c:
        for _ in range(3):
            out, i = [], 0
            while i < len(data):
                step = rng.choice([1, 2, 5, 100])
                out.append(c.convert(data[i:i + step]))
                i += step
            out.append(c.convert(b"", last=True))
            assert_bytes(b"".join(out), one)
            assert c.report == (0, -1)
            with pytest.raises(ValueError):
                c.convert(b"x")          # finished: reset() first
            c.reset()
    assert c.closed


def test_a_converter_reports_and_resets():
    c = hzp.Converter(hzp.HZP_TO_GB)
    assert c.convert(b"ab~x") == b"ab~x"
    assert c.report == hzp.Report(1, 2)
    c.reset()
    assert c.report == (0, -1)
    assert isinstance(c.kernel, str) and "hzp_to_gb" in repr(c)
    c.close()
    c.close()
    assert "closed" in repr(c)


def test_a_converter_with_the_reference_kernel():
    data = "中文 ~".encode("gb2312") * 1000
    with hzp.Converter(hzp.GB_TO_HZP, fold=40, kernel="reference") as c:
        assert c.kernel == "reference"
        assert c.convert(data, last=True) == hzp.encode_gb(data, fold=40)


@pytest.mark.parametrize("big5,chinese", [(False, chinese_gb), (True, chinese_big5)])
def test_utf8_is_the_text_of_its_charset(big5, chinese):
    # The HZP of UTF-8 is that of the text in GB2312 or Big5, which Python's
    # codecs write, whatever the options; and it reads back to the UTF-8.
    rng = random.Random(11)
    charset, encode, decode = ("big5", hzp.encode_big5, hzp.decode_big5) if big5 else \
        ("gb2312", hzp.encode_gb, hzp.decode_gb)
    for options in ({}, {"fold": 30}, {"literal_tildes": True}, {"fold": True, "literal_tildes": True}):
        text = random_text(rng, 2000, chinese)
        encoded = hzp.encode_utf8(text.encode(), big5, **options)
        assert_bytes(encoded, encode(text.encode(charset), **options))
        assert_bytes(hzp.encode_utf8(text, big5, **options), encoded)
        assert hzp.decode_utf8(encoded, big5) == decode(encoded).decode(charset).encode()


@pytest.mark.parametrize("conversion,data", [
    (hzp.UTF8_TO_HZP_GB, "中文 ~ and €\n".encode() * 50),
    ("utf8_to_hzp_big5", "中文 ~\n".encode() * 50),
    (hzp.HZP_GB_TO_UTF8, b"~{VPND~} ~~\x80\n" * 50),
    ("hzp_big5_to_utf8", b"~>&d'G~} ~~\n" * 50),
])
def test_a_utf8_converter_in_pieces_gives_one_call(conversion, data):
    rng = random.Random(12)
    one = hzp._hzp.convert_buffer(conversion, data, None, False)[0]
    with hzp.Converter(conversion) as c:
        out, i = [], 0
        while i < len(data):
            step = rng.choice([1, 2, 3, 100])
            out.append(c.convert(data[i:i + step]))
            i += step
        out.append(c.convert(b"", last=True))
        assert_bytes(b"".join(out), one)
    assert "utf8" in repr(hzp.Converter(conversion))


def test_find_cut():
    assert hzp.find_cut(hzp.HZP_TO_GB, b"") == 0
    assert hzp.find_cut(hzp.HZP_TO_GB, b"~{VP~}\nab") == 7
    # ASCII alone may follow a "~{" passed through, unless the block begins
    # the input.
    assert hzp.find_cut(hzp.GB_TO_HZP, b"ab\ncd") == 0
    assert hzp.find_cut(hzp.GB_TO_HZP, b"ab\ncd", fresh=True) == 3
    assert hzp.find_cut(hzp.GB_TO_HZP, b"ab\ncd", literal_tildes=True) == 3
    with pytest.raises(ValueError):
        hzp.find_cut(9, b"x")
    # The conversions with UTF-8 cut as their byte conversions do.
    assert hzp.find_cut(hzp.HZP_GB_TO_UTF8, b"~{VP~}\nab") == 7
    assert hzp.find_cut(hzp.HZP_BIG5_TO_UTF8, b"~>&d~\nab\ncd") == 9
    assert hzp.find_cut(hzp.UTF8_TO_HZP_GB, "中\nab\nc".encode(), literal_tildes=True) == 7
    assert hzp.find_cut(hzp.UTF8_TO_HZP_BIG5, b"ab\ncd") == 0
    assert hzp.find_cut(hzp.UTF8_TO_HZP_BIG5, b"ab\ncd", fresh=True) == 3


# -- Misuse -----------------------------------------------------------------
MISUSE = [
    (lambda: hzp.encode_gb("text"), TypeError),
    (lambda: hzp.encode_gb(None), TypeError),
    (lambda: hzp.encode_gb(b"x", fold="77"), TypeError),
    (lambda: hzp.encode_gb(b"x", fold=6), ValueError),
    (lambda: hzp.encode_gb(b"x", fold=-1), ValueError),
    (lambda: hzp.encode_gb(b"x", fold=1 << 100), ValueError),
    (lambda: hzp.Converter(0), ValueError),
    (lambda: hzp.Converter(9), ValueError),
    (lambda: hzp.Converter(1 << 70), ValueError),
    (lambda: hzp.Converter("gb"), ValueError),
    (lambda: hzp.Converter(1.0), TypeError),
    (lambda: hzp.Converter(True), TypeError),
    (lambda: hzp.Converter(hzp.HZP_TO_GB, fold=True), ValueError),
    (lambda: hzp.Converter(hzp.HZP_TO_GB, literal_tildes=True), ValueError),
    (lambda: hzp.Converter(hzp.GB_TO_HZP, kernel="nothing"), ValueError),
    (lambda: hzp.Converter(hzp.GB_TO_HZP, kernel=3), TypeError),
    (lambda: hzp.Converter(hzp.GB_TO_HZP).convert("text"), TypeError),
    (lambda: hzp.Converter(hzp.GB_TO_HZP, 77), TypeError),
    (lambda: hzp.Converter(hzp.HZP_GB_TO_UTF8, fold=True), ValueError),
    (lambda: hzp.encode_gb("text"), TypeError),
    (lambda: hzp.decode_utf8("~{VP~}"), TypeError),
    (lambda: hzp.encode_utf8(b"x", fold=6), ValueError),
]


@pytest.mark.parametrize("call,error", MISUSE)
def test_misuse_raises(call, error):
    with pytest.raises(error):
        call()


def test_bad_options_carry_the_librarys_text():
    with pytest.raises(ValueError, match="option"):
        hzp.encode_gb(b"x", fold=6)


def test_a_closed_converter_raises():
    c = hzp.Converter(hzp.GB_TO_HZP)
    c.close()
    for call in (lambda: c.convert(b"x"), c.reset, lambda: c.report, lambda: c.kernel, c.__enter__):
        with pytest.raises(ValueError):
            call()


def test_a_converter_used_by_two_threads_raises():
    # While one thread converts a large buffer without the GIL, another
    # call on the same converter raises instead of sharing its state.
    # The other thread tries until it is refused, and this one converts
    # until then, a bounded number of times: neither waits on how the
    # machine happens to schedule the two.
    data = "中文 ~ and more\n".encode("gb2312") * 400000
    c = hzp.Converter(hzp.GB_TO_HZP, kernel="reference")
    errors, started, done = [], threading.Event(), threading.Event()

    def other():
        started.set()
        while not done.is_set():
            try:
                c.convert(b"x")
            except RuntimeError as e:
                errors.append(e)
                return

    t = threading.Thread(target=other)
    t.start()
    started.wait()
    for _ in range(500):
        if errors:
            break
        try:
            c.convert(data)
        except RuntimeError:
            pass
    done.set()
    t.join()
    assert errors, "the second thread was never refused"


def test_converters_of_their_own_on_threads():
    rng = random.Random(8)
    texts = [random_text(rng, 20000, chinese_gb).encode("gb2312") * 10 for _ in range(4)]
    want = [hzp.encode_gb(t) for t in texts]
    got = [None] * 4

    def work(i):
        with hzp.Converter(hzp.GB_TO_HZP) as c:
            got[i] = c.convert(texts[i], last=True)

    threads = [threading.Thread(target=work, args=(i,)) for i in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert got == want


def test_versions():
    assert hzp.library_version() == hzp.__version__
