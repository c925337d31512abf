// unsellow: HZP text on standard input, 8-bit GB text on standard output.
#include "driver/program.h"
#include "hzp.h"

const char programName[] = "unsellow";
const char usageLine[] = "usage: %s [-f] [-u] < foo.hzp > foo.gb\n";
const int conversion = HZP_HZP_TO_GB;
const int unicodeConversion = HZP_HZP_GB_TO_UTF8;
