// The AVX-512 kernel of the readers to Unicode: 64 bytes of HZP text at a
// time, with no branch on where escapes, runs and pairs fall.
//
// The lanes of a block learn their parts as the byte readers' block kernel
// has them (decoder/blocks.h, with the masks of decoder/avx512.h): the
// runs filled from the escapes by carry-propagating additions, and for
// each lane whether it gives output, begins a pair, or lies in a run of the
// second plane.  What differs is the output.  Each lane that gives output
// is an item: a pair's first lane, whose second lane gives nothing, or a
// byte of its own (copied, a '~' of "~~", or kept as malformed).  Sixteen
// lanes at a time, every lane gets a word (see PairWords in
// decoder/unicode.h): a pair's from the table by a gather at its grid
// position, worked out in the vector; a byte's made from the byte.  The
// words of the items are then packed by a compress, and for UTF-8 their
// bytes, as many of each as its word's length says, by a second compress
// of bytes; for code units the words are the units.
//
// A block with a pair that stands for no character, which must be written
// as two kept bytes, is written an item at a time instead.  A block with
// no '~' and no 8-bit byte, outside a run, is copied (or widened to units)
// as it is.
#ifndef HZP_DECODER_UNICODE_AVX512_H
#define HZP_DECODER_UNICODE_AVX512_H

#include "common/vector.h"

#ifdef HZP_AVX512

#include <cstdint>
#include <type_traits>

#include "decoder/avx512.h"
#include "decoder/blocks.h"
#include "decoder/unicode.h"
#include "decoder/unicode_bulk.h"

namespace unicodeavx512 {

// The most a block stores at its output, scratch included: four groups of
// 16 items, each stored as 64 bytes at most past what the items before
// wrote; for units of 4 bytes, 64 items of 4 bytes and a group's scratch.
constexpr std::ptrdiff_t blockOutput = 64 * 4 + 64;
static_assert(blockOutput <= (std::ptrdiff_t)outputSlack, "a block's output fits the slack");

/*
 * The words of 16 items: `first` and `next` hold the bytes of the items and
 * the bytes after them, packed in order; the items in `pairs` are pairs,
 * whose word comes from the table `grid` (the grid of the first state; an
 * item in `second` takes the next grid), and the others bytes, whose word
 * is made from the byte itself.  `none` gets the pairs with no character.
 */
template <int Unit>
HZP_AVX512_INLINE __m512i itemWords(__m128i firstBytes, __m128i nextBytes, __mmask16 pairs, __mmask16 second,
                                    const std::uint32_t *grid, __mmask16 &none)
{
    const __m512i first = _mm512_maskz_cvtepu8_epi32(0xFFFF, firstBytes);
    const __m512i next = _mm512_maskz_cvtepu8_epi32(0xFFFF, nextBytes);
    __m512i position = _mm512_add_epi32(_mm512_mullo_epi32(first, _mm512_set1_epi32(94)), next);
    // Bytes that are no pair give any position; the unsigned minimum keeps
    // each inside the grid.
    position = _mm512_maskz_min_epu32(0xFFFF, _mm512_sub_epi32(position, _mm512_set1_epi32(0x21 * 94 + 0x21)),
                                      _mm512_set1_epi32(gridPositions - 1));
    position = _mm512_mask_add_epi32(position, second, position, _mm512_set1_epi32(gridPositions));
    __m512i single;
    if constexpr (Unit == 0) {
        single = _mm512_or_si512(first, _mm512_set1_epi32(1 << 24));
    } else {
        // keptCode: U+DC00 + b for a byte with bit 7 set.
        const __mmask16 high = _mm512_cmpge_epu32_mask(first, _mm512_set1_epi32(0x80));
        single = _mm512_mask_add_epi32(first, high, first, _mm512_set1_epi32(0xDC00));
    }
    const __m512i words = _mm512_mask_i32gather_epi32(single, pairs, position, grid, 4);
    none = _mm512_mask_cmpeq_epi32_mask(pairs, words, _mm512_setzero_si512());
    return words;
}

/*
 * Writes the words of `count` items at `o`, packed in the low lanes of
 * `words` (the others zero), and moves `o` past them.  UTF-8: the bytes
 * of each word that its length counts, by a compress of bytes; units: the
 * low 16 bits of each word as a unit.
 */
template <int Unit>
HZP_AVX512_INLINE void putWords(__m512i words, unsigned count, unsigned char *&o)
{
    if constexpr (Unit == 0) {
        // Each lane's length, its top byte, in all four of its bytes (the
        // shuffle works within each 16 bytes), against the byte's place in
        // the lane: the bytes below the length are kept.
        const __m512i spread =
            _mm512_shuffle_epi8(words, _mm512_set4_epi32(0x0F0F0F0F, 0x0B0B0B0B, 0x07070707, 0x03030303));
        const __m512i place = _mm512_set1_epi32(0x03020100);
        const std::uint64_t keep = _mm512_cmplt_epu8_mask(place, spread);
        _mm512_storeu_si512(o, _mm512_maskz_compress_epi8(keep, words));
        o += _mm_popcnt_u64(keep);
    } else if constexpr (Unit == 2) {
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(o), _mm512_maskz_cvtepi32_epi16(0xFFFF, words));
        o += 2 * count;
    } else {
        _mm512_storeu_si512(o, _mm512_and_si512(words, _mm512_set1_epi32(0xFFFF)));
        o += 4 * count;
    }
}

