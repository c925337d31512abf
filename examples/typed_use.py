"""A user's script of the package hzp, which CI type-checks against the
package's stubs with "mypy --strict" and runs: the codecs, the bytes API,
a streaming converter, cuts, and a Dask bag of HZP lines when Dask is
there.  Run it with a path of GB text to take that through HZP and back."""
import sys
import tempfile
from pathlib import Path
from typing import List, Tuple

import hzp


def round_trip(text: str) -> Tuple[bytes, str]:
    """The HZP bytes of text through Big5, and the text read back."""
    data = text.encode("hzp-big5")
    return data, data.decode("hzp-big5")


def convert_in_pieces(gb: bytes, piece: int) -> Tuple[bytes, hzp.Report]:
    """GB bytes to folded HZP, a piece at a time, as one call would."""
    out: List[bytes] = []
    with hzp.Converter(hzp.GB_TO_HZP, fold=40) as converter:
        for start in range(0, len(gb), piece):
            out.append(converter.convert(gb[start:start + piece]))
        out.append(converter.convert(b"", last=True))
        report = converter.report
    return b"".join(out), report


def parts(hzp_text: bytes, share: int) -> List[bytes]:
    """HZP text cut where the reader may be cut, near every share bytes."""
    out: List[bytes] = []
    start = 0
    while len(hzp_text) - start > share:
        cut = hzp.find_cut(hzp.HZP_TO_GB, hzp_text[start:start + share])
        if cut == 0:
            break
        out.append(hzp_text[start:start + cut])
        start += cut
    out.append(hzp_text[start:])
    return out


def dask_lines(path: str) -> List[str]:
    """The lines of an HZP file read as a Dask bag in blocks of 64 bytes."""
    import hzp.dask

    bag = hzp.dask.read_text(path, "hzp", 64)
    # Dask's own Bag.compute carries no annotations.
    lines: List[str] = bag.compute(scheduler="sync")  # type: ignore[no-untyped-call]
    return lines


def main() -> None:
    data, back = round_trip("\u4e2d\u6587 ~")
    assert back == "\u4e2d\u6587 ~", back
    print(data.decode("ascii"), back)
    gb = Path(sys.argv[1]).read_bytes() if len(sys.argv) > 1 else "\u4e2d\u6587\n".encode("gb2312") * 50
    whole, report = convert_in_pieces(gb, 7)
    assert whole == hzp.encode_gb(gb, fold=40) and report.count == 0, report
    encoded: bytes = hzp.encode_gb(gb)
    assert b"".join(hzp.decode_gb(part) for part in parts(encoded, 100)) == hzp.decode_gb(encoded)
    try:
        import dask  # noqa: F401
    except ImportError:
        print("no Dask: hzp.dask left out")
    else:
        with tempfile.TemporaryDirectory() as folder:
            path = Path(folder) / "text.hzp"
            path.write_bytes(encoded)
            assert dask_lines(str(path)) == encoded.decode("hzp").splitlines(keepends=True)
    print("hzp %s: typed use ok" % hzp.library_version())


if __name__ == "__main__":
    main()
