// The pipelined pass: a thread that reads, workers that convert the input
// in blocks cut where the library says it may be cut, and the calling
// thread, which writes their output in order.
#ifndef HZP_DRIVER_PIPELINE_H
#define HZP_DRIVER_PIPELINE_H

#include <cstddef>

#include "driver/stream.h"
#include "hzp.h"

/*
 * The pipeline's tuning, every number that sizes it in one place.
 *
 * A block holds at most blockSize of input.  An input that ends within the
 * first block is converted as the serial pass converts it, since threads
 * would gain nothing on it.
 *
 * The ring's blocks share ringInput between them: five of the largest
 * blocks, which three workers use at once (one block being read, one being
 * written, three converted).  More workers get smaller blocks, so that the
 * memory of the pass stays the same, but never smaller than leastBlock: each
 * block costs the threads a few wakeups, which many small blocks would
 * multiply.  Block sizes are whole pages (blockAlignment).
 *
 * A block's output room is a quarter more than its input (outputRoom),
 * which holds the output of GB prose with its runs, and the readers'
 * output always.  A block that needs more waits for the writer to hand
 * over what it holds, and the blocks after it take less input, as much as
 * would fill fittingShare of their room at the same growth, so that the
 * workers are kept busy with the same memory; every block takes at least
 * leastNewInput of new input, so that the input goes on however it grows.
 *
 * Six workers at most by default (defaultMostWorkers) convert faster than
 * one thread writes with every kernel but SSE2 on text full of tildes, and
 * with AVX-512 three would do; more would only make the blocks smaller and
 * take CPUs from other work.  HZP_THREADS may ask for up to maxWorkers.
 */
constexpr std::size_t blockSize = 1024 * 1024;
constexpr std::size_t ringInput = 5 * blockSize;
constexpr std::size_t leastBlock = blockSize / 4;
constexpr std::size_t blockAlignment = 4096;
constexpr std::size_t outputRoom(std::size_t input) { return input + input / 4; }
constexpr std::size_t fittingShare(std::size_t room) { return room - room / 8; }
constexpr std::size_t leastNewInput(std::size_t blockInput) { return blockInput / 16; }
constexpr unsigned defaultMostWorkers = 6;
constexpr unsigned maxWorkers = 64;

// The number of workers that serves best on this machine: the CPUs that
// the process may run on, up to defaultMostWorkers, and at least one.
unsigned defaultWorkers();

/*
 * Converts the whole of `in` into `out` as pass() does, with up to
 * `workers` converters: `converter` and more opened for `conversion` with
 * `options`, and stores the report of the whole input in `report`.  The
 * output goes through `out`'s buffer, handed to the system in whole
 * buffers, each as soon as it is full, and what is left in it is for the
 * caller to flush.  When the input pauses, the input read so far is
 * converted without waiting for a block to fill (see readInto() in
 * pipeline.cpp), so that all the whole buffers of its output are written,
 * which is at least what the serial pass would have written.  Whatever
 * the pass cannot have (memory for its ring, a converter, a thread) makes
 * it go on with fewer workers, or in the serial pass from the bytes
 * already read; either way the output, messages and report are those of
 * the serial pass.  A failed write stops every thread and then ends the
 * process with its message, as in pass().
 */
void pipelinedPass(hzp_converter *converter, int conversion, const hzp_options &options, unsigned workers, Input &in,
                   Output &out, hzp_report &report);

// What the pass acquires, for pipelineFault.
enum class Acquisition { Ring, Converter, Thread };

// For tests alone: when set, it is asked before each acquisition, and a
// true answer makes that acquisition fail as it can fail for want of memory
// or threads (std::bad_alloc, HZP_ERR_MEMORY, std::system_error).
extern bool (*pipelineFault)(Acquisition what);

#endif
