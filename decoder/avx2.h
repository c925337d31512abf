// The AVX2 kernel of the bulk decoder: 64 bytes of HZP text at a time, in
// two 32-byte vectors, with no branch on where escapes, runs and pairs
// fall, for the processors that have AVX2 but not the AVX-512 kernel's
// instructions.
//
// A block is read from its bit masks as blocks.h tells, in the loop that
// blocks.h writes for both block kernels; this file gives it its hooks.
// Here the masks come from byte compares: the bytes of the block and the
// bytes one further on (from p + 1) against the bytes that the rules name,
// the two compares of a rule joined while they are still vectors.  The
// pairs are decoded in place by the reader's hook, and since AVX2 has no
// compress, the block is packed eight lanes at a time by byte shuffles
// from a table (packLanes()).
//
// The code names no encoding.  The shift-in bytes come from the reader
// variant's shiftAfterTilde; what its pairs stand for comes from its one
// block hook (see gb/gb.h and big5/big5.h):
//   unmapPairs256(p, low, high, pairs, second, kept, lastTrail)
//       gets the 64 bytes at `p` as two vectors, `low` and `high`, the
//       lanes at which pairs begin, `pairs`, and the lanes that lie in a
//       run of shifted state 2, `second`.  It replaces the two bytes of
//       each pair in `low` and `high` by what the pair stands for, except
//       the pairs it puts in `kept`, which stand for nothing and stay as
//       they are.  A pair at lane 63 ends at p[64]: its first byte goes in
//       lane 63 and its second in `lastTrail`.  Any other lane may be left
//       as it is.
//
// The code is compiled for AVX2 function by function, so that a program
// built for any x86-64 carries it and runs it only where the processor has
// it (common/kernel.h).  Its constant vectors come from memory (see
// Avx2Constants in common/vector.h).
#ifndef HZP_DECODER_AVX2_H
#define HZP_DECODER_AVX2_H

#include "common/vector.h"

#ifdef HZP_AVX2

#include <cstdint>
#include <cstring>

#include "common/shift.h"
#include "decoder/blocks.h"
#include "decoder/decoder.h"

