"""Reference counts under a debug interpreter (one with
sys.gettotalrefcount, such as Debian's python3-dbg, with the extension
built for it): each path of the extension, repeated, leaves the total
count where it was.  Skipped under other interpreters."""
import codecs
import gc
import sys

import pytest

import hzp

pytestmark = pytest.mark.skipif(not hasattr(sys, "gettotalrefcount"), reason="not a debug interpreter")

codecs.register_error("hzp_refs_mark", lambda e: ("<%d>" % e.start, e.end))
codecs.register_error("hzp_refs_wide", lambda e: ("\U0001F600", e.end))
codecs.register_error("hzp_refs_bytes", lambda e: (b"<>", e.end))
codecs.register_error("hzp_refs_back", lambda e: ("", e.end) if e.start else ("!", e.end))
codecs.register_error("hzp_refs_wrong", lambda e: ("x", len(e.object) + 5))


def raises(call):
    try:
        call()
    except (UnicodeError, TypeError, IndexError, ValueError, LookupError):
        pass


BAD = b"a~x~{VP)!ND~}\x80b~>&d%A~}~"
CALLS = [
    lambda: "中文 ~\n".encode("hzp"),
    lambda: "中文 ~\n".encode("hzp-big5"),
    lambda: ("中€文\udcff\udca9\udca1é" * 3).encode("hzp", "replace"),
    lambda: ("中文\udcff\udca9\udca1\udcfc\udcfc~" * 3).encode("hzp-big5", "surrogateescape"),
    lambda: ("中€文" * 3).encode("hzp", "hzp_refs_bytes"),
    lambda: ("中€文" * 3).encode("hzp", "xmlcharrefreplace"),
    lambda: raises(lambda: "中€".encode("hzp")),
    lambda: b"~{VPND~} ~~\n".decode("hzp"),
    lambda: BAD.decode("hzp", "replace"),
    lambda: BAD.decode("hzp-big5", "surrogateescape"),
    lambda: BAD.decode("hzp", "backslashreplace"),
    lambda: BAD.decode("hzp", "ignore"),
    lambda: BAD.decode("hzp", "hzp_refs_mark"),
    lambda: BAD.decode("hzp", "hzp_refs_wide"),
    lambda: BAD.decode("hzp", "hzp_refs_back"),
    lambda: raises(lambda: BAD.decode("hzp")),
    lambda: raises(lambda: BAD.decode("hzp", "hzp_refs_wrong")),
    lambda: raises(lambda: BAD.decode("hzp", "no such handler")),
    lambda: "".join(codecs.iterdecode([BAD[i:i + 3] for i in range(0, len(BAD), 3)], "hzp", "replace")),
    lambda: b"".join(codecs.iterencode(["中", "€", "a"], "hzp", "replace")),
    lambda: hzp.encode_utf8("中文€"),
    lambda: hzp.encode_utf8("中文€".encode(), big5=True, report=True),
    lambda: hzp.decode_utf8(BAD, report=True),
    lambda: hzp.find_cut(hzp.HZP_GB_TO_UTF8, b"~{VP~}\nab"),
    lambda: raises(lambda: hzp.encode_utf8(b"x", fold=3)),
    lambda: hzp.Converter(hzp.HZP_GB_TO_UTF8).convert(BAD, True),
]


@pytest.mark.parametrize("call", CALLS)
def test_no_reference_is_left(call):
    # Exceptions hold their frames in cycles, which the collector frees.
    for _ in range(20):
        call()
    gc.collect()
    before = sys.gettotalrefcount()
    for _ in range(200):
        call()
    gc.collect()
    assert abs(sys.gettotalrefcount() - before) < 20
