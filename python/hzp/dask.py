"""Dask bags of HZP text, each file split only where its reader may be cut.

dask.bag.read_text(path, blocksize=N, encoding="hzp") cuts a file after
any newline near each N bytes and decodes every block on its own, from a
fresh state.  That is right for the text that our encoders write, which
close every run before each newline, as RFC 1843 has HZ do; it is wrong
for text with a soft line break ("~" and a newline) inside a run, which
the readers take as one line: the block after such a newline is read
outside the run it is in, and gives other text or UnicodeDecodeError.

read_text() below takes what dask.bag.read_text takes and gives the same
kind of bag, but cuts each file only where hzp.find_cut() says that the
reader may be cut: after a newline that no "~" comes before.  A stretch
with no such newline, one endless line say, stays in one block, and the
blocks between get none of it.  Every block is decoded with the codec,
so the lines of a file are those of the whole file decoded at once, for
any block size.

Dask itself is not a dependency of the package: the extra "dask"
brings it, with distributed.  The functions that the workers run are
this module's, so that a worker that runs them has imported hzp, and with
it the codecs.
"""
from __future__ import annotations

import codecs
import io
from typing import TYPE_CHECKING, Any, Dict, List, Literal, Optional, Sequence, Union, overload

import dask
import dask.bag
from dask.base import tokenize
from dask.utils import parse_bytes
from fsspec.core import get_fs_token_paths, open_files
from fsspec.utils import infer_compression

from . import HZP_TO_BIG5, HZP_TO_GB, find_cut

if TYPE_CHECKING:
    import os

    from dask.bag import Bag
    from dask.delayed import Delayed

__all__ = ["read_text"]

# The reader of each codec, by the codec's own name.
_READERS = {"hzp": HZP_TO_GB, "hzp-big5": HZP_TO_BIG5}

# How far before each block's nominal end the first search for a cut
# reads; a stretch with no cut there is searched further back, twice as
# far each time, but never again over bytes already searched.
_WINDOW = 64 * 1024

# The line delimiters for which every line of a block's text ends where
# the block's bytes may end, after a newline.
_NEWLINES = (None, "", "\n", "\r\n")

_Path = Union[str, "os.PathLike[str]", Sequence[Union[str, "os.PathLike[str]"]]]


@overload
def read_text(urlpath: _Path, encoding: str = ..., blocksize: Union[None, int, str] = ..., *,
              compression: Optional[str] = ..., errors: str = ..., linedelimiter: Optional[str] = ...,
              collection: Literal[True] = ..., storage_options: Optional[Dict[str, Any]] = ...,
              files_per_partition: Optional[int] = ..., include_path: bool = ...) -> Bag: ...
@overload
def read_text(urlpath: _Path, encoding: str = ..., blocksize: Union[None, int, str] = ..., *,
              compression: Optional[str] = ..., errors: str = ..., linedelimiter: Optional[str] = ...,
              collection: Literal[False], storage_options: Optional[Dict[str, Any]] = ...,
              files_per_partition: Optional[int] = ..., include_path: bool = ...) -> List[Delayed]: ...


def read_text(urlpath, encoding="hzp", blocksize=None, *, compression="infer", errors="strict",
              linedelimiter=None, collection=True, storage_options=None, files_per_partition=None,
              include_path=False):
    """Lines of HZP text files as a dask bag, each file split where its
    reader may be cut.

    urlpath is a path, a glob or a list of them, with a protocol of
    fsspec's where the files are not local; encoding is "hzp" or
    "hzp-big5", or an alias of either; errors is any errors handler of the
    codecs (one of codecs.register_error must be registered on the workers
    too).  The bag has one partition for each file; with files_per_partition,
    one for each that many files; with blocksize (bytes, or a text such as
    "64 MiB"), as many for each file as dask.bag.read_text would make,
    each of them ending at the last cut before its nominal end, so that a
    partition may be empty.  Compressed files (compression, by default
    inferred from the names) are read whole, without blocksize.

    The elements are the lines of the text as dask.bag.read_text gives
    them: each with its line end, as a text file opened with
    newline=linedelimiter reads them for None, "", "\\n", "\\r\\n" and
    "\\r", and split after the delimiter itself for any other; blocksize
    takes neither "\\r" nor those others, as a block ends after a newline,
    not after the delimiter.
    With include_path=True each is a tuple (line, path).  With
    collection=False the result is the list of the partitions, each a
    Delayed list of lines.

    Unlike dask.bag.read_text, empty files are taken, as partitions with
    no lines; a urlpath that names no file at all raises ValueError.  A
    UnicodeDecodeError of a block names the offset in its file, as its
    own start and end are the block's.
    """
    reader = _READERS.get(codecs.lookup(encoding).name)
    if reader is None:
        raise ValueError("%r is not an HZP codec (\"hzp\" or \"hzp-big5\"): for it, "
                         "dask.bag.read_text is the one to use" % (encoding,))
    if blocksize is not None and files_per_partition is not None:
        raise ValueError("Only one of blocksize or files_per_partition can be set")
    if isinstance(blocksize, str):
        blocksize = parse_bytes(blocksize)
    if blocksize is not None and (not isinstance(blocksize, int) or blocksize < 1):
        raise ValueError("blocksize must be a positive number of bytes, not %r" % (blocksize,))
    if blocksize is not None and linedelimiter not in _NEWLINES:
        raise ValueError("with blocksize, linedelimiter must be None, '', '\\n' or '\\r\\n', "
                         "as blocks end after newlines")

    if blocksize is None:
        parts = _whole_files(urlpath, encoding, errors, compression, linedelimiter,
                             storage_options, files_per_partition, include_path)
    else:
        parts = _blocks(urlpath, encoding, errors, compression, linedelimiter, storage_options,
                        blocksize, reader, include_path)
    if not parts:
        raise ValueError("No files found", urlpath)
    return dask.bag.from_delayed(parts) if collection else parts


