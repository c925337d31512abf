#include <cstdlib>
#include <unistd.h>

#include "driver/options.h"
#include "driver/pipeline.h"
#include "driver/program.h"
#include "driver/settings.h"
#include "driver/stream.h"
#include "driver/warning.h"
#include "hzp.h"

// Static, not on the stack: the two buffers are large, and they live as
// long as the process anyway.
static Input in(0);
static Output out(1);
static hzp_converter *converter;
static hzp_options options;

// The value of an environment variable, or null when it is unset or empty.
static const char *environment(const char *name)
{
    const char *value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

/*
 * Whether the program's conversion is an encoder, which takes "-l" and
 * "-t" and reports characters that will not read back.  The library keeps
 * that in its table of conversions and says it here: it takes folding of
 * an encoder alone (see hzp_open() in hzp.h), and hzp_max_output() is 0
 * for options it does not take, while every byte of an encoder's input
 * comes out in some form.
 */
static bool encoder()
{
    hzp_options options;
    hzp_options_init(&options);
    options.fold = 1;
    return hzp_max_output(conversion, &options, 1) != 0;
}

// The conversion that the command line asks for: the program's own, or
// with "-u" the same one with UTF-8 in place of GB or Big5.
static int chosenConversion()
{
    return unicodeText ? unicodeConversion : conversion;
}

/*
 * The converter for the settings of the command line, with the fastest
 * kernel this machine runs, or the one HZP_KERNEL names, for tests and
 * benchmarks.  Every kernel writes the same bytes, so the choice changes
 * the speed alone; a name that is unknown, or of a kernel this machine
 * cannot run, is refused rather than quietly replaced.
 *
 * An encoder of UTF-8 takes every '~' for a tilde of the text, as "-l"
 * does: text in Unicode is text as its writer meant it, which holds no
 * escapes of HZ, and a '~' before a newline or a brace is as much a tilde
 * as any other.
 */
static hzp_converter *openConverter()
{
    hzp_options_init(&options);
    options.fold = termStyle;
    options.max_line_length = MAXLEN;
    options.literal_tildes = literalTildes || (unicodeText && encoder());
    options.kernel = environment("HZP_KERNEL");
    hzp_converter *c;
    const int r = hzp_open(&c, chosenConversion(), &options);
    if (r == HZP_ERR_KERNEL)
        complain("HZP_KERNEL: no kernel \"%s\" on this machine", options.kernel);
    else if (r != HZP_OK)
        complain("%s", hzp_strerror(r));
    return c;
}

/*
 * The number of threads that convert: HZP_THREADS, for tests and
 * benchmarks, or as many as serve best on this machine.  One is the serial
 * pass.  A value that is not a whole number from 1 to maxWorkers is refused,
 * as an unknown kernel is; 0 is returned for it.
 */
static unsigned workerCount()
{
    const char *value = environment("HZP_THREADS");
    if (value == nullptr)
        return defaultWorkers();
    unsigned n = 0;
    for (const char *p = value; n <= maxWorkers && *p != '\0'; p++)
        n = *p >= '0' && *p <= '9' ? n * 10 + (unsigned)(*p - '0') : maxWorkers + 1;
    if (n >= 1 && n <= maxWorkers)
        return n;
    complain("HZP_THREADS: not a number of threads from 1 to %u: \"%s\"", maxWorkers, value);
    return 0;
}

/*
 * Scan the options, make one pass, and make sure that every byte reached
 * the system before reporting success.  Output is buffered in large blocks,
 * line by line on a terminal as stdio would do it, and with "-f" it is
 * handed over before every wait for input.  Where no reader waits for the
 * output line by line (it goes to no terminal, and "-f" is not given), the
 * pass runs on several threads, which give the same bytes.  A write error
 * has already ended the process by the time the pass returns; a read error
 * ends the pass like the end of input, so everything read is still
 * converted and written, and only then is the error reported, after what
 * the converter met.
 *
 * A program started with no name at all (an empty argument vector, or an
 * empty first entry) goes by its own name in its messages.
 */
int main(int argc, char **argv)
{
    progname = argc > 0 && argv[0] != nullptr && argv[0][0] != '\0' ? argv[0] : programName;
    if (!scanOptions(argc, argv, encoder()))
        warning(usageLine);
    if ((converter = openConverter()) == nullptr)
        return 1;
    const unsigned workers = workerCount();
    if (workers == 0)
        return 1;
    if (inputIsOutput(0, 1)) {
        complain("input file is output file");
        return 1;
    }

    if (unbufferedOutput)
        in.flushFirst = &out;
    else
        out.lineBuffered = isatty(1);

    hzp_report report;
    if (workers > 1 && !unbufferedOutput && !out.lineBuffered) {
        pipelinedPass(converter, chosenConversion(), options, workers, in, out, report);
    } else {
        pass(converter, in, out);
        hzp_get_report(converter, &report);
    }
    out.flush();
    int status = encoder() ? reportPass(report, "character that will not read back", "characters that will not read back")
                           : reportPass(report, "malformed sequence kept as it was", "malformed sequences kept as they were");
    if (in.error) {
        complainError("read", in.error);
        status = 1;
    }
    hzp_close(converter);
    return status;
}