/*
 * The items of a block one at a time, for a block with a pair that stands
 * for no character: each pair's word from the table, or its two kept
 * bytes; each other item its byte.
 */
template <class Reader, int Unit>
HZP_TARGET_AVX512 __attribute__((noinline)) unsigned char *putItemsOneByOne(const unsigned char *p, std::uint64_t items,
                                                                          std::uint64_t pairs, std::uint64_t second,
                                                                          unsigned char *o)
{
    for (; items != 0; items &= items - 1) {
        const int lane = __builtin_ctzll(items);
        if (pairs >> lane & 1) {
            const int state = second >> lane & 1 ? 2 : 1;
            const std::uint32_t word = unicodedecoder::gridOf<Reader, Unit>(state)[unicodedecoder::positionOf(p + lane)];
            if (word != 0)
                unicodedecoder::putEntry<Unit>(o, word);
            else
                unicodedecoder::keepPair<Reader, Unit>(p + lane, o, state);
        } else {
            unicodedecoder::putKept<Unit>(o, p[lane]);
        }
    }
    return o;
}

// A block outside a run with no '~' and no 8-bit byte, as it is.
template <int Unit>
HZP_AVX512_INLINE void copyPlain(const unsigned char *p, unsigned char *o)
{
    if constexpr (Unit == 0) {
        _mm512_storeu_si512(o, _mm512_loadu_si512(p));
    } else {
        for (int i = 0; i < 4; i++) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * i));
            if constexpr (Unit == 2)
                _mm256_storeu_si256(reinterpret_cast<__m256i *>(o + 32 * i), _mm256_maskz_cvtepu8_epi16(0xFFFF, v));
            else
                _mm512_storeu_si512(o + 64 * i, _mm512_maskz_cvtepu8_epi32(0xFFFF, v));
        }
    }
}

// The items of a block, packed in order, as putGroup writes them.
struct Items {
    const unsigned char *p;
    const blocks::Roles *roles;
    std::uint64_t lanes;          // the lanes of the items
    unsigned count;
    __m512i firsts, nexts;        // their bytes and the bytes after them
    std::uint64_t pairs, second;  // which items are pairs, and in the second state
    const std::uint32_t *grid;
    unsigned char *o;
    std::uint64_t noCharacter;    // the lanes of pairs with no character met
};

/*
 * Group `G` of 16 items, whose bytes come out of the vectors by an
 * immediate: their words, written.  A group with a pair that has no
 * character is written one item at a time from its first item, with the
 * items after it.  Returns false when no group follows.
 */
template <class Reader, int Unit, unsigned G>
HZP_AVX512_INLINE bool putGroup(Items &t)
{
    if (16 * G >= t.count)
        return false;
    __mmask16 none;
    const unsigned here = t.count - 16 * G < 16 ? t.count - 16 * G : 16;
    const __mmask16 in = (__mmask16)((1u << here) - 1);
    const __m512i words = itemWords<Unit>(_mm512_maskz_extracti32x4_epi32(0xF, t.firsts, G), _mm512_maskz_extracti32x4_epi32(0xF, t.nexts, G),
                                          (__mmask16)(t.pairs >> 16 * G) & in, (__mmask16)(t.second >> 16 * G), t.grid,
                                          none);
    if (none != 0) {
        const std::uint64_t rest = _pdep_u64(~0ull << 16 * G, t.lanes);
        for (std::uint64_t left = rest & t.roles->pairStarts; left != 0; left &= left - 1) {
            const int lane = __builtin_ctzll(left);
            const int state = t.roles->inSecond >> lane & 1 ? 2 : 1;
            if (unicodedecoder::gridOf<Reader, Unit>(state)[unicodedecoder::positionOf(t.p + lane)] == 0)
                t.noCharacter |= 1ull << lane;
        }
        t.o = putItemsOneByOne<Reader, Unit>(t.p, rest, t.roles->pairStarts, t.roles->inSecond, t.o);
        return false;
    }
    putWords<Unit>(_mm512_maskz_mov_epi32(in, words), here, t.o);
    return true;
}

