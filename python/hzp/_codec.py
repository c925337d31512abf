"""The codecs hzp and hzp-big5: str to HZP and back, in one pass.

A str is encoded straight from its code points by libhzp's encoder from
Unicode, which takes every '~' for a tilde and does not fold; HZP is decoded
straight into a str by its reader to Unicode.  No other codec stands
between: the library maps each character as Python's gb2312 and big5
codecs do, so the text is the one those codecs would give.

Errors are found where they are and reported where they are, at the
offsets of the library's stop at problems.  An encoding error is a
character that GB2312 (Big5) has no pair for, at its own index in the str.
A decoding error is a malformed sequence of the HZP input, or a pair whose
GB or Big5 bytes have no character, at its own bytes in the input; the
extension calls the handlers there (those that Python itself knows in
place), so that decoding stays linear in the input however many errors it
meets.

The incremental decoder decodes every complete character and holds only
what the reader holds undecided, a '~' or the first byte of a pair; its
state is (those bytes, the run they stand in), which is all that
io.TextIOWrapper needs to find a place again.
"""
import codecs

from . import _hzp

# The surrogates that surrogateescape makes of bytes 0x80..0xFF.
_SURROGATES = range(0xDC80, 0xDD00)

# The reason of an encoding error, as Python's CJK codecs give it.
_UNENCODABLE = "illegal multibyte sequence"


class _Variant:
    """What differs between the two codecs."""

    def __init__(self, name, charset, encoder, pair_encoder, reader, trails, runs):
        self.name = name
        self.charset = charset
        self.encoder = encoder
        self.pair_encoder = pair_encoder
        self.reader = reader
        self._trails = trails
        # runs: (first lead, last lead, run number) for each run.
        self._runs = runs

    def readable(self, lead, trail):
        """Whether the encoder writes this pair so that the reader reads it back."""
        return any(first <= lead <= last for first, last, _ in self._runs) and trail in self._trails

    def assigned(self, pair):
        try:
            pair.decode(self.charset)
        except UnicodeDecodeError:
            return False
        return True

    def check_run(self, state):
        """Refuses a number that is no run of this variant."""
        if not isinstance(state, int) or isinstance(state, bool) or \
                not (state == 0 or any(state == number for _, _, number in self._runs)):
            raise ValueError("no run %r in %s" % (state, self.name))


GB = _Variant("hzp", "gb2312", _hzp.UTF8_TO_HZP_GB, _hzp.GB_TO_HZP, _hzp.HZP_GB_TO_UTF8,
              range(0xA1, 0xFF), [(0xA1, 0xFD, 1)])
BIG5 = _Variant("hzp-big5", "big5", _hzp.UTF8_TO_HZP_BIG5, _hzp.BIG5_TO_HZP, _hzp.HZP_BIG5_TO_UTF8,
                set(range(0x40, 0x7F)) | set(range(0xA1, 0xFF)), [(0xA1, 0xC8, 1), (0xC9, 0xFE, 2)])


def _checked(result, length):
    """The (replacement, position) of an encoding handler, checked as Python's codecs check it."""
    if not isinstance(result, tuple) or len(result) != 2 or not isinstance(result[1], int) \
            or not isinstance(result[0], (str, bytes)):
        raise TypeError("encoding error handler must return (str/bytes, int) tuple")
    replacement, position = result
    if position < 0:
        position += length
    if not 0 <= position <= length:
        raise IndexError("position %d from error handler out of bounds" % result[1])
    return replacement, position


def _is_surrogateescape(errors):
    return errors == "surrogateescape" or \
        codecs.lookup_error(errors) is codecs.lookup_error("surrogateescape")


class Encoding:
    """One encoding in progress: the run that its output has open between
    calls, 0 outside any, else the run's number, which is all the state an
    encoder with literal tildes and no folding has between characters."""

    def __init__(self, variant):
        self.variant = variant
        self.state = 0

    def reset(self):
        self.state = 0

    def setstate(self, state):
        self.variant.check_run(state)
        self.state = state

    def encode(self, text, errors="strict", final=False):
        """Encodes text from the open run on; a character that will not read
        back goes to the errors handler, whose replacement stands in its
        place as text of the str (so that Chinese stays in the run), or, as
        bytes, outside any run."""
        v = self.variant
        data, problem, self.state = _hzp.codec_encode(v.encoder, text, 0, self.state, final)
        if problem < 0:
            return data
        out = [data]
        while problem >= 0:
            position = self._error(text, problem, errors, out)
            data, problem, self.state = _hzp.codec_encode(v.encoder, text, position, self.state, final)
            out.append(data)
        return b"".join(out)

    def _error(self, text, start, errors, out):
        """Handles the character at start; returns where encoding goes on."""
        v = self.variant
        exc = UnicodeEncodeError(v.name, text, start, start + 1, _UNENCODABLE)
        if errors == "strict":
            raise exc
        if ord(text[start]) in _SURROGATES and _is_surrogateescape(errors):
            return self._escaped(text, start, out)
        replacement, position = _checked(codecs.lookup_error(errors)(exc), len(text))
        if isinstance(replacement, str):
            data, problem, state = _hzp.codec_encode(v.encoder, replacement, 0, self.state, False)
            if problem >= 0:
                raise exc
            out.append(data)
            self.state = state
        else:
            self._raw(replacement, out)
        return position

    def _close(self, out):
        """Closes the open run."""
        if self.state:
            out.append(_hzp.codec_encode(self.variant.encoder, "", 0, self.state, True)[0])
            self.state = 0

    def _raw(self, data, out):
        """Writes bytes as they stand, outside any run."""
        if data:
            self._close(out)
            out.append(bytes(data))

    def _pair(self, pair, out):
        """Writes a GB or Big5 pair through the byte encoder, in its run."""
        data, _, self.state = _hzp.codec_encode(self.variant.pair_encoder, pair, 0, self.state, False)
        out.append(data)

    def _escaped(self, text, start, out):
        """Surrogateescape's bytes, from the first surrogate of a row: a pair
        that reads back but has no character goes through the encoder as
        that pair, so that the reader gives it back; every other byte is
        written as it stands.  The bytes are paired from the first on.  A
        Big5 pair whose second byte is 7-bit was decoded as a surrogate and
        that byte's own character, so such a character after the row is
        taken along as the second byte of the row's last byte when that
        byte is left without one, and only then."""
        v = self.variant
        stop = start
        while stop < len(text) and ord(text[stop]) in _SURROGATES:
            stop += 1
        data = bytes(ord(c) - 0xDC00 for c in text[start:stop])
        raw = bytearray()
        i = 0
        while i < len(data):
            pair = data[i:i + 2]
            if len(pair) < 2 and stop < len(text) and ord(text[stop]) < 0x80:
                pair += text[stop].encode("ascii")
            if len(pair) == 2 and v.readable(pair[0], pair[1]) and not v.assigned(pair):
                self._raw(raw, out)
                raw.clear()
                self._pair(pair, out)
                if i + 1 == len(data):
                    stop += 1
                i += 2
            else:
                raw.append(data[i])
                i += 1
        self._raw(raw, out)
        return stop


