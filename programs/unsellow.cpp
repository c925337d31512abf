// unsellow: HZP text on standard input, 8-bit GB text on standard output.
#include "decoder/bulk.h"
#include "driver/program.h"
#include "driver/settings.h"
#include "gb/gb.h"

const char programName[] = "unsellow";
const char usageLine[] = "usage: %s [-f] < foo.hzp > foo.gb\n";
const bool encoderOptions = false;

int pass(Input &in, Output &out)
{
    return reportMalformed(decodeWith<GbReader>(kernel, in, out), out);
}
