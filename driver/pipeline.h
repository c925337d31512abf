// The pipelined pass: a thread that reads, workers that convert the input
// in blocks cut where the library says it may be cut, and the calling
// thread, which writes their output in order.
#ifndef HZP_DRIVER_PIPELINE_H
#define HZP_DRIVER_PIPELINE_H

#include <cstddef>

#include "driver/stream.h"
#include "hzp.h"

// The most input of one block; with many workers the blocks are smaller
// (see pipelinedPass).  An input shorter than the first block is converted
// as the serial pass converts it.
constexpr std::size_t blockSize = 1024 * 1024;

// The most workers that HZP_THREADS may ask for.
constexpr unsigned maxWorkers = 64;

// The number of workers that serves best on this machine: the CPUs that
// the process may run on, up to a few, and at least one.
unsigned defaultWorkers();

// Converts the whole of `in` into `out` as pass() does, with `workers`
// converters: `converter` and more opened for `conversion` with `options`,
// and stores the report of the whole input in `report`.  An input that does
// not fill a first block is converted by `converter` alone, into `out`'s
// buffer, to be flushed by the caller.  A failed write stops every thread
// and then ends the process with its message, as in pass().
void pipelinedPass(hzp_converter *converter, int conversion, const hzp_options &options, unsigned workers, Input &in,
                   Output &out, hzp_report &report);

#endif
