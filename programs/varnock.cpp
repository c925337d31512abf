// varnock: Big5 text on standard input, HZP text on standard output.
#include "big5/big5.h"
#include "driver/program.h"
#include "driver/settings.h"
#include "encoder/bulk.h"

const char programName[] = "varnock";
const char usageLine[] = "usage: %s [-f] [-l] [-t[maximum-line-length]] < foo.big > foo.hzp\n";
const bool encoderOptions = true;

int pass(Input &in, Output &out)
{
    return reportUnreadable(encodeWith<Big5Variant>(kernel, in, out), out);
}
