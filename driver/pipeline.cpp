#include "driver/pipeline.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <poll.h>
#include <sched.h>
#include <system_error>
#include <thread>
#include <utility>
#include <unistd.h>
#include <vector>

#include "driver/warning.h"

bool (*pipelineFault)(Acquisition what) = nullptr;

namespace {

// Whether a test wants the acquisition of `what` to fail.
bool faulty(Acquisition what)
{
    return pipelineFault != nullptr && pipelineFault(what);
}

/*
 * A segment: the input from one cut to the next, which one converter takes
 * in order, from a fresh start to its finish with `last`, across as many
 * blocks as it spans.  A cut holds whatever comes before and after it (see
 * hzp_find_cut()), so the outputs of the segments joined are the output of
 * the whole input, and their reports added up its report.  The block that
 * ends a segment keeps where the segment began and its report, for the
 * writer to add up in the order of the input.
 */
struct Segment {
    long long start = 0;         // where the segment began in the whole input
    hzp_report report = {0, -1}; // its offsets from the segment's start

    // Takes the report of the segment that began at `begin` from `c`,
    // which has just finished it, and makes `c` fresh for the next one.
    void finish(hzp_converter *c, long long begin)
    {
        hzp_get_report(c, &report);
        start = begin;
        hzp_reset(c);
    }

    // Adds the segment's report to `whole`, that of the input before it.
    void addTo(hzp_report &whole) const
    {
        if (report.count == 0)
            return;
        if (whole.count == 0)
            whole.first = start + report.first;
        whole.count += report.count;
    }
};

// Where a block stands.  The reader fills a free block, a worker converts
// a ready one, and the writer hands over the output of a full or a done
// one and frees it.
enum class State { Free, Ready, Converting, Full, Done };

/*
 * A block of input and the room for its output.  A block that holds a cut
 * ends its segment there (`endsSegment`), and the bytes after the cut go to
 * the front of the next block, which begins a new segment on a fresh
 * converter; a block without one goes on with the same converter in the
 * next block.
 */
struct Block {
    State state = State::Free;
    std::unique_ptr<unsigned char[]> in, out;
    std::size_t len = 0;      // the input bytes to convert
    std::size_t outLen = 0;   // the output bytes written
    std::size_t outTotal = 0; // the output of the whole block, its rooms that were handed over included
    bool endsSegment = false;
    long long offset = 0;     // where the block's input begins in the whole input
    Segment segment;          // with `endsSegment`: the segment it ends
};

/*
 * What the threads share, under one lock.  Blocks are numbered in the
 * order of the input; block n lives in ring[n % ring.size()].  Every wait
 * of every thread also ends on `stop`, which the writer sets when a write
 * fails and a worker when a conversion does.  The reader waits for input
 * in poll(), and the wake pipe ends that wait when the pipeline stops or
 * when the writer has written every block that the reader filled while
 * the reader waits with some input in hand (`readerPaused`).
 */
struct Pipeline {
    std::mutex lock;
    std::condition_variable readerWait, workerWait, writerWait;
    bool stop = false;
    int failure = HZP_OK;           // the result code of a conversion that failed
    std::vector<Block> ring;
    std::size_t inSize = 0, outSize = 0; // the input and output room of each block
    unsigned long long filled = 0;  // blocks that the reader has made ready
    unsigned long long claimed = 0; // blocks that a worker has taken
    unsigned long long written = 0; // blocks that the writer has handed over whole and freed
    bool ended = false;             // the input ended: `filled` is the number of all blocks
    bool chainHeld = false;         // the next block goes on with a segment that a worker has begun
    bool readerPaused = false;      // the reader waits for input with some in hand
    std::size_t wanted = 0;         // the input that the reader puts in a block (see inputFor)
    int wakePipe[2] = {-1, -1};

    Pipeline() = default;
    Pipeline(const Pipeline &) = delete;
    Pipeline &operator=(const Pipeline &) = delete;
    ~Pipeline()
    {
        if (wakePipe[0] >= 0) {
            close(wakePipe[0]);
            close(wakePipe[1]);
        }
    }

    Block &block(unsigned long long n) { return ring[n % ring.size()]; }

