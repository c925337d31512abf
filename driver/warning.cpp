#include "driver/warning.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/settings.h"

/*
 * The program name is an argument of the usage format, never part of it,
 * so a '%' in the name is printed as it stands.  The results of these
 * writes are not looked at: the status is 1 whatever happens to them.
 */
void warning(const char *usageLine)
{
    std::fprintf(stderr, usageLine, progname);
    std::fputs("       -f means do not buffer output\n", stderr);
    std::exit(1);
}

void complain(const char *format, ...)
{
    std::va_list args;
    va_start(args, format);
    std::fprintf(stderr, "%s: ", progname);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
    va_end(args);
}

void complainError(const char *what, int err)
{
    complain("%s error: %s", what, std::strerror(err));
}

/*
 * The offset counts input bytes from 0, as a byte editor or `cmp` would
 * locate it; the count and the offset are 64-bit, since an input may be
 * longer than 2 GiB.
 */
int reportPass(const hzp_report &r, const char *one, const char *many)
{
    if (r.count == 0)
        return 0;
    if (r.count == 1)
        complain("1 %s, at byte %lld", one, r.first);
    else
        complain("%lld %s; the first at byte %lld", r.count, many, r.first);
    return 1;
}