namespace avx2decoder {

// The reader variant's block hook.
template <class R>
using Hook = decltype(&R::unmapPairs256);

// The kinds of byte that the compares look for, as the escape rule and the
// rule of line ends in decoder.h name them: after a '~', a shift-in byte,
// one of shifted state 2, and the ends of the fixed escapes; and a line
// end.  kindsFit() keeps the shift-in bytes printable, and the rest are
// ASCII, so that a byte with bit 7 set is none.
enum class Listed { Shift, SecondShift, Close, SoftBreak, Tilde, LineEnd };

template <class Reader>
constexpr bool listed(int byte, Listed which)
{
    const TildeEscape escape = tildeEscape<Reader>(byte);
    switch (which) {
    case Listed::Shift:
        return escape == TildeEscape::Shift;
    case Listed::SecondShift:
        return escape == TildeEscape::Shift && Reader::shiftAfterTilde(byte) == 2;
    case Listed::Close:
        return escape == TildeEscape::Close;
    case Listed::SoftBreak:
        return escape == TildeEscape::SoftBreak;
    case Listed::Tilde:
        return escape == TildeEscape::Tilde;
    case Listed::LineEnd:
        return lineEnd(byte);
    }
    return false;
}

template <class Reader>
constexpr int listedCount(Listed which)
{
    int count = 0;
    for (int byte = 0; byte < 128; byte++)
        count += listed<Reader>(byte, which);
    return count;
}

// The bytes of a kind as a list that the compares go through.
template <class Reader, Listed Which>
struct ListedBytes {
    static constexpr int count = listedCount<Reader>(Which);
    struct List {
        unsigned char bytes[count > 0 ? count : 1];
    };
    static constexpr List list = [] {
        List l{};
        int n = 0;
        for (int byte = 0; byte < 128; byte++)
            if (listed<Reader>(byte, Which))
                l.bytes[n++] = (unsigned char)byte;
        return l;
    }();
};

// The bytes of `x` equal to one of the bytes of the kind.
template <class Reader, Listed Which>
HZP_AVX2_INLINE __m256i bytesOf(__m256i x)
{
    using S = ListedBytes<Reader, Which>;
    __m256i found = _mm256_setzero_si256();
    for (int i = 0; i < S::count; i++)
        found = _mm256_or_si256(found, equal(x, S::list.bytes[i]));
    return found;
}

// The bytes that cannot stand in a pair: adding 0x5F moves 0x21..0x7E to
// -128..-35, below every other byte in a signed compare.
constexpr bool pairlessByAddition()
{
    for (int b = 0; b < 256; b++)
        if (((signed char)(unsigned char)(b + 0x5F) > -35) == graphic(b))
            return false;
    return true;
}
static_assert(pairlessByAddition(), "the addition and compare find the bytes that cannot stand in a pair");

HZP_AVX2_INLINE __m256i pairless(__m256i x)
{
    return _mm256_cmpgt_epi8(_mm256_add_epi8(x, splat32(0x5F)), splat32((unsigned char)-35));
}

// The masks that the tildes of the block give, from the vectors of its
// tildes and of the bytes after them, for one half.
struct TildeLanes {
    __m256i opens, closes, runEscape, doubled, opensSecond;
};

template <class Reader>
HZP_AVX2_INLINE TildeLanes tildeLanes(__m256i tildes, __m256i after)
{
    const __m256i shift = bytesOf<Reader, Listed::Shift>(after), close = bytesOf<Reader, Listed::Close>(after);
    const __m256i tilde = bytesOf<Reader, Listed::Tilde>(after);
    TildeLanes l;
    l.opens = _mm256_and_si256(tildes, shift);
    l.closes = _mm256_and_si256(tildes, close);
    l.runEscape = _mm256_and_si256(tildes, _mm256_or_si256(_mm256_or_si256(shift, close),
                                                           _mm256_or_si256(bytesOf<Reader, Listed::SoftBreak>(after), tilde)));
    l.doubled = _mm256_and_si256(tildes, tilde);
    l.opensSecond = _mm256_setzero_si256();
    if constexpr (blocks::hasSecondState<Reader>())
        l.opensSecond = _mm256_and_si256(tildes, bytesOf<Reader, Listed::SecondShift>(after));
    return l;
}

/*
 * The lead bytes of the reader's encoding among the bytes of `x`, in their
 * top bits: the bytes themselves when every byte with bit 7 set is one,
 * else a range compare (see leadsFit in decoder.h).
 */
template <class Reader>
HZP_AVX2_INLINE __m256i leadBytes(__m256i x)
{
    static_assert(leadsFit<Reader>(), "the lead bytes form one range of bytes with bit 7 set");
    constexpr int first = lowestLead(Reader::leadState), last = highestLead(Reader::leadState);
    if constexpr (first > last)
        return _mm256_setzero_si256();
    else if constexpr (last - first == 0x7F)
        return x;
    else
        return inRange32(x, first, last);
}

// The lanes of the block `low`, `high` that hold a lead byte.  HZP text is
// 7-bit, so a block of it has no byte with bit 7 set, which one test tells:
// only a block that has one is compared against the range.
template <class Reader>
HZP_AVX2_INLINE std::uint64_t leadLanes(__m256i low, __m256i high)
{
    constexpr int first = lowestLead(Reader::leadState), last = highestLead(Reader::leadState);
    if constexpr (first <= last && last - first != 0x7F)
        if (_mm256_movemask_epi8(_mm256_or_si256(low, high)) == 0)
            return 0;
    return highBits64(leadBytes<Reader>(low), leadBytes<Reader>(high));
}

/*
 * The masks of the 64 bytes at `p`, each lane judged with the byte after
 * it (so p[64] is read): the bytes of the block and the bytes one further
 * on are compared with the bytes that the rules name, and the two compares
 * of each rule joined before they are made into a mask.
 */
template <class Reader>
HZP_AVX2_INLINE blocks::Masks masksOf(const unsigned char *p)
{
    const __m256i low = load32(p), high = load32(p + 32), afterLow = load32(p + 1), afterHigh = load32(p + 33);
    const __m256i tildesLow = equal(low, '~'), tildesHigh = equal(high, '~');
    const TildeLanes l = tildeLanes<Reader>(tildesLow, afterLow), h = tildeLanes<Reader>(tildesHigh, afterHigh);
    const __m256i noPairLow = _mm256_or_si256(tildesLow, _mm256_or_si256(pairless(low), pairless(afterLow)));
    const __m256i noPairHigh = _mm256_or_si256(tildesHigh, _mm256_or_si256(pairless(high), pairless(afterHigh)));
    blocks::Masks m;
    m.tilde = highBits64(tildesLow, tildesHigh);
    m.opens = highBits64(l.opens, h.opens);
    m.closes = highBits64(l.closes, h.closes);
    m.runEscape = highBits64(l.runEscape, h.runEscape);
    m.pairStart = ~highBits64(noPairLow, noPairHigh);
    m.doubledTilde = highBits64(l.doubled, h.doubled);
    m.opensSecond = blocks::hasSecondState<Reader>() ? highBits64(l.opensSecond, h.opensSecond) : 0;
    m.leadByte = leadLanes<Reader>(low, high);
    return m;
}

/*
 * The byte shuffles that pack a block: for each set of eight lanes kept
 * (bit i for lane i), the shuffle that brings their bytes to the front of
 * the eight, in order, for the first eight of a 16-byte lane (`gather[0]`)
 * and for the second (`gather[1]`); and the number of lanes kept.  A byte
 * that no shuffle needs is taken from lane 0: what lies past the kept
 * bytes is scratch.
 */
struct Packing {
    std::uint64_t gather[2][256];
    unsigned char count[256];
};

constexpr Packing makePacking()
{
    Packing tables{};
    for (int keep = 0; keep < 256; keep++) {
        int kept = 0;
        for (int lane = 0; lane < 8; lane++)
            if (keep & (1 << lane)) {
                tables.gather[0][keep] |= (std::uint64_t)lane << (8 * kept);
                tables.gather[1][keep] |= (std::uint64_t)(8 + lane) << (8 * kept);
                kept++;
            }
        tables.count[keep] = (unsigned char)kept;
    }
    return tables;
}

alignas(64) inline constexpr Packing packing = makePacking();

/*
 * The bytes of `v` whose bits in `keep` (eight to a byte) are set, stored
 * in order at `o`, eight lanes at a time; returns where the next byte goes.
 * Every group of eight stores eight bytes from where its first kept byte
 * goes, so at most 32 bytes are written from `o`.  All that is done with
 * a byte of the mask is to look something up by it, so the bytes are read
 * from memory, by loads rather than by shifts that would take the ALUs the
 * masks' arithmetic needs.
 */
HZP_AVX2_INLINE unsigned char *packLanes(__m256i v, const unsigned char *keep, unsigned char *o)
{
    const __m128i first = _mm_set_epi64x((long long)packing.gather[1][keep[1]], (long long)packing.gather[0][keep[0]]);
    const __m128i second = _mm_set_epi64x((long long)packing.gather[1][keep[3]], (long long)packing.gather[0][keep[2]]);
    const __m256i gathered = _mm256_shuffle_epi8(v, _mm256_set_m128i(second, first));
    const __m128i low = _mm256_castsi256_si128(gathered), high = _mm256_extracti128_si256(gathered, 1);
    _mm_storel_epi64(reinterpret_cast<__m128i *>(o), low);
    o += packing.count[keep[0]];
    _mm_storeh_pi(reinterpret_cast<__m64 *>(o), _mm_castsi128_ps(low));
    o += packing.count[keep[1]];
    _mm_storel_epi64(reinterpret_cast<__m128i *>(o), high);
    o += packing.count[keep[2]];
    _mm_storeh_pi(reinterpret_cast<__m64 *>(o), _mm_castsi128_ps(high));
    return o + packing.count[keep[3]];
}

// The hooks of the block loop (blocks::decodeBlocks) for reader `R`.
template <class R>
struct Blocks {
    using Reader = R;

