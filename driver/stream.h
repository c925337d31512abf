// Buffered byte streams on file descriptors.
//
// The filters move every byte through these two small structs instead of
// stdio: a per-byte stdio call costs more than the whole encoding.  Both
// hold their buffer inline, so the programs allocate nothing.  An Input can
// also be laid over a block of memory, which tests, benchmarks and fuzz
// targets use to run the encoder without a file descriptor.
#ifndef HZP_DRIVER_STREAM_H
#define HZP_DRIVER_STREAM_H

#include <cstddef>
#include <string>
#include <vector>

#ifndef HZP_BUFFER_SIZE
#define HZP_BUFFER_SIZE 131072
#endif

// The size of every stream buffer.  Tests build with a tiny value so that
// refills fall at every offset of their inputs.
constexpr std::size_t bufferSize = HZP_BUFFER_SIZE;
static_assert(bufferSize >= 2, "a stream buffer holds at least two bytes");

// Room past the end of the output buffer.  A bulk writer may run this far
// beyond a full buffer (and store a little scratch beyond that) before it
// calls `spill`, which hands over exactly `bufferSize` bytes at a time; an
// AVX-512 block needs the most (encoder/avx512.h).
constexpr std::size_t outputSlack = 384;

struct Output {
    int fd = -1;                 // where full buffers go, or -1 for `sink`
    std::string *sink = nullptr; // in-memory destination when fd is -1
    std::vector<std::size_t> *flushSizes = nullptr; // with a sink: its size after each flush that added to it
    bool lineBuffered = false;   // flush after each newline, as stdio does on a terminal
    std::size_t len = 0;
    unsigned char buf[bufferSize + outputSlack];

    explicit Output(int descriptor) : fd(descriptor) {}
    explicit Output(std::string *memory) : sink(memory) {}

    void put(int c)
    {
        buf[len++] = (unsigned char)c;
        if (len == bufferSize || (lineBuffered && (unsigned char)c == '\n'))
            flush();
    }

    void puts(const char *s)
    {
        while (*s)
            put(*s++);
    }

    // Hands every buffered byte to the system.  A failed write ends the
    // process at once with a message and status 1.
    void flush();

    // After a bulk write that ran past the end of the buffer: hands over
    // every whole buffer held, `bufferSize` bytes each, just as `put` would
    // have flushed them, and keeps the rest at the front.
    void spill();
};

struct Input {
    int fd = -1;                         // source, or -1 for a memory block
    const unsigned char *memory = nullptr; // the rest of the memory block
    std::size_t memoryLeft = 0;
    Output *flushFirst = nullptr; // flushed before every wait for more input (see refill)
    bool ended = false;           // end of input or a read error was met
    int error = 0;                // errno of the read that failed, or 0
    std::size_t pos = 0, end = 0;
    unsigned char buf[bufferSize];

    explicit Input(int descriptor) : fd(descriptor) {}
    Input(const void *data, std::size_t size)
        : memory(static_cast<const unsigned char *>(data)), memoryLeft(size) {}

    // The next byte as 0..255, or -1 at the end of input and on every read
    // after it.  A read error ends the input too; `error` tells it apart.
    int get()
    {
        if (pos == end && !refill())
            return -1;
        return buf[pos++];
    }

    // Fills the buffer anew; false when nothing more will come.
    bool refill();
};

// Whether the input on descriptor `in` is the very file that the output on
// `out` goes to, with input still to be read.
bool inputIsOutput(int in, int out);

#endif
