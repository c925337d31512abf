// The AVX-512 kernel of the bulk decoder: 64 bytes of HZP text at a time,
// with no branch on where escapes, runs and pairs fall.
//
// In a block each input byte gives at most one output byte: a pair gives
// two for two, "~~" outside a run one '~', every other escape nothing, and
// a byte kept as malformed itself.  So once every lane of the block knows
// its part (a copied byte, the first or second byte of an escape or of a
// pair, a byte kept alone), the output is the block with its pairs decoded
// in place, packed by one compress under a keep mask.  The parts follow
// from bit masks of the block (where its tildes, pairs and escape endings
// are) by carry-propagating additions, which play the part of the
// reference's state from lane to lane all at once; see findRuns() for how
// the runs are found, and checked.  Malformed text is decoded here too.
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

// The lanes where the pairs of a run begin when it opens on an even lane;
// the others are ~EvenLanes.
constexpr std::uint64_t EvenLanes = 0x5555555555555555u;

// What a lane of a block is, judged by its byte and the byte after it, one
// bit each: every rule of the reference looks at no more than these two.
constexpr unsigned char Tilde = 1;       // '~'
constexpr unsigned char Opens = 2;       // '~' before a shift-in byte
constexpr unsigned char Closes = 4;      // '~' before '}'
constexpr unsigned char RunEscape = 8;   // '~' before a byte that ends an escape in a run: '\n', '}', a shift-in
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
            k |= tilde && (shift || next == CloseNext || next == NewlineNext) ? RunEscape : 0;
            k |= first == GraphicFirst && printableNext ? Pair : 0;
            k |= tilde && next == TildeNext ? Doubled : 0;
            k |= tilde && next == SecondNext ? OpensSecond : 0;
            k |= first == LineEndFirst ? LineEnd : 0;
            t.lanes[first | next << 2] = k;
        }
    }
    return t;
}

/*
 * The block decoder follows readEscape, which looks at '\n', '}' and
 * (outside a run) '~' before it asks the variant.  A variant whose
 * shift-ins used one of those bytes would read differently here, and so
 * would one with more than two shifted states, or with a shift-in byte
 * that is not printable (the tables take it for one that can end a pair),
 * so none may.
 */
template <class Reader>
constexpr bool kindsFit()
{
    for (int c = 0; c < 256; c++) {
        const int shift = Reader::shiftAfterTilde(c);
        if (shift == None)
            continue;
        if (shift < 0 || shift > 2 || c < 0x21 || c > 0x7E || c == '~' || c == '}')
            return false;
    }
    return true;
}

template <class Reader>
constexpr bool hasSecondState()
{
    for (int c = 0; c < 256; c++)
        if (Reader::shiftAfterTilde(c) == 2)
            return true;
    return false;
}

template <class Reader>
alignas(64) inline constexpr Kinds kinds = makeKinds<Reader>();

