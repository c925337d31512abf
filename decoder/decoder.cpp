/*
 * Reports the malformed tally through reportPass, supplying both wordings and returning its
 * result.
 */
#include "decoder/decoder.h"

#include "driver/warning.h"

int reportMalformed(const Tally &malformed, Output &out)
{
    return reportPass(malformed, out, "malformed sequence kept as it was", "malformed sequences kept as they were");
}
