// The Big5 variant.  Big5 lead bytes fall into two planes, each opened by a
// shift-in of its own, and the pairs of each plane are laid row by row over
// the same 94 by 94 grid of printable codes.  Everything that knows Big5 is
// here: the pair mapping and its inverse, the encoder's variant, the
// reader's variant, and the vector arithmetic of both bulk paths.
#ifndef HZP_BIG5_BIG5_H
#define HZP_BIG5_BIG5_H

#include "common/shift.h"
#include "common/vector.h"

// The two shifted states: lead bytes 0xA1..0xC8 are in Plane1, opened by
// "~>"; lead bytes 0xC9..0xFE are in Plane2, opened by "~<".
constexpr int Plane1 = 1;
constexpr int Plane2 = 2;

// Each plane's first lead byte and its number of lead bytes, indexed by
// the plane; each lead byte holds 157 pairs.
constexpr int planeFirstLead[3] = {0, 0xA1, 0xC9};
constexpr int planeLeads[3] = {0, 40, 54};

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
    int t = trail >= 0xA1 ? trail - 0xA1 + 0x3F : trail - 0x40;
    row = table1[i];
    cell = table2[i] + t;
    if (cell > 0x7E) {
        cell -= 0x5E;
        row++;
    }
    if (cell > 0x7E) {
        cell -= 0x5E;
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

#ifdef HZP_SSE2
/*
 * Eight would-be pairs at once, for the bulk encoder: the 16 bytes at `p`
 * taken as lead, trail, lead, trail..., each pair mapped by arithmetic
 * (its place in the plane, 157 per lead byte, laid over rows of 94 from
 * 0x21 0x21, as mapBig5Pair lays it) and stored at `o`.  Returns the mask of
 * the even offsets whose pair has a Big5 trail byte (0x40..0x7E or
 * 0xA1..0xFE); the output of any other pair, and of bytes that are no pair
 * at all, is scratch.
 */
inline unsigned mapBig5Block(const unsigned char *p, unsigned char *o)
{
    const __m128i v = load16(p);
    const __m128i lead = _mm_and_si128(v, _mm_set1_epi16(0x00FF));
    const __m128i trail = _mm_srli_epi16(v, 8);
    const __m128i plane2 = _mm_cmpgt_epi16(lead, _mm_set1_epi16(0xC8));
    const __m128i first = _mm_or_si128(_mm_and_si128(plane2, _mm_set1_epi16(0xC9)),
                                       _mm_andnot_si128(plane2, _mm_set1_epi16(0xA1)));
    const __m128i high = _mm_cmpgt_epi16(trail, _mm_set1_epi16(0xA0));
    const __m128i trailBase = _mm_or_si128(_mm_and_si128(high, _mm_set1_epi16(0xA1 - 0x3F)),
                                           _mm_andnot_si128(high, _mm_set1_epi16(0x40)));
    const __m128i valid = _mm_or_si128(
        _mm_and_si128(_mm_cmpgt_epi16(trail, _mm_set1_epi16(0x3F)), _mm_cmplt_epi16(trail, _mm_set1_epi16(0x7F))),
        _mm_and_si128(high, _mm_cmplt_epi16(trail, _mm_set1_epi16(0xFF))));
    const __m128i position = _mm_add_epi16(_mm_mullo_epi16(_mm_sub_epi16(lead, first), _mm_set1_epi16(157)),
                                           _mm_sub_epi16(trail, trailBase));
    // position / 94 for every position of a plane (below 8478), exactly.
    const __m128i row = _mm_srli_epi16(_mm_mulhi_epu16(position, _mm_set1_epi16((short)44621)), 6);
    const __m128i cell = _mm_sub_epi16(position, _mm_mullo_epi16(row, _mm_set1_epi16(94)));
    const __m128i bytes = _mm_or_si128(_mm_add_epi16(row, _mm_set1_epi16(0x21)),
                                       _mm_slli_epi16(_mm_add_epi16(cell, _mm_set1_epi16(0x21)), 8));
    store16(o, bytes);
    return (unsigned)_mm_movemask_epi8(valid) & 0x5555u;
}
#endif

// The encoder's variant (see encoder/filter.h for what each point means).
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
    // Block hook of the bulk encoder (encoder/bulk.h): eight would-be pairs
    // mapped by arithmetic, and the mask of the even offsets that hold a
    // lead byte of `plane` with a Big5 trail byte; the bulk path ends its
    // block before any other.
    static unsigned mapPairs16(const unsigned char *p, unsigned char *o, int plane)
    {
        const int first = planeFirstLead[plane];
        return rangeBytes16(load16(p), first, first + planeLeads[plane] - 1) & mapBig5Block(p, o);
    }
#endif

#ifdef HZP_AVX512
    // Block hooks of the AVX-512 kernel (encoder/avx512.h).
    static HZP_AVX512_INLINE std::uint64_t leads512(__m512i a)
    {
        return _mm512_cmple_epu8_mask(_mm512_sub_epi8(a, _mm512_set1_epi8((char)0xA1)), _mm512_set1_epi8(0x5D));
    }

    static HZP_AVX512_INLINE std::uint64_t secondState512(__m512i a)
    {
        return _mm512_cmpge_epu8_mask(a, _mm512_set1_epi8((char)0xC9));
    }

    static HZP_AVX512_INLINE __m512i mains512(__m512i a, __m512i b, std::uint64_t leads, std::uint64_t trails,
                                              __m512i &carried);

    // A pair reads back when its trail is one of the 157 trail bytes.
    static HZP_AVX512_INLINE std::uint64_t unreadable512(__m512i, __m512i b)
    {
        const std::uint64_t low =
            _mm512_cmple_epu8_mask(_mm512_sub_epi8(b, _mm512_set1_epi8(0x40)), _mm512_set1_epi8(0x3E));
        const std::uint64_t high =
            _mm512_cmple_epu8_mask(_mm512_sub_epi8(b, _mm512_set1_epi8((char)0xA1)), _mm512_set1_epi8(0x5D));
        return ~(low | high);
    }
#endif
};

