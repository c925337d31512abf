// The bulk encoder: the same output as the reference `filter` in encoder.h,
// byte for byte, for every input and every setting, but made by moving
// bytes in stretches instead of one at a time.
//
// It works on the input buffer in place, in named steps, from the fastest:
//   - runs of pairs a block at a time with no branch on where they begin
//     and end (runBlocks), for a variant whose pair bytes are all of one
//     kind, while the text has no '~' and no odd trail bytes;
//   - outside a run, a clean stretch of single bytes copied at once, up to
//     the next byte that needs attention (copyStretch), and what that byte
//     asks for (afterStretch);
//   - inside a run, the pairs of the open state, a block or a pair at a
//     time (pairsOfRun); one single byte between two pairs, the worst
//     case, in a loop of its own (alternation); and what ends the pairs
//     (afterPairs);
//   - every case those do not cover (a '~' and the byte after it, a pair
//     split by the end of the input) is left to one step of the reference
//     encoder, on the same state.
// Since every step it takes is one the reference would take, the output for
// each stretch of input is the same as the reference's, and so is the state
// it leaves for the next.
//
// The steps name no encoding.  Their vector code is reached through the
// variant's block hooks (see gb/gb.h and big5/big5.h); a variant without a
// hook, or an instruction-set tag without the vectors, gets the portable
// code of the step.
#ifndef HZP_ENCODER_BULK_H
#define HZP_ENCODER_BULK_H

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "common/vector.h"
#include "encoder/encoder.h"
#include "encoder/read_back.h"

