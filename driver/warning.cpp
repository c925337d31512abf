#include "driver/warning.h"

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
    std::fprintf(stderr, usageLine, progname ? progname : "");
    std::fputs("       -f means do not buffer output\n", stderr);
    std::exit(1);
}

void complain(const char *what, int err)
{
    std::fprintf(stderr, "%s: %s error: %s\n", progname ? progname : "", what,
                 std::strerror(err));
}
