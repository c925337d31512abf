"""HZP for Python: the codecs hzp and hzp-big5, a bytes API and a
streaming converter, on libhzp.

HZP is a 7-bit text form for Chinese with the escapes of HZ (RFC 1843):
"~{" opens a run of GB characters, "~>" and "~<" runs of the two planes of
Big5, "~}" closes a run, "~~" is a tilde and "~" newline a soft line break.

Codecs, registered by "import hzp":

    hzp (aliases hzp-gb, hzp_gb)   str and HZP through GB2312, as sellow
                                   and unsellow convert
    hzp-big5 (alias hzp_big5)      str and HZP with two planes through
                                   Big5, as varnock and unvarnock convert

They serve str.encode, bytes.decode, codecs.encode and decode,
open(path, encoding="hzp"), codecs.iterencode and iterdecode, the
incremental encoders and decoders, stream readers and writers and
io.TextIOWrapper.  Each converts in one pass, a str straight from its
code points and HZP straight into a str, each character as Python's
gb2312 and big5 codecs map it.  A "~" of a str is a tilde, written "~~";
the codecs do not fold lines (a codec's name carries no options: the
bytes API does).  Any cut of the input gives the same text.  The
incremental decoder decodes every complete character and holds only a
'~' or the first byte of a pair; getstate() gives (the bytes held, the
run they stand in: 0 outside any, else the run's number), as Python's
stateful CJK decoders do, so that io.TextIOWrapper's tell() and seek()
work on any file.  The incremental encoder's state is 0 outside a run,
else the number of the open run.  Like Python's own stateful codecs,
io.TextIOWrapper never finishes its encoder, so a file that ends in a run
ends without its "~}", for which a reader takes the end of the input.

Streaming a file:

    with open("news.hzp", encoding="hzp") as f:
        for line in f:
            ...

Every errors handler works in both directions: "strict" raises
UnicodeEncodeError with the index of the character in the str that
GB2312 or Big5 has not, or UnicodeDecodeError with the byte range in the
HZP input of the malformed sequence, or of the pair whose GB or Big5
bytes have no character, as the library's stop at problems tells them;
decoding takes time linear in the input with any handler that goes on
forward.  "replace", "ignore", "backslashreplace",
"xmlcharrefreplace" and "namereplace" (when encoding), and any handler of
codecs.register_error, work on those ranges.  A handler's bytes are
written as they stand, outside any run; after a position of a handler's
own choosing, reading goes on outside any run.  "surrogateescape" decodes
any bytes: a malformed sequence gives the bytes that the reader copies,
7-bit ones as themselves (so "~x" stays "~x") and 8-bit ones as
U+DC80..U+DCFF, and a pair with no character its GB or Big5 bytes the
same way.  Encoding such a str with surrogateescape writes the surrogates
of a pair with no character back into a run, and all others as the bytes
they stand for, so that the bytes decode to the same str again, and are
the very bytes decoded wherever those are what the encoder writes.

Bytes API, for GB, Big5 or UTF-8 bytes in hand, giving what the
programs give:

    encode_gb(data, fold=None, literal_tildes=False, report=False)
    encode_big5(data, fold=None, literal_tildes=False, report=False)
    encode_utf8(data, big5=False, fold=None, literal_tildes=False, report=False)
    decode_gb(data, report=False)
    decode_big5(data, report=False)
    decode_utf8(data, big5=False, report=False)

fold is None for no folding, True for lines of at most 77 characters, or
the line length (7 and up).  With report=True each returns (bytes,
Report), Report being (count, first): the characters that will not read
back, or the malformed sequences, and the input offset of the first (-1
for none).  encode_utf8 and decode_utf8 write and read the HZP of GB2312,
or with big5=True that of Big5 with two planes, as sellow -u and
unsellow -u (varnock -u and unvarnock -u) do; encode_utf8 takes a str as
well, as its characters, with the options that a codec has not (its
report then counts characters).

Converter(conversion, *, fold=None, literal_tildes=False, kernel=None)
converts a stream in pieces, for any of the eight conversions; find_cut()
tells where a text may be cut to be converted in parts.  Wrong types raise TypeError, bad options
ValueError with the library's text, a closed converter ValueError.  The
extension releases the GIL while it converts 64 KiB or more, so threads
with converters of their own run at once; a converter called by a second
thread while the first's call runs raises RuntimeError.

hzp.dask.read_text() gives the lines of large HZP files as a Dask bag,
each file split only where its reader may be cut (with the extra "dask":
pip install ".[dask]" in a clone).

The package is built for one interpreter, the one its extension's name
carries (_hzp.cpython-311-...): with pip, the one that runs pip; in the
project's CMake build, Debian's /usr/bin/python3 unless the build was
told of another.
"""
import codecs as _codecs
from collections import namedtuple as _namedtuple

