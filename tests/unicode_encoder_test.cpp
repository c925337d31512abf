// The encoders from Unicode as tables of bytes in and out, worked by hand
// from the rules: ASCII as the byte encoder writes it, a character of the
// table as the pair of its GB2312 (Big5) bytes, every other character and
// every maximal subpart that is not UTF-8 kept as its bytes outside any
// run and counted once at its first byte.  The GB2312 and Big5 bytes of
// the characters are Python's codecs'.  Each row on every kernel, whole
// and cut into stretches of one, two and three bytes, with room of one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "big5/big5.h"
#include "gb/gb.h"
#include "hzp.h"
#include "tests/bytes.h"
#include "tests/kernels.h"
#include "tests/run.h"
#include "tests/unicode_units.h"

namespace {

struct Row {
    const char *what;
    int conversion;
    std::string in;
    std::string out;
    long long count = 0, first = -1;
    int maxlen = 0;
    bool literal = false;
    int unitSize = 0;
};

// Every kernel, the reference among them, that this machine runs.
std::vector<Kernel> everyKernel()
{
    std::vector<Kernel> all = {Kernel::Reference};
    for (Kernel k : kernelsHere())
        all.push_back(k);
    return all;
}

void checkRows(const std::vector<Row> &rows)
{
    struct Way {
        Cut cut;
        std::vector<std::size_t> rooms;
    };
    const std::vector<Way> ways = {{{}, {1 << 16}}, {{1, 1}, {1 << 16}}, {{2, 2}, {1}}, {{3, 3}, {3, 5000}}};
    for (const Row &row : rows) {
        for (Kernel k : everyKernel()) {
            const Conversion s{row.conversion, row.maxlen, row.literal, k, row.unitSize};
            for (const Way &way : ways) {
                const Ran r = convert(s, row.in, way.cut, way.rooms);
                EXPECT_TRUE(sameBytes(row.out, r.text))
                    << row.what << ", " << kernelName(k) << ", stretches of " << way.cut.first;
                EXPECT_EQ(row.count, r.count) << row.what << ", " << kernelName(k);
                EXPECT_EQ(row.first, r.first) << row.what << ", " << kernelName(k);
            }
        }
    }
}

// U+4E2D is GB2312 D6D0 (HZP "VP"), U+6587 is CEC4 ("ND"), U+00B0 is A1E3
// ("!c"), U+00E9 is A8A6 ("(&"); U+20AC and U+00FF are not in GB2312.
TEST(UnicodeEncoder, Gb)
{
    const int e = HZP_UTF8_TO_HZP_GB;
    checkRows({
        {"ASCII as it is", e, "ab c\n", "ab c\n"},
        {"one run for two characters", e, "a\xE4\xB8\xAD\xE6\x96\x87" "b", "a~{VPND~}b"},
        {"two-byte UTF-8 of a pair", e, "\xC2\xB0\xC3\xA9", "~{!c(&~}"},
        {"a lone '~' doubled, an escape of the text's own passed", e, "~\xE4\xB8\xAD~{x", "~~~{VP~}~{x"},
        {"literal tildes", e, "~\xE4\xB8\xAD~", "~~~{VP~}~~", 0, -1, 0, true},
        {"a kept character closes the run", e, "\xE4\xB8\xAD\xE2\x82\xAC\xE4\xB8\xAD",
         "~{VP~}\xE2\x82\xAC~{VP~}", 1, 3},
        {"a lone '~' before a kept character", e, "~\xC3\xBF", "~~\xC3\xBF", 1, 1},
        {"maximal subparts, one count each", e, "\xE4\xB8" "a\xFF\xC0\x80", "\xE4\xB8" "a\xFF\xC0\x80", 4, 0},
        {"a surrogate in UTF-8, three bytes apart", e, "\xED\xA0\x80", "\xED\xA0\x80", 3, 0},
        {"an overlong form", e, "\xE0\x80\xAF", "\xE0\x80\xAF", 3, 0},
        {"a four-byte character", e, "\xF0\x9F\x98\x80" "a", "\xF0\x9F\x98\x80" "a", 1, 0},
        {"an incomplete sequence at the end", e, "\xE4\xB8\xAD\xF0\x9F\x98", "~{VP~}\xF0\x9F\x98", 1, 3},
        // Folded at 7: "abcd" leaves column 4, past a pair's last column
        // for a shift-in (0); the kept bytes fold as single bytes do, a
        // single byte having room up to column 5.
        {"folding before a pair", e, "abcd\xE4\xB8\xAD", "abcd~\n~{VP~}", 0, -1, 7},
        {"folding inside kept bytes", e, "abcd\xF0\x9F\x98\x80", "abcd\xF0\x9F~\n\x98\x80", 1, 4, 7},
        {"units of one byte: Latin-1", e, units(U"a\u00B0\u00FF", 1), "a~{!c~}\xC3\xBF", 1, 2, 0, false, 1},
        {"units of two bytes", e, units(U"\u4E2D~\u20AC", 2), "~{VP~}~~\xE2\x82\xAC", 1, 4, 0, false, 2},
        {"units of two bytes: a lone surrogate", e, units({0xD800, 'a'}, 2), "\xED\xA0\x80" "a", 1, 0, 0, false, 2},
        {"units of four bytes: past U+10FFFF as U+FFFD", e, units({0x4E2D, 0x110000, 0xFFFFFFFF}, 4),
         "~{VP~}\xEF\xBF\xBD\xEF\xBF\xBD", 2, 4, 0, false, 4},
        {"an incomplete unit at the end, kept as bytes", e, units(U"a", 4) + "b~", "ab~~", 1, 4, 0, false, 4},
    });
}

// U+4E2D is Big5 A4A4 (first plane, HZP "&d"), U+6587 A4E5 ("'G"), U+4E42
// C940 (second plane, "!!"), U+00B0 A258 ("\"x"); U+00E9 is not in Big5.
TEST(UnicodeEncoder, Big5)
{
    const int e = HZP_UTF8_TO_HZP_BIG5;
    checkRows({
        {"one run of the first plane", e, "\xE4\xB8\xAD\xE6\x96\x87", "~>&d'G~}"},
        {"a change of plane", e, "\xE4\xB8\xAD\xE4\xB9\x82\xE4\xB8\xAD", "~>&d~<!!~>&d~}"},
        {"two-byte UTF-8 of a pair, a kept one after", e, "\xC2\xB0\xC3\xA9", "~>\"x~}\xC3\xA9", 1, 2},
        {"a lone '~' doubled before the shift-in", e, "a~\xE4\xB9\x82", "a~~~<!!~}"},
        {"units of two bytes", e, units(U"\u4E42\u00E9", 2), "~<!!~}\xC3\xA9", 1, 2, 0, false, 2},
    });
}

// The state held between calls: an incomplete sequence counts in
// hzp_get_state()'s held bytes until the next stretch completes it.
TEST(UnicodeEncoder, HeldBytes)
{
    hzp_options o;
    hzp_options_init(&o);
    hzp_converter *c;
    ASSERT_EQ(HZP_OK, hzp_open(&c, HZP_UTF8_TO_HZP_GB, &o));
    const unsigned char text[] = "\xE4\xB8\xAD";
    unsigned char room[32];
    const unsigned char *p = text;
    unsigned char *out = room;
    std::size_t n = 2, left = sizeof room;
    ASSERT_EQ(HZP_OK, hzp_convert(c, &p, &n, &out, &left, 0));
    EXPECT_EQ(0u, n);
    std::size_t held = 0;
    int shift = -1;
    ASSERT_EQ(HZP_OK, hzp_get_state(c, &shift, &held));
    EXPECT_EQ(2u, held);
    EXPECT_EQ(HZP_SHIFT_NONE, shift);
    EXPECT_EQ(HZP_ERR_OPTION, hzp_set_shift(c, HZP_SHIFT_GB));
    n = 1;
    ASSERT_EQ(HZP_OK, hzp_convert(c, &p, &n, &out, &left, 0));
    ASSERT_EQ(HZP_OK, hzp_get_state(c, &shift, &held));
    EXPECT_EQ(0u, held);
    EXPECT_EQ(HZP_SHIFT_GB, shift);
    EXPECT_TRUE(sameBytes("~{VP", std::string(reinterpret_cast<char *>(room), (std::size_t)(out - room))));
    hzp_close(c);

    // A fresh converter put in a run of the second plane writes U+4E42
    // (Big5 C940, "!!") with no shift-in, and closes the run before 'a';
    // one given nothing yet takes a shift.
    ASSERT_EQ(HZP_OK, hzp_open(&c, HZP_UTF8_TO_HZP_BIG5, &o));
    ASSERT_EQ(HZP_OK, hzp_set_shift(c, HZP_SHIFT_BIG5_PLANE2));
    const unsigned char in[] = "\xE4\xB9\x82" "a";
    p = in;
    n = 4;
    out = room;
    left = sizeof room;
    ASSERT_EQ(HZP_OK, hzp_convert(c, &p, &n, &out, &left, 1));
    EXPECT_TRUE(sameBytes("!!~}a", std::string(reinterpret_cast<char *>(room), (std::size_t)(out - room))));
    hzp_close(c);
}

// The options: unit sizes 0, 1, 2 and 4 only, and no cut of an array of
// code points.
TEST(UnicodeEncoder, Options)
{
    for (int conversion : {HZP_UTF8_TO_HZP_GB, HZP_UTF8_TO_HZP_BIG5}) {
        for (int size : {-1, 3, 5, 8}) {
            hzp_options o;
            hzp_options_init(&o);
            o.unit_size = size;
            hzp_converter *c;
            EXPECT_EQ(HZP_ERR_OPTION, hzp_open(&c, conversion, &o)) << size;
        }
        for (int size : {1, 2, 4}) {
            hzp_options o;
            hzp_options_init(&o);
            o.unit_size = size;
            std::size_t cut = 7;
            const unsigned char block[] = "a\n";
            EXPECT_EQ(HZP_ERR_OPTION, hzp_find_cut(conversion, &o, block, 2, &cut)) << size;
            EXPECT_EQ(0u, cut);
        }
    }
    hzp_options o;
    hzp_options_init(&o);
    o.unit_size = 2;
    hzp_converter *c;
    EXPECT_EQ(HZP_ERR_OPTION, hzp_open(&c, HZP_GB_TO_HZP, &o));
}

// hzp_max_output() holds for the densest output per byte of input: a unit
// of one byte that becomes a shift-in and a pair after a lone '~', or its
// two UTF-8 bytes after a run, folded at the least length.
TEST(UnicodeEncoder, MaxOutput)
{
    for (int maxlen : {0, 7}) {
        for (int size : {0, 1, 2, 4}) {
            const std::u32string worst = U"~\u00B0\u00FF~\u00B0\U0001F600\u00B0~";
            std::string in = size == 0 ? std::string("~\xC2\xB0\xC3\xBF~\xC2\xB0\xF0\x9F\x98\x80\xC2\xB0~")
                                       : units(worst, size);
            std::string all;
            for (int i = 0; i < 20; i++)
                all += in;
            const Conversion s{HZP_UTF8_TO_HZP_GB, maxlen, true, Kernel::Reference, size};
            const hzp_options o = optionsOf(s);
            const Ran r = convert(s, all);
            EXPECT_LE(r.text.size(), hzp_max_output(HZP_UTF8_TO_HZP_GB, &o, all.size())) << size << " " << maxlen;
        }
    }
}

// Every pair that the tables give a code point is one that the byte
// encoder takes as a pair that reads back, as the encoders from Unicode
// count no pair of the tables; and it is a lead byte of the variant.
TEST(UnicodeEncoder, EveryPairOfTheTablesReadsBack)
{
    int gb = 0, big5 = 0;
    for (char32_t c = 0x80; c < 0x10000; c++) {
        if (const unsigned pair = gbPairOf(c)) {
            gb++;
            ASSERT_NE(None, GbVariant::leadState[pair >> 8]) << std::hex << c;
            ASSERT_TRUE(GbVariant::readsBack((int)(pair >> 8), (int)(pair & 0xFF))) << std::hex << c;
        }
        if (const unsigned pair = big5PairOf(c)) {
            big5++;
            ASSERT_NE(None, Big5Variant::leadState[pair >> 8]) << std::hex << c;
            ASSERT_TRUE(Big5Variant::readsBack((int)(pair >> 8), (int)(pair & 0xFF))) << std::hex << c;
        }
    }
    for (char32_t c = 0; c < 0x80; c++)
        EXPECT_EQ(0u, gbPairOf(c) | big5PairOf(c)) << "ASCII is never a pair";
    // GB2312 has 7445 characters; Big5 13060 at least.
    EXPECT_GE(gb, 7445);
    EXPECT_GE(big5, 13060);
}

} // namespace
