// varnock: Big5 text on standard input, HZP text on standard output.
#include "driver/program.h"
#include "hzp.h"

const char programName[] = "varnock";
const char usageLine[] = "usage: %s [-f] [-l] [-t[maximum-line-length]] [-u] < foo.big > foo.hzp\n";
const int conversion = HZP_BIG5_TO_HZP;
const int unicodeConversion = HZP_UTF8_TO_HZP_BIG5;
