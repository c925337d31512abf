/*
 * Prints the offsets at which a file may be cut into about PARTS parts,
 * one a line, for the conversion of PROGRAM with its options:
 *
 *     cuts PROGRAM PARTS FILE [-l] [-t[N]]
 *
 * Each part may then be converted on its own, by another process or on
 * another machine, and the outputs joined in order give the bytes of the
 * whole file converted at once (see the README).  Each offset is the last
 * cut that hzp_find_cut() finds in the 64 KiB before an even share of the
 * file; a share with no cut there is left joined to the next.
 */
#include <hzp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define WINDOW 65536

int main(int argc, char **argv)
{
    static const char *const programs[] = {"sellow", "varnock", "unsellow", "unvarnock"};
    static const int conversions[] = {HZP_GB_TO_HZP, HZP_BIG5_TO_HZP, HZP_HZP_TO_GB, HZP_HZP_TO_BIG5};
    static unsigned char window[WINDOW];
    hzp_options options;
    int conversion = 0, i, k, parts;
    long size, last = 0;
    FILE *f;

    if (argc < 4) {
        fprintf(stderr, "usage: cuts PROGRAM PARTS FILE [-l] [-t[N]]\n");
        return 2;
    }
    for (i = 0; i < 4; i++)
        if (strcmp(argv[1], programs[i]) == 0)
            conversion = conversions[i];
    hzp_options_init(&options);
    for (i = 4; i < argc; i++) {
        if (strcmp(argv[i], "-l") == 0) {
            options.literal_tildes = 1;
        } else if (strncmp(argv[i], "-t", 2) == 0) {
            options.fold = 1;
            if (argv[i][2] != '\0')
                options.max_line_length = atol(argv[i] + 2);
        }
    }
    parts = atoi(argv[2]);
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
    return 0;
}
