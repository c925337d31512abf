// one_call CONVERSION FILE RUNS [fresh]: the best time of RUNS conversions
// of the file in one call of hzp_convert_buffer, with room for all of the
// output made once, or with "fresh" made for each call as a caller who
// keeps the output must (its pages then come from the kernel as they are
// written, which is most of the cost of a fast conversion), printed in
// seconds.  CONVERSION is the number of hzp.h
// (1 GB to HZP, 2 Big5 to HZP, 3 HZP to GB, 4 HZP to Big5).  It is the C
// library's own figure beside which bench/python_bench.py puts the Python
// package's, through the same shared library.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "hzp.h"

int main(int argc, char **argv)
{
    if (argc != 4 && !(argc == 5 && std::strcmp(argv[4], "fresh") == 0)) {
        std::fprintf(stderr, "usage: %s CONVERSION FILE RUNS [fresh]\n", argv[0]);
        return 2;
    }
    const int conversion = std::atoi(argv[1]);
    const int runs = std::atoi(argv[3]);
    std::ifstream file(argv[2], std::ios::binary);
    const std::vector<unsigned char> in((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const bool fresh = argc == 5;
    const std::size_t room = hzp_max_output(conversion, nullptr, in.size()) + 1;
    unsigned char *kept = fresh ? nullptr : static_cast<unsigned char *>(std::malloc(room));
    double best = 1e30;
    for (int i = 0; i < runs; i++) {
        std::size_t written = room;
        const auto start = std::chrono::steady_clock::now();
        unsigned char *out = fresh ? static_cast<unsigned char *>(std::malloc(room)) : kept;
        if (out == nullptr) {
            std::fprintf(stderr, "%s: no memory\n", argv[0]);
            return 1;
        }
        const int r = hzp_convert_buffer(conversion, nullptr, in.data(), in.size(), out, &written, nullptr);
        if (fresh)
            std::free(out);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (r != HZP_OK) {
            std::fprintf(stderr, "%s: %s\n", argv[0], hzp_strerror(r));
            return 1;
        }
        if (took.count() < best)
            best = took.count();
    }
    std::free(kept);
    std::printf("%.6f\n", best);
    return 0;
}