def _whole_files(urlpath, encoding, errors, compression, linedelimiter, storage_options,
                 files_per_partition, include_path):
    """The partitions of whole files, each file read through the codec's
    incremental decoder, which any cut of the input gives the same text."""
    if linedelimiter in _NEWLINES or linedelimiter == "\r":
        newline, delimiter = linedelimiter, None
    else:
        newline, delimiter = "", linedelimiter
    files = open_files(urlpath, mode="rt", encoding=encoding, errors=errors, compression=compression,
                       newline=newline, **(storage_options or {}))
    group = files_per_partition or 1
    read = dask.delayed(_file_lines, pure=True)
    return [read(files[start:start + group], delimiter, include_path) for start in range(0, len(files), group)]


def _file_lines(files, delimiter, include_path):
    """The lines of each of the files, in order: of a text file opened
    with its newline mode, split at the delimiter too where one is given."""
    out = []
    for lazy_file in files:
        with lazy_file as f:
            if delimiter is None:
                lines = list(f)
            else:
                lines = _split(f.read(), delimiter)
        out.extend([(line, lazy_file.path) for line in lines] if include_path else lines)
    return out


def _blocks(urlpath, encoding, errors, compression, linedelimiter, storage_options, blocksize, reader,
            include_path):
    """The partitions of the files in blocks: a task for each file finds its
    cuts, and a task for each block reads and decodes the bytes between two
    of them."""
    fs, fs_token, paths = get_fs_token_paths(urlpath, mode="rb", storage_options=storage_options or {})
    cut = dask.delayed(_cuts, pure=True)
    read = dask.delayed(_read_block, pure=True)
    parts = []
    for path in paths:
        if (infer_compression(path) if compression == "infer" else compression) is not None:
            raise ValueError("Cannot do chunked reads on compressed files. To read, set blocksize=None")
        size = fs.info(path)["size"]
        if size is None:
            raise ValueError("The file system cannot tell the size of %s: to read it, set blocksize=None" % path)
        ends = _nominal_ends(size, blocksize)
        token = tokenize(fs_token, path, fs.ukey(path), size, blocksize, reader)
        cuts = cut(fs, path, ends, reader, dask_key_name="hzp-cuts-" + token)
        for i in range(len(ends)):
            parts.append(read(fs, path, cuts, i, encoding, errors, linedelimiter, include_path,
                              dask_key_name="hzp-block-%d-%s" % (i, token)))
    return parts


def _nominal_ends(size, blocksize):
    """Where each block would end in a file of size bytes: as for
    dask.bag.read_text, the fewest blocks of blocksize bytes or more that
    share the file evenly, and for an empty file one block of nothing."""
    count = max(1, size // blocksize)
    return [size * (i + 1) // count for i in range(count)]


def _cuts(fs, path, ends, reader, window=_WINDOW):
    """The offsets where the blocks of a file begin, and its size at the
    end: for each nominal end but the file's own, the last cut at or
    before it, found with hzp.find_cut() in windows read backwards from
    it.  The search stops at the previous block's cut or at the previous
    nominal end, before which that block's search found nothing later;
    the window there reaches one byte further back, as a cut right after
    a window's first byte is one that find_cut() cannot see (the byte
    before the newline is not in the window).  Each byte is read about
    twice at most, even when the file is one endless line."""
    cuts = [0]
    with fs.open(path, "rb") as f:
        previous_end = 0
        for end in ends[:-1]:
            floor = max(cuts[-1], previous_end - 1)
            high, size = end, window
            found = cuts[-1]
            while high > floor:
                low = max(floor, high - size)
                f.seek(low)
                at = find_cut(reader, f.read(high - low))
                if at:
                    found = low + at
                    break
                high, size = low + 1, size * 2
                if low == floor:
                    break
            cuts.append(max(found, cuts[-1]))
            previous_end = end
    cuts.append(ends[-1])
    return cuts


def _read_block(fs, path, cuts, i, encoding, errors, linedelimiter, include_path):
    """The lines of block i of a file, the bytes from cuts[i] to cuts[i + 1]
    decoded from a fresh state."""
    start, end = cuts[i], cuts[i + 1]
    with fs.open(path, "rb") as f:
        f.seek(start)
        data = f.read(end - start)
    try:
        text = data.decode(encoding, errors)
    except UnicodeDecodeError as exc:
        raise UnicodeDecodeError(exc.encoding, exc.object, exc.start, exc.end, "%s (bytes %d to %d of %s)" % (
            exc.reason, start + exc.start, start + exc.end, path)) from None
    # As a text file of that newline mode reads: io.StringIO would turn the
    # "\n" of "\r\n" into "\r\n" again, as it writes its initial text.
    if linedelimiter in (None, "", "\n"):
        lines = list(io.StringIO(text, newline=linedelimiter))
    else:
        lines = _split(text, linedelimiter)
    return [(line, path) for line in lines] if include_path else lines


def _split(text, delimiter):
    """text split after each delimiter, each part keeping it, and the rest
    after the last as a part of its own where there is any."""
    parts = text.split(delimiter)
    return [part + delimiter for part in parts[:-1]] + ([parts[-1]] if parts[-1] else [])