    // Ends the reader's wait in poll().  The pipe holds a byte or two at
    // most, and only the reader takes them, so this cannot fail.
    void wakeReader()
    {
        const char byte = 0;
        if (write(wakePipe[1], &byte, 1) < 0) {
        }
    }

    void halt()
    {
        {
            std::lock_guard<std::mutex> hold(lock);
            stop = true;
        }
        readerWait.notify_all();
        workerWait.notify_all();
        writerWait.notify_all();
        wakeReader();
    }
};

// The last cut in the `len` bytes at `p`, or 0.  A block that begins a
// segment begins where a fresh converter does, which lets more newlines be
// cuts: without that, text with no double-byte character and no '~' would
// have none, and go on one converter through the whole input.
std::size_t lastCut(int conversion, const hzp_options &options, const unsigned char *p, std::size_t len,
                    bool beginsSegment)
{
    std::size_t cut = 0;
    const int r = beginsSegment ? hzp_find_cut_fresh(conversion, &options, p, len, &cut)
                                : hzp_find_cut(conversion, &options, p, len, &cut);
    return r == HZP_OK ? cut : 0;
}

/*
 * The input to put in a block after one that gave `out` bytes for `len`:
 * as much as is likely to fill no more than fittingShare() of its room.  A
 * block whose output outgrows its room makes its worker wait until the
 * writer comes to it, and on text that grows several times (folding at a
 * short length) that waiting would leave the workers idle; smaller blocks
 * keep them busy instead, with the same memory.  The reader gives every
 * block at least leastNewInput() of new input however small this is.
 */
std::size_t inputFor(const Pipeline &pl, std::size_t len, std::size_t out)
{
    return out == 0 ? pl.inSize : std::min(pl.inSize, len * fittingShare(pl.outSize) / out);
}

/*
 * Reads input for block `n` into the `want` bytes at `p`, after the `len`
 * there already, until they are full or the input ends, which sets `ended`
 * (a read error too, whose errno stays in `in.error`).  When the input
 * pauses (a read would wait) while the block holds some input and every
 * block before it has been written, it returns at once with what it has,
 * so that the output of what was read is not held back for the block to
 * fill; while blocks before it are converted or written, it waits for input
 * or for the writer to be done with them.  With the writer's whole buffers
 * (see emit) that writes at every pause at least what the serial pass has
 * written by then.  A file never pauses, and on a pipe whose writer keeps
 * ahead of the conversion the blocks before are still converted at a pause,
 * so that the block goes on filling.  False when the pipeline stopped.
 */
bool readInto(Pipeline &pl, Input &in, unsigned long long n, unsigned char *p, std::size_t &len, std::size_t want,
              bool &ended)
{
    while (len < want) {
        pollfd w[2] = {{in.fd, POLLIN, 0}, {pl.wakePipe[0], POLLIN, 0}};
        const int ready = poll(w, 1, 0);
        if (ready < 0)
            continue;
        if (ready == 0) {
            if (len > 0) {
                std::lock_guard<std::mutex> hold(pl.lock);
                if (pl.written == n)
                    return true;
                pl.readerPaused = true;
            }
            if (poll(w, 2, -1) < 0)
                continue;
            if (w[1].revents) {
                char byte;
                if (read(pl.wakePipe[0], &byte, 1) < 0) {
                    // Readable a moment ago, and no one else reads it.
                }
                std::lock_guard<std::mutex> hold(pl.lock);
                if (pl.stop)
                    return false;
                continue;
            }
        }
        const ssize_t k = read(in.fd, p + len, want - len);
        if (k > 0) {
            len += (std::size_t)k;
            continue;
        }
        if (k < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (k < 0)
            in.error = errno;
        ended = true;
        return true;
    }
    return true;
}

/*
 * The reader fills the blocks in order, each with the bytes after the last
 * cut of the one before and then new input up to `pl.wanted` bytes in all,
 * and cuts it at its last cut.  The end of input, or a read error, makes
 * the block it falls in end the last segment; the error stays in `in` for
 * the caller to report once all is written.  Block 0 was read before the
 * threads began, `firstLen` bytes of it.
 */
void readBlocks(Pipeline &pl, Input &in, int conversion, const hzp_options &options, std::size_t firstLen)
{
    long long offset = 0;
    std::size_t carried = 0;
    bool beginsSegment = true;
    for (unsigned long long n = 0;; n++) {
        Block &b = pl.block(n);
        std::size_t len = firstLen;
        bool ended = false;
        if (n > 0) {
            std::size_t wanted;
            {
                std::unique_lock<std::mutex> hold(pl.lock);
                pl.readerWait.wait(hold, [&] { return pl.stop || b.state == State::Free; });
                if (pl.stop)
                    return;
                wanted = std::min(pl.inSize, std::max(pl.wanted, carried + leastNewInput(pl.inSize)));
            }
            const Block &before = pl.block(n - 1);
            std::memcpy(b.in.get(), before.in.get() + before.len, carried);
            len = carried;
            if (!readInto(pl, in, n, b.in.get(), len, wanted, ended))
                return;
        }
        const std::size_t cut = ended ? len : lastCut(conversion, options, b.in.get(), len, beginsSegment);
        b.len = cut > 0 ? cut : len;
        b.endsSegment = ended || cut > 0;
        beginsSegment = b.endsSegment;
        carried = len - b.len;
        b.offset = offset;
        offset += (long long)b.len;
        {
            std::lock_guard<std::mutex> hold(pl.lock);
            if (pl.stop)
                return;
            b.state = State::Ready;
            pl.filled = n + 1;
            pl.ended = ended;
        }
        pl.workerWait.notify_all();
        if (ended)
            return;
    }
}

/*
 * Converts one block into its output room.  When the room is full, the
 * block waits for the writer to hand over what it holds and goes on; the
 * converter keeps what did not fit.  False when the pipeline stopped.
 */
bool convertBlock(Pipeline &pl, Block &b, hzp_converter *c)
{
    const unsigned char *p = b.in.get();
    std::size_t left = b.len;
    b.outLen = 0;
    b.outTotal = 0;
    for (;;) {
        unsigned char *o = b.out.get() + b.outLen;
        std::size_t room = pl.outSize - b.outLen;
        const int r = hzp_convert(c, &p, &left, &o, &room, b.endsSegment);
        b.outTotal += pl.outSize - room - b.outLen;
        b.outLen = pl.outSize - room;
        if (r == HZP_OK)
            return true;
        std::unique_lock<std::mutex> hold(pl.lock);
        if (r != HZP_OUTPUT_FULL) {
            pl.failure = r;
            hold.unlock();
            pl.halt();
            return false;
        }
        b.state = State::Full;
        pl.writerWait.notify_one();
        pl.workerWait.wait(hold, [&] { return pl.stop || b.state == State::Converting; });
        if (pl.stop)
            return false;
        b.outLen = 0;
    }
}

// Takes the next ready block for the calling worker, under the lock.
unsigned long long claim(Pipeline &pl)
{
    const unsigned long long n = pl.claimed++;
    pl.chainHeld = !pl.block(n).endsSegment;
    pl.block(n).state = State::Converting;
    return n;
}

/*
 * Converts the segment that begins with block `n`, which the calling
 * worker has claimed, with `c`: the worker alone takes the blocks that
 * follow, up to the one that ends the segment, so that the segment is
 * converted in order by one converter, as the serial pass would.  False
 * when the pipeline stopped.
 */
bool convertSegment(Pipeline &pl, unsigned long long n, hzp_converter *c)
{
    const long long start = pl.block(n).offset;
    for (;;) {
        Block &b = pl.block(n);
        if (!convertBlock(pl, b, c))
            return false;
        if (b.endsSegment)
            b.segment.finish(c, start);
        std::unique_lock<std::mutex> hold(pl.lock);
        b.state = State::Done;
        pl.writerWait.notify_one();
        if (b.endsSegment)
            return true;
        pl.workerWait.wait(hold, [&] { return pl.stop || pl.claimed < pl.filled; });
        if (pl.stop)
            return false;
        n = claim(pl);
        if (!pl.chainHeld) {
            hold.unlock();
            pl.workerWait.notify_all();
        }
    }
}

// A worker converts segment after segment with its own converter `c`.
void convertBlocks(Pipeline &pl, hzp_converter *c)
{
    for (;;) {
        unsigned long long n;
        {
            std::unique_lock<std::mutex> hold(pl.lock);
            pl.workerWait.wait(hold, [&] { return pl.stop || (!pl.chainHeld && (pl.claimed < pl.filled || pl.ended)); });
            if (pl.stop || pl.claimed == pl.filled)
                return;
            n = claim(pl);
        }
        if (!convertSegment(pl, n, c))
            return;
    }
}

/*
 * Hands the `n` bytes at `p` on through `out`'s buffer as the serial pass
 * hands its output on: in whole buffers at the same places of the output,
 * but each as soon as it is full, in one write with the bytes of `p` that
 * fill whole buffers after it, so that only what is left is copied.
 * Returns 0, or the errno of the write that failed.
 */
int emit(Output &out, const unsigned char *p, std::size_t n)
{
    const std::size_t keep = (out.len + n) % bufferSize;
    if (out.len + n >= bufferSize) {
        if (const int err = writeAll(out.fd, out.buf, out.len, p, n - keep))
            return err;
        p += n - keep;
        n = keep;
        out.len = 0;
    }
    std::memcpy(out.buf + out.len, p, n);
    out.len += n;
    return 0;
}

/*
 * The writer hands over the output of the blocks in their order, as each
 * block is done or its room full, and frees each block once it is done.
 * Having freed the last block that the reader filled, it wakes a reader
 * that waits for input with some in hand, which then hands that over.
 * Returns 0, or the errno of the write that failed.
 */
int writeBlocks(Pipeline &pl, Output &out, hzp_report &report)
{
    for (unsigned long long n = 0;;) {
        Block &b = pl.block(n);
        State state;
        std::size_t len;
        {
            std::unique_lock<std::mutex> hold(pl.lock);
            pl.writerWait.wait(hold, [&] {
                return pl.stop || (pl.ended && n == pl.filled) ||
                       (n < pl.filled && (b.state == State::Full || b.state == State::Done));
            });
            if (pl.stop || n == pl.filled)
                return 0;
            state = b.state;
            len = b.outLen;
        }
        if (const int err = emit(out, b.out.get(), len))
            return err;
        bool wake = false;
        {
            std::lock_guard<std::mutex> hold(pl.lock);
            if (state == State::Full) {
                b.state = State::Converting;
            } else {
                if (b.endsSegment)
                    b.segment.addTo(report);
                pl.wanted = inputFor(pl, b.len, b.outTotal);
                b.state = State::Free;
                pl.written = ++n;
                wake = pl.readerPaused && n == pl.filled;
                if (wake)
                    pl.readerPaused = false;
            }
        }
        if (state == State::Full)
            pl.workerWait.notify_all();
        else
            pl.readerWait.notify_one();
        if (wake)
            pl.wakeReader();
    }
}

/*
 * Sizes and allocates the ring for `workers`: a block for the reader to
 * fill, one for each worker and one for the writer, so that each of them
 * can go on while the others do; with the wake pipe.  False when the
 * memory or the pipe cannot be had.
 */
bool makeRing(Pipeline &pl, unsigned workers)
{
    try {
        if (faulty(Acquisition::Ring))
            throw std::bad_alloc();
        pl.ring = std::vector<Block>(workers + 2);
        const std::size_t share = ringInput / pl.ring.size() / blockAlignment * blockAlignment;
        pl.inSize = std::clamp(share, leastBlock, blockSize);
        pl.outSize = outputRoom(pl.inSize);
        pl.wanted = pl.inSize;
        for (Block &b : pl.ring) {
            b.in.reset(new unsigned char[pl.inSize]);
            b.out.reset(new unsigned char[pl.outSize]);
        }
    } catch (const std::bad_alloc &) {
        pl.ring.clear();
        return false;
    }
    return pipe(pl.wakePipe) == 0;
}

// The threads of a pass and the converters of its workers, the first of
// them the caller's.
struct Crew {
    std::vector<hzp_converter *> converters;
    std::vector<std::thread> threads;
};

// Starts a thread of the crew on `args`, or throws what std::thread throws
// when it cannot.
template <class... Args>
void startThread(Crew &crew, Args &&...args)
{
    if (faulty(Acquisition::Thread))
        throw std::system_error(EAGAIN, std::generic_category());
    crew.threads.emplace_back(std::forward<Args>(args)...);
}

/*
 * Opens the converters, as many as can be had of `workers`, and starts a
 * worker on the first, then the reader, which takes block 0 from the
 * `first` bytes already in it, and then a worker on each of the others.
 * Until the reader runs no block is ready and no converter has been used,
 * so a pass that cannot have its first worker and its reader can still go
 * on in the serial pass: false when it must.  One that cannot have every
 * worker goes on with those it has.
 */
bool startCrew(Crew &crew, Pipeline &pl, hzp_converter *converter, int conversion, const hzp_options &options,
               unsigned workers, Input &in, std::size_t first)
{
    try {
        crew.converters.reserve(workers);
        crew.threads.reserve(workers + 1);
        crew.converters.push_back(converter);
        hzp_converter *c;
        while (crew.converters.size() < workers && !faulty(Acquisition::Converter) &&
               hzp_open(&c, conversion, &options) == HZP_OK)
            crew.converters.push_back(c);
        startThread(crew, convertBlocks, std::ref(pl), converter);
        startThread(crew, readBlocks, std::ref(pl), std::ref(in), conversion, std::cref(options), first);
    } catch (const std::bad_alloc &) {
        return false;
    } catch (const std::system_error &) {
        return false;
    }
    try {
        for (std::size_t i = 1; i < crew.converters.size(); i++)
            startThread(crew, convertBlocks, std::ref(pl), crew.converters[i]);
    } catch (const std::bad_alloc &) {
    } catch (const std::system_error &) {
    }
    return true;
}

// Stops every thread of the crew, waits for each to end, and closes the
// converters that the crew opened.
void stopCrew(Crew &crew, Pipeline &pl)
{
    pl.halt();
    for (std::thread &t : crew.threads)
        t.join();
    for (std::size_t i = 1; i < crew.converters.size(); i++)
        hzp_close(crew.converters[i]);
}

// The serial pass, from the `n` bytes at `p` already read on, or over them
// alone when the input `ended` there.
void serialFrom(hzp_converter *converter, const unsigned char *p, std::size_t n, bool ended, Input &in, Output &out,
                hzp_report &report)
{
    convertInto(converter, p, n, ended, out);
    if (!ended)
        pass(converter, in, out);
    hzp_get_report(converter, &report);
}

} // namespace

unsigned defaultWorkers()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 1;
    const int cpus = CPU_COUNT(&set);
    return cpus < 1 ? 1 : std::min((unsigned)cpus, defaultMostWorkers);
}

