#include "driver/pipeline.h"

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <sched.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

#include "driver/warning.h"

namespace {

// The input of all the ring's blocks together: five blocks of the largest
// size, which three workers use at once.  More workers get smaller blocks,
// so that the memory of the pass stays the same.
constexpr std::size_t ringInput = 5 * blockSize;

// The output room of a block of `input` bytes: a quarter more, which holds
// the output of GB prose with its runs, and the readers' output always.  A
// block that needs more (Big5 prose, folding at a short length, text that
// changes code set at every character) waits for the writer to hand over
// what it holds, and the blocks after it take less input (see inputFor),
// so that memory stays within the ring's rooms whatever the input.
constexpr std::size_t outputRoom(std::size_t input)
{
    return input + input / 4;
}

// Where a block stands.  The reader fills a free block, a worker converts
// a ready one, and the writer hands over the output of a full or a done
// one and frees it.
enum class State { Free, Ready, Converting, Full, Done };

/*
 * A block of input and the room for its output.  The input is converted by
 * one converter in the order of the blocks, from the cut after which a
 * segment begins to the next cut: a block that holds a cut ends its
 * segment there (`last`), and the bytes after the cut go to the front of
 * the next block, which begins a new segment on a fresh converter; a block
 * without one goes on with the same converter in the next block.
 */
struct Block {
    State state = State::Free;
    std::unique_ptr<unsigned char[]> in, out;
    std::size_t len = 0;         // the input bytes to convert
    std::size_t outLen = 0;      // the output bytes written
    std::size_t outTotal = 0;    // the output of the whole block, its rooms that were handed over included
    bool last = false;           // the block ends its segment
    long long offset = 0;        // where the block's input begins in the whole input
    long long segmentStart = 0;  // with `last`: where its segment began
    hzp_report report = {0, -1}; // with `last`: the segment's, its offsets from the segment's start
};

/*
 * What the threads share, under one lock.  Blocks are numbered in the
 * order of the input; block n lives in ring[n % ring.size()].  Every wait
 * of every thread also ends on `stop`, which the writer sets when a write
 * fails and a worker when a conversion does; the stop pipe wakes the reader
 * from a wait for input.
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
    bool ended = false;             // the input ended: `filled` is the number of all blocks
    bool chainHeld = false;         // the next block goes on with a segment that a worker has begun
    std::size_t wanted = 0;         // the input that the reader puts in a block (see inputFor)
    int stopPipe[2] = {-1, -1};

    Block &block(unsigned long long n) { return ring[n % ring.size()]; }

    void halt()
    {
        {
            std::lock_guard<std::mutex> hold(lock);
            stop = true;
        }
        readerWait.notify_all();
        workerWait.notify_all();
        writerWait.notify_all();
        const char byte = 0;
        if (write(stopPipe[1], &byte, 1) < 0) {
            // The pipe is empty and nothing else writes to it: this cannot fail.
        }
    }
};

// The last cut in the `len` bytes at `p`, or 0.  A block that begins a
// segment begins where a fresh converter does, which lets more newlines be
// cuts: without that, text with no double-byte character and no '~' would
// have none, and go on one converter through the whole input.
std::size_t findCut(int conversion, const hzp_options &options, const unsigned char *p, std::size_t len, bool fresh)
{
    std::size_t cut = 0;
    const int r = fresh ? hzp_find_cut_fresh(conversion, &options, p, len, &cut)
                        : hzp_find_cut(conversion, &options, p, len, &cut);
    return r == HZP_OK ? cut : 0;
}

/*
 * The input to put in a block after one that gave `out` bytes for `len`:
 * as much as is likely to fit its room.  A block whose output outgrows its
 * room makes its worker wait until the writer comes to it, and on text
 * that grows several times (folding at a short length) that waiting would
 * leave the workers idle; smaller blocks keep them busy instead, with the
 * same memory.
 */
std::size_t inputFor(const Pipeline &pl, std::size_t len, std::size_t out)
{
    const std::size_t fitting = out == 0 ? pl.inSize : len * (pl.outSize - pl.outSize / 8) / out;
    return fitting < pl.inSize / 16 ? pl.inSize / 16 : fitting > pl.inSize ? pl.inSize : fitting;
}

/*
 * The reader fills the blocks in order, each with the bytes after the last
 * cut of the one before and then new input up to `pl.wanted` bytes in all,
 * and cuts it at its last cut.  The end of input, or a read error, makes
 * the block it falls in the last, ending the last segment there; the error
 * stays in `in` for the caller to report once all is written.  Block 0 was
 * read before the threads began.
 */
void readBlocks(Pipeline &pl, Input &in, int conversion, const hzp_options &options, std::size_t firstLen)
{
    long long offset = 0;
    std::size_t carried = 0;
    bool fresh = true; // the block begins a segment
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
                wanted = pl.wanted;
            }
            // Some new input in every block, however much was carried.
            if (wanted < carried + pl.inSize / 16)
                wanted = carried + pl.inSize / 16 < pl.inSize ? carried + pl.inSize / 16 : pl.inSize;
            const Block &before = pl.block(n - 1);
            std::memcpy(b.in.get(), before.in.get() + before.len, carried);
            len = carried + readFull(in.fd, b.in.get() + carried, wanted - carried, ended, in.error, pl.stopPipe[0]);
        }
        const std::size_t cut = ended ? len : findCut(conversion, options, b.in.get(), len, fresh);
        b.len = cut > 0 ? cut : len;
        b.last = ended || cut > 0;
        fresh = b.last;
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
        const int r = hzp_convert(c, &p, &left, &o, &room, b.last);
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

