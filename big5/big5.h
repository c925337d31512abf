// The Big5 variant.  Big5 lead bytes fall into two planes, each opened by a
// shift-in of its own, and the pairs of each plane are laid row by row over
// the same 94 by 94 grid of printable codes.  Everything that knows Big5 is
// here and in this folder: the pair mapping and its inverse, the encoder's
// variant and the reader's variant in this file, and the vector arithmetic
// of their block hooks in one file per instruction set, sse2.h, avx2.h and
// avx512.h, which this one includes at its end.
#ifndef HZP_BIG5_BIG5_H
#define HZP_BIG5_BIG5_H

#include "big5/big5_unicode.h"
#include "common/shift.h"
#include "big5/big5_unicode.h"
#include "common/vector.h"

// The two shifted states: lead bytes 0xA1..0xC8 are in Plane1, opened by
// "~>"; lead bytes 0xC9..0xFE are in Plane2, opened by "~<".
constexpr int Plane1 = 1;
constexpr int Plane2 = 2;

// Each plane's first lead byte and its number of lead bytes, indexed by
// the plane.
constexpr int planeFirstLead[3] = {0, 0xA1, 0xC9};
constexpr int planeLeads[3] = {0, 40, 54};

// The 157 trail bytes of a lead byte, which hold its pairs: the 63 of
// 0x40..0x7E, then, past the gap of 0x7F..0xA0, the 94 of 0xA1..0xFE.
constexpr int pairsPerLead = 157;
constexpr int lowTrails = 0x7F - 0x40;
constexpr int trailGap = 0xA1 - 0x7F;

// The grid of both planes: 94 codes 0x21..0x7E for the row byte and as many
// for the cell byte.
constexpr int gridWidth = 0x7F - 0x21;

/*
 * Division by multiplication, as the vector code divides a plane position
 * (below 94 * 94) by 157 and by 94: the high half of the product with the
 * multiplier, shifted right.  Checked here for every position.
 */
constexpr unsigned divide157 = 53431, divide157Shift = 23;
constexpr unsigned divide94 = 44621, divide94Shift = 22;

constexpr bool dividesEveryPosition(unsigned divisor, unsigned multiplier, unsigned shift)
{
    for (unsigned p = 0; p < gridWidth * gridWidth; p++)
        if ((p * multiplier) >> shift != p / divisor)
            return false;
    return true;
}
static_assert(dividesEveryPosition(pairsPerLead, divide157, divide157Shift), "the multiplier divides by 157");
static_assert(dividesEveryPosition(gridWidth, divide94, divide94Shift), "the multiplier divides by 94");

// The lead bytes of Big5, each asking for the plane it lies in.  The
// encoder takes each for the first byte of a character, and copies the
// other bytes, 0x80..0xA0 and 0xFF among them, as single bytes.  The
// reader takes a lead byte that it meets outside a run for a sign that the
// text is Big5 itself, and reads the single bytes as the encoder wrote them.
inline constexpr LeadStates big5LeadStates = leadStates(0xA1, 0xC9, 0xFE);

// The grid code (row byte, cell byte) at which each lead byte's 157
// positions begin, indexed by the lead byte's place in its plane.
// Entry i is the grid code of plane position 157 * i: row 0x21 + 157i div 94
// and cell 0x21 + 157i mod 94.  Plane1 uses the first 40 entries.
inline constexpr int table1[54] = {
    0x21, 0x22, 0x24, 0x26, 0x27, 0x29, 0x2B, 0x2C, 0x2E,
    0x30, 0x31, 0x33, 0x35, 0x36, 0x38, 0x3A, 0x3B, 0x3D,
    0x3F, 0x40, 0x42, 0x44, 0x45, 0x47, 0x49, 0x4A, 0x4C,
    0x4E, 0x4F, 0x51, 0x53, 0x54, 0x56, 0x58, 0x59, 0x5B,
    0x5D, 0x5E, 0x60, 0x62, 0x63, 0x65, 0x67, 0x68, 0x6A,
    0x6C, 0x6D, 0x6F, 0x71, 0x72, 0x74, 0x76, 0x77, 0x79,
};

