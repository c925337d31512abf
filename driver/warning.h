// The programs' two kinds of message on standard error.
#ifndef HZP_DRIVER_WARNING_H
#define HZP_DRIVER_WARNING_H

// Writes the two-line usage text, with `usageLine` formatted around
// `progname`, and ends the process with status 1.
[[noreturn]] void warning(const char *usageLine);

// Writes "PROG: WHAT error: REASON" for a failed read or write.
void complain(const char *what, int err);

#endif
