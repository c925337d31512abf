// The programs' byte streams on file descriptors 0 and 1, and the pass
// that carries the one through a converter into the other.
//
// The filters move every byte through these two small structs instead of
// stdio: a per-byte stdio call costs more than the whole conversion.  Both
// hold their buffer inline, so the driver allocates nothing.
#ifndef HZP_DRIVER_STREAM_H
#define HZP_DRIVER_STREAM_H

#include <cstddef>

#include "hzp.h"

#ifndef HZP_BUFFER_SIZE
#define HZP_BUFFER_SIZE 131072
#endif

// The size of each stream buffer.
constexpr std::size_t bufferSize = HZP_BUFFER_SIZE;
static_assert(bufferSize >= 2, "a stream buffer holds at least two bytes");

struct Output {
    int fd;
    bool lineBuffered = false; // hand over each line as it ends, as stdio does on a terminal
    std::size_t len = 0;
    unsigned char buf[bufferSize];

    explicit Output(int descriptor) : fd(descriptor) {}

    // Hands every buffered byte to the system.  A failed write ends the
    // process at once with a message and status 1.
    void flush();

    // Hands over the buffered bytes up to the last newline, and keeps the
    // rest at the front.
    void flushLines();
};

struct Input {
    int fd;
    Output *flushFirst = nullptr; // flushed before every wait for more input (see refill)
    int error = 0;                // errno of the read that failed, or 0
    std::size_t len = 0;
    unsigned char buf[bufferSize];

    explicit Input(int descriptor) : fd(descriptor) {}

    // Fills the buffer anew; false at the end of input or on a read error,
    // which `error` tells apart.
    bool refill();
};

// Converts the whole of `in` into `out` with `converter`.  The output ends
// in `out`'s buffer, to be flushed by the caller.
void pass(hzp_converter *converter, Input &in, Output &out);

// Converts the `n` bytes at `p` into `out` with `converter`, handing over
// each full buffer; `last` finishes the conversion.
void convertInto(hzp_converter *converter, const unsigned char *p, std::size_t n, bool last, Output &out);

// Writes all `n` bytes at `p` to `fd`, waiting where a non-blocking
// descriptor has no room; returns 0, or the errno of the write that failed.
int writeAll(int fd, const unsigned char *p, std::size_t n);

// Writes the `na` bytes at `a` and then the `nb` bytes at `b` to `fd`, as
// writeAll() writes one piece.
int writeAll(int fd, const unsigned char *a, std::size_t na, const unsigned char *b, std::size_t nb);

// Whether the input on descriptor `in` is the very file that the output on
// `out` goes to, with input still to be read.
bool inputIsOutput(int in, int out);

#endif