inline constexpr int table2[54] = {
    0x21, 0x60, 0x41, 0x22, 0x61, 0x42, 0x23, 0x62, 0x43,
    0x24, 0x63, 0x44, 0x25, 0x64, 0x45, 0x26, 0x65, 0x46,
    0x27, 0x66, 0x47, 0x28, 0x67, 0x48, 0x29, 0x68, 0x49,
    0x2A, 0x69, 0x4A, 0x2B, 0x6A, 0x4B, 0x2C, 0x6B, 0x4C,
    0x2D, 0x6C, 0x4D, 0x2E, 0x6D, 0x4E, 0x2F, 0x6E, 0x4F,
    0x30, 0x6F, 0x50, 0x31, 0x70, 0x51, 0x32, 0x71, 0x52,
};

/*
 * Maps one Big5 pair onto its plane's grid.
 *
 * The 157 trail bytes of a lead byte, 0x40..0x7E and then 0xA1..0xFE, take
 * consecutive positions of its plane.  The table gives the lead byte's
 * first position; the trail offset is added to the cell, and since a lead
 * byte spans less than two grid rows, two carry steps bring the cell back
 * into 0x21..0x7E for every Big5 pair.
 *
 * Any trail value from -1 to 255 gives a defined result.  A trail value
 * below 0x40 gives a negative offset, and the cell is then returned as
 * computed, without borrowing from the row: it can fall below 0x21 or below
 * zero, and is written as its low 8 bits.
 */
constexpr void mapBig5Pair(int lead, int trail, int &row, int &cell)
{
    int i = lead >= 0xC9 ? lead - 0xC9 : lead - 0xA1;
    int t = trail >= 0xA1 ? trail - 0xA1 + lowTrails : trail - 0x40;
    row = table1[i];
    cell = table2[i] + t;
    if (cell > 0x7E) {
        cell -= gridWidth;
        row++;
    }
    if (cell > 0x7E) {
        cell -= gridWidth;
        row++;
    }
}

// The two bytes that mapBig5Pair gives for every lead byte 0xA1..0xFE and
// every trail byte 0..255, indexed by (lead & 0x7F) * 256 + trail: the bulk
// encoder looks pairs up here, and since any byte indexes the table, it may
// look up a whole block of would-be pairs and keep only the real ones.  The
// rows of bytes that are no lead byte hold zeros, and the end of input as a
// trail is not in the table.
struct Big5Pairs {
    unsigned char bytes[128 * 256][2];
};
extern const Big5Pairs big5Pairs;

// The Big5 pair that a grid code stands for in a plane, the inverse of
// mapBig5Pair; false when the code lies past the plane's last pair.
bool unmapBig5Pair(int plane, int row, int cell, int &lead, int &trail);


// The encoder's variant (see encoder/encoder.h for what each point means).
struct Big5Variant {
    static constexpr const LeadStates &leadState = big5LeadStates;
    static constexpr const char *shiftIn[] = {"", "~>", "~<"};
    // The plane of a pair is known from its lead byte alone, but the
    // shift-in is held back until the pair is complete.
    static constexpr bool readsTrailFirst = true;
    static void mapPair(int lead, int trail, int &row, int &cell) { mapBig5Pair(lead, trail, row, cell); }
    // Every Big5 pair reads back; one whose trail byte Big5 does not use
    // lands on the code of another pair, or outside the grid.
    static constexpr bool readsBack(int, int trail)
    {
        return (trail >= 0x40 && trail <= 0x7E) || (trail >= 0xA1 && trail <= 0xFE);
    }

