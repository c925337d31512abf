// Text as an array of code points, as the tests give it to a conversion
// with a `unit_size` of 1, 2 or 4: each code point in that many bytes, in
// the machine's order, as Python holds a str.
#ifndef HZP_TESTS_UNICODE_UNITS_H
#define HZP_TESTS_UNICODE_UNITS_H

#include <cstring>
#include <string>

#include "common/unicode.h"

// The code points of `text` as units of `size` bytes; a code point that
// does not fit keeps its low bytes, as storeUnit stores it.
inline std::string units(const std::u32string &text, int size)
{
    std::string r;
    for (char32_t c : text) {
        unsigned char b[4];
        storeUnit(b, size, c);
        r.append(reinterpret_cast<const char *>(b), (std::size_t)size);
    }
    return r;
}

#endif
