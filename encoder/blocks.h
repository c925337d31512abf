// What the block kernels of the encoder (avx512.h, avx2.h) share: a block
// of 64 input bytes worked out as bit masks over its lanes, bit i for byte
// i, and the loop that takes the blocks one after another.
//
// Every byte of a block gives one lane of output, at most four bytes:
//
//   '~' X      a two-byte prefix: "~}" before a single byte that follows a
//              pair, or the shift-in before a lead byte that opens a run
//              or changes its shifted state;
//   main       the byte itself, the row of a pair (at its lead byte) or
//              its cell (at its trail byte);
//   '~'        a suffix: the doubling of a lone '~', or with literal tildes
//              the second '~' of every one.
//
// The masks say what each byte is (a lead byte, a trail byte or a single
// byte), what it writes besides its main byte, and what a reader makes of
// the text up to it.  They follow from a few masks that a kernel makes
// with its own compares, by carry-propagating arithmetic that stands for
// the reference's state from lane to lane all at once; a kernel then
// writes the lanes out with its own stores.  Nothing here names an
// encoding or an instruction set beyond BMI2.
#ifndef HZP_ENCODER_BLOCKS_H
#define HZP_ENCODER_BLOCKS_H

#include "common/vector.h"

#ifdef HZP_AVX2

#include <cstdint>

#include "encoder/encoder.h"

