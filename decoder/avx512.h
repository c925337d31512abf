// The AVX-512 kernel of the bulk decoder: 64 bytes of HZP text at a time,
// with no branch on where escapes, runs and pairs fall.
//
// A block is read from its bit masks as blocks.h tells, in the loop that
// blocks.h writes for both block kernels; this file gives it its hooks.
// Here the masks are made by byte permutes of look-up tables, the pairs
// are decoded in place by the reader's hook, and the block is packed by
// one compress under its keep mask.  Malformed text is decoded here too.
//
// The code names no encoding.  The shift-in bytes come from the reader
// variant's shiftAfterTilde; what its pairs stand for comes from its one
// block hook (see gb/gb.h and big5/big5.h):
//   unmapPairs512(p, x, after, pairs, second, kept, lastTrail)
//       gets the 64 bytes `x` at `p` and the 64 after them, `after` (from
//       p + 1), and the lanes at which pairs begin, `pairs`; `second`
//       holds the lanes that lie in a run of shifted state 2.  It returns
//       `x` with the two bytes of each pair replaced by what the pair
//       stands for, except the pairs it puts in `kept`, which stand for
//       nothing and stay as they are.  A pair at lane 63 ends at p[64]: its
//       first byte goes in lane 63 and its second in `lastTrail`.  Any
//       other lane may be left as it is.
//
// The code is compiled for AVX-512 function by function, so that a program
// built for any x86-64 carries it and runs it only where the processor has
// it (common/kernel.h).  It writes the zero-masked forms of the permutations
// and shifts even where every lane is kept: GCC 12's plain forms start from
// an undefined register, which -Wall reports as used uninitialized.
#ifndef HZP_DECODER_AVX512_H
#define HZP_DECODER_AVX512_H

#include "common/vector.h"

#ifdef HZP_AVX512

#include <cstdint>

#include "common/shift.h"
#include "decoder/blocks.h"
#include "decoder/decoder.h"