from . import _codec, _hzp

__all__ = ["GB_TO_HZP", "BIG5_TO_HZP", "HZP_TO_GB", "HZP_TO_BIG5",
           "UTF8_TO_HZP_GB", "UTF8_TO_HZP_BIG5", "HZP_GB_TO_UTF8", "HZP_BIG5_TO_UTF8", "Report", "Converter",
           "encode_gb", "encode_big5", "encode_utf8", "decode_gb", "decode_big5", "decode_utf8", "find_cut",
           "library_version"]

GB_TO_HZP = _hzp.GB_TO_HZP
BIG5_TO_HZP = _hzp.BIG5_TO_HZP
HZP_TO_GB = _hzp.HZP_TO_GB
HZP_TO_BIG5 = _hzp.HZP_TO_BIG5
UTF8_TO_HZP_GB = _hzp.UTF8_TO_HZP_GB
UTF8_TO_HZP_BIG5 = _hzp.UTF8_TO_HZP_BIG5
HZP_GB_TO_UTF8 = _hzp.HZP_GB_TO_UTF8
HZP_BIG5_TO_UTF8 = _hzp.HZP_BIG5_TO_UTF8

__version__ = _hzp.HEADER_VERSION

Report = _namedtuple("Report", "count first")
Report.__doc__ = """What a conversion met that it could not carry faithfully: count, the
characters that will not read back (encoders) or the malformed sequences
(readers), and first, the input offset of the first, or -1."""


class Converter(_hzp.Converter):
    """Converter(conversion, *, fold=None, literal_tildes=False, kernel=None)

    A converter of libhzp for one conversion: GB_TO_HZP, BIG5_TO_HZP,
    HZP_TO_GB, HZP_TO_BIG5, or with UTF-8 UTF8_TO_HZP_GB,
    UTF8_TO_HZP_BIG5, HZP_GB_TO_UTF8, HZP_BIG5_TO_UTF8, or their names
    in lowercase ("gb_to_hzp", "utf8_to_hzp_gb", ...).  fold and
    literal_tildes are the encoders' options, as in encode_gb(); kernel names one ("reference", "portable", "sse2",
    "avx2", "avx512"), or None for the fastest this machine runs.

    convert(data, last=False) takes the next piece of the input and
    returns the output it decides: any cut of the input gives the same
    bytes as one call.  A true last finishes the conversion; reset()
    starts afresh.  report is the Report so far.  close(), or the end of a
    with block, frees it; a closed converter raises ValueError.  A
    converter is for one thread at a time: a call while another thread's
    call runs raises RuntimeError.  Bad options raise ValueError, and
    arguments of the wrong type TypeError, with the library's text.
    """

    def __init__(self, conversion, *, fold=None, literal_tildes=False, kernel=None):
        super().__init__(conversion, fold=fold, literal_tildes=literal_tildes, kernel=kernel)

    @property
    def report(self):
        """The Report of what the conversion met so far."""
        return Report(*self._report())

    def __repr__(self):
        state = "closed" if self.closed else self.kernel
        return "<hzp.Converter %s, %s>" % (_hzp_names[self.conversion], state)


