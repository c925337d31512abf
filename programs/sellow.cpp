// sellow: 8-bit GB text on standard input, HZP text on standard output.
#include "driver/program.h"
#include "driver/settings.h"
#include "encoder/bulk.h"
#include "gb/gb.h"

const char programName[] = "sellow";
const char usageLine[] = "usage: %s [-f] [-l] [-t[maximum-line-length]] < foo.gb > foo.hzp\n";
const bool encoderOptions = true;

int pass(Input &in, Output &out)
{
    return reportUnreadable(encodeWith<GbVariant>(kernel, in, out), out);
}