namespace avx512decoder {

// The reader variant's block hook.
template <class R>
using Hook = decltype(&R::unmapPairs512);

// What a lane of a block is, judged by its byte and the byte after it, one
// bit each: every rule of the reference looks at no more than these two.
constexpr unsigned char Tilde = 1;         // '~'
constexpr unsigned char Opens = 2;         // '~' before a shift-in byte
constexpr unsigned char Closes = 4;        // '~' before '}'
constexpr unsigned char RunEscape = 8;     // '~' before a byte that ends an escape in a run: '\n', '}', '~', a shift-in
constexpr unsigned char PairStart = 16;    // a printable byte but '~' before a printable byte
constexpr unsigned char DoubledTilde = 32; // '~' before '~'
constexpr unsigned char OpensSecond = 64;  // '~' before the shift-in of shifted state 2
constexpr unsigned char LineEnd = 128;     // '\n' or '\r'

// The kinds of byte those bits tell apart, as the first of the two bytes
// and as the one after it.
enum FirstKind : unsigned char { OtherFirst, TildeFirst, GraphicFirst, LineEndFirst };
enum NextKind : unsigned char { OtherNext, TildeNext, CloseNext, NewlineNext, ShiftNext, SecondNext, GraphicNext };

/*
 * The look-up tables of one reader variant: the kind of every byte below
 * 0x80 as a first byte and as the byte after (bytes with bit 7 set are of
 * kind 0 in both), and the lane bits of each combination of the two, the
 * first kind in bits 0 and 1 of the index and the next in bits 2 to 4.
 */
struct Kinds {
    unsigned char first[128], next[128], lanes[64];
};

constexpr FirstKind firstKind(int byte)
{
    return byte == '~' ? TildeFirst : graphic(byte) ? GraphicFirst : lineEnd(byte) ? LineEndFirst : OtherFirst;
}

// The kind of the byte after, by the escape rule (tildeEscape in decoder.h).
template <class Reader>
constexpr NextKind nextKind(int byte)
{
    switch (tildeEscape<Reader>(byte)) {
    case TildeEscape::Tilde:
        return TildeNext;
    case TildeEscape::Close:
        return CloseNext;
    case TildeEscape::SoftBreak:
        return NewlineNext;
    case TildeEscape::Shift:
        return Reader::shiftAfterTilde(byte) == 2 ? SecondNext : ShiftNext;
    case TildeEscape::None:
        break;
    }
    return graphic(byte) ? GraphicNext : OtherNext;
}

// The lane bits of a byte of kind `first` before one of kind `next`.
constexpr unsigned char laneBitsOf(int first, int next)
{
    const bool tilde = first == TildeFirst;
    const bool shift = next == ShiftNext || next == SecondNext;
    const bool printableNext = next != OtherNext && next != NewlineNext;
    unsigned char bits = 0;
    bits |= tilde ? Tilde : 0;
    bits |= tilde && shift ? Opens : 0;
    bits |= tilde && next == CloseNext ? Closes : 0;
    bits |= tilde && (shift || next == CloseNext || next == NewlineNext || next == TildeNext) ? RunEscape : 0;
    bits |= first == GraphicFirst && printableNext ? PairStart : 0;
    bits |= tilde && next == TildeNext ? DoubledTilde : 0;
    bits |= tilde && next == SecondNext ? OpensSecond : 0;
    bits |= first == LineEndFirst ? LineEnd : 0;
    return bits;
}

template <class Reader>
constexpr Kinds makeKinds()
{
    Kinds tables{};
    for (int byte = 0; byte < 128; byte++) {
        tables.first[byte] = firstKind(byte);
        tables.next[byte] = (unsigned char)(nextKind<Reader>(byte) << 2);
    }
    for (int first = 0; first < 4; first++)
        for (int next = 0; next < 7; next++)
            tables.lanes[first | next << 2] = laneBitsOf(first, next);
    return tables;
}

template <class Reader>
alignas(64) inline constexpr Kinds kinds = makeKinds<Reader>();

HZP_TARGET_AVX512 inline __m512i lookUp128(const unsigned char *table, __m512i x)
{
    const __m512i low = _mm512_loadu_si512(table), high = _mm512_loadu_si512(table + 64);
    return _mm512_maskz_permutex2var_epi8(~_mm512_movepi8_mask(x), low, x, high);
}

// How far bit `bit` lies below bit 7.
constexpr int belowTop(unsigned bit)
{
    return bit >= 128 ? 0 : 1 + belowTop(bit << 1);
}

/*
 * The lanes whose byte of `bits` has bit `Bit` set.  The bit is moved up
 * to bit 7 and read as the sign; a 16-bit shift moves no bit of a low byte
 * up to the top of the high one.  (A test against a constant would do, but
 * GCC makes the constant anew in every block, a move and a broadcast.)
 */
template <unsigned char Bit>
HZP_TARGET_AVX512 inline std::uint64_t lanesWith(__m512i bits)
{
    static_assert(Bit != 0 && (Bit & (Bit - 1)) == 0, "one bit");
    constexpr int up = belowTop(Bit);
    return _mm512_movepi8_mask(up == 0 ? bits : _mm512_maskz_slli_epi16(~0u, bits, up));
}

/*
 * The lanes of `x` that hold a lead byte of the reader's encoding: the top
 * bits alone when every byte with bit 7 set is one, else those of them
 * that one unsigned compare finds within the range (see leadsFit in
 * decoder.h).  HZP text is 7-bit, so a block of it has no top bit set, and
 * only a block that has one makes the compare, whose two constants GCC
 * would make anew in every block.
 */
template <class Reader>
HZP_TARGET_AVX512 inline std::uint64_t leadLanes(__m512i x)
{
    static_assert(leadsFit<Reader>(), "the lead bytes form one range of bytes with bit 7 set");
    constexpr int first = lowestLead(Reader::leadState), last = highestLead(Reader::leadState);
    const std::uint64_t high = _mm512_movepi8_mask(x);
    if constexpr (first > last)
        return 0;
    else if constexpr (last - first == 0x7F)
        return high;
    else if (high == 0)
        return 0;
    else
        return _mm512_cmple_epu8_mask(_mm512_sub_epi8(x, _mm512_set1_epi8((char)first)),
                                      _mm512_set1_epi8((char)(last - first)));
}

// The hooks of the block loop (blocks::decodeBlocks) for reader `R`.
template <class R>
struct Blocks {
    using Reader = R;

