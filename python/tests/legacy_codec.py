"""The previous implementation of the codecs, kept as an oracle for the tests:
through Python's own gb2312 and big5 codecs and the byte conversions of
libhzp, with the held buffer and the re-conversion that the codecs on the
direct path replaced.  The tests hold the new codecs to its results for
every str it handles faithfully.  Its text follows, unchanged but for the
import of the extension.
"""
"""The codecs hzp and hzp-big5: str to HZP and back.

A str becomes GB or Big5 bytes through Python's own gb2312 or big5 codec,
and those become HZP through libhzp's encoder, which takes every '~' for a
tilde and does not fold.  HZP becomes GB or Big5 bytes through libhzp's
reader, and those become a str through Python's codec again.

Errors are found where they are and reported where they are.  An encoding
error is a character that Python's codec cannot encode, at its own index in
the str.  Every pair that Python's gb2312 and big5 codecs write is one that
the encoders write so that it reads back (GB2312's lead bytes end at 0xF7,
and Big5's trail bytes are the encoder's), so the encoder itself never
meets a character that will not read back; the tests hold every character
of both codecs to that.  A decoding error is either a malformed sequence of the HZP input,
which the reader stops at (its byte range tells where), or a well-formed
pair, or single byte, whose GB or Big5 bytes have no character.  The reader
does not tell where the HZP bytes of such a pair lie, so they are found by
converting again from the last place where the reader's state is known:
the start, or just after the last such pair, where a fresh converter is put
into the same run by the run's shift, which writes nothing.  Each search
starts where the one before ended, so decoding stays linear in the input.
"""
import codecs

from hzp import _hzp

# How much of the HZP input one step of the reader takes; a search for a
# pair's place runs a byte at a time through at most this much.
_STEP = 1 << 20

# The surrogates that surrogateescape makes of bytes 0x80..0xFF.
_SURROGATES = range(0xDC80, 0xDD00)


class _Variant:
    """What differs between the two codecs."""

    def __init__(self, name, charset, encoder, reader, trails, runs):
        self.name = name
        self.charset = charset
        self.encoder = encoder
        self.reader = reader
        self._trails = trails
        # runs: (first lead, last lead, shift, state) for each run.
        self._runs = runs

    def readable(self, lead, trail):
        """Whether the encoder writes this pair so that the reader reads it back."""
        return self._run(lead) is not None and trail in self._trails

    def assigned(self, pair):
        try:
            pair.decode(self.charset)
        except UnicodeDecodeError:
            return False
        return True

    def _run(self, lead):
        for first, last, shift, state in self._runs:
            if first <= lead <= last:
                return shift, state
        return None

    def shift(self, lead):
        """The shift into the run of a pair with this lead byte."""
        return self._run(lead)[0]

    def state(self, lead):
        """The encoder's state after a pair with this lead byte: its run's number."""
        return self._run(lead)[1]

    def length(self, byte):
        """The length of the sequence of the reader's output that starts with this byte."""
        return 2 if self._run(byte) is not None else 1

    def sample(self, state):
        """A pair of the run with this number, or None for no run."""
        for first, last, shift, number in self._runs:
            if number == state:
                return bytes([first, 0xA1])
        return None


GB = _Variant("hzp", "gb2312", _hzp.GB_TO_HZP, _hzp.HZP_TO_GB,
              range(0xA1, 0xFF), [(0xA1, 0xFD, b"~{", 1)])
BIG5 = _Variant("hzp-big5", "big5", _hzp.BIG5_TO_HZP, _hzp.HZP_TO_BIG5,
                set(range(0x40, 0x7F)) | set(range(0xA1, 0xFF)),
                [(0xA1, 0xC8, b"~>", 1), (0xC9, 0xFE, b"~<", 2)])