#ifdef HZP_AVX512
// table1 and table2 as bytes, for vpermb, which takes the low six bits of
// each index.
struct Big5GridTables {
    unsigned char rows[64];
    unsigned char cells[64];
};

constexpr Big5GridTables makeBig5GridTables()
{
    Big5GridTables t{};
    for (int i = 0; i < 54; i++) {
        t.rows[i] = (unsigned char)table1[i];
        t.cells[i] = (unsigned char)table2[i];
    }
    return t;
}

alignas(64) inline constexpr Big5GridTables big5GridTables = makeBig5GridTables();

/*
 * Each lane's pair as lead a and trail b, as mapBig5Pair computes it: the
 * lead byte's first grid code from the tables, plus the trail's offset,
 * with a carry into the row each time the cell passes 0x7E.  The cell can
 * reach 0x71 + 157, past a byte, so it is compared saturated; a trail
 * below 0x40 has a negative offset and never carries, and its cell is kept
 * as its low 8 bits.  The cells move on by one lane to their trail bytes,
 * the last one into the next block.
 */
HZP_AVX512_INLINE __m512i Big5Variant::mains512(__m512i a, __m512i b, std::uint64_t leads, std::uint64_t trails,
                                                __m512i &carried)
{
    const std::uint64_t second = secondState512(a);
    const __m512i index =
        _mm512_sub_epi8(a, _mm512_mask_mov_epi8(_mm512_set1_epi8((char)0xA1), second, _mm512_set1_epi8((char)0xC9)));
    const std::uint64_t high = _mm512_cmpge_epu8_mask(b, _mm512_set1_epi8((char)0xA1));
    const std::uint64_t carries = _mm512_cmpge_epu8_mask(b, _mm512_set1_epi8(0x40));
    const __m512i offset = _mm512_sub_epi8(b, _mm512_mask_mov_epi8(_mm512_set1_epi8(0x40), high, _mm512_set1_epi8(0x62)));
    const __m512i first = _mm512_maskz_permutexvar_epi8(~0ull, index, _mm512_loadu_si512(big5GridTables.cells));
    const __m512i rows = _mm512_maskz_permutexvar_epi8(~0ull, index, _mm512_loadu_si512(big5GridTables.rows));
    const __m512i sum = _mm512_adds_epu8(first, offset);
    const std::uint64_t once = _mm512_cmpgt_epu8_mask(sum, _mm512_set1_epi8(0x7E)) & carries;
    const std::uint64_t twice = _mm512_cmpgt_epu8_mask(sum, _mm512_set1_epi8((char)(0x7E + 0x5E))) & carries;
    const __m512i step = _mm512_set1_epi8(0x5E), one = _mm512_set1_epi8(1);
    __m512i cell = _mm512_add_epi8(first, offset);
    cell = _mm512_mask_sub_epi8(cell, once, cell, step);
    cell = _mm512_mask_sub_epi8(cell, twice, cell, step);
    __m512i row = _mm512_mask_add_epi8(rows, once, rows, one);
    row = _mm512_mask_add_epi8(row, twice, row, one);
    // Lane i takes lane i - 1 of the cells, lane 0 the last of the block before.
    const __m512i back = _mm512_set_epi64(0x7E7D7C7B7A797877ll, 0x767574737271706Fll, 0x6E6D6C6B6A696867ll,
                                          0x666564636261605Fll, 0x5E5D5C5B5A595857ll, 0x565554535251504Fll,
                                          0x4E4D4C4B4A494847ll, 0x464544434241403Fll);
    const __m512i cells = _mm512_permutex2var_epi8(carried, back, cell);
    carried = cell;
    return _mm512_mask_mov_epi8(_mm512_mask_mov_epi8(a, trails, cells), leads, row);
}
#endif

