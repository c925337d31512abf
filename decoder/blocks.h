// What the block kernels (avx512.h, avx2.h) share: how a block of 64
// bytes of HZP text is read from its bit masks alone, and the loop that
// reads the blocks one after another.
//
// In a block each input byte gives at most one output byte: a pair gives
// two for two, "~~" one '~' (outside a run, or at a pair boundary in one),
// every other escape nothing, and a byte kept as malformed itself.  So once
// every lane of the block knows its part (a copied byte, the first or
// second byte of an escape or of a pair, a byte kept alone), the output is
// the block with its pairs decoded in place and packed under a keep mask.
// The parts follow from bit masks of the block (where its tildes, pairs and
// escape endings are) by carry-propagating additions, which play the part
// of the reference's state from lane to lane all at once.
//
// How the runs are found.  A run whose pairs begin on even lanes is
// "even", the other kind "odd"; each kind is filled from the tildes that
// open a run of its kind to those that close one, with the runs open
// before the block carried in (fillRuns).  The candidates need no state:
// the tildes that begin a shift-in if they stand outside a run, the tildes
// before a '}', and the bytes that are kept alone if they stand at a pair
// boundary.  Filling does not know whether a candidate stands inside a
// run, so two kinds of candidate can come out wrong, and both show:
//   - an open inside a run, off its pair boundaries ('~' as the second
//     byte of a pair, then a shift-in byte as the first of the next): it
//     opens a run of the other kind while the first is still open, so the
//     two overlap;
//   - a byte kept alone at a pair boundary, which ends the run: it lies in
//     a run, at a boundary.
// Opens outside a run, and closes anywhere, are never wrong: a tilde row
// outside a run starts there, so escapeStarts() is right about it, and a
// close where no run of its kind is open changes nothing.  Inside a run,
// "~~" at a pair boundary is an escape as it is outside, so a row that
// begins at a boundary pairs up as escapeStarts() pairs it, and one that
// begins as the second byte of a pair pairs up one tilde later: an open
// that escapeStarts() finds in it lies off the boundaries, the first kind
// of wrong candidate.  Well-formed text next to never has a wrong
// candidate and takes the straight-line filling alone.
//
// When it has one, the kernel finds the runs again (findRunsAgain), out of
// line.  A line end in a run always ends it, where it stands or, at the
// second byte of a pair, after the byte before is kept alone; only "~\n"
// at a pair boundary, a soft line break, does not.  So every line end but
// one after a '~' is taken for the end of any run from the start, and is
// kept alone where it lies in a run.  Everything before the first wrong
// candidate is right, so the first is always recognised for what it is,
// and with it others that are as surely wrong, so that the runs are filled
// anew once for each stretch of wrong candidates rather than once for
// each:
//   - an open where the runs overlap from the lane after it on: this and
//     every open of its kind that lies off the pair boundaries of the same
//     run of the other kind, up to the run's first byte that may be kept
//     alone, are inside that run, and are removed (a later run of the
//     other kind may itself be wrong, since it was filled past this open);
//   - a byte kept alone at a pair boundary: so is every byte after it
//     that cannot begin a pair or an escape either, since each makes the
//     next byte a pair boundary, up to a line end, which ends the run.
//     Each is applied as the end of its run (a clear of its kind) and,
//     unless it is a line end, the start of a run of the other kind from
//     the next byte (a set there).
//
// Everything here is plain integer arithmetic on the masks, with no
// instruction set of its own: each kernel makes the masks with its vectors
// in a traits type of hooks (see decodeBlocks), and these functions,
// inlined into the kernel's own function, are compiled for its
// instructions.  Nothing here names an encoding; the reader variant gives
// its shift-in bytes through shiftAfterTilde, and its lead bytes, which
// are malformed outside a run, through its leadState (the kernels make a
// mask of them with one compare; see leadsFit in decoder.h).
#ifndef HZP_DECODER_BLOCKS_H
#define HZP_DECODER_BLOCKS_H

