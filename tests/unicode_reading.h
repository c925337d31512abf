// Running a reader to Unicode through the library's interface, as run.h
// runs the byte conversions, with the unit size and the stop at problems
// that the readers to Unicode take; and the code points of a table written
// as the code units of each size.
#ifndef HZP_TESTS_UNICODE_READING_H
#define HZP_TESTS_UNICODE_READING_H

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/kernel.h"
#include "hzp.h"
#include "tests/run.h"

// A reader to Unicode: HZP_HZP_GB_TO_UTF8 or HZP_HZP_BIG5_TO_UTF8, its
// unit size (0: UTF-8) and kernel.
struct UnicodeReading {
    int which = HZP_HZP_GB_TO_UTF8;
    int unitSize = 0;
    Kernel kernel = Kernel::Reference;
};

const int unicodeReaders[] = {HZP_HZP_GB_TO_UTF8, HZP_HZP_BIG5_TO_UTF8};
const int readerUnitSizes[] = {0, 2, 4};

inline hzp_options optionsOf(const UnicodeReading &s, bool stop = false)
{
    hzp_options o;
    hzp_options_init(&o);
    o.unit_size = s.unitSize;
    o.kernel = kernelName(s.kernel);
    o.stop_at_problems = stop;
    return o;
}

// Code points as the units of `unitSize` bytes in the machine's order.
inline std::string unitsOf(const std::u32string &codes, int unitSize)
{
    std::string r;
    for (char32_t c : codes) {
        char b[4];
        if (unitSize == 2) {
            const std::uint16_t u = (std::uint16_t)c;
            std::memcpy(b, &u, 2);
        } else {
            const std::uint32_t u = c;
            std::memcpy(b, &u, 4);
        }
        r.append(b, (std::size_t)unitSize);
    }
    return r;
}

// One reading of `input`, as run.h's convert() runs any conversion: a
// reader to Unicode is a Conversion with its unit size.
inline Ran readUnicode(const UnicodeReading &s, const std::string &input, Cut cut = {},
                       const std::vector<std::size_t> &rooms = {std::size_t(1) << 20})
{
    Conversion c;
    c.which = s.which;
    c.kernel = s.kernel;
    c.unitSize = s.unitSize;
    return convert(c, input, cut, rooms);
}

// A reading that stops at problems: the output before each stop, with the
// problem's offset and length, and the output after the last.
struct UnicodeStops {
    std::vector<std::string> before;
    std::vector<long long> offsets;
    std::vector<std::size_t> lengths;
    std::string rest;
    long long count = 0, first = -1;
    std::string wrong; // what broke the interface's rules, if anything
};

/*
 * Reads `input` with a converter that stops at problems, cut and given
 * room as readUnicode() does; at each stop it notes the problem and calls
 * again with the input where `*in` was left, which must be the problem's
 * first byte or the call's start.
 */
inline UnicodeStops readStopping(const UnicodeReading &s, const std::string &input, Cut cut = {},
                                 const std::vector<std::size_t> &rooms = {std::size_t(1) << 20})
{
    const hzp_options o = optionsOf(s, true);
    UnicodeStops r;
    hzp_converter *c;
    if (hzp_open(&c, s.which, &o) != HZP_OK) {
        r.wrong = "no converter";
        return r;
    }
    const auto *data = reinterpret_cast<const unsigned char *>(input.data());
    std::vector<unsigned char> room;
    std::string text;
    std::size_t at = 0, stretch = cut.first, next = 0, calls = 0;
    for (bool ended = false; !ended && r.wrong.empty();) {
        const std::size_t n0 = stretch < input.size() - at ? stretch : input.size() - at;
        const unsigned char *p = data + at;
        std::size_t n = n0;
        const bool last = at + n0 == input.size();
        ended = last;
        while (r.wrong.empty()) {
            const std::size_t size = rooms[next++ % rooms.size()];
            room.resize(size + 1);
            unsigned char *out = room.data();
            std::size_t left = size;
            const unsigned char *const callStart = p;
            const int result = hzp_convert(c, &p, &n, &out, &left, last);
            text.append(reinterpret_cast<const char *>(room.data()), size - left);
            long long offset;
            std::size_t length;
            hzp_get_problem(c, &offset, &length);
            if (++calls > 20 * input.size() + 1000)
                r.wrong = "no progress";
            if (result == HZP_PROBLEM) {
                const std::size_t in = (std::size_t)(p - data), start = (std::size_t)(callStart - data);
                if (in != ((std::size_t)offset > start ? (std::size_t)offset : start))
                    r.wrong = "*in not at the problem, nor at the call's start";
                r.before.push_back(text);
                r.offsets.push_back(offset);
                r.lengths.push_back(length);
                text.clear();
                continue;
            }
            if (result == HZP_OK)
                break;
            if (result != HZP_OUTPUT_FULL)
                r.wrong = std::string("hzp_convert: ") + hzp_strerror(result);
        }
        at += n0;
        stretch = at < input.size() ? cut.every : 0;
    }
    r.rest = text;
    hzp_report report;
    hzp_get_report(c, &report);
    r.count = report.count;
    r.first = report.first;
    hzp_close(c);
    return r;
}

inline bool operator==(const UnicodeStops &a, const UnicodeStops &b)
{
    return a.before == b.before && a.offsets == b.offsets && a.lengths == b.lengths && a.rest == b.rest &&
           a.count == b.count && a.first == b.first && a.wrong == b.wrong;
}

#endif
