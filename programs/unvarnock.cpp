// unvarnock: HZP text on standard input, Big5 text on standard output.
#include "driver/program.h"
#include "hzp.h"

const char programName[] = "unvarnock";
const char usageLine[] = "usage: %s [-f] [-u] < foo.hzp > foo.big\n";
const int conversion = HZP_HZP_TO_BIG5;
const int unicodeConversion = HZP_HZP_BIG5_TO_UTF8;
