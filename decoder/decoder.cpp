#include "decoder/decoder.h"

#include "driver/warning.h"

// The output is flushed before the message, so that on a terminal the
// message follows the text it speaks of.
int reportMalformed(const DecoderState &s, Output &out)
{
    if (s.malformed == 0)
        return 0;
    out.flush();
    reportCount(s.malformed, s.firstMalformed, "malformed sequence kept as it was",
                "malformed sequences kept as they were");
    return 1;
}
