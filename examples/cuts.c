/*
 * Prints the offsets at which a file may be cut into about PARTS parts,
 * one a line, for the conversion of PROGRAM with its options:
 *
 *     cuts PROGRAM PARTS FILE [OPTION]...
 *
 * The options are the program's own, taken as the program takes them, so
 * that the same words can be given to both: "-f", and for sellow and
 * varnock "-l" and "-t[N]".  Of these only "-l" changes where a cut may
 * fall; the others are checked and have no effect here.
 *
 * Each part may then be converted on its own, by another process or on
 * another machine, and the outputs joined in order give the bytes of the
 * whole file converted at once (see the README).  Each offset is the last
 * cut that hzp_find_cut() finds in the 64 KiB before an even share of the
 * file; a share with no cut there is left joined to the next.
 *
 * Exits with status 0, or 2 for a command line it cannot use, or 1 when
 * the file cannot be read or the offsets cannot be written.
 */
#include <hzp.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define WINDOW 65536

/*
 * Reads a line length as the programs do, by the rule of scanf's "%d":
 * leading white space, one optional sign, then at least one digit; what
 * follows the digits is ignored, and a value beyond the range of int
 * counts as the nearest limit.  Returns 0 when the text holds no number.
 */
static int scan_length(const char *text, long *length)
{
    const char *p = text;
    long long value = 0, limit;
    int negative;

    while (*p != '\0' && strchr(" \t\n\v\f\r", *p) != NULL)
        p++;
    negative = *p == '-';
    if (*p == '+' || *p == '-')
        p++;
    if (*p < '0' || *p > '9')
        return 0;
    limit = negative ? -(long long)INT_MIN : INT_MAX;
    for (; *p >= '0' && *p <= '9'; p++) {
        value = value * 10 + (*p - '0');
        if (value > limit)
            value = limit;
    }
    *length = (long)(negative ? -value : value);
    return 1;
}

/*
 * Sets `options` from the program's options in `args`, by the programs'
 * rules: every argument must be an option, in any order and any number of
 * times, and only its second character names it ("-fxyz" is "-f", "-lx"
 * is "-l"), but after "-t", where the rest is the length.  A length below
 * HZP_MIN_LINE_LENGTH still switches folding on and keeps the length in
 * force before.  A reader (`encoder` 0) takes "-f" alone.  Returns 0 at the
 * first argument that the program would refuse.
 */
static int scan_options(int count, char **args, int encoder, hzp_options *options)
{
    int i;

    for (i = 0; i < count; i++) {
        const char *arg = args[i];
        long n;

        if (arg[0] != '-')
            return 0;
        if (arg[1] == 'f') {
            /* Unbuffered output changes no byte and no cut. */
        } else if (arg[1] == 'l' && encoder) {
            options->literal_tildes = 1;
        } else if (arg[1] == 't' && encoder) {
            options->fold = 1;
            if (arg[2] != '\0') {
                if (!scan_length(arg + 2, &n))
                    return 0;
                if (n >= HZP_MIN_LINE_LENGTH)
                    options->max_line_length = n;
            }
        } else {
            return 0;
        }
    }
    return 1;
}

int main(int argc, char **argv)
{
    static const char *const programs[] = {"sellow", "varnock", "unsellow", "unvarnock"};
    static const int conversions[] = {HZP_GB_TO_HZP, HZP_BIG5_TO_HZP, HZP_HZP_TO_GB, HZP_HZP_TO_BIG5};
    static unsigned char window[WINDOW];
    hzp_options options;
    int conversion = -1, encoder = 0, i, k, parts = 0;
    long size, last = 0;
    FILE *f;

    hzp_options_init(&options);
    for (i = 0; argc >= 4 && i < 4; i++) {
        if (strcmp(argv[1], programs[i]) == 0) {
            conversion = conversions[i];
            encoder = i < 2;
        }
    }
    if (argc >= 4)
        parts = atoi(argv[2]);
    if (conversion < 0 || parts < 1 || !scan_options(argc - 4, argv + 4, encoder, &options)) {
        fprintf(stderr, "usage: cuts sellow|varnock PARTS FILE [-f] [-l] [-t[maximum-line-length]]\n"
                        "       cuts unsellow|unvarnock PARTS FILE [-f]\n");
        return 2;
    }
    if ((f = fopen(argv[3], "rb")) == NULL || fseek(f, 0, SEEK_END) != 0 || (size = ftell(f)) < 0) {
        perror(argv[3]);
        return 1;
    }
    for (k = 1; k < parts; k++) {
        long end = (long)((double)size * k / parts), start = end - WINDOW > last ? end - WINDOW : last;
        size_t cut;
        int r;

        if (end <= start)
            continue;
        if (fseek(f, start, SEEK_SET) != 0 || fread(window, 1, (size_t)(end - start), f) != (size_t)(end - start)) {
            perror(argv[3]);
            return 1;
        }
        if ((r = hzp_find_cut(conversion, &options, window, (size_t)(end - start), &cut)) != HZP_OK) {
            fprintf(stderr, "cuts: %s\n", hzp_strerror(r));
            return 1;
        }
        if (cut > 0) {
            last = start + (long)cut;
            printf("%ld\n", last);
        }
    }
    fclose(f);
    if (fflush(stdout) != 0 || ferror(stdout)) {
        perror("cuts: standard output");
        return 1;
    }
    return 0;
}