/*
 * A worker takes the next ready block and converts it with its own
 * converter; when the block does not end its segment, the worker alone
 * takes the blocks that follow, up to the one that does, so that a segment
 * is converted in order by one converter, as the serial pass would.  At
 * the end of each segment its report is left in its last block and the
 * converter starts afresh.
 */
void convertBlocks(Pipeline &pl, hzp_converter *c)
{
    for (;;) {
        unsigned long long n;
        {
            std::unique_lock<std::mutex> hold(pl.lock);
            pl.workerWait.wait(hold, [&] { return pl.stop || (!pl.chainHeld && (pl.claimed < pl.filled || pl.ended)); });
            if (pl.stop || pl.claimed == pl.filled)
                return;
            n = pl.claimed++;
            pl.chainHeld = !pl.block(n).last;
            pl.block(n).state = State::Converting;
        }
        const long long start = pl.block(n).offset;
        for (;;) {
            Block &b = pl.block(n);
            if (!convertBlock(pl, b, c))
                return;
            if (b.last) {
                hzp_get_report(c, &b.report);
                b.segmentStart = start;
                hzp_reset(c);
            }
            std::unique_lock<std::mutex> hold(pl.lock);
            b.state = State::Done;
            pl.writerWait.notify_one();
            if (b.last)
                break;
            pl.workerWait.wait(hold, [&] { return pl.stop || pl.claimed < pl.filled; });
            if (pl.stop)
                return;
            n = pl.claimed++;
            pl.chainHeld = !pl.block(n).last;
            pl.block(n).state = State::Converting;
            if (!pl.chainHeld) {
                hold.unlock();
                pl.workerWait.notify_all();
            }
        }
    }
}

// Adds a segment's report to that of the input before it.
void addReport(hzp_report &whole, const Block &b)
{
    if (b.report.count == 0)
        return;
    if (whole.count == 0)
        whole.first = b.segmentStart + b.report.first;
    whole.count += b.report.count;
}

/*
 * The writer hands over the output of the blocks in their order, as each
 * block is done or its room full, and frees each block once it is done.
 * Returns 0, or the errno of the write that failed.
 */