#include <cstddef>
#include <cstdint>

#include "common/shift.h"
#include "common/vector.h"
#include "decoder/decoder.h"

namespace blocks {

// The bytes of a block, one to a lane.
constexpr std::ptrdiff_t blockSize = 64;

// The input a block reads: the block and the byte after it, which tells
// how a token at its last byte ends.
constexpr std::ptrdiff_t blockInput = blockSize + 1;

// The output a block may store: a byte for each lane, and the second byte
// of a pair that begins at the last lane.
constexpr std::ptrdiff_t blockOutput = blockSize + 1;

// The lanes where the pairs of a run begin when it opens on an even lane;
// the others are ~EvenLanes.
constexpr std::uint64_t EvenLanes = 0x5555555555555555u;

/*
 * The block decoders read a shift-in as the escape rule (tildeEscape in
 * decoder.h) does, but know only two shifted states, and take a shift-in
 * byte for one that can end a pair: a variant with more states, or with a
 * shift-in byte that is not printable, would read differently here.  So
 * would one whose shift-in byte the rule reads as one of its fixed escapes,
 * which never opens a run, so none may.
 */
template <class Reader>
constexpr bool kindsFit()
{
    for (int byte = 0; byte < 256; byte++) {
        const int shift = Reader::shiftAfterTilde(byte);
        if (shift == None)
            continue;
        if (shift < 0 || shift > 2 || !graphic(byte) || tildeEscape<Reader>(byte) != TildeEscape::Shift)
            return false;
    }
    return true;
}

template <class Reader>
constexpr bool hasSecondState()
{
    for (int byte = 0; byte < 256; byte++)
        if (Reader::shiftAfterTilde(byte) == 2)
            return true;
    return false;
}

// What each lane of a block is, judged by its byte and the byte after it,
// one mask each, bit i for lane i: every rule of the reference looks at no
// more than these two bytes.
struct Masks {
    std::uint64_t tilde;        // '~'
    std::uint64_t opens;        // '~' before a shift-in byte
    std::uint64_t closes;       // '~' before '}'
    std::uint64_t runEscape;    // '~' before a byte that ends an escape in a run: '\n', '}', '~', a shift-in
    std::uint64_t pairStart;    // a printable byte but '~' before a printable byte
    std::uint64_t doubledTilde; // '~' before '~'
    std::uint64_t opensSecond;  // '~' before the shift-in of shifted state 2
    std::uint64_t leadByte;     // a lead byte of the reader's encoding
};

// The lanes that are kept alone if they stand at a pair boundary: those
// that begin neither an escape in a run nor a pair.
HZP_ALWAYS_INLINE std::uint64_t aloneIfBoundary(const Masks &m)
{
    return ~(m.runEscape | m.pairStart);
}

/*
 * The lanes at which the most recent event before the lane, set or clear,
 * was a set (the two are disjoint): one addition, in which a set lane
 * starts a carry, a clear lane stops it and every other lane passes it on.
 * The carries into the lanes are the answer.  `carry` (0 or 1) brings the
 * state before lane 0 and takes the state after lane 63: that of the last
 * event, a set exactly when the set mask is the larger number, so that it
 * waits on the state before the block by one operation, not by the whole
 * addition, and the blocks' chain of states stays short.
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

// Where the runs of a block are.  The mask of a kind holds the lanes from
// the byte after a run's opening '~' to the '~' of its closing escape, or
// to the byte where it ends malformed.
struct Runs {
    std::uint64_t even, odd;
    std::uint64_t keptAlone;           // pair boundaries whose byte is kept alone as malformed
    std::uint64_t evenAfter, oddAfter; // 1 where a run of that kind is open after the block
};

// The pair boundaries of the runs.
HZP_ALWAYS_INLINE std::uint64_t boundariesOf(const Runs &r)
{
    return (r.even & EvenLanes) | (r.odd & ~EvenLanes);
}

// The lanes from `first` (one bit) on while `m` holds them.
HZP_ALWAYS_INLINE std::uint64_t stretchFrom(std::uint64_t first, std::uint64_t m)
{
    return m & ~(m + first) & -first;
}

// Where the second filling sets and clears each kind of run.
struct Events {
    std::uint64_t setEven, setOdd, clearEven, clearOdd;
};

/*
 * Removes the wrong open at `first`, where the runs overlap, with the
 * opens of its kind inside the same run of the other kind, up to that
 * run's first byte that may be kept alone (`newAlone`).
 *
 * An overlap comes only from an open, so there is one at `first`.  That
 * lane is the lowest whose next lane lies in runs of both kinds (or, at
 * lane 63, after which both stay open), and it does not lie in both
 * itself: the lane before it would then be lower, and lane 0 has the
 * carry alone, which is one kind at most, since it is the reader's one
 * state or what a block left with no two kinds open after it.  So a run
 * of one kind begins after `first`, by a set there that no clear of that
 * kind cancels.  A set of the kind of `first`'s own parity is an open;
 * one of the other kind comes only with a byte kept alone, which clears
 * the first kind there, so that the runs could not overlap after it.
 */
HZP_ALWAYS_INLINE void removeOpens(Events &ev, const Runs &r, std::uint64_t first, std::uint64_t newAlone)
{
    const bool evenOpen = first & EvenLanes;
    std::uint64_t &own = evenOpen ? ev.setEven : ev.setOdd;
    const std::uint64_t aloneAfter = newAlone & -first;
    const std::uint64_t before = aloneAfter != 0 ? (aloneAfter & -aloneAfter) - 1 : ~0ull;
    const std::uint64_t inside = first | (stretchFrom(first, evenOpen ? r.odd : r.even) & before);
    own &= ~(inside & (evenOpen ? EvenLanes : ~EvenLanes));
}

// Keeps alone the bytes from `first` on that cannot begin a pair or an
// escape, up to a line end: each ends its run and, but for a line end,
// starts one of the other kind at the next byte.
HZP_ALWAYS_INLINE void keepAloneFrom(Events &ev, Runs &r, std::uint64_t first, std::uint64_t alone,
                                     std::uint64_t lineEnds)
{
    std::uint64_t stretch = stretchFrom(first, alone);
    const std::uint64_t ends = stretch & lineEnds;
    if (ends != 0)
        stretch &= ((ends & -ends) << 1) - 1;
    r.keptAlone |= stretch;
    ev.clearEven |= stretch & EvenLanes;
    ev.clearOdd |= stretch & ~EvenLanes;
    const std::uint64_t goesOn = stretch & ~lineEnds;
    ev.setOdd |= goesOn & EvenLanes;
    ev.setEven |= goesOn & ~EvenLanes;
}

/*
 * The runs found again when the first filling went wrong, from the block's
 * masks, its line ends ('\n' and '\r') and `skip`, lane 0 when it ends a
 * token of the block before: filled anew for each stretch of wrong
 * candidates, as the top of this file tells.  Each turn keeps a byte alone
 * that was not, at most one for each lane, or removes an open, of which
 * only those keep making more; so the filling ends.  Each kernel calls
 * this from a function of its own that is kept out of line.
 */
HZP_ALWAYS_INLINE Runs findRunsAgain(const Masks &m, std::uint64_t lineEnds, std::uint64_t skip,
                                     std::uint64_t inEven, std::uint64_t inOdd)
{
    const std::uint64_t opens = escapeStarts(m.tilde & ~skip) & m.opens, alone = aloneIfBoundary(m);
    const std::uint64_t softBreaks = m.runEscape & ~m.opens & ~m.closes & ~m.doubledTilde;
    const std::uint64_t endingRuns = lineEnds & ~(softBreaks << 1 | skip);
    Events ev{opens & EvenLanes, opens & ~EvenLanes, (m.closes | endingRuns) & EvenLanes,
              (m.closes | endingRuns) & ~EvenLanes};
    Runs r;
    r.keptAlone = 0;
    for (;;) {
        r.evenAfter = inEven;
        r.oddAfter = inOdd;
        r.even = fill(ev.setEven, ev.clearEven, r.evenAfter);
        r.odd = fill(ev.setOdd, ev.clearOdd, r.oddAfter);
        const std::uint64_t both = r.even & r.odd, bothAfter = r.evenAfter & r.oddAfter;
        const std::uint64_t newAlone = boundariesOf(r) & alone & ~r.keptAlone & ~endingRuns;
        if ((both | newAlone | bothAfter) == 0) {
            r.keptAlone |= endingRuns & (r.even | r.odd);
            return r;
        }
        const std::uint64_t wrongOpens = both >> 1 | bothAfter << 63;
        const std::uint64_t wrong = wrongOpens | newAlone;
        const std::uint64_t first = wrong & -wrong;
        if ((first & wrongOpens) == 0)
            keepAloneFrom(ev, r, first, alone, lineEnds);
        else
            removeOpens(ev, r, first, newAlone);
    }
}

// The runs of a block from its masks, the runs open before it carried in,
// by one filling; false when they may be wrong, and the kernel is then to
// find them again.
HZP_ALWAYS_INLINE bool fillRuns(Runs &r, const Masks &m, std::uint64_t starts, std::uint64_t inEven,
                                std::uint64_t inOdd)
{
    const std::uint64_t opens = starts & m.opens;
    r.evenAfter = inEven;
    r.oddAfter = inOdd;
    r.even = fill(opens & EvenLanes, m.closes & EvenLanes, r.evenAfter);
    r.odd = fill(opens & ~EvenLanes, m.closes & ~EvenLanes, r.oddAfter);
    r.keptAlone = 0;
    return ((r.even & r.odd) | (boundariesOf(r) & aloneIfBoundary(m)) | (r.evenAfter & r.oddAfter)) == 0;
}

// The state carried from one block to the next, each 0 or 1.  They are
// kept as integers, which the additions of fill() take as carries.
struct Carry {
    std::uint64_t inEven, inOdd;  // a run is open, its pairs beginning on even (odd) lanes of the block
    std::uint64_t skipFirst;      // the block's first byte ends an escape or a pair begun before it
    std::uint64_t inSecond;       // the open run is in shifted state 2
    bool tildeless;               // the block before had no '~'
};

// What each lane of a block is.
struct Roles {
    std::uint64_t keep;           // lanes that give an output byte
    std::uint64_t pairStarts;     // the first bytes of pairs
    std::uint64_t inSecond;       // lanes in a run of shifted state 2
    std::uint64_t malformed;      // where malformed sequences begin, but for pairs that stand for nothing
    std::uint64_t twoByteStarts;  // escapes and pairs; one at lane 63 ends in the next block
    std::uint64_t secondAfter;    // 1 where the run open after the block is in shifted state 2
};

/*
 * The role of every lane, from its masks `m`, the escape starts that
 * escapeStarts() found in them and the runs `r`.  Outside a run an escape
 * is '~' and the byte after it; what is left is copied, a lone '~' and a
 * lead byte included, both counted.  Inside a run, at each pair boundary,
 * there is an escape, a pair, or a byte kept alone.  An escape is made of
 * the same two bytes in both places, and "~~" gives its '~' in both.  A
 * first lane that ends a token of the block before is nothing.
 */
template <class Reader>
HZP_ALWAYS_INLINE Roles rolesOf(const Masks &m, std::uint64_t starts, const Runs &r, const Carry &carry)
{
    const std::uint64_t skip = carry.skipFirst;
    const std::uint64_t boundaries = boundariesOf(r);
    const std::uint64_t runEscapes = boundaries & m.runEscape;
    const std::uint64_t pairs = boundaries & m.pairStart;
    const std::uint64_t outside = ~(r.even | r.odd | runEscapes << 1 | skip);
    const std::uint64_t outEscapes = outside & starts;
    const std::uint64_t escapes = outEscapes & m.runEscape;
    const std::uint64_t allEscapes = escapes | runEscapes;

    // What gives no output: escapes, but for the '~' of "~~", and the first
    // lane when it ends a token of the block before.
    Roles roles;
    roles.keep = ~((allEscapes & ~m.doubledTilde) | allEscapes << 1 | skip);
    roles.pairStarts = pairs;
    roles.malformed = (outEscapes ^ escapes) | r.keptAlone | (outside & m.leadByte);
    roles.twoByteStarts = allEscapes | pairs;
    roles.inSecond = 0;
    roles.secondAfter = 0;
    if constexpr (hasSecondState<Reader>()) {
        const std::uint64_t shifts = allEscapes & m.opens;
        roles.secondAfter = carry.inSecond;
        roles.inSecond = fill(shifts & m.opensSecond, shifts & ~m.opensSecond, roles.secondAfter);
    }
    return roles;
}

// The running tally of malformed sequences, and what it takes to tell the
// input offset of a block: `startOffset`, the offset at `start`.
struct Counts {
    Tally malformed;
    long long startOffset;
    const unsigned char *start;
};

// Counts the malformed sequences of the block at `p`.
HZP_ALWAYS_INLINE void count(Counts &counts, std::uint64_t malformed, const unsigned char *p)
{
    counts.malformed.addMany(__builtin_popcountll(malformed), [&] {
        return counts.startOffset + (p - counts.start) + (long long)__builtin_ctzll(malformed);
    });
}

// The carry into the first block, from the reference's state there.
HZP_ALWAYS_INLINE Carry carryInto(const DecoderState &s)
{
    return Carry{s.shiftState != None, 0, 0, s.shiftState == 2, true};
}

// The reference's state at `p`, where the blocks stopped, from what they
// carried and counted.
HZP_ALWAYS_INLINE void leave(DecoderState &s, const Carry &carry, const Counts &counts, const unsigned char *p)
{
    s.offset = counts.startOffset + (p - counts.start);
    s.shiftState = (carry.inEven | carry.inOdd) != 0 ? (carry.inSecond != 0 ? 2 : 1) : None;
    s.malformed = counts.malformed;
}

// One block at `p`, whose look-ahead is `ahead`: its output goes to `out`,
// which moves past the bytes kept.
template <class Hooks>
HZP_ALWAYS_INLINE void decodeBlock(const unsigned char *p, const typename Hooks::Ahead &ahead, unsigned char *&out,
                                   Carry &carry, Counts &counts)
{
    using Reader = typename Hooks::Reader;
    const Masks m = Hooks::masks(p, ahead);
    const std::uint64_t starts = escapeStarts(m.tilde & ~carry.skipFirst);
    Runs r;
    if (!fillRuns(r, m, starts, carry.inEven, carry.inOdd))
        r = Hooks::findRunsAgain(p, carry.skipFirst, carry.inEven, carry.inOdd);
    const Roles roles = rolesOf<Reader>(m, starts, r, carry);

    std::uint64_t pastPlane;
    unsigned char lastTrail;
    unsigned char *const end = Hooks::pack(p, roles, out, pastPlane, lastTrail);
    *end = lastTrail;
    out = end + (roles.pairStarts >> 63);

    count(counts, roles.malformed | (roles.pairStarts & pastPlane), p);
    carry = Carry{r.evenAfter, r.oddAfter, roles.twoByteStarts >> 63, roles.secondAfter, m.tilde == 0};
}

// Outside a run, a block without a '~' and without a lead byte is copied
// as it is: text with few escapes goes at the speed of a copy.  The test is
// made only after a block without a '~', so that text with one in every
// block does not pay for it.
template <class Hooks>
HZP_ALWAYS_INLINE bool copyPlain(const unsigned char *p, unsigned char *out, const Carry &carry)
{
    if ((Hooks::stops(p) | carry.inEven | carry.inOdd | carry.skipFirst) != 0)
        return false;
    Hooks::copy(p, out);
    return true;
}

/*
 * The loop of both block kernels.  Decodes the text at `p` a block at a
 * time, exactly as decode<Reader> would, while blockInput bytes or more
 * are left before `e` and the output `o` has not passed `limit`; a block
 * stores at most blockOutput bytes at `o`, so nothing is written at or
 * past limit + blockOutput.
 *
 * `s` is the reference's state at `p`, and on return at the byte returned,
 * a place where the reference stands between two tokens: its shift state,
 * its input offset, and its count of malformed sequences and first offset,
 * all as the reference leaves them there.  Every kind of text is decoded
 * here, malformed text included; the caller takes over at the end of the
 * buffer or of the output room.  A token that begins at a block's last byte ends in the next
 * block, which then begins one byte in; when the loop stops there, the
 * byte returned is that one.
 *
 * `Hooks` gives the reader variant, `Reader`, and the kernel's hooks, each
 * for the 64 bytes at `p` (which may read p[64]):
 *   Ahead, ahead(p)      what the kernel looks up of a block while the
 *                        block before is decoded (an empty type where it
 *                        looks up nothing ahead);
 *   masks(p, ahead)      the block's masks;
 *   findRunsAgain(p, skip, inEven, inOdd)
 *                        blocks::findRunsAgain for the block, out of line;
 *   pack(p, roles, o, pastPlane, lastTrail)
 *                        the block with its pairs decoded in place by the
 *                        reader's block hook, its kept lanes stored at `o`
 *                        (scratch may follow them, within blockOutput
 *                        bytes); returns the end of the kept bytes, and
 *                        gives the pairs that stand for no character and
 *                        the second byte of a pair at lane 63;
 *   stops(p), copy(p, o) nonzero when the block holds a '~' or a lead
 *                        byte; the block copied to `o`.
 * The kernel's own function, with its target attribute, calls this with
 * the flatten attribute, which inlines the hooks into it: they cannot be
 * inlined here, in a function compiled for no instruction set.
 */
template <class Hooks>
HZP_ALWAYS_INLINE const unsigned char *decodeBlocks(const unsigned char *p, const unsigned char *e, unsigned char *&o,
                                                    const unsigned char *limit, DecoderState &s)
{
    static_assert(kindsFit<typename Hooks::Reader>(), "the block decoder reads this variant's shift-ins");
    using Ahead = typename Hooks::Ahead;
    // Everything in locals: a store through `out` might otherwise be taken
    // to change `s` or `o`, which would then be read again at every block.
    Carry carry = carryInto(s);
    Counts counts{s.malformed, s.offset, p};
    unsigned char *out = o;
    // The blocks that have the byte after them in the buffer.
    const unsigned char *const end = e - p >= blockInput ? p + (e - p - 1) / blockSize * blockSize : p;
    // Each block's look-ahead is made while the block before is decoded:
    // the processor overlaps no more than a block or two on its own.
    Ahead next = p != end ? Hooks::ahead(p) : Ahead{};
    while (p != end && out <= limit) {
        const Ahead these = next;
        if (p + blockSize != end)
            next = Hooks::ahead(p + blockSize);
        if (carry.tildeless && copyPlain<Hooks>(p, out, carry))
            out += blockSize;
        else
            decodeBlock<Hooks>(p, these, out, carry, counts);
        p += blockSize;
    }
    p += carry.skipFirst;
    o = out;
    leave(s, carry, counts, p);
    return p;
}

} // namespace blocks

#endif
