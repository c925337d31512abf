// The programs' messages on standard error.
#ifndef HZP_DRIVER_WARNING_H
#define HZP_DRIVER_WARNING_H

#include "hzp.h"

// Writes the two-line usage text, with `usageLine` formatted around
// `progname`, and ends the process with status 1.
[[noreturn]] void warning(const char *usageLine);

// Writes one line, "PROG: " and then the message that `format` makes.
void complain(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Writes "PROG: WHAT error: REASON" for a failed read or write.
void complainError(const char *what, int err);

// Ends a pass that met `r.count` things worth telling, once all of its
// output has been handed over, so that on a terminal the report follows
// the text it speaks of: one line tells how many and where the first
// began, "PROG: 1 ONE, at byte OFFSET", or "PROG: N MANY; the first at byte
// OFFSET".  Returns the exit status the pass asks for.
int reportPass(const hzp_report &r, const char *one, const char *many);

#endif
