// sellow: 8-bit GB text on standard input, HZP text on standard output.
#include "driver/program.h"
#include "encoder/bulk.h"
#include "gb/gb.h"

const char programName[] = "sellow";
const char usageLine[] = "usage: %s [-f] [-t[maximum-line-length]] < foo.gb > foo.hzp\n";
const bool takesLength = true;

int pass(Input &in, Output &out)
{
    bulkFilter<GbVariant>(in, out);
    return 0;
}