#ifdef HZP_SSE2
// Whether a multiplication by 53431 and a shift by 23 divide every plane
// position by 157, as unmapBig5Block does it.
constexpr bool divides157()
{
    for (long p = 0; p < 94 * 94; p++)
        if ((p * 53431) >> 23 != p / 157)
            return false;
    return true;
}
static_assert(divides157(), "the multiplier divides every plane position by 157");

// What unmapBig5Block needs of a plane, in 16-bit lanes: the grid's width
// (held here, not written into the code, so that the compiler keeps one
// multiplication instead of a row of shifts), the plane's number of pairs,
// and its first lead byte with the trail byte's 0x40 in the high byte.
struct PlaneLanes {
    short width[8], pairs[8], base[8];
};

constexpr PlaneLanes planeLanes(int plane)
{
    PlaneLanes l{};
    for (int k = 0; k < 8; k++) {
        l.width[k] = 94;
        l.pairs[k] = (short)(planeLeads[plane] * 157);
        l.base[k] = (short)(planeFirstLead[plane] + 0x4000);
    }
    return l;
}

// Indexed by the shifted state; outside a run no pairs are decoded.
alignas(16) inline constexpr PlaneLanes planeLanesOf[3] = {planeLanes(Plane1), planeLanes(Plane1), planeLanes(Plane2)};

inline __m128i lanes(const short *l)
{
    return _mm_load_si128(reinterpret_cast<const __m128i *>(l));
}

/*
 * Eight pairs of printable bytes of a Big5 run in the plane of `plane`,
 * read back in 16-bit lanes by the arithmetic of unmapBig5Pair: the plane
 * position p = (row - 0x21) * 94 + (cell - 0x21), the lead byte the
 * plane's first plus p div 157, the trail byte 0x40 + p mod 157, moved up
 * to 0xA1 past 0x7E.  `pastPlane` gets the bytes of the pairs that lie
 * past the plane's last pair, which stand for no Big5 pair.
 */
inline __m128i unmapBig5Block(__m128i v, const PlaneLanes &plane, unsigned &pastPlane)
{
    const __m128i row = _mm_and_si128(v, _mm_set1_epi16(0xFF));
    const __m128i cell = _mm_srli_epi16(v, 8);
    const __m128i position =
        _mm_sub_epi16(_mm_add_epi16(_mm_mullo_epi16(row, lanes(plane.width)), cell), _mm_set1_epi16(0x21 * 94 + 0x21));
    const __m128i lead = _mm_srli_epi16(_mm_mulhi_epu16(position, _mm_set1_epi16((short)53431)), 7);
    const __m128i rest = _mm_sub_epi16(position, _mm_mullo_epi16(lead, _mm_set1_epi16(157)));
    const __m128i high = _mm_and_si128(_mm_cmpgt_epi16(rest, _mm_set1_epi16(62)), _mm_set1_epi16(0x2200));
    pastPlane = ~(unsigned)_mm_movemask_epi8(_mm_cmpgt_epi16(lanes(plane.pairs), position)) & 0xFFFFu;
    return _mm_add_epi16(_mm_add_epi16(lead, lanes(plane.base)), _mm_add_epi16(_mm_slli_epi16(rest, 8), high));
}
#endif

