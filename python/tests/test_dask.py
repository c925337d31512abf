"""hzp.dask.read_text on the synchronous scheduler and on a cluster of two
worker processes on loopback: the lines of every file are those of the
whole file decoded at once, for every block size.  The HZP bytes and the
text they stand for are made side by side from Python's own gb2312 and
big5 codecs, by the rules of RFC 1843 and the two planes of Big5."""
import gzip
import io
import random

import pytest

import hzp
from helpers import chinese_big5, chinese_gb

dask = pytest.importorskip("dask")
db = pytest.importorskip("dask.bag")
delayed = pytest.importorskip("dask.delayed")
distributed = pytest.importorskip("distributed")
hzp_dask = pytest.importorskip("hzp.dask")


def gb_pair(char):
    """A GB character's two bytes in a run: its GB2312 bytes less bit 7."""
    lead, trail = char.encode("gb2312")
    return bytes([lead & 0x7F, trail & 0x7F])


def big5_pair(char):
    """A Big5 character's plane ("~>" or "~<") and its two bytes in a run:
    the number of its pair through the plane, 157 to a lead byte, laid row
    by row over the grid of 94 by 94 codes from 0x21."""
    lead, trail = char.encode("big5")
    plane, first = (b"~>", 0xA1) if lead <= 0xC8 else (b"~<", 0xC9)
    number = (lead - first) * 157 + (trail - 0x40 if trail <= 0x7E else trail - 0xA1 + 63)
    return plane, bytes([0x21 + number // 94, 0x21 + number % 94])


def document(rng, kind, items, soft=0.2, hard=0.1):
    """HZP bytes and their text: ASCII, tildes, hard newlines (outside a
    run), and runs of Chinese characters, with soft line breaks inside runs
    and out at the rate soft.  With hard=0 the text is one endless line."""
    data, text = bytearray(), []
    for _ in range(items):
        r = rng.random()
        if r < hard:
            data += b"\n"
            text.append("\n")
        elif r < hard + soft:
            data += b"~\n"
        elif r < 0.45:
            char = chr(rng.randint(0x20, 0x7E))
            data += b"~~" if char == "~" else char.encode()
            text.append(char)
        else:
            shift = None
            for _ in range(rng.randint(1, 12)):
                if kind == "gb":
                    char = chinese_gb(rng)
                    plane, pair = b"~{", gb_pair(char)
                else:
                    char = chinese_big5(rng)
                    plane, pair = big5_pair(char)
                if plane != shift:
                    data += plane
                    shift = plane
                data += pair
                text.append(char)
                if rng.random() < soft:
                    data += b"~\n"
            data += b"~}"
    return bytes(data), "".join(text)


def lines(text):
    """The lines of a text as dask.bag.read_text gives them."""
    return list(io.StringIO(text, newline=None))


ENCODINGS = [("hzp", "gb"), ("hzp-big5", "big5")]


def fixtures(rng, kind):
    """Files that every block size must read alike: soft breaks in runs, one
    endless line, an empty file, a hard newline after a literal tilde
    (which no cut follows), and plain lines with no run across a newline."""
    return {
        "mixed": document(rng, kind, 150),
        "endless": document(rng, kind, 120, soft=0.3, hard=0),
        "empty": (b"", ""),
        "tilde-newline": (b"a~~\n~~\n~{NR~\nNR~}~~\n\n", "a~\n~\n\u6211\u6211~\n\n") if kind == "gb" else
        (b'a~~\n~>&"~\n&"~}~~\n', "a~\n\u4e00\u4e00~\n"),
        "no-runs-across-newlines": document(rng, kind, 150, soft=0),
    }


def write(folder, files):
    for name, (data, _) in files.items():
        (folder / (name + ".hzp")).write_bytes(data)


@pytest.fixture(scope="module")
def cluster():
    """Two worker processes of one thread each, on loopback."""
    with distributed.LocalCluster(processes=True, n_workers=2, threads_per_worker=1, host="127.0.0.1",
                                  dashboard_address=None) as local, distributed.Client(local) as client:
        yield client


@pytest.mark.parametrize("encoding,kind", ENCODINGS)
def test_every_block_size_gives_the_lines_of_the_whole_file(tmp_path, encoding, kind):
    files = fixtures(random.Random(kind), kind)
    write(tmp_path, files)
    for name, (data, text) in files.items():
        path = str(tmp_path / (name + ".hzp"))
        assert data.decode(encoding) == text, name
        for blocksize in [None, 1, 2, 3, 5, 16, 61, 256, 4096, "1 KiB"]:
            bag = hzp_dask.read_text(path, encoding, blocksize)
            assert bag.compute(scheduler="sync") == lines(text), (name, blocksize)


@pytest.mark.parametrize("encoding,kind", ENCODINGS)
def test_on_worker_processes(cluster, tmp_path, encoding, kind):
    rng = random.Random(kind + "cluster")
    files = {"big-%d" % i: document(rng, kind, 3000) for i in range(3)}
    files.update(fixtures(rng, kind))
    write(tmp_path, files)
    names = sorted(files)
    want = [line for name in names for line in lines(files[name][1])]
    for blocksize in [None, 100, 4000]:
        bag = hzp_dask.read_text(str(tmp_path / "*.hzp"), encoding=encoding, blocksize=blocksize)
        assert bag.compute() == want, blocksize
    with_paths = hzp_dask.read_text([str(tmp_path / (n + ".hzp")) for n in names], encoding, 500,
                                    include_path=True).compute()
    assert [line for line, _ in with_paths] == want
    assert [path.rsplit("/", 1)[-1] for _, path in with_paths] == [
        name + ".hzp" for name in names for _ in lines(files[name][1])]


def test_an_endless_line_is_one_block(tmp_path):
    data, text = document(random.Random(3), "gb", 2000, soft=0.3, hard=0)
    path = tmp_path / "endless.hzp"
    path.write_bytes(data)
    bag = hzp_dask.read_text(str(path), "hzp", 100)
    sizes = bag.map_partitions(lambda part: [len(list(part))]).compute(scheduler="sync")
    assert len(sizes) == len(data) // 100 and sorted(sizes)[-2:] == [0, 1]
    assert bag.compute(scheduler="sync") == [text]


def test_plain_read_text_breaks_on_soft_breaks_in_runs_but_not_on_encoder_output(tmp_path):
    # Why the module exists: a block that begins after a soft break inside
    # a run is read outside the run.  Text written by the codec's encoder
    # closes every run before each newline, and there plain blocks serve.
    rng = random.Random(4)
    soft, soft_text = document(rng, "gb", 3000, soft=0.3)
    (tmp_path / "soft.hzp").write_bytes(soft)
    written = "".join(chinese_gb(rng) if rng.random() < 0.7 else rng.choice("ab~ \n") for _ in range(5000))
    (tmp_path / "written.hzp").write_bytes(written.encode("hzp"))
    plain_soft = []
    for blocksize in [64, 256, 1024]:
        try:
            plain_soft.append(db.read_text(str(tmp_path / "soft.hzp"), blocksize=blocksize,
                                           encoding="hzp").compute(scheduler="sync"))
        except UnicodeDecodeError:
            plain_soft.append(None)
        assert db.read_text(str(tmp_path / "written.hzp"), blocksize=blocksize,
                            encoding="hzp").compute(scheduler="sync") == lines(written)
        assert hzp_dask.read_text(str(tmp_path / "soft.hzp"), blocksize=blocksize).compute(
            scheduler="sync") == lines(soft_text)
    assert lines(soft_text) not in plain_soft


def test_empty_files_are_taken(tmp_path):
    for name in ["a", "b"]:
        (tmp_path / (name + ".hzp")).write_bytes(b"")
    for blocksize in [None, 10]:
        bag = hzp_dask.read_text(str(tmp_path / "*.hzp"), blocksize=blocksize)
        assert bag.npartitions == 2 and bag.compute(scheduler="sync") == []
    with pytest.raises(ValueError):
        db.read_text(str(tmp_path / "*.hzp"), blocksize=10, encoding="hzp")


def test_errors_handlers_and_the_offset_of_a_malformed_sequence(tmp_path):
    # "~x" is malformed: copied as it is with surrogateescape, as is the
    # 8-bit byte, which a reader of HZ counts as malformed.
    path = tmp_path / "bad.hzp"
    path.write_bytes(b"line one\nline two\n~{NR~} ~x \xb0\n")
    want = ["line one\n", "line two\n", "\u6211 ~x \udcb0\n"]
    for blocksize in [None, 4, 12]:
        got = hzp_dask.read_text(str(path), blocksize=blocksize, errors="surrogateescape")
        assert got.compute(scheduler="sync") == want
    with pytest.raises(UnicodeDecodeError, match="bytes 25 to 26 of"):
        hzp_dask.read_text(str(path), blocksize=12).compute(scheduler="sync")
    with pytest.raises(UnicodeDecodeError):
        hzp_dask.read_text(str(path)).compute(scheduler="sync")


def test_line_delimiters(tmp_path):
    # As a text file opened with each newline mode reads the text.
    path = tmp_path / "crlf.hzp"
    path.write_bytes(b"a~{NR~}\r\nb;c\r\n~{NR~\nNR~}\r\n")
    kept = ["a\u6211\r\n", "b;c\r\n", "\u6211\u6211\r\n"]
    want = {None: ["a\u6211\n", "b;c\n", "\u6211\u6211\n"], "": kept, "\n": kept, "\r\n": kept}
    for blocksize in [None, 3]:
        for delimiter, lines in want.items():
            got = hzp_dask.read_text(str(path), blocksize=blocksize, linedelimiter=delimiter)
            assert got.compute(scheduler="sync") == lines, (blocksize, delimiter)
    assert hzp_dask.read_text(str(path), linedelimiter=";").compute(scheduler="sync") == [
        "a\u6211\r\nb;", "c\r\n\u6211\u6211\r\n"]
    for delimiter in [";", "\r"]:
        with pytest.raises(ValueError):
            hzp_dask.read_text(str(path), blocksize=3, linedelimiter=delimiter)


def test_files_per_partition_compression_and_delayed_partitions(tmp_path):
    rng = random.Random(5)
    files = {"f%d" % i: document(rng, "big5", 50) for i in range(5)}
    write(tmp_path, files)
    want = [line for name in sorted(files) for line in lines(files[name][1])]
    glob = str(tmp_path / "*.hzp")
    bag = hzp_dask.read_text(glob, "hzp-big5", files_per_partition=2)
    assert bag.npartitions == 3 and bag.compute(scheduler="sync") == want
    parts = hzp_dask.read_text(glob, "hzp_big5", 40, collection=False)
    assert isinstance(parts, list) and all(isinstance(part, delayed.Delayed) for part in parts)
    assert [line for part in dask.compute(*parts, scheduler="sync") for line in part] == want
    (tmp_path / "f.hzp.gz").write_bytes(gzip.compress(files["f0"][0]))
    assert hzp_dask.read_text(str(tmp_path / "f.hzp.gz"), "hzp-big5").compute(scheduler="sync") == \
        lines(files["f0"][1])
    with pytest.raises(ValueError):
        hzp_dask.read_text(str(tmp_path / "f.hzp.gz"), "hzp-big5", 40)


def test_bad_arguments(tmp_path):
    path = tmp_path / "a.hzp"
    path.write_bytes(b"a\n")
    for kwargs in [{"encoding": "utf-8"}, {"blocksize": 0}, {"blocksize": 10, "files_per_partition": 2}]:
        with pytest.raises(ValueError):
            hzp_dask.read_text(str(path), **kwargs)
    with pytest.raises(LookupError):
        hzp_dask.read_text(str(path), "no-such-codec")
    with pytest.raises(ValueError, match="No files found"):
        hzp_dask.read_text(str(tmp_path / "*.none"))
    assert hzp.dask is hzp_dask
