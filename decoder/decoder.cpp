#include "decoder/decoder.h"

#include <cstdio>

#include "driver/settings.h"

/*
 * The output is flushed before the message, so that on a terminal the
 * message follows the text it speaks of.  The offset counts input bytes
 * from 0, as a byte editor or `cmp` would locate it; the count and the
 * offset are 64-bit, as an input may be longer than 2 GiB.
 */
int reportMalformed(const DecoderState &s, Output &out)
{
    if (s.malformed == 0)
        return 0;
    out.flush();
    std::fprintf(stderr, "%s: %lld malformed sequences kept as they were; the first at byte %lld\n",
                 progname ? progname : "", s.malformed, s.firstMalformed);
    return 1;
}
