"""The incremental, stream and file paths of the codecs against one call,
with the input cut at random places, a byte at a time included."""
import codecs
import io
import random

import pytest

import hzp  # noqa: F401  (registers the codecs)
from helpers import assert_bytes, chinese_big5, chinese_gb, cuts, random_bytes, random_text

CODECS = [("hzp", chinese_gb), ("hzp-big5", chinese_big5)]


def texts(chinese, count=8):
    rng = random.Random(28)
    return [random_text(rng, rng.randint(1, 600), chinese) for _ in range(count)]


@pytest.mark.parametrize("codec,chinese", CODECS)
@pytest.mark.parametrize("one_byte", [False, True])
def test_incremental_encoder_any_cut(codec, chinese, one_byte):
    rng = random.Random(1)
    for text in texts(chinese):
        encoder = codecs.getincrementalencoder(codec)()
        pieces = [encoder.encode(piece) for piece in cuts(rng, text, one_byte)]
        pieces.append(encoder.encode("", final=True))
        assert_bytes(b"".join(pieces), text.encode(codec))


@pytest.mark.parametrize("codec,chinese", CODECS)
@pytest.mark.parametrize("one_byte", [False, True])
def test_incremental_decoder_any_cut(codec, chinese, one_byte):
    rng = random.Random(2)
    for text in texts(chinese):
        data = text.encode(codec)
        decoder = codecs.getincrementaldecoder(codec)()
        got = "".join(decoder.decode(piece) for piece in cuts(rng, data, one_byte)) + decoder.decode(b"", True)
        assert got == text


@pytest.mark.parametrize("codec", ["hzp", "hzp-big5"])
@pytest.mark.parametrize("errors", ["replace", "surrogateescape", "backslashreplace"])
def test_incremental_decoder_any_cut_of_malformed_bytes(codec, errors):
    rng = random.Random(3)
    for _ in range(30):
        data = random_bytes(rng, rng.randint(1, 300))
        decoder = codecs.getincrementaldecoder(codec)(errors)
        got = "".join(decoder.decode(piece) for piece in cuts(rng, data)) + decoder.decode(b"", True)
        assert got == data.decode(codec, errors)


def test_the_decoder_gives_every_complete_character():
    # Only what the reader holds undecided waits: the first byte of a pair
    # or a '~', with the run it stands in as the state's flags.
    decoder = codecs.getincrementaldecoder("hzp")()
    assert decoder.decode(b"~{VP~}\n~{N") == "中\n"
    assert decoder.getstate() == (b"N", 1)
    assert decoder.decode(b"D~") == "文"
    assert decoder.getstate() == (b"~", 1)
    # A soft line break inside a run leaves the run open.
    assert decoder.decode(b"\nVP") == "中"
    assert decoder.getstate() == (b"", 1)
    assert decoder.decode(b"~") == ""
    assert decoder.decode(b"}a~") == "a"
    assert decoder.getstate() == (b"~", 0)
    # A '~' at the end of the input is malformed.
    with pytest.raises(UnicodeDecodeError):
        decoder.decode(b"", True)
    decoder.reset()
    assert decoder.getstate() == (b"", 0)


def test_the_decoder_takes_any_bytes_like_piece():
    decoder = codecs.getincrementaldecoder("hzp")()
    assert decoder.decode(memoryview(b"~{VP~}\n~{N")) == "中\n"
    assert decoder.decode(bytearray(b"D~}"), True) == "文"


def test_decoder_state():
    decoder = codecs.getincrementaldecoder("hzp")()
    decoder.decode(b"a~{V")
    state = decoder.getstate()
    other = codecs.getincrementaldecoder("hzp")()
    assert state == (b"V", 1)
    other.setstate(state)
    assert other.getstate() == (b"V", 1)
    assert other.decode(b"P~}", True) == "中"
    decoder.reset()
    assert decoder.getstate() == (b"", 0)
    assert decoder.decode(b"P", True) == "P"
    # The held bytes of a state are read in its run.
    other.setstate((b"~", 1))
    assert other.decode(b"}VP", True) == "VP"
    with pytest.raises(ValueError):
        other.setstate((b"", 2))            # GB has one run