    // The lane bits of a block, looked up while the block before is
    // decoded: the look-ups are the longest part of a block's work.
    struct Ahead {
        __m512i bits;
    };

    /*
     * The lane bits of the 64 bytes at `p`, each judged with the byte
     * after it: the kinds of the bytes and of the bytes one further on are
     * looked up, and the lane bits of each two kinds, all by byte permutes.
     */
    static HZP_TARGET_AVX512 inline Ahead ahead(const unsigned char *p)
    {
        const __m512i x = _mm512_loadu_si512(p), after = _mm512_loadu_si512(p + 1);
        const __m512i index = _mm512_or_si512(lookUp128(kinds<R>.first, x), lookUp128(kinds<R>.next, after));
        return {_mm512_maskz_permutexvar_epi8(~0ull, index, _mm512_loadu_si512(kinds<R>.lanes))};
    }

    // The lane bits as masks, and the lead bytes of the block.
    static HZP_TARGET_AVX512 inline blocks::Masks masks(const unsigned char *p, const Ahead &a)
    {
        blocks::Masks m;
        m.tilde = lanesWith<Tilde>(a.bits);
        m.opens = lanesWith<Opens>(a.bits);
        m.closes = lanesWith<Closes>(a.bits);
        m.runEscape = lanesWith<RunEscape>(a.bits);
        m.pairStart = lanesWith<PairStart>(a.bits);
        m.doubledTilde = lanesWith<DoubledTilde>(a.bits);
        m.opensSecond = lanesWith<OpensSecond>(a.bits);
        m.leadByte = leadLanes<R>(_mm512_loadu_si512(p));
        return m;
    }

    // Out of line, since well-formed text next to never comes here.
    static HZP_TARGET_AVX512 __attribute__((noinline, cold)) blocks::Runs
    findRunsAgain(const unsigned char *p, std::uint64_t skip, std::uint64_t inEven, std::uint64_t inOdd)
    {
        const Ahead a = ahead(p);
        return blocks::findRunsAgain(masks(p, a), lanesWith<LineEnd>(a.bits), skip, inEven, inOdd);
    }

    // The pairs decoded in place, and the kept lanes packed by one compress.
    static HZP_TARGET_AVX512 inline unsigned char *pack(const unsigned char *p, const blocks::Roles &roles,
                                                         unsigned char *o, std::uint64_t &pastPlane,
                                                         unsigned char &lastTrail)
    {
        const __m512i x = _mm512_loadu_si512(p), after = _mm512_loadu_si512(p + 1);
        const __m512i bytes = R::unmapPairs512(p, x, after, roles.pairStarts, roles.inSecond, pastPlane, lastTrail);
        _mm512_storeu_si512(o, _mm512_maskz_compress_epi8(roles.keep, bytes));
        return o + _mm_popcnt_u64(roles.keep);
    }

    static HZP_TARGET_AVX512 inline std::uint64_t stops(const unsigned char *p)
    {
        const __m512i x = _mm512_loadu_si512(p);
        return _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8('~')) | leadLanes<R>(x);
    }

    static HZP_TARGET_AVX512 inline void copy(const unsigned char *p, unsigned char *o)
    {
        _mm512_storeu_si512(o, _mm512_loadu_si512(p));
    }
};

// The block loop for reader `Reader`, compiled for AVX-512 (see
// blocks::decodeBlocks).
template <class Reader>
HZP_TARGET_AVX512 __attribute__((flatten)) const unsigned char *
decodeBlocks(const unsigned char *p, const unsigned char *e, unsigned char *&o, const unsigned char *limit,
             DecoderState &s)
{
    return blocks::decodeBlocks<Blocks<Reader>>(p, e, o, limit, s);
}

} // namespace avx512decoder

#endif

#endif