namespace blockencoder {

// Bytes that must remain before the end of the input buffer for one block:
// the block and the byte after it, which tells whether a '~' at its last
// lane is lone and gives the trail of a pair cut by its end.
constexpr long long blockInput = 65;

// The number of shifted states of a variant, 1 or 2.
template <class Variant>
constexpr int statesOf()
{
    return firstLead(Variant::leadState, 2) == 256 ? 1 : 2;
}

/*
 * The kernel's state from one block to the next: the encoder's state and
 * the little more that a block boundary needs.  The input offset follows
 * from the place, and the pairs that will not read back, seldom met, are
 * counted in the encoder's state itself.
 */
struct Run {
    const unsigned char *p;
    unsigned char *o;
    bool carry;       // the block's first byte is the trail of the last block's last lead
    bool doubledLast; // the last block's last lane is a pending '~' whose doubling it wrote
    int shift;
    bool pending;
    bool unshifted;
    long long column;
    const unsigned char *origin; // where the input offset was 0
    Tally *unreadable;
};

// The lanes of one block, as masks.
struct Lanes {
    std::uint64_t leads, trails, singles;
    std::uint64_t unreadable; // leads whose pairs will not read back
    std::uint64_t inRun;      // a run is open before the lane
    std::uint64_t second;     // the lead byte asks for the second shifted state
    std::uint64_t pairSecond; // the lane is a byte of a pair of the second shifted state
    std::uint64_t prefixed;   // the lane writes a two-byte prefix: "~}" or a shift-in
    std::uint64_t shiftOuts;  // single bytes that close a run, with "~}"
    std::uint64_t tildeBytes; // bytes '~', trail bytes among them
    std::uint64_t tildes;     // single bytes '~'
    std::uint64_t newlines;   // single bytes '\n'
    std::uint64_t pending;    // a '~' left pending after the lane
    std::uint64_t pendingBefore;
    std::uint64_t escapeAfter; // the byte after the lane completes an escape after a '~'
    std::uint64_t unshifts;   // events that leave a reader outside a run
    std::uint64_t shifts;     // and inside one
    std::uint64_t unshifted;  // a reader is outside a run after the lane
    std::uint64_t suffixed;   // the lane writes a '~' after its main byte
};

// What a kernel's compares give for a block, before its state is known.
struct Found {
    std::uint64_t leadValues;  // bytes that are a lead byte's value
    std::uint64_t secondValues; // lead values that ask for the second shifted state
    std::uint64_t newlineBytes;
    std::uint64_t unreadable;  // lanes whose byte and the next would make a pair that does not read back
};

// The lanes below lane n, for n from 0 to 64.
HZP_BMI2_INLINE std::uint64_t below(unsigned n)
{
    return _bzhi_u64(~0ull, n);
}

// The lanes of `m` at an even distance from the start of their run of set
// bits: adding a run's lowest bit clears the runs that start at even lanes.
HZP_BMI2_INLINE std::uint64_t everyOther(std::uint64_t m)
{
    const std::uint64_t even = 0x5555555555555555ull;
    const std::uint64_t starts = m & ~(m << 1);
    const std::uint64_t evenRuns = m & ~(m + (starts & even));
    return (evenRuns & even) | (m & ~evenRuns & ~even);
}

/*
 * For each lane, whether the latest of the `unshifts` and `shifts` events
 * up to and including it was an unshift, with `before` standing for an
 * event ahead of lane 0.  Within a stretch free of shifts, a carry from
 * the stretch's first unshift runs up to the stretch's end.
 */
HZP_BMI2_INLINE std::uint64_t latest(std::uint64_t unshifts, std::uint64_t shifts, bool before)
{
    const std::uint64_t allowed = ~shifts;
    const std::uint64_t seeds = (unshifts & allowed) | (before ? allowed & 1 : 0);
    return allowed & (~(allowed + seeds) | seeds);
}

// Whether byte c completes an escape when it follows a '~'.
inline bool escapes(unsigned c)
{
    return escapeAfterTilde((int)c) != Escape::None;
}

/*
 * Lead, trail and single lanes of a block from what its compares found and
 * its bytes '~' (in `l.tildeBytes`), and where runs open, close and change
 * state.  A lead byte starts a pair wherever the byte before it is not a
 * lead byte itself, so the leads are every other lane of each run of lead
 * values; a carried trail at lane 0 takes that lane out of its run.
 */
template <class Variant>
HZP_BMI2_INLINE void classify(const Run &r, const Found &found, Lanes &l)
{
    // Both outcomes of the carry are worked out before it is known, so
    // that from one block to the next only the choice waits.
    const std::uint64_t withoutCarry = everyOther(found.leadValues), withCarry = everyOther(found.leadValues & ~1ull);
    const std::uint64_t carry = r.carry;
    l.leads = carry ? withCarry : withoutCarry;
    l.trails = (l.leads << 1) | carry;
    l.singles = ~(l.leads | l.trails);
    l.newlines = found.newlineBytes & l.singles;
    l.inRun = (l.trails << 1) | (std::uint64_t)(r.shift != None);
    std::uint64_t change = 0;
    l.second = 0;
    l.pairSecond = 0;
    if constexpr (statesOf<Variant>() == 2) {
        // The lead before a lane in a run is two lanes back, or before the
        // block, where the state tells which it asked for.
        l.second = found.secondValues & l.leads;
        const bool before = r.shift == 2;
        change = l.second ^ ((l.second << 2) | (before ? 3 : 0));
        l.pairSecond = l.second | (l.second << 1) | (std::uint64_t)(carry && before);
    }
    l.shiftOuts = l.singles & l.inRun;
    l.prefixed = (l.leads & (~l.inRun | change)) | l.shiftOuts;
    l.unshifts = l.shiftOuts;
    l.shifts = l.prefixed & l.leads;
    l.tildes = l.tildeBytes & l.singles;
    l.unreadable = found.unreadable & l.leads;
}

// The lanes that the reference tests for a fold: every lead byte, and
// every single byte but one after a pending '~', which the escape takes.
HZP_BMI2_INLINE std::uint64_t testedLanes(const Lanes &l)
{
    return (l.singles & ~l.pendingBefore) | l.leads;
}

// The reader after each lane, and the lone tildes that it makes double,
// from the events as they stand and the reader before the block.
HZP_BMI2_INLINE void settleTildes(bool unshiftedBefore, Lanes &l)
{
    l.unshifted = latest(l.unshifts, l.shifts, unshiftedBefore);
    l.suffixed = l.pending & ~l.escapeAfter & l.unshifted;
}

/*
 * Which tildes double.  A '~' is pending after it when it is not itself
 * the second byte of an escape, which makes the pending ones every other
 * '~' of each run of them.  The byte after a pending '~' either completes
 * an escape of the input's own, which moves the reader, or leaves the '~'
 * lone, doubled when a reader is outside a run; the doubling is written
 * as the suffix of the '~' lane, since nothing can come between the two.
 * With literal tildes every '~' has the suffix and none is pending.  A
 * block with no '~', and none pending before it (`Tildes` false), has no
 * tilde to settle, which the compiler then knows.  The bytes below 0x80
 * that open and that close a run after a '~' are `opens` and `closes`,
 * which only a block with tildes asks for.
 */
template <bool Literal, bool Tildes>
HZP_BMI2_INLINE void tildes(const Run &r, Lanes &l, std::uint64_t opens, std::uint64_t closes)
{
    l.pending = 0;
    l.pendingBefore = 0;
    l.escapeAfter = 0;
    if (!Tildes || Literal) {
        l.suffixed = Tildes ? l.tildes : 0;
        l.unshifted = latest(l.unshifts, l.shifts, r.unshifted);
        return;
    }
    l.pending = everyOther(l.tildes & ~(std::uint64_t)r.pending);
    l.pendingBefore = (l.pending << 1) | (std::uint64_t)r.pending;
    l.unshifts |= l.pendingBefore & closes;
    l.shifts |= l.pendingBefore & opens;
    l.escapeAfter = ((opens | closes) >> 1) | ((std::uint64_t)escapes(r.p[64]) << 63);
    settleTildes(r.unshifted, l);
}

/*
 * The lanes of a block of single bytes other than '~', outside a run and
 * with no '~' pending, whose output is the block itself: every lane a
 * single byte, with nothing before or after it.
 */
HZP_BMI2_INLINE void plainLanes(const Run &r, std::uint64_t newlineBytes, Lanes &l)
{
    l.leads = l.trails = l.unreadable = l.inRun = 0;
    l.singles = ~0ull;
    l.second = l.pairSecond = l.prefixed = l.shiftOuts = 0;
    l.tildeBytes = l.tildes = 0;
    l.newlines = newlineBytes;
    l.pending = l.pendingBefore = l.escapeAfter = 0;
    l.unshifts = l.shifts = 0;
    l.unshifted = r.unshifted ? ~0ull : 0;
    l.suffixed = 0;
}

/*
 * Moves the run on over the block, to the state that the reference has
 * after its bytes, with the pairs that will not read back counted.
 */
HZP_BMI2_INLINE void advance(Run &r, const Lanes &l)
{
    // Counted into the tally's fields here rather than through addMany():
    // each form of that call changed the code of the block loops, and some
    // of them ran slower by 2 to 4 per cent.
    if (l.unreadable != 0) {
        if (r.unreadable->count == 0)
            r.unreadable->first = (r.p - r.origin) + __builtin_ctzll(l.unreadable);
        r.unreadable->count += __builtin_popcountll(l.unreadable);
    }
    r.carry = l.leads >> 63;
    r.pending = l.pending >> 63;
    r.doubledLast = (l.suffixed & l.pending) >> 63;
    r.unshifted = l.unshifted >> 63;
    // After a byte of a pair the run of its lead is open, after a single none.
    r.shift = l.singles >> 63 ? None : l.pairSecond >> 63 ? 2 : 1;
    r.p += 64;
}

// The kernel's run, from the encoder's state before `p`.  A '~' left
// pending before the first block doubles here, where each block doubles
// its own, as the suffix of the '~'.
HZP_ALWAYS_INLINE Run runFrom(const unsigned char *p, unsigned char *o, EncoderState &s)
{
    Run r;
    r.p = p;
    r.o = o;
    r.carry = false;
    r.doubledLast = false;
    r.shift = s.shiftState;
    r.pending = s.pendingTilde;
    r.unshifted = s.readerUnshifted;
    r.column = s.column;
    r.origin = p - s.offset;
    r.unreadable = &s.unreadable;
    if (r.pending && r.unshifted && !escapes(*r.p)) {
        *r.o++ = '~';
        r.column++;
    }
    return r;
}

// Hands the run back as the encoder's state: the last block's last pair,
// cut by the block's end, gets its cell, and a doubling that the reference
// writes only with the next byte is taken back.
template <class Variant, bool Folds>
HZP_ALWAYS_INLINE void handBack(Run &r, EncoderState &s)
{
    if (r.carry) {
        unsigned char pair[2];
        Variant::mapBytes(r.p[-1], r.p[0], pair);
        *r.o++ = pair[1];
        r.p++;
        r.column++;
    }
    if (r.doubledLast) {
        r.o--;
        r.column--;
    }
    s.shiftState = r.shift;
    s.pendingTilde = r.pending;
    s.readerUnshifted = r.unshifted;
    if (Folds)
        s.column = r.column;
    s.offset = r.p - r.origin;
}

/*
 * How far each kind of lane's fold test reaches past its main byte: the
 * room that Folding asks for at the test point, less one, and the distance
 * from the test point to the main byte.  A single byte is tested at its
 * main byte, after any "~}"; a lead byte that writes a shift-in before
 * its row is tested before the shift-in, one that continues a run at its
 * row.  The rule's margins do not depend on the line length, which the
 * assertion checks, so the reaches are constants.
 */
struct Reaches {
    int single, tilde, pair, planeChange, opening;
};

constexpr Reaches reachesOf(const Folding &f)
{
    const long long single = f.maxlen - f.lastForSingle(), tilde = f.maxlen - f.lastForTilde();
    const long long pair = f.maxlen - f.lastForPair(), opening = f.maxlen - f.lastForShiftAndPair();
    return {(int)single - 1, (int)tilde - 1, (int)pair - 1, (int)pair - 3, (int)opening - 3};
}

constexpr bool sameReaches(const Reaches &a, const Reaches &b)
{
    return a.single == b.single && a.tilde == b.tilde && a.pair == b.pair && a.planeChange == b.planeChange &&
           a.opening == b.opening;
}

inline constexpr Reaches reaches = reachesOf(Folding{true, Folding::least});
static_assert(sameReaches(reaches, reachesOf(Folding{true, 100})) &&
                  sameReaches(reaches, reachesOf(Folding{true, 1 << 30})),
              "the margins of the fold rule are the same at every line length");
static_assert(reaches.single >= 0 && reaches.planeChange >= 0 && reaches.opening >= 0, "a test reaches forward");

// No reach passes the end of its lane's output by more than this.
constexpr long long overreach = reaches.opening - 1;
static_assert(reaches.single <= overreach + 1 && reaches.tilde <= overreach + 1 && reaches.pair <= overreach + 1,
              "every lane's reach ends within overreach of its output");

// The offset of lane n's first byte in the block's output without folds,
// for n from 0 to 64 (64: the block's whole output).
HZP_BMI2_INLINE long long startOf(unsigned n, const Lanes &l)
{
    const std::uint64_t before = below(n);
    return (long long)n + 2 * __builtin_popcountll(l.prefixed & before) + __builtin_popcountll(l.suffixed & before);
}

// A line start before any that a block holds, for a block with no newline.
constexpr long long noLine = -(1ll << 40);

/*
 * The lines of a block as its lanes write them without folds: its output,
 * where the line after its first newline starts and where the one after
 * its last starts (without a newline: the output's end, and before any
 * start).
 */
struct LineEnds {
    long long output, firstLine, lastLine;
};

HZP_BMI2_INLINE LineEnds lineEnds(const Lanes &l)
{
    const long long output = startOf(64, l);
    const bool any = l.newlines != 0;
    const unsigned first = (unsigned)_tzcnt_u64(l.newlines), last = 63 - (unsigned)__builtin_clzll(l.newlines | 1);
    return {output, any ? startOf(first + 1, l) : output, any ? startOf(last + 1, l) : noLine};
}

/*
 * Whether a fold can fall in a block from a line at `column`: a line
 * folds only if its output, and for the first line the column before it,
 * comes within overreach of maxlen.  That tells the blocks that fold
 * nowhere without the lanes' reaches.
 */
HZP_BMI2_INLINE bool mayFold(long long column, const LineEnds &e, long long maxlen)
{
    return column + e.firstLine + overreach >= maxlen || e.output - e.firstLine + overreach >= maxlen;
}

// The column after a block in which no fold falls.
HZP_BMI2_INLINE long long columnAfter(long long column, const LineEnds &e)
{
    return e.lastLine != noLine ? e.output - e.lastLine : column + e.output;
}

// The bytes of up to eight characters as one word, the first lowest.
constexpr std::uint64_t word(const char *s)
{
    std::uint64_t w = 0;
    for (unsigned i = 0; s[i] != 0; i++)
        w |= (std::uint64_t)(unsigned char)s[i] << (8 * i);
    return w;
}

/*
 * The bytes of each kind of fold: before a single byte or a lead byte
 * outside a run; before a lead byte in a run whose shift-in it writes;
 * and before one of a run that goes on, which the fold reopens with the
 * shift-in of that run's state (1 or 2).
 */
struct FoldBytes {
    std::uint64_t bytes[4];
    std::uint8_t length[4];
};

template <class Variant>
constexpr FoldBytes foldBytesOf()
{
    FoldBytes t{{word("~\n"), word("~}~\n"), 0, 0}, {2, 4, 6, 6}};
    for (int state = 1; state <= statesOf<Variant>(); state++)
        t.bytes[1 + state] = word("~}~\n") | word(Variant::shiftIn[state]) << 32;
    return t;
}

template <class Variant>
inline constexpr FoldBytes foldBytes = foldBytesOf<Variant>();

/*
 * The folds of a block, in order: where each goes in the block's output as
 * its lanes write it, and the bytes it inserts there, "~\n", "~}~\n", or
 * "~}~\n" and the shift-in of a run that goes on past it.  A fold comes
 * before a lane that the reference tests, so a block has 64 at most.  The
 * entry after the last is at an offset past any block's output.
 */
struct FoldList {
    unsigned count;
    std::uint16_t at[65];
    std::uint8_t length[64];
    std::uint64_t bytes[64];
};

/*
 * The folds of a block of single bytes other than '~' outside a run, which
 * is its own output: a line takes maxlen - 1 bytes before its fold, so the
 * folds fall at that distance from the line's start, the first at once if
 * the column before the block leaves no room; a newline ends a line, after
 * a fold before the newline itself if it comes to that.  Returns the
 * column after the block: its output less the start of its last line.
 */
template <class Variant>
HZP_BMI2_INLINE long long placePlainFolds(long long column, std::uint64_t newlines, long long maxlen, FoldList &list)
{
    const long long width = maxlen - 1;
    long long lineStart = -column;
    list.count = 0;
    list.at[0] = 0xFFFF;
    // Most blocks fold nowhere: their first line ends before its fold, and
    // the lines after it have no room for one in the block.
    const long long first = newlines != 0 ? (long long)_tzcnt_u64(newlines) : 64;
    if (width - column > (first < 63 ? first : 63) && first + 1 + width > 63)
        return newlines != 0 ? (long long)__builtin_clzll(newlines) : column + 64;
    for (;;) {
        const long long fold = lineStart + width > 0 ? lineStart + width : 0;
        const long long end = newlines != 0 ? (long long)_tzcnt_u64(newlines) : 64;
        if (fold <= end && fold < 64) {
            const unsigned n = list.count++;
            list.at[n] = (std::uint16_t)fold;
            list.length[n] = foldBytes<Variant>.length[0];
            list.bytes[n] = foldBytes<Variant>.bytes[0];
            lineStart = fold;
        } else if (end < 64) {
            newlines &= newlines - 1;
            lineStart = end + 1;
        } else {
            break;
        }
    }
    list.at[list.count] = 0xFFFF;
    return 64 - lineStart;
}

/*
 * Encodes whole blocks from `p`, writing at `o`, with `s` the encoder's
 * state before `p`, for as long as at least blockInput bytes remain before
 * `e` and `o` is below `limit`.  Each block writes no more than the
 * kernel's writeBound bytes from where it starts (some of them scratch
 * past the output), and the first may start one byte late, after the
 * doubling of a '~' left pending, so no byte from `limit + writeBound + 1`
 * on is touched.
 *
 * On return `p` and `o` have moved on over whole bytes of input and their
 * output, and `s` is the state the reference would have after those bytes
 * (the column only when folding, which alone reads it): its offset counts
 * the bytes taken, and its tally the pairs that will not read back.  The
 * bytes written are those the reference writes for the same bytes, so the
 * rest can be left to it.
 *
 * The kernel `K` gives its `Carried`, what its variant's mapping keeps from
 * one block to the next, and `next(r, carried, maxlen)`, which encodes the
 * block at the run's place; this loop is inlined into the kernel's own
 * function, compiled for its instructions.
 */
template <class K>
HZP_ALWAYS_INLINE void encodeBlocks(const unsigned char *&p, const unsigned char *e, unsigned char *&o,
                                    const unsigned char *limit, EncoderState &s, const Folding &f)
{
    if (e - p < blockInput || o >= limit)
        return;
    Run r = runFrom(p, o, s);
    const long long maxlen = f.maxlen;
    typename K::Carried carried{};
    do
        K::next(r, carried, maxlen);
    while (e - r.p >= blockInput && r.o < limit);
    handBack<typename K::Variant, K::folds>(r, s);
    p = r.p;
    o = r.o;
}

} // namespace blockencoder

#endif
#endif
