// sellow: 8-bit GB text on standard input, HZP text on standard output.
#include "driver/program.h"
#include "hzp.h"

const char programName[] = "sellow";
const char usageLine[] = "usage: %s [-f] [-l] [-t[maximum-line-length]] < foo.gb > foo.hzp\n";
const int conversion = HZP_GB_TO_HZP;