def _checked(result, kind, length):
    """The (replacement, position) of a handler, checked as Python's codecs check it."""
    if not isinstance(result, tuple) or len(result) != 2 or not isinstance(result[1], int) \
            or not isinstance(result[0], (str, bytes) if kind == "encoding" else str):
        wanted = "(str/bytes, int)" if kind == "encoding" else "(str, int)"
        raise TypeError("%s error handler must return %s tuple" % (kind, wanted))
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
    """One encoding in progress: a converter with literal tildes and no
    folding, and the state it is in between characters, 0 outside a run or
    the number of the open run."""

    def __init__(self, variant):
        self.variant = variant
        self.converter = _hzp.Converter(variant.encoder, literal_tildes=True)
        self.state = 0

    def reset(self):
        self.converter.reset()
        self.state = 0

    def setstate(self, state):
        self.reset()
        if state:
            pair = self.variant.sample(state)
            if pair is None:
                raise ValueError("no run %r in %s" % (state, self.variant.name))
            self.converter.convert(pair)
            self.state = state

    def _feed(self, data, last_char, out):
        """Encodes GB or Big5 bytes whose last character is last_char."""
        if data:
            out.append(self.converter.convert(data))
            self.state = self.variant.state(data[-2]) if ord(last_char) >= 0x80 else 0

    def _raw(self, data, out):
        """Writes bytes as they stand, outside any run."""
        if data:
            out.append(self.converter.convert(b"", True))
            self.converter.reset()
            out.append(bytes(data))
            self.state = 0

    def encode(self, text, errors="strict", final=False):
        v = self.variant
        out = []
        n = len(text)
        pos = 0
        # A piece of the text goes to Python's codec whole; after an error
        # the pieces start small and double, so that many errors cost no
        # more than the text's length.
        window = n
        while pos < n:
            end = n if window >= n - pos else pos + window
            piece = text if pos == 0 and end == n else text[pos:end]
            try:
                data = piece.encode(v.charset)
            except UnicodeEncodeError as e:
                if e.start:
                    self._feed(piece[:e.start].encode(v.charset), piece[e.start - 1], out)
                pos = self._error(text, pos + e.start, pos + e.end, e.reason, errors, out)
                window = 64
                continue
            self._feed(data, piece[-1], out)
            pos = end
            window *= 2
        if final:
            out.append(self.converter.convert(b"", True))
            self.reset()
        return b"".join(out)

    def _error(self, text, start, end, reason, errors, out):
        """Handles the character at start; returns where encoding goes on."""
        v = self.variant
        exc = UnicodeEncodeError(v.name, text, start, end, reason)
        if errors == "strict":
            raise exc
        if ord(text[start]) in _SURROGATES and _is_surrogateescape(errors):
            return self._escaped(text, start, out)
        replacement, position = _checked(codecs.lookup_error(errors)(exc), "encoding", len(text))
        if isinstance(replacement, str):
            try:
                data = replacement.encode(v.charset)
            except UnicodeEncodeError:
                raise exc from None
            if replacement:
                self._feed(data, replacement[-1], out)
        else:
            self._raw(replacement, out)
        return position

    def _escaped(self, text, start, out):
        """Surrogateescape's bytes: a pair that reads back but has no
        character goes through the encoder as that pair, so that the reader
        gives it back; every other byte is written as it stands.  A Big5
        pair whose second byte is 7-bit was decoded as a surrogate and that
        byte's own character, which is taken along."""
        v = self.variant
        stop = start
        while stop < len(text) and ord(text[stop]) in _SURROGATES:
            stop += 1
        data = bytearray(ord(c) - 0xDC00 for c in text[start:stop])
        if stop < len(text) and ord(text[stop]) < 0x80 and v.readable(data[-1], ord(text[stop])) \
                and not v.assigned(bytes([data[-1], ord(text[stop])])):
            data.append(ord(text[stop]))
            stop += 1
        raw = bytearray()
        i = 0
        while i < len(data):
            pair = bytes(data[i:i + 2])
            if len(pair) == 2 and v.readable(pair[0], pair[1]) and not v.assigned(pair):
                self._raw(raw, out)
                raw.clear()
                out.append(self.converter.convert(pair))
                self.state = v.state(pair[0])
                i += 2
            else:
                raw.append(data[i])
                i += 1
        self._raw(raw, out)
        return stop


def decode(variant, data, errors="strict"):
    """Decodes the whole of the HZP bytes data to a str."""
    v = variant
    # Most text is well formed: one call of the reader, and one of Python's
    # codec over its output, unless either finds a problem.
    out, count, _ = _hzp.convert_buffer(v.reader, data, None, False)
    if not count:
        try:
            return out.decode(v.charset)
        except UnicodeDecodeError:
            pass
    if not isinstance(data, bytes):
        data = bytes(data)
    n = len(data)
    parts = []
    # `known` is where the reader's state is known, with the shift that puts
    # a fresh converter in it; `since` counts the output from there.
    known, shift = 0, b""
    converter, origin = _hzp.Converter(v.reader, _stop_at_problems=True), 0
    since = 0
    pos = 0
    while True:
        step_start = pos
        end = min(n, pos + _STEP)
        out, pos, problem = converter._step(data, pos, end, end == n)
        try:
            parts.append(out.decode(v.charset))
        except UnicodeDecodeError as e:
            k = e.start
            parts.append(out[:k].decode(v.charset))
            length = v.length(out[k])
            locator = _hzp.Converter(v.reader, _stop_at_problems=True)
            locator.convert(shift)
            after = locator._locate(data, known, step_start, since + k + length)
            if after < 0:
                raise SystemError("hzp: the reader's output was not found again")
            exc = UnicodeDecodeError(v.name, data, after - length, after,
                                     "%s with no character in %s" % ("pair" if length == 2 else "byte", v.charset))
            escaped = _escape(out[k:k + length])
            text, pos = _handle(exc, errors, escaped, n)
            parts.append(text)
            shift = v.shift(out[k]) if length == 2 and pos == after else b""
            known, since = pos, 0
            converter, origin = _hzp.Converter(v.reader, _stop_at_problems=True), pos - len(shift)
            converter.convert(shift)
            continue
        since += len(out)
        if problem is None:
            if end == n:
                break
            continue
        first = origin + problem[0]
        after = first + problem[1]
        exc = UnicodeDecodeError(v.name, data, first, after, "malformed sequence")
        escaped = _escape(data[first:after])
        text, resume = _handle(exc, errors, escaped, n)
        parts.append(text)
        if resume != after:
            known, shift, since = resume, b"", 0
            converter, origin, pos = _hzp.Converter(v.reader, _stop_at_problems=True), resume, resume
    return "".join(parts)