class Decoding:
    """One decoding in progress: the run that the input has opened and the
    bytes that the reader holds undecided, at most one, a '~' or the first
    byte of a pair, which come before the next input."""

    def __init__(self, variant):
        self.variant = variant
        self.shift = 0
        self.held = b""

    def reset(self):
        self.shift = 0
        self.held = b""

    def decode(self, data, errors="strict", final=False):
        v = self.variant
        text, shift, held = _hzp.decode_text(v.reader, data, errors, final, self.shift, self.held, v.name)
        self.shift, self.held = shift, held
        return text

    def getstate(self):
        return self.held, self.shift

    def setstate(self, state):
        held, shift = state
        self.variant.check_run(shift)
        self.held, self.shift = bytes(held), shift


# The codec's classes, as Python's own codecs in the encodings package
# have them; getregentry() binds them to a variant.
class Codec(codecs.Codec):
    """A whole str or a whole HZP text in one call."""

    variant = None

    def encode(self, input, errors="strict"):
        v = self.variant
        if errors == "strict":
            data, problem, _ = _hzp.codec_encode(v.encoder, input, 0, 0, True)
            if problem < 0:
                return data, len(input)
        return Encoding(v).encode(input, errors, True), len(input)

    def decode(self, input, errors="strict"):
        v = self.variant
        return _hzp.decode_text(v.reader, input, errors, True, 0, b"", v.name)[0], len(input)


class IncrementalEncoder(codecs.IncrementalEncoder):
    """Gives the bytes of one call however the text is cut; its state is 0
    outside a run, else the number of the open run."""

    variant = None

    def __init__(self, errors="strict"):
        super().__init__(errors)
        self._encoding = Encoding(self.variant)

    def encode(self, input, final=False):
        return self._encoding.encode(input, self.errors, final)

    def reset(self):
        self._encoding.reset()

    def getstate(self):
        return self._encoding.state

    def setstate(self, state):
        self._encoding.setstate(state)


class IncrementalDecoder(codecs.IncrementalDecoder):
    """Decodes every complete character and holds the rest, a byte at most;
    its state is (the bytes it holds, the run they stand in), as Python's
    stateful CJK decoders have it."""

    variant = None

    def __init__(self, errors="strict"):
        super().__init__(errors)
        self._decoding = Decoding(self.variant)

    def decode(self, input, final=False):
        return self._decoding.decode(input, self.errors, final)

    def reset(self):
        self._decoding.reset()

    def getstate(self):
        return self._decoding.getstate()

    def setstate(self, state):
        self._decoding.setstate(state)


class StreamWriter(Codec, codecs.StreamWriter):
    """Writes through one encoding; reset() closes an open run."""

    def __init__(self, stream, errors="strict"):
        super().__init__(stream, errors)
        self._encoding = Encoding(self.variant)

    def encode(self, input, errors="strict"):
        return self._encoding.encode(input, errors), len(input)

    def reset(self):
        data = self._encoding.encode("", self.errors, True)
        if data:
            self.stream.write(data)


class StreamReader(Codec, codecs.StreamReader):
    """Decodes every complete character of what it has read, and all of it
    at the end of the stream, carrying the run from one read to the next."""

    def __init__(self, stream, errors="strict"):
        super().__init__(stream, errors)
        self._decoding = Decoding(self.variant)

    def decode(self, input, errors="strict"):
        # codecs.StreamReader gives back the bytes it holds with nothing new
        # only when the stream has ended.  The bytes that the reader holds
        # are left to it, which hands them back with the next input.
        final = len(input) == len(self.bytebuffer)
        decoding = self._decoding
        text = decoding.decode(input, errors, final)
        taken = len(input) - len(decoding.held)
        decoding.held = b""
        return text, taken

    def reset(self):
        super().reset()
        self._decoding.reset()


def getregentry(variant):
    """The CodecInfo of a variant, with the classes above bound to it."""

    def bound(cls):
        return type(cls.__name__, (cls,), {"variant": variant, "__module__": __name__})

    codec = bound(Codec)()
    return codecs.CodecInfo(name=variant.name, encode=codec.encode, decode=codec.decode,
                            incrementalencoder=bound(IncrementalEncoder),
                            incrementaldecoder=bound(IncrementalDecoder),
                            streamwriter=bound(StreamWriter), streamreader=bound(StreamReader))
