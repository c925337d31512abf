// sellow: 8-bit GB text on standard input, HZP text on standard output.
#include "driver/program.h"
#include "hzp.h"

const char programName[] = "sellow";
const char usageLine[] = "usage: %s [-f] [-l] [-t[maximum-line-length]] [-u] < foo.gb > foo.hzp\n";
const int conversion = HZP_GB_TO_HZP;
const int unicodeConversion = HZP_UTF8_TO_HZP_GB;
