#include "driver/options.h"

#include <climits>

#include "driver/settings.h"

bool scanLength(const char *text, int *length)
{
    const char *p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r')
        p++;
    bool negative = *p == '-';
    if (*p == '+' || *p == '-')
        p++;
    if (*p < '0' || *p > '9')
        return false;
    // Accumulating the magnitude in a wider type and stopping at the limit
    // keeps a huge length from overflowing.
    long long limit = negative ? -(long long)INT_MIN : INT_MAX;
    long long value = 0;
    for (; *p >= '0' && *p <= '9'; p++) {
        value = value * 10 + (*p - '0');
        if (value > limit)
            value = limit;
    }
    *length = (int)(negative ? -value : value);
    return true;
}

/*
 * Every argument must be an option; "-f", "-l", "-t" and "-u" may come in
 * any order and any number of times.  Only the second character of an argument
 * names the option: "-fxyz" is "-f", and the rest of it is not looked at,
 * except after "-t", where it is the length.  A length below MINLEN still
 * switches folding on but leaves MAXLEN as it was.
 */
bool scanOptions(int argc, char **argv, bool encoderOptions)
{
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        if (arg[0] != '-')
            return false;
        if (arg[1] == 'f') {
            unbufferedOutput = true;
        } else if (arg[1] == 'u') {
            unicodeText = true;
        } else if (arg[1] == 'l' && encoderOptions) {
            literalTildes = true;
        } else if (arg[1] == 't' && encoderOptions) {
            termStyle = 1;
            if (arg[2] != '\0') {
                int n;
                if (!scanLength(arg + 2, &n))
                    return false;
                if (n >= MINLEN)
                    MAXLEN = n;
            }
        } else {
            return false;
        }
    }
    return true;
}
