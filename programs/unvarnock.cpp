// unvarnock: HZP text on standard input, Big5 text on standard output.
#include "big5/big5.h"
#include "decoder/bulk.h"
#include "driver/program.h"
#include "driver/settings.h"

const char programName[] = "unvarnock";
const char usageLine[] = "usage: %s [-f] < foo.hzp > foo.big\n";
const bool encoderOptions = false;

int pass(Input &in, Output &out)
{
    return reportMalformed(decodeWith<Big5Reader>(kernel, in, out), out);
}