#ifdef HZP_AVX512
/*
 * For the AVX-512 decoder: a grid position p = (row - 0x21) * 94 +
 * (cell - 0x21) splits as 157 * lead(row) + rest(row) + (cell - 0x21),
 * with rest(row) below 157, so p div 157 is lead(row), or one more when
 * rest(row) + cell - 0x21 reaches 157, and p mod 157 is that sum, less 157
 * then.  The sum stays below 250, so a block of pairs is decoded in byte
 * lanes from two look-ups by the row byte: `lead`, and `rest` less 0x21
 * (modulo 256).  Entries of bytes that are no row are 0.
 */
struct Big5Rows {
    unsigned char lead[128], rest[128];
};

constexpr Big5Rows makeBig5Rows()
{
    Big5Rows t{};
    for (int row = 0x21; row <= 0x7E; row++) {
        const int base = (row - 0x21) * 94;
        t.lead[row] = (unsigned char)(base / 157);
        t.rest[row] = (unsigned char)(base % 157 - 0x21);
    }
    return t;
}

alignas(64) inline constexpr Big5Rows big5Rows = makeBig5Rows();

// Whether the split gives the quotient and remainder of every code of the
// grid, in byte arithmetic.
constexpr bool big5RowsAgree()
{
    for (int row = 0x21; row <= 0x7E; row++)
        for (int cell = 0x21; cell <= 0x7E; cell++) {
            const int sum = (big5Rows.rest[row] + cell) & 0xFF, wraps = sum >= 157;
            const int leadIndex = big5Rows.lead[row] + wraps, rest = sum - 157 * wraps;
            const int p = (row - 0x21) * 94 + (cell - 0x21);
            if (leadIndex != p / 157 || rest != p % 157 || sum >= 250)
                return false;
        }
    return true;
}
static_assert(big5RowsAgree(), "the split of the grid position gives its lead and trail");

/*
 * The constant bytes of the Big5 arithmetic, one vector each.  They are
 * defined in big5.cpp, out of the sight of the compiler here, so that it
 * loads them: as constants it knew, GCC made each of them anew in every
 * block, a move and a broadcast, which cost Big5 blocks about one part in
 * twelve.
 */
struct alignas(64) Big5Splats {
    unsigned char pairsPerLead[64]; // 157
    unsigned char firstTrail[64];   // 0x40
    unsigned char lastLowTrail[64]; // 62, the offset of trail byte 0x7E
    unsigned char trailGap[64];     // 0xA1 - 0x7F
    unsigned char one[64];
    unsigned char leads1[64], leads2[64];         // the number of lead bytes of each plane
    unsigned char firstLead1[64], firstLead2[64]; // the first lead byte of each plane
};
extern const Big5Splats big5Splats;
#endif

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

#ifdef HZP_SSE2
    // Block hook of the bulk decoder (decoder/bulk.h): eight pairs at once;
    // `noCharacter` gets the bytes of those past the plane's last pair.
    static __m128i unmapPairs16(__m128i v, int plane, unsigned &noCharacter)
    {
        return unmapBig5Block(v, planeLanesOf[plane], noCharacter);
    }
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

#ifdef HZP_AVX2
/*
 * The constants of the AVX2 decoder's Big5 arithmetic, in 16-bit lanes,
 * defined in big5.cpp for the reason that Avx2Constants gives.
 */
struct alignas(32) Big5Words {
    short weights[16];      // 94 in the low byte, 1 in the high: row * 94 + cell by one multiply-add
    short gridStart[16];    // 0x21 * 94 + 0x21, the sum of the grid's first code
    short divide157[16];    // 53431, which with a shift by 23 divides by 157 (see divides157)
    short pairsPerLead[16]; // 157
    short lastLowTrail[16]; // 62, the trail offset of 0x7E
    short trailGap[16];     // 0xA1 - 0x7F, in the high byte
    short lastPair[2][16];  // the last plane position of Plane1 and of Plane2
    short base[2][16];      // the first lead byte of each plane, the first trail byte 0x40 in the high byte
};
extern const Big5Words big5Words;

HZP_AVX2_INLINE __m256i big5Word(const short (&words)[16])
{
    return _mm256_load_si256(reinterpret_cast<const __m256i *>(words));
}