/*
 * The threads are one reader, the workers, and this thread as the writer;
 * all of them are joined before this returns or the process ends.  The
 * memory of the pass is the ring's, some 11 MiB with up to 18 workers.  An
 * input that ends within the first block, or a pass that cannot have its
 * ring, a worker and the reader, goes on in the serial pass, from the input
 * already read, without a word: its output is the same.
 */
void pipelinedPass(hzp_converter *converter, int conversion, const hzp_options &options, unsigned workers, Input &in,
                   Output &out, hzp_report &report)
{
    Pipeline pl;
    if (!makeRing(pl, workers)) {
        serialFrom(converter, nullptr, 0, false, in, out, report);
        return;
    }
    std::size_t first = 0;
    bool ended = false;
    readInto(pl, in, 0, pl.ring[0].in.get(), first, pl.inSize, ended);
    Crew crew;
    if (ended || !startCrew(crew, pl, converter, conversion, options, workers, in, first)) {
        stopCrew(crew, pl);
        serialFrom(converter, pl.ring[0].in.get(), first, ended, in, out, report);
        return;
    }
    report = {0, -1};
    const int writeError = writeBlocks(pl, out, report);
    stopCrew(crew, pl);
    if (writeError)
        complainError("write", writeError);
    else if (pl.failure != HZP_OK)
        complain("%s", hzp_strerror(pl.failure));
    if (writeError || pl.failure != HZP_OK)
        std::exit(1);
}