namespace bulkencoder {

// The block hooks that map eight pairs at once, and those that map a block
// of pair bytes and single bytes alike.
template <class V>
using PairHook = decltype(&V::mapPairs16);
template <class V>
using RunHooks = decltype(&V::pairBytes16, &V::mapPairBytes16, &V::unreadablePairs16);

// Where the bulk encoder stands: the input still to take, the output so
// far, and the parts of the encoder's state that it keeps in registers.
struct Cursor {
    const unsigned char *p;     // the next input byte
    const unsigned char *end;   // the end of the buffered input
    unsigned char *o;           // where the next output byte goes
    const unsigned char *full;  // the limit of the output
    int shift;
    long long column;           // counted only when folding
    bool readerUnshifted;
    bool literal;
    const unsigned char *begin; // where the call began, at the state's offset
    EncoderState *state;        // for the count of pairs that will not read back
};

// Counts the pair at the cursor if it will not read back.
template <class Variant>
HZP_ALWAYS_INLINE void countPair(Cursor &c)
{
    if (!pairReadsBack<Variant>(c.p))
        c.state->unreadable.add(c.state->offset + (c.p - c.begin));
}

// Whether `byte` is copied unchanged without a look at the bytes around
// it: a single byte that is not '~', and with folding no newline either.
template <class Variant, bool Folds>
inline bool plain(unsigned char byte)
{
    return Variant::leadState[byte] == None && byte != '~' && !(Folds && byte == '\n');
}

// Writes a two-byte sequence: a shift-in, "~}" or a soft line break.
inline unsigned char *emit2(unsigned char *o, const char *s)
{
    std::memcpy(o, s, 2);
    return o + 2;
}

/*
 * The last column at which a block of output may end and have made no
 * fold.  A block's fold tests all come out with room when the line, at its
 * end, stays within this: a pair is tested at its lead byte, at least one
 * byte before the end (its trail byte may come with the next block); a
 * shift-in and its pair at least three bytes before; a single byte at least
 * one.
 */
inline long long blockEnd(const Folding &f)
{
    return std::min({f.lastForPair() + 1, f.lastForShiftAndPair() + 3, f.lastForSingle() + 1});
}

#ifdef HZP_SSE2
/*
 * Where the runs of pair bytes in a 16-byte block start and end: the lead
 * bytes, and the ends of the runs that end on a lead byte.  A run that
 * starts at an odd offset (or, with `carry`, before the block) turns into
 * carries when a bit is added at its start, which marks its bytes; its lead
 * bytes stand at odd offsets, those of the other runs at even ones, and a
 * run ends on a lead byte when it ends at an offset of its leads' parity.
 * Both outcomes of the carry are worked out and one is picked at the end,
 * so that from one block to the next only that choice waits on the block
 * before.
 */
struct RunParity {
    unsigned leads, oddEnds;
};

inline RunParity runParity(unsigned pairBytes, unsigned carry)
{
    const unsigned starts = pairBytes & ~(pairBytes << 1);
    const unsigned ends = pairBytes & ~(pairBytes >> 1);
    const unsigned oddStarts = starts & 0xAAAAu;
    const unsigned oddRuns0 = pairBytes & ~(pairBytes + oddStarts);
    const unsigned oddRuns1 = pairBytes & ~(pairBytes + (oddStarts | 1u));
    const unsigned leads0 = (oddRuns0 & 0xAAAAu) | (pairBytes & ~oddRuns0 & 0x5555u);
    const unsigned leads1 = (oddRuns1 & 0xAAAAu) | (pairBytes & ~oddRuns1 & 0x5555u);
    const unsigned leads = carry ? leads1 : leads0;
    return {leads, ends & leads};
}

/*
 * With folding, whether a block that writes `written` bytes, with its
 * changes of run at `changes`, folds nowhere; and the column it leaves.
 * Before the block's first newline the line goes on from the column; after
 * it every part of the block is shorter than the whole.
 */
HZP_ALWAYS_INLINE bool runBlockFits(__m128i v, unsigned changes, long long written, long long &column, const Folding &f)
{
    const long long last = blockEnd(f);
    const unsigned newlines = equalBytes16(v, '\n');
    if (newlines == 0) {
        if (column + written > last)
            return false;
        column += written;
        return true;
    }
    const unsigned first = (unsigned)__builtin_ctz(newlines);
    const unsigned final = 31u - (unsigned)__builtin_clz(newlines);
    const long long beforeFirst = first + 2 * popcount16(changes & ((2u << first) - 1));
    const long long throughLast = final + 1 + 2 * popcount16(changes & ((2u << final) - 1));
    if (written > last || column + beforeFirst > last)
        return false;
    column = written - throughLast;
    return true;
}

// Writes the parts of a block between its changes of run, each followed by
// its escape; where the block's output ends, and in which state, is known
// without them.
template <class Variant>
HZP_ALWAYS_INLINE void writeRunBlock(Cursor &c, unsigned changes, unsigned char *end)
{
    unsigned open = c.shift != None;
    unsigned from = 0;
    do {
        const unsigned at = (unsigned)__builtin_ctz(changes);
        store16(c.o, Variant::mapPairBytes16(load16(c.p + from)));
        c.o = emit2(c.o + (at - from), open ? "~}" : Variant::shiftIn[1]);
        open ^= 1;
        from = at;
        changes &= changes - 1;
    } while (changes != 0);
    store16(c.o, Variant::mapPairBytes16(load16(c.p + from)));
    c.o = end;
}

/*
 * Sixteen bytes in one go, for a variant with one shifted state whose lead
 * bytes are the bytes of one kind (pairBytes16), each pair mapping byte by
 * byte (mapPairBytes16), in text with no '~' in which every lead byte has a
 * trail byte of that kind.  There each run of such bytes is a run of pairs,
 * and the output is the block mapped, with a shift-in or "~}" wherever a
 * run begins or ends.
 *
 * A block always moves on by 16 bytes, so that the next block's load never
 * waits for this one's arithmetic.  When it ends on a lead byte, `carry` is
 * set: the first byte of the next block is that lead's trail byte, already
 * checked to be of the kind.  The caller writes it if no block follows.
 *
 * Returns false, having done nothing, for a block it does not cover: one
 * with a '~', with a lead byte whose trail byte is of another kind, with a
 * pair that will not read back (which the other steps count), or with
 * folding one in which a fold might fall.  At least 32 bytes must be
 * readable at the cursor.
 */
template <class Variant, bool Folds>
HZP_ALWAYS_INLINE bool runBlock(Cursor &c, const Folding &f, unsigned &carry)
{
    const __m128i v = load16(c.p);
    const __m128i after = load16(c.p + 1);
    const unsigned pairBytes = Variant::pairBytes16(v);
    const RunParity runs = runParity(pairBytes, carry);
    const unsigned next = (runs.oddEnds >> 15) & 1u;
    const unsigned unreadable = Variant::unreadablePairs16(v, after, runs.leads);
    if ((equalBytes16(v, '~') | (runs.oddEnds & 0x7FFFu) | unreadable | (next & ~(Variant::pairBytes16(after) >> 15))) !=
        0)
        return false;
    const unsigned changes = (pairBytes ^ ((pairBytes << 1) | (c.shift != None ? 1u : 0u))) & 0xFFFFu;
    // Many changes, as in text that alternates between the two kinds byte
    // by byte, go faster through the loop made for them.
    if (popcount16(changes) > 5)
        return false;
    const long long written = 16 + 2 * popcount16(changes);
    if (Folds && !runBlockFits(v, changes, written, c.column, f))
        return false;
    carry = next;
    if (changes == 0) {
        store16(c.o, Variant::mapPairBytes16(v));
        c.o += 16;
    } else {
        writeRunBlock<Variant>(c, changes, c.o + written);
        c.shift = (pairBytes >> 15) != 0 ? 1 : None;
        c.readerUnshifted = c.shift == None;
    }
    c.p += 16;
    return true;
}
#endif

/*
 * Step: runs of pairs a block at a time, from a run or a lead byte on (a
 * stretch of single bytes goes faster through copyStretch), while the line
 * has room for a block.  After a block that runBlock does not cover, the
 * next try waits 16 bytes.  Returns whether it moved on.
 */
template <class Variant, class Isa, bool Folds>
HZP_ALWAYS_INLINE bool runBlocks(Cursor &c, const Folding &f, const unsigned char *&retry)
{
#ifdef HZP_SSE2
    if constexpr (Isa::sse2 && hasHooks<Variant, RunHooks>) {
        static_assert(firstLead(Variant::leadState, 2) == 256, "a block of runs knows one shifted state");
        // A block of sixteen bytes with two changes of run.
        const long long typicalBlock = 20;
        if (c.end - c.p < 32 || c.p < retry || (c.shift == None && Variant::leadState[*c.p] == None) ||
            (Folds && c.column + typicalBlock > blockEnd(f)))
            return false;
        const unsigned char *before = c.p;
        unsigned carry = 0;
        while (c.end - c.p >= 32 && c.o < c.full && runBlock<Variant, Folds>(c, f, carry)) {
        }
        if (carry) {
            // The trail byte of the last block's last pair.
            unsigned char pair[2];
            Variant::mapBytes(c.p[-1], c.p[0], pair);
            *c.o++ = pair[1];
            c.p++;
            if (Folds)
                c.column++;
        }
        if (c.p != before)
            return true;
        retry = c.p + 16;
    }
#endif
    (void)c, (void)f, (void)retry;
    return false;
}

#ifdef HZP_SSE2
// The bytes of a 16-byte block that may need attention: bit 7 set, which
// every lead byte has, '~', and with folding a newline.
template <bool Folds>
inline unsigned attention(__m128i v)
{
    unsigned m = highBits16(v) | equalBytes16(v, '~');
    if (Folds)
        m |= equalBytes16(v, '\n');
    return m;
}

// Sixteen bytes at a time: each block is stored whole and only its clean
// bytes counted.  With folding the fold column counts as a byte that needs
// attention, so that a block may reach past it.
template <class Variant, bool Folds>
HZP_ALWAYS_INLINE void scanStretch(Cursor &c, const unsigned char *limit)
{
    static_assert(firstLead(Variant::leadState, 1) >= 0x80, "every lead byte has bit 7 set");
    while ((Folds ? c.end : limit) - c.p >= 16 && c.p < limit && c.o < c.full) {
        const __m128i v = load16(c.p);
        store16(c.o, v);
        unsigned m = attention<Folds>(v);
        if (Folds && limit - c.p < 16)
            m |= 1u << (limit - c.p);
        if (m != 0) {
            const unsigned k = (unsigned)__builtin_ctz(m);
            c.p += k;
            c.o += k;
            return;
        }
        c.p += 16;
        c.o += 16;
    }
}
#endif

// Step: outside a run, a clean stretch of single bytes, copied at once and
// cut at the fold column.
template <class Variant, class Isa, bool Folds>
HZP_ALWAYS_INLINE void copyStretch(Cursor &c, const Folding &f)
{
    const unsigned char *start = c.p;
    const unsigned char *limit = c.end;
    if (Folds) {
        const long long room = f.lastForSingle() - c.column + 1; // single bytes that still fit on the line
        if (room < c.end - c.p)
            limit = room > 0 ? c.p + room : c.p;
    }
#ifdef HZP_SSE2
    if constexpr (Isa::sse2)
        scanStretch<Variant, Folds>(c, limit);
#endif
    while (c.p < limit && c.o < c.full && plain<Variant, Folds>(*c.p))
        *c.o++ = *c.p++;
    if (Folds)
        c.column += c.p - start;
}

// Writes the shift-in of shifted state `target` and the pair at the cursor,
// counting the pair unless the caller knows that it reads back.
template <class Variant, bool Folds, bool Counts = true>
HZP_ALWAYS_INLINE void shiftInAndPair(Cursor &c, int target)
{
    if (Counts)
        countPair<Variant>(c);
    c.o = emit2(c.o, Variant::shiftIn[target]);
    Variant::mapBytes(c.p[0], c.p[1], c.o);
    c.p += 2;
    c.o += 2;
    if (Folds)
        c.column += 4;
    c.shift = target;
}

/*
 * Step: outside a run, the byte a stretch stopped at.  A newline, or any
 * byte at the fold column, gets the soft line break first if the line is
 * full, as encodeSingle() makes it.  A lead byte opens a run, folding first
 * if the shift-in and a pair do not fit, and its pair is encoded, as
 * startPair() and finishPair() do it.  A '~' with literal tildes is
 * doubled at once.  Returns false for a byte that the reference step must
 * take: any other '~', or a lead byte whose trail byte is not in the buffer.
 */
template <class Variant, bool Folds>
HZP_ALWAYS_INLINE bool afterStretch(Cursor &c, const Folding &f)
{
    const unsigned char b = *c.p;
    const int target = Variant::leadState[b];
    if (b == '~') {
        if (!c.literal)
            return false;
        if (Folds && !f.roomForTilde(c.column)) {
            c.o = emit2(c.o, "~\n");
            c.column = 0;
            c.readerUnshifted = true;
        }
        c.o = emit2(c.o, "~~");
        c.p++;
        if (Folds)
            c.column += 2;
        return true;
    }
    if (target == None) {
        // Without folding no single byte comes here: a stretch stops at no
        // byte but '~' and the lead bytes, the bytes that are not plain().
        // The test stays, as a hand-over to the reference step, because the
        // code without it ran slower on alternating text.
        if (!Folds)
            return false;
        if (!f.roomForSingle(c.column)) {
            c.o = emit2(c.o, "~\n");
            c.column = 0;
            c.readerUnshifted = true;
        }
        if (b == '\n') {
            *c.o++ = '\n';
            c.p++;
            c.column = 0;
        }
        return true;
    }
    if (c.end - c.p < 2)
        return false;
    if (Folds && !f.roomForShiftAndPair(c.column)) {
        c.o = emit2(c.o, "~\n");
        c.column = 0;
    }
    shiftInAndPair<Variant, Folds>(c, target);
    c.readerUnshifted = false;
    return true;
}

#ifdef HZP_SSE2
/*
 * Up to eight pairs of shifted state `shift` at the front of the 16 bytes at
 * `p`: their number, with their output written to the 16 bytes at `o`
 * (what follows them there is scratch).  The variant's hook maps the block
 * and tells which even offsets hold a lead byte of the state with a trail
 * byte that it mapped; the pairs are those from the first on.
 */
template <class Variant>
inline unsigned pairBlock(const unsigned char *p, unsigned char *o, int shift)
{
    const unsigned leads = Variant::mapPairs16(p, o, shift);
    // Odd offsets count as leads, so the trailing ones end at the first even
    // offset without one.
    return (unsigned)__builtin_ctz(~(leads | 0xAAAAu) | 0x10000u) / 2;
}
#endif

// Step: inside a run, the pairs of the open state, as many as fit the line.
template <class Variant, class Isa, bool Folds>
HZP_ALWAYS_INLINE void pairsOfRun(Cursor &c, const Folding &f)
{
    long long pairs = c.end - c.p; // an upper bound, no more than the bytes
    if (Folds)
        pairs = f.roomForPair(c.column) ? (f.lastForPair() - c.column) / 2 + 1 : 0;
    const unsigned char *start = c.p;
#ifdef HZP_SSE2
    if constexpr (Isa::sse2 && hasHooks<Variant, PairHook>) {
        while (c.end - c.p >= 16 && c.o < c.full) {
            long long n = pairBlock<Variant>(c.p, c.o, c.shift);
            if (Folds && n > pairs)
                n = pairs;
            c.p += 2 * n;
            c.o += 2 * n;
            pairs -= n;
            if (n < 8)
                break;
        }
    }
#endif
    while (c.end - c.p >= 2 && c.o < c.full && pairs > 0 && Variant::leadState[*c.p] == c.shift) {
        countPair<Variant>(c);
        Variant::mapBytes(c.p[0], c.p[1], c.o);
        c.p += 2;
        c.o += 2;
        pairs--;
    }
    if (Folds)
        c.column += c.p - start;
}

/*
 * Step: the worst case, one single byte between two pairs: the shift-out,
 * the byte, a shift-in and the pair, as long as the line has room for the
 * byte after the shift-out and for the shift-in and pair after the byte,
 * and the pair reads back (one that does not, afterPairs takes and counts).
 * Returns whether it took any.
 */
template <class Variant, bool Folds>
HZP_ALWAYS_INLINE bool alternation(Cursor &c, const Folding &f)
{
    const long long last = std::min(f.lastForSingle() - 2, f.lastForShiftAndPair() - 3);
    const unsigned char *start = c.p;
    int target;
    while (c.end - c.p >= 3 && c.o < c.full && plain<Variant, Folds>(c.p[0]) &&
           (target = readBack<Variant>.lead[c.p[1]]) != None && readBack<Variant>.trail[c.p[2]] &&
           (!Folds || c.column <= last)) {
        c.o = emit2(c.o, "~}");
        *c.o++ = *c.p++;
        if (Folds)
            c.column += 3;
        shiftInAndPair<Variant, Folds, false>(c, target);
    }
    return c.p != start;
}

/*
 * Step: inside a run, the byte the pairs stopped at.  A single byte closes
 * the run and goes with the stretch that follows; a pair that does not fit
 * closes the run and folds, as fold() does, to open a run on the next line;
 * a lead byte of another shifted state writes its shift-in directly, and
 * its pair, which has no fold test of its own after the shift-in.  Returns
 * false for a byte the reference step must take: a '~' that waits on the
 * byte after it (the step closes the run there), or a lead byte whose trail
 * byte is not in the buffer.
 */
template <class Variant, bool Folds>
HZP_ALWAYS_INLINE bool afterPairs(Cursor &c, const Folding &f)
{
    const int target = Variant::leadState[*c.p];
    if (target == None) {
        if (*c.p == '~' && !c.literal)
            return false;
        c.o = emit2(c.o, "~}");
        if (Folds)
            c.column += 2;
        c.shift = None;
        c.readerUnshifted = true;
        return true;
    }
    if (c.end - c.p < 2)
        return false;
    if (Folds && !f.roomForPair(c.column)) {
        std::memcpy(c.o, "~}~\n", 4);
        c.o += 4;
        c.column = 0;
        c.shift = None;
        c.readerUnshifted = true;
        return true;
    }
    shiftInAndPair<Variant, Folds>(c, target);
    return true;
}

/*
 * Encodes as much of the input from `p` to `end` as the steps cover,
 * starting in state `s` with no '~' pending and no lead byte waiting, with
 * the output at `o`.  Returns at the end of the input, once the output has
 * reached `limit`, or at a byte that the reference step must take, with
 * `p` on it.
 *
 * Folding is a template parameter so that the common case keeps no column
 * count at all: with folding off the reference never reads it.  Each turn
 * of the loop starts below `limit` and writes at most 16 bytes (a block
 * store, or a fold, a shift-in and a pair) before it comes back, well
 * within the output's slack.
 */
template <class Variant, class Isa, bool Folds>
inline void encodeBuffered(EncoderState &s, const Folding &folding, const unsigned char *&p, const unsigned char *end,
                           unsigned char *&o, const unsigned char *limit)
{
    static_assert(rangesOfLeads(Variant::leadState), "the lead bytes of each state form one range");
    static_assert(readsBackByEachByte<Variant>(), "a pair reads back when its lead byte and its trail byte do");
    // A copy that no store through the output pointer can be taken to
    // change, so that the fold bounds stay in registers.
    const Folding f = folding;
    Cursor c{p, end, o, limit, s.shiftState, s.column, s.readerUnshifted, s.literal, p, &s};
    const unsigned char *retry = c.p;
    while (c.o < c.full) {
        if (runBlocks<Variant, Isa, Folds>(c, f, retry))
            continue;
        if (c.shift == None) {
            copyStretch<Variant, Isa, Folds>(c, f);
            if (c.p == c.end)
                break;
            if (c.o >= c.full)
                continue;
            if (!afterStretch<Variant, Folds>(c, f))
                break;
            continue;
        }
        pairsOfRun<Variant, Isa, Folds>(c, f);
        if (alternation<Variant, Folds>(c, f))
            continue; // more pairs of the new run may follow
        if (c.p == c.end)
            break;
        if (c.o >= c.full)
            continue;
        if (!afterPairs<Variant, Folds>(c, f))
            break;
    }
    s.column = c.column;
    s.shiftState = c.shift;
    s.readerUnshifted = c.readerUnshifted;
    s.offset += c.p - c.begin;
    p = c.p;
    o = c.o;
}

} // namespace bulkencoder

#endif
