// Where a conversion writes its output.
//
// The codec writes through a bare cursor and checks no room as it goes: a
// caller that runs it up to a limit keeps `outputSlack` bytes of room past
// that limit, and every step starts below the limit and writes no further
// than that (the widest is a block of the AVX-512 encoder, encoder/avx512.h).
#ifndef HZP_COMMON_SINK_H
#define HZP_COMMON_SINK_H

#include <cstddef>

// Room past the limit of a conversion that its last step may write into,
// scratch included.
constexpr std::size_t outputSlack = 768;

struct Sink {
    unsigned char *at;

    void put(int c) { *at++ = (unsigned char)c; }

    void puts(const char *s)
    {
        while (*s)
            put(*s++);
    }
};

#endif
