#!/usr/bin/env python3
"""A peer for the benchmark: GB2312 text on standard input to HZ on standard
output with Python's codecs, streamed in blocks so that memory stays flat."""
import codecs
import sys

decoder = codecs.getincrementaldecoder("gb2312")()
encoder = codecs.getincrementalencoder("hz")()
read, write = sys.stdin.buffer.read, sys.stdout.buffer.write
while True:
    block = read(1 << 16)
    if not block:
        break
    write(encoder.encode(decoder.decode(block)))
write(encoder.encode(decoder.decode(b"", final=True), final=True))
