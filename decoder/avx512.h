// The AVX-512 kernel of the bulk decoder: 64 bytes of HZP text at a time,
// with no branch on where escapes, runs and pairs fall.
//
// A block is read from its bit masks as blocks.h tells; here the masks are
// made by byte permutes of look-up tables, the pairs are decoded in place
// by the reader's hook, and the block is packed by one compress under its
// keep mask.  Malformed text is decoded here too.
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

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "common/shift.h"
#include "decoder/blocks.h"
#include "decoder/decoder.h"

namespace avx512decoder {

// Whether the reader variant has the block hook.
template <class R, class = void>
struct HasHook : std::false_type {};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wignored-attributes"
template <class R>
struct HasHook<R, std::void_t<decltype(&R::unmapPairs512)>> : std::true_type {};
#pragma GCC diagnostic pop

using blocks::Carry;
using blocks::Counts;
using blocks::Roles;
using blocks::Runs;

// What a lane of a block is, judged by its byte and the byte after it, one
// bit each: every rule of the reference looks at no more than these two.
constexpr unsigned char Tilde = 1;       // '~'
constexpr unsigned char Opens = 2;       // '~' before a shift-in byte
constexpr unsigned char Closes = 4;      // '~' before '}'
constexpr unsigned char RunEscape = 8;   // '~' before a byte that ends an escape in a run: '\n', '}', '~', a shift-in
constexpr unsigned char Pair = 16;       // a printable byte but '~' before a printable byte
constexpr unsigned char Doubled = 32;    // '~' before '~'
constexpr unsigned char OpensSecond = 64; // '~' before the shift-in of shifted state 2
constexpr unsigned char LineEnd = 128;   // '\n' or '\r'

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

constexpr FirstKind firstKind(int c)
{
    const bool printable = c >= 0x21 && c <= 0x7E; // graphic(), as a constant
    return c == '~' ? TildeFirst : printable ? GraphicFirst : c == '\n' || c == '\r' ? LineEndFirst : OtherFirst;
}

template <class Reader>
constexpr NextKind nextKind(int c)
{
    const int shift = Reader::shiftAfterTilde(c);
    if (c == '~' || c == '}' || c == '\n')
        return c == '~' ? TildeNext : c == '}' ? CloseNext : NewlineNext;
    if (shift != None)
        return shift == 2 ? SecondNext : ShiftNext;
    return c >= 0x21 && c <= 0x7E ? GraphicNext : OtherNext;
}

template <class Reader>
constexpr Kinds makeKinds()
{
    Kinds t{};
    for (int c = 0; c < 128; c++) {
        t.first[c] = firstKind(c);
        t.next[c] = (unsigned char)(nextKind<Reader>(c) << 2);
    }
    for (int first = 0; first < 4; first++) {
        for (int next = 0; next < 7; next++) {
            const bool tilde = first == TildeFirst;
            const bool shift = next == ShiftNext || next == SecondNext;
            const bool printableNext = next != OtherNext && next != NewlineNext;
            unsigned char k = 0;
            k |= tilde ? Tilde : 0;
            k |= tilde && shift ? Opens : 0;
            k |= tilde && next == CloseNext ? Closes : 0;
            k |= tilde && (shift || next == CloseNext || next == NewlineNext || next == TildeNext) ? RunEscape : 0;
            k |= first == GraphicFirst && printableNext ? Pair : 0;
            k |= tilde && next == TildeNext ? Doubled : 0;
            k |= tilde && next == SecondNext ? OpensSecond : 0;
            k |= first == LineEndFirst ? LineEnd : 0;
            t.lanes[first | next << 2] = k;
        }
    }
    return t;
}

template <class Reader>
alignas(64) inline constexpr Kinds kinds = makeKinds<Reader>();

// One mask per lane bit, bit i for lane i.
struct Lanes {
    blocks::Masks m;
    __m512i bits; // the lane bits themselves, for what only findRunsAgain() needs
};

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
 * The lanes whose byte of `k` has bit `Bit` set.  The bit is moved up to
 * bit 7 and read as the sign; a 16-bit shift moves no bit of a low byte up
 * to the top of the high one.  (A test against a constant would do, but
 * GCC makes the constant anew in every block, a move and a broadcast.)
 */
template <unsigned char Bit>
HZP_TARGET_AVX512 inline std::uint64_t lanesWith(__m512i k)
{
    static_assert(Bit != 0 && (Bit & (Bit - 1)) == 0, "one bit");
    constexpr int up = belowTop(Bit);
    return _mm512_movepi8_mask(up == 0 ? k : _mm512_maskz_slli_epi16(~0u, k, up));
}

/*
 * The lane bits of the 64 bytes at `p`, each judged with the byte after
 * it (so p[64] is read): the kinds of the bytes and of the bytes one
 * further on are looked up, and the lane bits of each two kinds, all by
 * byte permutes.
 */
template <class Reader>
HZP_TARGET_AVX512 inline __m512i laneBits(const unsigned char *p)
{
    const __m512i x = _mm512_loadu_si512(p), after = _mm512_loadu_si512(p + 1);
    const __m512i index = _mm512_or_si512(lookUp128(kinds<Reader>.first, x), lookUp128(kinds<Reader>.next, after));
    return _mm512_maskz_permutexvar_epi8(~0ull, index, _mm512_loadu_si512(kinds<Reader>.lanes));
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

// The lane bits as masks, and the lead bytes of the block `x`.
template <class Reader>
HZP_TARGET_AVX512 inline Lanes lanesOf(__m512i k, __m512i x)
{
    Lanes l;
    l.m.tilde = lanesWith<Tilde>(k);
    l.m.opens = lanesWith<Opens>(k);
    l.m.closes = lanesWith<Closes>(k);
    l.m.runEscape = lanesWith<RunEscape>(k);
    l.m.pair = lanesWith<Pair>(k);
    l.m.doubled = lanesWith<Doubled>(k);
    l.m.opensSecond = lanesWith<OpensSecond>(k);
    l.m.lead = leadLanes<Reader>(x);
    l.bits = k;
    return l;
}

// The runs found again (blocks::findRunsAgain) with the two masks that
// only it needs, made from the lane bits: out of line, since well-formed
// text next to never comes here.
HZP_TARGET_AVX512 __attribute__((noinline, cold)) inline Runs findRunsAgain(std::uint64_t opens, std::uint64_t closes,
                                                                            std::uint64_t alone, __m512i bits,
                                                                            std::uint64_t skip, std::uint64_t inEven,
                                                                            std::uint64_t inOdd)
{
    const std::uint64_t softBreaks =
        lanesWith<RunEscape>(bits) & ~lanesWith<Opens>(bits) & ~lanesWith<Doubled>(bits) & ~closes;
    return blocks::findRunsAgain(opens, closes, alone, lanesWith<LineEnd>(bits), softBreaks, skip, inEven, inOdd);
}

/*
 * The runs of a block (blocks::fillRuns), from its candidates, and found
 * again where the first filling may have gone wrong.  `skip` is lane 0
 * when it ends a token of the block before.
 */
HZP_TARGET_AVX512 inline Runs findRuns(std::uint64_t opens, std::uint64_t closes, std::uint64_t alone,
                                       __m512i bits, std::uint64_t skip, std::uint64_t inEven, std::uint64_t inOdd)
{
    Runs r;
    if (!blocks::fillRuns(r, opens, closes, alone, inEven, inOdd))
        return findRunsAgain(opens, closes, alone, bits, skip, inEven, inOdd);
    return r;
}

// The role of every lane, from its lane bits `l` (see blocks::rolesOf).
template <class Reader>
HZP_TARGET_AVX512 inline Roles findRoles(const Lanes &l, const Carry &c)
{
    const std::uint64_t starts = blocks::escapeStarts(l.m.tilde & ~c.skipFirst);
    const Runs r =
        findRuns(starts & l.m.opens, l.m.closes, ~(l.m.runEscape | l.m.pair), l.bits, c.skipFirst, c.inEven, c.inOdd);
    return blocks::rolesOf<Reader>(l.m, starts, r, c);
}

/*
 * One block at `p`, whose lane bits are `bits`: its output goes to `o` and
 * the returned count of bytes is kept, or nothing is done and the result
 * is -1 when findRunsAgain gives up.
 * The block stores 64 bytes and one more after the kept ones, the second
 * byte of a pair that begins at lane 63: at most 65 bytes, and at most 65
 * are kept.
 */
template <class Reader>
HZP_TARGET_AVX512 inline int block(const unsigned char *p, __m512i bits, unsigned char *o, Carry &c, Counts &k)
{
    const __m512i x = _mm512_loadu_si512(p), after = _mm512_loadu_si512(p + 1);
    const Roles roles = findRoles<Reader>(lanesOf<Reader>(bits, x), c);
    if (roles.unread)
        return -1;

    std::uint64_t pastPlane;
    unsigned char lastTrail;
    const __m512i bytes = Reader::unmapPairs512(p, x, after, roles.pairs, roles.inSecond, pastPlane, lastTrail);
    _mm512_storeu_si512(o, _mm512_maskz_compress_epi8(roles.keep, bytes));
    const unsigned kept = (unsigned)_mm_popcnt_u64(roles.keep);
    o[kept] = lastTrail;

    blocks::countMalformed(k, roles.malformed | (roles.pairs & pastPlane), p);
    blocks::carryOn(c, roles);
    return (int)(kept + (unsigned)(roles.pairs >> 63));
}

// Outside a run, a block without a '~' and without a lead byte is copied
// as it is: text with few escapes goes at the speed of a copy.  The test is
// made only after a block without a '~', so that text with one in every
// block does not pay for it.
template <class Reader>
HZP_TARGET_AVX512 inline bool copyPlain(const unsigned char *p, unsigned char *o, const Carry &c)
{
    const __m512i x = _mm512_loadu_si512(p);
    if ((_mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8('~')) | leadLanes<Reader>(x) | c.inEven | c.inOdd |
         c.skipFirst) != 0)
        return false;
    _mm512_storeu_si512(o, x);
    return true;
}

/*
 * Decodes the text at `p` 64 bytes at a time, exactly as decode<Reader>
 * would, while 65 bytes or more are left before `e` (a block and the byte
 * after it, which tells how a token at its last byte ends) and the output
 * `o` has not passed `limit`.  A block stores at most 65 bytes at `o`, so
 * nothing is written at or past limit + 65.
 *
 * `s` is the reference's state at `p`, and on return at the byte returned,
 * a place where the reference stands between two tokens: its shift state,
 * its input offset, and its count of malformed sequences and first offset,
 * all as the reference leaves them there.  Every kind of text is decoded
 * here, malformed text included; the caller takes over at the end of the
 * buffer or of the output room (and, should findRunsAgain ever give up,
 * at that block).  A token that begins at a block's last byte ends in the next
 * block, which then begins one byte in; when the loop stops there, the
 * byte returned is that one.
 */
template <class Reader>
HZP_TARGET_AVX512 const unsigned char *decodeBlocks(const unsigned char *p, const unsigned char *e,
                                                    unsigned char *&o, const unsigned char *limit, DecoderState &s)
{
    static_assert(blocks::kindsFit<Reader>(), "the block decoder reads this variant's shift-ins");
    // Everything in locals: a store through `out` might otherwise be taken
    // to change `s` or `o`, which would then be read again at every block.
    const unsigned char *const start = p;
    const long long offset = s.offset;
    Carry c = blocks::carryInto(s);
    Counts k{s.malformed.count, s.malformed.first, offset, start};
    unsigned char *out = o;
    // The blocks that have the byte after them in the buffer.
    const unsigned char *const end = e - p >= 65 ? p + (e - p - 1) / 64 * 64 : p;
    // The lane bits of each block are looked up while the block before is
    // decoded: the look-ups are the longest part of a block's work, and the
    // processor overlaps no more than a block or two on its own.
    __m512i bits = p != end ? laneBits<Reader>(p) : _mm512_setzero_si512();
    while (p != end && out <= limit) {
        const bool more = p + 64 != end;
        if (c.plain && copyPlain<Reader>(p, out, c)) {
            out += 64;
            p += 64;
            if (more)
                bits = laneBits<Reader>(p);
            continue;
        }
        const __m512i these = bits;
        if (more)
            bits = laneBits<Reader>(p + 64);
        const int kept = block<Reader>(p, these, out, c, k);
        if (kept < 0)
            break;
        out += kept;
        p += 64;
    }
    p += c.skipFirst;
    o = out;
    blocks::leave(s, c, k, p);
    return p;
}

} // namespace avx512decoder

#endif

#endif