    // Nothing is looked up ahead: the compares wait on nothing but the loads.
    struct Ahead {};

    static HZP_TARGET_AVX2 inline Ahead ahead(const unsigned char *) { return {}; }

    static HZP_TARGET_AVX2 inline blocks::Masks masks(const unsigned char *p, const Ahead &) { return masksOf<R>(p); }

    // The masks made anew, with the line ends that only this needs; out of
    // line, since well-formed text next to never comes here.
    static HZP_TARGET_AVX2 __attribute__((noinline, cold)) blocks::Runs
    findRunsAgain(const unsigned char *p, std::uint64_t skip, std::uint64_t inEven, std::uint64_t inOdd)
    {
        const __m256i low = load32(p), high = load32(p + 32);
        const std::uint64_t lineEnds =
            highBits64(bytesOf<R, Listed::LineEnd>(low), bytesOf<R, Listed::LineEnd>(high));
        return blocks::findRunsAgain(masksOf<R>(p), lineEnds, skip, inEven, inOdd);
    }

    // The pairs decoded in place, and each half packed eight lanes at a time.
    static HZP_TARGET_AVX2 inline unsigned char *pack(const unsigned char *p, const blocks::Roles &roles,
                                                       unsigned char *o, std::uint64_t &pastPlane,
                                                       unsigned char &lastTrail)
    {
        __m256i low = load32(p), high = load32(p + 32);
        R::unmapPairs256(p, low, high, roles.pairStarts, roles.inSecond, pastPlane, lastTrail);
        unsigned char keep[8];
        std::memcpy(keep, &roles.keep, 8);
        return packLanes(high, keep + 4, packLanes(low, keep, o));
    }

    static HZP_TARGET_AVX2 inline std::uint64_t stops(const unsigned char *p)
    {
        const __m256i low = load32(p), high = load32(p + 32);
        return (unsigned)_mm256_movemask_epi8(_mm256_or_si256(_mm256_or_si256(equal(low, '~'), equal(high, '~')),
                                                              _mm256_or_si256(leadBytes<R>(low), leadBytes<R>(high))));
    }

    static HZP_TARGET_AVX2 inline void copy(const unsigned char *p, unsigned char *o)
    {
        store32(o, load32(p));
        store32(o + 32, load32(p + 32));
    }
};

// The block loop for reader `Reader`, compiled for AVX2 (see
// blocks::decodeBlocks).
template <class Reader>
HZP_TARGET_AVX2 __attribute__((flatten)) const unsigned char *
decodeBlocks(const unsigned char *p, const unsigned char *e, unsigned char *&o, const unsigned char *limit,
             DecoderState &s)
{
    return blocks::decodeBlocks<Blocks<Reader>>(p, e, o, limit, s);
}

} // namespace avx2decoder

#endif

#endif