def _escape(data):
    """Bytes as surrogateescape gives them: 7-bit ones as themselves, the
    others as U+DC80..U+DCFF."""
    return "".join(chr(b) if b < 0x80 else chr(0xDC00 + b) for b in data)


def _handle(exc, errors, escaped, length):
    """The replacement for a decoding error and where decoding goes on;
    surrogateescape takes the bytes that the library would have copied."""
    if errors == "strict":
        raise exc
    if _is_surrogateescape(errors):
        return escaped, exc.end
    return _checked(codecs.lookup_error(errors)(exc), "decoding", length)


def decodable_prefix(variant, buffer, fresh):
    """How much of the HZP bytes in buffer may be decoded now: up to the
    last place where the input may be cut, looked for in the bytes that
    are fresh and a few before them, or 0 for none.

    The library's search answers first.  Where it finds none, the readers'
    own rule is applied here: a reader may be cut after a newline that does
    not follow a '~', as a newline ends any run and the reader is then
    outside any sequence.  The rule is the library's, taken strictly (a
    newline after "~~" is passed over), so the two never disagree.
    """
    start = max(0, len(buffer) - fresh - 64)
    cut = _hzp.find_cut(variant.reader, memoryview(buffer)[start:], None, False, False)
    if cut:
        return start + cut
    end = len(buffer)
    while True:
        end = buffer.rfind(b"\n", start, end)
        if end < 0:
            return 0
        if end == 0 or buffer[end - 1] != 0x7E:
            return end + 1


# The codec's classes, as Python's own codecs in the encodings package
# have them; getregentry() binds them to a variant.
class Codec(codecs.Codec):
    """A whole str or a whole HZP text in one call."""

    variant = None

    def encode(self, input, errors="strict"):
        v = self.variant
        try:
            data = input.encode(v.charset)
        except UnicodeEncodeError:
            return Encoding(v).encode(input, errors, True), len(input)
        return _hzp.convert_buffer(v.encoder, data, None, True)[0], len(input)

    def decode(self, input, errors="strict"):
        return decode(self.variant, input, errors), len(input)


class IncrementalEncoder(codecs.IncrementalEncoder):
    """Keeps one converter for everything it is given, so that its bytes are
    those of one call however the text is cut; its state is 0 outside a
    run, else the number of the open run."""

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
    """Decodes up to the last place where the input may be cut, and holds
    the rest; its state is (the bytes it holds, 0)."""

    variant = None

    def __init__(self, errors="strict"):
        super().__init__(errors)
        self._buffer = bytearray()

    def decode(self, input, final=False):
        # The input is decoded where it lies unless bytes are held from
        # before, so that a large piece is not copied.
        if not isinstance(input, (bytes, bytearray)):
            input = bytes(input)
        if self._buffer:
            self._buffer += input
            data = self._buffer
        else:
            data = input
        cut = len(data) if final else decodable_prefix(self.variant, data, len(input))
        rest = bytearray(memoryview(data)[cut:])
        text = ""
        if cut:
            text = decode(self.variant, data if cut == len(data) else memoryview(data)[:cut], self.errors)
        self._buffer = rest
        return text

    def reset(self):
        self._buffer = bytearray()

    def getstate(self):
        return bytes(self._buffer), 0

    def setstate(self, state):
        self._buffer = bytearray(state[0])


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
    """Decodes up to the last cut of what it has read, and all of it at the
    end of the stream."""

    def decode(self, input, errors="strict"):
        # codecs.StreamReader gives back the bytes it holds with nothing new
        # only when the stream has ended.
        if len(input) == len(self.bytebuffer):
            cut = len(input)
        else:
            cut = decodable_prefix(self.variant, input, len(input) - len(self.bytebuffer))
        return decode(self.variant, input[:cut], errors), cut


def getregentry(variant):
    """The CodecInfo of a variant, with the classes above bound to it."""

    def bound(cls):
        return type(cls.__name__, (cls,), {"variant": variant, "__module__": __name__})

    codec = bound(Codec)()
    return codecs.CodecInfo(name=variant.name, encode=codec.encode, decode=codec.decode,
                            incrementalencoder=bound(IncrementalEncoder),
                            incrementaldecoder=bound(IncrementalDecoder),
                            streamwriter=bound(StreamWriter), streamreader=bound(StreamReader))