/*
 * One block at `p` with its look-ahead `ahead`, as blocks::decodeBlock
 * reads it, with the output of the readers to Unicode.
 */
template <class Reader, int Unit>
HZP_AVX512_INLINE void decodeBlock(const unsigned char *p, const typename avx512decoder::Blocks<Reader>::Ahead &ahead,
                                   unsigned char *&out, blocks::Carry &carry, blocks::Counts &counts)
{
    using Hooks = avx512decoder::Blocks<Reader>;
    const blocks::Masks m = Hooks::masks(p, ahead);
    const std::uint64_t starts = blocks::escapeStarts(m.tilde & ~carry.skipFirst);
    blocks::Runs r;
    if (!blocks::fillRuns(r, m, starts, carry.inEven, carry.inOdd))
        r = Hooks::findRunsAgain(p, carry.skipFirst, carry.inEven, carry.inOdd);
    const blocks::Roles roles = blocks::rolesOf<Reader>(m, starts, r, carry);

    // The items packed in order, first their bytes and the bytes after
    // them, then, with the bit extracts, which of them are pairs and which
    // lie in the second state; only as many groups of 16 as there are
    // items take a gather.
    const std::uint64_t items = roles.keep & ~(roles.pairStarts << 1);
    const unsigned count = (unsigned)_mm_popcnt_u64(items);
    const __m512i x = _mm512_loadu_si512(p), after = _mm512_loadu_si512(p + 1);
    const __m512i firsts = _mm512_maskz_compress_epi8(items, x), nexts = _mm512_maskz_compress_epi8(items, after);
    const std::uint64_t pairs = _pext_u64(roles.pairStarts, items), second = _pext_u64(roles.inSecond, items);
    const std::uint32_t *grid = unicodedecoder::gridOf<Reader, Unit>(1);
    Items them{p, &roles, items, count, firsts, nexts, pairs, second, grid, out, 0};
    (void)(putGroup<Reader, Unit, 0>(them) && putGroup<Reader, Unit, 1>(them) && putGroup<Reader, Unit, 2>(them) &&
           putGroup<Reader, Unit, 3>(them));
    out = them.o;
    const std::uint64_t noCharacter = them.noCharacter;
    blocks::count(counts, roles.malformed | noCharacter, p);
    carry = blocks::Carry{r.evenAfter, r.oddAfter, roles.twoByteStarts >> 63, roles.secondAfter, m.tilde == 0};
}

/*
 * The block loop (see blocks::decodeBlocks): the text at `p` a block at a
 * time while a block and the byte after it are left before `e` and the
 * output has not passed `limit`; `s` is the reference's state at `p`, and
 * on return at the byte returned.
 */
template <class Reader, int Unit>
HZP_TARGET_AVX512 __attribute__((flatten)) const unsigned char *
decodeBlocks(const unsigned char *p, const unsigned char *e, unsigned char *&o, const unsigned char *limit,
             DecoderState &s)
{
    using Hooks = avx512decoder::Blocks<Reader>;
    using Ahead = typename Hooks::Ahead;
    static_assert(blocks::kindsFit<Reader>(), "the block decoder reads this variant's shift-ins");
    blocks::Carry carry = blocks::carryInto(s);
    blocks::Counts counts{s.malformed, s.offset, p};
    unsigned char *out = o;
    constexpr std::ptrdiff_t size = blocks::blockSize;
    const unsigned char *const end = e - p >= blocks::blockInput ? p + (e - p - 1) / size * size : p;
    Ahead next = p != end ? Hooks::ahead(p) : Ahead{};
    while (p != end && out <= limit) {
        const Ahead these = next;
        if (p + size != end)
            next = Hooks::ahead(p + size);
        if (carry.tildeless && (Hooks::stops(p) | carry.inEven | carry.inOdd | carry.skipFirst) == 0) {
            copyPlain<Unit>(p, out);
            out += size * (Unit == 0 ? 1 : Unit);
        } else {
            decodeBlock<Reader, Unit>(p, these, out, carry, counts);
        }
        p += size;
    }
    p += carry.skipFirst;
    o = out;
    blocks::leave(s, carry, counts, p);
    return p;
}

} // namespace unicodeavx512

#endif

#endif
