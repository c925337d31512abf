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
