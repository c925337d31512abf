// What the block decoders (avx512.h, avx2.h) share: how a block of 64
// bytes of HZP text is read from its bit masks alone.
//
// In a block each input byte gives at most one output byte: a pair gives
// two for two, "~~" one '~' (outside a run, or at a pair boundary in one),
// every other escape nothing, and a byte kept as malformed itself.  So once
// every lane of the block knows its part (a copied byte, the first or
// second byte of an escape or of a pair, a byte kept alone), the output is
// the block with its pairs decoded in place and packed under a keep mask.
// The parts follow from bit masks of the block (where its tildes, pairs and
// escape endings are) by carry-propagating additions, which play the part
// of the reference's state from lane to lane all at once; see fillRuns()
// for how the runs are found, and checked.
//
// Everything here is plain integer arithmetic on the masks, with no
// instruction set of its own: each kernel makes the masks with its vectors,
// and these functions, inlined into its code, are compiled for its
// instructions.  Nothing here names an encoding; the reader variant gives
// its shift-in bytes through shiftAfterTilde, and its lead bytes, which
// are malformed outside a run, through its leadState (the kernels make a
// mask of them with one compare; see leadsFit in decoder.h).
#ifndef HZP_DECODER_BLOCKS_H
#define HZP_DECODER_BLOCKS_H

#include <cstdint>

#include "common/shift.h"
#include "common/vector.h"
#include "decoder/decoder.h"