/*
 * Sixteen pairs for the AVX2 decoder, one in each 16-bit lane of `v`, the
 * row in its low byte and the cell in its high one, read back by the
 * arithmetic of unmapBig5Block: the plane position, from one multiply-add
 * of the two bytes, split by 157 into the lead byte and the trail.  Each
 * lane is in the plane that `second` gives it, all ones for Plane2.
 * Returns the lead byte in the low byte of each lane and the trail byte in
 * the high one; `past` gets all ones in the lanes past their plane's last
 * pair, which stand for no Big5 pair.
 */
HZP_AVX2_INLINE __m256i unmapBig5Lanes(__m256i v, __m256i second, __m256i &past)
{
    const Big5Words &w = big5Words;
    const __m256i position =
        _mm256_sub_epi16(_mm256_maddubs_epi16(v, big5Word(w.weights)), big5Word(w.gridStart));
    const __m256i lead = _mm256_srli_epi16(_mm256_mulhi_epu16(position, big5Word(w.divide157)), 7);
    const __m256i rest = _mm256_sub_epi16(position, _mm256_mullo_epi16(lead, big5Word(w.pairsPerLead)));
    const __m256i high = _mm256_and_si256(_mm256_cmpgt_epi16(rest, big5Word(w.lastLowTrail)), big5Word(w.trailGap));
    past = _mm256_cmpgt_epi16(position, _mm256_blendv_epi8(big5Word(w.lastPair[0]), big5Word(w.lastPair[1]), second));
    const __m256i base = _mm256_blendv_epi8(big5Word(w.base[0]), big5Word(w.base[1]), second);
    return _mm256_add_epi16(_mm256_add_epi16(lead, base), _mm256_add_epi16(_mm256_slli_epi16(rest, 8), high));
}

/*
 * Block hook of the AVX2 decoder (decoder/avx2.h), one half of the block
 * at a time.  No two pairs begin in the same 16-bit lane, so each lane is
 * given the pair that begins in it, from the block as it lies for a pair
 * on an even lane, from the bytes at p + 1 for one on an odd lane, and all
 * are decoded at once.  The pairs on odd lanes are put back into the bytes
 * from p + 1, which are then moved up one lane into the block, the last
 * of them into `lastTrail` (which is p[64] itself unless a pair at lane 63
 * stands for a character); the pairs on even lanes go in last.  Lane 0
 * keeps its own byte, as no pair of the block ends there.  Both bytes of
 * a pair lie in its run, and so does the byte before one on an odd lane,
 * so each lane's plane is that of its bytes.
 */
HZP_AVX2_INLINE void Big5Reader::unmapPairs256(const unsigned char *p, __m256i &low, __m256i &high,
                                               std::uint64_t pairs, std::uint64_t second, std::uint64_t &kept,
                                               unsigned char &lastTrail)
{
    constexpr std::uint64_t evenLanes = 0x5555555555555555u;
    const std::uint64_t even = pairs & evenLanes, odd = pairs & ~evenLanes;
    __m256i evenLow, evenHigh, oddLow, oddHigh, secondLow, secondHigh;
    laneBytes(even | even << 1, evenLow, evenHigh);
    laneBytes(odd | odd >> 1, oddLow, oddHigh); // the 16-bit lanes where pairs on odd lanes begin
    laneBytes(second, secondLow, secondHigh);
    const __m256i afterLow = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 1));
    const __m256i afterHigh = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 33));

    const __m256i pairsLow = _mm256_blendv_epi8(low, afterLow, oddLow);
    const __m256i pairsHigh = _mm256_blendv_epi8(high, afterHigh, oddHigh);
    __m256i pastLow, pastHigh;
    const __m256i readLow = unmapBig5Lanes(pairsLow, secondLow, pastLow);
    const __m256i readHigh = unmapBig5Lanes(pairsHigh, secondHigh, pastHigh);
    kept = highBits64(pastLow, pastHigh);
    const __m256i decodedLow = _mm256_blendv_epi8(readLow, pairsLow, pastLow);
    const __m256i decodedHigh = _mm256_blendv_epi8(readHigh, pairsHigh, pastHigh);

    const __m256i movedLow = _mm256_blendv_epi8(afterLow, decodedLow, oddLow);
    const __m256i movedHigh = _mm256_blendv_epi8(afterHigh, decodedHigh, oddHigh);
    lastTrail = (unsigned char)_mm256_extract_epi8(movedHigh, 31);
    // One lane up: each 16-byte lane takes the last byte of the one below,
    // and lane 0 the block's own first byte.
    const __m256i upLow =
        _mm256_alignr_epi8(movedLow, _mm256_permute2x128_si256(movedLow, _mm256_bslli_epi128(low, 15), 0x02), 15);
    const __m256i upHigh = _mm256_alignr_epi8(movedHigh, _mm256_permute2x128_si256(movedHigh, movedLow, 0x03), 15);
    low = _mm256_blendv_epi8(upLow, decodedLow, evenLow);
    high = _mm256_blendv_epi8(upHigh, decodedHigh, evenHigh);
}
#endif

