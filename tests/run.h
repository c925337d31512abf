// Running a conversion through the library's interface, as a program
// would, for the tests, the fuzz targets and the benchmarks: the text it
// writes, how much of it each stretch of input had given when the stretch
// was all taken, and what it reports.
#ifndef HZP_TESTS_RUN_H
#define HZP_TESTS_RUN_H

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/kernel.h"
#include "hzp.h"

// A conversion with its options: folding at `maxlen` (0: not folded),
// literal tildes, and the kernel it runs with.
struct Conversion {
    int which = HZP_GB_TO_HZP; // HZP_GB_TO_HZP, ...
    int maxlen = 0;
    bool literal = false;
    Kernel kernel = Kernel::Reference;
    int unitSize = 0; // the conversions with Unicode: 0 for UTF-8, or the bytes of a code unit
};

// The four conversions, and what sets them apart.
const int conversions[] = {HZP_GB_TO_HZP, HZP_BIG5_TO_HZP, HZP_HZP_TO_GB, HZP_HZP_TO_BIG5};

inline bool isEncoder(int conversion)
{
    return conversion == HZP_GB_TO_HZP || conversion == HZP_BIG5_TO_HZP;
}

inline bool isBig5(int conversion)
{
    return conversion == HZP_BIG5_TO_HZP || conversion == HZP_HZP_TO_BIG5;
}

inline hzp_options optionsOf(const Conversion &s)
{
    hzp_options o;
    hzp_options_init(&o);
    o.fold = s.maxlen != 0;
    o.max_line_length = s.maxlen != 0 ? s.maxlen : 77;
    o.literal_tildes = s.literal;
    o.kernel = kernelName(s.kernel);
    o.unit_size = s.unitSize;
    return o;
}

// How the input is cut: a first stretch, then stretches of `every` bytes;
// and the sizes of output room, taken in turn.
struct Cut {
    std::size_t first = SIZE_MAX;
    std::size_t every = SIZE_MAX;
};

struct Ran {
    std::string text;
    std::vector<std::size_t> marks;  // the size of the text each time a stretch was all taken
    long long count = 0, first = -1; // what the converter reports
};

// Calls hzp_convert() until the stretch is all taken, with output room of
// the sizes in `rooms`, in turn from `*next`; aborts on anything but
// HZP_OK and HZP_OUTPUT_FULL, which no well-formed call may give.
inline void push(hzp_converter *c, const unsigned char *p, std::size_t n, bool last, std::string &text,
                 const std::vector<std::size_t> &rooms, std::size_t *next, std::vector<unsigned char> &room)
{
    for (;;) {
        const std::size_t size = rooms[(*next)++ % rooms.size()];
        if (room.size() < size + 1)
            room.resize(size + 1);
        unsigned char *o = room.data();
        std::size_t left = size;
        const int r = hzp_convert(c, &p, &n, &o, &left, last);
        text.append(reinterpret_cast<const char *>(room.data()), size - left);
        if (r == HZP_OK)
            return;
        if (r != HZP_OUTPUT_FULL)
            std::abort();
    }
}

/*
 * One conversion of `input` as `s` sets it up, the input given as `cut`
 * cuts it and the output taken through the `rooms` in turn, ended by a
 * call with no input and `last` set, as the programs end.
 */
inline Ran convert(const Conversion &s, const std::string &input, Cut cut = {},
                   const std::vector<std::size_t> &rooms = {std::size_t(1) << 20})
{
    const hzp_options o = optionsOf(s);
    hzp_converter *c;
    if (hzp_open(&c, s.which, &o) != HZP_OK)
        std::abort();
    Ran r;
    // Kept from one call to the next: making room of a large size anew for
    // every conversion would cost more than the conversion.
    thread_local std::vector<unsigned char> room;
    std::size_t next = 0;
    const auto *p = reinterpret_cast<const unsigned char *>(input.data());
    std::size_t left = input.size(), stretch = cut.first;
    while (left > 0) {
        const std::size_t n = stretch < left ? stretch : left;
        push(c, p, n, false, r.text, rooms, &next, room);
        r.marks.push_back(r.text.size());
        p += n;
        left -= n;
        stretch = cut.every;
    }
    push(c, p, 0, true, r.text, rooms, &next, room);
    hzp_report report;
    hzp_get_report(c, &report);
    r.count = report.count;
    r.first = report.first;
    hzp_close(c);
    return r;
}

// What the conversion writes for `input`, in one stretch.
inline std::string textOf(const Conversion &s, const std::string &input)
{
    return convert(s, input).text;
}

// The setups of the tests' shorthand: the reference encoder of GB or Big5
// folded at `maxlen` (0: not folded), with or without literal tildes, and
// the reference reader.
inline Conversion encoding(bool big5, int maxlen = 0, bool literal = false, Kernel k = Kernel::Reference)
{
    return Conversion{big5 ? HZP_BIG5_TO_HZP : HZP_GB_TO_HZP, maxlen, literal, k};
}

inline Conversion reading(bool big5, Kernel k = Kernel::Reference)
{
    return Conversion{big5 ? HZP_HZP_TO_BIG5 : HZP_HZP_TO_GB, 0, false, k};
}

#endif
