#include <cstdlib>
#include <unistd.h>

#include "driver/options.h"
#include "driver/program.h"
#include "driver/settings.h"
#include "driver/stream.h"
#include "driver/warning.h"

// Static, not on the stack: the two buffers are large, and they live as
// long as the process anyway.
static Input in(0);
static Output out(1);

/*
 * The fastest kernel this machine runs, or the one HZP_KERNEL names, for
 * tests and benchmarks.  Every kernel writes the same bytes, so the choice
 * changes the speed alone; a name that is unknown, or of a kernel this
 * machine cannot run, is refused rather than quietly replaced.
 */
static bool chooseKernel()
{
    const char *name = std::getenv("HZP_KERNEL");
    if (name == nullptr) {
        kernel = fastestKernel();
        return true;
    }
    if (kernelNamed(name, kernel) && kernelRuns(kernel))
        return true;
    complain("HZP_KERNEL: no kernel \"%s\" on this machine", name);
    return false;
}

/*
 * Scan the options, make one pass, and make sure that every byte reached
 * the system before reporting success.  Output is buffered in large blocks,
 * line by line on a terminal as stdio would do it, and with "-f" it is
 * handed over before every wait for input.  A write error has already ended
 * the process by the time the pass returns; a read error ends the pass like
 * the end of input, so everything read is still converted and written, and
 * only then is the error reported.
 *
 * A program started with no name at all (an empty argument vector, or an
 * empty first entry) goes by its own name in its messages.
 */
int main(int argc, char **argv)
{
    progname = argc > 0 && argv[0] != nullptr && argv[0][0] != '\0' ? argv[0] : programName;
    if (!scanOptions(argc, argv, encoderOptions))
        warning(usageLine);
    if (!chooseKernel())
        return 1;
    if (inputIsOutput(0, 1)) {
        complain("input file is output file");
        return 1;
    }

    if (unbufferedOutput)
        in.flushFirst = &out;
    else
        out.lineBuffered = isatty(1);

    int status = pass(in, out);
    out.flush();
    if (in.error) {
        complainError("read", in.error);
        status = 1;
    }
    return status;
}