def test_encoder_state():
    encoder = codecs.getincrementalencoder("hzp-big5")()
    assert encoder.getstate() == 0
    first = encoder.encode("a中")
    assert encoder.getstate() == 1          # in a run of the first plane
    other = codecs.getincrementalencoder("hzp-big5")()
    other.setstate(encoder.getstate())
    assert_bytes(first + other.encode("文", True), "a中文".encode("hzp-big5"))
    encoder.reset()
    assert encoder.getstate() == 0
    assert_bytes(encoder.encode("文", True), b"~>'G~}")
    with pytest.raises(ValueError):
        encoder.setstate(7)


@pytest.mark.parametrize("codec,chinese", CODECS)
def test_iterencode_and_iterdecode(codec, chinese):
    rng = random.Random(4)
    for text in texts(chinese, 4):
        encoded = b"".join(codecs.iterencode(cuts(rng, text), codec))
        assert_bytes(encoded, text.encode(codec))
        assert "".join(codecs.iterdecode(cuts(rng, encoded), codec)) == text


@pytest.mark.parametrize("codec,chinese", CODECS)
def test_stream_writer_and_reader(codec, chinese):
    rng = random.Random(5)
    for text in texts(chinese, 4):
        buffer = io.BytesIO()
        writer = codecs.getwriter(codec)(buffer)
        for piece in cuts(rng, text):
            writer.write(piece)
        writer.reset()
        assert_bytes(buffer.getvalue(), text.encode(codec))
        reader = codecs.getreader(codec)(io.BytesIO(buffer.getvalue()))
        assert reader.read() == text
        lines = codecs.getreader(codec)(io.BytesIO(buffer.getvalue())).readlines()
        assert "".join(lines) == text
        assert lines == text.splitlines(keepends=True)


@pytest.mark.parametrize("codec,chinese", CODECS)
def test_text_wrapper_with_a_tiny_buffer(codec, chinese):
    for text in texts(chinese, 4):
        data = text.encode(codec)
        raw = io.BufferedReader(io.BytesIO(data), buffer_size=1)
        wrapper = io.TextIOWrapper(raw, encoding=codec, newline="")
        wrapper._CHUNK_SIZE = 1
        assert wrapper.read() == text
        out = io.BytesIO()
        writer = io.TextIOWrapper(out, encoding=codec, newline="", write_through=True)
        for line in text.splitlines(keepends=True):
            writer.write(line)
        writer.flush()
        # TextIOWrapper never finishes its encoder, with Python's own
        # stateful codecs as with these: a text that ends in a run ends
        # without its "~}", which the end of the input stands for.
        written = out.getvalue()
        assert_bytes(written, data[:-2] if data.endswith(b"~}") and not written.endswith(b"~}") else data)
        assert written.decode(codec) == text
        writer.detach()


def test_text_wrapper_tell_and_seek():
    text = "中文\nab~c\n天地\n" * 3
    wrapper = io.TextIOWrapper(io.BytesIO(text.encode("hzp")), encoding="hzp", newline="")
    assert wrapper.readline() == "中文\n"
    place = wrapper.tell()
    rest = wrapper.read()
    wrapper.seek(place)
    assert wrapper.read() == rest


def test_a_file_opened_with_the_codec(tmp_path):
    path = tmp_path / "text.hzp"
    text = "中文 ~\n" + "".join(random_text(random.Random(6), 2000, chinese_big5))
    with open(path, "w", encoding="hzp-big5", newline="") as f:
        f.write(text)
    assert_bytes(path.read_bytes(), text.encode("hzp-big5"))
    with open(path, encoding="hzp-big5", newline="") as f:
        assert f.read() == text
    with open(path, encoding="hzp-big5", newline="") as f:
        assert "".join(f) == text


# -- tell() and seek() on any file, through C io and _pyio --------------------
# Random walks of reads, tells and seeks over files that the codec wrote
# and over files with soft line breaks inside runs, as other encoders
# fold: after each seek the text read is that of the whole file decoded
# from that place on.
import _pyio  # noqa: E402

def written_file(rng, codec, chinese):
    """Text with long lines, written through the codec's TextIOWrapper."""
    text = "".join(chinese(rng) if r < 0.6 else "\n" if r < 0.605 else chr(rng.randint(0x20, 0x7E))
                   for r in (rng.random() for _ in range(rng.randint(0, 3000))))
    out = io.BytesIO()
    writer = io.TextIOWrapper(out, encoding=codec, newline="")
    writer.write(text)
    writer.flush()
    return out.getvalue()