namespace blocks {

// The lanes where the pairs of a run begin when it opens on an even lane;
// the others are ~EvenLanes.
constexpr std::uint64_t EvenLanes = 0x5555555555555555u;

/*
 * The block decoders follow readEscape, which looks at '\n', '}' and '~'
 * before it asks the variant.  A variant whose shift-ins used one of those
 * bytes would read differently here, and so would one with more than two
 * shifted states, or with a shift-in byte that is not printable (the masks
 * take it for one that can end a pair), so none may.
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

// What each lane of a block is, judged by its byte and the byte after it,
// one mask each, bit i for lane i: every rule of the reference looks at no
// more than these two bytes.
struct Masks {
    std::uint64_t tilde;       // '~'
    std::uint64_t opens;       // '~' before a shift-in byte
    std::uint64_t closes;      // '~' before '}'
    std::uint64_t runEscape;   // '~' before a byte that ends an escape in a run: '\n', '}', '~', a shift-in
    std::uint64_t pair;        // a printable byte but '~' before a printable byte
    std::uint64_t doubled;     // '~' before '~'
    std::uint64_t opensSecond; // '~' before the shift-in of shifted state 2
    std::uint64_t lead;        // a lead byte of the reader's encoding
};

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
HZP_ALWAYS_INLINE std::uint64_t fill(std::uint64_t set, std::uint64_t clear, std::uint64_t &carry)
{
    const std::uint64_t filled = (~clear + set + carry) ^ ~clear ^ set;
    carry = (set | (filled & ~clear)) >> 63;
    return filled;
}

/*
 * The tildes that begin an escape if they stand outside a run, or in a run
 * with the row's first tilde at a pair boundary: in a row of tildes, "~~"
 * pairs up from its first tilde on, so those at an even distance from the
 * row's first.  Adding the rows' first tildes at even lanes to the tilde
 * mask carries through exactly the rows that begin at an even lane, which
 * tells the two kinds of row apart.
 */
HZP_ALWAYS_INLINE std::uint64_t escapeStarts(std::uint64_t tildes)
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
HZP_ALWAYS_INLINE std::uint64_t stretchFrom(std::uint64_t first, std::uint64_t m)
{
    return m & ~(m + first) & -first;
}

/*
 * The runs found again when the first filling (fillRuns) went wrong.
 * `lineEnds` are the block's '\n' and '\r', `softBreaks` its "~\n".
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
 *
 * Each kernel calls this from a function of its own that is kept out of
 * line, where it makes the two masks that only this needs.
 */
HZP_ALWAYS_INLINE Runs findRunsAgain(std::uint64_t opens, std::uint64_t closes, std::uint64_t alone,
                                     std::uint64_t lineEnds, std::uint64_t softBreaks, std::uint64_t skip,
                                     std::uint64_t inEven, std::uint64_t inOdd)
{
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
 * stand at a pair boundary.  Each kind of run is filled from its opens to
 * its closes, the runs open before the block carried in.  Returns false
 * when the runs may be wrong, and then the kernel calls findRunsAgain().
 *
 * Filling does not know whether a candidate stands inside a run, so two
 * kinds of candidate can come out wrong, and both show:
 *   - an open inside a run, off its pair boundaries ('~' as the second
 *     byte of a pair, then a shift-in byte as the first of the next): it
 *     opens a run of the other kind while the first is still open, so the
 *     two overlap;
 *   - a byte kept alone at a pair boundary, which ends the run: it lies in
 *     a run, at a boundary.
 * Opens outside a run, and closes anywhere, are never wrong: a tilde row
 * outside a run starts there, so escapeStarts() is right about it, and a
 * close where no run of its kind is open changes nothing.  Inside a run,
 * "~~" at a pair boundary is an escape as it is outside, so a row that
 * begins at a boundary pairs up as escapeStarts() pairs it, and one that
 * begins as the second byte of a pair pairs up one tilde later: an open
 * that escapeStarts() finds in it lies off the boundaries, the first kind
 * of wrong candidate above.  Well-formed text has next to no wrong
 * candidates (0.6% of the blocks of the Big5 mix, none in the GB mix), and
 * takes this straight-line code alone.
 */
HZP_ALWAYS_INLINE bool fillRuns(Runs &r, std::uint64_t opens, std::uint64_t closes, std::uint64_t alone,
                                std::uint64_t inEven, std::uint64_t inOdd)
{
    r.evenAfter = inEven;
    r.oddAfter = inOdd;
    r.even = fill(opens & EvenLanes, closes & EvenLanes, r.evenAfter);
    r.odd = fill(opens & ~EvenLanes, closes & ~EvenLanes, r.oddAfter);
    r.alone = 0;
    r.unread = false;
    const std::uint64_t boundaries = (r.even & EvenLanes) | (r.odd & ~EvenLanes);
    return ((r.even & r.odd) | (boundaries & alone) | (r.evenAfter & r.oddAfter)) == 0;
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
 * The role of every lane, from its masks `l`, the escape starts that
 * escapeStarts() found in them and the runs `r`.  Outside a run an escape
 * is '~' and the byte after it; what is left is copied, a lone '~' and a
 * lead byte included, both counted.  Inside a run, at each pair boundary,
 * there is an escape, a pair, or a byte kept alone.  An escape is made of
 * the same two bytes in both places, and "~~" gives its '~' in both.  A
 * first lane that ends a token of the block before is nothing.
 */
template <class Reader>
HZP_ALWAYS_INLINE Roles rolesOf(const Masks &l, std::uint64_t starts, const Runs &r, const Carry &c)
{
    const std::uint64_t skip = c.skipFirst;
    const std::uint64_t boundaries = (r.even & EvenLanes) | (r.odd & ~EvenLanes);
    const std::uint64_t runEscapes = boundaries & l.runEscape;
    const std::uint64_t pairs = boundaries & l.pair;
    const std::uint64_t outside = ~(r.even | r.odd | runEscapes << 1 | skip);
    const std::uint64_t outEscapes = outside & starts;
    const std::uint64_t escapes = outEscapes & l.runEscape;
    const std::uint64_t allEscapes = escapes | runEscapes;

    // What gives no output: escapes, but for the '~' of "~~", and the first
    // lane when it ends a token of the block before.
    Roles p;
    p.keep = ~((allEscapes & ~l.doubled) | allEscapes << 1 | skip);
    p.pairs = pairs;
    p.malformed = (outEscapes ^ escapes) | r.alone | (outside & l.lead);
    p.twoByteStarts = allEscapes | pairs;
    p.tildes = l.tilde;
    p.evenAfter = r.evenAfter;
    p.oddAfter = r.oddAfter;
    p.unread = r.unread;
    p.inSecond = 0;
    p.secondAfter = 0;
    if constexpr (hasSecondState<Reader>()) {
        const std::uint64_t shifts = allEscapes & l.opens;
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
HZP_ALWAYS_INLINE void countMalformed(Counts &k, std::uint64_t malformed, const unsigned char *p)
{
    if ((k.malformed == 0) & (malformed != 0))
        k.first = k.offset + (p - k.start) + (long long)__builtin_ctzll(malformed);
    k.malformed += __builtin_popcountll(malformed);
}

// The carry into the first block, from the reference's state there.
HZP_ALWAYS_INLINE Carry carryInto(const DecoderState &s)
{
    return Carry{s.shiftState != None, 0, 0, s.shiftState == 2, true};
}

// The reference's state at `p`, where the blocks stopped, from what they
// carried and counted.
HZP_ALWAYS_INLINE void leave(DecoderState &s, const Carry &c, const Counts &k, const unsigned char *p)
{
    s.offset = k.offset + (p - k.start);
    s.shiftState = (c.inEven | c.inOdd) != 0 ? (c.second != 0 ? 2 : 1) : None;
    s.malformed.count = k.malformed;
    s.malformed.first = k.first;
}

// The carry of a block to the next, from its roles.
HZP_ALWAYS_INLINE void carryOn(Carry &c, const Roles &roles)
{
    c.inEven = roles.evenAfter;
    c.inOdd = roles.oddAfter;
    c.second = roles.secondAfter;
    c.skipFirst = roles.twoByteStarts >> 63;
    c.plain = roles.tildes == 0;
}

} // namespace blocks

#endif
