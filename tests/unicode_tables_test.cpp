// The generated tables between GB2312 or Big5 and Unicode, on a handful of
// pairs whose place in the tables is worked out by hand from the indexing
// rules and whose characters are Python's gb2312 and big5 codecs'.  The
// check of every pair against the codecs is made through the library's
// conversions; this one holds the layout that those conversions rely on.
#include <gtest/gtest.h>

#include <cstdint>

#include "big5/big5.h"
#include "big5/big5_unicode.h"
#include "gb/gb.h"
#include "gb/gb2312_unicode.h"

namespace {

struct DecodeRow {
    int lead, trail;
    int index;          // where the pair is in the decode table, worked by hand
    std::uint16_t code; // Python's character for it, 0 for none
};

TEST(UnicodeTables, GbDecode)
{
    const DecodeRow rows[] = {
        {0xA1, 0xA1, 0, 0x3000},       // the first pair
        {0xB0, 0xA1, 15 * 94, 0x554A}, // the first hanzi
        {0xD6, 0xD0, 53 * 94 + 47, 0x4E2D},
        {0xA2, 0xA1, 94, 0},           // a row with a gap at its start
        {0xF7, 0xFE, 86 * 94 + 93, 0x9F44}, // the last pair with a character
        {0xFE, 0xA1, 93 * 94, 0},      // the last row, which has none
    };
    for (const DecodeRow &r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << r.lead << r.trail);
        EXPECT_EQ(r.index, (r.lead - 0xA1) * 94 + (r.trail - 0xA1));
        EXPECT_EQ(r.code, gbUnicode[r.index]);
        // The HZP pair of the same bytes gives the same index.
        int row, cell;
        mapGbPair(r.lead, r.trail, row, cell);
        EXPECT_EQ(r.index, (row - 0x21) * 94 + (cell - 0x21));
    }
}

TEST(UnicodeTables, Big5Decode)
{
    const DecodeRow rows[] = {
        {0xA1, 0x40, 0, 0x3000},                // plane 0, the first trail of the first lead
        {0xA1, 0xFE, 63 + 93, 0xFF0F},          // the last trail of a lead
        {0xA2, 0x41, 157 + 1, 0xFF0F},          // the same character again
        {0xA3, 0xE1, 2 * 157 + 63 + 64, 0},     // a gap
        {0xA4, 0x40, 3 * 157, 0x4E00},
        {0xA4, 0xA4, 3 * 157 + 63 + 3, 0x4E2D},
        {0xC6, 0xA1, 37 * 157 + 63, 0x30FE},
        {0xC8, 0x7E, 39 * 157 + 62, 0},         // the end of plane 0
        {0xC9, 0x40, 94 * 94, 0x4E42},          // plane 1 starts at its own run's position 0
        {0xF9, 0xD5, 94 * 94 + 48 * 157 + 63 + 52, 0x9F98},
        {0xF9, 0xFE, 94 * 94 + 48 * 157 + 156, 0},
    };
    for (const DecodeRow &r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << r.lead << r.trail);
        EXPECT_EQ(r.code, big5Unicode[r.index]);
    }
}

// The index of the Big5 table within a plane is the HZP grid position of
// the pair: a reader finds the character from the row and cell it reads.
TEST(UnicodeTables, Big5PositionIsTheGridPosition)
{
    for (int lead = 0xA1; lead <= 0xFE; lead++) {
        int first = lead <= 0xC8 ? 0xA1 : 0xC9;
        for (int trail = 0x40; trail <= 0xFE; trail++) {
            if (trail > 0x7E && trail < 0xA1)
                continue;
            int offset = trail <= 0x7E ? trail - 0x40 : trail - 0xA1 + 63;
            int position = 157 * (lead - first) + offset;
            int row, cell;
            mapBig5Pair(lead, trail, row, cell);
            ASSERT_EQ(position, (row - 0x21) * 94 + (cell - 0x21)) << std::hex << lead << " " << trail;
            ASSERT_LT(row, 0x7F);
        }
    }
}

std::uint16_t gbPair(char32_t c)
{
    return gbPairBlocks[gbPairPages[c >> 8]][c & 0xFF];
}

std::uint16_t big5Pair(char32_t c)
{
    return big5PairBlocks[big5PairPages[c >> 8]][c & 0xFF];
}

TEST(UnicodeTables, Encode)
{
    struct Row {
        char32_t code;
        std::uint16_t gb, big5; // Python's pairs, 0 for none
    } rows[] = {
        {0x0041, 0, 0}, // ASCII is itself, not a pair
        {0x00B7, 0, 0xA150},
        {0x2014, 0, 0xA158},
        {0x2015, 0xA1AA, 0},
        {0x20AC, 0, 0},
        {0x3000, 0xA1A1, 0xA140},
        {0x4E2D, 0xD6D0, 0xA4A4},
        {0x554A, 0xB0A1, 0xB0DA},
        {0x9F44, 0xF7FE, 0},
        {0x9F98, 0, 0xF9D5},
        {0xD800, 0, 0},
        {0xFFFF, 0, 0},
        // The four characters that two Big5 pairs stand for: the pair that
        // Python's encoder gives.
        {0xFF0F, 0xA3AF, 0xA241},
        {0xFF3C, 0xA3DC, 0xA242},
        {0x5341, 0xCAAE, 0xA451},
        {0x5345, 0xD8A6, 0xA4CA},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << "U+" << std::hex << (unsigned)r.code);
        EXPECT_EQ(r.gb, gbPair(r.code));
        EXPECT_EQ(r.big5, big5Pair(r.code));
    }
    // The pages with no character share the block of zeros.
    EXPECT_EQ(0, gbPairPages[0xE0]);
    EXPECT_EQ(0, big5PairPages[0xE0]);
}

} // namespace