_hzp_names = {GB_TO_HZP: "gb_to_hzp", BIG5_TO_HZP: "big5_to_hzp", HZP_TO_GB: "hzp_to_gb", HZP_TO_BIG5: "hzp_to_big5",
              UTF8_TO_HZP_GB: "utf8_to_hzp_gb", UTF8_TO_HZP_BIG5: "utf8_to_hzp_big5",
              HZP_GB_TO_UTF8: "hzp_gb_to_utf8", HZP_BIG5_TO_UTF8: "hzp_big5_to_utf8"}


def _convert(conversion, data, fold, literal_tildes, report):
    out, count, first = _hzp.convert_buffer(conversion, data, fold, literal_tildes)
    return (out, Report(count, first)) if report else out


def encode_gb(data, fold=None, literal_tildes=False, report=False):
    """GB bytes to HZP bytes, as sellow writes them (fold=True is -t, fold=N
    is -tN, literal_tildes=True is -l); with report=True, (bytes, Report)."""
    return _convert(GB_TO_HZP, data, fold, literal_tildes, report)


def encode_big5(data, fold=None, literal_tildes=False, report=False):
    """Big5 bytes to HZP bytes with two planes, as varnock writes them;
    the options as in encode_gb()."""
    return _convert(BIG5_TO_HZP, data, fold, literal_tildes, report)


def decode_gb(data, report=False):
    """HZP bytes to GB bytes, as unsellow reads them; with report=True,
    (bytes, Report) with the malformed sequences."""
    return _convert(HZP_TO_GB, data, None, False, report)


def decode_big5(data, report=False):
    """HZP bytes with two planes to Big5 bytes, as unvarnock reads them."""
    return _convert(HZP_TO_BIG5, data, None, False, report)


def encode_utf8(data, big5=False, fold=None, literal_tildes=False, report=False):
    """UTF-8 bytes to HZP bytes, as sellow -u writes them, or with big5=True
    HZP with two planes, as varnock -u does; the options as in
    encode_gb().  A character that GB2312 (Big5) has not, and bytes that
    are not UTF-8, are kept as their bytes outside any run and counted.
    data may be a str, taken as its characters (its report's offset then
    counts characters), so that a str can be folded or take "~{" as an
    escape, which the codecs do not."""
    return _convert(UTF8_TO_HZP_BIG5 if big5 else UTF8_TO_HZP_GB, data, fold, literal_tildes, report)


def decode_utf8(data, big5=False, report=False):
    """HZP bytes to UTF-8 bytes, as unsellow -u reads them, or with
    big5=True HZP with two planes, as unvarnock -u does.  A pair with no
    character and every 8-bit byte outside a run are malformed, counted,
    and written as the bytes they stand for."""
    return _convert(HZP_BIG5_TO_UTF8 if big5 else HZP_GB_TO_UTF8, data, None, False, report)


def find_cut(conversion, block, *, fold=None, literal_tildes=False, fresh=False):
    """The offset of the last place in block, 1 to len(block), where the
    input of the conversion may be cut, or 0 for none: converting up to
    the cut, finished, and the rest afresh gives the bytes of one call.
    With fresh=True the block must begin the input or follow a cut, and
    more of its newlines may be cuts (hzp_find_cut_fresh)."""
    return _hzp.find_cut(conversion, block, fold, literal_tildes, fresh)


def library_version():
    """The version of the libhzp that is loaded, such as "1.3.0"."""
    return _hzp.version()


_codec_infos = {"gb": _codec.getregentry(_codec.GB), "big5": _codec.getregentry(_codec.BIG5)}
_codec_names = {"hzp": "gb", "hzp_gb": "gb", "hzp_big5": "big5"}


def _search(name):
    kind = _codec_names.get(name.replace("-", "_"))
    return _codec_infos[kind] if kind else None


_codecs.register(_search)
