// What each program supplies to the shared driver.  Every program links
// exactly one entry file that defines these.
#ifndef HZP_DRIVER_PROGRAM_H
#define HZP_DRIVER_PROGRAM_H

#include "driver/stream.h"

// The program's own name, for messages when it was started without one.
extern const char programName[];

// The first usage line, a format with one "%s" for the program name.
extern const char usageLine[];

// Whether the program is an encoder, and so takes "-l" and "-t".
extern const bool encoderOptions;

// One pass over the whole input.  Returns the exit status the pass asks
// for: 0, or 1 when it has reported a problem of its own.
int pass(Input &in, Output &out);

#endif