    // A pair whose trail is a byte, as its two output bytes, from the
    // table (any two bytes may be given; only for a lead byte is the result
    // a pair's).
    static void mapBytes(unsigned lead, unsigned trail, unsigned char *to)
    {
        const unsigned char *b = big5Pairs.bytes[(lead & 0x7F) * 256 + trail];
        to[0] = b[0];
        to[1] = b[1];
    }

#ifdef HZP_SSE2
    // Block hook of the bulk encoder (encoder/bulk.h), in sse2.h.
    static unsigned mapPairs16(const unsigned char *p, unsigned char *o, int plane);
#endif

#ifdef HZP_AVX2
    // Block hooks of the AVX2 kernel (encoder/avx2.h), in avx2.h.
    static HZP_AVX2_INLINE std::uint64_t leads256(__m256i low, __m256i high);
    static HZP_AVX2_INLINE std::uint64_t secondState256(__m256i low, __m256i high);
    static HZP_AVX2_INLINE std::uint64_t unreadable256(const __m256i (&a)[2], const __m256i (&b)[2]);
    static HZP_AVX2_INLINE void mains256(const __m256i (&a)[2], const __m256i (&b)[2], std::uint64_t leads,
                                         std::uint64_t trails, unsigned char &carried, __m256i (&main)[2]);
#endif

#ifdef HZP_AVX512
    // Block hooks of the AVX-512 kernel (encoder/avx512.h), in avx512.h.
    static HZP_AVX512_INLINE std::uint64_t leads512(__m512i a);
    static HZP_AVX512_INLINE std::uint64_t secondState512(__m512i a);
    static HZP_AVX512_INLINE __m512i mains512(__m512i a, __m512i b, std::uint64_t leads, std::uint64_t trails,
                                              __m512i &carried);
    static HZP_AVX512_INLINE std::uint64_t unreadable512(__m512i a, __m512i b);
#endif
};

// The reader's variant (see decoder/decoder.h).
struct Big5Reader {
    // "~>" opens or changes to Plane1, "~<" Plane2.
    static constexpr int shiftAfterTilde(int c) { return c == '>' ? Plane1 : c == '<' ? Plane2 : None; }
    // Outside a run the lead bytes 0xA1..0xFE are malformed.
    static constexpr const LeadStates &leadState = big5LeadStates;
    static bool unmapPair(int plane, int row, int cell, int &lead, int &trail)
    {
        return unmapBig5Pair(plane, row, cell, lead, trail);
    }
    // The reader to Unicode (decoder/unicode.h): the code point of each
    // pair of the two planes' grids, Python's big5 codec's character.
    static constexpr const std::uint16_t (&unicodeGrids)[2 * 94 * 94] = big5Unicode;

    // Block hooks of the bulk decoder (decoder/bulk.h), of its AVX2 kernel
    // (decoder/avx2.h) and of its AVX-512 kernel (decoder/avx512.h), each
    // in the file of its instruction set.
#ifdef HZP_SSE2
    static __m128i unmapPairs16(__m128i v, int plane, unsigned &noCharacter);
#endif
#ifdef HZP_AVX2
    static HZP_AVX2_INLINE void unmapPairs256(const unsigned char *p, __m256i &low, __m256i &high, std::uint64_t pairs,
                                              std::uint64_t second, std::uint64_t &kept, unsigned char &lastTrail);
#endif
#ifdef HZP_AVX512
    static HZP_AVX512_INLINE __m512i unmapPairs512(const unsigned char *p, __m512i x, __m512i after,
                                                   std::uint64_t pairs, std::uint64_t second, std::uint64_t &kept,
                                                   unsigned char &lastTrail);
#endif
};

// The encoder from Unicode's lookup: the Big5 bytes of code point `c`,
// lead << 8 | trail, or 0 when Python's big5 codec has no pair for it
// (the generated table of big5/big5_unicode.h, two levels by the high and
// the low byte of the code point).
inline unsigned big5PairOf(char32_t c)
{
    return c < 0x10000 ? big5PairBlocks[big5PairPages[c >> 8]][c & 0xFF] : 0;
}

#include "big5/sse2.h"
#include "big5/avx2.h"
#include "big5/avx512.h"

#endif