int writeBlocks(Pipeline &pl, int fd, hzp_report &report)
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
        if (const int err = writeAll(fd, b.out.get(), len))
            return err;
        {
            std::lock_guard<std::mutex> hold(pl.lock);
            if (state == State::Full) {
                b.state = State::Converting;
            } else {
                if (b.last)
                    addReport(report, b);
                pl.wanted = inputFor(pl, b.len, b.outTotal);
                b.state = State::Free;
                n++;
            }
        }
        if (state == State::Full)
            pl.workerWait.notify_all();
        else
            pl.readerWait.notify_one();
    }
}

} // namespace

/*
 * Six workers convert faster than one thread writes with every kernel but
 * SSE2 on text full of tildes, and with AVX-512 three would do; more
 * would only make the blocks smaller and take CPUs from other work.
 */
unsigned defaultWorkers()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 1;
    const int cpus = CPU_COUNT(&set);
    return cpus < 1 ? 1 : cpus > 6 ? 6 : (unsigned)cpus;
}

/*
 * The threads are one reader, the workers, and this thread as the writer;
 * all of them are joined before this returns or the process ends.  The
 * ring holds a block for the reader to fill, one for each worker and one
 * for the writer, so that each of them can go on while the others do; the
 * blocks share ringInput between them, and the memory of the pass is the
 * ring's, some 11 MiB with up to 18 workers.
 */
void pipelinedPass(hzp_converter *converter, int conversion, const hzp_options &options, unsigned workers, Input &in,
                   Output &out, hzp_report &report)
{
    Pipeline pl;
    pl.ring = std::vector<Block>(workers + 2);
    // Blocks of a quarter of the largest at least: each block costs the
    // threads a few wakeups, which many small blocks would multiply.
    const std::size_t share = ringInput / pl.ring.size() / 4096 * 4096;
    pl.inSize = share < blockSize / 4 ? blockSize / 4 : share > blockSize ? blockSize : share;
    pl.outSize = outputRoom(pl.inSize);
    pl.wanted = pl.inSize;
    for (Block &b : pl.ring) {
        b.in.reset(new unsigned char[pl.inSize]);
        b.out.reset(new unsigned char[pl.outSize]);
    }
    bool ended = false;
    const std::size_t first = readFull(in.fd, pl.ring[0].in.get(), pl.inSize, ended, in.error);
    if (ended) {
        convertInto(converter, pl.ring[0].in.get(), first, true, out);
        hzp_get_report(converter, &report);
        return;
    }

    std::vector<hzp_converter *> converters = {converter};
    while (converters.size() < workers) {
        hzp_converter *c;
        if (const int r = hzp_open(&c, conversion, &options)) {
            complain("%s", hzp_strerror(r));
            std::exit(1);
        }
        converters.push_back(c);
    }
    if (pipe(pl.stopPipe) != 0) {
        complainError("pipe", errno);
        std::exit(1);
    }

    std::vector<std::thread> threads;
    int err = 0;
    try {
        threads.emplace_back(readBlocks, std::ref(pl), std::ref(in), conversion, std::cref(options), first);
        for (hzp_converter *c : converters)
            threads.emplace_back(convertBlocks, std::ref(pl), c);
    } catch (const std::system_error &e) {
        err = e.code().value();
    }
    report = {0, -1};
    const int writeError = err ? 0 : writeBlocks(pl, out.fd, report);
    pl.halt();
    for (std::thread &t : threads)
        t.join();
    for (std::size_t i = 1; i < converters.size(); i++)
        hzp_close(converters[i]);
    close(pl.stopPipe[0]);
    close(pl.stopPipe[1]);
    if (err)
        complain("cannot start a thread: %s", std::strerror(err));
    else if (writeError)
        complainError("write", writeError);
    else if (pl.failure != HZP_OK)
        complain("%s", hzp_strerror(pl.failure));
    if (err || writeError || pl.failure != HZP_OK)
        std::exit(1);
}
