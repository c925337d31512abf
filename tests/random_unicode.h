// Random Unicode text for the tests of the encoders from Unicode, fixed by
// its seed: ASCII long and short, characters of GB2312 and of Big5 (of
// both planes), tildes and the escapes of HZ, newlines, characters in
// neither table, and what is not text: bytes that are not UTF-8, cut
// sequences, surrogates and values past U+10FFFF.
#ifndef HZP_TESTS_RANDOM_UNICODE_H
#define HZP_TESTS_RANDOM_UNICODE_H

#include <string>

#include "big5/big5_unicode.h"
#include "common/unicode.h"
#include "gb/gb2312_unicode.h"
#include "tests/random_text.h"
#include "tests/unicode_units.h"

class RandomUnicode {
public:
    explicit RandomUnicode(unsigned seed) : random(seed) {}

    unsigned pick(unsigned n) { return random.pick(n); }

    // A character of GB2312 or of Big5 (`big5`), of its tables.
    char32_t tableCharacter(bool big5)
    {
        for (;;) {
            const char32_t c = big5 ? big5Unicode[pick(2 * 94 * 94)] : gbUnicode[pick(94 * 94)];
            if (c != 0)
                return c;
        }
    }

    // Code points of every kind, `length` of them, for units of
    // `unitSize` bytes (a unit of one byte holds only U+0000..U+00FF).
    std::u32string codePoints(std::size_t length, int unitSize, bool big5)
    {
        static const char32_t others[] = {0x20AC, 0xFF, 0xE9, 0xB0, 0x1F600, 0x10FFFF, 0xFFFD, 0x80, 0x3000};
        std::u32string t;
        while (t.size() < length) {
            switch (pick(12)) {
            case 0: case 1: t.append(pick(40), U"abcdefgh xyz"[pick(12)]); break;
            case 2: for (int n = (int)pick(50); n > 0; n--) t += (char32_t)(' ' + pick(95)); break;
            case 3: case 4: for (int n = (int)pick(30); n > 0; n--) t += tableCharacter(big5); break;
            case 5: for (int n = (int)pick(5); n > 0; n--) t += tableCharacter(!big5); break;
            case 6: t += U'~'; t += U"~{}<>\na"[pick(7)]; break;
            case 7: t.append(1 + pick(3), U'~'); break;
            case 8: t += U'\n'; break;
            case 9: t += others[pick(9)]; break;
            case 10: t += (char32_t)(0xD800 + pick(0x800)); break;
            default: t += unitSize == 4 ? (char32_t)(0x110000 + pick(0x1000000)) : (char32_t)pick(0x10000); break;
            }
        }
        t.resize(length);
        if (unitSize == 1)
            for (char32_t &c : t)
                c &= 0xFF;
        if (unitSize == 2)
            for (char32_t &c : t)
                c &= 0xFFFF;
        return t;
    }

    // The text as the input of units of `unitSize` bytes, or with 0 as
    // UTF-8 (surrogates and values past U+10FFFF written as bytes that are
    // not UTF-8), with bytes that are not UTF-8 mixed in.
    std::string input(std::size_t length, int unitSize, bool big5)
    {
        const std::u32string text = codePoints(length, unitSize, big5);
        if (unitSize != 0) {
            std::string r = units(text, unitSize);
            if (pick(4) == 0)
                r.resize(r.size() - pick(unitSize));
            return r;
        }
        static const char *const broken[] = {"\x80", "\xFF", "\xC0\x80", "\xE4\xB8", "\xED\xA0\x80", "\xE0\x80\xAF",
                                              "\xF0\x9F\x98", "\xF4\x90\x80\x80", "\xC2", "\xE0\x82\xB0"};
        std::string r;
        for (char32_t c : text) {
            if (pick(40) == 0)
                r += broken[pick(10)];
            unsigned char b[4];
            const int n = writeUtf8(c <= 0x10FFFF ? c : 0xFFFD, b);
            r.append(reinterpret_cast<const char *>(b), (std::size_t)n);
        }
        return r;
    }

private:
    RandomText random;
};

#endif
