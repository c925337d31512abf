// The floor of the whole-process benchmark: a filter that does no work.
//
//     floor sizes PROGRAM [-l] [-tN] [-u] < input > sizes
//     floor SIZES < input > output
//
// The first form converts the input as PROGRAM (sellow, varnock, unsellow
// or unvarnock) would, one MiB at a time through one converter, and writes
// how many bytes each MiB gives, one number a line.  The second reads the
// input one MiB at a time, on one thread, and writes for each MiB as many
// bytes as that line of SIZES says: the copying that the program cannot
// avoid, spread over the input as the program spreads it, and nothing
// else.  Timed next to the program, it tells what the conversion adds.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "hzp.h"

namespace {

constexpr std::size_t mib = 1 << 20;
unsigned char in[mib];
unsigned char out[mib];

std::size_t readMib()
{
    std::size_t done = 0;
    while (done < mib) {
        const ssize_t n = read(0, in + done, mib - done);
        if (n <= 0)
            break;
        done += (std::size_t)n;
    }
    return done;
}

bool writeAll(const unsigned char *p, std::size_t n)
{
    while (n > 0) {
        const ssize_t k = write(1, p, n);
        if (k <= 0)
            return false;
        p += k;
        n -= (std::size_t)k;
    }
    return true;
}

int sizes(int argc, char **argv)
{
    const std::string program = argv[2];
    bool unicode = false;
    for (int i = 3; i < argc; i++)
        unicode = unicode || std::strcmp(argv[i], "-u") == 0;
    const bool encoder = program == "sellow" || program == "varnock";
    const int conversion = program == "sellow"     ? (unicode ? HZP_UTF8_TO_HZP_GB : HZP_GB_TO_HZP)
                           : program == "varnock"  ? (unicode ? HZP_UTF8_TO_HZP_BIG5 : HZP_BIG5_TO_HZP)
                           : program == "unsellow" ? (unicode ? HZP_HZP_GB_TO_UTF8 : HZP_HZP_TO_GB)
                                                   : (unicode ? HZP_HZP_BIG5_TO_UTF8 : HZP_HZP_TO_BIG5);
    hzp_options options;
    hzp_options_init(&options);
    // The programs' encoders of UTF-8 take every '~' for a tilde.
    options.literal_tildes = encoder && unicode;
    for (int i = 3; i < argc; i++) {
        if (std::strcmp(argv[i], "-l") == 0) {
            options.literal_tildes = 1;
        } else if (std::strncmp(argv[i], "-t", 2) == 0) {
            options.fold = 1;
            if (argv[i][2] != '\0')
                options.max_line_length = std::atol(argv[i] + 2);
        }
    }
    hzp_converter *c;
    if (hzp_open(&c, conversion, &options) != HZP_OK)
        return 1;
    bool last = false;
    while (!last) {
        const std::size_t len = readMib();
        last = len < mib;
        const unsigned char *p = in;
        std::size_t left = len, written = 0;
        int r;
        do {
            unsigned char *o = out;
            std::size_t room = sizeof out;
            r = hzp_convert(c, &p, &left, &o, &room, last);
            written += sizeof out - room;
        } while (r == HZP_OUTPUT_FULL);
        if (r != HZP_OK)
            return 1;
        std::printf("%zu\n", written);
    }
    hzp_close(c);
    return 0;
}

int copy(const char *path)
{
    std::FILE *f = std::fopen(path, "r");
    if (f == nullptr)
        return 1;
    std::vector<std::size_t> bytes;
    for (std::size_t n; std::fscanf(f, "%zu", &n) == 1;)
        bytes.push_back(n);
    std::fclose(f);
    std::memset(out, 'a', sizeof out);
    for (std::size_t i = 0;; i++) {
        const std::size_t len = readMib();
        for (std::size_t n = i < bytes.size() ? bytes[i] : 0; n > 0;) {
            const std::size_t k = n < sizeof out ? n : sizeof out;
            if (!writeAll(out, k))
                return 1;
            n -= k;
        }
        if (len < mib)
            return 0;
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "sizes") == 0)
        return sizes(argc, argv);
    if (argc == 2)
        return copy(argv[1]);
    std::fprintf(stderr, "usage: floor sizes PROGRAM [-l] [-tN] [-u] < input > sizes\n       floor SIZES < input > output\n");
    return 2;
}
