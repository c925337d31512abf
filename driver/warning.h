// The programs' messages on standard error.
#ifndef HZP_DRIVER_WARNING_H
#define HZP_DRIVER_WARNING_H

// Writes the two-line usage text, with `usageLine` formatted around
// `progname`, and ends the process with status 1.
[[noreturn]] void warning(const char *usageLine);

// Writes one line, "PROG: " and then the message that `format` makes.
void complain(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Writes "PROG: WHAT error: REASON" for a failed read or write.
void complainError(const char *what, int err);

// Writes the closing report of a pass that met `count` things worth telling,
// the first at input offset `first`: "PROG: 1 ONE, at byte OFFSET", or
// "PROG: N MANY; the first at byte OFFSET".
void reportCount(long long count, long long first, const char *one, const char *many);

#endif
