// corpus MIX SIZE [SEED]: writes SIZE bytes of a benchmark mix to standard
// output.  SIZE may end in K, M or G (binary units).  See bench/corpus.h.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/corpus.h"

int main(int argc, char **argv)
{
    // argc is tested first, so argv[1] is read only when it is there. known() stops names that the
    // Generator would take for a tilde mix.
    if (argc < 3 || argc > 4 || !corpus::known(argv[1])) {
        std::fprintf(stderr, "usage: %s MIX SIZE[K|M|G] [SEED]\nmixes:", argv[0]);
        for (const std::string &m : corpus::mixes())
            std::fprintf(stderr, " %s", m.c_str());
        std::fprintf(stderr, "\n");
        return 1;
    }
    char *unit;
    unsigned long long size = std::strtoull(argv[2], &unit, 10);
    switch (*unit) {
    // Each case falls into the next for another factor of 1024: 2G is shifted three times, to 2 <<
    // 30.
    case 'G': size <<= 10; [[fallthrough]];
    case 'M': size <<= 10; [[fallthrough]];
    case 'K': size <<= 10; break;
    case '\0': break;
    default:
        std::fprintf(stderr, "%s: bad size %s\n", argv[0], argv[2]);
        return 1;
    }
    std::uint64_t seed = argc == 4 ? std::strtoull(argv[3], nullptr, 10) : corpus::defaultSeed;

    corpus::Generator g(argv[1], seed);
    std::string chunk;
    const std::size_t step = 1 << 20;
    for (unsigned long long done = 0; done < size; done += chunk.size()) {
        chunk.clear();
        // This also holds when exactly step bytes are left: 2M makes two chunks, and the second is
        // the last.
        bool last = size - done <= step;
        g.append(chunk, last ? (std::size_t)(size - done) : step, last);
        if (std::fwrite(chunk.data(), 1, chunk.size(), stdout) != chunk.size()) {
            std::perror("corpus: write");
            return 1;
        }
    }
    // stdout may be buffered, so a failed write can show only here, after fwrite has reported
    // success.
    if (std::fflush(stdout) != 0) {
        std::perror("corpus: write");
        return 1;
    }
    return 0;
}