#ifdef HZP_AVX512
HZP_AVX512_INLINE __m512i lookUpBig5Rows(const unsigned char *table, __m512i rows)
{
    return _mm512_permutex2var_epi8(_mm512_loadu_si512(table), rows, _mm512_loadu_si512(table + 64));
}

HZP_AVX512_INLINE __m512i big5Splat(const unsigned char (&bytes)[64])
{
    return _mm512_load_si512(bytes);
}

/*
 * Block hook of the AVX-512 decoder (decoder/avx512.h).  Every lane is
 * taken as the row of a pair whose cell is the byte after it, so runs of
 * either parity are decoded at once: the lead byte lands in the row's
 * lane, and the trail byte, worked out in the same lane, is moved up one
 * lane by a byte permute that brings lane 63's round to lane 0, where it is
 * read out for `lastTrail`.  A pair past its plane's last lead byte stands
 * for nothing.  The lead byte and the test against the last lead byte are
 * worked out for both planes, so that all the arithmetic waits only on the
 * loads; once the runs and their planes are known, a few mask operations
 * choose.
 */
HZP_AVX512_INLINE __m512i Big5Reader::unmapPairs512(const unsigned char *p, __m512i x, __m512i after,
                                                    std::uint64_t pairs, std::uint64_t second, std::uint64_t &kept,
                                                    unsigned char &lastTrail)
{
    const __m512i sum = _mm512_add_epi8(lookUpBig5Rows(big5Rows.rest, x), after);
    const __mmask64 wraps = _mm512_cmpge_epu8_mask(sum, big5Splat(big5Splats.pairsPerLead));
    const __m512i rest = _mm512_mask_sub_epi8(sum, wraps, sum, big5Splat(big5Splats.pairsPerLead));
    const __m512i trail = _mm512_add_epi8(rest, big5Splat(big5Splats.firstTrail));
    const __mmask64 high = _mm512_cmpgt_epu8_mask(rest, big5Splat(big5Splats.lastLowTrail));
    const __m512i moved = _mm512_mask_add_epi8(trail, high, trail, big5Splat(big5Splats.trailGap));
    const __m512i rowLead = lookUpBig5Rows(big5Rows.lead, x);
    const __m512i leadIndex = _mm512_mask_add_epi8(rowLead, wraps, rowLead, big5Splat(big5Splats.one));
    const std::uint64_t past1 = _mm512_cmpge_epu8_mask(leadIndex, big5Splat(big5Splats.leads1));
    const std::uint64_t past2 = _mm512_cmpge_epu8_mask(leadIndex, big5Splat(big5Splats.leads2));
    const __m512i lead1 = _mm512_add_epi8(leadIndex, big5Splat(big5Splats.firstLead1));
    const __m512i lead2 = _mm512_add_epi8(leadIndex, big5Splat(big5Splats.firstLead2));
    const __m512i up = _mm512_set_epi8(62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47, 46, 45, 44, 43,
                                       42, 41, 40, 39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28, 27, 26, 25, 24, 23,
                                       22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1,
                                       0, 63);
    const __m512i trailUp = _mm512_maskz_permutexvar_epi8(~0ull, up, moved);

    kept = (past1 & ~second) | (past2 & second);
    const std::uint64_t good = pairs & ~kept;
    // Chosen without a branch, which would go wrong at random.
    const unsigned pairAtEnd = 0u - (unsigned)(good >> 63);
    lastTrail = (unsigned char)(((unsigned)_mm512_cvtsi512_si32(trailUp) & pairAtEnd) |
                                (p[64] & ~pairAtEnd));
    const __m512i v = _mm512_mask_mov_epi8(x, good, _mm512_mask_blend_epi8(second, lead1, lead2));
    return _mm512_mask_mov_epi8(v, good << 1, trailUp);
}
#endif

#endif