def folded_file(rng, codec, chinese):
    """Runs of pairs broken by "~\\n" where a pair may begin, between lines
    of ASCII, with a hard newline seldom."""
    out = bytearray()
    size = rng.randint(0, 6000)
    while len(out) < size:
        if rng.random() < 0.5:
            pairs = [chinese(rng).encode(codec) for _ in range(rng.randint(1, 200))]
            # A run's pairs, each with its own shift, so that a plane changes.
            for encoded in pairs:
                out += encoded[:-2]
                if rng.random() < 0.3:
                    out += b"~\n"
            out += b"~}"
        else:
            out += bytes(rng.choice(b"abc ~{}\n") for _ in range(rng.randint(1, 20))).replace(b"~", b"~~")
        if rng.random() < 0.3:
            out += b"~\n"
        if rng.random() < 0.02:
            out += b"\n"
    return bytes(out)


def walk(rng, io_module, data, codec):
    """Reads, tells and seeks at random, and holds each text read to the
    text of the whole file."""
    text = data.decode(codec)
    f = io_module.TextIOWrapper(io_module.BufferedReader(io_module.BytesIO(data), buffer_size=rng.choice([7, 64, 8192])),
                                encoding=codec, newline="")
    f._CHUNK_SIZE = rng.choice([1, 3, 16, 128, 1024, 8192])
    at, marks = 0, [(f.tell(), 0)]
    for _ in range(25):
        r = rng.random()
        if r < 0.35:
            got = f.read(rng.randint(0, 400))
        elif r < 0.5:
            got = f.readline()
        elif r < 0.75:
            marks.append((f.tell(), at))
            continue
        else:
            cookie, at = rng.choice(marks)
            f.seek(cookie)
            got = f.read(rng.randint(0, 400))
        assert got == text[at:at + len(got)], (data, at)
        at += len(got)
    for cookie, place in marks:
        f.seek(cookie)
        assert f.read() == text[place:], (data, place)


@pytest.mark.parametrize("io_module", [io, _pyio], ids=["io", "_pyio"])
@pytest.mark.parametrize("make", [written_file, folded_file])
@pytest.mark.parametrize("codec,chinese", CODECS)
def test_tell_and_seek_on_any_file(io_module, make, codec, chinese):
    rng = random.Random("%s %s %s" % (io_module.__name__, make.__name__, codec))
    failures = []
    for _ in range(200):
        data = make(rng, codec, chinese)
        try:
            walk(rng, io_module, data, codec)
        except Exception as e:  # noqa: BLE001  (every kind of failure is counted)
            failures.append((data, repr(e)[:300]))
    assert not failures, "%d of 200 walks failed; the first: %r" % (len(failures), failures[0])


# -- The decoder holds a byte at most ------------------------------------------
@pytest.mark.parametrize("codec,chinese", CODECS)
def test_folded_text_in_small_pieces_holds_a_byte_at_most(codec, chinese):
    # Folded text with no hard newline, 1 MiB of it in 4 KiB pieces: each
    # piece is decoded whole but for a '~' or the first byte of a pair.
    rng = random.Random(9)
    charset, encode = ("gb2312", hzp.encode_gb) if codec == "hzp" else ("big5", hzp.encode_big5)
    line = "".join(chinese(rng) for _ in range(3000)).encode(charset)
    data = encode(line * (1 + (1 << 20) // len(line)), fold=True)
    assert b"\n" in data and b"~}\n" not in data
    decoder = codecs.getincrementaldecoder(codec)()
    pieces, most = [], 0
    for i in range(0, len(data), 4096):
        pieces.append(decoder.decode(data[i:i + 4096]))
        held, flags = decoder.getstate()
        most = max(most, len(held))
    pieces.append(decoder.decode(b"", True))
    assert most <= 1
    assert "".join(pieces) == data.decode(codec)


def test_a_stream_reader_carries_the_run_across_reads():
    # The run opened in one read goes on in the next.
    data = b"~{VP" + b"ND" * 5000 + b"~}\n"
    reader = codecs.getreader("hzp")(io.BytesIO(data))
    parts = []
    while True:
        part = reader.read(3)
        if not part:
            break
        parts.append(part)
    assert "".join(parts) == "中" + "文" * 5000 + "\n"
    reader.seek(0)
    assert reader.read(1) == "中"