// One mask per lane bit, bit i for lane i.
struct Lanes {
    std::uint64_t tilde, opens, closes, runEscape, pair, doubled, opensSecond;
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

// The lane bits as masks.
HZP_TARGET_AVX512 inline Lanes lanesOf(__m512i k)
{
    Lanes l;
    l.tilde = lanesWith<Tilde>(k);
    l.opens = lanesWith<Opens>(k);
    l.closes = lanesWith<Closes>(k);
    l.runEscape = lanesWith<RunEscape>(k);
    l.pair = lanesWith<Pair>(k);
    l.doubled = lanesWith<Doubled>(k);
    l.opensSecond = lanesWith<OpensSecond>(k);
    l.bits = k;
    return l;
}

/*
 * The lanes at which the most recent event before the lane, set or clear,
 * was a set (the two are disjoint): one addition, in which a set lane
 * starts a carry, a clear lane stops it and every other lane passes it on.
 * The carries into the lanes are the answer.  `carry` (0 or 1) brings the
 * state before lane 0 and takes the state after lane 63.
 *
 * The state after lane 63 is that of the block's last event, or the state
 * before the block when it has none: as the two masks are disjoint, the
 * last event is a set exactly when the set mask is the larger number.  So
 * it waits on the state before the block by one operation, not by the
 * whole addition, and the blocks' chain of states stays short.
 */
HZP_TARGET_AVX512 inline std::uint64_t fill(std::uint64_t set, std::uint64_t clear, std::uint64_t &carry)
{
    const std::uint64_t filled = (~clear + set + carry) ^ ~clear ^ set;
    carry = (set | (filled & ~clear)) >> 63;
    return filled;
}

/*
 * The tildes that begin an escape if they stand outside a run: in a row of
 * tildes, "~~" pairs up from its first tilde on, so those at an even
 * distance from the row's first.  Adding the rows' first tildes at even
 * lanes to the tilde mask carries through exactly the rows that begin at
 * an even lane, which tells the two kinds of row apart.
 */
HZP_TARGET_AVX512 inline std::uint64_t escapeStarts(std::uint64_t tildes)
{
    const std::uint64_t firsts = tildes & ~(tildes << 1);
    const std::uint64_t evenRows = tildes & ~(tildes + (firsts & EvenLanes));
    return tildes & (evenRows ^ ~EvenLanes);
}

// Where the runs of a block are.  A run whose pairs begin on even lanes is
// "even"; its mask holds the lanes from the byte after its opening '~' to
// the '~' of its closing escape, or to the byte where it ends malformed.
struct Runs {
    std::uint64_t even, odd;
    std::uint64_t alone;               // pair boundaries whose byte is kept alone as malformed
    std::uint64_t evenAfter, oddAfter; // 1 where a run of that kind is open after the block
    bool unread;                       // the runs could not be found; see findRunsAgain
};

// The lanes from `first` (one bit) on while `m` holds them.
inline std::uint64_t stretchFrom(std::uint64_t first, std::uint64_t m)
{
    return m & ~(m + first) & -first;
}

/*
 * The runs found again when the first filling (findRuns) went wrong.
 *
 * A line end in a run always ends it, where it stands or, at the second
 * byte of a pair, after the byte before is kept alone; only "~\n" at a
 * pair boundary, a soft line break, does not.  So every line end but one
 * after a '~' (in this block or, at lane 0, the block before) is taken for
 * the end of any run from the start, and is kept alone where it lies in a
 * run.
 *
 * Everything before the first wrong candidate is right, so the first is
 * always recognised for what it is, and with it others that are as surely
 * wrong, so that the runs are filled anew once for each stretch of wrong
 * candidates rather than once for each:
 *   - an open where the runs overlap from the lane after it on: this and
 *     every open of its kind that lies off the pair boundaries of the same
 *     run of the other kind, up to the run's first byte that may be kept
 *     alone, are inside that run, and are removed (a later run of the
 *     other kind may itself be wrong, since it was filled past this open);
 *   - a byte kept alone at a pair boundary: so is every byte after it
 *     that cannot begin a pair or an escape either, since each makes the
 *     next byte a pair boundary, up to a line end, which ends the run.
 *     Each is applied as the end of its run (a clear of its kind) and,
 *     unless it is a line end, the start of a run of the other kind from
 *     the next byte (a set there).
 */
HZP_TARGET_AVX512 __attribute__((noinline, cold)) inline Runs findRunsAgain(std::uint64_t opens, std::uint64_t closes,
                                                                            std::uint64_t alone, __m512i bits,
                                                                            std::uint64_t skip, std::uint64_t inEven,
                                                                            std::uint64_t inOdd)
{
    const std::uint64_t lineEnds = lanesWith<LineEnd>(bits);
    const std::uint64_t softBreaks = lanesWith<RunEscape>(bits) & ~lanesWith<Opens>(bits) & ~closes;
    const std::uint64_t endingRuns = lineEnds & ~(softBreaks << 1 | skip);
    std::uint64_t setEven = opens & EvenLanes, setOdd = opens & ~EvenLanes;
    std::uint64_t clearEven = (closes | endingRuns) & EvenLanes, clearOdd = (closes | endingRuns) & ~EvenLanes;
    Runs r;
    r.alone = 0;
    r.unread = false;
    for (;;) {
        r.evenAfter = inEven;
        r.oddAfter = inOdd;
        r.even = fill(setEven, clearEven, r.evenAfter);
        r.odd = fill(setOdd, clearOdd, r.oddAfter);
        const std::uint64_t both = r.even & r.odd;
        const std::uint64_t bothAfter = r.evenAfter & r.oddAfter;
        const std::uint64_t newAlone =
            ((r.even & EvenLanes) | (r.odd & ~EvenLanes)) & alone & ~r.alone & ~endingRuns;
        if ((both | newAlone | bothAfter) == 0) {
            r.alone |= endingRuns & (r.even | r.odd);
            return r;
        }
        const std::uint64_t wrongOpens = both >> 1 | bothAfter << 63;
        const std::uint64_t wrong = wrongOpens | newAlone;
        const std::uint64_t first = wrong & -wrong;
        if (first & wrongOpens) {
            // An overlap comes only from an open, so there is one here;
            // should there be none, the block is left to the caller rather
            // than filled for ever.
            const bool evenOpen = first & EvenLanes;
            const std::uint64_t own = evenOpen ? setEven : setOdd;
            if ((own & first) == 0) {
                r.unread = true;
                return r;
            }
            const std::uint64_t aloneAfter = newAlone & -first;
            const std::uint64_t before = aloneAfter != 0 ? (aloneAfter & -aloneAfter) - 1 : ~0ull;
            const std::uint64_t inside = first | (stretchFrom(first, evenOpen ? r.odd : r.even) & before);
            if (evenOpen)
                setEven &= ~(inside & EvenLanes);
            else
                setOdd &= ~(inside & ~EvenLanes);
            continue;
        }
        std::uint64_t stretch = stretchFrom(first, alone);
        const std::uint64_t ends = stretch & lineEnds;
        if (ends != 0)
            stretch &= ((ends & -ends) << 1) - 1;
        r.alone |= stretch;
        clearEven |= stretch & EvenLanes;
        clearOdd |= stretch & ~EvenLanes;
        const std::uint64_t goesOn = stretch & ~lineEnds;
        setOdd |= goesOn & EvenLanes;
        setEven |= goesOn & ~EvenLanes;
    }
}

/*
 * The runs of a block, from candidates that need no state: `opens`, the
 * tildes that begin a shift-in if they stand outside a run; `closes`, the
 * tildes before a '}'; `alone`, the bytes that are kept alone if they
 * stand at a pair boundary (the line ends among them, which also end the
 * run, are read from `bits` when needed); `skip`, lane 0 when it ends a
 * token of the block before.  Each kind of run is filled from
 * its opens to its closes, the runs open before the block carried in.
 *
 * Filling does not know whether a candidate stands inside a run, so two
 * kinds of candidate can come out wrong, and both show:
 *   - an open inside a run, off its pair boundaries ('~' as the second
 *     byte of a pair, then a shift-in byte as the first of the next): it
 *     opens a run of the other kind while the first is still open, so the
 *     two overlap;
 *   - a byte kept alone at a pair boundary, which ends the run: it lies in
 *     a run, at a boundary.
 * Then findRunsAgain() takes over.  Opens outside a run, and closes
 * anywhere, are never wrong: a tilde row outside a run starts there, so
 * escapeStarts() is right about it, and a close where no run of its kind
 * is open changes nothing.  Well-formed text has next to no wrong
 * candidates (0.6% of the blocks of the Big5 mix, none in the GB mix), and
 * takes this straight-line code alone.
 */
HZP_TARGET_AVX512 inline Runs findRuns(std::uint64_t opens, std::uint64_t closes, std::uint64_t alone,
                                       __m512i bits, std::uint64_t skip, std::uint64_t inEven, std::uint64_t inOdd)
{
    Runs r;
    r.evenAfter = inEven;
    r.oddAfter = inOdd;
    r.even = fill(opens & EvenLanes, closes & EvenLanes, r.evenAfter);
    r.odd = fill(opens & ~EvenLanes, closes & ~EvenLanes, r.oddAfter);
    r.alone = 0;
    r.unread = false;
    const std::uint64_t boundaries = (r.even & EvenLanes) | (r.odd & ~EvenLanes);
    if (((r.even & r.odd) | (boundaries & alone) | (r.evenAfter & r.oddAfter)) != 0)
        return findRunsAgain(opens, closes, alone, bits, skip, inEven, inOdd);
    return r;
}

// The state carried from one block to the next, each 0 or 1.  They are
// kept as integers, which the additions of fill() take as carries.
struct Carry {
    std::uint64_t inEven, inOdd; // a run is open, its pairs beginning on even (odd) lanes of the block
    std::uint64_t skipFirst;     // the block's first byte ends an escape or a pair begun before it
    std::uint64_t second;        // the open run is in shifted state 2
    bool plain;                  // the block before had no '~'
};

// What each lane of a block is.
struct Roles {
    std::uint64_t keep;          // lanes that give an output byte
    std::uint64_t pairs;         // the first bytes of pairs
    std::uint64_t inSecond;      // lanes in a run of shifted state 2
    std::uint64_t malformed;     // where malformed sequences begin, but for pairs that stand for nothing
    std::uint64_t twoByteStarts; // escapes and pairs; one at lane 63 ends in the next block
    std::uint64_t tildes;        // every '~' of the block
    std::uint64_t evenAfter, oddAfter, secondAfter;
    bool unread;                 // the block is left to the caller
};

/*
 * The role of every lane, from its lane bits `l`.  Outside a run an escape
 * is '~' and the byte after it; what is left is copied, a lone '~'
 * included.  Inside a run, at each pair boundary, there is an escape, a
 * pair, or a byte kept alone.  A first lane that ends a token of the block
 * before is nothing.
 */
template <class Reader>
HZP_TARGET_AVX512 inline Roles findRoles(const Lanes &l, const Carry &c)
{
    const std::uint64_t skip = c.skipFirst;
    const std::uint64_t starts = escapeStarts(l.tilde & ~skip);
    const Runs r = findRuns(starts & l.opens, l.closes, ~(l.runEscape | l.pair), l.bits, skip, c.inEven, c.inOdd);

    const std::uint64_t boundaries = (r.even & EvenLanes) | (r.odd & ~EvenLanes);
    const std::uint64_t runEscapes = boundaries & l.runEscape;
    const std::uint64_t pairs = boundaries & l.pair;
    const std::uint64_t outside = ~(r.even | r.odd | runEscapes << 1 | skip);
    const std::uint64_t outEscapes = outside & starts;
    const std::uint64_t escapes = outEscapes & (l.runEscape | l.doubled);

    // What gives no output: escapes, but for the '~' of "~~" outside a run,
    // and the first lane when it ends a token of the block before.
    Roles p;
    p.keep = ~((escapes & ~l.doubled) | escapes << 1 | runEscapes | runEscapes << 1 | skip);
    p.pairs = pairs;
    p.malformed = (outEscapes ^ escapes) | r.alone;
    p.twoByteStarts = escapes | runEscapes | pairs;
    p.tildes = l.tilde;
    p.evenAfter = r.evenAfter;
    p.oddAfter = r.oddAfter;
    p.unread = r.unread;
    p.inSecond = 0;
    p.secondAfter = 0;
    if constexpr (hasSecondState<Reader>()) {
        const std::uint64_t shifts = (escapes | runEscapes) & l.opens;
        p.secondAfter = c.second;
        p.inSecond = fill(shifts & l.opensSecond, shifts & ~l.opensSecond, p.secondAfter);
    }
    return p;
}

// The running totals of malformed sequences, and what it takes to tell the
// input offset of a block: the offset at `start`.
struct Counts {
    long long malformed, first;
    long long offset;
    const unsigned char *start;
};

/*
 * Counts the malformed sequences of the block at `p`.  The count is added
 * whether there are any or not, and the first offset is set under a test
 * that holds once in a whole input, so that text dense in malformed
 * sequences takes no branch that goes wrong at random.
 */
HZP_TARGET_AVX512 inline void countMalformed(Counts &k, std::uint64_t malformed, const unsigned char *p)
{
    if ((k.malformed == 0) & (malformed != 0))
        k.first = k.offset + (p - k.start) + (long long)_tzcnt_u64(malformed);
    k.malformed += _mm_popcnt_u64(malformed);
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
    const Roles roles = findRoles<Reader>(lanesOf(bits), c);
    if (roles.unread)
        return -1;

    std::uint64_t pastPlane;
    unsigned char lastTrail;
    const __m512i bytes = Reader::unmapPairs512(p, x, after, roles.pairs, roles.inSecond, pastPlane, lastTrail);
    _mm512_storeu_si512(o, _mm512_maskz_compress_epi8(roles.keep, bytes));
    const unsigned kept = (unsigned)_mm_popcnt_u64(roles.keep);
    o[kept] = lastTrail;

    countMalformed(k, roles.malformed | (roles.pairs & pastPlane), p);
    c.inEven = roles.evenAfter;
    c.inOdd = roles.oddAfter;
    c.second = roles.secondAfter;
    c.skipFirst = roles.twoByteStarts >> 63;
    c.plain = roles.tildes == 0;
    return (int)(kept + (unsigned)(roles.pairs >> 63));
}

// Outside a run, a block without a '~' is copied as it is: text with few
// escapes goes at the speed of a copy.  The test is made only after a
// block without a '~', so that text with one in every block does not pay
// for it.
HZP_TARGET_AVX512 inline bool copyPlain(const unsigned char *p, unsigned char *o, const Carry &c)
{
    const __m512i x = _mm512_loadu_si512(p);
    if ((_mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8('~')) | c.inEven | c.inOdd | c.skipFirst) != 0)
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
    static_assert(kindsFit<Reader>(), "the block decoder reads this variant's shift-ins");
    // Everything in locals: a store through `out` might otherwise be taken
    // to change `s` or `o`, which would then be read again at every block.
    const unsigned char *const start = p;
    const long long offset = s.offset;
    Carry c{s.shiftState != None, 0, 0, s.shiftState == 2, true};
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
        if (c.plain && copyPlain(p, out, c)) {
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
    s.offset = offset + (p - start);
    s.shiftState = (c.inEven | c.inOdd) != 0 ? (c.second != 0 ? 2 : 1) : None;
    s.malformed.count = k.malformed;
    s.malformed.first = k.first;
    return p;
}

} // namespace avx512decoder

#endif

#endif
